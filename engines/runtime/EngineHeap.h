// The heap of the engine runtime: caller pools laid out as chains of blocks,
// best-fit allocation from a pool, and blocks from the host's allocator
// ("system blocks").
//
// Every block has a 16-byte header in front of its payload; the caller gets
// the address just behind the header. Pool chains start 16-byte aligned and
// every block size is a multiple of 16, so every header and every payload is
// 16-byte aligned (what 64-bit pointers and SIMD loads of the engines need);
// a system block's header is placed at the first 16-byte boundary of what
// the allocator returned.
//
// A pool is a chain of contiguous blocks in address order that covers the
// laid-out part of its buffer. Free and used blocks alternate freely, but a
// release always merges a freed block with free neighbours, so two free
// neighbours never remain. System blocks form a separate list, newest first.
//
// None of these functions notifies the host's lock callback; the runtime
// (EngineRuntime.h) brackets them.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

// Block kinds (header byte 0).
enum RtBlockKind : uint8_t {
  kRtBlockFree = 0,
  kRtBlockPoolA = 1,
  kRtBlockSystem = 2,
  kRtBlockPoolB = 3,
  // Never freed; no code of the engines makes one, RtFree leaves it alone.
  kRtBlockStatic = 4,
};

struct RtBlockHeader {
  uint8_t kind;
  // System blocks: bytes from the allocator's pointer to this header (0 to
  // 15); 0 in pools.
  uint8_t distance;
  uint8_t reserved[2];
  // Pool blocks: payload bytes (a multiple of 16). System blocks: the bytes
  // behind the header in the allocation (requested size + 15).
  uint32_t size;
  // Pools: the next block in address order; system blocks: the next older
  // system block. Null at the end.
  RtBlockHeader* next;
};

constexpr uint32_t kRtHeaderBytes = 16;
static_assert(sizeof(RtBlockHeader) == kRtHeaderBytes, "heap headers are 16 bytes");
// Block sizes are rounded up to this and never fall below kRtMinBlockBytes.
constexpr uint32_t kRtGranuleBytes = 16;
constexpr uint32_t kRtMinBlockBytes = 32;
// A free block is handed out whole while its surplus over the request stays
// at most min(need, kRtSplitSlackCapBytes) + one header.
constexpr uint32_t kRtSplitSlackCapBytes = 1024;
// Requests above this are cut from the front of a free block, smaller ones
// from its back (large buffers then collect at the low end of a pool).
constexpr uint32_t kRtFrontSplitAboveBytes = 131072;
// What a system block asks of the allocator beyond the request: its header
// and the worst alignment skip.
constexpr uint32_t kRtSystemExtraBytes = kRtHeaderBytes + kRtGranuleBytes - 1;

inline void* RtPayloadOf(RtBlockHeader* header) {
  return reinterpret_cast<uint8_t*>(header) + kRtHeaderBytes;
}
inline RtBlockHeader* RtHeaderOf(void* payload) {
  return reinterpret_cast<RtBlockHeader*>(static_cast<uint8_t*>(payload) - kRtHeaderBytes);
}

// Lays one free block over a caller's buffer: its header at the first
// 16-byte boundary, its size what is left rounded down to 16, less the
// header. A buffer that cannot hold a header and a minimum block after the
// alignment skip is not laid out: the result is null.
RtBlockHeader* RtPoolLayout(void* buffer, uint32_t bufferBytes);

// The payload size a pool block needs for `requestBytes`: rounded up to 16
// and at least kRtMinBlockBytes. 0 when the rounded size does not fit 32 bits
// (no such block can exist).
uint32_t RtPoolNeed(uint32_t requestBytes);

// Best fit in the chain at `pool` (null: none): among free blocks of at least
// the need, the smallest, the first in address order among equals. Splits a
// block with too much surplus (see the constants above). Returns the block to
// hand out, still marked free (the caller writes the kind), or null.
RtBlockHeader* RtPoolBestFit(RtBlockHeader* pool, uint32_t requestBytes);

// Returns a block to the chain at `pool`, merging it with free neighbours.
// A header that is not in the chain changes nothing.
void RtPoolRelease(RtBlockHeader* pool, RtBlockHeader* header);

// A system block from the allocator of `callbacks`, pushed onto the front of
// `inoutList`; null without an allocator, when it fails, or when the request
// plus kRtSystemExtraBytes does not fit 32 bits.
RtBlockHeader* RtSysAlloc(const EngineInitParam& callbacks, RtBlockHeader** inoutList,
                          uint32_t requestBytes);

// Unlinks a system block from `inoutList` and gives the allocator back its
// own pointer. A header that is not in the list changes nothing.
void RtSysFree(const EngineInitParam& callbacks, RtBlockHeader** inoutList, RtBlockHeader* header);

}  // namespace Corvane::Engines
