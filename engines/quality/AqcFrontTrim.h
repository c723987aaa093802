// The two front removals of the audio-quality input path, as plain
// functions over a piece's 16-bit samples: leading zero samples, and the
// judgement of a piece at the front as abnormal (almost all of one sign).
#pragma once

#include <cstdint>

namespace Corvane::Engines {

// Leading zero samples of `samples` (count `sampleCount`), counting stops at
// the first non-zero sample or when `alreadyRemoved` plus the count reaches
// `limit` (all in samples). The samples are read unaligned (memcpy).
uint32_t AqcLeadingZeroSamples(const uint8_t* samples, uint32_t sampleCount, uint64_t alreadyRemoved, uint64_t limit);

// With p positive and q negative samples: when both are non-zero, abnormal
// when p / (p + q) is above 0.97 or below 0.01; when only one is non-zero,
// abnormal exactly when `removeFrontZero` is set; a piece of zeros (or of no
// samples) is normal.
bool AqcFrontPieceAbnormal(const uint8_t* samples, uint32_t sampleCount, bool removeFrontZero);

}  // namespace Corvane::Engines
