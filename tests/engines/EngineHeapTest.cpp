// The runtime's heap: pool layout, best fit and its split rule, merging on
// release, system blocks, size overflow, and a long random walk with the
// chain invariants checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "EngineTestHost.h"
#include "engines/runtime/EngineHeap.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

// A caller's pool buffer whose start sits `misalignment` bytes past a
// 16-byte boundary.
class PoolBuffer {
 public:
  // The 32 spare bytes pay for the shift of the start: rounding up to 16 takes at most 15, which
  // leaves room for a misalignment of up to 17. The tests use 0 to 9.
  PoolBuffer(uint32_t bytes, uint32_t misalignment) : _storage(bytes + 32), _bytes(bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(_storage.data());
    start = (start + 15) / 16 * 16 + misalignment;
    _start = reinterpret_cast<uint8_t*>(start);
  }
  uint8_t* Start() const { return _start; }
  uint32_t Bytes() const { return _bytes; }

 private:
  std::vector<uint8_t> _storage;
  // The size the test asked for, not that of _storage; the spare bytes stay outside the pool.
  uint32_t _bytes;
  // Points into _storage, so it is valid only as long as this object lives, and a copy would still
  // point into the original's memory.
  uint8_t* _start;
};

// A snapshot of one block without its address, so that a chain can be compared with literal lists
// or with its own earlier state. In the literals kind 0 is free and 1 is pool A.
struct ChainBlock {
  uint8_t kind;
  uint32_t size;
};

std::vector<ChainBlock> Chain(RtBlockHeader* pool) {
  std::vector<ChainBlock> blocks;
  for (RtBlockHeader* b = pool; b != nullptr; b = b->next) blocks.push_back({b->kind, b->size});
  return blocks;
}

// Lets EXPECT_EQ compare whole vectors of blocks.
bool operator==(const ChainBlock& a, const ChainBlock& b) { return a.kind == b.kind && a.size == b.size; }

uint8_t* Bytes(RtBlockHeader* header) { return reinterpret_cast<uint8_t*>(header); }

// The chain covers the laid-out pool exactly, in address order, with 16-byte
// aligned headers and no two free neighbours.
void ExpectChainCoversPool(RtBlockHeader* pool, const uint8_t* start, uint64_t laidOutBytes) {
  // A failing ASSERT here leaves only this helper; the calling test records the failure and goes
  // on.
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(Bytes(pool), start);
  // The address where the next header has to be. It moves on by header plus size, so a gap or an
  // overlap shows up at the very next block.
  const uint8_t* expected = start;
  bool previousFree = false;
  for (RtBlockHeader* b = pool; b != nullptr; b = b->next) {
    ASSERT_EQ(Bytes(b), expected) << "chain not contiguous";
    ASSERT_EQ(reinterpret_cast<uintptr_t>(RtPayloadOf(b)) % 16, 0u);
    // Sizes in multiples of 16 are what keep the following header, and with it the following
    // payload, aligned.
    ASSERT_EQ(b->size % 16, 0u);
    ASSERT_GE(b->size, kRtMinBlockBytes);
    const bool isFree = b->kind == kRtBlockFree;
    ASSERT_FALSE(isFree && previousFree) << "two free neighbours";
    previousFree = isFree;
    expected = Bytes(b) + kRtHeaderBytes + b->size;
  }
  // Catches a chain that is contiguous but ends early, which would mean that memory at the end of
  // the pool has been lost.
  ASSERT_EQ(expected, start + laidOutBytes) << "chain does not reach the pool's end";
}

