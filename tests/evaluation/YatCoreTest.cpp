// The evaluation engine's core: the creation rules, the heap's fit and split
// rules in their 16-byte form, merging, the lock notices and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatCore.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;

namespace {

// Shorthand for the byte arithmetic below, where every address is compared or moved in steps of
// one byte.
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

// Work memory for a pool, aligned so that the layout skips nothing.
struct WorkMemory {
  // One 16-byte unit is added to the rounded-down count, so the storage covers at least `bytes`
  // and is never empty: 47 gives 2 + 1 units, or 48 bytes, and 0 gives 16.
  explicit WorkMemory(uint32_t bytes) : storage(bytes / 16 + 1) {}
  void* data() { return storage.data(); }
  std::vector<std::array<uint64_t, 2>> storage;
};

// The range is half open: the first address past the memory counts as outside.
bool Inside(const void* p, void* start, uint32_t bytes) {
  return Bytes(const_cast<void*>(p)) >= Bytes(start) && Bytes(const_cast<void*>(p)) < Bytes(start) + bytes;
}

// Each row changes one thing in the init block, creates a core from it and checks the code, where
// the instance lies and that the destroy returns every host block. The rows at 409599 and 409600
// hold the limit from both sides: one byte less fails without an allocator, but passes with one.
TEST(YatCoreCreate, BlockRules) {
  struct Case {
    const char* what;
    uint32_t sizeDelta;  // subtracted from sizeof
    bool withAllocator;
    bool withFree;
    uint32_t workBytes;  // 0: no work memory
    OrvuCode expected;
    bool instanceInWorkMemory;
  } cases[] = {
      {"nSize sizeof - 1, all else valid", 1, true, true, 409600, qvORVU_ERR_ARGUMENT, false},
      {"neither work memory nor allocator", 0, false, false, 0, qvORVU_ERR_MEMORY, false},
      {"409599 bytes without pfnAlloc", 0, false, false, 409599, qvORVU_ERR_MEMORY, false},
      {"409600 bytes without pfnAlloc", 0, false, false, 409600, qvORVU_OK, true},
      {"409599 bytes with pfnAlloc and pfnFree", 0, true, true, 409599, qvORVU_OK, true},
      {"pfnAlloc without pfnFree", 0, true, false, 0, qvORVU_ERR_ARGUMENT, false},
      {"allocator only", 0, true, true, 0, qvORVU_OK, false},
      // Too small for a header and a minimum block: no pool, and no wrap of
      // its size; the instance comes from the allocator.
      {"40 bytes of work memory with pfnAlloc", 0, true, true, 40, qvORVU_OK, false},
      {"47 bytes of work memory with pfnAlloc", 0, true, true, 47, qvORVU_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EvalTestHost host;
    // The 16 spare bytes keep the storage larger than the size the core is told; nWorkMemSize
    // below still gets the exact row value.
    WorkMemory work(c.workBytes + 16);
    OrvuInitBlock block = host.Block(c.withAllocator, true);
    if (!c.withFree) block.pfnFree = nullptr;
    block.nSize -= c.sizeDelta;
    if (c.workBytes != 0) {
      block.pWorkMem = work.data();
      block.nWorkMemSize = c.workBytes;
    }
    OrvuInstance* handle = reinterpret_cast<OrvuInstance*>(&host);  // must be overwritten
    EXPECT_EQ(YatCoreCreate(&handle, &block), c.expected);
    if (c.expected != qvORVU_OK) {
      // The handle started as a non-null pointer, so a null here proves that the failing create
      // wrote it.
      EXPECT_EQ(handle, nullptr);
      EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Inside(handle, work.data(), c.workBytes + 16), c.instanceInWorkMemory);
    // 48 is a 16-byte header plus the 32-byte minimum block. At 47 one byte is missing, so no pool
    // may be set up although work memory was given.
    if (c.workBytes != 0 && c.workBytes < 48) { EXPECT_EQ(handle->core.mainPool, nullptr); }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle) % 16, 0u);
    // 1 means that lock notices are still being sent; a non-zero answer from the host clears it.
    EXPECT_EQ(handle->core.heapLockFlag, 1u);
    EXPECT_EQ(handle->nMagic, 0u);
    EXPECT_EQ(handle->nState, 0u);
    YatCoreDestroy(handle);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
    EXPECT_FALSE(host.memory().UnknownFree());
  }
}

