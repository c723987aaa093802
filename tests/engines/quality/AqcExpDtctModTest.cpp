// The verdict module: its End run on a measurement record that the test
// fills (no other module runs), every item compared with a double-precision
// reference of the checks written here; the edge cases and the pass/fail
// boundaries of every check as tables; a failing item allocation at every
// step; and the SVM estimate against libsvm's own svm-predict program on the
// text form of the same model with the same scaled features.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcExpDtctMod.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcModuleTable.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcResult.h"
#include "engines/quality/AqcSvmImage.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/engines/EngineTestHost.h"
#include "tests/engines/quality/AqcModuleTestSupport.h"
#include "tools/aqcmodels/AqcSvmWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

// --- the reference ---------------------------------------------------------------------------

struct Expect {
  // A slot starts as not reported. The code is 1000 for a pass and 1000 plus the slot for a
  // failure, so slot 8 fails with 1008.
  bool reported = false;
  int32_t code = 1000;
  int32_t value = 0;
  int32_t value2 = 0;
};
using Expected = std::array<Expect, kAqcResultSlots>;

// What the reference needs beside the record: whether the speech list is
// empty, the percentiles the test built the frame levels for, and the
// outside program's prediction when the SVM estimate runs.
struct ReferenceInputs {
  bool speechListEmpty = false;
  double lo = 0.0;
  double hi = 0.0;
  // Set when the reported estimate of slot 8 should be the prediction and not the histogram
  // estimate; the score and its verdict do not depend on it.
  bool svm = false;
  double svmPrediction = 0.0;
};

