// The measures of the chunk analysis on their own: energy figures, waveform
// texts, the high-pass filter, the tone level, the volume scaling and the
// verdicts of the level-tone check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "StreamTestSignals.h"
#include "api/ChunkAnalysis.h"
#include "base/TextConvert.h"

using namespace avutest;
using namespace Corvane::SoundUtility;

namespace {

// The measures return UTF-16 text; converting it to a narrow string lets the tests compare with
// plain literals and hand it to SplitNumbers.
std::string U8(const std::u16string& s) { return Corvane::Base::WStringToString(s); }

// Amplitude of a sine whose energy in dB is `db` (ms = a^2 / 2).
double SineAmplitudeForDb(double db) { return std::sqrt(2.0 * 0.32768 * std::pow(10.0, db / 10.0)); }

// PcmEnergy takes its length in bytes, so an odd-sized vector passes its stray last byte on as
// well.
int Energy(const std::vector<char>& pcm) { return PcmEnergy(pcm.data(), static_cast<int>(pcm.size())); }

// The size goes in as bytes but `step` counts samples per window: 3200 bytes at step 32 are 50
// windows.
std::string Waveform(const std::vector<char>& pcm, int step) {
  return U8(PcmWaveform(pcm.data(), static_cast<int>(pcm.size()), step));
}

}  // namespace

// The figure is 10 * log10(mean square / 0.32768), rounded to the nearest integer. For constant
// 1000 that is 10 * log10(1000000 / 0.32768) = 64.85, hence 65; truncation would give 64.
TEST(PcmEnergyTest, FiguresOfKnownSignals) {
  struct Case {
    const char* name;
    std::vector<char> pcm;
    int expected;
  };
  std::vector<int32_t> square;
  // Eight samples high, then eight low. Both levels have the same square, so the mean square is
  // 32767^2 and the figure (95.15) lies 3 dB above that of the full-scale sine.
  for (int i = 0; i < 1600; ++i) square.push_back((i / 8) % 2 ? -32767 : 32767);
  const Case cases[] = {
      {"zeros", Constant(1600, 0), 0},
      {"constant 1000", Constant(1600, 1000), 65},
      {"full-scale square", FromSamples(square), 95},
      {"full-scale sine", Sine(1600, 32767, 1000), 92},
      // Figures from 35 to 49 are moved down by 30, below 35 they are 0.
      {"sine at 42 dB", Sine(1600, SineAmplitudeForDb(42.0), 1000), 12},
      {"sine at 34 dB", Sine(1600, SineAmplitudeForDb(34.0), 1000), 0},
      {"sine at 35 dB", Sine(1600, SineAmplitudeForDb(35.0), 1000), 5},
      {"sine at 49 dB", Sine(1600, SineAmplitudeForDb(49.0), 1000), 19},
      {"sine at 50 dB", Sine(1600, SineAmplitudeForDb(50.0), 1000), 50},
      {"odd length loses its last byte", [] {
         // 3201 bytes hold 1600 whole samples, so the figure has to match the "constant 1000"
         // case.
         auto pcm = Constant(1600, 1000);
         pcm.push_back(static_cast<char>(0x7f));
         return pcm;
       }(), 65},
  };
  for (const Case& c : cases) EXPECT_EQ(Energy(c.pcm), c.expected) << c.name;
}

TEST(PcmEnergyTest, EmptyMissingAndPartialSamplesGiveZero) {
  const char oneByte[1] = {0x10};
  const char two[2] = {0x10, 0x27};  // 10000
  // A null pointer gives 0 even though the length claims a full chunk; zero and negative lengths
  // give 0 even with a valid pointer.
  EXPECT_EQ(PcmEnergy(nullptr, 3200), 0);
  EXPECT_EQ(PcmEnergy(two, 0), 0);
  EXPECT_EQ(PcmEnergy(two, -4), 0);
  // Regression: a 1-byte chunk has no whole sample and divided by zero.
  EXPECT_EQ(PcmEnergy(oneByte, 1), 0);
  // One whole sample is enough for a figure: 10 * log10(10000^2 / 0.32768) = 84.85, which rounds
  // to 85.
  EXPECT_EQ(PcmEnergy(two, 2), 85);
}

