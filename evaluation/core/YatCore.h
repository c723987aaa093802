// The core of an evaluation-engine instance: the copy of the host's creation
// block and the engine's private heap, which serves every allocation of the
// engine and of the text front-end that it hosts.
//
// Heap. Every block has a 16-byte header (tag, skip, reserved, size, next
// pointer) in front of its payload, shared in shape and rules with the
// engine runtime's heap (engines/runtime/EngineHeap.h):
//  - the main pool is the work memory of the block, its start rounded up to
//    16 and its size down to 16, laid out as one free block; a work memory
//    too small for a header and the 32-byte minimum is not laid out at all;
//  - a request is served from the pool by best fit (sizes rounded up to 16,
//    at least 32). A free block is handed out whole while its surplus is at
//    most min(need, 1024) + 16 bytes, else it is split: requests up to
//    131072 bytes are cut from its end, larger ones from its front;
//  - what the pool cannot serve comes from pfnAlloc as a callback block: it
//    asks for n + 16 + 15 bytes, puts the header at the first 16-byte
//    boundary and keeps the skip (0-15) in header byte 1. A request that
//    would wrap 32 bits gives null;
//  - frees merge a pool block with its free neighbours, and give a callback
//    block back through pfnFree with the allocator's own pointer.
// Contents are never cleared. Pool blocks never go back to the host: the
// work memory is the host's and is abandoned at destroy.
//
// Lock notices: while the heap-lock flag is set (at create, when the block
// has pfnNotify), every YatHeapAlloc and YatHeapFree (but that of a tag-4
// block) sends (user, handle, 265, 0, null) on entry and (..., 266, ...) on
// exit; a non-zero answer clears the flag for the rest of the instance's
// life.
//
// One instance is used by one thread at a time; the core takes no lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "api/EngineBlocks.h"
#include "engines/runtime/EngineHeap.h"
#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

using OrvuInitBlock = SoundUtility::OrvuInitBlock;
using OrvuResource = SoundUtility::OrvuResource;
using YatBlockHeader = Engines::RtBlockHeader;

struct OrvuInstance;
struct YatSesFile;

// Header byte 0 of a heap block.
constexpr uint8_t kYatTagFree = Engines::kRtBlockFree;
constexpr uint8_t kYatTagPool = Engines::kRtBlockPoolA;
constexpr uint8_t kYatTagCallback = Engines::kRtBlockSystem;
constexpr uint8_t kYatTagReserved = Engines::kRtBlockPoolB;
// Left alone by YatHeapFree (no notices either); no code of the engine
// makes one.
constexpr uint8_t kYatTagKeep = Engines::kRtBlockStatic;
static_assert(kYatTagFree == 0 && kYatTagPool == 1 && kYatTagCallback == 2 && kYatTagReserved == 3 &&
                  kYatTagKeep == 4,
              "the evaluation heap's tags are the runtime heap's kinds");

constexpr uint32_t kYatHeapHeaderBytes = Engines::kRtHeaderBytes;
// Without pfnAlloc the work memory must hold at least this much.
constexpr uint32_t kYatMinWorkMemBytes = 409600;

// Heap-lock notices and the teardown notice (OrvuNotify codes).
constexpr uint32_t kYatNoticeHeapEnter = 265;
constexpr uint32_t kYatNoticeHeapLeave = 266;
constexpr uint32_t kYatNoticeDestroyed = 0;

struct YatCore {
  // The copy of the host's block; only the copy is read after create.
  OrvuInitBlock block;
  uint8_t reserved[64];
  // 1 while heap-lock notices are sent.
  uint32_t heapLockFlag;
  // First header of the main pool, or null.
  YatBlockHeader* mainPool;
  // Every block from pfnAlloc, newest first.
  YatBlockHeader* callbackBlocks;
  // Open session-state files, newest first, and their count.
  YatSesFile* openFiles;
  uint32_t openFileCount;
};

static_assert(std::is_standard_layout_v<YatCore>, "YatCore is the head of the instance");

// Creates an instance on `block`. Stores null through `outHandle` first,
// the instance on success. Codes: 0; 0x80000003 for a null argument, nSize
// below sizeof(OrvuInitBlock), or pfnAlloc without pfnFree; 0x80000004 with
// neither work memory nor pfnAlloc, with less than kYatMinWorkMemBytes of
// work memory and no pfnAlloc, or when the instance does not fit. Nothing
// stays allocated after a failure. The instance is zero but for its core.
OrvuCode YatCoreCreate(OrvuInstance** outHandle, const OrvuInitBlock* block);

// Closes the open session-state files (newest first), clears the core and
// the instance words up to the sixth parameter word, gives every callback
// block back (the instance too, when it is one) and, when the block has
// pfnNotify, sends (user, snapshot, 0, 0, null) last, where the snapshot is
// a copy of those words taken before they were cleared. Null does nothing.
// The instance must not be used afterwards.
void YatCoreDestroy(OrvuInstance* instance);

// `size` bytes of uncleared memory, 16-byte aligned, or null.
void* YatHeapAlloc(YatCore* core, uint32_t size);

// Gives back memory from YatHeapAlloc. Null is ignored; a tag-4 block is
// left alone without notices; a pointer in neither list changes nothing.
void YatHeapFree(YatCore* core, void* memory);

}  // namespace Corvane::Evaluation
