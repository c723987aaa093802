// One segment of an alignment: the decoder's trace and its final result.
// The 12-byte form (little-endian) is what leaves the engine:
//   0 u16 start  first frame of the segment
//   2 u16 end    frame after its last frame
//   4 i32 score  acoustic score of the segment (Q13 nats, normalised as
//                the search left it)
//   8 u16 phone  the node's phone code
//  10 u16 unit   the node's unit: the index of its phone record in the
//                compiled grammar (0xFFFF for none)
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

constexpr uint32_t kYatAlignEntryBytes = 12;

struct YatAlignEntry {
  uint16_t start;
  uint16_t end;
  int32_t score;
  uint16_t phone;
  uint16_t unit;
};

// The 12-byte form, field by field.
void YatAlignEntryEncode(const YatAlignEntry& entry, uint8_t out[kYatAlignEntryBytes]);
void YatAlignEntryDecode(const uint8_t in[kYatAlignEntryBytes], YatAlignEntry* out);

}  // namespace Corvane::Evaluation
