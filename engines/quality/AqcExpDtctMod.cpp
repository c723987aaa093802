/*
 * Judges a finished recording: the measures gathered in the audio state are turned into pass or
 * fail verdicts, one result slot for each check. End drives it, running the checks in a fixed
 * order, and each check hands its verdict to Store, which writes it to the result area. A failed
 * verdict is a normal outcome and the next check follows; only an error code or a wrong sample
 * rate ends the run early. The measures are read, not changed, except for the two histogram
 * levels, which the signal-to-noise check stores before its features are taken from them.
 */
#include "engines/quality/AqcExpDtctMod.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <libsvm/svm.h>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcPercentile.h"
#include "engines/quality/AqcResult.h"
#include "engines/quality/AqcSvmImage.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

namespace {

constexpr uint16_t kRate16k = 16000;
constexpr double kPercent = 100.0;

// Rate and length: the window of a measured rate that matches (0.99 R to
// 1.01 R, exclusive), the measured rates that count as a wrong rate rather
// than a wrong length, in Hz. The factors are single-precision values.
constexpr float kRateLowFactor = 0.99F;
// For 16000 Hz the window runs from about 15840 to 16160 Hz.
constexpr float kRateHighFactor = 1.01F;
// About 8400 Hz for a setting of 8000; kRate16kTooHigh is the same 5 % above 16000.
constexpr float kRate8kTooHighFactor = 1.05F;
constexpr float kRate16kTooHigh = 16800.0F;
// One per cent either side of 8000 Hz: audio of half the set rate.
constexpr double kRate16kAs8kLow = 7920.0;
constexpr double kRate16kAs8kHigh = 8080.0;

// Voice low: a mean absolute speech sample value below which speech is
// quiet, and the loud frames that still clear it.
constexpr int64_t kQuietSpeechAbsMean = 410;
constexpr uint32_t kLoudFramesEnough = 7;
// Means below this count as 0 (dB).
constexpr double kTinyMean = 0.0001;

// Signal-to-noise: the offset of the offset levels (power units, 10^(dB/10)),
// the level estimate when only the speech level has a power (dB), the
// histogram estimate's allowance (dB), the estimates' knee (hundredths of a
// dB) and the gap beyond which the histogram estimate is compressed.
constexpr double kLevelOffsetPower = 500000.0;
constexpr double kTinyPower = 0.0001;
constexpr double kOnlySpeechDb = 29.888;
constexpr double kHistAllowanceDb = 6.0;
constexpr int32_t kEstimateKnee = 1500;
constexpr int64_t kEstimateGap = 1000;
// The regression score: without pitch frames a line in the non-speech level
// (dB), else an intercept and the weights of f1 to f10.
constexpr double kNoPitchIntercept = 8.333;
constexpr double kNoPitchSlope = 0.0952;
constexpr double kScoreIntercept = 0.1641075313;
// These weights apply to the features as SnrFeatures leaves them, not to the scaled values given
// to the SVM.
constexpr double kScoreWeights[kAqcSnrSvmFeatures] = {3.9607906342,  -0.0093811350, 0.0171285775, -0.0685015470,
                                                      0.0008817170,  -0.0013379965, 0.0256175343, 0.2535426915,
                                                      0.1024982482,  0.0353091471};

// Front and tail cut (frames, per cent, pitch shares).
constexpr float kQuietFrontLevelDb = 31.0F;
constexpr double kFrontPitchShareCut = 0.64;
constexpr int32_t kFrontLevelRise = 13;
constexpr uint16_t kFrontSpeechPctVoiced = 60;
constexpr uint16_t kFrontSpeechPctSome = 10;
constexpr uint16_t kFrontSpeechPctMost = 65;
constexpr double kFrontPitchShareHalf = 0.5;
constexpr double kFrontPitchShareSome = 0.15;
// The tail limits on pitch are plain frame counts, where the front uses shares of the checked
// frames, so they do not move with tailCheckFrames or the sample rate.
constexpr uint32_t kTailPitchCut = 12;
constexpr int32_t kTailLevelRise = 15;
constexpr uint32_t kTailPitchMany = 10;
constexpr uint32_t kTailPitchSome = 2;
constexpr uint16_t kTailSpeechPctVoiced = 60;
constexpr uint16_t kTailSpeechPctSome = 10;

// Truncation toward zero into int32 after clamping; NaN gives 0.
int32_t TruncI32(double v) {
  // Only NaN differs from itself. The limits come before the cast because converting a double
  // outside the target's range is undefined in C++.
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t ClampI32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

// Truncation toward zero into u32 after clamping; NaN and negatives give 0.
uint32_t TruncU32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// The low 16 bits of trunc(v), as a signed 16-bit value.
int16_t Wrap16(double v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncI32(v)))); }