// A mean over no frames is 0 here and not NaN, so an empty record still gives defined features and
// verdicts.
double Div(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Both values are cut toward zero: -4.94 is reported as -4. The casts need values within int32, so
// the test with huge values states its results directly and does not come through here.
Expect Verdict(int32_t slot, bool failed, double value, double value2) {
  Expect e;
  e.reported = true;
  e.code = failed ? 1000 + slot : 1000;
  e.value = static_cast<int32_t>(std::trunc(value));
  e.value2 = static_cast<int32_t>(std::trunc(value2));
  return e;
}

// Ten clipped samples or fewer count as none. Otherwise it is a whole percentage, rounded down and
// widened before the multiplication: 11 of 100 give 11, 160 of 16000 give 1.
int64_t Percent(uint32_t count, uint32_t samples) {
  return (count < 11 || samples == 0) ? 0 : int64_t{count} * 100 / samples;
}

// One decimal, halves upwards for the positive levels used here: 61.25 becomes 613 / 10 = 61.3.
double Rounded01(double x) { return std::trunc(10.0 * x + 0.5) / 10.0; }

// Builds the expected items slot by slot from the record as it stands. A verdict in slot 1 ends
// the work at once; any other verdict, failed or not, lets the rest follow. Slots 0 and 9 are not
// filled.
Expected Reference(const AqcMeasures& m, const AqcParam& p, const ReferenceInputs& in, uint32_t headerRate) {
  Expected out;
  const double R = p.sampleRateHz;
  // A header rate of 0 means that none was announced and skips this check. A differing one leaves
  // slot 1 as the single item, with the announced rate as its value.
  if (headerRate != 0 && headerRate != p.sampleRateHz) {
    out[1] = Verdict(1, true, headerRate, 0);
    return out;
  }
  if (p.timeLenMs != 0) {
    // The rate that the bytes would have at the expected length: 2 bytes per sample over the
    // length in seconds, so 320000 bytes for 10000 ms give 16000.
    const double fr = m.totalBytes / (2.0 * p.timeLenMs / 1000.0);
    // The limits are single-precision constants widened to double, which is not the same as 0.99
    // and 1.01 written in double. Both ends are exclusive.
    if (fr > double{0.99F} * R && fr < double{1.01F} * R) {
      // The value is how much is missing, in per cent of the nominal rate: 12800 of 16000 gives
      // 20, and a recording that is too long gives a negative number.
      out[2] = Verdict(2, false, 100.0 * (R - fr) / R, 0);
    } else if (R == 16000.0 && (fr >= 16800.0 || (fr >= 7920.0 && fr < 8080.0))) {
      // At 16 kHz two bands speak for a wrong rate and not a wrong length: 5 % or more above
      // nominal, and within about 1 % of 8000. The value is then the measured rate itself.
      out[1] = Verdict(1, true, fr, 0);
    } else if (R == 8000.0 && fr >= double{1.05F} * R) {
      // At 8 kHz only the upper band exists, so half the bytes are a matter of length.
      out[1] = Verdict(1, true, fr, 0);
    } else {
      out[2] = Verdict(2, true, 100.0 * (R - fr) / R, 0);
    }
    if (out[1].reported) return out;
  }
  // No speech.
  if (m.allFrames == 0) {
    out[3] = Verdict(3, false, 0, 0);
  } else {
    // Mean level over the measured frames; a record without frames has passed above with 0, which
    // also avoids the division.
    const double mean = static_cast<double>(m.frameDbSum) / m.allFrames;
    // An empty speech list triples the threshold: with a minimum of 10, a mean of 29.99 fails and
    // 30 passes.
    out[3] = Verdict(3, mean < p.minEnergy || (in.speechListEmpty && mean < 3.0 * p.minEnergy), mean, 0);
  }
  // Clipping.
  {
    // The worst of three shares, each against its own base: clipped samples of the whole, high
    // ones of the non-negative samples, low ones of the negative samples. Clipping on one side is
    // thus not diluted by the other.
    const int64_t r1 = std::max({Percent(m.speechClipped, m.speechSamples),
                                 Percent(m.speechClippedHigh, m.speechNonNegative),
                                 Percent(m.speechClippedLow, m.speechNegative)});
    int64_t r2 = std::max({Percent(m.nonSpeechClipped, m.nonSpeechSamples),
                           Percent(m.nonSpeechClippedHigh, m.nonSpeechNonNegative),
                           Percent(m.nonSpeechClippedLow, m.nonSpeechNegative)});
    // The larger of peak and negated trough; the trough is widened first, so negating the most
    // negative value cannot overflow.
    const int64_t speechMag = std::max<int64_t>(m.speechPeak, -int64_t{m.speechTrough});
    const int64_t nonSpeechMag = std::max<int64_t>(m.nonSpeechPeak, -int64_t{m.nonSpeechTrough});
    // The fourfold limit is kept in 16 bits, so a rate of 16384 gives 65536 and wraps to 0.
    int64_t L = (4 * p.maxCutRate) & 0xFFFF;
    // Below a peak of 30000 on both sides the limit is the plain rate, and clipping outside speech
    // is dropped when that part is strictly quieter than the speech. Equal peaks keep it.
    if (std::max(speechMag, nonSpeechMag) < 30000) {
      L = p.maxCutRate;
      if (nonSpeechMag < speechMag) r2 = 0;
    }
    const int64_t w = int64_t{p.cutSpeechWeight} * r1 + r2;
    // The verdict compares the weighted sum and not the reported share: a weight of 5 and 2 % give
    // w = 10 and a second value of 250.
    out[4] = Verdict(4, w > L, static_cast<double>(r1), 25.0 * static_cast<double>(w));
  }
  // Voice low.
  if (m.speechSamples == 0) {
    // Without speech samples there is nothing to judge; the item passes and carries the threshold
    // as its value.
    out[5] = Verdict(5, false, p.minSpeechEnergy, 0);
  } else {
    // Integer mean of the absolute samples, rounded down: a sum of 16000 x 409 + 15999 over 16000
    // samples is still 409.
    const int64_t a = m.speechAbsSum / m.speechSamples;
    const double s = Div(m.speechDbSum, m.speechFrames);
    if (s >= 0.0001) {
      // Three signs of a low voice must come together: the mean level at or below the limit, a
      // small mean amplitude and fewer than 7 loud frames. Missing any one of them passes.
      out[5] = Verdict(5, s <= p.minSpeechEnergy && a < 410 && m.loudSpeechFrames < 7, s, static_cast<double>(a));
    } else {
      const double mean = Div(static_cast<double>(m.frameDbSum), m.allFrames);
      // With no speech level to go by, the mean of all frames decides, and it fails only strictly
      // between the two thresholds: below them the no-speech check is responsible.
      out[5] = Verdict(5, mean > p.minEnergy && mean < p.minSpeechEnergy, 0, static_cast<double>(a));
    }
  }
  // Signal-to-noise.
  {
    const double spL = Div(m.speechLevelSum, m.speechFrames);
    const double nsL = Div(m.nonSpeechLevelSum, m.nonSpeechFrames);
    // Histogram estimate in hundredths of a dB, rounded to the nearest: levels of 40 and 70 give
    // 100 x (70 - 40 - 6) = 2400.
    int64_t b = static_cast<int64_t>(std::trunc(100.0 * (in.hi - in.lo - 6.0) + 0.5));
    int64_t e = 0;
    if (m.speechFrames < 5) {
      // Too few speech frames for the level estimate, so the histogram stands alone. What exceeds
      // 1500 is halved: 2400 becomes 1950.
      e = b > 1500 ? (b - 1500) / 2 + 1500 : b;
    } else {
      double d = 0.0;
      if (!(spL < 0.0001 && nsL < 0.0001)) {
        // Levels are rounded to one decimal, turned into powers, and lowered by the same 500000
        // before their ratio is taken. A level whose power lies below that amount comes out
        // negative.
        const double ps = std::pow(10.0, Rounded01(spL) / 10.0) - 500000.0;
        const double pn = std::pow(10.0, Rounded01(nsL) / 10.0) - 500000.0;
        if (ps > 0.0001 && pn < 0.0001) {
          // Stands in for the ratio when the speech has power left and the noise has none, where
          // the logarithm could not be taken.
          d = 29.888;
        } else if (ps >= 0.0001 && pn >= 0.0001) {
          d = 10.0 * std::log10(ps / pn);
        }
      }
      const int64_t a = static_cast<int64_t>(std::trunc(100.0 * d + 0.5));
      // A histogram estimate far above the level estimate is compressed before the two are
      // averaged. In the passing record a = 2299 and b = 2400 lie close together, so nothing is
      // compressed and the mean is 2349.
      if (b > 1500 && b - a > 1000) b = (b - 1500) / 2 + 1500;
      e = (a + b) / 2;
    }
    const double f1 = Div(m.strengthSum, m.strengthFrames);
    const double f2 = Div(m.loSum, m.weightFrames);
    const double f3 = Div(m.hiSum, m.weightFrames);
    const double f4 = Div(m.segLevelSum, m.weightFrames);
    const double f6 = std::trunc(in.lo);
    const double f7 = std::trunc(in.hi);
    double v = in.svm ? std::trunc(in.svmPrediction) : 0.0;
    double score = 0.0;
    // Written as a negated comparison so that NaN takes this branch too. Without usable pitch the
    // score follows the noise level alone, and the prediction is dropped to 0.
    if (m.pitchFrames == 0 || !(m.meanStrengthSum > 0.0F)) {
      score = 8.333 - 0.0952 * nsL;
      v = 0.0;
    } else {
      // A linear regression on ten features: four means over pitch frames, the noise level, the
      // two percentiles cut to whole dB, and the three network outputs.
      score = 0.1641075313 + 3.9607906342 * f1 - 0.0093811350 * f2 + 0.0171285775 * f3 - 0.0685015470 * f4 +
              0.0008817170 * nsL - 0.0013379965 * f6 + 0.0256175343 * f7 + 0.2535426915 * m.dnnOutputs[0] +
              0.1024982482 * m.dnnOutputs[1] + 0.0353091471 * m.dnnOutputs[2];
    }
    // The parameter is stored unsigned but holds a signed number: 65336 is read as -200.
    const double minSnr = static_cast<int16_t>(p.minSnr);
    // The negated comparison makes a NaN score fail. The verdict depends on the score alone; the
    // first value merely reports the estimate.
    out[8] = Verdict(8, !(100.0 * score >= minSnr), in.svm ? v : static_cast<double>(e), 100.0 * score);
  }
  // The frame counts are meant for 16 kHz and are halved otherwise, so 20 frames become 10.
  const uint32_t K = p.sampleRateHz == 16000 ? p.frontCheckFrames : p.frontCheckFrames / 2;
  const uint32_t Kt = p.sampleRateHz == 16000 ? p.tailCheckFrames : p.tailCheckFrames / 2;
  const int64_t s16 = m.speechFrames == 0 ? 0 : static_cast<int16_t>(m.speechDbSum / m.speechFrames);
  // One step of a 16-bit running sum: the fraction is cut after each addition, then the result
  // wraps into int16. Levels of 40.5 thus add 40 each while the sum is positive, and a sum of
  // 32800 becomes -32736.
  auto add16 = [](int16_t sum, float level) {
    return static_cast<int16_t>(static_cast<int32_t>(std::trunc(static_cast<double>(sum) + static_cast<double>(level))));
  };
  // Front cut.
  {
    const double P = Div(m.frontPitchFrames, K);
    int64_t f = 0;
    int64_t s = 0;
    // A recording no longer than the checked stretch leaves both levels at 0; the difference is
    // then 0 and the stricter loud rules apply.
    if (m.frameCount > K) {
      int16_t sum = 0;
      int64_t n = 0;
      for (uint32_t k = 0; k < K; ++k) {
        const float x = m.frameLevels[k];
        // The walk ends at a quiet frame, below 31 dB, that falls below the whole-dB part of the
        // one before. The first frame has no predecessor and is counted in each case.
        if (k > 0 && x < 31.0F && x < std::trunc(m.frameLevels[k - 1])) break;
        sum = add16(sum, x);
        ++n;
      }
      f = n == 0 ? 0 : sum / n;
      s = s16;
    }
    const uint32_t pct = m.frontSpeechPct;
    bool failed = false;
    // A pitch share of 0.64 or more fails by itself. Below that, a start nearly as loud as the
    // speech, within 13 dB, is judged by three strict rules, and a quieter one by a single milder
    // rule.
    if (P >= 0.64) {
      failed = true;
    } else if (s - f <= 13) {
      failed = (pct != 0 && P > 0.5) || (m.frontPitchFrames != 0 && pct > 60) || (pct > 10 && P >= 0.15);
    } else {
      failed = pct > 65 && P > 0.5;
    }
    out[6] = Verdict(6, failed, pct, m.frontPitchFrames);
  }
  // A single frame of gap is enough to fail, and the length of the longest gap is the value.
  out[10] = Verdict(10, m.longestGap >= 1, m.longestGap, 0);
  // End cut.
  {
    const uint32_t t = m.tailPitchFrames;
    int64_t g = 0;
    int64_t s = 0;
    if (m.frameCount > Kt) {
      int16_t sum = 0;
      // Adds the last frames from the end backwards. Unlike the front, this walk does not stop
      // early, so the divisor is the full count.
      for (uint32_t k = 1; k <= Kt; ++k) sum = add16(sum, m.frameLevels[m.frameCount - k]);
      // The count is widened to a signed type: a wrapped sum can be negative, and dividing it by
      // an unsigned number would turn it into a huge positive one.
      g = Kt == 0 ? 0 : sum / int64_t{Kt};
      s = s16;
    }
    const uint32_t pct = m.tailSpeechPct;
    bool failed = false;
    // The pitch limits here are counts of frames and not shares, so they stay the same when the
    // stretch is halved at 8 kHz.
    if (t >= 12) {
      failed = true;
    } else if (s - g <= 15) {
      failed = (pct != 0 && t > 10) || (t != 0 && pct > 60) || (pct > 10 && t >= 2);
    } else {
      failed = pct > 60 && t > 10;
    }
    out[7] = Verdict(7, failed, pct, t);
  }
  return out;
}

// --- the harness -----------------------------------------------------------------------------

// Two-valued frame levels: `low` frames at lowDb then `high` at highDb, with
// `edge` frames of edgeDb in front and behind. The percentile rule gives
// lo = lowDb and hi = highDb for a share of low frames within (0.15, 0.85]
// of the list it sees (the edges are left out when there are more than 80
// frames in all, and are then not seen).
std::vector<float> TwoLevels(uint32_t edge, float edgeDb, uint32_t low, float lowDb, uint32_t high, float highDb) {
  // The result has 2 x edge + low + high frames: 20, 30 and 30 make the 100 frames of the passing
  // record.
  std::vector<float> levels(edge, edgeDb);
  levels.insert(levels.end(), low, lowDb);
  levels.insert(levels.end(), high, highDb);
  levels.insert(levels.end(), edge, edgeDb);
  return levels;
}

class VerdictTest : public ::testing::Test {
 public:
  void SetUp() override {
    block = host.Block();
    // The order matters: the result area is built on the runtime, and Passing comes last because
    // it writes the runtime into a record that was zeroed just before.
    ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
    AqcParamDefaults(&param);
    ASSERT_EQ(AqcResultInit(&area, runtime), 0);
    std::memset(&audio, 0, sizeof audio);
    audio.input.rate = 16000;
    Passing();
  }
  void TearDown() override {
    // The result area and the model go before the runtime; only after it is destroyed can the host
    // be asked whether each block came back and no foreign one was freed.
    AqcResultRelease(&area);
    AqcSvmFree(shared.svm);
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }

  // A record that passes every check: 100 frames of 40 and 70 dB between
  // edges of 90 dB (lo 40, hi 70), speech at 70 dB, no clipping, no pitch
  // at the edges, no gap.
  void Passing() {
    AqcMeasures& m = audio.measures;
    // Starts from an empty record, so nothing that a previous case has set can survive; the pitch
    // counts stay at 0 unless WithPitch adds them.
    m = AqcMeasures{};
    m.runtime = runtime;
    m.speechPeak = 10;
    m.nonSpeechPeak = 10;
    m.speechTrough = -10;
    m.nonSpeechTrough = -10;
    SetLevels(TwoLevels(20, 90.0F, 30, 40.0F, 30, 70.0F), 40.0, 70.0);
    // 320 bytes per frame. The size is read only when a test sets an expected length.
    m.totalBytes = 100 * 320;
    m.allFrames = 100;
    m.frameDbSum = 100 * 40;
    m.speechSamples = 16000;
    m.speechNonNegative = 8000;
    m.speechNegative = 8000;
    m.nonSpeechSamples = 8000;
    m.nonSpeechNonNegative = 4000;
    m.nonSpeechNegative = 4000;
    m.speechAbsSum = 16000 * 1000;
    m.speechFrames = 100;
    m.speechDbSum = 100 * 70;
    m.speechLevelSum = 100 * 80.0F;
    m.nonSpeechFrames = 50;
    m.nonSpeechLevelSum = 50 * 60.0F;
    // One empty node is enough, as the list is asked only whether it has a first entry.
    speechNode = AqcChunkNode{nullptr, nullptr};
    audio.speech.head = &speechNode;
    // This also drops the percentiles that SetLevels has just stored, so they are set again below.
    // A test that wants its own inputs must set them after calling Passing.
    inputs = ReferenceInputs{};
    inputs.lo = 40.0;
    inputs.hi = 70.0;
  }
  void SetLevels(std::vector<float> values, double lo, double hi) {
    // The record points into this member and does not own the levels, so the vector must outlive
    // the run, and changing one of its elements changes the record.
    levels = std::move(values);
    audio.measures.frameLevels = levels.data();
    audio.measures.frameLevelsCapacity = static_cast<uint32_t>(levels.size());
    audio.measures.frameCount = static_cast<uint32_t>(levels.size());
    inputs.lo = lo;
    inputs.hi = hi;
  }
  // The passing record with pitch statistics of 100 frames: f1 0.7, f2 40,
  // f3 70, f4 80.
  AqcMeasures& WithPitch() {
    Passing();
    AqcMeasures& m = audio.measures;
    m.pitchFrames = 100;
    // Only its sign matters to the score; the mean strength used as a feature comes from
    // strengthSum and strengthFrames.
    m.meanStrengthSum = 2.0F;
    m.strengthSum = 70.0F;
    m.strengthFrames = 100;
    m.weightFrames = 100;
    m.loSum = 100 * 40.0F;
    m.hiSum = 100 * 70.0F;
    m.segLevelSum = 100 * 80.0F;
    return m;
  }
  void SpeechListEmpty() {
    // The record and the reference input must change together, or the two sides would judge
    // different lists.
    audio.speech.head = nullptr;
    inputs.speechListEmpty = true;
  }

  // Registrar, Init, End, Destroy; End's answer.
  int32_t RunEnd() {
    // The context is a member because the module keeps using it after registration. -100 stands
    // for a failed registration and differs from the answers 0, 3 and 7 that the tests expect of
    // End.
    context = AqcContext{runtime, &param, &audio, &area, &shared, nullptr};
    AqcModule* module = AqcExpDtctModRegister(&context);
    if (module == nullptr) return -100;
    EXPECT_EQ(module->init(module), 0);
    EXPECT_EQ(module->process(module), 0);
    const int32_t answer = module->end(module);
    EXPECT_EQ(module->release(module), 0);
    EXPECT_EQ(module->destroy(module), 0);
    return answer;
  }
  Expected Want() const { return Reference(audio.measures, param, inputs, audio.input.headerRate); }
  void ExpectItems(const Expected& want, const std::string& name) const {
    for (int32_t slot = 1; slot < kAqcResultSlots; ++slot) {
      const AqcResultItem& item = area.items[slot];
      const Expect& w = want[slot];
      // Slots that should be empty are compared as well, so an item too many is found, not just a
      // missing one.
      EXPECT_EQ(item.reported != 0, w.reported) << name << " slot " << slot;
      if (!w.reported) continue;
      EXPECT_EQ(item.reported, -1) << name << " slot " << slot;
      EXPECT_EQ(item.slot, slot) << name;
      EXPECT_EQ(item.code, w.code) << name << " slot " << slot;
      EXPECT_EQ(item.value, w.value) << name << " slot " << slot;
      EXPECT_EQ(item.value2, w.value2) << name << " slot " << slot;
    }
  }
  // End against the reference, and the target slot's code as stated.
  void Check(const std::string& name, int32_t slot, int32_t code) {
    // Items of an earlier run are removed first, or they could pass for results of this one.
    AqcResultReset(&area);
    ASSERT_EQ(RunEnd(), 0) << name;
    const Expected want = Want();
    // The stated code is held against the reference before the module's items are, so a mistake in
    // the reference cannot quietly confirm the same mistake in the module.
    ASSERT_EQ(want[slot].code, code) << name << ": the reference disagrees with the case";
    ExpectItems(want, name);
  }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  AqcParam param{};
  AqcAudioState audio{};
  AqcResultArea area{};
  AqcShared shared{};
  AqcContext context{};
  AqcChunkNode speechNode{};
  std::vector<float> levels;
  ReferenceInputs inputs;
};

std::vector<int32_t> ReportedSlots(AqcResultArea* area) {
  AqcResult* result = nullptr;
  EXPECT_EQ(AqcBuildResult(area, &result), 0);
  std::vector<int32_t> slots;
  // Keeps the order of the built result, so a test can see that the items come sorted by slot
  // although the checks run in another order.
  for (uint16_t i = 0; i < result->nCnt; ++i) slots.push_back(result->items[i]->slot);
  return slots;
}

// --- registration and order ------------------------------------------------------------------

TEST_F(VerdictTest, RegisteredUnderItsNameInTheTable) {
  EXPECT_EQ(kAqcModuleRegistrars[kAqcModExpDtct], &AqcExpDtctModRegister);
  EXPECT_EQ(AqcExpDtctModRegister(nullptr), nullptr);
  // The host counts calls from its start, so the next allocation is the current count plus one.
  // Registration must then answer null.
  host.FailAllocationAt(host.AllocationCalls() + 1);
  context = AqcContext{runtime, &param, &audio, &area, &shared, nullptr};
  EXPECT_EQ(AqcExpDtctModRegister(&context), nullptr);
}

TEST_F(VerdictTest, PresetsReportSlotsThreeToEightAndTenInSlotOrder) {
  ASSERT_EQ(RunEnd(), 0);
  EXPECT_EQ(ReportedSlots(&area), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 10}));
  ExpectItems(Want(), "passing");
  for (int32_t slot : {3, 4, 5, 6, 7, 8, 10}) EXPECT_EQ(area.items[slot].code, 1000) << slot;
  // The histogram percentiles stay in the record: the edges of 90 dB left out.
  EXPECT_EQ(audio.measures.histLo, 40U);
  EXPECT_EQ(audio.measures.histHi, 70U);
}

