/*
 * Hands out and recycles the records that stand for active network nodes, keeping three structures
 * in step: the free list, the doubly linked active list and the array from node number to record.
 * Activation takes the head of the free list, appends it to the active list and fills its array
 * entry; release undoes all of that while the block memory stays allocated. Init has to run first,
 * because each lookup is bounded by the nodeCount it stores.
 */
#include "evaluation/decoder/YatInstancePool.h"

#include "evaluation/core/YatBytes.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

namespace {

// A new block of 400 records onto the free list, in record order.
bool AddBlock(YatInstancePool* pool) {
  void* data = nullptr;
  if (YatBlockChainAlloc(pool->core, kYatInstancesPerBlock * sizeof(YatNodeInstance), &pool->blocks, &data) !=
      qvORVU_OK) {
    return false;
  }
  YatNodeInstance* records = static_cast<YatNodeInstance*>(data);
  // Each push goes to the head, so walking from record 399 down to 0 leaves record 0 on top.
  for (uint32_t i = kYatInstancesPerBlock; i > 0; --i) {
    records[i - 1].next = pool->freeList;
    pool->freeList = &records[i - 1];
  }
  ++pool->blockCount;
  return true;
}

void Unlink(YatInstancePool* pool, YatNodeInstance* inst) {
  // The successor is taken while inst->next is still an active-list link; YatDecRelease later
  // reuses that field for the free list.
  if (pool->cursor == inst) pool->cursor = inst->next;
  if (inst->previous != nullptr) {
    inst->previous->next = inst->next;
  } else {
    pool->first = inst->next;
  }
  if (inst->next != nullptr) {
    inst->next->previous = inst->previous;
  } else {
    pool->last = inst->previous;
  }
}

}  // namespace

OrvuCode YatInstancePoolInit(YatInstancePool* pool, YatCore* core, uint32_t nodeCount) {
  if (pool == nullptr || core == nullptr) return qvORVU_ERR_ARGUMENT;
  YatMemZero(sizeof *pool, pool);
  pool->core = core;
  // Formed in 64 bits so the limit test sees the true size: with 8-byte pointers, 536870912 nodes
  // need 4294967296 bytes, one more than UINT32_MAX.
  const uint64_t bytes = uint64_t{nodeCount} * sizeof(YatNodeInstance*);
  if (bytes > UINT32_MAX) return qvORVU_ERR_MEMORY;
  if (nodeCount != 0) {
    void* side = YatHeapAlloc(core, static_cast<uint32_t>(bytes));
    if (side == nullptr) return qvORVU_ERR_MEMORY;
    YatMemZero(static_cast<uint32_t>(bytes), side);
    pool->nodeInstance = static_cast<YatNodeInstance**>(side);
  }
  // Set only once the array exists; after a failed allocation it is still 0 and every node number
  // is refused.
  pool->nodeCount = nodeCount;
  return qvORVU_OK;
}

void YatInstancePoolFree(YatInstancePool* pool) {
  if (pool == nullptr) return;
  YatCore* core = pool->core;
  YatBlockChainFree(core, &pool->blocks);
  if (pool->nodeInstance != nullptr) YatHeapFree(core, pool->nodeInstance);
  YatMemZero(sizeof *pool, pool);
  pool->core = core;
}

YatNodeInstance* YatDecActivate(YatInstancePool* pool, uint32_t node, uint16_t modelStates) {
  if (pool == nullptr || node >= pool->nodeCount || modelStates > kYatMaxSlots - 2) return nullptr;
  YatNodeInstance* inst = pool->nodeInstance[node];
  // A node that is already active keeps its tokens, and modelStates is not applied to it.
  if (inst != nullptr) return inst;
  if (pool->freeList == nullptr && !AddBlock(pool)) return nullptr;
  inst = pool->freeList;
  pool->freeList = inst->next;
  inst->previous = pool->last;
  inst->next = nullptr;
  if (pool->last != nullptr) {
    pool->last->next = inst;
  } else {
    pool->first = inst;
  }
  pool->last = inst;
  inst->node = node;
  inst->best = kYatScoreFloor;
  inst->bestSlot = 0;
  inst->slotCount = static_cast<uint16_t>(modelStates + 2);
  // All five slots are reset, whatever slotCount says, because a recycled record still holds
  // scores and path pointers of its earlier node.
  for (YatSlot& slot : inst->slots) slot = YatSlot{kYatScoreFloor, nullptr, 0};
  inst->pruneNext = nullptr;
  pool->nodeInstance[node] = inst;
  ++pool->activeCount;
  return inst;
}

void YatDecRelease(YatInstancePool* pool, uint32_t node) {
  YatNodeInstance* inst = YatDecInstanceOf(pool, node);
  if (inst == nullptr) return;
  Unlink(pool, inst);
  inst->previous = nullptr;
  inst->next = pool->freeList;
  pool->freeList = inst;
  pool->nodeInstance[node] = nullptr;
  --pool->activeCount;
}

void YatDecReleaseAll(YatInstancePool* pool) {
  if (pool == nullptr) return;
  YatNodeInstance* inst = pool->first;
  while (inst != nullptr) {
    YatNodeInstance* next = inst->next;
    pool->nodeInstance[inst->node] = nullptr;
    inst->previous = nullptr;
    inst->next = pool->freeList;
    pool->freeList = inst;
    inst = next;
  }
  pool->first = nullptr;
  pool->last = nullptr;
  pool->cursor = nullptr;
  pool->activeCount = 0;
}

YatNodeInstance* YatDecInstanceOf(const YatInstancePool* pool, uint32_t node) {
  if (pool == nullptr || node >= pool->nodeCount) return nullptr;
  return pool->nodeInstance[node];
}

}  // namespace Corvane::Evaluation
