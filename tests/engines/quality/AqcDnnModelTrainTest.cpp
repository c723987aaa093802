// The shipped network (resource/DNNModel_F.bin, made by avu_aqcdnntrain):
// its three outputs, averaged by the network module over a recording, tell
// the recording's noise band (output 0: SNR >= 20 dB, 1: 10-20 dB, 2: below
// 10 dB), where SNR is how far the noise RMS lies below the RMS of the clean
// speech's frames (160-sample frames from sample 0 above -50 dBFS).
//
// Held-out mixtures: the voice-activity training recordings t04, t08 and t12,
// which the trainer leaves out, each with white and with pink noise at 0 to
// 30 dB in steps of 3 dB. The noise is made here and not by the trainer's
// generator: white Gaussian noise by Box-Muller from seeds the trainer does
// not use, pink noise from sox (its own generator, -R), a different stretch
// for every mixture. Each mixture runs through the AQC API with the shipped
// models and the chain "AqcVadMod#AqcPropCalcMod#AqcRateMod#AqcMlpFeaModEx";
// the band with the largest mean output (AqcMeasures::dnnOutputs) must be
// the true one for at least 80 % of the mixtures; a mixture in which no
// window was scored counts as wrong. The figure is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "engines/quality/AqcEngine.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::ReadFileBytes;

constexpr double kRequiredShare = 0.80;
constexpr uint32_t kRate = 16000;

// RMS of the 160-sample frames from sample 0 whose RMS exceeds -50 dBFS.
double SpeechFrameRms(const std::vector<int16_t>& x) {
  double total = 0.0;
  uint64_t frames = 0;
  for (uint64_t at = 0; at + 160 <= x.size(); at += 160) {
    double e = 0.0;
    for (uint64_t i = at; i < at + 160; ++i) e += static_cast<double>(x[i]) * x[i];
    if (e / 160.0 > 32768.0 * 32768.0 * 1e-5) {
      total += e;
      ++frames;
    }
  }
  return frames == 0 ? 0.0 : std::sqrt(total / (160.0 * static_cast<double>(frames)));
}

std::vector<double> GaussianNoise(uint64_t samples, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> x(samples);
  for (uint64_t i = 0; i < samples; i += 2) {
    const double u1 = (static_cast<double>(rng()) + 1.0) / 4294967297.0;
    const double u2 = static_cast<double>(rng()) / 4294967296.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    x[i] = r * std::cos(2.0 * M_PI * u2);
    if (i + 1 < samples) x[i + 1] = r * std::sin(2.0 * M_PI * u2);
  }
  return x;
}

// `seconds` of sox's pink noise at 16 kHz, 16 bits.
std::vector<double> SoxPinkNoise(uint32_t seconds) {
  const std::string command = std::string(AVU_SOX) + " -R -n -r 16000 -b 16 -c 1 -e signed-integer -t raw - synth " +
                              std::to_string(seconds) + " pinknoise";
  std::vector<double> x;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return x;
  int16_t buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, sizeof(int16_t), 4096, pipe)) > 0) x.insert(x.end(), buffer, buffer + n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return x;
}

// clean + noise[offset ...] scaled to lie `snrDb` below the speech frames'
// RMS (the noise's RMS taken over the stretch used), rounded and clipped.
std::vector<int16_t> Mix(const std::vector<int16_t>& clean, const std::vector<double>& noise, uint64_t offset,
                         double snrDb) {
  double power = 0.0;
  for (uint64_t i = 0; i < clean.size(); ++i) power += noise[offset + i] * noise[offset + i];
  const double noiseRms = std::sqrt(power / static_cast<double>(clean.size()));
  const double gain = SpeechFrameRms(clean) * std::pow(10.0, -snrDb / 20.0) / noiseRms;
  std::vector<int16_t> out(clean.size());
  for (uint64_t i = 0; i < clean.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(std::round(clean[i] + gain * noise[offset + i]), -32768.0, 32767.0));
  }
  return out;
}

int32_t TrueBand(double snrDb) { return snrDb >= 20.0 ? 0 : (snrDb >= 10.0 ? 1 : 2); }

class AqcDnnModelTrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    AqcSetInitBlock(&block);
    vad = ReadFileBytes(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin");
    set = ReadFileBytes(std::string(AVU_SOURCE_DIR) + "/resource/hmmset_complex.or");
    network = ReadFileBytes(std::string(AVU_SOURCE_DIR) + "/resource/DNNModel_F.bin");
    ASSERT_FALSE(vad.empty());
    ASSERT_FALSE(set.empty());
    ASSERT_FALSE(network.empty());
    const AqcModelImage views[kAqcModelImageCount] = {
        {vad.data(), vad.size()}, {set.data(), set.size()}, {nullptr, 0}, {network.data(), network.size()}};
    ASSERT_EQ(AQCInitialize(&global, views, "aqc_modules=AqcVadMod#AqcPropCalcMod#AqcRateMod#AqcMlpFeaModEx"), 0);
  }
  void TearDown() override {
    if (global != nullptr) {
      EXPECT_EQ(AQCUninitialize(global), 0);
    }
    AqcSetInitBlock(nullptr);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }

  // The network module's mean outputs for `samples`, written in pieces of
  // 3200 bytes.
  std::vector<float> MeanOutputs(const std::vector<int16_t>& samples) {
    std::vector<float> out;
    AqcInstance* instance = nullptr;
    EXPECT_EQ(AQCCreateInstance(global, &instance), 0);
    if (instance == nullptr) return out;
    EXPECT_EQ(AQCStart(instance), 0);
    const std::vector<uint8_t> bytes = PcmBytes(samples);
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += 3200) {
      const size_t n = std::min<size_t>(3200, bytes.size() - at);
      const int32_t status = at == 0 ? kAqcPieceFirst : (at + n == bytes.size() ? kAqcPieceLast : kAqcPieceMore);
      const AqcAudioData data{bytes.data() + at, static_cast<int32_t>(n), 0, status};
      const int32_t written = AQCAudioWrite(instance, &data);
      EXPECT_EQ(written, 0) << "at byte " << at;
      ok = written == 0;
    }
    if (ok) out.assign(instance->audio.measures.dnnOutputs, instance->audio.measures.dnnOutputs + 3);
    EXPECT_EQ(AQCStop(instance), 0);
    EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    return out;
  }

  EngineTestHost host;
  EngineInitParam block{};
  std::vector<uint8_t> vad;
  std::vector<uint8_t> set;
  std::vector<uint8_t> network;
  AqcGlobal* global = nullptr;
};

TEST_F(AqcDnnModelTrainTest, HeldOutMixturesFallInTheirNoiseBand) {
  ASSERT_NE(global, nullptr);
  const std::vector<double> pink = SoxPinkNoise(240);
  ASSERT_GE(pink.size(), size_t{240} * kRate);
  uint64_t pinkAt = 0;
  uint32_t seed = 50001;
  int32_t mixtures = 0;
  int32_t right = 0;
  int32_t rightInBand[3] = {};
  int32_t inBand[3] = {};
  for (const char* name : {"t04.wav", "t08.wav", "t12.wav"}) {
    const std::vector<int16_t> clean = Testing::ReadSpeechFixture(name);
    ASSERT_FALSE(clean.empty()) << name;
    ASSERT_GT(SpeechFrameRms(clean), 0.0) << name;
    for (const bool white : {true, false}) {
      for (int32_t step = 0; step <= 10; ++step) {
        const double snr = 3.0 * step;
        std::vector<int16_t> mixture;
        if (white) {
          mixture = Mix(clean, GaussianNoise(clean.size(), seed++), 0, snr);
        } else {
          ASSERT_LE(pinkAt + clean.size(), pink.size());
          mixture = Mix(clean, pink, pinkAt, snr);
          pinkAt += clean.size();
        }
        const std::vector<float> y = MeanOutputs(mixture);
        ASSERT_EQ(y.size(), 3u) << name << " " << snr;
        // Without a scored window (the voice-activity module finding less
        // than 10 speech frames) the outputs stay 0: no band, wrong.
        const bool scored = y[0] != 0.0F || y[1] != 0.0F || y[2] != 0.0F;
        const int32_t best = scored ? static_cast<int32_t>(std::max_element(y.begin(), y.end()) - y.begin()) : -1;
        const int32_t band = TrueBand(snr);
        std::printf("%s %s %4.1f dB: outputs %6.3f %6.3f %6.3f -> band %d (true %d)%s%s\n", name,
                    white ? "white" : "pink ", snr, y[0], y[1], y[2], best, band, best == band ? "" : "  WRONG",
                    scored ? "" : " (no window scored)");
        ++mixtures;
        ++inBand[band];
        if (best == band) {
          ++right;
          ++rightInBand[band];
        }
      }
    }
  }
  const double share = static_cast<double>(right) / mixtures;
  std::printf("held-out mixtures in their band: %d of %d (%.1f %%); by band %d/%d, %d/%d, %d/%d\n", right, mixtures,
              100.0 * share, rightInBand[0], inBand[0], rightInBand[1], inBand[1], rightInBand[2], inBand[2]);
  EXPECT_GE(share, kRequiredShare);
}

}  // namespace
}  // namespace Corvane::Engines
