#include "engines/runtime/EngineRuntime.h"

#include <new>

#include "engines/runtime/EngineResource.h"

namespace Corvane::Engines {

namespace {

// One lock notice of the heap; a non-zero answer switches them off.
void NotifyHeap(EngineRuntime* rt, uint32_t code) {
  if (rt->notifyFlags[kRtHeapNotifyFlag] == 0 || rt->param.pfnLock == nullptr) return;
  if (rt->param.pfnLock(rt->param.pUserData, rt, code, 0, 0) != 0) {
    rt->notifyFlags[kRtHeapNotifyFlag] = 0;
  }
}

}  // namespace

void* RtAllocRecord(RtBlockHeader* poolA, RtBlockHeader* poolB, const EngineInitParam& callbacks,
                    RtBlockHeader** inoutSystemBlocks) {
  if (RtBlockHeader* block = RtPoolBestFit(poolB, sizeof(EngineRuntime))) {
    block->kind = kRtBlockPoolB;
    return RtPayloadOf(block);
  }
  if (RtBlockHeader* block = RtPoolBestFit(poolA, sizeof(EngineRuntime))) {
    block->kind = kRtBlockPoolA;
    return RtPayloadOf(block);
  }
  if (RtBlockHeader* block = RtSysAlloc(callbacks, inoutSystemBlocks, sizeof(EngineRuntime))) {
    return RtPayloadOf(block);
  }
  return nullptr;
}

int32_t RtCreate(EngineRuntime** out, const EngineInitParam* block, uint32_t minPoolBytes) {
  if (out == nullptr) return kRtBadArgument;
  *out = nullptr;
  if (block == nullptr) return kRtBadArgument;
  // The size is checked before the copy so that a block shorter than this
  // build's structure is never read beyond its size word.
  if (block->nSize < sizeof(EngineInitParam)) return kRtBadArgument;
  EngineRuntime building{};
  building.param = *block;
  const EngineInitParam& param = building.param;

  if (param.pHeap == nullptr && param.pfnAlloc == nullptr) return kRtNoMemory;
  if (param.pfnAlloc == nullptr && param.nHeapSize < minPoolBytes) return kRtNoMemory;
  if (param.pfnAlloc != nullptr && param.pfnFree == nullptr) return kRtBadArgument;
  if (param.pfnOpen == nullptr || param.pfnClose == nullptr || param.pfnRead == nullptr) {
    return kRtBadArgument;
  }

  building.byteOrderFlag = -1;
  building.poolA = RtPoolLayout(param.pHeap, param.nHeapSize);
  building.poolB = RtPoolLayout(param.pHeap2, param.nHeap2Size);
  // A pool A too small to lay out is no memory at all when it is the only
  // memory there is.
  if (building.poolA == nullptr && param.pfnAlloc == nullptr) return kRtNoMemory;

  void* memory = RtAllocRecord(building.poolA, building.poolB, param, &building.systemBlocks);
  if (memory == nullptr) return kRtNoMemory;

  const int32_t notify = param.pfnLock != nullptr ? 1 : 0;
  for (int32_t& flag : building.notifyFlags) flag = notify;
  *out = new (memory) EngineRuntime(building);
  return kRtOk;
}

void RtDestroy(EngineRuntime* rt) {
  if (rt == nullptr) return;
  if (rt->reservedBlock != nullptr) {
    RtFree(rt, rt->reservedBlock);
    rt->reservedBlock = nullptr;
  }
  while (EngineResource* head = rt->openResources) {
    RtCloseResource(head);
    // A resource whose owner is another runtime would leave this list as it
    // is; stop rather than loop.
    if (rt->openResources == head) break;
  }

  // The record may itself be a system block: everything below works on a
  // copy, and the record is cleared before its memory can go.
  EngineRuntime copy = *rt;
  *rt = EngineRuntime{};
  RtBlockHeader* block = copy.param.pfnFree != nullptr ? copy.systemBlocks : nullptr;
  while (block != nullptr) {
    RtBlockHeader* older = block->next;
    copy.param.pfnFree(copy.param.pUserData, reinterpret_cast<uint8_t*>(block) - block->distance);
    block = older;
  }
  if (copy.param.pfnLock != nullptr) {
    copy.param.pfnLock(copy.param.pUserData, &copy, kRtLockTeardown, 0, 0);
  }
}

void* RtAlloc(EngineRuntime* rt, uint32_t bytes) {
  if (rt == nullptr) return nullptr;
  NotifyHeap(rt, kRtLockBefore);
  void* memory = nullptr;
  if (RtBlockHeader* block = RtPoolBestFit(rt->poolA, bytes)) {
    block->kind = kRtBlockPoolA;
    memory = RtPayloadOf(block);
  } else if (RtBlockHeader* system = RtSysAlloc(rt->param, &rt->systemBlocks, bytes)) {
    memory = RtPayloadOf(system);
  }
  NotifyHeap(rt, kRtLockAfter);
  return memory;
}

void RtFree(EngineRuntime* rt, void* memory) {
  if (rt == nullptr || memory == nullptr) return;
  RtBlockHeader* header = RtHeaderOf(memory);
  if (header->kind == kRtBlockStatic) return;
  NotifyHeap(rt, kRtLockBefore);
  switch (header->kind) {
    case kRtBlockPoolA:
      RtPoolRelease(rt->poolA, header);
      break;
    case kRtBlockPoolB:
      RtPoolRelease(rt->poolB, header);
      break;
    case kRtBlockSystem:
      RtSysFree(rt->param, &rt->systemBlocks, header);
      break;
    default:
      break;
  }
  NotifyHeap(rt, kRtLockAfter);
}

int32_t RtCreateOrShare(EngineRuntime** outRuntime, int32_t* outOwnRuntime,
                        EngineInitParam* blockOrRuntime, uint32_t minPoolBytes) {
  if (outRuntime == nullptr || outOwnRuntime == nullptr) return kRtBadArgument;
  *outRuntime = nullptr;
  *outOwnRuntime = 0;
  if (blockOrRuntime == nullptr) return kRtBadArgument;
  if (blockOrRuntime->nRuntimeMark != 0) {
    // The block is the first member of a runtime record (standard layout):
    // the two pointers are interconvertible.
    *outRuntime = reinterpret_cast<EngineRuntime*>(blockOrRuntime);
    return kRtOk;
  }
  EngineRuntime* created = nullptr;
  const int32_t result = RtCreate(&created, blockOrRuntime, minPoolBytes);
  if (result != kRtOk) return result;
  created->param.nRuntimeMark = -1;
  *outRuntime = created;
  *outOwnRuntime = -1;
  return kRtOk;
}

void RtDestroyIfOwned(EngineRuntime* rt, int32_t ownRuntime) {
  if (ownRuntime != 0) RtDestroy(rt);
}

}  // namespace Corvane::Engines
