/*
 * Keeps each check's outcome in a fixed array of items and builds records of pointers to them,
 * chained newest first so that one walk frees them all. Records copy no item: one stored or reset
 * later shows through records still held, while their count and choice of items stay as built.
 * AqcResultInit must come first, since building and freeing use the runtime it stores.
 */
#include "engines/quality/AqcResult.h"

#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

void ResetItems(AqcResultArea* area) {
  for (AqcResultItem& item : area->items) {
    item.code = kAqcCheckPassed;
    item.reported = 0;
    item.value = 0;
    item.value2 = 0;
  }
}

}  // namespace

int32_t AqcResultInit(AqcResultArea* area, EngineRuntime* runtime) {
  if (area == nullptr || runtime == nullptr) return kRtBadArgument;
  area->runtime = runtime;
  // Drops the chain without freeing it, so an area that still holds records needs AqcResultRelease
  // first.
  area->newest = nullptr;
  ResetItems(area);
  return kRtOk;
}

int32_t AqcResultReset(AqcResultArea* area) {
  if (area == nullptr) return kRtBadArgument;
  ResetItems(area);
  AqcResultRelease(area);
  return kRtOk;
}

void AqcResultRelease(AqcResultArea* area) {
  if (area == nullptr) return;
  AqcResultRecord* record = area->newest;
  while (record != nullptr) {
    // The link lives in the record, so it is read before the record is freed.
    AqcResultRecord* older = record->older;
    RtFree(area->runtime, record->result.items);
    RtFree(area->runtime, record);
    record = older;
  }
  area->newest = nullptr;
}

int32_t AqcBuildResult(AqcResultArea* area, AqcResult** out) {
  if (area == nullptr || out == nullptr) return kRtBadArgument;
  uint32_t reported = 0;
  // The fill loop below applies the same test, so it writes exactly this many pointers: with slots
  // 2 and 9 reported, two entries, &items[2] then &items[9].
  for (const AqcResultItem& item : area->items) {
    if (item.reported != 0) ++reported;
  }
  auto* record = static_cast<AqcResultRecord*>(RtAlloc(area->runtime, sizeof(AqcResultRecord)));
  if (record == nullptr) return kRtNoMemory;
  record->result.nCnt = static_cast<uint16_t>(reported);
  record->result.items = nullptr;
  if (reported > 0) {
    record->result.items =
        static_cast<AqcResultItem**>(RtAlloc(area->runtime, reported * static_cast<uint32_t>(sizeof(AqcResultItem*))));
    if (record->result.items == nullptr) {
      RtFree(area->runtime, record);
      return kRtNoMemory;
    }
    uint32_t at = 0;
    for (AqcResultItem& item : area->items) {
      if (item.reported != 0) record->result.items[at++] = &item;
    }
  }
  // Linked only once complete, so a failed build leaves the chain unchanged.
  record->older = area->newest;
  area->newest = record;
  *out = &record->result;
  return kRtOk;
}

int32_t AqcSetResultItem(AqcResultArea* area, const AqcResultItem* item) {
  if (area == nullptr || item == nullptr) return kRtBadArgument;
  if (item->slot < kAqcFirstCheckSlot || item->slot > kAqcLastCheckSlot) return kRtBadArgument;
  AqcResultItem& target = area->items[item->slot];
  target.slot = item->slot;
  target.code = item->code;
  target.reported = item->reported;
  target.value = item->value;
  target.value2 = item->value2;
  return kRtOk;
}

}  // namespace Corvane::Engines
