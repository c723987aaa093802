// The voicing module: the float mixture score against a double model of its
// steps and the exact log-sum-exp; the staging of chunks into feature
// windows, batches and the feature store; the voicing count of the
// gain-normalised speech; the non-voice decision into result slot 9 driven
// from the measurement record; the lifecycle under allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "tests/engines/quality/AqcModuleTestSupport.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcMixtureScore.h"
#include "engines/quality/AqcModelSet.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcRateMod.h"
#include "engines/quality/AqcResult.h"
#include "engines/runtime/EngineRuntime.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

// --- the mixture score ---------------------------------------------------------------------------

// The score's steps in double precision, the -10 cut-off included.
double ModelScore(const std::vector<AqcGmmComponent>& comps, const float* x) {
  double acc = -1e10;
  for (const AqcGmmComponent& c : comps) {
    double s = c.constant;
    for (int d = 0; d < 39; ++d) s += (double(x[d]) - c.mean[d]) * (double(x[d]) - c.mean[d]) * c.inverseVariance[d];
    const double score = -0.5 * s + c.logWeight;
    const double hi = score > acc ? score : acc;
    const double lo = score > acc ? acc : score;
    if (lo - hi >= -10.0) {
      acc = hi + std::log(1.0 + std::exp(lo - hi));
    } else {
      acc = hi < -5e9 ? -1e10 : hi;
    }
  }
  return acc;
}

double ExactLogSumExp(const std::vector<AqcGmmComponent>& comps, const float* x) {
  std::vector<double> scores;
  for (const AqcGmmComponent& c : comps) {
    double s = c.constant;
    for (int d = 0; d < 39; ++d) s += (double(x[d]) - c.mean[d]) * (double(x[d]) - c.mean[d]) * c.inverseVariance[d];
    scores.push_back(-0.5 * s + c.logWeight);
  }
  const double hi = *std::max_element(scores.begin(), scores.end());
  double sum = 0.0;
  for (double s : scores) sum += std::exp(s - hi);
  return hi + std::log(sum);
}

AqcGmmModel ModelOf(std::vector<AqcGmmComponent>* comps, AqcGmmState* state) {
  *state = AqcGmmState{};
  state->componentCount = static_cast<uint32_t>(comps->size());
  state->components = comps->data();
  AqcGmmModel model{};
  model.stateCount = 3;
  model.emittingCount = 1;
  model.states = state;
  return model;
}

TEST(RateMixtureScore, AgreesWithTheDoubleModelAndTheLogSumExp) {
  struct Row {
    const char* name;
    uint32_t components;
    float spread;   // of the means around the vector
    float weightSpread;  // of the log weights: large spreads cross the cut-off
  };
  const Row rows[] = {
      {"one component", 1, 1.0F, 0.0F},  {"close scores", 4, 0.05F, 0.5F},
      {"scores apart", 6, 1.0F, 8.0F},   {"some cut off", 8, 0.3F, 20.0F},
      {"many", 32, 0.2F, 6.0F},
  };
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<AqcGmmComponent> comps(row.components);
      float x[40];
      for (float& v : x) v = 3.0F * u(rng);
      for (AqcGmmComponent& c : comps) {
        c = AqcGmmComponent{};
        c.logWeight = -std::fabs(row.weightSpread * u(rng)) - 0.5F;
        c.constant = 20.0F + 5.0F * u(rng);
        for (int d = 0; d < 40; ++d) {
          c.mean[d] = x[d] + row.spread * u(rng);
          c.inverseVariance[d] = 0.5F + 0.4F * u(rng);
        }
      }
      AqcGmmState state;
      const AqcGmmModel model = ModelOf(&comps, &state);
      const double got = AqcMixtureScore(model, x);
      const double ref = ModelScore(comps, x);
      ASSERT_LE(std::fabs(got - ref), 1e-5 * std::fabs(ref)) << got << " vs " << ref;
      const double exact = ExactLogSumExp(comps, x);
      ASSERT_LE(std::fabs(got - exact), 1e-5 * std::fabs(ref) + (row.components - 1) * 4.6e-5)
          << got << " vs " << exact;
    }
  }
}