TEST_F(VerdictTest, FailedVerdictsDoNotStopTheChecksAfterThem) {
  audio.measures.frameDbSum = 100 * 5;  // mean 5 dB < 10: slot 3 fails
  audio.measures.longestGap = 1;        // slot 10 fails, slot 7 still runs
  ASSERT_EQ(RunEnd(), 0);
  EXPECT_EQ(ReportedSlots(&area), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 10}));
  EXPECT_EQ(area.items[3].code, 1003);
  EXPECT_EQ(area.items[3].value, 5);
  EXPECT_EQ(area.items[10].code, 1010);
  EXPECT_EQ(area.items[10].value, 1);
  ExpectItems(Want(), "two failures");
}

TEST_F(VerdictTest, MissingRecordsGiveThree) {
  context = AqcContext{runtime, &param, &audio, nullptr, &shared, nullptr};
  AqcModule* module = AqcExpDtctModRegister(&context);
  ASSERT_NE(module, nullptr);
  // The module reads the context at each call, so the records can be taken away one at a time on
  // the same module; each absence alone gives 3.
  EXPECT_EQ(module->end(module), 3);
  context.results = &area;
  context.audio = nullptr;
  EXPECT_EQ(module->end(module), 3);
  context.audio = &audio;
  context.param = nullptr;
  EXPECT_EQ(module->end(module), 3);
  module->destroy(module);
}