TEST(EngineHeapLayout, AlignsTheFirstHeaderAndRoundsTheSizeDown) {
  struct Case {
    uint32_t bytes;
    uint32_t misalignment;
    bool laidOut;
    uint32_t size;
  };
  // The last row traced: 9 bytes are skipped to reach a 16-byte boundary, 40951 are left, 40944 of
  // them are used, and the header takes 16, leaving 40928. In the 10-byte row the skip of 15
  // exceeds the buffer, so an unsigned subtraction made before comparing the two would wrap to a
  // huge size.
  const std::vector<Case> cases = {
      {48, 0, true, 32},        // header + minimum block
      {47, 0, false, 0},        // one byte short
      {63, 0, true, 32},        // rounded down to 16
      {64, 0, true, 48},
      {64, 1, true, 32},        // 15 bytes skipped, 49 left, 48 used
      {63, 1, true, 32},        // 48 left after the skip
      {62, 1, false, 0},        // 47 left after the skip
      {10, 1, false, 0},        // less than the skip
      {40960, 7, true, 40960 - 16 - 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes at +" << c.misalignment);
    PoolBuffer buffer(c.bytes, c.misalignment);
    RtBlockHeader* head = RtPoolLayout(buffer.Start(), c.bytes);
    if (!c.laidOut) {
      EXPECT_EQ(head, nullptr);
      continue;
    }
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(head) % 16, 0u);
    EXPECT_LT(Bytes(head) - buffer.Start(), 16);
    EXPECT_EQ(head->kind, kRtBlockFree);
    EXPECT_EQ(head->size, c.size);
    EXPECT_EQ(head->next, nullptr);
  }
  EXPECT_EQ(RtPoolLayout(nullptr, 4096), nullptr);
}

TEST(EngineHeapNeed, RoundsTo16WithA32ByteMinimumAndRefusesOverflow) {
  // UINT32_MAX - 15 is 0xFFFFFFF0, already a multiple of 16, and stays as it is. One more would
  // round up to 2^32, so the result is 0, which cannot be mistaken for a real need because those
  // start at 32.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 32}, {1, 32}, {32, 32}, {33, 48}, {48, 48}, {49, 64}, {1000, 1008},
      {UINT32_MAX - 15, UINT32_MAX - 15}, {UINT32_MAX - 14, 0}, {UINT32_MAX, 0},
  };
  for (const auto& [request, need] : cases) EXPECT_EQ(RtPoolNeed(request), need) << request;
}

// A free block of exactly need + min(need, 1024) + 16 bytes goes out whole;
// 16 more and it is split, small needs cut from the back, needs above
// 128 KiB from the front.
TEST(EngineHeapBestFit, WholeUpToTheSplitThresholdThenSplit) {
  struct Case {
    uint32_t request;
    uint32_t need;
  };
  const std::vector<Case> cases = {
      {0, 32}, {100, 112}, {1000, 1008}, {1024, 1024}, {5000, 5008}, {131072, 131072}, {131073, 131088},
      {200000, 200000},
  };
  for (const Case& c : cases) {
    // For a request of 0 the need is 32 and the threshold 32 + 32 + 16 = 80: a block of 80 goes
    // out whole, one of 96 is split into 32 and a rest of 48. For 5000 the need is 5008 and the
    // cap of 1024 applies, giving 6048.
    const uint32_t threshold = c.need + std::min<uint32_t>(c.need, 1024) + 16;
    for (uint32_t blockSize : {threshold, threshold + 16}) {
      SCOPED_TRACE(testing::Message() << "request " << c.request << ", block " << blockSize);
      // The extra 16 bytes hold the header, so the fresh pool is a single free block of exactly
      // blockSize.
      PoolBuffer buffer(blockSize + 16, 0);
      RtBlockHeader* pool = RtPoolLayout(buffer.Start(), buffer.Bytes());
      ASSERT_EQ(pool->size, blockSize);
      RtBlockHeader* got = RtPoolBestFit(pool, c.request);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->kind, kRtBlockFree);  // the caller writes the kind
      if (blockSize == threshold) {
        EXPECT_EQ(got, pool);
        EXPECT_EQ(got->size, threshold);
        EXPECT_EQ(pool->next, nullptr);
        continue;
      }
      ASSERT_NE(pool->next, nullptr);
      // The limit is exclusive: 131072 is still cut from the back, and 131088, the need for a
      // request of 131073, comes from the front.
      const bool fromFront = c.need > kRtFrontSplitAboveBytes;
      EXPECT_EQ(got, fromFront ? pool : pool->next);
      EXPECT_EQ(got->size, c.need);
      RtBlockHeader* rest = fromFront ? pool->next : pool;
      EXPECT_EQ(rest->kind, kRtBlockFree);
      EXPECT_EQ(rest->size, blockSize - c.need - 16);
      // The search hands the block out still marked free. The kind has to be written before the
      // chain check, which would otherwise report two free neighbours.
      got->kind = kRtBlockPoolA;
      ExpectChainCoversPool(pool, buffer.Start(), buffer.Bytes());
      if (!fromFront) {
        // The cut block's payload ends where the free block's ended.
        EXPECT_EQ(Bytes(got) + 16 + got->size, buffer.Start() + buffer.Bytes());
      }
    }
  }
}

