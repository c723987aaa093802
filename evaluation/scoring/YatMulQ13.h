// The Q13 product of the scoring modules: sign(x * y) * floor(|x| * |y| /
// 8192), the magnitude truncated before the sign is applied (so it rounds
// toward zero).
//
// The magnitudes are multiplied in 64 bits: a 32-bit product wraps once
// |x| * |y| reaches 2^32, which confidences near the replacement floor
// (-819200, i.e. -100 nats) times a Q13 weight of 1.0 already do. A result
// beyond the i32 range saturates at INT32_MAX or -INT32_MAX.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation::Scoring {

int32_t YatMulQ13(int32_t x, int32_t y);

}  // namespace Corvane::Evaluation::Scoring