TEST(RateMixtureScore, FloorsAndTies) {
  // No component, no emitting state: -1e10.
  std::vector<AqcGmmComponent> none;
  AqcGmmState state;
  AqcGmmModel model = ModelOf(&none, &state);
  float x[40] = {};
  EXPECT_EQ(AqcMixtureScore(model, x), -1e10F);
  model.emittingCount = 0;
  model.states = nullptr;
  EXPECT_EQ(AqcMixtureScore(model, x), -1e10F);
  // Log-add steps: the first score replaces the start value; equal values
  // add ln 2; 10 apart still adds; just beyond, the larger stays; two values
  // below -5e9 give the floor.
  struct Row {
    float acc, score, want;
  };
  const Row rows[] = {
      {-1e10F, -3.0F, -3.0F},
      {-2.0F, -2.0F, -2.0F + std::log(2.0F)},
      {-2.0F, -12.0F, -2.0F + std::log(1.0F + std::exp(-10.0F))},
      {-2.0F, -12.5F, -2.0F},
      {-12.5F, -2.0F, -2.0F},
      {-6e9F, -7e9F, -1e10F},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(AqcMixtureLogAdd(r.acc, r.score), r.want) << r.acc << " " << r.score;
  }
}

// --- the module rig ------------------------------------------------------------------------------

// Models 0 and 1 of the analytic set, or with one model made to lose every
// frame (its constants raised by 1e6).
enum class Winner { kAnalytic, kModel0, kModel1 };

std::vector<uint8_t> ModelSetImage(Winner winner) {
  Tools::ModelSetSpec spec = Tools::AnalyticModelSet();
  if (winner != Winner::kAnalytic) {
    const size_t loser = winner == Winner::kModel0 ? 1 : 0;
    for (auto& state : spec.models[loser].states)
      for (auto& c : state.components) c.constant += 1e6F;
  }
  return Tools::WriteModelSet(spec);
}

class RateRig {
 public:
  explicit RateRig(Winner winner = Winner::kAnalytic, uint16_t offline = 1) {
    block = host.Block();
    EXPECT_EQ(RtCreate(&runtime, &block, 40960), 0);
    AqcParamDefaults(&param);
    param.runtime = runtime;
    param.nonspeechOffline = offline;
    settings.sampleRateHz = 16000;
    settings.maxFramesOnceAppend = 100;  // pieces up to 16000 bytes: S = 161600
    settings.maxFramesTotalAppend = 24000;
    settings.frontCheckFrames = 20;
    settings.tailCheckFrames = 20;
    std::memset(&audio, 0, sizeof audio);
    EXPECT_EQ(AqcAudioStateSetup(&audio, runtime, settings), 0);
    image = ModelSetImage(winner);
    EXPECT_EQ(AqcModelSetLoad(&set, runtime, image.data(), image.size()), 0);
    shared.modelSet = set;
    EXPECT_EQ(AqcResultInit(&results, runtime), 0);
    context = AqcContext{runtime, &param, &audio, &results, &shared, nullptr};
  }
  ~RateRig() {
    Close();
    AqcResultRelease(&results);
    AqcModelSetFree(set, runtime);
    AqcAudioStateRelease(&audio);
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }
  RateRig(const RateRig&) = delete;
  RateRig& operator=(const RateRig&) = delete;

  int32_t Open() { return Testing::OpenModule(header, &AqcRateModRegister, &context); }
  void Close() { Testing::CloseModule(header); }
  AqcRateMod* Module() const { return AqcRateModOf(header); }