TEST(EngineHeapBestFit, TakesTheSmallestFittingBlockAndTheFirstAmongEquals) {
  // Chain: used 32 | free 96 | used 32 | free 64 | used 32 | free 64 | used 32
  PoolBuffer buffer(16 * 7 + 32 * 4 + 96 + 64 + 64, 0);
  RtBlockHeader* pool = RtPoolLayout(buffer.Start(), buffer.Bytes());
  uint8_t* at = buffer.Start();
  std::vector<RtBlockHeader*> blocks;
  // Overwrites the single free block of the fresh layout with seven headers laid end to end. The
  // used blocks of 32 keep the free ones apart, since two free neighbours would break the chain
  // rule.
  for (uint32_t size : {32u, 96u, 32u, 64u, 32u, 64u, 32u}) {
    auto* header = reinterpret_cast<RtBlockHeader*>(at);
    header->kind = size == 32 ? kRtBlockPoolA : kRtBlockFree;
    header->size = size;
    header->next = nullptr;
    if (!blocks.empty()) blocks.back()->next = header;
    blocks.push_back(header);
    at += 16 + size;
  }
  ASSERT_EQ(pool, blocks[0]);
  ExpectChainCoversPool(pool, buffer.Start(), buffer.Bytes());
  // A request of 50 needs 64. Both blocks of 64 fit exactly and lie under the split threshold of
  // 144, so the block goes out whole and the chain keeps its shape.
  EXPECT_EQ(RtPoolBestFit(pool, 50), blocks[3]);  // 64 beats 96, first of two
  // The search does not mark its result, so without this line the next call would find the same
  // block again.
  blocks[3]->kind = kRtBlockPoolA;
  EXPECT_EQ(RtPoolBestFit(pool, 64), blocks[5]);
  blocks[5]->kind = kRtBlockPoolA;
  // 65 rounds up to 80, and only the block of 96 is large enough. It is below the threshold of 176
  // and is not split.
  EXPECT_EQ(RtPoolBestFit(pool, 65), blocks[1]);
  blocks[1]->kind = kRtBlockPoolA;
  // With no free block left, even the smallest request gives null.
  EXPECT_EQ(RtPoolBestFit(pool, 1), nullptr);
}

TEST(EngineHeapRelease, FreeingTheMiddleOfThreeThenBothOthersLeavesOneBlock) {
  PoolBuffer buffer(1024, 0);
  RtBlockHeader* pool = RtPoolLayout(buffer.Start(), buffer.Bytes());
  ASSERT_EQ(pool->size, 1008u);
  // Three adjacent blocks of 64, each cut from the back of the free block.
  std::vector<RtBlockHeader*> used;
  for (int32_t i = 0; i < 3; ++i) {
    RtBlockHeader* b = RtPoolBestFit(pool, 64);
    ASSERT_NE(b, nullptr);
    b->kind = kRtBlockPoolA;
    used.push_back(b);
  }
  // Each cut takes 64 plus a 16-byte header from the free block: 1008 - 3 * 80 = 768.
  ASSERT_EQ(Chain(pool), (std::vector<ChainBlock>{{0, 768}, {1, 64}, {1, 64}, {1, 64}}));
  // Cutting from the back hands out descending addresses. After sorting, used[0] is the block
  // right behind the free one and used[2] the last in the pool.
  std::sort(used.begin(), used.end());

  RtPoolRelease(pool, used[1]);
  // Both neighbours are in use, so nothing merges and the block just turns free.
  EXPECT_EQ(Chain(pool), (std::vector<ChainBlock>{{0, 768}, {1, 64}, {0, 64}, {1, 64}}));
  // The first merges with the free block before it and the one behind it.
  RtPoolRelease(pool, used[0]);
  // Merging swallows headers as well: the block itself and the free one behind it each add 64 +
  // 16, giving 928.
  EXPECT_EQ(Chain(pool), (std::vector<ChainBlock>{{0, 768 + 80 + 80}, {1, 64}}));
  RtPoolRelease(pool, used[2]);
  // The last 80 bytes bring the size back to 1008, the value of the fresh layout.
  EXPECT_EQ(Chain(pool), (std::vector<ChainBlock>{{0, 1008}}));
  ExpectChainCoversPool(pool, buffer.Start(), buffer.Bytes());
}

