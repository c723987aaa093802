// The chain so far through the API: the voice-activity module (trained
// model) followed by the signal-property module, "aqc_modules" =
// "AqcVadMod#AqcPropCalcMod", with the measurement record read before the
// stop.
//
// - Twelve repetitions of one minute of fixture speech give 12 times the
//   counters of the minute (within 0.1 %) and the same means and per-segment
//   statistics (within 0.01): nothing wraps at 65535 frames. Checked in
//   steady state, minutes 2-13 against minute 2: the first minute starts the
//   voice-activity engine's adaptation and the running means from nothing,
//   the later ones do not (against the first minute alone the counters
//   differ by about 0.5 %).
// - Writes of 3200 bytes, of 256 bytes and of random even sizes give the
//   same measurement record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "engines/quality/AqcEngine.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::TrainedModelImages;

const TrainedModelImages& TheImages() {
  static const TrainedModelImages images(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin");
  return images;
}

// `seconds` of the speech fixtures one after another, looped.
std::vector<int16_t> FixtureSpeech(uint32_t seconds) {
  std::vector<int16_t> joined;
  for (const std::string& name : Testing::SpeechFixtureNames()) {
    const std::vector<int16_t> one = Testing::ReadSpeechFixture(name);
    joined.insert(joined.end(), one.begin(), one.end());
  }
  std::vector<int16_t> out;
  if (joined.empty()) return out;
  const size_t samples = size_t{seconds} * 16000;
  while (out.size() < samples) {
    const size_t n = std::min(joined.size(), samples - out.size());
    out.insert(out.end(), joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// The record with its frame levels copied out.
struct Measured {
  AqcMeasures m{};
  std::vector<float> levels;
  uint32_t segments = 0;
};

class ChainMeasuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    AqcSetInitBlock(&block);
  }
  void TearDown() override {
    AqcSetInitBlock(nullptr);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
  // The recording written in writes of the sizes `next` gives (bytes).
  template <typename NextSize>
  Measured Run(const std::vector<uint8_t>& bytes, NextSize next) {
    Measured out;
    AqcGlobal* global = nullptr;
    AqcInstance* instance = nullptr;
    EXPECT_EQ(AQCInitialize(&global, TheImages().views, "aqc_modules=AqcVadMod#AqcPropCalcMod"), 0);
    if (global == nullptr) return out;
    EXPECT_EQ(AQCCreateInstance(global, &instance), 0);
    if (instance != nullptr) {
      EXPECT_EQ(AQCStart(instance), 0);
      size_t at = 0;
      while (at < bytes.size()) {
        const size_t n = std::min<size_t>(next(), bytes.size() - at);
        const int32_t status = at == 0 ? kAqcPieceFirst : (at + n == bytes.size() ? kAqcPieceLast : kAqcPieceMore);
        const AqcAudioData data{bytes.data() + at, static_cast<int32_t>(n), 0, status};
        const int32_t written = AQCAudioWrite(instance, &data);
        EXPECT_EQ(written, 0) << "at byte " << at;
        if (written != 0) break;
        at += n;
      }
      out.m = instance->audio.measures;
      out.levels.assign(out.m.frameLevels, out.m.frameLevels + out.m.frameCount);
      for (const AqcSegment* s = instance->audio.segments.head; s != nullptr; s = s->next) ++out.segments;
      EXPECT_EQ(AQCStop(instance), 0);
      EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
    }
    EXPECT_EQ(AQCUninitialize(global), 0);
    return out;
  }
  Measured RunFixed(const std::vector<uint8_t>& bytes, size_t writeBytes) {
    return Run(bytes, [writeBytes] { return writeBytes; });
  }

  EngineTestHost host;
  EngineInitParam block{};
};

double Ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// The counters and sums of a record as numbers, so that the record of a
// stretch of minutes can be taken as the difference of two.
struct Tally {
  static constexpr int kCounters = 18;
  static constexpr const char* kCounterNames[kCounters] = {
      "totalBytes",        "frameCount",        "allFrames",         "speechFrames",         "nonSpeechFrames",
      "speechSamples",     "nonSpeechSamples",  "speechNonNegative", "speechNegative",       "nonSpeechNonNegative",
      "nonSpeechNegative", "speechClipped",     "loudSpeechFrames",  "voicedFrames",         "pitchFrames",
      "weightFrames",      "strengthFrames",    "segments"};
  double counter[kCounters];
  // Sums behind the means.
  double frameDb, speechDb, speechLevel, nonSpeechLevel, strength, lo, hi, segLevel, meanStrength;

  explicit Tally(const Measured& r) {
    const AqcMeasures& m = r.m;
    const double c[kCounters] = {
        double(m.totalBytes),        double(m.frameCount),       double(m.allFrames),
        double(m.speechFrames),      double(m.nonSpeechFrames),  double(m.speechSamples),
        double(m.nonSpeechSamples),  double(m.speechNonNegative), double(m.speechNegative),
        double(m.nonSpeechNonNegative), double(m.nonSpeechNegative), double(m.speechClipped),
        double(m.loudSpeechFrames),  double(m.voicedFrames),     double(m.pitchFrames),
        double(m.weightFrames),      double(m.strengthFrames),   double(r.segments)};
    std::copy(c, c + kCounters, counter);
    frameDb = double(m.frameDbSum);
    speechDb = m.speechDbSum;
    speechLevel = m.speechLevelSum;
    nonSpeechLevel = m.nonSpeechLevelSum;
    strength = m.strengthSum;
    lo = m.loSum;
    hi = m.hiSum;
    segLevel = m.segLevelSum;
    meanStrength = m.meanStrengthSum;
  }
  Tally Minus(const Tally& o) const {
    Tally t = *this;
    for (int k = 0; k < kCounters; ++k) t.counter[k] -= o.counter[k];
    t.frameDb -= o.frameDb;
    t.speechDb -= o.speechDb;
    t.speechLevel -= o.speechLevel;
    t.nonSpeechLevel -= o.nonSpeechLevel;
    t.strength -= o.strength;
    t.lo -= o.lo;
    t.hi -= o.hi;
    t.segLevel -= o.segLevel;
    t.meanStrength -= o.meanStrength;
    return t;
  }
  double C(const char* name) const {
    for (int k = 0; k < kCounters; ++k) {
      if (std::strcmp(kCounterNames[k], name) == 0) return counter[k];
    }
    return NAN;
  }
};

// `many` holds `n` times the minutes of `few`: counters n times as large
// within 0.1 %, means and per-segment statistics within 0.01.
void ExpectScaled(const Tally& few, const Tally& many, double n) {
  for (int k = 0; k < Tally::kCounters; ++k) {
    EXPECT_NEAR(many.counter[k], n * few.counter[k], 0.001 * n * few.counter[k])
        << Tally::kCounterNames[k] << ": " << few.counter[k] << " x " << n;
  }
  struct Mean {
    const char* name;
    double few, many;
  };
  const Mean means[] = {
      {"frame dB", Ratio(few.frameDb, few.C("allFrames")), Ratio(many.frameDb, many.C("allFrames"))},
      {"speech dB", Ratio(few.speechDb, few.C("speechFrames")), Ratio(many.speechDb, many.C("speechFrames"))},
      {"speech level", Ratio(few.speechLevel, few.C("speechFrames")),
       Ratio(many.speechLevel, many.C("speechFrames"))},
      {"non-speech level", Ratio(few.nonSpeechLevel, few.C("nonSpeechFrames")),
       Ratio(many.nonSpeechLevel, many.C("nonSpeechFrames"))},
      {"strength", Ratio(few.strength, few.C("strengthFrames")), Ratio(many.strength, many.C("strengthFrames"))},
      {"lo", Ratio(few.lo, few.C("weightFrames")), Ratio(many.lo, many.C("weightFrames"))},
      {"hi", Ratio(few.hi, few.C("weightFrames")), Ratio(many.hi, many.C("weightFrames"))},
      {"segment level", Ratio(few.segLevel, few.C("weightFrames")), Ratio(many.segLevel, many.C("weightFrames"))},
      {"mean strength per segment", Ratio(few.meanStrength, few.C("segments")),
       Ratio(many.meanStrength, many.C("segments"))},
  };
  for (const Mean& c : means) EXPECT_NEAR(c.many, c.few, 0.01) << c.name;
}

// The records of 1, 2 and 13 repetitions of one minute of fixture speech,
// each run once.
class LongChainTest : public ChainMeasuresTest {
 protected:
  const Measured& Minutes(int n) {
    static std::map<int, Measured> runs;
    auto found = runs.find(n);
    if (found != runs.end()) return found->second;
    const std::vector<int16_t> minute = FixtureSpeech(60);
    std::vector<int16_t> x;
    for (int i = 0; i < n; ++i) x.insert(x.end(), minute.begin(), minute.end());
    return runs.emplace(n, RunFixed(PcmBytes(x), 3200)).first->second;
  }
};

TEST_F(LongChainTest, TwelveMinutesInSteadyStateGiveTwelveTimesTheCountersOfOneAndTheSameMeans) {
  // Minutes 2-13 against minute 2, both after the same first minute.
  const Tally first(Minutes(1));
  ASSERT_GT(first.C("speechFrames"), 0.0);
  ASSERT_GT(first.C("weightFrames"), 0.0);
  const Measured& thirteen = Minutes(13);
  EXPECT_GT(thirteen.m.allFrames, 65535u + 6000u);
  EXPECT_GT(thirteen.m.speechFrames, 0u);
  ExpectScaled(Tally(Minutes(2)).Minus(first), Tally(thirteen).Minus(first), 12.0);
  EXPECT_EQ(thirteen.m.longestGap, Minutes(1).m.longestGap);
}

TEST_F(ChainMeasuresTest, ShortRecordingsMeasureTheirChunksAtTheLastPiece) {
  // Chunks of 160000 bytes (5 s) arrive when full or at the last piece: in
  // a 3-second recording the speech and non-speech measures all happen at
  // the last piece, the all-frames measures piece by piece.
  const std::vector<uint8_t> bytes = PcmBytes(Testing::ReadSpeechFixture("clean-gb-slow.wav"));
  ASSERT_GT(bytes.size(), 96000u);
  ASSERT_LT(bytes.size(), 160000u);
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
  ASSERT_EQ(AQCInitialize(&global, TheImages().views, "aqc_modules=AqcVadMod#AqcPropCalcMod"), 0);
  ASSERT_EQ(AQCCreateInstance(global, &instance), 0);
  ASSERT_EQ(AQCStart(instance), 0);
  const AqcMeasures& m = instance->audio.measures;
  for (size_t at = 0; at < bytes.size(); at += 3200) {
    const size_t n = std::min<size_t>(3200, bytes.size() - at);
    const bool last = at + n == bytes.size();
    const AqcAudioData data{bytes.data() + at, static_cast<int32_t>(n), 0,
                            at == 0 ? kAqcPieceFirst : (last ? kAqcPieceLast : kAqcPieceMore)};
    ASSERT_EQ(AQCAudioWrite(instance, &data), 0);
    EXPECT_EQ(m.allFrames, (at + n) / 320) << "at byte " << at;
    if (!last) {
      EXPECT_EQ(m.speechSamples + m.nonSpeechSamples, 0u) << "at byte " << at;
    }
  }
  EXPECT_GT(m.speechSamples, 0u);
  EXPECT_GT(m.nonSpeechSamples, 0u);
  EXPECT_GT(m.weightFrames, 0u);
  EXPECT_EQ(AQCStop(instance), 0);
  EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
  EXPECT_EQ(AQCUninitialize(global), 0);
}

TEST_F(ChainMeasuresTest, WriteSizesDoNotChangeTheMeasures) {
  const std::vector<uint8_t> bytes = PcmBytes(FixtureSpeech(20));
  std::mt19937 random(17);
  // Whole samples: an odd write would split a sample between two pieces.
  std::uniform_int_distribution<size_t> size(1, 2500);
  const Measured reference = RunFixed(bytes, 3200);
  ASSERT_GT(reference.m.speechFrames, 0u);
  ASSERT_GT(reference.m.weightFrames, 0u);
  const Measured small = RunFixed(bytes, 256);
  const Measured randomSizes = Run(bytes, [&] { return 2 * size(random); });
  for (const Measured* other : {&small, &randomSizes}) {
    SCOPED_TRACE(other == &small ? "256 bytes" : "random sizes");
    const AqcMeasures& a = reference.m;
    const AqcMeasures& b = other->m;
#define AVU_SAME(field) EXPECT_EQ(a.field, b.field) << #field
    AVU_SAME(totalBytes);
    AVU_SAME(speechSamples);
    AVU_SAME(nonSpeechSamples);
    AVU_SAME(speechNonNegative);
    AVU_SAME(nonSpeechNonNegative);
    AVU_SAME(speechNegative);
    AVU_SAME(nonSpeechNegative);
    AVU_SAME(frameCount);
    AVU_SAME(speechClipped);
    AVU_SAME(nonSpeechClipped);
    AVU_SAME(speechClippedHigh);
    AVU_SAME(nonSpeechClippedHigh);
    AVU_SAME(speechClippedLow);
    AVU_SAME(nonSpeechClippedLow);
    AVU_SAME(speechPeak);
    AVU_SAME(nonSpeechPeak);
    AVU_SAME(speechTrough);
    AVU_SAME(nonSpeechTrough);
    AVU_SAME(speechDbSum);
    AVU_SAME(speechLevelSum);
    AVU_SAME(nonSpeechLevelSum);
    AVU_SAME(loudSpeechFrames);
    AVU_SAME(speechMean.sum);
    AVU_SAME(speechMean.count);
    AVU_SAME(nonSpeechMean.sum);
    AVU_SAME(nonSpeechMean.count);
    AVU_SAME(allMean.sum);
    AVU_SAME(allMean.count);
    AVU_SAME(speechAbsSum);
    AVU_SAME(frameDbSum);
    AVU_SAME(allFrames);
    AVU_SAME(speechFrames);
    AVU_SAME(nonSpeechFrames);
    AVU_SAME(voicedFrames);
    AVU_SAME(strengthSum);
    AVU_SAME(loSum);
    AVU_SAME(hiSum);
    AVU_SAME(segLevelSum);
    AVU_SAME(weightFrames);
    AVU_SAME(strengthFrames);
    AVU_SAME(longestGap);
    AVU_SAME(meanStrengthSum);
    AVU_SAME(pitchFrames);
#undef AVU_SAME
    EXPECT_EQ(reference.levels, other->levels);
    EXPECT_EQ(reference.segments, other->segments);
  }
}

}  // namespace
}  // namespace Corvane::Engines
