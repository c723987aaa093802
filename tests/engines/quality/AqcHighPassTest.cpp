// The high-pass of the audio input path against outside references: sox's
// biquad with the same coefficients (double precision, rounded output) on
// 10 s of tones, noise and speech, and the gain of those coefficients
// computed in double precision for steady tones. Pieces of 256 bytes and a
// long chunk filtered in blocks equal one pass of a single-precision model
// of the filter written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../RunProcess.h"
#include "../../TempDir.h"
#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "AqcRuntimeTest.h"
#include "engines/quality/AqcHighPass.h"
#include "engines/quality/AqcInput.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::PcmSamples;

constexpr uint32_t kRate = 16000;
constexpr uint32_t kTenSeconds = 10 * kRate;

// The filter as given: b = (0.9862, -1.9724, 0.9862), a = (1, -1.9722,
// 0.9726).
constexpr double kB[3] = {0.9862, -1.9724, 0.9862};
constexpr double kA[3] = {1.0, -1.9722, 0.9726};

// One pass of the filter from rest in single precision, in the order of its
// definition: y = b0 x0 + b1 x1 + b2 x2 + a1' y1 + a2' y2 with a1' = 1.9722
// and a2' = -0.9726, clipped, scaled, truncated and saturated. `restAt`
// lists sample indices where a new call starts from rest.
std::vector<int16_t> ModelPass(const std::vector<int16_t>& in, const std::vector<size_t>& restAt = {}) {
  std::vector<int16_t> out(in.size());
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  size_t nextRest = 0;
  for (size_t n = 0; n < in.size(); ++n) {
    if (nextRest < restAt.size() && restAt[nextRest] == n) {
      x1 = x2 = y1 = y2 = 0;
      ++nextRest;
    }
    const float x0 = static_cast<float>(in[n]) / 32768.0f;
    const float y0 = 0.9862f * x0 + -1.9724f * x1 + 0.9862f * x2 + 1.9722f * y1 + -0.9726f * y2;
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    float c = y0 > 1.0f ? 1.0f : (y0 < -1.0f ? -1.0f : y0);
    int32_t v = static_cast<int32_t>(c * 32768.0f);
    out[n] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
  return out;
}

// Gain in dB of the coefficients at `hz`.
double GainDb(double hz) {
  const double w = 2.0 * M_PI * hz / kRate;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (kB[0] + kB[1] * z1 + kB[2] * z2) / (kA[0] + kA[1] * z1 + kA[2] * z2);
  return 20.0 * std::log10(std::abs(h));
}

double RmsOf(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

class HighPassTest : public Testing::AqcRuntimeTest {
 protected:
  // `in` through the input path with the filter on, in pieces of
  // `pieceBytes`; every appended sample, in order.
  std::vector<int16_t> ThroughInputPath(const std::vector<int16_t>& in, uint32_t pieceBytes) {
    AqcInputSettings s{};
    s.sampleRateHz = kRate;
    s.maxFramesOnceAppend = 100;
    s.maxFramesTotalAppend = 24000;
    s.frontCheckFrames = 20;
    s.tailCheckFrames = 20;
    s.removeFrontMaxFrameCnt = 10;
    s.highPass = 1;
    AqcInput input{};
    EXPECT_EQ(AqcInputSetup(&input, runtime, s), 0);
    const std::vector<uint8_t> bytes = PcmBytes(in);
    std::vector<int16_t> out;
    for (size_t at = 0; at < bytes.size(); at += pieceBytes) {
      AqcPiece piece{bytes.data() + at, static_cast<uint32_t>(std::min<size_t>(pieceBytes, bytes.size() - at)), 1};
      EXPECT_EQ(AqcWriteAudio(&input, &piece, s), 0);
      out.insert(out.end(), input.writePtr, input.writePtr + piece.bytes / 2);
      input.consumed = input.bufferedSamples;
    }
    AqcInputRelease(&input);
    return out;
  }
};

// sox -D IN OUT biquad 0.9862 -1.9724 0.9862 1 -1.9722 0.9726, raw 16-bit
// mono at 16 kHz; empty when sox fails.
std::vector<int16_t> SoxBiquad(const std::vector<int16_t>& in) {
  TempDir dir;
  const std::string inPath = dir.path() + "/in.raw";
  const std::string outPath = dir.path() + "/out.raw";
  const std::vector<uint8_t> bytes = PcmBytes(in);
  FILE* f = std::fopen(inPath.c_str(), "wb");
  if (f == nullptr) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::vector<std::string> raw = {"-r", "16000", "-e", "signed", "-b", "16", "-c", "1", "-t", "raw"};
  std::vector<std::string> argv = {AVU_SOX, "-D"};
  argv.insert(argv.end(), raw.begin(), raw.end());
  argv.push_back(inPath);
  argv.insert(argv.end(), raw.begin(), raw.end());
  argv.push_back(outPath);
  for (const char* a : {"biquad", "0.9862", "-1.9724", "0.9862", "1", "-1.9722", "0.9726"}) argv.push_back(a);
  if (RunProcess(argv).exitCode != 0) return {};
  f = std::fopen(outPath.c_str(), "rb");
  if (f == nullptr) return {};
  std::vector<uint8_t> out(bytes.size());
  const size_t got = std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  out.resize(got);
  return PcmSamples(out);
}

std::vector<int16_t> TenSecondsOfSpeech() {
  std::vector<int16_t> speech;
  const std::vector<std::string> names = Testing::SpeechFixtureNames();
  while (speech.size() < kTenSeconds && !names.empty()) {
    for (const std::string& name : names) {
      const std::vector<int16_t> part = Testing::ReadSpeechFixture(name);
      speech.insert(speech.end(), part.begin(), part.end());
      if (part.empty() || speech.size() >= kTenSeconds) break;
    }
  }
  speech.resize(kTenSeconds);
  return speech;
}

TEST_F(HighPassTest, EqualsSoxBiquadWithin6Lsb) {
  struct Case {
    const char* name;
    std::vector<int16_t> signal;
  };
  std::vector<int16_t> mix = Testing::Tone(35.0, kRate, -6.0, kTenSeconds);
  const std::vector<int16_t> high = Testing::Tone(2500.0, kRate, -12.0, kTenSeconds);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<int16_t>(mix[i] / 2 + high[i] / 2);
  const Case cases[] = {
      {"20 Hz", Testing::Tone(20.0, kRate, -1.0, kTenSeconds)},
      {"50 Hz", Testing::Tone(50.0, kRate, -1.0, kTenSeconds)},
      {"440 Hz", Testing::Tone(440.0, kRate, -3.0, kTenSeconds)},
      {"35 Hz + 2.5 kHz", mix},
      {"white noise", Testing::WhiteNoise(7, -6.0, kTenSeconds)},
      {"speech", TenSecondsOfSpeech()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.signal.size(), kTenSeconds);
    const std::vector<int16_t> reference = SoxBiquad(c.signal);
    ASSERT_EQ(reference.size(), c.signal.size()) << "sox did not run";
    const std::vector<int16_t> ours = ThroughInputPath(c.signal, 256);
    ASSERT_EQ(ours.size(), c.signal.size());
    int32_t worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const int32_t d = std::abs(static_cast<int32_t>(ours[i]) - reference[i]);
      if (d > worst) {
        worst = d;
        worstAt = i;
      }
    }
    EXPECT_LE(worst, 6) << "at sample " << worstAt;
  }
}

TEST_F(HighPassTest, SteadyTonesHaveTheGainOfTheCoefficients) {
  struct Case {
    double hz;
    double expectedDb;
  };
  const Case cases[] = {{20.0, -16.40}, {50.0, -3.02}, {100.0, -0.19}, {1000.0, 0.00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    // The figures are the coefficients' gains to two decimals.
    EXPECT_NEAR(GainDb(c.hz), c.expectedDb, 0.01);
    const std::vector<int16_t> tone = Testing::Tone(c.hz, kRate, -6.0, 24000);
    const std::vector<int16_t> out = ThroughInputPath(tone, 256);
    // Whole periods of every tone: 16000 samples after the first 4000.
    const double measuredDb = 20.0 * std::log10(RmsOf(out, 4000, 20000) / RmsOf(tone, 4000, 20000));
    EXPECT_NEAR(measuredDb, GainDb(c.hz), 0.05);
    EXPECT_NEAR(measuredDb, c.expectedDb, 0.05);
  }
}

TEST_F(HighPassTest, PiecesAndBlocksEqualOnePass) {
  const std::vector<int16_t> signal = Testing::WhiteNoise(11, -3.0, kTenSeconds);
  const std::vector<int16_t> onePass = ModelPass(signal);
  for (const uint32_t pieceBytes : {256u, 200u, 6u, 100u}) {
    SCOPED_TRACE(pieceBytes);
    EXPECT_EQ(ThroughInputPath(signal, pieceBytes), onePass);
  }
  // Long chunks in blocks of at most 16000 samples, each chunk continuing
  // the last: 80000, 16001 (a block of 1 carries within the call), 1.5 s.
  for (const uint32_t chunk : {80000u, 16001u, 24000u, kTenSeconds}) {
    SCOPED_TRACE(chunk);
    std::vector<int16_t> work = signal;
    AqcHighPassState state{};
    AqcHighPassReset(&state);
    std::vector<size_t> restAt;
    for (size_t at = 0; at < work.size(); at += chunk) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(chunk, work.size() - at));
      // A call after a block of fewer than 3 samples starts from rest.
      if (at > 0 && state.prevBlockSamples < 3) restAt.push_back(at);
      AqcHighPassRun(&state, work.data() + at, n);
    }
    EXPECT_EQ(work, ModelPass(signal, restAt));
  }
}