// Samples are interleaved left, right, and each channel gets its own mean square. Mixing the
// channels would raise the silent side above 0, so both orders are tried, which also pins left as
// the first number.
TEST(PcmEnergyTest, StereoFiguresJoinedByDollar) {
  std::vector<int32_t> samples;
  for (int i = 0; i < 1600; ++i) {
    samples.push_back(0);     // left: silent
    samples.push_back(5724);  // right: 80 dB
  }
  const auto pcm = FromSamples(samples);
  EXPECT_EQ(U8(PcmEnergyStereo(pcm.data(), static_cast<int>(pcm.size()))), "0$80");
  std::vector<int32_t> swapped;
  for (int i = 0; i < 1600; ++i) {
    swapped.push_back(1000);
    swapped.push_back(0);
  }
  const auto other = FromSamples(swapped);
  EXPECT_EQ(U8(PcmEnergyStereo(other.data(), static_cast<int>(other.size()))), "65$0");
  // No data at all gives an empty text, while data too short for a whole 4-byte frame still gives
  // two figures, "0$0".
  EXPECT_EQ(U8(PcmEnergyStereo(nullptr, 6400)), "");
  EXPECT_EQ(U8(PcmEnergyStereo(pcm.data(), 0)), "");
  // Regression: 2 and 3 bytes hold no whole frame and divided by zero.
  EXPECT_EQ(U8(PcmEnergyStereo(pcm.data(), 2)), "0$0");
  EXPECT_EQ(U8(PcmEnergyStereo(other.data(), 3)), "0$0");
}

// Each window contributes two values, its minimum and its maximum, even when they are equal: 1600
// samples / 32 = 50 windows, hence 100 values.
TEST(PcmWaveformTest, ZerosAndConstantGiveOneHundredValues) {
  const std::string zeros = Waveform(Constant(1600, 0), 32);
  EXPECT_EQ(SplitNumbers(zeros, '|'), std::vector<long>(100, 0));
  EXPECT_EQ(zeros.substr(0, 6), "0|0|0|");
  EXPECT_EQ(SplitNumbers(Waveform(Constant(1600, 1000), 32), '|'), std::vector<long>(100, 1000));
  EXPECT_EQ(SplitNumbers(Waveform(Constant(1600, -7), 32), '|'), std::vector<long>(100, -7));
}

// The two extremes of a window are written in the order in which they occur, which keeps the
// direction of the wave. For {4, 4, -2, -2, 4} the last 4 is at index 4 and the last -2 at index
// 3, so the text is "-2|4". Samples that don't fill a window at the end are dropped.
TEST(PcmWaveformTest, WindowOrderTiesAndCounts) {
  struct Case {
    const char* name;
    std::vector<int32_t> samples;
    int step;
    const char* expected;
  };
  const Case cases[] = {
      {"maximum first when it comes first", {5, 9, -3, 1}, 4, "9|-3"},
      {"minimum first when it comes first", {5, -3, 9, 1}, 4, "-3|9"},
      {"ties: the later position wins", {4, 4, -2, -2, 4}, 5, "-2|4"},
      {"one value throughout: minimum first", {6, 6}, 2, "6|6"},
      {"two windows, the rest ignored", {1, 2, 3, -4, 5}, 2, "1|2|3|-4"},
      {"full scale", {-32768, 32767}, 2, "-32768|32767"},
      {"fewer samples than a window", {1, 2, 3}, 4, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Waveform(FromSamples(c.samples), c.step), c.expected) << c.name;
  }
  const auto chunk = Sine(1600, 3000, 440);
  EXPECT_EQ(SplitNumbers(Waveform(chunk, 2), '|').size(), 1600u);     // wave_num 1600
  EXPECT_EQ(SplitNumbers(Waveform(chunk, 1600), '|').size(), 2u);     // wave_num 2
  // 1600 / 3 gives 533 whole windows, so 1066 values; the one sample left over adds nothing.
  EXPECT_EQ(SplitNumbers(Waveform(chunk, 3), '|').size(), 1066u);     // wave_num 1000
  EXPECT_EQ(U8(PcmWaveform(nullptr, 3200, 32)), "");
  EXPECT_EQ(U8(PcmWaveform(chunk.data(), 0, 32)), "");
}

