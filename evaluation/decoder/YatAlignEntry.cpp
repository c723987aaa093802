/*
 * Converts an alignment segment to and from its 12-byte form one byte at a time, so the result
 * depends on neither the host's byte order nor the struct's padding.
 */
#include "evaluation/decoder/YatAlignEntry.h"

#include "engines/runtime/ByteReader.h"

namespace Corvane::Evaluation {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Byte i takes bits 8i to 8i + 7: 0x11223344 becomes 44 33 22 11.
void Put32(uint8_t* p, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void YatAlignEntryEncode(const YatAlignEntry& entry, uint8_t out[kYatAlignEntryBytes]) {
  Put16(out, entry.start);
  Put16(out + 2, entry.end);
  Put32(out + 4, static_cast<uint32_t>(entry.score));
  Put16(out + 8, entry.phone);
  Put16(out + 10, entry.unit);
}

void YatAlignEntryDecode(const uint8_t in[kYatAlignEntryBytes], YatAlignEntry* out) {
  Engines::ByteReader r(in, kYatAlignEntryBytes);
  out->start = r.U16();
  out->end = r.U16();
  out->score = r.I32();
  out->phone = r.U16();
  out->unit = r.U16();
}

}  // namespace Corvane::Evaluation
