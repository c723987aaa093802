// An engine creation block over the C heap, for the fuzz targets and the
// benchmarks: pfnAlloc/pfnFree are malloc/free and count the blocks still
// out; there are no files (open answers null, reads give nothing).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engines/runtime/EngineTypes.h"

namespace HeapEngineBlock {

// Blocks handed out and not yet freed, over all blocks of this program.
inline int64_t& Live() {
  static int64_t live = 0;
  return live;
}

inline void* Alloc(void*, uint32_t, uint32_t size) {
  void* memory = std::malloc(size);
  if (memory != nullptr) ++Live();
  return memory;
}
inline void Free(void*, void* memory) {
  if (memory != nullptr) --Live();
  std::free(memory);
}
inline void* Open(void*, const char*) { return nullptr; }
inline int32_t Close(void*, void*) { return 0; }
inline int32_t Read(void*, void*, void*, int32_t, uint32_t) { return 0; }

// A block as the sound workers fill it (nSize, nReserved2 -1) with the
// callbacks above and no user data.
inline Corvane::Engines::EngineInitParam Block() {
  Corvane::Engines::EngineInitParam block{};
  block.nSize = sizeof(block);
  block.nReserved2 = -1;
  block.pfnAlloc = Alloc;
  block.pfnFree = Free;
  block.pfnOpen = Open;
  block.pfnClose = Close;
  block.pfnRead = Read;
  return block;
}

}  // namespace HeapEngineBlock
