// A seeded random sequence of allocations and frees over the main pool and
// callback blocks, checked after every step against an interval model of
// the live blocks and against the pool's own invariants.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatCore.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;

namespace {

struct Live {
  uint32_t bytes;
  bool inPool;
  uint8_t fill;
};

// The pool's invariants: back to back from the aligned start, address
// order, sizes multiples of 16 and at least 32, no two free neighbours, and
// every used block one of the model's pool blocks.
void CheckPool(const YatCore& core, const uint8_t* workStart, uint32_t workBytes,
               const std::map<uint8_t*, Live>& live, size_t* outUsed) {
  size_t used = 0;
  const YatBlockHeader* previous = nullptr;
  for (const YatBlockHeader* b = core.mainPool; b != nullptr; b = b->next) {
    const auto* at = reinterpret_cast<const uint8_t*>(b);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 16, 0u);
    ASSERT_EQ(b->size % 16, 0u);
    ASSERT_GE(b->size, 32u);
    ASSERT_LE(at + 16 + b->size, workStart + workBytes);
    if (previous != nullptr) {
      ASSERT_EQ(reinterpret_cast<const uint8_t*>(previous) + 16 + previous->size, at) << "not back to back";
      ASSERT_FALSE(previous->kind == kYatTagFree && b->kind == kYatTagFree) << "free neighbours not merged";
    } else {
      ASSERT_EQ(at, workStart);
    }
    if (b->kind == kYatTagPool) {
      ++used;
      auto it = live.find(const_cast<uint8_t*>(at) + 16);
      // The instance is the one used pool block that the model does not
      // hold.
      if (it != live.end()) {
        ASSERT_TRUE(it->second.inPool);
        ASSERT_GE(b->size, it->second.bytes);
      }
    } else {
      ASSERT_EQ(b->kind, kYatTagFree);
    }
    previous = b;
  }
  *outUsed = used;
}

TEST(YatHeapModel, TenThousandRandomStepsKeepTheIntervalsApart) {
  constexpr uint32_t kWorkBytes = 600000;
  std::vector<std::array<uint64_t, 2>> storage(kWorkBytes / 16 + 1);
  // Start off the 16-byte grid, so that the layout has to skip.
  auto* workStart = reinterpret_cast<uint8_t*>(storage.data()) + 5;
  EvalTestHost host;
  OrvuInitBlock block = host.Block(true, true);
  block.pWorkMem = workStart;
  block.nWorkMemSize = kWorkBytes - 5;
  OrvuInstance* instance = nullptr;
  ASSERT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
  YatCore* core = &instance->core;
  auto* poolStart = reinterpret_cast<uint8_t*>(core->mainPool);
  ASSERT_EQ(poolStart, workStart + 11);
  const uint32_t poolBytes = (kWorkBytes - 16) / 16 * 16;

  std::mt19937 random(20260101);
  std::map<uint8_t*, Live> live;
  std::vector<uint8_t*> order;
  int64_t callbackBlocks = 0;
  int64_t callbackAllocations = 0;
  for (int32_t step = 0; step < 10000; ++step) {
    const bool allocate = live.empty() || random() % 100 < 55;
    if (allocate) {
      uint32_t bytes;
      const uint32_t kind = random() % 100;
      if (kind < 70) {
        bytes = 1 + random() % 512;
      } else if (kind < 95) {
        bytes = 513 + random() % 20000;
      } else {
        bytes = 131000 + random() % 140000;  // both sides of the front rule
      }
      auto* p = static_cast<uint8_t*>(YatHeapAlloc(core, bytes));
      ASSERT_NE(p, nullptr) << "step " << step;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      const bool inPool = p >= poolStart && p < poolStart + poolBytes;
      ASSERT_EQ(Corvane::Engines::RtHeaderOf(p)->kind, inPool ? kYatTagPool : kYatTagCallback);
      // No overlap with either neighbour in address order.
      auto next = live.lower_bound(p);
      if (next != live.end()) { ASSERT_LE(p + bytes, next->first) << "step " << step; }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.bytes, p) << "step " << step;
      }
      const auto fill = static_cast<uint8_t>(step);
      std::memset(p, fill, bytes);
      live[p] = Live{bytes, inPool, fill};
      order.push_back(p);
      if (!inPool) {
        ++callbackBlocks;
        ++callbackAllocations;
      }
    } else {
      const size_t pick = random() % order.size();
      uint8_t* p = order[pick];
      order[pick] = order.back();
      order.pop_back();
      const Live l = live[p];
      // Nobody wrote into this block since it was handed out.
      for (uint32_t i = 0; i < l.bytes; i += 97) ASSERT_EQ(p[i], l.fill) << "step " << step;
      live.erase(p);
      YatHeapFree(core, p);
      if (!l.inPool) --callbackBlocks;
    }
    size_t usedPoolBlocks = 0;
    CheckPool(*core, poolStart, poolBytes, live, &usedPoolBlocks);
    if (HasFatalFailure()) return;
    size_t livePool = 0;
    for (const auto& entry : live) livePool += entry.second.inPool ? 1 : 0;
    bool instanceInPool = reinterpret_cast<uint8_t*>(instance) >= poolStart &&
                          reinterpret_cast<uint8_t*>(instance) < poolStart + poolBytes;
    ASSERT_EQ(usedPoolBlocks, livePool + (instanceInPool ? 1 : 0)) << "step " << step;
    int64_t listed = 0;
    for (const YatBlockHeader* b = core->callbackBlocks; b != nullptr; b = b->next) ++listed;
    ASSERT_EQ(listed, callbackBlocks + (instanceInPool ? 0 : 1)) << "step " << step;
  }
  // The pool filled up at times: both kinds of block were exercised.
  EXPECT_GT(callbackAllocations, 0);
  YatCoreDestroy(instance);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
  EXPECT_FALSE(host.memory().UnknownFree());
  ASSERT_FALSE(host.Notices().empty());
  EXPECT_EQ(host.Notices().back().code, kYatNoticeDestroyed);
  ASSERT_TRUE(host.Snapshot().has_value());
  EXPECT_EQ(host.Snapshot()->core.block.pWorkMem, workStart);
}

}  // namespace
