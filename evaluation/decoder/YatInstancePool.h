// The decoder's node instances: one record per active network node, carved
// from zeroed heap blocks of 400 records (a block chain), kept on an active
// list in activation order and recycled through a free list. The network
// keeps no run-time links: the pool holds the node -> instance side array.
//
// Records go back to the heap only together, by YatInstancePoolFree (at
// the next start or at destroy).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatBlockChain.h"

namespace Corvane::Evaluation {

struct YatPathRecord;

constexpr uint32_t kYatInstancesPerBlock = 400;
// Entry, up to three emitting states, exit.
constexpr uint16_t kYatMaxSlots = 5;

// One state slot of an instance.
struct YatSlot {
  // Q13 nats; kYatScoreFloor (YatStateScore.h) = no token.
  int32_t score;
  // The path record of the last word-boundary exit behind this token.
  YatPathRecord* path;
  // Arc costs and node penalties since that record (Q13 nats).
  int32_t penaltySum;
};

struct YatNodeInstance {
  // Active list (or, for a free record, the free list: next only).
  YatNodeInstance* previous;
  YatNodeInstance* next;
  // Network node number.
  uint32_t node;
  int32_t best;
  // Model states + 2 (2 for a node without model); at most kYatMaxSlots.
  uint16_t slotCount;
  uint16_t bestSlot;
  // Slot 0 the entry, 1 .. slotCount - 2 emitting, slotCount - 1 the exit.
  YatSlot slots[kYatMaxSlots];
  // Histogram-pruning bucket link.
  YatNodeInstance* pruneNext;
};

struct YatInstancePool {
  YatCore* core;
  YatBlockChain blocks;
  uint32_t blockCount;
  YatNodeInstance* freeList;
  // Active list in activation order, and the iteration cursor (moved on
  // when its instance is released).
  YatNodeInstance* first;
  YatNodeInstance* last;
  YatNodeInstance* cursor;
  uint32_t activeCount;
  // Per network node: its active instance or null (the token link).
  YatNodeInstance** nodeInstance;
  uint32_t nodeCount;
};

// Sets up an empty pool for a network of `nodeCount` nodes (its side array
// on the heap, all null). Codes: 0; qvORVU_ERR_ARGUMENT for a null pool or
// core; qvORVU_ERR_MEMORY (the pool is then empty and needs no free).
OrvuCode YatInstancePoolInit(YatInstancePool* pool, YatCore* core, uint32_t nodeCount);

// Gives every block and the side array back; the pool is left empty (its
// core kept). Null does nothing.
void YatInstancePoolFree(YatInstancePool* pool);

// The instance of `node`, created when it has none: a record from the free
// list (a new block of 400 when the list is empty), appended to the active
// list, best := the floor, best slot := 0, slot count := modelStates + 2,
// every slot (floor, null, 0), linked both ways with the node,
// activeCount + 1. Null for a node outside the network, modelStates above
// 3, or a failed block allocation.
YatNodeInstance* YatDecActivate(YatInstancePool* pool, uint32_t node, uint16_t modelStates);

// Releases the instance of `node` when it has one: unlinks it (the cursor
// moves on to its successor when it points there), returns the record to
// the free list, clears the node's link, activeCount - 1.
void YatDecRelease(YatInstancePool* pool, uint32_t node);

// Clears the link of every active node, moves the whole active list to the
// free list, activeCount := 0.
void YatDecReleaseAll(YatInstancePool* pool);

// The node's instance, or null (also for a node outside the network).
YatNodeInstance* YatDecInstanceOf(const YatInstancePool* pool, uint32_t node);

}  // namespace Corvane::Evaluation