TEST(PcmWaveformTest, StereoWindowsAlternateByChannel) {
  // Left 1, 2, 3, 4; right -1, -2, -3, -4; step 2.
  const auto pcm = FromSamples({1, -1, 2, -2, 3, -3, 4, -4});
  // The step counts samples of one channel, so a window here spans two frames. The left pair 1, 2
  // rises and gives "1$2"; the right pair -1, -2 falls, so its maximum comes first: "-1$-2".
  EXPECT_EQ(U8(PcmWaveformStereo(pcm.data(), static_cast<int>(pcm.size()), 2)), "1$2$-1$-2$3$4$-3$-4");
  EXPECT_EQ(U8(PcmWaveformStereo(nullptr, 16, 2)), "");
  std::vector<int32_t> loudRight;
  for (int i = 0; i < 1600; ++i) {
    loudRight.push_back(0);
    // Even frames carry -5000 and each window starts at an even frame, so the minimum comes before
    // the maximum in every right-hand window.
    loudRight.push_back(i % 2 ? 5000 : -5000);
  }
  const auto chunk = FromSamples(loudRight);
  const auto values =
      SplitNumbers(U8(PcmWaveformStereo(chunk.data(), static_cast<int>(chunk.size()), 32)), '$');
  ASSERT_EQ(values.size(), 200u);  // 50 windows of 32 per channel
  // Four values make up one window: two for the left channel, then two for the right.
  for (size_t i = 0; i < values.size(); i += 4) {
    EXPECT_EQ(values[i], 0);
    EXPECT_EQ(values[i + 1], 0);
    EXPECT_EQ(values[i + 2], -5000);
    EXPECT_EQ(values[i + 3], 5000);
  }
}

TEST(HighPassFilterTest, RemovesLowFrequenciesAndPassesTheTone) {
  auto dc = Constant(1600, 10000);
  // The second argument counts samples, not bytes: 1600 for a buffer of 3200 bytes. The filter
  // works in place.
  ASSERT_TRUE(HighPassFilter(dc.data(), 1600));
  // The filter starts from rest: its first output is b0 * x[0], truncated.
  EXPECT_EQ(SampleOf(dc, 0), 7);
  // The first 200 samples are left out because the filter's response to the sudden start has to
  // die away first.
  for (size_t i = 200; i < 1600; ++i) ASSERT_EQ(SampleOf(dc, i), 0) << i;

  auto low = Sine(1600, 20000, 500);
  HighPassFilter(low.data(), 1600);
  for (size_t i = 200; i < 1600; ++i) ASSERT_LE(std::abs(SampleOf(low, i)), 2) << i;

  auto tone = NyquistTone(1600, 1000);
  HighPassFilter(tone.data(), 1600);
  // The tone gets 400 samples to settle. After that its amplitude has to be unchanged to within 2,
  // as the level check measures the filtered samples.
  for (size_t i = 400; i < 1600; ++i) ASSERT_NEAR(std::abs(SampleOf(tone, i)), 1000, 2) << i;
}

TEST(HighPassFilterTest, ScalesDownOnlyWhenThePeakPasses16Bits) {
  auto loud = NyquistTone(1600, 32767);
  HighPassFilter(loud.data(), 1600);
  int32_t peak = 0;
  for (size_t i = 0; i < 1600; ++i) peak = std::max(peak, std::abs(SampleOf(loud, i)));
  EXPECT_EQ(peak, 32767);  // the filter's overshoot is scaled back to full scale
  auto zeros = Constant(1600, 0);
  EXPECT_TRUE(HighPassFilter(zeros.data(), 1600));
  EXPECT_EQ(zeros, Constant(1600, 0));
  // Nothing to filter counts as success here, unlike ApplyVolumePercent, which answers false for a
  // null pointer or a length of 0.
  EXPECT_TRUE(HighPassFilter(nullptr, 10));
  EXPECT_TRUE(HighPassFilter(zeros.data(), 0));
}