// --- sample rate and length ------------------------------------------------------------------

TEST_F(VerdictTest, WavHeadAnnouncingAnotherRateGivesOnlySlotOne) {
  // The rate of the recording is 16000, so this contradicts it, and the checks that would
  // otherwise pass are not reported.
  audio.input.headerRate = 8000;
  ASSERT_EQ(RunEnd(), 0);
  EXPECT_EQ(ReportedSlots(&area), (std::vector<int32_t>{1}));
  EXPECT_EQ(area.items[1].code, 1001);
  EXPECT_EQ(area.items[1].value, 8000);
  EXPECT_EQ(area.items[1].value2, 0);
}

TEST_F(VerdictTest, RateAndLengthFromTheBytesAndTheExpectedLength) {
  struct Case {
    const char* name;
    uint16_t rate;
    uint32_t timeLenMs;
    uint32_t bytes;
    int32_t slot;  // the slot holding the verdict
    int32_t code;
    int32_t value;
  };
  // fr = bytes / (2 T / 1000); T = 1250 shows that 2 T / 1000 = 2.5 is not
  // truncated to 2 (40000 bytes: fr 16000, not 20000).
  const Case cases[] = {
      {"320000 bytes, 16000 Hz", 16000, 10000, 320000, 2, 1000, 0},
      {"256000 bytes, 12800 Hz", 16000, 10000, 256000, 2, 1002, 20},
      {"160000 bytes, 8000 Hz", 16000, 10000, 160000, 1, 1001, 8000},
      {"T 1250, 40000 bytes", 16000, 1250, 40000, 2, 1000, 0},
      {"just inside 1.01 R", 16000, 10000, 323000, 2, 1000, 0},    // fr 16150
      {"just below 0.99 R", 16000, 10000, 316600, 2, 1002, 1},     // fr 15830
      {"longer: -4 %", 16000, 10000, 332800, 2, 1002, -4},         // fr 16640
      {"16800 and up: rate", 16000, 10000, 336000, 1, 1001, 16800},
      {"7920: rate", 16000, 10000, 158400, 1, 1001, 7920},
      {"below 7920: length", 16000, 10000, 158380, 2, 1002, 50},   // fr 7919
      {"8080: length", 16000, 10000, 161600, 2, 1002, 49},
      {"8 kHz matching", 8000, 10000, 160000, 2, 1000, 0},
      {"8 kHz at 1.05 R: rate", 8000, 10000, 168000, 1, 1001, 8400},
      {"8 kHz below 1.05 R: length", 8000, 10000, 167900, 2, 1002, -4},
      {"8 kHz half: length", 8000, 10000, 80000, 2, 1002, 50},
  };
  for (const Case& c : cases) {
    // The rows change nothing but the rate, the length and the bytes, so the record need not be
    // rebuilt between them.
    param.sampleRateHz = c.rate;
    param.timeLenMs = c.timeLenMs;
    audio.measures.totalBytes = c.bytes;
    Check(c.name, c.slot, c.code);
    // The percentages are cut toward zero: 167900 bytes at 8 kHz give a rate of 8395, which is
    // -4.94 % and is reported as -4.
    EXPECT_EQ(area.items[c.slot].value, c.value) << c.name;
    const std::vector<int32_t> slots = ReportedSlots(&area);
    // A wrong rate silences the other checks, while a wrong length in slot 2 lets them all run.
    if (c.slot == 1) {
      EXPECT_EQ(slots, (std::vector<int32_t>{1})) << c.name;
    } else {
      EXPECT_EQ(slots, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 10})) << c.name;
    }
  }
}

// --- no speech, clipping, voice low ----------------------------------------------------------

TEST_F(VerdictTest, NoSpeechBoundaries) {
  struct Case {
    const char* name;
    uint32_t allFrames;
    int64_t frameDbSum;
    bool emptyList;
    int32_t code;
    int32_t value;
  };
  // The threshold is 10 dB, or 30 dB with an empty speech list. The values show the mean rounded
  // down, so 9.99 fails and is reported as 9.
  const Case cases[] = {
      {"mean 10 passes", 100, 1000, false, 1000, 10},
      {"mean 9.99 fails", 100, 999, false, 1003, 9},
      {"empty list, mean 29.99 fails", 100, 2999, true, 1003, 29},
      {"empty list, mean 30 passes", 100, 3000, true, 1000, 30},
      {"no frame measured passes with 0", 0, 0, true, 1000, 0},
  };
  for (const Case& c : cases) {
    Passing();
    audio.measures.allFrames = c.allFrames;
    audio.measures.frameDbSum = c.frameDbSum;
    // Applied after Passing, which would otherwise fill the list again; the next row gets its
    // speech back in the same way.
    if (c.emptyList) SpeechListEmpty();
    Check(c.name, 3, c.code);
    EXPECT_EQ(area.items[3].value, c.value) << c.name;
  }
}

