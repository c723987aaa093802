// The scratch arena of the resource reader and of the text front-end: a
// caller's block with allocations from both ends, and the reader context
// (ResEnv) at its top.
//
// Layout after YatArenaInit: the YatArena record at the (aligned) block
// start, the free middle from `low` up to `high`, the ResEnv, and
// kYatArenaTailBytes left free at the end. Bottom allocations move `low` up,
// top allocations move `high` down (or, while `nested` is set, the nested
// region's own `high`, down to its `low`). Sizes are rounded up to
// kYatArenaAlign, which keeps every record that holds pointers aligned.
// Releases hand the same sizes back in the reverse order of the
// allocations at the same end; the arena keeps no other record of them.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

struct YatArena {
  // A region laid inside this arena whose top serves top allocations while
  // set; null normally.
  YatArena* nested;
  uint8_t* low;
  uint8_t* high;
};

// The reader context at the top of an arena, which every read takes.
struct ResEnv {
  YatArena* arena;
  // Non-zero while all is well: 1 after a successful read, 0 after a failed
  // one (and after a failure of the text front-end).
  uint32_t status;
  // Kept by the text front-end for its own settings; zero after init.
  uint32_t ownerWords[3];
  void* ownerInstance;
  uint8_t ownerBytes[8];
};

constexpr uint32_t kYatArenaAlign = 8;
constexpr uint32_t kYatArenaTailBytes = kYatArenaAlign;
// YatArenaInit gives no env when less than this would stay between the
// arena record and the env.
constexpr uint32_t kYatArenaMinFreeBytes = 32;
// The text front-end router's work page. Its second pointer-sized word holds
// the page's own end.
constexpr uint32_t kYatArenaPageBytes = 38008;
static_assert(kYatArenaPageBytes % kYatArenaAlign == 0, "the page keeps the top aligned");

// Lays an arena over `size` bytes at `block`; the env (cleared, status 1)
// or null when the block is too small.
ResEnv* YatArenaInit(void* block, uint32_t size);

// `size` bytes from the bottom, or null.
void* YatArenaAlloc(uint32_t size, YatArena* arena);
// `size` bytes from the top (of the nested region while one is linked), or
// null.
void* YatArenaAllocTop(uint32_t size, YatArena* arena);
// A kYatArenaPageBytes region from the top with its end mark, or null.
void* YatArenaAllocPage(YatArena* arena);

// Give back the newest allocation of `size` bytes at either end.
void YatArenaRelease(uint32_t size, YatArena* arena);
void YatArenaReleaseTop(uint32_t size, YatArena* arena);

// Bytes between low and high.
uint32_t YatArenaFreeBytes(const YatArena* arena);

}  // namespace Corvane::Evaluation