TEST(EngineHeapRelease, PointersInNoListChangeNothing) {
  EngineTestHost host;
  PoolBuffer buffer(8192, 0);
  EngineInitParam block = host.Block();
  block.pHeap = buffer.Start();
  block.nHeapSize = buffer.Bytes();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  // Stays allocated through the loop, so the compared chain contains a used block as well as free
  // space.
  void* kept = RtAlloc(rt, 100);
  const std::vector<ChainBlock> before = Chain(rt->poolA);
  RtBlockHeader* systemBefore = rt->systemBlocks;
  const size_t freesBefore = host.GivenBack().size();

  // Headers of every kind that are in no list: a foreign buffer.
  const uint8_t kinds[] = {kRtBlockFree, kRtBlockPoolA, kRtBlockSystem, kRtBlockPoolB, 9};
  // For each kind, 9 included, which is none of the named ones, RtFree must leave the chain, the
  // system list and the host's count of returned blocks alone. The kind byte by itself is
  // therefore not enough to release a block.
  for (uint8_t kind : kinds) {
    SCOPED_TRACE(static_cast<int32_t>(kind));
    // Aligned like a real block and large enough for the 16-byte header and the 32 bytes it
    // claims, so that nothing but the missing list entry sets it apart.
    alignas(16) uint8_t foreign[64] = {};
    auto* header = reinterpret_cast<RtBlockHeader*>(foreign);
    header->kind = kind;
    header->size = 32;
    RtFree(rt, RtPayloadOf(header));
    EXPECT_EQ(Chain(rt->poolA), before);
    EXPECT_EQ(rt->systemBlocks, systemBefore);
    EXPECT_EQ(host.GivenBack().size(), freesBefore);
  }
  // A block freed twice: the second time its kind is free.
  void* twice = RtAlloc(rt, 40);
  RtFree(rt, twice);
  // Taken after the first free, because that one does change the chain; only the second must have
  // no effect.
  const std::vector<ChainBlock> afterOnce = Chain(rt->poolA);
  RtFree(rt, twice);
  EXPECT_EQ(Chain(rt->poolA), afterOnce);
  RtFree(rt, kept);
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST(EngineHeapAlloc, ZeroBytesTakeA32ByteBlock) {
  EngineTestHost host;
  PoolBuffer buffer(4096, 3);
  EngineInitParam block = host.Block(false);
  block.pHeap = buffer.Start();
  block.nHeapSize = buffer.Bytes();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 1024), 0);
  void* memory = RtAlloc(rt, 0);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(RtHeaderOf(memory)->kind, kRtBlockPoolA);
  // RtPoolNeed lifts a request of 0 to the 32-byte minimum, so the caller gets a real block that
  // has to be freed like others.
  EXPECT_EQ(RtHeaderOf(memory)->size, 32u);
  RtFree(rt, memory);
  RtDestroy(rt);
}

