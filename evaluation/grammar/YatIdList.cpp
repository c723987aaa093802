/*
 * Holds heap blocks with their sizes in one fixed array, both taken from the same instance's heap.
 * Init has to come first, as an add without an array only frees the block it was given. Used
 * records stay packed from 0 to count - 1, which append, search and freeing all depend on.
 */
#include "evaluation/grammar/YatIdList.h"

#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

// The blocks go before the array, because the array holds the addresses needed to free them. A
// null array leaves the heap untouched, so a second call finds nothing to free.
void FreeHeld(YatIdList* list) {
  if (list->records != nullptr) {
    for (uint32_t i = 0; i < list->count; ++i) YatHeapFree(YatCoreOf(list->instance), list->records[i].grammar);
    YatHeapFree(YatCoreOf(list->instance), list->records);
  }
  list->records = nullptr;
  list->count = 0;
  list->capacity = 0;
}

}  // namespace

OrvuCode YatIdListInit(YatIdList* list, uint16_t capacity) {
  if (list == nullptr || list->instance == nullptr || capacity == 0) return qvORVU_ERR_ARGUMENT;
  // Reads the old fields, so before the first init the list must be zeroed apart from its
  // instance.
  FreeHeld(list);
  const uint32_t bytes = static_cast<uint32_t>(capacity) * static_cast<uint32_t>(sizeof(YatIdRecord));
  void* array = YatHeapAlloc(YatCoreOf(list->instance), bytes);
  if (array == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(bytes, array);
  list->records = static_cast<YatIdRecord*>(array);
  list->capacity = capacity;
  return qvORVU_OK;
}

OrvuCode YatIdListAdd(YatIdList* list, uint8_t* grammar, uint32_t bytes) {
  if (list == nullptr) return qvORVU_ERR_ARGUMENT;
  if (grammar == nullptr || list->records == nullptr || list->count >= list->capacity) {
    // Nobody else holds the copy: give it back rather than lose it.
    if (grammar != nullptr && list->instance != nullptr) YatHeapFree(YatCoreOf(list->instance), grammar);
    return qvORVU_ERR_ARGUMENT;
  }
  list->records[list->count].grammar = grammar;
  list->records[list->count].bytes = bytes;
  ++list->count;
  return qvORVU_OK;
}

OrvuCode YatIdListRemove(YatIdList* list, const uint8_t* id) {
  if (list == nullptr || list->records == nullptr || list->count == 0) return qvORVU_ERR_ARGUMENT;
  uint32_t found = list->count;
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->records[i].grammar == id) {
      found = i;
      break;
    }
  }
  if (found == list->count) return qvORVU_ERR_ARGUMENT;
  YatHeapFree(YatCoreOf(list->instance), list->records[found].grammar);
  // With three records and found 0, records 1 and 2 move to 0 and 1; slot 2, now a duplicate, is
  // cleared below.
  for (uint32_t i = found; i + 1 < list->count; ++i) list->records[i] = list->records[i + 1];
  --list->count;
  list->records[list->count].grammar = nullptr;
  list->records[list->count].bytes = 0;
  return qvORVU_OK;
}

void YatIdListRelease(YatIdList* list) {
  if (list == nullptr || list->instance == nullptr) return;
  FreeHeld(list);
}

}  // namespace Corvane::Evaluation
