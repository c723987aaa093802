#include "evaluation/decoder/YatDecPrune.h"

#include <algorithm>

#include "evaluation/decoder/YatDecScores.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

namespace {

int64_t Distance(int32_t frameBest, int32_t best) { return static_cast<int64_t>(frameBest) - best; }

}  // namespace

void YatDecPrune(YatSearch* s, int32_t frameBest) {
  if (s == nullptr) return;
  YatInstancePool* pool = &s->instances;
  // Beam: release what lies `beam` or more below the frame's best, or above
  // it. The pool moves the cursor on past a released record.
  pool->cursor = pool->first;
  while (pool->cursor != nullptr) {
    YatNodeInstance* inst = pool->cursor;
    pool->cursor = inst->next;
    const int64_t d = Distance(frameBest, inst->best);
    if (d >= s->beam || d < 0) YatDecRelease(pool, inst->node);
  }
  if (s->maxActive == 0 || pool->activeCount < s->maxActive) return;
  if (s->bucketWork == nullptr || pool->activeCount > s->bucketWorkCapacity) return;

  // Histogram: the bucket of each instance is (B - best) / 32. The first
  // bucket at which the running count from bucket 0 reaches maxActive is
  // the maxActive-th smallest bucket number; it and every later bucket go,
  // except bucket 0, which holds the best instance and always stays.
  uint32_t n = 0;
  for (YatNodeInstance* inst = pool->first; inst != nullptr; inst = inst->next) {
    s->bucketWork[n++] = static_cast<uint32_t>(Distance(frameBest, inst->best) / kYatBucketWidth);
  }
  uint32_t* nth = s->bucketWork + (s->maxActive - 1u);
  std::nth_element(s->bucketWork, nth, s->bucketWork + n);
  uint32_t cut = *nth;
  if (cut == 0) cut = 1;
  pool->cursor = pool->first;
  while (pool->cursor != nullptr) {
    YatNodeInstance* inst = pool->cursor;
    pool->cursor = inst->next;
    if (static_cast<uint32_t>(Distance(frameBest, inst->best) / kYatBucketWidth) >= cut) {
      YatDecRelease(pool, inst->node);
    }
  }
}

void YatDecNormalise(YatSearch* s) {
  if (s == nullptr) return;
  YatInstancePool* pool = &s->instances;
  if (pool->first == nullptr || pool->activeCount == 0) return;
  // S mixes scales (the first best whole, the others >> 9) as the search
  // has always done; it only sets the one constant taken off this frame.
  int64_t sum = pool->first->best;
  for (YatNodeInstance* inst = pool->first->next; inst != nullptr; inst = inst->next) sum += inst->best >> 9;
  const int64_t mean = sum / static_cast<int64_t>(pool->activeCount);
  const int32_t m = mean > INT32_MAX ? INT32_MAX : (mean < INT32_MIN ? INT32_MIN : static_cast<int32_t>(mean));
  const int32_t step = m >> 9;
  const uint16_t frame = s->frame;
  for (YatNodeInstance* inst = pool->first; inst != nullptr; inst = inst->next) {
    inst->best = YatDecSubSat(inst->best, m);
    for (uint16_t k = 0; k < inst->slotCount; ++k) {
      YatSlot& slot = inst->slots[k];
      if (slot.score > kYatScoreFloor) slot.score = YatDecSubSat(slot.score, step);
      // Each record made in this frame is lowered once: a record reached
      // from several slots (a model-less node's exit holds the record of
      // the node before it) carries the marker 1 after its first lowering.
      YatPathRecord* r = slot.path;
      if (r != nullptr && r->frame == frame && r->mark != 1) {
        r->score = YatDecSubSat(r->score, step);
        r->mark = 1;
      }
    }
  }
  // Markers back to "in use" for the sweep.
  for (YatNodeInstance* inst = pool->first; inst != nullptr; inst = inst->next) {
    for (uint16_t k = 0; k < inst->slotCount; ++k) {
      YatPathRecord* r = inst->slots[k].path;
      if (r != nullptr && r->mark == 1) r->mark = kYatPathInUse;
    }
  }
  if (s->normLog != nullptr && frame < s->maxFrames) s->normLog[frame] = step;
}

YatNodeInstance* YatDecBestInstance(YatSearch* s) {
  if (s == nullptr) return nullptr;
  if (s->bestInstance != nullptr) return s->bestInstance;
  YatNodeInstance* best = nullptr;
  for (YatNodeInstance* inst = s->instances.first; inst != nullptr; inst = inst->next) {
    if (best == nullptr || inst->best > best->best) best = inst;
  }
  s->bestInstance = best;
  return best;
}

}  // namespace Corvane::Evaluation
