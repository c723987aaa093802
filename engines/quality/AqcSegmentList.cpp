/*
 * Keeps a singly linked list of nodes from the runtime's heap, with a tail pointer so that
 * appending needs no walk. Segments stay in call order and their frame numbers go unchecked, so
 * time order is up to the caller. Init must run before appending or freeing.
 */
#include "engines/quality/AqcSegmentList.h"

#include "engines/quality/AqcCodes.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

int32_t AqcSegmentListInit(AqcSegmentList* list, EngineRuntime* runtime) {
  if (list == nullptr) return kAqcMissingRecord;
  list->runtime = runtime;
  list->head = nullptr;
  list->tail = nullptr;
  return kRtOk;
}

int32_t AqcSegmentListAppend(AqcSegmentList* list, int32_t kind, int32_t firstFrame, int32_t lastFrame) {
  if (list == nullptr) return kAqcMissingRecord;
  auto* segment = static_cast<AqcSegment*>(RtAlloc(list->runtime, sizeof(AqcSegment)));
  if (segment == nullptr) return kRtNoMemory;
  segment->kind = kind;
  segment->firstFrame = firstFrame;
  segment->lastFrame = lastFrame;
  segment->next = nullptr;
  // A null tail means an empty list, so the first node becomes both head and tail.
  if (list->tail == nullptr) {
    list->head = segment;
  } else {
    list->tail->next = segment;
  }
  list->tail = segment;
  return kRtOk;
}

void AqcSegmentListFree(AqcSegmentList* list) {
  if (list == nullptr) return;
  AqcSegment* segment = list->head;
  while (segment != nullptr) {
    AqcSegment* next = segment->next;
    RtFree(list->runtime, segment);
    segment = next;
  }
  // With both ends null and the runtime kept, the list can be filled again.
  list->head = nullptr;
  list->tail = nullptr;
}

}  // namespace Corvane::Engines
