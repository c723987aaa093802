// The shipped model set (resource/hmmset_complex.or, made by
// avu_aqcsettrain from the voice-activity training fixtures and seeded
// noise):
// - it loads, holds models 0 and 1 with one emitting state of 2 to 4
//   components, finite values and positive inverse variances, and the build
//   copied it beside the programs unchanged;
// - through the chain ("AqcVadMod#AqcPropCalcMod#AqcRateMod", the voicing
//   module's own counting) on recordings it was not trained on: model 1
//   wins on most speech-stream frames of the clean speech fixtures, and
//   model 0 on most frames (of either stream) of noise made here from seeds
//   other than the trainer's. "Most": more than half. The shares are printed.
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
#include "engines/quality/AqcModelSet.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::ReadFileBytes;

const std::string kSetPath = std::string(AVU_SOURCE_DIR) + "/resource/hmmset_complex.or";

// Frames of one run: the speech stream's and the non-speech stream's, and
// how many of each the voicing module gave to model 1 (speech) and to
// model 0 (non-speech).
struct Counted {
  uint32_t speechFrames = 0;
  uint32_t speechWonBy1 = 0;
  uint32_t nonSpeechFrames = 0;
  uint32_t nonSpeechWonBy0 = 0;
};

class AqcModelSetTrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    AqcSetInitBlock(&block);
    vad = ReadFileBytes(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin");
    set = ReadFileBytes(kSetPath);
    ASSERT_FALSE(vad.empty());
    ASSERT_FALSE(set.empty());
  }
  void TearDown() override {
    AqcSetInitBlock(nullptr);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }

  Counted Run(const std::vector<int16_t>& samples) {
    Counted c;
    const std::vector<uint8_t> network(64, 0x5A);
    const AqcModelImage views[kAqcModelImageCount] = {
        {vad.data(), vad.size()}, {set.data(), set.size()}, {nullptr, 0}, {network.data(), network.size()}};
    AqcGlobal* global = nullptr;
    AqcInstance* instance = nullptr;
    EXPECT_EQ(AQCInitialize(&global, views, "aqc_modules=AqcVadMod#AqcPropCalcMod#AqcRateMod"), 0);
    if (global == nullptr) return c;
    EXPECT_EQ(AQCCreateInstance(global, &instance), 0);
    if (instance != nullptr) {
      EXPECT_EQ(AQCStart(instance), 0);
      const std::vector<uint8_t> bytes = PcmBytes(samples);
      for (size_t at = 0; at < bytes.size(); at += 3200) {
        const size_t n = std::min<size_t>(3200, bytes.size() - at);
        const int32_t status = at == 0 ? kAqcPieceFirst : (at + n == bytes.size() ? kAqcPieceLast : kAqcPieceMore);
        const AqcAudioData data{bytes.data() + at, static_cast<int32_t>(n), 0, status};
        const int32_t written = AQCAudioWrite(instance, &data);
        EXPECT_EQ(written, 0) << "at byte " << at;
        if (written != 0) break;
      }
      const AqcAudioState& audio = instance->audio;
      c.speechFrames = audio.features.speech.count;
      c.nonSpeechFrames = audio.features.nonSpeech.count;
      c.speechWonBy1 = audio.measures.modelSpeechFrames;
      c.nonSpeechWonBy0 = audio.measures.modelNonSpeechFrames;
      EXPECT_EQ(AQCStop(instance), 0);
      EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    }
    EXPECT_EQ(AQCUninitialize(global), 0);
    return c;
  }

  EngineTestHost host;
  EngineInitParam block{};
  std::vector<uint8_t> vad;
  std::vector<uint8_t> set;
};

// White (a sum of four uniform values) or low-passed (pole 0.9) noise of
// RMS `rms`, `seconds` long.
std::vector<int16_t> Noise(bool lowPass, double rms, uint32_t seconds, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> x(size_t{seconds} * 16000);
  double state = 0.0;
  double power = 0.0;
  for (double& v : x) {
    double u = 0.0;
    for (int k = 0; k < 4; ++k) u += static_cast<double>(rng()) / 4294967296.0 - 0.5;
    state = lowPass ? 0.9 * state + u : u;
    v = state;
    power += v * v;
  }
  const double gain = rms / std::sqrt(power / static_cast<double>(x.size()));
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(std::round(x[i] * gain), -32768.0, 32767.0));
  }
  return out;
}

