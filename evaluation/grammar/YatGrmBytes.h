// Internal to the grammar code: little-endian stores into the grammar image
// and the 4-byte rounding of its parts.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

// Stores the low 16 bits of `value` at `p`, low byte first.
inline void YatGrmPut16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFFu);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFFu);
}

// Stores `value` at `p`, low byte first.
inline void YatGrmPut32(uint8_t* p, uint32_t value) {
  YatGrmPut16(p, value & 0xFFFFu);
  YatGrmPut16(p + 2, value >> 16);
}

// `n` rounded up to a multiple of 4; `n` stays below 2^64 - 3.
inline uint64_t YatGrmRoundUp4(uint64_t n) { return (n + 3u) & ~static_cast<uint64_t>(3u); }

}  // namespace Corvane::Evaluation