  // A chunk of `samples` at the tail of the speech or non-speech list.
  int32_t AddChunk(bool speech, const std::vector<int16_t>& samples) {
    AqcChunk* chunk = AqcChunkNew(runtime, static_cast<uint32_t>(samples.size() * 2));
    if (chunk == nullptr) return 7;
    if (!samples.empty()) std::memcpy(chunk->data, samples.data(), samples.size() * 2);
    const int32_t answer = AqcChunkListAppend(speech ? &audio.speech : &audio.nonSpeech, chunk);
    if (answer != 0) AqcChunkDelete(runtime, chunk);
    return answer;
  }
  // What a stop does to the audio state's lists and store, without the
  // measurement record's fresh array.
  void ClearAudio() {
    AqcChunkListFree(&audio.speech);
    AqcChunkListFree(&audio.nonSpeech);
    for (AqcFeatureFrames* f : {&audio.features.speech, &audio.features.nonSpeech}) {
      RtFree(runtime, f->frames);
      *f = AqcFeatureFrames{};
    }
    float* levels = audio.measures.frameLevels;
    const uint32_t capacity = audio.measures.frameLevelsCapacity;
    std::memset(&audio.measures, 0, sizeof audio.measures);
    audio.measures.runtime = runtime;
    audio.measures.frameLevels = levels;
    audio.measures.frameLevelsCapacity = capacity;
  }
  const AqcResultItem& Slot9() const { return results.items[9]; }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  AqcParam param{};
  AqcInputSettings settings{};
  AqcAudioState audio{};
  std::vector<uint8_t> image;
  AqcModelSet* set = nullptr;
  AqcShared shared{};
  AqcResultArea results{};
  AqcContext context{};
  AqcModule* header = nullptr;
};

// The speech fixtures one after another until `samples` are had.
std::vector<int16_t> LongSpeech(size_t samples) {
  std::vector<int16_t> out;
  while (out.size() < samples) {
    for (const std::string& name : Testing::SpeechFixtureNames()) {
      const std::vector<int16_t> x = Testing::ReadSpeechFixture(name);
      out.insert(out.end(), x.begin(), x.end());
    }
    if (out.empty()) break;
  }
  out.resize(samples);
  return out;
}

std::vector<int16_t> Noise(uint32_t seed, uint32_t bytes) {
  return Testing::WhiteNoise(seed, -20.0, bytes / 2);
}

// --- staging, batches and the store -------------------------------------------------------------

TEST(RateStaging, ChunksIntoWindows) {
  struct Row {
    const char* name;
    std::vector<uint32_t> chunkBytes;  // speech chunks, all taken by one Process
    uint32_t announced;
    uint32_t windows;
    uint32_t carried;
  };
  const Row rows[] = {
      {"160000 bytes, nothing carried", {160000}, 498, 498, 640},
      {"one window and 320 bytes", {1120}, 2, 1, 800},
      {"exactly one window", {800}, 0, 0, 800},
      {"two halves", {480, 480}, 1, 1, 640},
      {"the staging size exactly", {161600}, 503, 503, 640},
      {"a second chunk on the carried bytes", {160000, 160000}, 998, 998, 640},
      {"a chunk that does not fit is dropped", {160000, 161600}, 498, 498, 640},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RateRig rig;
    ASSERT_EQ(rig.Open(), 0);
    ASSERT_EQ(rig.Module()->stagingBytes, 161600u);
    uint32_t seed = 1;
    for (uint32_t bytes : row.chunkBytes) ASSERT_EQ(rig.AddChunk(true, Noise(seed++, bytes)), 0);
    ASSERT_EQ(rig.header->process(rig.header), 0);
    EXPECT_EQ(rig.audio.measures.speechFeatureFrames, row.announced);
    EXPECT_EQ(rig.Module()->speech.mfcc.frameCount, row.windows);
    EXPECT_EQ(rig.Module()->speech.staging.length, row.carried);
    // The ring holds the last four frames back until the end.
    const uint32_t batch = row.windows > 4 ? row.windows - 4 : 0;
    EXPECT_EQ(rig.audio.features.speech.count, batch);
    EXPECT_GE(rig.audio.features.speech.capacity, batch);
    EXPECT_EQ(rig.audio.features.speech.capacity % 600, 0u);
    EXPECT_EQ(rig.Module()->blocks, nullptr);
    // A second Process with nothing new changes nothing.
    ASSERT_EQ(rig.header->process(rig.header), 0);
    EXPECT_EQ(rig.audio.measures.speechFeatureFrames, row.announced);
    ASSERT_EQ(rig.header->end(rig.header), 0);
    EXPECT_EQ(rig.audio.features.speech.count, row.windows);
    EXPECT_EQ(rig.audio.features.nonSpeech.count, 0u);
  }
}

