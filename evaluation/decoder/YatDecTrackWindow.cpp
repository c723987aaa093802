#include "evaluation/decoder/YatDecTrackWindow.h"

#include "evaluation/decoder/YatDecPrune.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/network/YatGrammarTables.h"

namespace Corvane::Evaluation {

namespace {

// A record of a node that starts a word: a phone other than silence and
// pause whose phone record is the first of its word.
bool StartsWord(const YatSearch* s, const YatPathRecord* r) {
  if (r->node >= s->nodeCount) return false;
  const YatDecNode& node = s->nodes[r->node];
  if (node.phone == kYatPhoneSilence || node.phone == kYatPhonePause) return false;
  if (node.unit >= s->tables.phoneCount) return false;
  return YatGrammarPhone(s->tables, node.unit).position == 0;
}

// The chain from `r` reaches `anchor` when walked back past every record
// made after the anchor's frame.
bool RunsThrough(const YatPathRecord* r, const YatPathRecord* anchor) {
  while (r != nullptr && r->frame > anchor->frame) r = r->previous;
  return r == anchor;
}

void ClearSlot(YatSlot* slot) {
  slot->score = kYatScoreFloor;
  slot->path = nullptr;
  slot->penaltySum = 0;
}

}  // namespace

void YatDecMoveTrackWindow(YatSearch* s) {
  if (s == nullptr || s->nodes == nullptr) return;
  YatNodeInstance* best = YatDecBestInstance(s);
  if (best == nullptr || best->bestSlot >= best->slotCount) return;

  const YatPathRecord* anchor = nullptr;
  uint32_t starts = 0;
  for (const YatPathRecord* r = best->slots[best->bestSlot].path; r != nullptr && r->frame > s->trackStart;
       r = r->previous) {
    if (!StartsWord(s, r)) continue;
    if (++starts == kYatTrackWindowWords + 1u) {
      anchor = r->previous;
      break;
    }
  }
  if (anchor == nullptr || anchor->frame == s->trackStart) return;
  s->trackStart = anchor->frame;

  YatInstancePool* pool = &s->instances;
  for (YatNodeInstance* inst = pool->first; inst != nullptr;) {
    YatNodeInstance* next = inst->next;
    if (inst != best && (inst->bestSlot >= inst->slotCount || !RunsThrough(inst->slots[inst->bestSlot].path, anchor)))
      YatDecRelease(pool, inst->node);
    inst = next;
  }

  const bool compare = pool->activeCount < kYatTrackCompareLimit;
  for (YatNodeInstance* inst = pool->first; inst != nullptr; inst = inst->next) {
    for (uint16_t k = 0; k < inst->slotCount && k < kYatMaxSlots; ++k) {
      if (k == inst->bestSlot) continue;
      if (!compare || !RunsThrough(inst->slots[k].path, anchor)) ClearSlot(&inst->slots[k]);
    }
  }
}

}  // namespace Corvane::Evaluation
