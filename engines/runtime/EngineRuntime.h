// The engine runtime: the record on which every engine of the audio-quality
// and voice-activity family runs. It keeps a copy of the host's creation
// block (callbacks and optional memory pools) and serves all memory of the
// engine that created it, and of any engine that shares it.
//
// Memory: pool A (the caller's buffer pHeap/nHeapSize) serves every
// allocation first; what does not fit becomes a system block from
// pfnAlloc. Pool B (pHeap2/nHeap2Size) serves only the runtime record
// itself. Contents are never cleared. See EngineHeap.h for the block layout.
//
// Lock notices: when the block has pfnLock, every RtAlloc and every RtFree
// (but that of a static block) is bracketed by pfnLock(user, runtime, 259,
// 0, 0) and (..., 260, ...); a non-zero answer to either switches the
// notices off for the rest of the runtime's life. RtDestroy always sends 513
// at the end, with the address of a copy of the record (the record itself is
// gone by then).
//
// Lifetime: RtCreate makes the record, one engine global owns it (its word 9,
// nRuntimeMark, is -1 then), other engines may share it, and the owner
// destroys it; the record is invalid afterwards. No lock is taken: one
// runtime is used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engines/runtime/EngineHeap.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

struct EngineResource;

// Lock-callback codes.
constexpr uint32_t kRtLockBefore = 259;
constexpr uint32_t kRtLockAfter = 260;
constexpr uint32_t kRtLockTeardown = 513;

// Index of the heap's flag among the four notify flags; the other three are
// reserved.
constexpr int32_t kRtHeapNotifyFlag = 3;

// The minimum pool A (without an allocator) of each engine.
constexpr uint32_t kRtMinPoolFeatures = 40960;
constexpr uint32_t kRtMinPoolVoiceActivity = 409600;

// The record. It begins with the copy of the creation block, so word 9
// (nRuntimeMark) reads the same through either kind of record: 0 in a
// caller's block, -1 in a runtime an engine created.
struct EngineRuntime {
  EngineInitParam param;
  uint8_t reservedArea1[64];
  // -1: little-endian, the only byte order this library runs on.
  int32_t byteOrderFlag;
  int32_t reserved1;
  // Each 1 when the block has pfnLock; [kRtHeapNotifyFlag] is the heap's.
  int32_t notifyFlags[4];
  RtBlockHeader* poolA;
  RtBlockHeader* poolB;
  RtBlockHeader* systemBlocks;
  // Newest first.
  EngineResource* openResources;
  int32_t openResourceCount;
  int32_t reserved2;
  // Freed at teardown when set; nothing sets it in this library.
  void* reservedBlock;
  int32_t reserved3[4];
  uint8_t reservedArea2[64];
};

// A pointer to a runtime is a pointer to its first member (standard layout),
// which is what lets an engine look at word 9 of "a block or a runtime".
static_assert(std::is_standard_layout_v<EngineRuntime>, "EngineRuntime must be standard layout");
static_assert(std::is_trivially_copyable_v<EngineRuntime>, "EngineRuntime is copied by value");

// Creates a runtime on `block` with pool A minimum `minPoolBytes` (used only
// without an allocator). Stores null through `out` first, the runtime on
// success. Results: 0; 3 for a null argument, nSize below
// sizeof(EngineInitParam), pfnAlloc without pfnFree, or a missing pfnOpen,
// pfnClose or pfnRead; 7 with neither pool A nor pfnAlloc, with pool A below
// the minimum (or too small to lay out) and no pfnAlloc, or with no room for
// the record. Nothing stays allocated after a failure. The new record's
// nRuntimeMark is the block's; RtCreate never shares (see RtCreateOrShare).
int32_t RtCreate(EngineRuntime** out, const EngineInitParam* block, uint32_t minPoolBytes);

// Closes the open resources, returns every system block (newest first, with
// the allocator's own pointer), clears the record and notifies 513. The pool
// buffers are the caller's and are not touched. Null does nothing.
void RtDestroy(EngineRuntime* rt);

// `bytes` of uncleared memory, 16-byte aligned: pool A by best fit, else a
// system block; null when neither has room, or when the size cannot be
// represented (a request near 2^32). Pool B is never searched here.
void* RtAlloc(EngineRuntime* rt, uint32_t bytes);

// Returns memory from RtAlloc. Null is ignored; static blocks are left alone
// without a notice; a pointer that is in no list changes nothing.
void RtFree(EngineRuntime* rt, void* memory);

// The record allocation inside RtCreate, without notices: pool B, else
// pool A, else a system block. Returns the payload or null.
void* RtAllocRecord(RtBlockHeader* poolA, RtBlockHeader* poolB, const EngineInitParam& callbacks,
                    RtBlockHeader** inoutSystemBlocks);

// What an engine initialise does with its "block or runtime" argument,
// looking at word 9 (nRuntimeMark):
//  - 0: a caller's block. RtCreate with `minPoolBytes`; on success the new
//    runtime's mark becomes -1 and *outOwnRuntime -1: the engine destroys it
//    at uninitialise (RtDestroyIfOwned).
//  - otherwise: a runtime made by another engine, whose first member
//    `blockOrRuntime` is. It is used as it is: *outOwnRuntime 0, and this
//    engine never destroys it.
// Results as RtCreate; 3 when an argument is null. On failure *outRuntime is
// null and *outOwnRuntime 0.
int32_t RtCreateOrShare(EngineRuntime** outRuntime, int32_t* outOwnRuntime,
                        EngineInitParam* blockOrRuntime, uint32_t minPoolBytes);

// The block view of a runtime, for handing it to an engine that shares it.
inline EngineInitParam* RtAsBlock(EngineRuntime* rt) { return rt != nullptr ? &rt->param : nullptr; }

// RtDestroy when `ownRuntime` is non-zero (the engine created the runtime);
// a shared runtime stays.
void RtDestroyIfOwned(EngineRuntime* rt, int32_t ownRuntime);

}  // namespace Corvane::Engines