TEST_F(VerdictTest, ClippingBoundaries) {
  struct Case {
    const char* name;
    std::function<void(AqcMeasures&, AqcParam&)> set;
    int32_t code;
    int32_t value;
    int32_t value2;
  };
  // Limit and weight are both 5. A quiet record fails above w = 5, so 1 % of clipped speech (w =
  // 5) passes and 2 % (w = 10) fails. A loud one has the limit 20, which 4 % just meets and 5 % (w
  // = 25) exceeds.
  const Case cases[] = {
      {"r1 2, r2 0, quiet: w 10 > 5",
       [](AqcMeasures& m, AqcParam& p) {
         p.maxCutRate = 5;
         p.cutSpeechWeight = 5;
         m.speechClipped = 320;  // 2 % of 16000
       },
       1004, 2, 250},
      {"r1 1, quiet: w 5 passes",
       [](AqcMeasures& m, AqcParam&) { m.speechClipped = 160; }, 1000, 1, 125},
      {"10 clipped samples do not count",
       [](AqcMeasures& m, AqcParam&) {
         m.speechSamples = 100;
         m.speechClipped = 10;
       },
       1000, 0, 0},
      {"11 clipped samples of 100: 11 %",
       [](AqcMeasures& m, AqcParam&) {
         m.speechSamples = 100;
         m.speechClipped = 11;
       },
       1004, 11, 1375},
      {"the high side's own rate",
       [](AqcMeasures& m, AqcParam&) {
         m.speechClippedHigh = 160;  // 2 % of 8000 non-negative
       },
       1004, 2, 250},
      {"the low side's own rate",
       [](AqcMeasures& m, AqcParam&) { m.speechClippedLow = 80; }, 1000, 1, 125},
      {"loud: L = 20, w 20 passes",
       [](AqcMeasures& m, AqcParam&) {
         m.speechPeak = 30000;
         m.speechClipped = 640;  // 4 %
       },
       1000, 4, 500},
      {"loud: w 25 > 20 fails",
       [](AqcMeasures& m, AqcParam&) {
         m.speechTrough = -30000;
         m.speechClipped = 800;  // 5 %
       },
       1004, 5, 625},
      {"quiet, non-speech as loud as speech: r2 counts",
       [](AqcMeasures& m, AqcParam&) {
         m.speechPeak = 20000;
         m.nonSpeechPeak = 20000;
         m.nonSpeechClipped = 480;  // 6 % of 8000
       },
       1004, 0, 150},
      {"quiet, non-speech quieter: r2 left out",
       [](AqcMeasures& m, AqcParam&) {
         m.speechPeak = 20000;
         m.nonSpeechPeak = 19999;
         m.nonSpeechClipped = 480;
       },
       1000, 0, 0},
      {"loud: r2 counts even when quieter than speech",
       [](AqcMeasures& m, AqcParam&) {
         m.speechPeak = 30000;
         m.nonSpeechClipped = 1680;  // 21 %
       },
       1004, 0, 525},
      {"4 x aqc_max_cut_rate keeps 16 bits",
       [](AqcMeasures& m, AqcParam& p) {
         p.maxCutRate = 16384;  // 4 x 16384 = 65536 -> 0
         m.speechPeak = 30000;
         m.speechClipped = 0;
         m.nonSpeechClipped = 80;  // 1 %
       },
       1004, 0, 25},
  };
  for (const Case& c : cases) {
    Passing();
    // Some rows change the limit or the weight, and Passing does not touch the parameters, so they
    // are reset here.
    AqcParamDefaults(&param);
    c.set(audio.measures, param);
    Check(c.name, 4, c.code);
    EXPECT_EQ(area.items[4].value, c.value) << c.name;
    EXPECT_EQ(area.items[4].value2, c.value2) << c.name;
  }
}

TEST_F(VerdictTest, VoiceLowBoundaries) {
  struct Case {
    const char* name;
    std::function<void(AqcMeasures&)> set;
    int32_t code;
    int32_t value;
    int32_t value2;
  };
  // The limit is 60 dB, reached as 6000 over 100 frames; 6001 already passes. The first failing
  // row meets all three conditions at their edges, and the rows after it lift one at a time. The
  // last rows have no speech level and are decided by the mean of all frames between 10 and 60.
  const Case cases[] = {
      {"no speech samples: passed with aqc_min_speech_energy",
       [](AqcMeasures& m) { m.speechSamples = 0; }, 1000, 60, 0},
      {"s 60, a 409, 6 loud frames fails",
       [](AqcMeasures& m) {
         m.speechDbSum = 6000;
         m.speechAbsSum = 16000 * 409 + 15999;
         m.loudSpeechFrames = 6;
       },
       1005, 60, 409},
      {"s 60.01 passes",
       [](AqcMeasures& m) {
         m.speechDbSum = 6001;
         m.speechAbsSum = 16000 * 409;
       },
       1000, 60, 409},
      {"a 410 passes",
       [](AqcMeasures& m) {
         m.speechDbSum = 5000;
         m.speechAbsSum = 16000 * 410;
       },
       1000, 50, 410},
      {"7 loud frames pass",
       [](AqcMeasures& m) {
         m.speechDbSum = 5000;
         m.speechAbsSum = 16000 * 100;
         m.loudSpeechFrames = 7;
       },
       1000, 50, 100},
      {"no speech dB, mean frame dB 30 fails",
       [](AqcMeasures& m) {
         m.speechDbSum = 0;
         m.frameDbSum = 3000;
       },
       1005, 0, 1000},
      {"no speech dB, mean frame dB 10 passes",
       [](AqcMeasures& m) {
         m.speechDbSum = 0;
         m.frameDbSum = 1000;
       },
       1000, 0, 1000},
      {"no speech dB, mean frame dB 60 passes",
       [](AqcMeasures& m) {
         m.speechDbSum = 0;
         m.frameDbSum = 6000;
       },
       1000, 0, 1000},
      {"no speech frames: s 0",
       [](AqcMeasures& m) {
         m.speechFrames = 0;
         m.frameDbSum = 5999;
       },
       1005, 0, 1000},
  };
  for (const Case& c : cases) {
    Passing();
    c.set(audio.measures);
    Check(c.name, 5, c.code);
    EXPECT_EQ(area.items[5].value, c.value) << c.name;
    EXPECT_EQ(area.items[5].value2, c.value2) << c.name;
  }
}

// --- signal-to-noise -------------------------------------------------------------------------

TEST_F(VerdictTest, SignalToNoiseWithoutPitchFrames) {
  // score = 8.333 - 0.0952 nsL; 100 score >= 10 while nsL <= 86.4811.
  struct Case {
    const char* name;
    float nsL;
    int16_t minSnr;
    int32_t code;
  };
  // At 86.48 the score is 0.1001, which is 10.01 in hundredths and passes; at 86.49 it is 0.0992
  // and fails. The negative limit moves the edge to a score of -2, near 108.54.
  const Case cases[] = {
      {"nsL 60", 60.0F, 10, 1000},
      {"nsL 86.48", 86.48F, 10, 1000},
      {"nsL 86.49", 86.49F, 10, 1008},
      {"negative aqc_min_snr -200: nsL 108.5 passes", 108.5F, -200, 1000},
      {"negative aqc_min_snr -200: nsL 108.6 fails", 108.6F, -200, 1008},
  };
  for (const Case& c : cases) {
    Passing();
    // The field is unsigned, so -200 is stored as 65336 and has to be read back as signed.
    param.minSnr = static_cast<uint16_t>(c.minSnr);
    // With a single frame the sum is the mean itself, so the level reaches the score without a
    // division that could shift it.
    audio.measures.nonSpeechFrames = 1;
    audio.measures.nonSpeechLevelSum = c.nsL;
    Check(c.name, 8, c.code);
  }
  // Pitch frames without a positive mean strength still use the line.
  Passing();
  // The last row has left -200 in the parameters, and Passing does not restore them.
  param.minSnr = 10;
  audio.measures.pitchFrames = 50;
  audio.measures.strengthSum = 40.0F;
  audio.measures.strengthFrames = 50;
  audio.measures.nonSpeechFrames = 1;
  audio.measures.nonSpeechLevelSum = 86.49F;
  Check("pitch frames, mean strength 0", 8, 1008);
}