TEST(YatCoreCreate, NullArgumentsAndACopiedBlock) {
  EvalTestHost host;
  OrvuInitBlock block = host.Block();
  EXPECT_EQ(YatCoreCreate(nullptr, &block), qvORVU_ERR_ARGUMENT);
  OrvuInstance* handle = reinterpret_cast<OrvuInstance*>(&host);
  EXPECT_EQ(YatCoreCreate(&handle, nullptr), qvORVU_ERR_ARGUMENT);
  // A missing block still clears the caller's handle, so the argument check must not return before
  // that write.
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(YatCoreCreate(&handle, &block), qvORVU_OK);
  // The core reads only its copy: the host's block may change or go.
  std::memset(&block, 0, sizeof block);
  EXPECT_EQ(handle->core.block.pUserData, &host);
  // The zeroed block no longer holds any callback pointers, so this allocation and the free can
  // only work through those kept in the core's copy.
  void* p = YatHeapAlloc(&handle->core, 100);
  EXPECT_NE(p, nullptr);
  YatHeapFree(&handle->core, p);
  YatCoreDestroy(handle);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
}

TEST(YatCoreCreate, NoRoomForTheInstance) {
  EvalTestHost host;
  OrvuInitBlock block = host.Block();
  // The instance is the first and only block the create asks of the allocator, so failing request
  // 1 hits exactly that one.
  host.memory().FailAllocationAt(1);
  OrvuInstance* handle = nullptr;
  EXPECT_EQ(YatCoreCreate(&handle, &block), qvORVU_ERR_MEMORY);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
}

// A core on 1 MiB of work memory without an allocator: every block is a
// pool block.
class PoolCore : public ::testing::Test {
 protected:
  // Must stay at 409600 or above, the least work memory a core without an allocator accepts.
  static constexpr uint32_t kWorkBytes = 1 << 20;
  PoolCore() : work(kWorkBytes) {
    OrvuInitBlock block = host.Block(false, false);
    block.pWorkMem = work.data();
    block.nWorkMemSize = kWorkBytes;
    EXPECT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
    core = &instance->core;
  }
  // The instance lies inside `work`, so it has to be destroyed here, before the members are
  // released.
  ~PoolCore() override { YatCoreDestroy(instance); }

  // A free pool block of exactly `bytes` payload between two used blocks:
  // a guard, then the block, both cut from the end of the big free block.
  YatBlockHeader* IsolatedFreeBlock(uint32_t bytes) {
    void* block = YatHeapAlloc(core, bytes);
    guards.push_back(YatHeapAlloc(core, 32));
    YatHeapFree(core, block);
    YatBlockHeader* header = Corvane::Engines::RtHeaderOf(block);
    EXPECT_EQ(header->kind, kYatTagFree);
    EXPECT_EQ(header->size, bytes);
    return header;
  }

  EvalTestHost host;
  WorkMemory work;
  OrvuInstance* instance = nullptr;
  YatCore* core = nullptr;
  std::vector<void*> guards;
};

// With `need` as the request rounded up to 16 and at least 32, a block goes out whole up to need +
// min(need, 1024) + 16 bytes. That is 80 for a need of 32, 2064 for 1024 and 5136 for 4096; the
// next size, 16 bytes more, is split.
TEST_F(PoolCore, SmallRequestsTakeAWholeBlockOrSplitIt) {
  struct Case {
    uint32_t freeBytes;
    uint32_t request;
    bool whole;
  } cases[] = {
      {32, 1, true},    // 1 byte takes a 32-byte block
      {32, 32, true},
      {48, 32, true},
      {64, 32, true},
      {80, 32, true},   // 32 + 32 + 16: still handed out whole
      {96, 32, false},  // split
      {112, 1, false},
      {1024 + 1024 + 16, 1024, true},
      {1024 + 1024 + 32, 1024, false},
      {4096 + 1024 + 16, 4096, true},  // the slack is capped at 1024
      {4096 + 1024 + 32, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freeBytes << " free, " << c.request << " asked");
    YatBlockHeader* free = IsolatedFreeBlock(c.freeBytes);
    uint8_t* payload = Bytes(free) + 16;
    // The big free block could serve this request too, but the tighter isolated block has to be
    // chosen.
    auto* p = Bytes(YatHeapAlloc(core, c.request));
    const uint32_t need = std::max<uint32_t>(32, (c.request + 15) / 16 * 16);
    if (c.whole) {
      EXPECT_EQ(p, payload);
      // The header keeps the full size, not the need, so a later free gives the slack back as
      // well.
      EXPECT_EQ(free->size, c.freeBytes);
    } else {
      // Cut from the end: the new block's payload ends where the free one
      // ended, and the free block shrinks by the need and a header.
      EXPECT_EQ(p + need, payload + c.freeBytes);
      // For 96 free bytes and a need of 32, 48 stay free, followed by a 16-byte header and the
      // 32-byte payload.
      EXPECT_EQ(free->size, c.freeBytes - need - 16);
      EXPECT_EQ(free->kind, kYatTagFree);
      EXPECT_EQ(Corvane::Engines::RtHeaderOf(p)->size, need);
    }
    EXPECT_EQ(Corvane::Engines::RtHeaderOf(p)->kind, kYatTagPool);
    // No free block of this case may stay behind for the next one to find:
    // a split block goes back together and is taken whole.
    if (!c.whole) {
      YatHeapFree(core, p);
      // Merging also recovers the header of the cut: 48 + 16 + 32 = 96.
      EXPECT_EQ(free->size, c.freeBytes);
      EXPECT_EQ(YatHeapAlloc(core, c.freeBytes), payload);
    }
  }
}

