// Bounded little-endian reads of sections and grammars held in memory, for
// the session steps and the scoring, through the engines' ByteReader.
// Offsets are taken in 64 bits; a read that would pass the end of the `size`
// bytes (or a null `p`) fails and leaves *out alone.
#pragma once

#include <cstdint>

#include "engines/runtime/ByteReader.h"

namespace Corvane::Evaluation {

inline bool YatStepRead16(const uint8_t* p, uint32_t size, uint64_t offset, uint16_t* out) {
  Engines::ByteReader r(p, size);
  r.Seek(offset);
  const uint16_t v = r.U16();
  if (!r.Ok()) return false;
  *out = v;
  return true;
}

inline bool YatStepRead32(const uint8_t* p, uint32_t size, uint64_t offset, uint32_t* out) {
  Engines::ByteReader r(p, size);
  r.Seek(offset);
  const uint32_t v = r.U32();
  if (!r.Ok()) return false;
  *out = v;
  return true;
}

}  // namespace Corvane::Evaluation
