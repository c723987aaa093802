// The verdict module of the audio-quality chain ("AqcExpDtctMod"), the last
// module: on the recording's last piece (End) it turns the measurement
// record (AqcMeasures) into the result items of slots 1 to 8 and 10. Slot 9
// comes from the voicing module, which ends earlier in the same pass.
//
// End runs, in this order: the header rate (slot 1; a rate announced by a
// WAV head that differs from aqc_sample_rate answers at once), the rate and
// length check (slots 1 and 2, only with aqc_time_len set; a measured rate
// verdict 1001 ends End with 0), then no speech (3), clipping (4), voice low
// (5), signal-to-noise (8), front cut (6), frames to zero (10) and end cut
// (7). Every check that runs stores its item with reported -1, passed (1000)
// or failed (1000 + slot); a failed verdict does not stop the checks after
// it. The first check whose answer is not 0 (an item or a working copy that
// cannot be had: 7; an item the area refuses: 3) stops the rest and its
// answer is End's.
//
// Arithmetic: means, rates and estimates in double precision from the
// record's counts and float sums; a division by a count or a range of 0
// gives 0; every conversion to an integer truncates toward zero after the
// value is clamped into the target's range (no undefined conversion from a
// NaN or a huge value). The front and tail level sums of the cut checks are
// 16-bit and wrap, truncated after every addition.
//
// The signal-to-noise check stores trunc(lo) and trunc(hi) of the level
// percentiles (AqcPercentile.h) in the record (histLo, histHi). With
// aqc_calc_snr_svm 1 and an SVM model, its estimate is libsvm's prediction
// for ten features scaled by the model's feature bounds (AqcSvmImage.h).
//
// Lifecycle: the registrar takes the global's SVM model (may be null);
// Init and Reset clear the two words; Release does nothing; Destroy frees
// the record. There is no Process work (the operation answers 0).
//
// Answers of End: 0; 3 for a missing context, parameter record, audio state
// or result area; 7 when memory runs out.
#pragma once

#include <cstdint>

#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;
struct AqcSvmModel;

// The speech level below which the clipping thresholds are relaxed
// (sample magnitude of the largest reference extreme).
constexpr int32_t kAqcClipLoudPeak = 30000;
// Clipping rates count only from this many clipped samples on.
constexpr uint32_t kAqcClipMinCount = 11;
// Frame levels of the whole recording beyond this many leave out the first
// and the last kAqcSnrEdgeFrames of the histogram estimate.
constexpr uint32_t kAqcSnrTrimAbove = 80;
constexpr uint32_t kAqcSnrEdgeFrames = 20;
// Features of the SVM estimate (libsvm indices 1 to 10).
constexpr int32_t kAqcSnrSvmFeatures = 10;

struct AqcExpDtctMod {
  uint32_t word0;  // cleared at Init and Reset, not otherwise used
  uint32_t word1;  // cleared at Init and Reset, not otherwise used
  // The global's SVM model as the module was registered, or null.
  const AqcSvmModel* svm;
  AqcModule header;
};

// The registrar: a record for `context` (null context or no memory: null).
AqcModule* AqcExpDtctModRegister(AqcContext* context);

// The module record behind a header made by AqcExpDtctModRegister.
AqcExpDtctMod* AqcExpDtctModOf(AqcModule* header);

}  // namespace Corvane::Engines
