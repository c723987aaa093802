#include "workers/RecBlockRing.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Corvane::SoundUtility {

RecBlockRing::RecBlockRing(int32_t count) {
  const int32_t n = std::clamp(count, int32_t{1}, kMaxBlocks);
  _blocks.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) _blocks.emplace_back(new char[kBlockBytes]());
}

bool RecBlockRing::Grow(int32_t count, int64_t firstUnread, int64_t lastUnread) {
  const int32_t oldCount = Count();
  const int32_t newCount = std::min(count, kMaxBlocks);
  if (newCount <= oldCount) return false;
  // Everything that can fail is allocated first; the re-laying below only
  // moves pointers, so a failure leaves the ring as it was.
  std::vector<std::unique_ptr<char[]>> next;
  std::vector<std::unique_ptr<char[]>> fresh;
  try {
    next.resize(static_cast<size_t>(newCount));
    fresh.reserve(static_cast<size_t>(newCount - oldCount));
    for (int32_t i = oldCount; i < newCount; ++i) fresh.emplace_back(new char[kBlockBytes]());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int64_t i = firstUnread; i <= lastUnread; ++i) {
    next[static_cast<size_t>(i % newCount)] = std::move(_blocks[static_cast<size_t>(i % oldCount)]);
  }
  // The old blocks that held nothing unread, then the fresh ones, fill the
  // free places.
  size_t spare = 0;
  for (auto& slot : next) {
    if (slot) continue;
    while (spare < _blocks.size() && !_blocks[spare]) ++spare;
    if (spare < _blocks.size()) {
      slot = std::move(_blocks[spare++]);
    } else {
      slot = std::move(fresh.back());
      fresh.pop_back();
    }
  }
  _blocks = std::move(next);
  return true;
}

}  // namespace Corvane::SoundUtility