// The sum and count are the caller's and carry over from chunk to chunk. ToneLevel adds the chunk
// to them first and then takes 10 * log10 of the mean squared distance from sum / count. For the
// tone the mean is 0 and the distance 1000, hence 60 dB. The length is in bytes, so 3200 adds 1600
// to the count.
TEST(ToneLevelTest, LevelAgainstTheRunningMean) {
  int64_t sum = 0;
  int64_t count = 0;
  const auto tone = NyquistTone(1600, 1000);
  EXPECT_NEAR(ToneLevel(tone.data(), 3200, &sum, &count), 60.0f, 1e-3f);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(count, 1600);
  // A chunk with an offset is measured against the mean of everything so
  // far (500 here), not against its own mean.
  const auto shifted = Constant(1600, 1000);
  // The sum is now 0 + 1600 * 1000 over 3200 samples, so the mean is 500 and every sample lies 500
  // away from it: about 53.98 dB.
  EXPECT_NEAR(ToneLevel(shifted.data(), 3200, &sum, &count), 10.0f * std::log10(500.0f * 500.0f), 1e-3f);
  EXPECT_EQ(sum, 1600000);
  EXPECT_EQ(count, 3200);
}

TEST(ToneLevelTest, EdgesGiveZeroOrMinusInfinity) {
  int64_t sum = 0;
  int64_t count = 0;
  const char oneByte[1] = {0x01};
  EXPECT_EQ(ToneLevel(nullptr, 3200, &sum, &count), 0.0f);
  EXPECT_EQ(ToneLevel(oneByte, 0, &sum, &count), 0.0f);
  // Regression: a 1-byte chunk has no sample and gave 0 / 0.
  EXPECT_EQ(ToneLevel(oneByte, 1, &sum, &count), 0.0f);
  // Calls without a whole sample must leave the count alone, or they would shift the mean of later
  // chunks.
  EXPECT_EQ(count, 0);
  const auto zeros = Constant(1600, 0);
  // All samples equal the mean of 0, so the logarithm is taken of 0 and gives minus infinity.
  // JudgeToneLevel has to cope with that value.
  const float silent = ToneLevel(zeros.data(), 3200, &sum, &count);
  EXPECT_TRUE(std::isinf(silent) && silent < 0.0f);
}

TEST(ToneLevelTest, RunningSumDoesNotWrapOnLongRecordings) {
  // Regression: 150 s of a tone with a DC offset of 1000 carry the sample
  // sum past 2^31.
  int64_t sum = 0;
  int64_t count = 0;
  // The samples alternate between 2000 and 0, so each chunk adds 1600000 to the sum. The 32-bit
  // limit is passed at chunk 1343, well before the loop ends.
  const auto chunk = NyquistTone(1600, 1000, 1000);
  float level = 0.0f;
  for (int i = 0; i < 1500; ++i) level = ToneLevel(chunk.data(), 3200, &sum, &count);
  EXPECT_EQ(sum, int64_t{1500} * 1600 * 1000);
  EXPECT_GT(sum, int64_t{std::numeric_limits<int32_t>::max()});
  EXPECT_NEAR(level, 60.0f, 1e-3f);
}

// The result is sample * percent / 100, truncated toward zero and then clamped to 16 bits: -7 at
// 150% is -10.5 and becomes -10, and 20000 at 200% is 40000 and becomes 32767. A negative
// percentage inverts the sample.
TEST(ApplyVolumePercentTest, ScalesTruncatesAndClamps) {
  struct Case {
    int32_t sample;
    int percent;
    int32_t expected;
  };
  const Case cases[] = {
      {-3, 50, -1},  {3, 50, 1},           {20000, 200, 32767},          {-20000, 200, -32768},
      {1000, 100, 1000}, {1000, 0, 0},     {-32768, 100, -32768},        {100, -50, -50},
      // A 32-bit product would overflow here.
      {32767, std::numeric_limits<int>::max(), 32767}, {-32768, std::numeric_limits<int>::max(), -32768},
      {1234, 100, 1234}, {100, 1000000, 32767}, {-7, 150, -10},
  };
  for (const Case& c : cases) {
    auto pcm = FromSamples({c.sample});
    // The length is in bytes, so 2 means the single sample.
    ASSERT_TRUE(ApplyVolumePercent(pcm.data(), 2, c.percent));
    EXPECT_EQ(SampleOf(pcm, 0), c.expected) << c.sample << " at " << c.percent << "%";
  }
  auto pcm = FromSamples({100});
  EXPECT_FALSE(ApplyVolumePercent(nullptr, 2, 50));
  EXPECT_FALSE(ApplyVolumePercent(pcm.data(), 0, 50));
  EXPECT_FALSE(ApplyVolumePercent(pcm.data(), -2, 50));
  EXPECT_EQ(SampleOf(pcm, 0), 100);
}

