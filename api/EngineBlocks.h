// The initialisation blocks that the library hands to its in-house engines
// (the audio-quality and voice-activity engines, and the evaluation engine),
// the per-resource-file record of the evaluation engine, and the forms of
// the host callbacks written into them.
//
// The blocks are native structures of this build: their fields keep the
// order the engines were designed around, the 32-bit words stay 32-bit and
// the pointers are native (64-bit) pointers. An engine therefore checks a
// block's size against sizeof of the structure, never against a fixed byte
// count, and every field is reached by name.
//
// The library never gives an engine work memory of its own: every engine
// allocation goes through the allocation callback. Resource, lock and
// mapping callbacks are not used by this library and stay null.
#pragma once

#include <cstdint>

namespace Corvane::SoundUtility {

// Allocates `size` bytes; `reserved` is 0 from the engines and is ignored.
// Null when memory is exhausted.
using EngineAllocFn = void* (*)(void* user, uint32_t reserved, uint32_t size);
// Returns memory from the allocation callback.
using EngineFreeFn = void (*)(void* user, void* memory);
// Opens a file named by a narrow (UTF-8) path; null on failure.
using EngineOpenFn = void* (*)(void* user, const char* path);
// Closes a file from the open callback; non-zero when it was closed.
using EngineCloseFn = int32_t (*)(void* user, void* file);
// Reads (or writes) `count` bytes at `offset` from the start of the file, or
// at the current position when `offset` is -1; non-zero when every byte was
// moved.
using EngineReadFn = int32_t (*)(void* user, void* file, void* buffer, int32_t offset, uint32_t count);
// Reads `count` bytes at `offset` from the start of a resource file; non-zero
// when every byte was read.
using OrvuResReadFn = int32_t (*)(void* file, void* buffer, int32_t offset, uint32_t count);
// Gives a pointer to `size` bytes at `offset` of a resource held in memory,
// null when it cannot.
using OrvuResMapFn = const void* (*)(void* file, int32_t offset, uint32_t size);
// The heap notification of the audio-quality and voice-activity engines,
// called as (user, runtime, code, 0, 0); non-zero switches it off.
using EngineLockFn = int32_t (*)(void* user, void* runtime, uint32_t code, uint32_t arg1, uint32_t arg2);
// Opens the evaluation engine's session-state file, called as (user, wide
// name, 1, 3); null when there is no such file.
using OrvuStateOpenFn = void* (*)(void* user, const char16_t* name, uint32_t access, uint32_t share);
// Gives an in-memory image of the evaluation engine's session-state file
// and stores its size in bytes through `size`; null when there is none. The
// image stays the host's until the block's pfnUnmap gets it back.
using OrvuStateMapFn = const void* (*)(void* user, const char16_t* name, uint32_t* size);
// The evaluation engine's notification, called as (user, 0, code, argument,
// data).
using OrvuNotifyFn = int32_t (*)(void* user, void* runtime, uint32_t code, uint32_t argument, void* data);
// A callback slot whose form this library never relies on (it always
// leaves it null).
using EngineOpaqueFn = void (*)();

// The initialisation block of the audio-quality engine and of the
// voice-activity engine.
struct EngineInitParam {
  // sizeof(EngineInitParam); engines refuse a smaller block (code 3).
  uint32_t nSize;
  void* pReserved1;
  // -1 (all bits set) in a block from the library.
  int32_t nReserved2;
  // Optional work memory; null from the library.
  void* pHeap;
  // Its size in bytes; with pfnAlloc null it must reach the engine's
  // minimum (40960 bytes audio-quality, 409600 voice-activity), else code 7.
  uint32_t nHeapSize;
  void* pHeap2;
  uint32_t nHeap2Size;
  uint32_t nReserved7;
  uint32_t nReserved8;
  // 0 in a block from the library; -1 in an engine's own runtime record,
  // which begins with a copy of this block.
  int32_t nRuntimeMark;
  uint32_t nReserved10;
  // With pHeap also null the engine refuses the block (code 7).
  EngineAllocFn pfnAlloc;
  // Required when pfnAlloc is set (else code 3).
  EngineFreeFn pfnFree;
  EngineOpaqueFn pfnMap;
  EngineFreeFn pfnUnmap;
  // The four file callbacks; open, close and read are required (code 3).
  EngineOpenFn pfnOpen;
  EngineCloseFn pfnClose;
  EngineReadFn pfnRead;
  EngineReadFn pfnWrite;
  EngineLockFn pfnLock;
  // The first argument of every callback.
  void* pUserData;
};

// One resource file of the evaluation engine.
struct OrvuResource {
  // The open file, the first argument of pfnRead and pfnMap.
  void* hFile;
  OrvuResReadFn pfnRead;
  OrvuResMapFn pfnMap;
  uint32_t nReserved3;
  // An optional read cache: one state byte per page entry (0xFF = empty)
  // and the page memory. Without both, every range is read through pfnRead.
  uint8_t* pPageState;
  uint8_t* pPages;
  // Powers of two.
  uint32_t nPageSize;
  uint32_t nPageCount;
  // State entries beyond nPageCount.
  uint32_t nExtraPages;
};

// The creation block of the evaluation engine.
struct OrvuInitBlock {
  // sizeof(OrvuInitBlock); the engine refuses a smaller block (0x80000003).
  uint32_t nSize;
  void* pReserved1;
  // Non-zero: a checksum stored in the session-state file is verified; 0
  // from the library.
  uint32_t bCheckSum;
  void* pWorkMem;
  // With pfnAlloc null it must be at least 409600; with neither buffer nor
  // pfnAlloc the engine refuses the block (0x80000004).
  uint32_t nWorkMemSize;
  EngineAllocFn pfnAlloc;
  // Required when pfnAlloc is set (else 0x80000003).
  EngineFreeFn pfnFree;
  OrvuStateMapFn pfnMap;
  // Gives a mapped image back; may be null.
  EngineFreeFn pfnUnmap;
  OrvuStateOpenFn pfnOpen;
  EngineCloseFn pfnClose;
  EngineReadFn pfnRead;
  EngineReadFn pfnWrite;
  // When set, every engine heap operation is bracketed by codes 265 and 266.
  OrvuNotifyFn pfnNotify;
  // Two consecutive records: the acoustic model, then the front-end
  // dictionary.
  OrvuResource* pResources;
  void* pUserData;
};

}  // namespace Corvane::SoundUtility
