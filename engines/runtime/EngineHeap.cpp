/*
 * Carves memory into blocks that carry their own headers, so the chain of headers is the pool's
 * only bookkeeping. A pool starts as one free block, best-fit searches split it and releases join
 * it again. The search leaves the block marked free, so the caller must write the kind before the
 * next search. That kind later tells RtFree whether to walk a pool chain or the system list.
 */
#include "engines/runtime/EngineHeap.h"

#include <cstddef>
#include <new>

namespace Corvane::Engines {

namespace {

RtBlockHeader* NewHeader(uint8_t* at, uint8_t kind, uint32_t size, RtBlockHeader* next) {
  auto* header = new (at) RtBlockHeader{};
  header->kind = kind;
  header->size = size;
  header->next = next;
  return header;
}

uint8_t* BytesOf(RtBlockHeader* header) { return reinterpret_cast<uint8_t*>(header); }

// Bytes from `address` to the next 16-byte boundary (0 to 15).
uint32_t AlignSkip(const void* address) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(address);
  return static_cast<uint32_t>((kRtGranuleBytes - (value % kRtGranuleBytes)) % kRtGranuleBytes);
}

}  // namespace

RtBlockHeader* RtPoolLayout(void* buffer, uint32_t bufferBytes) {
  if (buffer == nullptr) return nullptr;
  const uint32_t skip = AlignSkip(buffer);
  if (bufferBytes < skip) return nullptr;
  const uint32_t usable = (bufferBytes - skip) / kRtGranuleBytes * kRtGranuleBytes;
  // The smallest pool is 48 usable bytes. A 100-byte buffer starting 4 past a boundary skips 12,
  // rounds 88 down to 80 and yields one free block of 64.
  if (usable < kRtHeaderBytes + kRtMinBlockBytes) return nullptr;
  return NewHeader(static_cast<uint8_t*>(buffer) + skip, kRtBlockFree, usable - kRtHeaderBytes,
                   nullptr);
}

uint32_t RtPoolNeed(uint32_t requestBytes) {
  // In 64 bits: a request near 2^32 must not wrap to a tiny block.
  uint64_t need = (uint64_t{requestBytes} + kRtGranuleBytes - 1) / kRtGranuleBytes * kRtGranuleBytes;
  if (need < kRtMinBlockBytes) need = kRtMinBlockBytes;
  // Requests above 0xFFFFFFF0 round up to 2^32 and end here; 0 can mean failure because every
  // valid need is at least 32.
  if (need > UINT32_MAX) return 0;
  return static_cast<uint32_t>(need);
}

RtBlockHeader* RtPoolBestFit(RtBlockHeader* pool, uint32_t requestBytes) {
  const uint32_t need = RtPoolNeed(requestBytes);
  if (need == 0) return nullptr;
  RtBlockHeader* best = nullptr;
  for (RtBlockHeader* block = pool; block != nullptr; block = block->next) {
    if (block->kind != kRtBlockFree || block->size < need) continue;
    // Strictly smaller: among equal sizes the first in address order stays.
    if (best == nullptr || block->size < best->size) best = block;
  }
  if (best == nullptr) return nullptr;

  const uint64_t slack = need < kRtSplitSlackCapBytes ? need : kRtSplitSlackCapBytes;
  // A need of 64 takes a block of up to 64 + 64 + 16 = 144 bytes whole; a need of 4096 hits the
  // slack cap and takes up to 5136.
  if (uint64_t{best->size} <= uint64_t{need} + slack + kRtHeaderBytes) return best;

  // best->size > need + slack + 16 >= need + 48: both parts keep at least a
  // minimum block, and both stay multiples of 16.
  const uint32_t rest = best->size - need - kRtHeaderBytes;
  if (need > kRtFrontSplitAboveBytes) {
    RtBlockHeader* back = NewHeader(BytesOf(best) + kRtHeaderBytes + need, kRtBlockFree, rest,
                                    best->next);
    best->next = back;
    best->size = need;
    return best;
  }
  // The new block's payload ends where the old payload ended.
  RtBlockHeader* back = NewHeader(BytesOf(best) + best->size - need, kRtBlockFree, need, best->next);
  best->next = back;
  best->size = rest;
  return back;
}

void RtPoolRelease(RtBlockHeader* pool, RtBlockHeader* header) {
  RtBlockHeader* previous = nullptr;
  RtBlockHeader* block = pool;
  while (block != nullptr && block != header) {
    previous = block;
    block = block->next;
  }
  if (block == nullptr) return;

  RtBlockHeader* survivor = block;
  // Merging backwards first lets the forward step below work on whichever header survived. Freeing
  // 64 between free blocks of 32 and 32 gives 32 + 16 + 64 = 112, then 160. Each merge also
  // regains the absorbed header's 16 bytes.
  if (previous != nullptr && previous->kind == kRtBlockFree) {
    previous->size += kRtHeaderBytes + block->size;
    previous->next = block->next;
    survivor = previous;
  }
  RtBlockHeader* following = survivor->next;
  if (following != nullptr && following->kind == kRtBlockFree) {
    survivor->size += kRtHeaderBytes + following->size;
    survivor->next = following->next;
  }
  survivor->kind = kRtBlockFree;
}

RtBlockHeader* RtSysAlloc(const EngineInitParam& callbacks, RtBlockHeader** inoutList,
                          uint32_t requestBytes) {
  if (callbacks.pfnAlloc == nullptr) return nullptr;
  if (requestBytes > UINT32_MAX - kRtSystemExtraBytes) return nullptr;
  void* memory = callbacks.pfnAlloc(callbacks.pUserData, 0, requestBytes + kRtSystemExtraBytes);
  if (memory == nullptr) return nullptr;
  const uint32_t skip = AlignSkip(memory);
  RtBlockHeader* header = NewHeader(static_cast<uint8_t*>(memory) + skip, kRtBlockSystem,
                                    requestBytes + kRtGranuleBytes - 1, *inoutList);
  // The skip must be kept, since RtSysFree and RtDestroy subtract it to recover the pointer the
  // allocator returned.
  header->distance = static_cast<uint8_t>(skip);
  *inoutList = header;
  return header;
}

void RtSysFree(const EngineInitParam& callbacks, RtBlockHeader** inoutList, RtBlockHeader* header) {
  RtBlockHeader** link = inoutList;
  while (*link != nullptr && *link != header) link = &(*link)->next;
  if (*link == nullptr) return;
  *link = header->next;
  // Without pfnFree the block still leaves the list, but its memory is not handed back.
  if (callbacks.pfnFree != nullptr) {
    callbacks.pfnFree(callbacks.pUserData, BytesOf(header) - header->distance);
  }
}

}  // namespace Corvane::Engines