TEST_F(AqcModelSetTrainTest, LoadsWithTwoModelsOfTwoToFourComponents) {
  EngineRuntime* runtime = nullptr;
  ASSERT_EQ(RtCreate(&runtime, &block, kRtMinPoolFeatures), 0);
  AqcModelSet* loaded = nullptr;
  ASSERT_EQ(AqcModelSetLoad(&loaded, runtime, set.data(), set.size()), 0);
  ASSERT_EQ(loaded->modelCount, 2u);
  for (uint32_t m = 0; m < 2; ++m) {
    const AqcGmmModel& model = loaded->models[m];
    ASSERT_EQ(model.emittingCount, 1u) << m;
    const AqcGmmState& state = model.states[0];
    EXPECT_GE(state.componentCount, 2u) << m;
    EXPECT_LE(state.componentCount, 4u) << m;
    for (uint32_t k = 0; k < state.componentCount; ++k) {
      const AqcGmmComponent& c = state.components[k];
      EXPECT_TRUE(std::isfinite(c.logWeight) && c.logWeight <= 0.0F) << m << "/" << k;
      EXPECT_TRUE(std::isfinite(c.constant)) << m << "/" << k;
      for (uint32_t d = 0; d < 39; ++d) {
        EXPECT_TRUE(std::isfinite(c.mean[d])) << m << "/" << k << "/" << d;
        EXPECT_TRUE(std::isfinite(c.inverseVariance[d]) && c.inverseVariance[d] > 0.0F) << m << "/" << k << "/" << d;
      }
    }
  }
  AqcModelSetFree(loaded, runtime);
  RtDestroy(runtime);
  EXPECT_EQ(ReadFileBytes(std::string(AVU_BINARY_DIR) + "/bin/resource/hmmset_complex.or"), set);
}

TEST_F(AqcModelSetTrainTest, HeldOutSpeechGoesToModel1AndNoiseToModel0) {
  uint32_t speechFrames = 0;
  uint32_t speechWon = 0;
  for (const char* name : {"clean-us-m.wav", "clean-gb-slow.wav", "clean-us-f-fast.wav"}) {
    const Counted c = Run(Testing::ReadSpeechFixture(name));
    ASSERT_GT(c.speechFrames, 0u) << name;
    std::printf("%s: model 1 wins %u of %u speech frames (%.1f %%)\n", name, c.speechWonBy1, c.speechFrames,
                100.0 * c.speechWonBy1 / c.speechFrames);
    speechFrames += c.speechFrames;
    speechWon += c.speechWonBy1;
  }
  const double speechShare = static_cast<double>(speechWon) / speechFrames;
  std::printf("held-out speech: model 1 wins %.1f %% of %u frames\n", 100.0 * speechShare, speechFrames);
  EXPECT_GT(speechShare, 0.5);

  uint32_t noiseFrames = 0;
  uint32_t noiseWon = 0;
  uint32_t seed = 91;
  for (bool lowPass : {false, true}) {
    for (double rms : {200.0, 1500.0}) {
      const Counted c = Run(Noise(lowPass, rms, 6, seed++));
      const uint32_t frames = c.speechFrames + c.nonSpeechFrames;
      const uint32_t won = c.nonSpeechWonBy0 + (c.speechFrames - c.speechWonBy1);
      ASSERT_GT(frames, 0u);
      std::printf("%s noise, rms %.0f: model 0 wins %u of %u frames (%.1f %%)\n", lowPass ? "low-passed" : "white",
                  rms, won, frames, 100.0 * won / frames);
      noiseFrames += frames;
      noiseWon += won;
    }
  }
  const double noiseShare = static_cast<double>(noiseWon) / noiseFrames;
  std::printf("held-out noise: model 0 wins %.1f %% of %u frames\n", 100.0 * noiseShare, noiseFrames);
  EXPECT_GT(noiseShare, 0.5);
}

}  // namespace
}  // namespace Corvane::Engines
