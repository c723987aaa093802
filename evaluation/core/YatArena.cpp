/*
 * Carves aligned pieces out of a single caller-supplied block by moving two pointers towards each
 * other. YatArenaInit puts the record and the env inside that block, so the block must outlive
 * both. Allocations and releases round sizes through the same helper, which lets a release undo an
 * allocation from its size alone. Top calls pick their region anew each time, so `nested` must not
 * change between a top allocation and its release.
 */
#include "evaluation/core/YatArena.h"

#include <cstddef>
#include <new>

namespace Corvane::Evaluation {

namespace {

// `size` rounded up to the alignment, in 64 bits so that a size near 2^32
// cannot wrap to a small one.
uint64_t Rounded(uint32_t size) {
  return (uint64_t{size} + kYatArenaAlign - 1) / kYatArenaAlign * kYatArenaAlign;
}

// The outer modulo turns the 8 of an already aligned address into 0; an address ending in 3 gives
// 5.
uint32_t SkipToAlign(const void* address) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(address);
  return static_cast<uint32_t>((kYatArenaAlign - value % kYatArenaAlign) % kYatArenaAlign);
}

YatArena* TopOwner(YatArena* arena) { return arena->nested != nullptr ? arena->nested : arena; }

}  // namespace

ResEnv* YatArenaInit(void* block, uint32_t size) {
  if (block == nullptr) return nullptr;
  const uint32_t skip = SkipToAlign(block);
  if (size < skip) return nullptr;
  const uint64_t usable = (uint64_t{size} - skip) / kYatArenaAlign * kYatArenaAlign;
  const uint64_t header = Rounded(sizeof(YatArena));
  const uint64_t env = Rounded(sizeof(ResEnv));
  // With 8-byte pointers the sum is 24 + 32 + 40 + 8 = 104 usable bytes.
  if (usable < header + kYatArenaMinFreeBytes + env + kYatArenaTailBytes) return nullptr;
  uint8_t* start = static_cast<uint8_t*>(block) + skip;
  uint8_t* top = start + usable - kYatArenaTailBytes - env;
  auto* arena = new (start) YatArena{};
  arena->nested = nullptr;
  arena->low = start + header;
  arena->high = top;
  auto* context = new (top) ResEnv{};
  context->arena = arena;
  context->status = 1;
  return context;
}

void* YatArenaAlloc(uint32_t size, YatArena* arena) {
  if (arena == nullptr) return nullptr;
  const uint64_t need = Rounded(size);
  // The gap is tested before `low` moves, so a refused request changes nothing.
  if (need > static_cast<uint64_t>(arena->high - arena->low)) return nullptr;
  uint8_t* p = arena->low;
  arena->low += need;
  return p;
}

void* YatArenaAllocTop(uint32_t size, YatArena* arena) {
  if (arena == nullptr) return nullptr;
  YatArena* owner = TopOwner(arena);
  const uint64_t need = Rounded(size);
  if (need > static_cast<uint64_t>(owner->high - owner->low)) return nullptr;
  owner->high -= need;
  return owner->high;
}

void* YatArenaAllocPage(YatArena* arena) {
  auto* page = static_cast<uint8_t*>(YatArenaAllocTop(kYatArenaPageBytes, arena));
  if (page == nullptr) return nullptr;
  uint8_t* end = page + kYatArenaPageBytes;
  // The second word of the page.
  new (page + sizeof(uint8_t*)) uint8_t*(end);
  return page;
}

void YatArenaRelease(uint32_t size, YatArena* arena) {
  if (arena == nullptr) return;
  // Pass the size that was asked for: 13 took 16 bytes and gives 16 back.
  arena->low -= Rounded(size);
}

void YatArenaReleaseTop(uint32_t size, YatArena* arena) {
  if (arena == nullptr) return;
  TopOwner(arena)->high += Rounded(size);
}

uint32_t YatArenaFreeBytes(const YatArena* arena) {
  return static_cast<uint32_t>(arena->high - arena->low);
}

}  // namespace Corvane::Evaluation
