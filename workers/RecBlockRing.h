// The blocks of the capture cache: a ring of separately allocated 3200-byte
// blocks that grows by appending blocks, up to 8192 of them (819.2 s of
// 16 kHz 16-bit mono sound). The block of stream index i lies at position
// i mod the block count. Not thread-safe: the cache guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane::SoundUtility {

class RecBlockRing {
 public:
  static constexpr int32_t kBlockBytes = 3200;
  static constexpr int32_t kInitialBlocks = 8;
  static constexpr int32_t kMaxBlocks = 8192;

  // Allocates `count` blocks (clamped to 1..kMaxBlocks); throws
  // std::bad_alloc like any allocation.
  explicit RecBlockRing(int32_t count = kInitialBlocks);
  RecBlockRing(const RecBlockRing&) = delete;
  RecBlockRing& operator=(const RecBlockRing&) = delete;

  int32_t Count() const { return static_cast<int32_t>(_blocks.size()); }

  // Grows to min(`count`, kMaxBlocks) blocks. The blocks of the stream
  // indices firstUnread..lastUnread (a run of at most Count() indices) are
  // re-laid so that each is found at its index mod the new count. False,
  // with nothing changed, when the ring cannot grow (already at the bound,
  // `count` not larger, or out of memory).
  bool Grow(int32_t count, int64_t firstUnread, int64_t lastUnread);

  // The block of a stream index (index >= 0).
  char* Block(int64_t streamIndex) { return _blocks[static_cast<size_t>(streamIndex % Count())].get(); }

 private:
  std::vector<std::unique_ptr<char[]>> _blocks;
};

}  // namespace Corvane::SoundUtility