// A level is compared with the mean of the levels before it, without itself: 116 after 100 has the
// ratio 1.16 and is bad, whereas a mean that included it (108) would give 1.07 and pass.
TEST(JudgeToneLevelTest, SequencesOfLevels) {
  const float inf = std::numeric_limits<float>::infinity();
  using V = ToneVerdict;
  struct Case {
    const char* name;
    std::vector<float> levels;
    std::vector<V> verdicts;
  };
  const Case cases[] = {
      {"the first chunk is never judged", {10.0f, 60.0f}, {V::kNotJudged, V::kBad}},
      {"steady tone", {60.0f, 60.0f, 66.0f, 54.0f}, {V::kNotJudged, V::kGood, V::kGood, V::kGood}},
      {"bounds: 0.85 and 1.15 of the mean are good", {100.0f, 85.0f}, {V::kNotJudged, V::kGood}},
      {"just outside the ratio", {100.0f, 116.0f}, {V::kNotJudged, V::kBad}},
      {"below 25 dB is bad whatever the ratio", {24.0f, 24.0f}, {V::kNotJudged, V::kBad}},
      {"five bad in a row fail", {60, 10, 10, 10, 10, 10}, {V::kNotJudged, V::kBad, V::kBad, V::kBad, V::kBad, V::kFailed}},
      {"a good chunk restarts the count",
       {60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 10, 60, 10, 10, 10, 10, 10},
       {V::kNotJudged, V::kGood, V::kGood, V::kGood, V::kGood, V::kGood, V::kGood, V::kGood, V::kGood, V::kGood,
        V::kGood, V::kGood, V::kBad, V::kGood, V::kBad, V::kBad, V::kBad, V::kBad, V::kFailed}},
      // Regression: minus infinity was added to the sum, and every later
      // chunk failed against an infinite mean.
      {"a silent chunk is bad but does not poison the mean",
       {60.0f, 60.0f, -inf, 60.0f, 60.0f},
       {V::kNotJudged, V::kGood, V::kBad, V::kGood, V::kGood}},
      {"a silent first chunk is not judged and not counted", {-inf, 60.0f, 60.0f}, {V::kNotJudged, V::kNotJudged, V::kGood}},
  };
  for (const Case& c : cases) {
    // The state carries the mean and the bad run between calls, so each sequence needs a fresh
    // one.
    LevelToneState state;
    std::vector<V> got;
    for (float level : c.levels) got.push_back(JudgeToneLevel(level, &state));
    EXPECT_EQ(got, c.verdicts) << c.name;
    EXPECT_TRUE(std::isfinite(state._toneSum)) << c.name;
  }
}

TEST(JudgeToneLevelTest, RunningFiguresAndTheBadRunAfterAFailure) {
  LevelToneState state;
  JudgeToneLevel(60.0f, &state);
  JudgeToneLevel(-std::numeric_limits<float>::infinity(), &state);
  // The silent chunk lengthens the bad run but enters neither the count nor the sum, so both still
  // describe the single 60 dB chunk.
  EXPECT_EQ(state._toneCount, 1);
  EXPECT_EQ(state._toneSum, 60.0f);
  EXPECT_EQ(state._toneBadRun, 1);
  // Four more bad chunks on top of the silent one make five, so the last call in this loop already
  // reports the failure.
  for (int i = 0; i < 4; ++i) JudgeToneLevel(1.0f, &state);
  EXPECT_EQ(state._toneBadRun, 5);
  // The run is not reset by the failure: the next bad chunk fails at once.
  EXPECT_EQ(JudgeToneLevel(1.0f, &state), ToneVerdict::kFailed);
}