TEST_F(VerdictTest, SignalToNoiseWithPitchFrames) {
  // The regression: the features' sums chosen so that 100 score sits on
  // either side of aqc_min_snr 10.
  struct Case {
    const char* name;
    float strengthSum;  // over 100 frames: f1
    int32_t code;
  };
  // With f1 = x and the rest of the base (f2 = 40, f3 = 70, f4 = 80, f5 =
  // 60, f6 = 40, f7 = 70, no network outputs): score = c + 3.9607906342 x,
  // c = 0.1641075313 - 0.375245400 + 1.199000425 - 5.48012376 + 0.05290302
  //   - 0.05351986 + 1.793227401 = -2.6996507...
  const Case cases[] = {
      {"f1 0.70: 100 score 7.3", 70.0F, 1008},
      {"f1 0.71: 100 score 11.2", 71.0F, 1000},
      {"f1 0.90: passes", 90.0F, 1000},
  };
  for (const Case& c : cases) {
    // One step of 0.01 in f1 moves 100 x score by about 4, enough to cross the limit of 10 between
    // the first two rows.
    WithPitch().strengthSum = c.strengthSum;
    Check(c.name, 8, c.code);
  }
  // The network outputs and their weights.
  AqcMeasures& m = WithPitch();
  // The three outputs add 0.0507 + 0.0307 + 0.0177 = 0.099, which lifts 100 x score from 7.3 to
  // about 17.2 and turns the failure into a pass.
  m.dnnOutputs[0] = 0.2F;
  m.dnnOutputs[1] = 0.3F;
  m.dnnOutputs[2] = 0.5F;
  Check("network outputs lift the score", 8, 1000);
  // No weight frames: f2 to f4 are 0, not NaN.
  m.weightFrames = 0;
  // Dropping the three means removes about -4.66 from the sum, so the score rises to about 4.83; a
  // NaN would have failed instead.
  Check("no weight frames", 8, 1000);
  EXPECT_EQ(area.items[8].value2, static_cast<int32_t>(Want()[8].value2));
}

TEST_F(VerdictTest, SignalToNoiseEstimates) {
  struct Case {
    const char* name;
    std::function<void(VerdictTest&)> set;
    // -1 marks a row without a stated number, which is then held against the reference alone.
    int32_t value;  // the estimate in hundredths of a dB
  };
  // The rows go through the branches of the estimate. Four frames leave 1950 from the histogram,
  // while a difference of 21 dB gives exactly 1500, which is not yet compressed. Without any level
  // a is 0, and b is compressed to 1950 before halving.
  const Case cases[] = {
      // b = 100 (70 - 40 - 6) = 2400; a from spL 80, nsL 60: d = 10 log10((10^8 - 5e5) / (10^6 - 5e5)).
      {"base: (a + b) / 2", [](VerdictTest&) {},
       static_cast<int32_t>((static_cast<int64_t>(std::trunc(
                                 100.0 * 10.0 * std::log10((1e8 - 500000.0) / (1e6 - 500000.0)) + 0.5)) +
                             2400) /
                            2)},
      {"4 speech frames: histogram alone, compressed above 1500",
       [](VerdictTest& t) {
         t.audio.measures.speechFrames = 4;
         t.audio.measures.speechLevelSum = 4 * 80.0F;
         t.audio.measures.speechDbSum = 4 * 70;
       },
       (2400 - 1500) / 2 + 1500},
      {"4 speech frames, b 1500 not compressed",
       [](VerdictTest& t) {
         t.audio.measures.speechFrames = 4;
         t.audio.measures.speechDbSum = 4 * 70;
         t.SetLevels(TwoLevels(0, 0.0F, 40, 40.0F, 40, 61.0F), 40.0, 61.0);
       },
       1500},
      {"5 speech frames: both estimates",
       [](VerdictTest& t) {
         t.audio.measures.speechFrames = 5;
         t.audio.measures.speechLevelSum = 5 * 80.0F;
         t.audio.measures.speechDbSum = 5 * 70;
       },
       -1},
      {"no non-speech frames: d 29.888",
       [](VerdictTest& t) { t.audio.measures.nonSpeechFrames = 0; }, (2989 + 2400) / 2},
      {"b far above a: b compressed first",
       [](VerdictTest& t) {
         t.audio.measures.speechLevelSum = 100 * 61.0F;  // a about 1.2 dB
         t.SetLevels(TwoLevels(0, 0.0F, 40, 40.0F, 40, 70.0F), 40.0, 70.0);
       },
       -1},
      {"80 frames: all of them seen",
       [](VerdictTest& t) { t.SetLevels(TwoLevels(10, 35.0F, 30, 45.0F, 30, 55.0F), 35.0, 55.0); }, -1},
      {"no speech and no non-speech level: d 0",
       [](VerdictTest& t) {
         t.audio.measures.speechLevelSum = 0.0F;
         t.audio.measures.nonSpeechLevelSum = 0.0F;
       },
       (1950 + 0) / 2},
  };
  for (const Case& c : cases) {
    Passing();
    c.set(*this);
    AqcResultReset(&area);
    ASSERT_EQ(RunEnd(), 0) << c.name;
    ExpectItems(Want(), c.name);
    if (c.value != -1) {
      EXPECT_EQ(area.items[8].value, c.value) << c.name;
    }
    // The percentiles that the module stores must be the ones the levels were built for, as the
    // reference takes them as given.
    EXPECT_EQ(audio.measures.histLo, static_cast<uint32_t>(inputs.lo)) << c.name;
    EXPECT_EQ(audio.measures.histHi, static_cast<uint32_t>(inputs.hi)) << c.name;
  }
}

// --- front cut, frames to zero, end cut ------------------------------------------------------

TEST_F(VerdictTest, FrontCutBoundaries) {
  struct Case {
    const char* name;
    uint16_t pct;
    uint32_t pitch;
    float frontDb;  // level of the first 20 frames (speech level 70)
    int32_t code;
  };
  // K = 20: P = pitch / 20. s - f <= 13 while the front is 57 dB or more.
  const Case cases[] = {
      {"P 0.65 fails whatever else", 0, 13, 30.0F, 1006},
      {"P 0.60, loud front, pct 0: passes", 0, 12, 60.0F, 1000},
      {"loud front: pct 1 with P 0.55 fails", 1, 11, 60.0F, 1006},
      {"loud front: pct 1 with P 0.50 passes", 1, 10, 60.0F, 1000},
      {"loud front: pitch 1 with pct 61 fails", 61, 1, 60.0F, 1006},
      {"loud front: pitch 1 with pct 60 passes", 60, 1, 60.0F, 1000},
      {"loud front: pct 11 with P 0.15 fails", 11, 3, 60.0F, 1006},
      {"loud front: pct 10 with P 0.15 passes", 10, 3, 60.0F, 1000},
      {"loud front: pct 11 with P 0.10 passes", 11, 2, 60.0F, 1000},
      {"s - f 13 (57 dB): still the loud rules", 11, 3, 57.0F, 1006},
      {"s - f 14 (56 dB): the quiet rules", 11, 3, 56.0F, 1000},
      {"quiet front: pct 66 with P 0.55 fails", 66, 11, 40.0F, 1006},
      {"quiet front: pct 65 with P 0.55 passes", 65, 11, 40.0F, 1000},
      {"quiet front: pct 66 with P 0.50 passes", 66, 10, 40.0F, 1000},
  };
  for (const Case& c : cases) {
    Passing();
    std::vector<float> values = TwoLevels(0, 0.0F, 50, 40.0F, 50, 70.0F);
    // Only the first 20 frames change. The percentiles are taken from frames 20 to 79, so they
    // stay at 40 and 70 whatever the front level is.
    for (uint32_t k = 0; k < 20; ++k) values[k] = c.frontDb;
    SetLevels(values, 40.0, 70.0);
    audio.measures.frontSpeechPct = c.pct;
    audio.measures.frontPitchFrames = c.pitch;
    Check(c.name, 6, c.code);
    EXPECT_EQ(area.items[6].value, c.pct) << c.name;
    EXPECT_EQ(area.items[6].value2, static_cast<int32_t>(c.pitch)) << c.name;
  }
}