// A mean over no frames thus becomes 0 instead of NaN or infinity, and the checks below count on
// that.
double Ratio(double numerator, double denominator) { return denominator == 0.0 ? 0.0 : numerator / denominator; }

// slot selects the result item and also makes the failure code, kAqcCheckPassed + slot. What value
// and value2 hold differs from check to check.
struct Verdict {
  int32_t slot;
  bool failed;
  int32_t value;
  int32_t value2;
};

// Stores a verdict through a 24-byte item on the engine heap.
int32_t Store(const AqcContext* context, const Verdict& verdict) {
  auto* item = static_cast<AqcResultItem*>(RtAlloc(context->runtime, sizeof(AqcResultItem)));
  if (item == nullptr) return kRtNoMemory;
  std::memset(item, 0, sizeof *item);
  item->slot = verdict.slot;
  item->code = verdict.failed ? kAqcCheckPassed + verdict.slot : kAqcCheckPassed;
  item->reported = -1;
  item->value = verdict.value;
  item->value2 = verdict.value2;
  const int32_t answer = AqcSetResultItem(context->results, item);
  // Freed whatever the answer was: the item exists only for the length of the call above.
  RtFree(context->runtime, item);
  return answer;
}

// Divides the bytes by two bytes per sample and the stated duration. 160000 bytes over 5000 ms
// give 16000 Hz; 128000 bytes give 12800 Hz, which at a setting of 16000 is a shortfall of 20 %
// and fails as a wrong length. More audio than stated makes the shortfall negative. timeLenMs must
// not be 0, which End makes sure of.
int32_t RateAndLength(const AqcContext* context) {
  const AqcParam& param = *context->param;
  const double rate = param.sampleRateHz;
  // Measured samples per second; aqc_time_len is at least 200 ms once set.
  const double measured = static_cast<double>(context->audio->measures.totalBytes) /
                          (2.0 * static_cast<double>(param.timeLenMs) / 1000.0);
  const double shortfall = kPercent * (rate - measured) / rate;
  // A match is stored as a pass in the length slot; the rate slot is not written.
  if (measured > static_cast<double>(kRateLowFactor) * rate && measured < static_cast<double>(kRateHighFactor) * rate) {
    return Store(context, {2, false, TruncI32(shortfall), 0});
  }
  bool wrongRate = false;
  if (param.sampleRateHz == kRate16k) {
    // Example: 80000 bytes over 5000 ms measure 8000 Hz, so a 16000 setting is reported as a wrong
    // rate with value 8000, not as half the audio missing.
    wrongRate = measured >= static_cast<double>(kRate16kTooHigh) ||
                (measured >= kRate16kAs8kLow && measured < kRate16kAs8kHigh);
  } else {
    wrongRate = measured >= static_cast<double>(kRate8kTooHighFactor) * rate;
  }
  if (wrongRate) return Store(context, {1, true, TruncI32(measured), 0});
  return Store(context, {2, true, TruncI32(shortfall), 0});
}

double MeanFrameDb(const AqcMeasures& m) {
  return Ratio(static_cast<double>(m.frameDbSum), static_cast<double>(m.allFrames));
}

