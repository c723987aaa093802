#include "evaluation/frontend/YatPitchTracker.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engines/features/FeatureChain.h"
#include "engines/features/FeatureTables.h"
#include "engines/features/FixedMul.h"
#include "engines/runtime/FixLogTable.h"
#include "evaluation/frontend/YatPitchPath.h"

namespace Corvane::Evaluation {

namespace {

using Engines::ChainOrOf;
using Engines::ChainOrSpan;
using Engines::ChainTransform;
using Engines::FeatureChainSettings;
using Engines::FeatureChainWork;

constexpr double kPi = 3.14159265358979323846;
// The mean is taken over the 266 middle samples 5..270, rounded by +133
// and then truncated toward zero.
constexpr uint32_t kMeanFirst = 5;
constexpr uint32_t kMeanLast = 270;
constexpr int32_t kMeanCount = 266;
constexpr int32_t kMeanRounding = 133;
// The peak of the windowed signal is searched over samples 71..204.
constexpr uint32_t kPeakFirst = 71;
constexpr uint32_t kPeakLast = 204;
// Lags of the peak search: 8000 / 13 = 615 Hz down to 8000 / 93 = 86 Hz.
constexpr uint32_t kFirstLag = 13;
constexpr uint32_t kLastLag = 93;
// The least normalised autocorrelation taken as a peak, Q15 (about 0.056).
constexpr int32_t kLeastPeakQ15 = 1844;
// r[0] below this is too weak to normalise by.
constexpr int32_t kLeastEnergy = 16;
// 8000 Hz in Q13 lag units: f = 65536000 / lag (Q13), rounded by lag / 2.
constexpr int32_t kRateTimesQ13 = 65536000;
// The peak test of a full record: strength less (47274 - G(f)) x 82 >> 15,
// Q15; the weakest is searched from 16384 (0.5) down.
constexpr int64_t kReplaceBiasQ15 = 47274;
constexpr int64_t kOctaveCost = 82;
constexpr int32_t kWeakestStart = 16384;

// The 512-point transform on the 16 kHz tables (M = 256, 8-bit reversal).
FeatureChainSettings TransformSettings() {
  const Engines::FeatureTables& t = Engines::FeatureTablesGet();
  FeatureChainSettings s{};
  s.fftSize = kYatPitchFftSize;
  s.log2Half = 8;
  s.twiddle = t.twiddle16k;
  s.bitrev = t.bitrev16k;
  s.orSpan = ChainOrSpan::kWholeBlock;
  return s;
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

// The strength a full record compares by, Q15.
int32_t ReplaceValue(const YatPitchCandidate& c) {
  return static_cast<int32_t>(int64_t{c.strengthQ15} -
                              (((kReplaceBiasQ15 - YatPitchLog2Q15(c.frequencyHz)) * kOctaveCost) >> 15));
}

void AddCandidate(YatPitchRecord& rec, const YatPitchCandidate& cand) {
  if (rec.count < kYatPitchCandidates) {
    rec.candidate[rec.count] = cand;
    ++rec.count;
    return;
  }
  int32_t weakest = kWeakestStart;
  uint32_t weakestIndex = 0;  // 0: none below the start value
  for (uint32_t i = 1; i < kYatPitchCandidates; ++i) {
    const int32_t v = ReplaceValue(rec.candidate[i]);
    if (v < weakest) {
      weakest = v;
      weakestIndex = i;
    }
  }
  if (weakestIndex != 0 && ReplaceValue(cand) > weakest) rec.candidate[weakestIndex] = cand;
}

void BuildTables(YatPitchWork& w) {
  double window[kYatPitchWindow];
  for (uint32_t i = 0; i < kYatPitchWindow; ++i) {
    window[i] = 0.5 * (1.0 - std::cos(2.0 * kPi * (i + 1.0) / (kYatPitchWindow + 1.0)));
    w.window[i] = static_cast<int16_t>(std::lround(32768.0 * window[i]));
  }
  double zero = 0.0;
  for (uint32_t i = 0; i < kYatPitchWindow; ++i) zero += window[i] * window[i];
  for (uint32_t k = 0; k < kYatPitchLags; ++k) {
    double sum = 0.0;
    for (uint32_t i = 0; i + k < kYatPitchWindow; ++i) sum += window[i] * window[i + k];
    w.lagCorrection[k] = static_cast<int32_t>(std::lround(8192.0 * zero / sum));
  }
}

// Steps 4-6 of a window whose record holds only the unvoiced candidate:
// the autocorrelation by two transforms, its normalisation and the peaks.
void FindCandidates(YatPitchWork& w, YatPitchRecord& rec) {
  const FeatureChainSettings s = TransformSettings();
  const FeatureChainWork fw{w.fftBuf, w.re, w.im, nullptr};
  ChainTransform(s, ChainOrOf(w.fftBuf, kYatPitchFftSize), fw);

  // The power spectrum as a symmetric 512-point sequence. A bin of two
  // -32768 parts (2^31) is held at the end of i32.
  const uint32_t m = kYatPitchFftSize / 2;
  for (uint32_t k = 0; k <= m; ++k) {
    const int64_t p = int64_t{w.re[k]} * w.re[k] + int64_t{w.im[k]} * w.im[k];
    w.fftBuf[k] = Engines::SaturateToInt32(p);
  }
  for (uint32_t k = 1; k < m; ++k) w.fftBuf[kYatPitchFftSize - k] = w.fftBuf[k];
  // The second transform's exponent is not used: only ratios to r[0] count.
  ChainTransform(s, ChainOrOf(w.fftBuf, m), fw);

  const int32_t r0 = w.re[0];
  if (r0 < kLeastEnergy) return;
  int32_t* n = w.normalised;
  n[0] = 32767;
  const int64_t divisor = (r0 >> 2) == 0 ? 1 : (r0 >> 2);
  for (uint32_t k = 1; k < kYatPitchLags; ++k) {
    // Q-domain: (Q13 correction * r) / (r0 / 4) = Q15 normalised value.
    const int64_t v = (int64_t{w.lagCorrection[k]} * w.re[k] + (r0 >> 3)) / divisor;
    n[k] = Clamp(v, -32767, 32767);
  }

  for (uint32_t k = kFirstLag; k <= kLastLag; ++k) {
    if (n[k] < kLeastPeakQ15 || n[k] <= n[k - 1] || n[k] < n[k + 1]) continue;
    // Parabola through the three values: offset s / d (|s / d| < 1/2),
    // height n[k] + s^2 / (2 d); d > 0 at a peak.
    const int64_t d = 2 * int64_t{n[k]} - n[k + 1] - n[k - 1];
    const int64_t sHalf = (int64_t{n[k + 1]} - n[k - 1]) >> 1;
    // Q-domain: Q13 lag.
    const int64_t lag = 8192 * int64_t{k} + 8192 * sHalf / d;
    YatPitchCandidate cand;
    cand.frequencyHz = static_cast<uint16_t>(((lag >> 1) + kRateTimesQ13) / lag);
    const int64_t strength = ((sHalf * sHalf / d) >> 1) + n[k];
    cand.strengthQ15 = static_cast<uint16_t>(strength < 32767 ? strength : 32767);
    AddCandidate(rec, cand);
  }
}

}  // namespace

int32_t YatPitchLog2Q15(uint32_t x) {
  if (x == 0) x = 1;
  uint32_t z = 0;
  while ((x & 0x80000000u) == 0) {
    x <<= 1;
    ++z;
  }
  const uint32_t index = (x >> 21) & 0x3FFu;
  // Wrapping unsigned arithmetic, then read as signed: (Q15 ln table x 5888
  // - shifts x 133734420 - 149200276) >> 12 = Q15 log2.
  const uint32_t g = 5888u * static_cast<uint32_t>(Engines::kFixLogMantissaQ15[index]) - 133734420u * z - 149200276u;
  return static_cast<int32_t>(g) >> 12;
}

OrvuCode YatPitchCreate(YatPitchTracker* tracker, uint8_t* work) {
  if (tracker == nullptr || work == nullptr) return qvORVU_ERR_ARGUMENT;
  if (reinterpret_cast<uintptr_t>(work) % alignof(YatPitchWork) != 0) return qvORVU_ERR_ARGUMENT;
  std::memset(work, 0, kYatPitchWorkBytes);
  tracker->work = work;
  tracker->area = new (work) YatPitchWork{};
  BuildTables(*tracker->area);
  tracker->contour = nullptr;
  tracker->contourLength = 0;
  tracker->contourBase = 0;
  tracker->blockFrames = 0;
  tracker->lastChoice = 0;
  tracker->lastBlockFrames = 0;
  tracker->referencePeak = kYatPitchReferencePeak;
  return qvORVU_OK;
}

void YatPitchReset(YatPitchTracker* tracker, uint16_t* contour, uint32_t length) {
  if (tracker == nullptr) return;
  // A contour of length 0 would leave nowhere to write: the tracker is off.
  if (contour == nullptr || length == 0) {
    tracker->contour = nullptr;
    tracker->contourLength = 0;
    return;
  }
  tracker->contour = contour;
  tracker->contourLength = length;
  for (uint32_t i = 0; i < length; ++i) contour[i] = 0;
  std::memset(tracker->area->records, 0, sizeof(tracker->area->records));
  tracker->contourBase = 0;
  tracker->blockFrames = 0;
  tracker->lastChoice = 0;
  tracker->lastBlockFrames = 0;
}

OrvuCode YatPitchFrame(YatPitchTracker* tracker, const int16_t* win8k) {
  if (tracker == nullptr || tracker->contour == nullptr || tracker->contourLength == 0 || win8k == nullptr) {
    return qvORVU_OK;
  }
  YatPitchWork& w = *tracker->area;
  YatPitchRecord& rec = w.records[tracker->blockFrames];

  int32_t sum = 0;  // at most 266 x 32768 in magnitude
  for (uint32_t i = kMeanFirst; i <= kMeanLast; ++i) sum += win8k[i];
  const int32_t mean = (sum + kMeanRounding) / kMeanCount;

  for (uint32_t i = 0; i < kYatPitchWindow; ++i) {
    // Q-domain: (Q0 * Q15) >> 15 = Q0; |x - mean| < 65536, so the product
    // stays below 2^31.
    w.fftBuf[i] = ((win8k[i] - mean) * w.window[i]) >> 15;
  }
  for (uint32_t i = kYatPitchWindow; i < kYatPitchFftSize; ++i) w.fftBuf[i] = 0;

  int32_t peak = 0;
  for (uint32_t i = kPeakFirst; i <= kPeakLast; ++i) {
    const int32_t a = w.fftBuf[i] < 0 ? -w.fftBuf[i] : w.fftBuf[i];
    if (a > peak) peak = a;
  }
  // Q-domain: peak * 8192 / reference = Q13 relative peak.
  rec.relativePeakQ13 = static_cast<uint16_t>(
      peak <= tracker->referencePeak ? (peak * 8192) / tracker->referencePeak : 8192);
  rec.count = 1;
  std::memset(rec.candidate, 0, sizeof(rec.candidate));
  if (peak != 0) FindCandidates(w, rec);

  ++tracker->blockFrames;
  if (tracker->blockFrames == kYatPitchBlockFrames) {
    YatPitchPathSearch(tracker);
    w.records[0] = w.records[kYatPitchBlockFrames - 1];
    tracker->blockFrames = 1;
  }
  return qvORVU_OK;
}

void YatPitchFinish(YatPitchTracker* tracker) {
  if (tracker == nullptr || tracker->contour == nullptr || tracker->contourLength == 0) return;
  const uint32_t frames = tracker->blockFrames;
  if (frames == 0) return;
  YatPitchPathSearch(tracker);
  // The last frame opens the next block, already decided: a second call
  // writes nothing.
  tracker->area->records[0] = tracker->area->records[frames - 1];
  tracker->blockFrames = 1;
}

}  // namespace Corvane::Evaluation
