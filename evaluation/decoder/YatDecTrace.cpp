#include "evaluation/decoder/YatDecTrace.h"

#include "engines/features/FixedMul.h"
#include "evaluation/decoder/YatDecPrune.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

YatAlignEntry YatDecTraceEntry(const YatSearch* s, const YatPathRecord* r) {
  YatAlignEntry e{};
  const YatPathRecord* p = r->previous;
  e.start = p != nullptr ? static_cast<uint16_t>(p->frame + 1u) : static_cast<uint16_t>(0);
  e.end = static_cast<uint16_t>(r->frame + 1u);
  // The record's penalty sum holds the arc costs and node penalties taken
  // off the score since the previous record (since the entry for the
  // oldest one): adding it back leaves the acoustic part alone.
  const int64_t before = p != nullptr ? static_cast<int64_t>(p->score) : 0;
  e.score = Engines::SaturateToInt32(static_cast<int64_t>(r->score) - before + r->penaltySum);
  if (s != nullptr && s->nodes != nullptr && r->node < s->nodeCount) {
    e.phone = s->nodes[r->node].phone;
    e.unit = s->nodes[r->node].unit;
  } else {
    e.phone = kYatPhoneNone;
    e.unit = 0xFFFF;
  }
  return e;
}

uint32_t YatDecTraceFrom(const YatSearch* s, const YatPathRecord* from, int32_t stopFrame, YatAlignEntry* out,
                         uint32_t capacity) {
  if (from == nullptr || out == nullptr) return 0;
  // Records kept; a chain's frames fall strictly towards its end, so it is
  // no longer than the frames decoded, but the count is not relied on.
  uint32_t count = 0;
  for (const YatPathRecord* r = from; r != nullptr && static_cast<int32_t>(r->frame) != stopFrame;
       r = r->previous) {
    if (count == capacity) return 0;
    ++count;
  }
  uint32_t at = count;
  for (const YatPathRecord* r = from; at > 0; r = r->previous) out[--at] = YatDecTraceEntry(s, r);
  return count;
}

uint32_t YatDecTraceBest(YatSearch* s, int32_t stopFrame) {
  if (s == nullptr) return 0;
  s->traceCount = 0;
  const YatNodeInstance* best = YatDecBestInstance(s);
  if (best == nullptr || best->bestSlot >= kYatMaxSlots || s->trace == nullptr) return 0;
  s->traceCount = YatDecTraceFrom(s, best->slots[best->bestSlot].path, stopFrame, s->trace, s->traceCapacity);
  return s->traceCount;
}

}  // namespace Corvane::Evaluation