int32_t NoSpeech(const AqcContext* context) {
  const AqcMeasures& m = context->audio->measures;
  // With no frame measured the check passes with 0.
  if (m.allFrames == 0) return Store(context, {3, false, 0, 0});
  const double mean = MeanFrameDb(m);
  const double minEnergy = context->param->minEnergy;
  const bool noSpeechChunk = context->audio->speech.head == nullptr;
  // Without a speech chunk the limit is three times as high. With minEnergy 10, a mean of 25
  // passes if there is a speech chunk and fails if there is none.
  const bool failed = mean < minEnergy || (noSpeechChunk && mean < 3.0 * minEnergy);
  return Store(context, {3, failed, TruncI32(mean), 0});
}

// count x 100 / samples, 0 below kAqcClipMinCount clipped samples.
int64_t ClipRate(uint32_t count, uint32_t samples) {
  if (count < kAqcClipMinCount || samples == 0) return 0;
  // Whole per cent, rounded down, and multiplied in 64 bits so that a large count cannot overflow.
  // 50 of 400 samples give 12, if 50 reaches the minimum count.
  return static_cast<int64_t>(count) * 100 / samples;
}

int32_t Clipping(const AqcContext* context) {
  const AqcMeasures& m = context->audio->measures;
  const AqcParam& param = *context->param;
  // The largest of the rates over all speech samples, over the non-negative and over the negative
  // ones, so that clipping on one side only is not diluted by the other side.
  int64_t r1 = std::max({ClipRate(m.speechClipped, m.speechSamples),
                         ClipRate(m.speechClippedHigh, m.speechNonNegative),
                         ClipRate(m.speechClippedLow, m.speechNegative)});
  int64_t r2 = std::max({ClipRate(m.nonSpeechClipped, m.nonSpeechSamples),
                         ClipRate(m.nonSpeechClippedHigh, m.nonSpeechNonNegative),
                         ClipRate(m.nonSpeechClippedLow, m.nonSpeechNegative)});
  // Negated in 32 bits, so a trough of -32768 gives 32768.
  const int32_t speechMag = std::max<int32_t>(m.speechPeak, -static_cast<int32_t>(m.speechTrough));
  const int32_t nonSpeechMag = std::max<int32_t>(m.nonSpeechPeak, -static_cast<int32_t>(m.nonSpeechTrough));
  const int32_t overallMag = std::max(speechMag, nonSpeechMag);
  // The loud threshold keeps 16 bits, as the setting itself.
  int64_t limit = static_cast<uint16_t>(4U * param.maxCutRate);
  // Below the loud peak the plain setting is the limit, a quarter of the loud one as long as four
  // times the setting fits 16 bits. Clipping outside speech then counts only if it is at least as
  // strong as the speech.
  if (overallMag < kAqcClipLoudPeak) {
    limit = param.maxCutRate;
    if (nonSpeechMag < speechMag) r2 = 0;
  }
  const int64_t weighted = static_cast<int64_t>(param.cutSpeechWeight) * r1 + r2;
  // Example: weight 3, r1 = 4 and r2 = 2 give a weighted 14, which is compared with the limit and
  // reported as 25 x 14 = 350.
  return Store(context, {4, weighted > limit, ClampI32(r1), ClampI32(25 * weighted)});
}

int32_t VoiceLow(const AqcContext* context) {
  const AqcMeasures& m = context->audio->measures;
  const AqcParam& param = *context->param;
  // Without speech samples the check passes and reports the minimum itself. The return also keeps
  // the division below from a zero divisor.
  if (m.speechSamples == 0) return Store(context, {5, false, param.minSpeechEnergy, 0});
  const int64_t absMean = m.speechAbsSum / static_cast<int64_t>(m.speechSamples);
  const double speechDb = Ratio(m.speechDbSum, m.speechFrames);
  bool failed = false;
  int32_t value = 0;
  if (speechDb >= kTinyMean) {
    // All three signs must agree: a low mean level, small sample values and too few loud frames.
    // Seven loud frames are enough to pass.
    failed = speechDb <= param.minSpeechEnergy && absMean < kQuietSpeechAbsMean && m.loudSpeechFrames < kLoudFramesEnough;
    value = TruncI32(speechDb);
  } else {
    // The speech frames have no usable level, so the mean over the whole recording decides: it
    // fails strictly between the two minimum settings, and value stays 0.
    const double mean = MeanFrameDb(m);
    failed = mean > param.minEnergy && mean < param.minSpeechEnergy;
  }
  return Store(context, {5, failed, value, ClampI32(absMean)});
}