// A batch of 994 records in one Process: the store grows by 600 frames until
// it fits (1200), never past the array. Model 1 of the analytic set wins a
// frame exactly when its normalised first value is at least 1, which the
// stored frames show; the normalisation is the cumulative mean.
TEST(RateStaging, StoreGrowsUntilTheBatchFitsAndFramesAreNormalised) {
  RateRig rig;
  ASSERT_EQ(rig.Open(), 0);
  const std::vector<int16_t> speech = LongSpeech(160000);
  ASSERT_EQ(rig.AddChunk(true, {speech.begin(), speech.begin() + 80000}), 0);
  ASSERT_EQ(rig.AddChunk(true, {speech.begin() + 80000, speech.begin() + 160000}), 0);
  ASSERT_EQ(rig.AddChunk(false, Noise(9, 64000)), 0);
  ASSERT_EQ(rig.header->process(rig.header), 0);
  EXPECT_EQ(rig.audio.features.speech.count, 994u);
  EXPECT_EQ(rig.audio.features.speech.capacity, 1200u);
  ASSERT_EQ(rig.header->end(rig.header), 0);
  const AqcFeatureFrames& sp = rig.audio.features.speech;
  const AqcFeatureFrames& ns = rig.audio.features.nonSpeech;
  EXPECT_EQ(sp.count, 998u);
  EXPECT_EQ(ns.count, 198u);  // (64000 - 800) / 320 + 1 windows, 640 bytes carried
  uint32_t model1 = 0, model0 = 0;
  for (uint32_t i = 0; i < sp.count; ++i) model1 += sp.frames[i * 39] >= Tools::kAnalyticMidpoint ? 1 : 0;
  for (uint32_t i = 0; i < ns.count; ++i) model0 += ns.frames[i * 39] < Tools::kAnalyticMidpoint ? 1 : 0;
  EXPECT_EQ(rig.audio.measures.modelSpeechFrames, model1);
  EXPECT_EQ(rig.audio.measures.modelNonSpeechFrames, model0);
  EXPECT_GT(model1, 0u);
  EXPECT_GT(model0, 0u);
}

// --- the voicing count ---------------------------------------------------------------------------

