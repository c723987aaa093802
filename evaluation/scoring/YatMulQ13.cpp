/*
 * Widening before the negation lets INT32_MIN through, and shifting the unsigned product before
 * the sign goes on makes -1 times 1 give 0, where shifting -1 would give -1.
 */
#include "evaluation/scoring/YatMulQ13.h"

namespace Corvane::Evaluation::Scoring {

int32_t YatMulQ13(int32_t x, int32_t y) {
  // Magnitudes up to 2^31 each: the product stays below 2^62.
  const uint64_t mx = x < 0 ? static_cast<uint64_t>(-int64_t{x}) : static_cast<uint64_t>(x);
  const uint64_t my = y < 0 ? static_cast<uint64_t>(-int64_t{y}) : static_cast<uint64_t>(y);
  uint64_t magnitude = (mx * my) >> 13;
  if (magnitude > 0x7FFFFFFFu) magnitude = 0x7FFFFFFFu;
  const int32_t m = static_cast<int32_t>(magnitude);
  return ((x < 0) != (y < 0)) ? -m : m;
}

}  // namespace Corvane::Evaluation::Scoring