TEST(EngineHeapAlloc, SizesNear4GiBGiveNull) {
  EngineTestHost host;
  PoolBuffer buffer(65536, 0);
  EngineInitParam block = host.Block();
  block.pHeap = buffer.Start();
  block.nHeapSize = buffer.Bytes();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  // Counted after RtCreate, so that allocations made while setting up do not blur the comparison.
  const int64_t callsBefore = host.AllocationCalls();
  // The third size is the smallest that wraps once the system block's extra bytes are added: the
  // sum is exactly 2^32, which becomes 0. UINT32_MAX - 15 passes RtPoolNeed without overflow, so
  // there it is the size of the system block that must be refused.
  for (uint32_t size : {UINT32_MAX, UINT32_MAX - 15, UINT32_MAX - kRtSystemExtraBytes + 1}) {
    EXPECT_EQ(RtAlloc(rt, size), nullptr) << size;
  }
  // None of them reached the allocator with a wrapped size.
  EXPECT_EQ(host.AllocationCalls(), callsBefore);
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST(EngineHeapAlloc, PoolFirstThenSystemBlocksThenNull) {
  EngineTestHost host;
  PoolBuffer buffer(1024, 0);
  EngineInitParam block = host.Block();
  block.pHeap = buffer.Start();
  block.nHeapSize = buffer.Bytes();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);  // record in pool A
  void* small = RtAlloc(rt, 64);
  EXPECT_EQ(RtHeaderOf(small)->kind, kRtBlockPoolA);
  // The pool's largest possible block is 1024 - 16 = 1008 bytes, so 4096 has to come from the
  // host's allocator.
  void* big = RtAlloc(rt, 4096);
  EXPECT_EQ(RtHeaderOf(big)->kind, kRtBlockSystem);
  // Arms the failure for the very next allocator call. The pool cannot serve 4096 either, so both
  // sources fail and the result is null.
  host.FailAllocationAt(host.AllocationCalls() + 1);
  EXPECT_EQ(RtAlloc(rt, 4096), nullptr);
  RtFree(rt, big);
  RtFree(rt, small);
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

// 10 000 seeded random allocations and frees over pool A, pool B (which
// holds the record) and system blocks.
TEST(EngineHeapRandom, InvariantsHoldAfterEveryStep) {
  EngineTestHost host;
  PoolBuffer poolA(256 * 1024 + 5, 5);
  PoolBuffer poolB(1024, 9);
  EngineInitParam block = host.Block();
  block.pHeap = poolA.Start();
  block.nHeapSize = poolA.Bytes();
  block.pHeap2 = poolB.Start();
  block.nHeap2Size = poolB.Bytes();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  ASSERT_EQ(RtHeaderOf(rt)->kind, kRtBlockPoolB);

  const uint8_t* startA = reinterpret_cast<uint8_t*>(rt->poolA);
  // Repeats the layout's arithmetic: at +5 the first header lies 11 bytes in, 262138 bytes remain,
  // and 262128 of them are a multiple of 16. The chain must add up to this total after each step.
  const uint64_t laidOutA = (poolA.Bytes() - (startA - poolA.Start())) / 16 * 16;
  const uint8_t* startB = reinterpret_cast<uint8_t*>(rt->poolB);
  const uint64_t laidOutB = (poolB.Bytes() - (startB - poolB.Start())) / 16 * 16;

  struct Live {
    uint8_t* payload;
    uint32_t bytes;
    uint8_t pattern;
  };
  std::vector<Live> live;
  // The fixed seed makes the sequence repeatable, so a step number from a failure message leads to
  // the same state again.
  std::mt19937 random(20240613);
  auto sizeOf = [&]() -> uint32_t {
    const uint32_t pick = random() % 100;
    if (pick < 60) return random() % 257;
    if (pick < 90) return random() % 4097;
    // Sizes from 100000 to 159999 lie on both sides of the 128 KiB limit, so this branch produces
    // cuts from the back as well as from the front.
    if (pick < 97) return 100000 + random() % 60000;  // front splits
    // At least 300000 bytes, more than the 262128 of pool A, so these must become system blocks.
    return 300000 + random() % 1000;                 // beyond pool A
  };
  auto checkPattern = [](const Live& block) {
    for (uint32_t i = 0; i < block.bytes; ++i) {
      // The expected value depends on the offset, so the check notices stray writes as well as
      // contents that were shifted within the block.
      if (block.payload[i] != static_cast<uint8_t>(block.pattern + i)) return false;
    }
    return true;
  };

  for (int32_t step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    // Allocations win while few blocks live, frees once many do.
    const uint32_t allocPercent = live.size() < 300 ? 60 : 40;
    // The test for an empty list comes first: the other branch takes a remainder by live.size(),
    // which must not be 0.
    if (live.empty() || random() % 100 < allocPercent) {
      const uint32_t bytes = sizeOf();
      auto* payload = static_cast<uint8_t*>(RtAlloc(rt, bytes));
      // Null is not acceptable even when pool A is full, because a system block has to step in.
      ASSERT_NE(payload, nullptr);
      const uint8_t pattern = static_cast<uint8_t>(random());
      // Fills the block to the last byte requested. A block handed out too small would damage a
      // neighbour's header or pattern, and the checks below and later would find it.
      for (uint32_t i = 0; i < bytes; ++i) payload[i] = static_cast<uint8_t>(pattern + i);
      live.push_back({payload, bytes, pattern});
    } else {
      const size_t index = random() % live.size();
      // Has to run before the free, since afterwards the contents no longer belong to the test.
      ASSERT_TRUE(checkPattern(live[index])) << "a live block was overwritten";
      RtFree(rt, live[index].payload);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
    }

    ExpectChainCoversPool(rt->poolA, startA, laidOutA);
    // Pool B holds the runtime's record and must stay intact while pool A and the system list
    // change.
    ExpectChainCoversPool(rt->poolB, startB, laidOutB);
    // Every live block is where its kind says, big enough, aligned, and no
    // two live blocks overlap.
    std::vector<RtBlockHeader*> chainA;
    // Rebuilt at each step, because splits and merges add and remove headers.
    for (RtBlockHeader* b = rt->poolA; b != nullptr; b = b->next) chainA.push_back(b);
    std::vector<std::pair<const uint8_t*, const uint8_t*>> spans;
    size_t systemCount = 0;
    for (const Live& block : live) {
      RtBlockHeader* header = RtHeaderOf(block.payload);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(block.payload) % 16, 0u);
      if (header->kind == kRtBlockPoolA) {
        ASSERT_GE(header->size, block.bytes);
        // The chain is in address order.
        ASSERT_TRUE(std::binary_search(chainA.begin(), chainA.end(), header));
      } else {
        // A block outside pool A has to be a system block. RtAlloc must not hand out memory from
        // pool B, even when A has no room.
        ASSERT_EQ(header->kind, kRtBlockSystem);
        ++systemCount;
      }
      // Half-open ranges over the requested bytes; a request of 0 gives an empty range that cannot
      // overlap another.
      spans.emplace_back(block.payload, block.payload + block.bytes);
    }
    size_t listed = 0;
    for (RtBlockHeader* b = rt->systemBlocks; b != nullptr; b = b->next) ++listed;
    // Equal counts show that no system block was dropped from the list while in use and that none
    // stayed in it after its release.
    ASSERT_EQ(listed, systemCount);
    std::sort(spans.begin(), spans.end());
    // Once sorted by start address, comparing direct neighbours is enough to rule out an overlap
    // between any two blocks.
    for (size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first);
  }

  for (const Live& block : live) {
    EXPECT_TRUE(checkPattern(block));
    RtFree(rt, block.payload);
  }
  // With everything freed, merging must have joined pool A into one block again; a second entry
  // would mean a missed merge or a lost release.
  ASSERT_EQ(Chain(rt->poolA).size(), 1u);
  EXPECT_EQ(rt->poolA->kind, kRtBlockFree);
  EXPECT_EQ(rt->systemBlocks, nullptr);
  EXPECT_EQ(RtAlloc(rt, UINT32_MAX), nullptr);
  RtDestroy(rt);
  // Checked after RtDestroy, when blocks and bytes obtained from the host must both be back at
  // zero and no pointer foreign to it may have been returned.
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  EXPECT_EQ(host.OutstandingBytes(), 0u);
  EXPECT_FALSE(host.UnknownFree());
}

}  // namespace
}  // namespace Corvane::Engines
