// The chunk lists of the audio-quality audio state: the speech and the
// non-speech audio that the voice-activity module cuts out, as a singly
// linked list of chunks on the engine heap.
//
// A list owns its nodes, their chunks and the chunks' bytes. The cursor is
// left to the modules that walk the list (they keep their own place).
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

struct AqcChunk {
  uint8_t* data;   // engine heap
  uint32_t bytes;
};

struct AqcChunkNode {
  AqcChunk* chunk;
  AqcChunkNode* next;
};

struct AqcChunkList {
  EngineRuntime* runtime;
  AqcChunkNode* head;
  AqcChunkNode* tail;
  AqcChunkNode* cursor;
};

// Runtime set, list empty (nothing freed). 10 for a null list.
int32_t AqcChunkListInit(AqcChunkList* list, EngineRuntime* runtime);
// Links `chunk` (owned by the list from then on) behind the tail. 10 for a
// null list, 3 for a null chunk, 7 when no node can be had (the chunk stays
// the caller's).
int32_t AqcChunkListAppend(AqcChunkList* list, AqcChunk* chunk);
// AqcChunkListAppend, except that a chunk the list does not take is freed
// on `runtime` (its audio is lost, which the answer reports).
int32_t AqcChunkListAppendOrDelete(EngineRuntime* runtime, AqcChunkList* list, AqcChunk* chunk);
// Frees every chunk's data, the chunk and the node; head, tail and cursor
// null. Null does nothing.
void AqcChunkListFree(AqcChunkList* list);
// A chunk of `bytes` uncleared bytes with its byte count set; null when
// memory runs out (nothing stays allocated).
AqcChunk* AqcChunkNew(EngineRuntime* runtime, uint32_t bytes);
void AqcChunkDelete(EngineRuntime* runtime, AqcChunk* chunk);

}  // namespace Corvane::Engines