// An offset level (dB) rounded to 0.1 and back to power, less the offset.
double LevelPower(double levelDb) {
  // The offset of 500000 is about 56.99 dB. A level of 57.0 leaves a power of about 1187, while
  // 56.9 gives a negative one, which the caller treats as no power.
  const double rounded = std::trunc(10.0 * levelDb + 0.5) / 10.0;
  return std::pow(10.0, rounded / 10.0) - kLevelOffsetPower;
}

// The level estimate in dB from the speech and non-speech offset levels.
double LevelEstimateDb(double speechLevel, double nonSpeechLevel) {
  // Example: speech at 60.0 leaves a power of 500000 and non-speech at 57.0 about 1187, a ratio of
  // about 421 or 26.2 dB. The division and the logarithm are reached only when both powers are at
  // least kTinyPower; speech without power gives 0.
  if (speechLevel < kTinyMean && nonSpeechLevel < kTinyMean) return 0.0;
  const double ps = LevelPower(speechLevel);
  const double pn = LevelPower(nonSpeechLevel);
  if (ps > kTinyPower && pn < kTinyPower) return kOnlySpeechDb;
  if (ps >= kTinyPower && pn >= kTinyPower) return 10.0 * std::log10(ps / pn);
  return 0.0;
}

// Keeps the knee and halves what lies above it: 2500 becomes 2000.
int32_t Compress(int32_t estimate) { return (estimate - kEstimateKnee) / 2 + kEstimateKnee; }

// f1 to f10 before scaling (histLo and histHi already set).
void SnrFeatures(const AqcMeasures& m, double nonSpeechLevel, double f[kAqcSnrSvmFeatures]) {
  const double weight = m.weightFrames;
  f[0] = Ratio(m.strengthSum, m.strengthFrames);
  f[1] = Ratio(m.loSum, weight);
  f[2] = Ratio(m.hiSum, weight);
  f[3] = Ratio(m.segLevelSum, weight);
  f[4] = nonSpeechLevel;
  // Whole numbers by now, since the histogram levels were stored through TruncU32; a negative
  // level has become 0.
  f[5] = m.histLo;
  f[6] = m.histHi;
  f[7] = m.dnnOutputs[0];
  f[8] = m.dnnOutputs[1];
  f[9] = m.dnnOutputs[2];
}

int32_t SvmEstimate(const AqcSvmModel& svm, const double f[kAqcSnrSvmFeatures]) {
  // libsvm reads a sparse vector with indices from 1 up to a closing index of -1, hence the extra
  // node. featureMin and featureMax are indexed from 1 as well.
  svm_node nodes[kAqcSnrSvmFeatures + 1];
  for (int32_t k = 0; k < kAqcSnrSvmFeatures; ++k) {
    const double low = svm.featureMin[k + 1];
    nodes[k].index = k + 1;
    // Maps featureMin to 0 and featureMax to 1. Values outside that range are not clamped, and a
    // feature whose two bounds are equal becomes 0.
    nodes[k].value = Ratio(f[k] - low, svm.featureMax[k + 1] - low);
  }
  nodes[kAqcSnrSvmFeatures].index = -1;
  nodes[kAqcSnrSvmFeatures].value = 0.0;
  return TruncI32(svm_predict(&svm.model, nodes));
}

