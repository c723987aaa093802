/*
 * Supplies back-linked path records and reclaims them by mark and sweep, without reference counts.
 * A record sits on one of two lists, and its owner field says which. A sweep calls
 * YatPathSweepBegin once and then YatPathKeepChain for each record still referenced; YatPathAlloc
 * must not run in between, as it could hand out a record that is still needed but not yet moved
 * back.
 */
#include "evaluation/decoder/YatPathStore.h"

#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint16_t kOwnerFree = 0;
constexpr uint16_t kOwnerUsed = 1;

void Remove(YatPathList* list, YatPathRecord* r) {
  if (r->listPrevious != nullptr) {
    r->listPrevious->listNext = r->listNext;
  } else {
    list->first = r->listNext;
  }
  if (r->listNext != nullptr) {
    r->listNext->listPrevious = r->listPrevious;
  } else {
    list->last = r->listPrevious;
  }
  r->listPrevious = nullptr;
  r->listNext = nullptr;
}

void Append(YatPathList* list, YatPathRecord* r) {
  r->listPrevious = list->last;
  r->listNext = nullptr;
  if (list->last != nullptr) {
    list->last->listNext = r;
  } else {
    list->first = r;
  }
  list->last = r;
}

bool AddBlock(YatPathStore* store) {
  void* data = nullptr;
  if (YatBlockChainAlloc(store->core, kYatPathsPerBlock * sizeof(YatPathRecord), &store->blocks, &data) !=
      qvORVU_OK) {
    return false;
  }
  YatPathRecord* records = static_cast<YatPathRecord*>(data);
  for (uint32_t i = 0; i < kYatPathsPerBlock; ++i) {
    records[i].owner = kOwnerFree;
    Append(&store->free, &records[i]);
  }
  ++store->blockCount;
  store->count += kYatPathsPerBlock;
  return true;
}

}  // namespace

void YatPathStoreInit(YatPathStore* store, YatCore* core) {
  if (store == nullptr) return;
  YatMemZero(sizeof *store, store);
  store->core = core;
}

void YatPathStoreFree(YatPathStore* store) {
  if (store == nullptr) return;
  YatCore* core = store->core;
  YatBlockChainFree(core, &store->blocks);
  YatPathStoreInit(store, core);
}

YatPathRecord* YatPathAlloc(YatPathStore* store) {
  if (store == nullptr || store->core == nullptr) return nullptr;
  if (store->free.first == nullptr && !AddBlock(store)) return nullptr;
  YatPathRecord* r = store->free.first;
  Remove(&store->free, r);
  r->node = 0;
  r->frame = 0;
  r->score = 0;
  r->penaltySum = 0;
  r->previous = nullptr;
  r->mark = kYatPathInUse;
  r->owner = kOwnerUsed;
  Append(&store->used, r);
  return r;
}

void YatPathSweepBegin(YatPathStore* store) {
  if (store == nullptr) return;
  for (YatPathRecord* r = store->used.first; r != nullptr; r = r->listNext) {
    r->mark = kYatPathSwept;
    r->owner = kOwnerFree;
  }
  for (YatPathRecord* r = store->free.first; r != nullptr; r = r->listNext) r->mark = kYatPathSwept;
  // The used list is spliced on whole, behind the records that were already free, so those are
  // reused first. With nothing used the splice is skipped, since it would set free.last to null.
  if (store->used.first != nullptr) {
    if (store->free.last != nullptr) {
      store->free.last->listNext = store->used.first;
      store->used.first->listPrevious = store->free.last;
    } else {
      store->free.first = store->used.first;
    }
    store->free.last = store->used.last;
  }
  store->used = YatPathList{nullptr, nullptr};
}

void YatPathKeepChain(YatPathStore* store, YatPathRecord* record) {
  if (store == nullptr) return;
  // Stopping at a marked record is enough, because the walk that marked it also went through
  // everything behind it. With chains C-B-A and D-B-A, the second walk moves D and stops at B.
  for (YatPathRecord* r = record; r != nullptr && r->mark != kYatPathInUse; r = r->previous) {
    r->mark = kYatPathInUse;
    if (r->owner == kOwnerFree) {
      // Relinking changes only the list links; the walk follows previous, so it is not disturbed.
      Remove(&store->free, r);
      r->owner = kOwnerUsed;
      Append(&store->used, r);
    }
  }
}

}  // namespace Corvane::Evaluation
