// The 32x16 product of the fixed-point chains.
//
// mul(a, b) = ((a & 0xFFFF) b >> 15) + (a >> 16) b 2, that is a b / 32768
// with the low half truncated. It is evaluated here in 64 bits, which gives
// the formula's own value for every argument: where the 32-bit form would
// wrap (a near -2^31 with b = -32768, or a 17-bit a times itself) the caller
// sees the true value and decides what fits.
#pragma once

#include <cstdint>

#include "engines/runtime/FixedPoint.h"

namespace Corvane::Engines {

static_assert((int64_t{-1} >> 1) == -1, "the chains need arithmetic right shifts of 64-bit values");

// Q-domain: (Qa * Q15) >> 15 = Qa.
constexpr int64_t MulQ15(int64_t a, int64_t b) {
  return (((a & 0xFFFF) * b) >> 15) + (a >> 16) * b * 2;
}

// The same with the low product rounded (+16384 before its shift).
constexpr int64_t MulQ15Rounded(int64_t a, int64_t b) {
  return (((a & 0xFFFF) * b + 16384) >> 15) + (a >> 16) * b * 2;
}

// Narrowing that holds a value at the ends of the 32-bit range.
constexpr int32_t SaturateToInt32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

constexpr int16_t SaturateToInt16(int64_t v) {
  return v > 32767 ? int16_t{32767} : (v < -32768 ? int16_t{-32768} : static_cast<int16_t>(v));
}

}  // namespace Corvane::Engines