int32_t SignalToNoise(const AqcExpDtctMod* module) {
  const AqcContext* context = module->header.context;
  AqcMeasures& m = context->audio->measures;
  const AqcParam& param = *context->param;
  const double speechLevel = Ratio(m.speechLevelSum, m.speechFrames);
  const double nonSpeechLevel = Ratio(m.nonSpeechLevelSum, m.nonSpeechFrames);

  // Histogram estimate over the frame levels, the recording's edges left out.
  const float* levels = m.frameLevels;
  uint32_t count = levels != nullptr ? m.frameCount : 0;
  // Both edges are cut only from recordings long enough for it. The threshold must stay at or
  // above twice kAqcSnrEdgeFrames, or the unsigned count would wrap.
  if (count > kAqcSnrTrimAbove) {
    levels += kAqcSnrEdgeFrames;
    count -= 2 * kAqcSnrEdgeFrames;
  }
  float lo = 0.0F;
  float hi = 0.0F;
  const int32_t percentiles = AqcLevelPercentiles(context->runtime, levels, count, &lo, &hi);
  if (percentiles != kRtOk) return percentiles;
  // Must be stored before SnrFeatures runs, which reads both back as features.
  m.histLo = TruncU32(lo);
  m.histHi = TruncU32(hi);
  // In hundredths of a dB: levels of 50 and 24 give 100 x (50 - 24 - 6) = 2000. Adding 0.5 before
  // the truncation rounds positive values to the nearest.
  int32_t histEstimate =
      TruncI32(kPercent * (static_cast<double>(hi) - static_cast<double>(lo) - kHistAllowanceDb) + 0.5);

  int32_t estimate = 0;
  // Fewer than five speech frames are too few for a speech level, so the histogram estimate stands
  // alone.
  if (m.speechFrames < 5) {
    estimate = histEstimate > kEstimateKnee ? Compress(histEstimate) : histEstimate;
  } else {
    const int32_t levelEstimate = TruncI32(kPercent * LevelEstimateDb(speechLevel, nonSpeechLevel) + 0.5);
    // Only a histogram estimate that is high and also far above the level estimate is compressed.
    // With 3000 against 1800 it becomes 2250, and the mean of the two is 2025. The difference is
    // taken in 64 bits so that it cannot overflow.
    if (histEstimate > kEstimateKnee && static_cast<int64_t>(histEstimate) - levelEstimate > kEstimateGap) {
      histEstimate = Compress(histEstimate);
    }
    estimate = ClampI32((static_cast<int64_t>(levelEstimate) + histEstimate) / 2);
  }

  double f[kAqcSnrSvmFeatures];
  SnrFeatures(m, nonSpeechLevel, f);
  const bool svmUsed = param.calcSnrSvm == 1 && module->svm != nullptr;
  int32_t svmValue = svmUsed ? SvmEstimate(*module->svm, f) : 0;

  double score = kScoreIntercept;
  // Without pitch the features are not used, and the score falls as the non-speech level rises: at
  // 50 dB it is 8.333 - 4.76 = 3.573, reported as 357. The negated comparison also catches a NaN
  // strength sum.
  if (m.pitchFrames == 0 || !(m.meanStrengthSum > 0.0F)) {
    score = kNoPitchIntercept - kNoPitchSlope * nonSpeechLevel;
    svmValue = 0;
  } else {
    for (int32_t k = 0; k < kAqcSnrSvmFeatures; ++k) score += kScoreWeights[k] * f[k];
  }
  const double scaledScore = kPercent * score;
  // The score alone decides; the estimates are only reported. Written negated so that a NaN score
  // fails. minSnr is read as a signed 16-bit value and is in hundredths, like the scaled score.
  const bool failed = !(scaledScore >= static_cast<int16_t>(param.minSnr));
  return Store(context, {8, failed, svmUsed ? svmValue : estimate, TruncI32(scaledScore)});
}

// The settings count frames at 16 kHz. Any other rate checks half as many, rounded down: 25
// becomes 12.
uint32_t EdgeFrames(uint16_t setting, uint16_t rateHz) { return rateHz == kRate16k ? setting : setting / 2U; }

