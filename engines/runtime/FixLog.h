// The fixed-point natural logarithm of the engines.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

// ln(2) in Q22, rounded: 2907270 (the exact value is 2907269.992).
constexpr int32_t kLn2Q22 = 2907270;

// ln(x / 2^q) in Q22 (units of 2^-22 nat): `x` read as a fixed-point number
// with `q` fractional bits (q may be negative). x = 0 is taken as 1.
// The mantissa index is truncated to 10 bits, so the result lies up to
// ln(1 + 1/1024) (4094 units) below the exact value, plus the rounding of the
// table and of ln 2 (at most 66 units either way).
int32_t RtFixLog(uint32_t x, int8_t q);

}  // namespace Corvane::Engines
