/*
 * Scans a piece sample by sample without keeping state, so the caller carries the removed count
 * from piece to piece.
 */
#include "engines/quality/AqcFrontTrim.h"

#include <cstring>

namespace Corvane::Engines {

namespace {

int16_t SampleAt(const uint8_t* samples, uint32_t index) {
  int16_t value = 0;
  std::memcpy(&value, samples + 2 * static_cast<uint64_t>(index), sizeof value);
  return value;
}

// Shares of the positive samples that make a front piece abnormal.
constexpr double kAbnormalAbove = 0.97;
constexpr double kAbnormalBelow = 0.01;

}  // namespace

uint32_t AqcLeadingZeroSamples(const uint8_t* samples, uint32_t sampleCount, uint64_t alreadyRemoved, uint64_t limit) {
  uint32_t count = 0;
  while (count < sampleCount && alreadyRemoved + count < limit && SampleAt(samples, count) == 0) ++count;
  return count;
}

bool AqcFrontPieceAbnormal(const uint8_t* samples, uint32_t sampleCount, bool removeFrontZero) {
  uint32_t positive = 0;
  uint32_t negative = 0;
  for (uint32_t i = 0; i < sampleCount; ++i) {
    const int16_t s = SampleAt(samples, i);
    if (s > 0) ++positive;
    if (s < 0) ++negative;
  }
  if (positive != 0 && negative != 0) {
    // Zeros stay out of the total. The bounds are lopsided: 98 positive against 2 negative gives
    // 0.98, abnormal, while 2 against 98 gives 0.02, normal; only below 1 in 100 does a mostly
    // negative piece count.
    const double share = static_cast<double>(positive) / static_cast<double>(positive + negative);
    return share > kAbnormalAbove || share < kAbnormalBelow;
  }
  if (positive != 0 || negative != 0) return removeFrontZero;
  return false;
}

}  // namespace Corvane::Engines
