// Internal to the common session steps: bounded little-endian reads of
// sections and grammars held in memory. Offsets are taken in 64 bits; a read
// that would pass the end of the `size` bytes fails and leaves *out alone.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

inline bool YatStepRead16(const uint8_t* p, uint32_t size, uint64_t offset, uint16_t* out) {
  if (p == nullptr || offset + 2u > size) return false;
  *out = static_cast<uint16_t>(p[offset] | (static_cast<uint32_t>(p[offset + 1u]) << 8));
  return true;
}

inline bool YatStepRead32(const uint8_t* p, uint32_t size, uint64_t offset, uint32_t* out) {
  if (p == nullptr || offset + 4u > size) return false;
  *out = static_cast<uint32_t>(p[offset]) | (static_cast<uint32_t>(p[offset + 1u]) << 8) |
         (static_cast<uint32_t>(p[offset + 2u]) << 16) | (static_cast<uint32_t>(p[offset + 3u]) << 24);
  return true;
}

}  // namespace Corvane::Evaluation