TEST_F(VerdictTest, FrontLevelWalkStopsAtAFallingQuietFrame) {
  // Frames 0..3 at 60 dB, frame 4 at 30.5 (below 31 and below 60): the walk
  // stops, f = 60, s - f = 10 (loud rules). Without the stop the mean of 20
  // frames with 16 of 30.5 would be about 36 (quiet rules).
  std::vector<float> values(100, 70.0F);
  for (uint32_t k = 0; k < 4; ++k) values[k] = 60.0F;
  for (uint32_t k = 4; k < 20; ++k) values[k] = 30.5F;
  Passing();
  // Frames 20 to 79 are all at 70 dB, so both percentiles are 70.
  SetLevels(values, 70.0, 70.0);
  // 11 % with a pitch share of 3 / 20 fails under the loud rules and passes under the quiet ones,
  // so the verdict tells which front level the walk arrived at.
  audio.measures.frontSpeechPct = 11;
  audio.measures.frontPitchFrames = 3;
  Check("walk stops", 6, 1006);
  // Frame 1 at 30.5 after frame 0 at 30.9 does not stop the walk, as 30.5
  // is not below trunc(30.9) = 30: f = (30 + 30 + 18 x 60) / 20 = 57, the
  // loud rules. (Against the untruncated 30.9 the walk would stop, f = 30.)
  values.assign(100, 70.0F);
  values[0] = 30.9F;
  values[1] = 30.5F;
  for (uint32_t k = 2; k < 20; ++k) values[k] = 60.0F;
  SetLevels(values, 70.0, 70.0);
  audio.measures.frontSpeechPct = 11;
  audio.measures.frontPitchFrames = 3;
  Check("truncated previous level", 6, 1006);
  // 8000 Hz: K halved to 10, so P = 7 / 10 = 0.7 fails.
  param.sampleRateHz = 8000;
  // With no speech percentage only the pitch share can fail the check: 7 of 10 does, while 7 of 20
  // would be 0.35 and pass.
  audio.measures.frontSpeechPct = 0;
  audio.measures.frontPitchFrames = 7;
  Check("8 kHz halves K", 6, 1006);
}

TEST_F(VerdictTest, FrontAndTailLevelSumsAreSixteenBit) {
  // K = K' = 1000 frames of 40.5 dB and a speech level of 50 dB. Held in 32
  // bits the sums would give f = g = 40, s - f = 10 and the loud rules,
  // which fail pct 1 with P 0.501 and t 11. The 16-bit sums wrap past 32767
  // (truncated after every addition) to a negative mean, so s - f and s - g
  // are large and the quiet rules pass both.
  Passing();
  // At 40 per addition the sum reaches 32760 after 819 frames and wraps at the next one. After
  // 1000 frames it is negative, its mean is -25, and the difference from the speech level of 50 is
  // 75.
  param.frontCheckFrames = 1000;
  param.tailCheckFrames = 1000;
  audio.measures.speechDbSum = 100 * 50;
  // One bin of equal levels: its value is the level.
  SetLevels(std::vector<float>(1200, 40.5F), 40.5, 40.5);
  audio.measures.frontSpeechPct = 1;
  audio.measures.frontPitchFrames = 501;
  audio.measures.tailSpeechPct = 1;
  audio.measures.tailPitchFrames = 11;
  Check("front wraps", 6, 1000);
  // Check states the code of slot 6 alone, so the tail's verdict is asserted separately, for the
  // reference and for the module.
  ASSERT_EQ(Want()[7].code, 1000);
  EXPECT_EQ(area.items[7].code, 1000);
}

TEST_F(VerdictTest, EndCutBoundaries) {
  struct Case {
    const char* name;
    uint16_t pct;
    uint32_t pitch;
    float tailDb;  // level of the last 20 frames (speech level 70)
    int32_t code;
  };
  // s - g <= 15 while the tail is 55 dB or more.
  const Case cases[] = {
      {"t 12 fails whatever else", 0, 12, 30.0F, 1007},
      {"t 11, loud tail, pct 0: passes", 0, 11, 60.0F, 1000},
      {"loud tail: pct 1 with t 11 fails", 1, 11, 60.0F, 1007},
      {"loud tail: pct 1 with t 10 passes", 1, 10, 60.0F, 1000},
      {"loud tail: t 1 with pct 61 fails", 61, 1, 60.0F, 1007},
      {"loud tail: t 1 with pct 60 passes", 60, 1, 60.0F, 1000},
      {"loud tail: pct 11 with t 2 fails", 11, 2, 60.0F, 1007},
      {"loud tail: pct 10 with t 2 passes", 10, 2, 60.0F, 1000},
      {"loud tail: pct 11 with t 1 passes", 11, 1, 60.0F, 1000},
      {"s - g 15 (55 dB): still the loud rules", 11, 2, 55.0F, 1007},
      {"s - g 16 (54 dB): the quiet rules", 11, 2, 54.0F, 1000},
      {"quiet tail: pct 61 with t 11 fails", 61, 11, 40.0F, 1007},
      {"quiet tail: pct 60 with t 11 passes", 60, 11, 40.0F, 1000},
      {"quiet tail: pct 61 with t 10 passes", 61, 10, 40.0F, 1000},
  };
  for (const Case& c : cases) {
    Passing();
    std::vector<float> values = TwoLevels(0, 0.0F, 50, 40.0F, 50, 70.0F);
    // The tail is frames 80 to 99, the same 20 that the percentiles leave out.
    for (uint32_t k = 80; k < 100; ++k) values[k] = c.tailDb;
    SetLevels(values, 40.0, 70.0);
    // The percentiles see frames 20 to 79: 30 of 40 dB, 30 of 70 dB.
    audio.measures.tailSpeechPct = c.pct;
    audio.measures.tailPitchFrames = c.pitch;
    Check(c.name, 7, c.code);
    EXPECT_EQ(area.items[7].value, c.pct) << c.name;
    EXPECT_EQ(area.items[7].value2, static_cast<int32_t>(c.pitch)) << c.name;
  }
}

TEST_F(VerdictTest, FramesToZero) {
  const struct {
    int32_t gap;
    int32_t code;
  } cases[] = {{0, 1000}, {1, 1010}, {7, 1010}};
  for (const auto& c : cases) {
    Passing();
    audio.measures.longestGap = c.gap;
    // The value is the gap itself, so a longer gap shows in the item although the verdict is the
    // same as for 1.
    Check("gap " + std::to_string(c.gap), 10, c.code);
    EXPECT_EQ(area.items[10].value, c.gap);
  }
}

// --- conversions to integers ------------------------------------------------------------------

TEST_F(VerdictTest, HugeValuesAreClampedBeforeTheyBecomeIntegers) {
  // A non-speech level of 1e30 dB makes 100 x score about -9.5e30, a mean
  // absolute sample value above 2^31 and a clipping measure beyond 2^31 / 25:
  // each item value is clamped to the int32 range.
  Passing();
  AqcMeasures& m = audio.measures;
  m.nonSpeechFrames = 1;
  m.nonSpeechLevelSum = 1e30F;
  m.speechSamples = 1;
  // With one speech sample the mean is the sum, 2^40, far above the int32 range.
  m.speechAbsSum = int64_t{1} << 40;
  m.speechClipped = 4000000000U;
  m.speechPeak = 30000;
  // The largest 16-bit weight carries the second clipping value out of range as well. The results
  // are stated as numbers, since the reference does not clamp.
  param.cutSpeechWeight = 65535;
  ASSERT_EQ(RunEnd(), 0);
  EXPECT_EQ(area.items[8].code, 1008);
  EXPECT_EQ(area.items[8].value2, INT32_MIN);
  EXPECT_EQ(area.items[5].value2, INT32_MAX);
  EXPECT_EQ(area.items[4].code, 1004);
  EXPECT_EQ(area.items[4].value, INT32_MAX);  // 4e9 x 100 / 1 per cent
  EXPECT_EQ(area.items[4].value2, INT32_MAX);
  // A frame level of NaN reaches no conversion undefined: the front walk's
  // 16-bit sum takes 0 for it.
  Passing();
  // The record points at this vector, so the change reaches the module without setting the levels
  // again.
  levels[0] = std::nanf("");
  ASSERT_EQ(RunEnd(), 0);
  EXPECT_EQ(area.items[6].reported, -1);
}

