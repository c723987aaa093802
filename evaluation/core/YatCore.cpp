#include "evaluation/core/YatCore.h"

#include <cstring>
#include <new>

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatSesFile.h"

namespace Corvane::Evaluation {

namespace {

using Engines::EngineInitParam;

// The runtime heap's callback-block functions take their allocator from an
// engine block; this is the same allocator seen through one.
EngineInitParam AllocatorOf(const OrvuInitBlock& block) {
  EngineInitParam callbacks{};
  callbacks.pfnAlloc = block.pfnAlloc;
  callbacks.pfnFree = block.pfnFree;
  callbacks.pUserData = block.pUserData;
  return callbacks;
}

void NotifyHeap(YatCore* core, uint32_t code) {
  if (core->heapLockFlag == 0 || core->block.pfnNotify == nullptr) return;
  if (core->block.pfnNotify(core->block.pUserData, core, code, 0, nullptr) != 0) {
    core->heapLockFlag = 0;
  }
}

// The pool first, then a callback block; no notices.
void* AllocQuietly(YatCore* core, uint32_t size) {
  if (YatBlockHeader* block = Engines::RtPoolBestFit(core->mainPool, size)) {
    block->kind = kYatTagPool;
    return Engines::RtPayloadOf(block);
  }
  const EngineInitParam callbacks = AllocatorOf(core->block);
  if (YatBlockHeader* block = Engines::RtSysAlloc(callbacks, &core->callbackBlocks, size)) {
    return Engines::RtPayloadOf(block);
  }
  return nullptr;
}

}  // namespace

OrvuCode YatCoreCreate(OrvuInstance** outHandle, const OrvuInitBlock* block) {
  if (outHandle == nullptr) return qvORVU_ERR_ARGUMENT;
  *outHandle = nullptr;
  if (block == nullptr) return qvORVU_ERR_ARGUMENT;
  // The size word is checked before the copy, so that a block shorter than
  // this build's structure is never read beyond its first word.
  if (block->nSize < sizeof(OrvuInitBlock)) return qvORVU_ERR_ARGUMENT;
  YatCore local{};
  std::memcpy(&local.block, block, sizeof(OrvuInitBlock));
  const OrvuInitBlock& b = local.block;

  if (b.pWorkMem == nullptr && b.pfnAlloc == nullptr) return qvORVU_ERR_MEMORY;
  if (b.pfnAlloc == nullptr && b.nWorkMemSize < kYatMinWorkMemBytes) return qvORVU_ERR_MEMORY;
  if (b.pfnAlloc != nullptr && b.pfnFree == nullptr) return qvORVU_ERR_ARGUMENT;

  // With pfnAlloc any work memory is accepted, but one too small for a
  // header and a minimum block gives no pool (its size would wrap).
  local.mainPool = Engines::RtPoolLayout(b.pWorkMem, b.nWorkMemSize);

  void* memory = AllocQuietly(&local, sizeof(OrvuInstance));
  if (memory == nullptr) return qvORVU_ERR_MEMORY;
  auto* instance = new (memory) OrvuInstance{};
  instance->core = local;
  instance->core.heapLockFlag = b.pfnNotify != nullptr ? 1 : 0;
  *outHandle = instance;
  return qvORVU_OK;
}

void YatCoreDestroy(OrvuInstance* instance) {
  if (instance == nullptr) return;
  YatCore* core = YatCoreOf(instance);
  while (YatSesFile* newest = core->openFiles) {
    YatSesFileClose(newest);
    // A record that would not leave the list must not stop the teardown.
    if (core->openFiles == newest) break;
  }

  YatCoreSnapshot snapshot{};
  snapshot.core = instance->core;
  snapshot.nMagic = instance->nMagic;
  snapshot.nMode = instance->nMode;
  const OrvuParamBlock& p = instance->params;
  const uint32_t firstWords[6] = {p.modeWord0,  p.responseTimeoutMs, p.maxSpeechSeconds,
                                  p.vadSwitch, p.silenceWaitMs,     p.reserved5};
  std::memcpy(snapshot.paramWords, firstWords, sizeof firstWords);

  instance->core = YatCore{};
  instance->nMagic = 0;
  instance->nMode = 0;
  instance->params.modeWord0 = 0;
  instance->params.responseTimeoutMs = 0;
  instance->params.maxSpeechSeconds = 0;
  instance->params.vadSwitch = 0;
  instance->params.silenceWaitMs = 0;
  instance->params.reserved5 = 0;

  // The instance itself may be among these blocks: from here on only the
  // snapshot is read.
  const OrvuInitBlock& b = snapshot.core.block;
  YatBlockHeader* block = b.pfnFree != nullptr ? snapshot.core.callbackBlocks : nullptr;
  while (block != nullptr) {
    YatBlockHeader* older = block->next;
    b.pfnFree(b.pUserData, reinterpret_cast<uint8_t*>(block) - block->distance);
    block = older;
  }
  if (b.pfnNotify != nullptr) b.pfnNotify(b.pUserData, &snapshot, kYatNoticeDestroyed, 0, nullptr);
}

void* YatHeapAlloc(YatCore* core, uint32_t size) {
  if (core == nullptr) return nullptr;
  NotifyHeap(core, kYatNoticeHeapEnter);
  void* memory = AllocQuietly(core, size);
  NotifyHeap(core, kYatNoticeHeapLeave);
  return memory;
}

void YatHeapFree(YatCore* core, void* memory) {
  if (core == nullptr || memory == nullptr) return;
  YatBlockHeader* header = Engines::RtHeaderOf(memory);
  if (header->kind == kYatTagKeep) return;
  NotifyHeap(core, kYatNoticeHeapEnter);
  if (header->kind == kYatTagPool) {
    Engines::RtPoolRelease(core->mainPool, header);
  } else if (header->kind == kYatTagCallback) {
    Engines::RtSysFree(AllocatorOf(core->block), &core->callbackBlocks, header);
  }
  NotifyHeap(core, kYatNoticeHeapLeave);
}

}  // namespace Corvane::Evaluation