// A 200 Hz tone is voiced whatever its level: the gain 30000 / (10 r) is
// below 1 for the loud one (integer division would make it 0 and silence
// the copy). Chunks that are not a multiple of 160 samples end in a
// zero-padded step. With the count v, v / speechFrames of 3 % fails slot 9,
// 4 % passes.
TEST(RateVoicing, NormalisedCountAndTheThreePerCentLine) {
  struct Row {
    const char* name;
    double peakDbfs;
    std::vector<uint32_t> chunkSamples;
  };
  const Row rows[] = {
      {"quiet tone", -50.0, {16000}},
      {"loud tone", -1.0, {16000}},
      {"loud tone, ragged chunks", -1.0, {7000, 9070}},
  };
  for (const Row& row : rows) {
    for (const bool fourPerCent : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (fourPerCent ? " 4 %" : " 3 %"));
      RateRig rig;
      ASSERT_EQ(rig.Open(), 0);
      uint32_t total = 0, calls = 0;
      for (uint32_t n : row.chunkSamples) {
        ASSERT_EQ(rig.AddChunk(true, Testing::Tone(200.0, 16000.0, row.peakDbfs, n, total * 0.0785)), 0);
        total += n;
        calls += (n + 159) / 160;
      }
      ASSERT_EQ(rig.header->process(rig.header), 0);
      const double amplitude = 32767.0 * std::pow(10.0, row.peakDbfs / 20.0);
      EXPECT_NEAR(rig.Module()->absMean, amplitude * 2.0 / 3.14159265, amplitude * 0.02);
      // The decision reads the count at the end; the count is the same in
      // both runs, so the frames are set from a first pass.
      RateRig probe;
      ASSERT_EQ(probe.Open(), 0);
      total = 0;
      for (uint32_t n : row.chunkSamples) {
        ASSERT_EQ(probe.AddChunk(true, Testing::Tone(200.0, 16000.0, row.peakDbfs, n, total * 0.0785)), 0);
        total += n;
      }
      probe.audio.measures.speechFrames = 1;
      probe.audio.measures.speechLevelSum = 60.0F;
      ASSERT_EQ(probe.header->process(probe.header), 0);
      ASSERT_EQ(probe.header->end(probe.header), 0);
      const uint32_t v = probe.Module()->voicingCount;
      EXPECT_GE(v, calls * 8 / 10);
      EXPECT_LE(v, calls);
      const uint32_t frames = fourPerCent ? v * 25 : v * 100 / 3 + 1;
      rig.audio.measures.speechFrames = frames;
      rig.audio.measures.speechLevelSum = 60.0F * static_cast<float>(frames);
      ASSERT_EQ(rig.header->end(rig.header), 0);
      EXPECT_EQ(rig.Module()->voicingCount, v);
      EXPECT_EQ(rig.Slot9().reported, -1);
      EXPECT_EQ(rig.Slot9().code, fourPerCent ? 1000 : 1009);
      EXPECT_EQ(rig.Slot9().value, 60);
      EXPECT_EQ(rig.Slot9().value2, 0);
    }
  }
}

// --- the decision --------------------------------------------------------------------------------