// The speech level of the cut checks: speechDbSum / speechFrames in 16 bits.
int32_t SpeechLevel16(const AqcMeasures& m) {
  if (m.speechFrames == 0) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(m.speechDbSum / m.speechFrames));
}

int32_t FrontCut(const AqcContext* context) {
  const AqcMeasures& m = context->audio->measures;
  const uint32_t frames = EdgeFrames(context->param->frontCheckFrames, context->param->sampleRateHz);
  const double share = Ratio(m.frontPitchFrames, frames);
  int32_t front = 0;
  int32_t speech = 0;
  // A recording no longer than the checked stretch keeps both levels at 0. Their difference is
  // then 0, so the checks for a small rise apply below.
  if (m.frameCount > frames && m.frameLevels != nullptr) {
    int16_t sum = 0;
    uint32_t walked = 0;
    double previous = 0.0;
    for (uint32_t k = 0; k < frames; ++k) {
      const float level = m.frameLevels[k];
      // Stops at the first quiet frame that falls below the one before and leaves it out of the
      // mean: 35, 33, 30.5 stops at the third and averages to 34. The previous level was
      // truncated, so 30.2 after 30.6 does not count as a fall.
      if (k > 0 && level < kQuietFrontLevelDb && static_cast<double>(level) < previous) break;
      // The fraction is dropped at each step, not at the end: twice 30.9 sums to 60, not 61.
      sum = Wrap16(static_cast<double>(sum) + static_cast<double>(level));
      previous = std::trunc(static_cast<double>(level));
      ++walked;
    }
    front = walked == 0 ? 0 : static_cast<int32_t>(sum) / static_cast<int32_t>(walked);
    speech = SpeechLevel16(m);
  }
  const uint16_t pct = m.frontSpeechPct;
  const uint32_t pitch = m.frontPitchFrames;
  bool failed = false;
  if (share >= kFrontPitchShareCut) {
    failed = true;
  } else if (speech - front <= kFrontLevelRise) {
    // A front nearly as loud as the speech needs less evidence of a cut. With speech at 40, front
    // at 30, 20 % speech and a pitch share of 0.2 it fails; with the front at 20 the same figures
    // pass, as the other branch asks for more than 65 % and a share above 0.5.
    failed = (pct != 0 && share > kFrontPitchShareHalf) || (pitch != 0 && pct > kFrontSpeechPctVoiced) ||
             (pct > kFrontSpeechPctSome && share >= kFrontPitchShareSome);
  } else {
    failed = pct > kFrontSpeechPctMost && share > kFrontPitchShareHalf;
  }
  return Store(context, {6, failed, pct, ClampI32(pitch)});
}

int32_t FramesToZero(const AqcContext* context) {
  // A longest gap of a single unit already fails the check, and its length is the reported value.
  const int32_t gap = context->audio->measures.longestGap;
  return Store(context, {10, gap >= 1, gap, 0});
}

int32_t EndCut(const AqcContext* context) {
  const AqcMeasures& m = context->audio->measures;
  const uint32_t frames = EdgeFrames(context->param->tailCheckFrames, context->param->sampleRateHz);
  int32_t tail = 0;
  int32_t speech = 0;
  if (m.frameCount > frames && m.frameLevels != nullptr) {
    int16_t sum = 0;
    // Walks back from the last frame. Unlike the front, it never stops early, so the sum is
    // divided by the full number of frames.
    for (uint32_t k = 0; k < frames; ++k) {
      sum = Wrap16(static_cast<double>(sum) + static_cast<double>(m.frameLevels[m.frameCount - 1 - k]));
    }
    tail = frames == 0 ? 0 : static_cast<int32_t>(sum) / static_cast<int32_t>(frames);
    speech = SpeechLevel16(m);
  }
  const uint16_t pct = m.tailSpeechPct;
  const uint32_t pitch = m.tailPitchFrames;
  bool failed = false;
  // Twelve pitch frames fail at once, whatever the levels; the speech percentage and the rise
  // matter only below that.
  if (pitch >= kTailPitchCut) {
    failed = true;
  } else if (speech - tail <= kTailLevelRise) {
    failed = (pct != 0 && pitch > kTailPitchMany) || (pitch != 0 && pct > kTailSpeechPctVoiced) ||
             (pct > kTailSpeechPctSome && pitch >= kTailPitchSome);
  } else {
    failed = pct > kTailSpeechPctVoiced && pitch > kTailPitchMany;
  }
  return Store(context, {7, failed, pct, ClampI32(pitch)});
}

