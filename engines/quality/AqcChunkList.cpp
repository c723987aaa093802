/*
 * Builds chunks of audio bytes on the engine heap and strings them into a singly linked list that
 * owns them. AqcChunkNew makes a chunk, AqcChunkListAppend hands it to the list, and
 * AqcChunkListFree gives back nodes and chunks together. A list has to go through AqcChunkListInit
 * first, since appending and freeing both rely on its runtime, head and tail.
 */
#include "engines/quality/AqcChunkList.h"

#include "engines/quality/AqcCodes.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

int32_t AqcChunkListInit(AqcChunkList* list, EngineRuntime* runtime) {
  if (list == nullptr) return kAqcMissingRecord;
  list->runtime = runtime;
  list->head = nullptr;
  list->tail = nullptr;
  list->cursor = nullptr;
  return kRtOk;
}

// The chunk must come from the list's own runtime, because AqcChunkListFree returns it there.
int32_t AqcChunkListAppend(AqcChunkList* list, AqcChunk* chunk) {
  if (list == nullptr) return kAqcMissingRecord;
  if (chunk == nullptr) return kRtBadArgument;
  // The node is allocated before any link changes, so running out of memory leaves the list as it
  // was.
  auto* node = static_cast<AqcChunkNode*>(RtAlloc(list->runtime, sizeof(AqcChunkNode)));
  if (node == nullptr) return kRtNoMemory;
  node->chunk = chunk;
  node->next = nullptr;
  if (list->tail == nullptr) {
    list->head = node;
  } else {
    list->tail->next = node;
  }
  list->tail = node;
  return kRtOk;
}

void AqcChunkListFree(AqcChunkList* list) {
  if (list == nullptr) return;
  AqcChunkNode* node = list->head;
  while (node != nullptr) {
    // Read before the node is freed, as the link lives inside it.
    AqcChunkNode* next = node->next;
    AqcChunkDelete(list->runtime, node->chunk);
    RtFree(list->runtime, node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->cursor = nullptr;
}

AqcChunk* AqcChunkNew(EngineRuntime* runtime, uint32_t bytes) {
  auto* chunk = static_cast<AqcChunk*>(RtAlloc(runtime, sizeof(AqcChunk)));
  if (chunk == nullptr) return nullptr;
  // A zero-byte request still gets a block, so data is never null.
  chunk->data = static_cast<uint8_t*>(RtAlloc(runtime, bytes > 0 ? bytes : 1));
  if (chunk->data == nullptr) {
    RtFree(runtime, chunk);
    return nullptr;
  }
  chunk->bytes = bytes;
  return chunk;
}

int32_t AqcChunkListAppendOrDelete(EngineRuntime* runtime, AqcChunkList* list, AqcChunk* chunk) {
  const int32_t appended = AqcChunkListAppend(list, chunk);
  if (appended != kRtOk) AqcChunkDelete(runtime, chunk);
  return appended;
}

void AqcChunkDelete(EngineRuntime* runtime, AqcChunk* chunk) {
  if (chunk == nullptr) return;
  RtFree(runtime, chunk->data);
  RtFree(runtime, chunk);
}

}  // namespace Corvane::Engines