TEST(RateDecision, SlotNineFromTheMeasures) {
  struct Row {
    const char* name;
    bool speechChunk;
    uint16_t offline;
    uint16_t minEnergy;
    uint32_t speechFrames, voicedFrames;
    float speechLevel;  // mean per speech frame
    uint32_t nonSpeechFrames;
    float nonSpeechLevel;
    uint32_t modelNonSpeech, nonSpeechAnnounced;
    int32_t code, value;
  };
  const Row rows[] = {
      {"3 % voiced", true, 0, 10, 100, 3, 60.5F, 0, 0, 0, 0, 1009, 60},
      {"4 % voiced", true, 0, 10, 100, 4, 60.5F, 0, 0, 0, 0, 1000, 60},
      {"3.1 % voiced", true, 0, 10, 1000, 31, 58.0F, 0, 0, 0, 0, 1009, 58},
      {"3.2 % voiced", true, 0, 10, 1000, 32, 58.0F, 0, 0, 0, 0, 1000, 58},
      {"level below aqc_min_energy", true, 0, 70, 100, 50, 60.5F, 0, 0, 0, 0, 1009, 60},
      {"speech chunk, no speech frame", true, 0, 10, 0, 0, 0.0F, 0, 0, 0, 0, 1009, 0},
      {"no speech, loud, model 0 wins 90 %", false, 1, 10, 0, 0, 0.0F, 100, 58.0F, 90, 100, 1009, 0},
      {"no speech, loud, model 0 wins 89 %", false, 1, 10, 0, 0, 0.0F, 100, 58.0F, 89, 100, 1000, 0},
      {"no speech, level 57.0, 90 %", false, 1, 10, 0, 0, 0.0F, 100, 57.0F, 90, 100, 1000, 0},
      {"no speech, nothing announced", false, 1, 10, 0, 0, 0.0F, 100, 80.0F, 0, 0, 1000, 0},
      {"no speech at all", false, 1, 10, 0, 0, 0.0F, 0, 0.0F, 0, 0, 1000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RateRig rig(Winner::kAnalytic, row.offline);
    rig.param.minEnergy = row.minEnergy;
    ASSERT_EQ(rig.Open(), 0);
    if (row.speechChunk) {
      ASSERT_EQ(rig.AddChunk(true, std::vector<int16_t>(160, 0)), 0);
    }
    AqcMeasures& m = rig.audio.measures;
    m.speechFrames = row.speechFrames;
    m.voicedFrames = row.voicedFrames;
    m.speechLevelSum = row.speechLevel * static_cast<float>(row.speechFrames);
    m.nonSpeechFrames = row.nonSpeechFrames;
    m.nonSpeechLevelSum = row.nonSpeechLevel * static_cast<float>(row.nonSpeechFrames);
    m.modelNonSpeechFrames = row.modelNonSpeech;
    m.nonSpeechFeatureFrames = row.nonSpeechAnnounced;
    ASSERT_EQ(rig.header->process(rig.header), 0);
    ASSERT_EQ(rig.header->end(rig.header), 0);
    EXPECT_EQ(rig.Slot9().slot, 9);
    EXPECT_EQ(rig.Slot9().reported, -1);
    EXPECT_EQ(rig.Slot9().code, row.code);
    EXPECT_EQ(rig.Slot9().value, row.value);
    EXPECT_EQ(rig.Slot9().value2, 0);
  }
}

// Loud non-speech chunks and no speech: the module's own counts decide.
TEST(RateDecision, NonSpeechThatModelZeroWins) {
  struct Row {
    Winner winner;
    float level;
    int32_t code;
  };
  const Row rows[] = {
      {Winner::kModel0, 58.0F, 1009},
      {Winner::kModel0, 56.0F, 1000},
      {Winner::kModel1, 58.0F, 1000},
  };
  for (const Row& row : rows) {
    RateRig rig(row.winner);
    ASSERT_EQ(rig.Open(), 0);
    ASSERT_EQ(rig.AddChunk(false, Noise(4, 160000)), 0);
    rig.audio.measures.nonSpeechFrames = 500;
    rig.audio.measures.nonSpeechLevelSum = row.level * 500.0F;
    ASSERT_EQ(rig.header->process(rig.header), 0);
    ASSERT_EQ(rig.header->end(rig.header), 0);
    const AqcMeasures& m = rig.audio.measures;
    EXPECT_EQ(m.nonSpeechFeatureFrames, 498u);
    EXPECT_EQ(m.modelNonSpeechFrames, row.winner == Winner::kModel0 ? 498u : 0u);
    EXPECT_EQ(m.modelSpeechFrames, 0u);
    EXPECT_EQ(rig.Slot9().code, row.code);
    EXPECT_EQ(rig.Slot9().value, 0);
  }
}

// --- lifecycle -----------------------------------------------------------------------------------

TEST(RateLifecycle, ResetStartsOver) {
  RateRig rig;
  ASSERT_EQ(rig.Open(), 0);
  std::vector<uint32_t> first;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(rig.AddChunk(true, Noise(2, 50000)), 0);
    ASSERT_EQ(rig.AddChunk(false, Noise(3, 30000)), 0);
    rig.audio.measures.speechFrames = 150;
    ASSERT_EQ(rig.header->process(rig.header), 0);
    ASSERT_EQ(rig.header->end(rig.header), 0);
    const AqcMeasures& m = rig.audio.measures;
    const std::vector<uint32_t> got = {m.speechFeatureFrames, m.nonSpeechFeatureFrames, m.modelSpeechFrames,
                                       m.modelNonSpeechFrames, rig.audio.features.speech.count,
                                       rig.audio.features.nonSpeech.count, rig.Module()->voicingCount};
    if (round == 0) {
      first = got;
    } else {
      EXPECT_EQ(got, first);
    }
    rig.ClearAudio();
    ASSERT_EQ(rig.header->reset(rig.header), 0);
    EXPECT_EQ(rig.Module()->speech.staging.length, 0u);
    EXPECT_EQ(rig.Module()->cumulativeRecords, 0u);
    EXPECT_EQ(rig.Module()->speech.ready, -1);
  }
  EXPECT_EQ(first[0], (50000u - 800) / 320 + 1);
}