// 131072 is the last request cut from the end; 131073 rounds up to 131088 and comes from the
// front. Each round frees its block again, so every case starts from the same single free block.
TEST_F(PoolCore, LargeRequestsAreCutFromTheFront) {
  struct Case {
    uint32_t request;
    bool fromFront;
  } cases[] = {{131072, false}, {131073, true}, {131056, false}, {200000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    YatBlockHeader* big = core->mainPool;
    ASSERT_EQ(big->kind, kYatTagFree);
    const uint32_t before = big->size;
    auto* p = Bytes(YatHeapAlloc(core, c.request));
    const uint32_t need = (c.request + 15) / 16 * 16;
    if (c.fromFront) {
      EXPECT_EQ(p, Bytes(big) + 16);
      // The old header now describes the used block, and the rest gets a new header behind it,
      // which costs 16 bytes.
      EXPECT_EQ(big->size, need);
      ASSERT_NE(big->next, nullptr);
      EXPECT_EQ(Bytes(big->next), p + need);
      EXPECT_EQ(big->next->size, before - need - 16);
    } else {
      EXPECT_EQ(p + need, Bytes(big) + 16 + before);
      EXPECT_EQ(big->size, before - need - 16);
    }
    YatHeapFree(core, p);
    EXPECT_EQ(core->mainPool->size, before);
  }
}

TEST_F(PoolCore, ThreeNeighboursFreedInAnyOrderBecomeOneBlock) {
  // std::next_permutation runs through all six orders only when it starts from the sorted one.
  std::array<int32_t, 3> order = {0, 1, 2};
  do {
    guards.push_back(YatHeapAlloc(core, 32));
    const uint32_t sizes[3] = {48, 160, 96};
    void* blocks[3];
    for (int32_t i = 0; i < 3; ++i) blocks[i] = YatHeapAlloc(core, sizes[i]);
    // Cut from the end one after the other: blocks[2] lies lowest.
    guards.push_back(YatHeapAlloc(core, 32));
    for (int32_t i : order) YatHeapFree(core, blocks[i]);
    YatBlockHeader* merged = Corvane::Engines::RtHeaderOf(blocks[2]);
    EXPECT_EQ(merged->kind, kYatTagFree);
    // The two inner headers become payload: 48 + 160 + 96 + 32 = 336.
    EXPECT_EQ(merged->size, 48u + 160u + 96u + 2 * 16u);
    // The second to last guard was cut before the three blocks, so it lies directly above them;
    // the last one lies below.
    EXPECT_EQ(merged->next, Corvane::Engines::RtHeaderOf(guards[guards.size() - 2]));
    // Taken whole, so that the next order starts from the big block again.
    EXPECT_EQ(YatHeapAlloc(core, merged->size), blocks[2]);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(PoolCore, FreeingForeignOrKeptPointersChangesNothing) {
  void* a = YatHeapAlloc(core, 64);
  const uint32_t before = core->mainPool->size;
  // A block that looks like a used pool block but is in no list.
  alignas(16) uint8_t fake[64] = {};
  fake[0] = kYatTagPool;
  YatHeapFree(core, fake + 16);
  fake[0] = kYatTagKeep;
  YatHeapFree(core, fake + 16);
  YatHeapFree(core, nullptr);
  EXPECT_EQ(core->mainPool->size, before);
  YatHeapFree(core, a);
}

// Four heap calls give four pairs of 265 and 266. The first non-zero answer ends the notices at
// once, even inside a pair: answered at 1, the closing 266 is not sent; answered at 3, the list is
// 265, 266, 265. An answerAt of 0 answers none of them.
TEST(YatHeap, LockNoticesBracketEveryCallUntilAnsweredNonZero) {
  for (int32_t answerAt : {0, 1, 2, 3}) {
    SCOPED_TRACE(answerAt);
    EvalTestHost host;
    OrvuInitBlock block = host.Block();
    OrvuInstance* instance = nullptr;
    ASSERT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
    host.AnswerNoticeAt(answerAt, 1);
    void* a = YatHeapAlloc(&instance->core, 10);
    void* b = YatHeapAlloc(&instance->core, 200000);
    YatHeapFree(&instance->core, a);
    YatHeapFree(&instance->core, b);
    std::vector<uint32_t> codes;
    for (const auto& n : host.Notices()) {
      codes.push_back(n.code);
      EXPECT_EQ(n.first, &host);
      EXPECT_EQ(n.second, instance);
    }
    std::vector<uint32_t> expected;
    for (int32_t i = 0; i < 4; ++i) {
      expected.push_back(265);
      expected.push_back(266);
    }
    if (answerAt != 0) expected.resize(answerAt);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(instance->core.heapLockFlag, answerAt == 0 ? 1u : 0u);
    YatCoreDestroy(instance);
  }
}

TEST(YatHeap, CallbackBlocksKeepTheirSkipAndNeverWrap) {
  EvalTestHost host;
  OrvuInitBlock block = host.Block(true, false);
  OrvuInstance* instance = nullptr;
  ASSERT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
  for (uint32_t n : {1u, 15u, 16u, 100u, 4097u}) {
    auto* p = Bytes(YatHeapAlloc(&instance->core, n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // 16 bytes for the header and up to 15 to skip to a 16-byte boundary. The skip is kept in
    // `distance`, because the free must hand back the host's own pointer and not the aligned one.
    EXPECT_EQ(host.memory().RequestedSizes().back(), n + 16 + 15);
    YatBlockHeader* h = Corvane::Engines::RtHeaderOf(p);
    EXPECT_EQ(h->kind, kYatTagCallback);
    EXPECT_LE(h->distance, 15u);
    EXPECT_EQ(Bytes(h) - h->distance, host.memory().HandedOut().back());
    EXPECT_EQ(instance->core.callbackBlocks, h);
    // Worked out before the free, since the header is gone afterwards.
    uint8_t* own = Bytes(h) - h->distance;
    YatHeapFree(&instance->core, p);
    EXPECT_EQ(host.memory().GivenBack().back(), own);
  }
  const size_t calls = host.memory().RequestedSizes().size();
  // Adding 31 to any of these wraps in 32 bits: 0xFFFFFFE1, the smallest such size, would become 0
  // and 0xFFFFFFF0 would become 15. They must be refused before the allocator is called.
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFE1u}) {
    EXPECT_EQ(YatHeapAlloc(&instance->core, n), nullptr) << n;
  }
  EXPECT_EQ(host.memory().RequestedSizes().size(), calls);
  YatCoreDestroy(instance);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
}

TEST(YatCoreDestroy, GivesEverythingBackAndNotifiesLastWithASnapshot) {
  EvalTestHost host;
  OrvuInitBlock block = host.Block();
  OrvuInstance* instance = nullptr;
  ASSERT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
  // The create leaves nMagic at 0, so recognisable values are set by hand for the snapshot to
  // carry.
  instance->nMagic = kOrvuMagic;
  instance->nMode = 1;
  YatParamDefaults(&instance->params);
  for (uint32_t n : {10u, 3000u, 70000u}) ASSERT_NE(YatHeapAlloc(&instance->core, n), nullptr);
  // The instance itself and the three blocks, none of them freed, so the destroy has to find them
  // all.
  EXPECT_EQ(host.memory().OutstandingBlocks(), 4);
  YatCoreDestroy(instance);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
  EXPECT_FALSE(host.memory().UnknownFree());
  ASSERT_FALSE(host.Notices().empty());
  EXPECT_EQ(host.Notices().back().code, kYatNoticeDestroyed);
  EXPECT_EQ(host.Notices().back().first, &host);
  ASSERT_TRUE(host.Snapshot().has_value());
  // Read after the instance has been given back, so these values must come from a copy.
  const YatCoreSnapshot& s = *host.Snapshot();
  EXPECT_EQ(s.core.block.pUserData, &host);
  EXPECT_EQ(s.nMagic, kOrvuMagic);
  EXPECT_EQ(s.nMode, 1u);
  const uint32_t firstWords[6] = {3, 4000, 0, 0, 0xFFFFFFFFu, 0};
  EXPECT_EQ(std::memcmp(s.paramWords, firstWords, sizeof firstWords), 0);
  YatCoreDestroy(nullptr);
}

TEST(OrvuInstance, ParameterDefaults) {
  OrvuParamBlock p;
  // A word the defaults leave unwritten would show up as 0x5A5A5A5A, not as a chance zero.
  std::memset(&p, 0x5A, sizeof p);
  YatParamDefaults(&p);
  const uint32_t expected[14] = {3,     4000,        0,           0,          0xFFFFFFFFu, 0, 0,
                                 16000, 16000,       0xFFFFFFFFu, 0xFFFFFFFFu, 0,         0, 0};
  uint32_t words[14];
  std::memcpy(words, &p, sizeof words);
  for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
  EXPECT_EQ(p.followSentence, FOLLOWSENTENCE_OFF);
}

}  // namespace