// --- allocation failures ---------------------------------------------------------------------

TEST_F(VerdictTest, EveryAllocationFailureGivesSevenAndStopsTheRest) {
  context = AqcContext{runtime, &param, &audio, &area, &shared, nullptr};
  AqcModule* module = AqcExpDtctModRegister(&context);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->init(module), 0);
  // Allocations of End in order: items of slots 3, 4, 5, the percentile
  // copy, the items of slots 8, 6, 10, 7.
  const int32_t order[] = {3, 4, 5, 0, 8, 6, 10, 7};
  int64_t k = 1;
  for (;; ++k) {
    AqcResultReset(&area);
    // The k-th allocation from here on is refused. It is switched off right after End, so that
    // nothing else can run into it.
    host.FailAllocationAt(host.AllocationCalls() + k);
    const int32_t answer = module->end(module);
    host.FailAllocationAt(0);
    if (answer == 0) break;
    ASSERT_EQ(answer, 7) << k;
    ASSERT_LE(k, 8);
    // The checks before the failing step are stored, the rest are not.
    for (int32_t step = 0; step < 8; ++step) {
      const int32_t slot = order[step];
      if (slot == 0) continue;
      // Allocation k belongs to step k - 1, so the steps before it are stored: k = 5 stops at the
      // item of slot 8 and leaves 3, 4 and 5.
      EXPECT_EQ(area.items[slot].reported != 0, step < k - 1) << "fail at " << k << " slot " << slot;
    }
  }
  // The first run without a refusal is the ninth, so End makes exactly the eight allocations
  // listed. Its items are still in the area for the comparison that follows.
  EXPECT_EQ(k, 9);
  ExpectItems(Want(), "after the sweep");
  module->destroy(module);
}

// --- the SVM estimate against svm-predict ----------------------------------------------------

// svm-predict's output for `rows` (libsvm nodes 1 to 10) with the text model.
std::vector<double> OutsidePredictions(const std::string& modelText, const std::vector<std::array<double, 10>>& rows) {
  std::vector<std::vector<double>> vectors;
  // Each row becomes one vector in the same order, so prediction i belongs to row i.
  for (const auto& row : rows) vectors.emplace_back(row.begin(), row.end());
  return Testing::SvmPredictOutside(AVU_SVM_PREDICT, std::filesystem::path(AVU_TEST_TMP_DIR) / "verdict_svm",
                                    modelText, vectors);
}

struct SvmRecord {
  const char* name;
  // Changes a record made by WithPitch, and is applied twice: once to compute the features and
  // once before the module runs.
  std::function<void(AqcMeasures&)> set;
};

TEST_F(VerdictTest, SvmEstimateIsTruncOfTheOutsideProgram) {
  const SvmRecord records[] = {
      {"base with pitch", [](AqcMeasures&) {}},
      {"strong pitch, network outputs",
       [](AqcMeasures& m) {
         m.strengthSum = 90.0F;
         m.dnnOutputs[0] = 0.7F;
         m.dnnOutputs[1] = 0.2F;
         m.dnnOutputs[2] = 0.1F;
       }},
      {"no weight frames: f2 to f4 are 0", [](AqcMeasures& m) { m.weightFrames = 0; }},
      {"no strength frames, loud noise",
       [](AqcMeasures& m) {
         m.strengthFrames = 0;
         m.nonSpeechLevelSum = 50 * 75.0F;
       }},
  };
  Tools::SvmSpec specs[] = {Tools::TrainedSvm(), Tools::AnalyticSvm()};
  // Feature 4 of the trained model gets equal bounds: its scaled value is 0.
  specs[0].featureMax[3] = specs[0].featureMin[3];
  for (Tools::SvmSpec& spec : specs) {
    AqcSvmFree(shared.svm);
    // Cleared after the release, so that a load that fails and ends the test does not leave
    // TearDown with a pointer already freed.
    shared.svm = nullptr;
    const std::vector<uint8_t> image = Tools::WriteSvmImage(spec);
    ASSERT_EQ(AqcSvmLoad(&shared.svm, image.data(), image.size()), 0);
    param.calcSnrSvm = 1;
    // The scaled features of every record, as the test computes them.
    std::vector<std::array<double, 10>> rows;
    for (const SvmRecord& r : records) {
      AqcMeasures& m = WithPitch();
      r.set(m);
      // The ten features in the order of the model's nodes, computed from the record by the test
      // itself and not taken from the module.
      const double raw[10] = {Div(m.strengthSum, m.strengthFrames), Div(m.loSum, m.weightFrames),
                              Div(m.hiSum, m.weightFrames), Div(m.segLevelSum, m.weightFrames),
                              Div(m.nonSpeechLevelSum, m.nonSpeechFrames), std::trunc(inputs.lo),
                              std::trunc(inputs.hi), m.dnnOutputs[0], m.dnnOutputs[1], m.dnnOutputs[2]};
      std::array<double, 10> row{};
      for (size_t k = 0; k < 10; ++k) {
        const double range = spec.featureMax[k] - spec.featureMin[k];
        // Each feature is scaled to its own range, with the minimum at 0 and the maximum at 1;
        // equal bounds give 0 in place of a division by zero. Values outside the bounds are not
        // clamped.
        row[k] = range == 0.0 ? 0.0 : (raw[k] - spec.featureMin[k]) / range;
      }
      rows.push_back(row);
    }
    const std::vector<double> outside = OutsidePredictions(Tools::WriteSvmText(spec), rows);
    ASSERT_EQ(outside.size(), rows.size());
    // The records reach the model: their estimates differ.
    EXPECT_NE(std::trunc(outside[0]), std::trunc(outside[2]));
    for (size_t i = 0; i < rows.size(); ++i) {
      // The records are rebuilt in the order used above, so outside[i] fits. WithPitch resets the
      // reference inputs, which is why the prediction is set after it.
      AqcMeasures& m = WithPitch();
      records[i].set(m);
      inputs.svm = true;
      inputs.svmPrediction = outside[i];
      AqcResultReset(&area);
      ASSERT_EQ(RunEnd(), 0);
      EXPECT_EQ(area.items[8].value, static_cast<int32_t>(std::trunc(outside[i]))) << records[i].name;
      ExpectItems(Want(), records[i].name);
    }
  }
  // Without pitch frames the estimate is 0; with aqc_calc_snr_svm 0 the
  // histogram estimate is reported although a model exists.
  Passing();
  // Set after Passing, which clears it. The last model of the loop is still loaded, and the
  // missing pitch frames alone bring the estimate to 0.
  inputs.svm = true;
  inputs.svmPrediction = 0.0;
  AqcResultReset(&area);
  ASSERT_EQ(RunEnd(), 0);
  EXPECT_EQ(area.items[8].value, 0);
  ExpectItems(Want(), "svm without pitch");
  // Passing leaves the reference on the histogram estimate, which is 2349 for this record, so a
  // value other than 0 shows that the model was not used.
  param.calcSnrSvm = 0;
  Passing();
  AqcResultReset(&area);
  ASSERT_EQ(RunEnd(), 0);
  ExpectItems(Want(), "svm switched off");
  EXPECT_NE(area.items[8].value, 0);
}

}  // namespace
}  // namespace Corvane::Engines