TEST(RateLifecycle, MissingModelSetOrRecords) {
  RateRig rig;
  rig.shared.modelSet = nullptr;
  EXPECT_EQ(rig.Open(), 3);
  rig.shared.modelSet = rig.set;
  rig.context.results = nullptr;
  ASSERT_EQ(rig.Open(), 0);
  EXPECT_EQ(rig.header->end(rig.header), 10);
  EXPECT_EQ(AqcRateModRegister(nullptr), nullptr);
}

// Allocation failures anywhere in the registrar, Init, a recording, a reset
// and a second recording: null, then 7 (sums, staging), 1 (the float MFCC's
// set-up, the pitch tracker), 5 (record blocks, the feature store); after
// Release and Destroy nothing the module took is outstanding.
TEST(RateLifecycle, FailAtKSweep) {
  const std::vector<int16_t> part = LongSpeech(80000);
  const std::vector<int16_t> noise = Noise(6, 64000);
  bool saw7 = false, saw5 = false, saw1 = false;
  int64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    RateRig rig;
    const int64_t before = rig.host.OutstandingBlocks();
    ASSERT_EQ(rig.AddChunk(true, part), 0);
    ASSERT_EQ(rig.AddChunk(false, noise), 0);
    rig.audio.measures.speechFrames = 400;
    rig.host.FailAllocationAt(rig.host.AllocationCalls() + k);
    bool failed = false;
    int32_t answer = 0;
    rig.header = AqcRateModRegister(&rig.context);
    if (rig.header == nullptr) {
      failed = true;
      EXPECT_EQ(k, 1);
    } else {
      answer = rig.header->init(rig.header);
      if (answer == 0) answer = rig.header->process(rig.header);
      if (answer == 0) answer = rig.header->end(rig.header);
      if (answer == 0) {
        rig.host.FailAllocationAt(0);
        rig.ClearAudio();
        ASSERT_EQ(rig.AddChunk(true, part), 0);
        ASSERT_EQ(rig.AddChunk(false, noise), 0);
        rig.audio.measures.speechFrames = 400;
        // Re-arm at the same count of module allocations.
        rig.host.FailAllocationAt(rig.host.AllocationCalls() + k);
        answer = rig.header->reset(rig.header);
        if (answer == 0) answer = rig.header->process(rig.header);
        if (answer == 0) answer = rig.header->end(rig.header);
      }
      rig.host.FailAllocationAt(0);
      if (answer != 0) {
        failed = true;
        EXPECT_TRUE(answer == 7 || answer == 5 || answer == 1) << answer;
        saw7 = saw7 || answer == 7;
        saw5 = saw5 || answer == 5;
        saw1 = saw1 || answer == 1;
      }
      rig.Close();
    }
    rig.host.FailAllocationAt(0);
    // The store is the audio state's; what is left there is freed with it.
    rig.ClearAudio();
    EXPECT_EQ(rig.host.OutstandingBlocks(), before);
    if (!failed) break;
  }
  EXPECT_TRUE(saw7);
  EXPECT_TRUE(saw5);
  EXPECT_TRUE(saw1);
}

}  // namespace
}  // namespace Corvane::Engines