TEST_F(HighPassTest, ACallAfterABlockOfFewerThan3SamplesStartsFromRest) {
  const std::vector<int16_t> signal = Testing::Tone(300.0, kRate, -3.0, 1000);
  struct Case {
    std::vector<uint32_t> calls;  // sample counts
    std::vector<size_t> restAt;
  };
  const Case cases[] = {
      {{100, 2, 898}, {102}},
      {{100, 1, 1, 898}, {101, 102}},
      {{100, 3, 897}, {}},
      {{2, 998}, {2}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> work = signal;
    AqcHighPassState state{};
    AqcHighPassReset(&state);
    size_t at = 0;
    for (uint32_t n : c.calls) {
      AqcHighPassRun(&state, work.data() + at, n);
      at += n;
    }
    EXPECT_EQ(work, ModelPass(signal, c.restAt));
  }
}

TEST_F(HighPassTest, OutputSaturatesAndClips) {
  // A full-scale step: the first output is 0.9862 of full scale, the
  // negative swing after the step's end clips at -32768.
  std::vector<int16_t> step(64, 32767);
  step.insert(step.end(), 64, -32768);
  std::vector<int16_t> work = step;
  AqcHighPassState state{};
  AqcHighPassReset(&state);
  AqcHighPassRun(&state, work.data(), static_cast<uint32_t>(work.size()));
  EXPECT_EQ(work, ModelPass(step));
  EXPECT_EQ(work[0], static_cast<int16_t>(static_cast<int32_t>(0.9862f * (32767.0f / 32768.0f) * 32768.0f)));
  EXPECT_EQ(*std::min_element(work.begin(), work.end()), -32768);
}

}  // namespace
}  // namespace Corvane::Engines