int32_t End(AqcModule* header) {
  if (header == nullptr) return kRtBadArgument;
  const AqcExpDtctMod* module = AqcExpDtctModOf(header);
  const AqcContext* context = header->context;
  if (context == nullptr || context->results == nullptr || context->param == nullptr || context->audio == nullptr) {
    return kRtBadArgument;
  }
  const AqcParam& param = *context->param;
  const uint32_t headerRate = context->audio->input.headerRate;
  // A rate of 0 means that no header gave one. On a mismatch only the rate verdict is stored,
  // since the other measures were taken under a wrong rate.
  if (headerRate != 0 && headerRate != param.sampleRateHz) {
    return Store(context, {1, true, ClampI32(headerRate), 0});
  }
  int32_t answer = kRtOk;
  if (param.timeLenMs != 0) {
    answer = RateAndLength(context);
    if (answer != kRtOk) return answer;
    // RateAndLength answers kRtOk for a stored failure too, so the verdict is read back from slot
    // 1. A wrong rate ends the checks; a wrong length does not.
    if (context->results->items[1].code == kAqcSampleRateErr) return kRtOk;
  }
  using Check = int32_t (*)(const AqcContext*);
  constexpr Check kBefore[] = {&NoSpeech, &Clipping, &VoiceLow};
  constexpr Check kAfter[] = {&FrontCut, &FramesToZero, &EndCut};
  for (Check check : kBefore) {
    answer = check(context);
    if (answer != kRtOk) return answer;
  }
  // Called outside the two tables because it needs the module for its SVM. An error here or in a
  // table ends the run, and verdicts stored before it remain.
  answer = SignalToNoise(module);
  if (answer != kRtOk) return answer;
  for (Check check : kAfter) {
    answer = check(context);
    if (answer != kRtOk) return answer;
  }
  return kRtOk;
}

// Registered for two of the callbacks. It leaves the svm pointer alone, so the module can be used
// for another recording.
int32_t ClearWords(AqcModule* header) {
  AqcExpDtctMod* module = AqcExpDtctModOf(header);
  module->word0 = 0;
  module->word1 = 0;
  return kRtOk;
}

int32_t Destroy(AqcModule* header) {
  AqcExpDtctMod* module = AqcExpDtctModOf(header);
  // Frees the whole module, not the embedded header. The runtime is found through the context,
  // which must therefore outlive the module.
  RtFree(header->context->runtime, module);
  return kRtOk;
}

}  // namespace

AqcExpDtctMod* AqcExpDtctModOf(AqcModule* header) {
  // Steps back from the embedded header to the record around it, so it is valid only for headers
  // that AqcExpDtctModRegister returned.
  return reinterpret_cast<AqcExpDtctMod*>(reinterpret_cast<uint8_t*>(header) - offsetof(AqcExpDtctMod, header));
}

AqcModule* AqcExpDtctModRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* module = static_cast<AqcExpDtctMod*>(RtAlloc(context->runtime, sizeof(AqcExpDtctMod)));
  if (module == nullptr) return nullptr;
  std::memset(module, 0, sizeof *module);
  // Borrowed from the shared models and not freed by Destroy. When it is null, the signal-to-noise
  // check reports its own estimate.
  module->svm = context->shared != nullptr ? context->shared->svm : nullptr;
  AqcModuleFillHeader(&module->header, context,
                      {&ClearWords, &AqcModuleNothing, &End, &AqcModuleNothing, &ClearWords, &Destroy});
  return &module->header;
}

}  // namespace Corvane::Engines
