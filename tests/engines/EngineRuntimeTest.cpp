// Creation, sharing, teardown and lock notices of the engine runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EngineTestHost.h"
#include "engines/runtime/EngineFileHeader.h"
#include "engines/runtime/EngineResource.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/RingBuffer.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

// One row of the creation table. The change runs last, after the pool has been entered in the
// block, so it can override any field; it is null where the pool and allocator settings alone make
// the case.
struct CreateCase {
  const char* name;
  bool withAllocator;
  // Pool A bytes (0: no pool A).
  uint32_t poolBytes;
  // Passed to RtCreate as its minimum for pool A. The rows show that it decides only without an
  // allocator: 100 bytes against a minimum of 409600 still succeed when one is there.
  uint32_t minPool;
  std::function<void(EngineInitParam&)> change;
  int32_t expected;
};

TEST(EngineRuntimeCreate, RefusesBadBlocksWithTheirCodes) {
  const uint32_t kSize = sizeof(EngineInitParam);
  const std::vector<CreateCase> cases = {
      {"size one short", true, 0, kRtMinPoolFeatures, [&](EngineInitParam& b) { b.nSize = kSize - 1; }, 3},
      {"size exact", true, 0, kRtMinPoolFeatures, [&](EngineInitParam& b) { b.nSize = kSize; }, 0},
      {"size larger", true, 0, kRtMinPoolFeatures, [&](EngineInitParam& b) { b.nSize = kSize + 64; }, 0},
      {"no open", true, 0, kRtMinPoolFeatures, [](EngineInitParam& b) { b.pfnOpen = nullptr; }, 3},
      {"no close", true, 0, kRtMinPoolFeatures, [](EngineInitParam& b) { b.pfnClose = nullptr; }, 3},
      {"no read", true, 0, kRtMinPoolFeatures, [](EngineInitParam& b) { b.pfnRead = nullptr; }, 3},
      {"no write (optional)", true, 0, kRtMinPoolFeatures, [](EngineInitParam& b) { b.pfnWrite = nullptr; }, 0},
      {"alloc without free", true, 0, kRtMinPoolFeatures, [](EngineInitParam& b) { b.pfnFree = nullptr; }, 3},
      {"neither pool nor allocator", false, 0, kRtMinPoolFeatures, nullptr, 7},
      {"pool A below 40960", false, kRtMinPoolFeatures - 1, kRtMinPoolFeatures, nullptr, 7},
      {"pool A of 40960", false, kRtMinPoolFeatures, kRtMinPoolFeatures, nullptr, 0},
      {"pool A below 409600", false, kRtMinPoolVoiceActivity - 1, kRtMinPoolVoiceActivity, nullptr, 7},
      {"pool A of 409600", false, kRtMinPoolVoiceActivity, kRtMinPoolVoiceActivity, nullptr, 0},
      {"small pool A with allocator", true, 100, kRtMinPoolVoiceActivity, nullptr, 0},
      // A pool that cannot hold a header and a 32-byte block is no memory.
      {"pool A too small to lay out", false, 40, 0, nullptr, 7},
      {"pool A too small, allocator", true, 40, 0, nullptr, 0},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineTestHost host;
    // The 16 spare bytes are not told to the runtime; they keep the vector non-empty when a row
    // has no pool.
    std::vector<uint8_t> pool(c.poolBytes + 16);
    EngineInitParam block = host.Block(c.withAllocator);
    if (c.poolBytes != 0) {
      block.pHeap = pool.data();
      block.nHeapSize = c.poolBytes;
    }
    if (c.change) c.change(block);
    // A bogus non-null start value proves that a failed creation stores null itself instead of
    // leaving the caller's pointer as it was.
    auto* rt = reinterpret_cast<EngineRuntime*>(uintptr_t{1});
    EXPECT_EQ(RtCreate(&rt, &block, c.minPool), c.expected);
    if (c.expected == 0) {
      ASSERT_NE(rt, nullptr);
      EXPECT_EQ(rt->byteOrderFlag, -1);
      // Plain RtCreate leaves the mark at 0; only RtCreateOrShare sets it to -1.
      EXPECT_EQ(rt->param.nRuntimeMark, 0);
      RtDestroy(rt);
    } else {
      EXPECT_EQ(rt, nullptr);
    }
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
}

TEST(EngineRuntimeCreate, NullArgumentsGive3) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* rt = nullptr;
  EXPECT_EQ(RtCreate(nullptr, &block, 0), 3);
  EXPECT_EQ(RtCreate(&rt, nullptr, 0), 3);
  EXPECT_EQ(rt, nullptr);
}

// Where the record itself goes: pool B, else pool A, else a system block.
TEST(EngineRuntimeCreate, RecordComesFromPoolBThenPoolAThenTheAllocator) {
  struct Case {
    const char* name;
    uint32_t poolA;
    uint32_t poolB;
    uint8_t expectedKind;
  };
  // The slack of 64 bytes leaves room for what the pool needs besides the record. A pool B of 64
  // bytes in all cannot hold the record, so that row falls through to pool A.
  const uint32_t kRecordPool = sizeof(EngineRuntime) + 64;
  const std::vector<Case> cases = {
      {"pool B", 4096, kRecordPool, kRtBlockPoolB},
      {"pool B too small", 4096, 64, kRtBlockPoolA},
      {"only pool A", 4096, 0, kRtBlockPoolA},
      {"no pools", 0, 0, kRtBlockSystem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineTestHost host;
    // Both pools are static and so keep the bytes of the previous row; creation must not depend on
    // zeroed pool memory. The sizes told to the runtime have to stay within these 8192 bytes.
    alignas(16) static uint8_t poolA[8192];
    alignas(16) static uint8_t poolB[8192];
    EngineInitParam block = host.Block();
    if (c.poolA != 0) {
      block.pHeap = poolA;
      block.nHeapSize = c.poolA;
    }
    if (c.poolB != 0) {
      block.pHeap2 = poolB;
      block.nHeap2Size = c.poolB;
    }
    EngineRuntime* rt = nullptr;
    ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
    EXPECT_EQ(RtHeaderOf(rt)->kind, c.expectedKind);
    // With the record in a pool the allocator must not be called at all, although the block offers
    // one.
    EXPECT_EQ(host.AllocationCalls(), c.expectedKind == kRtBlockSystem ? 1 : 0);
    if (c.expectedKind == kRtBlockSystem) {
      EXPECT_EQ(host.RequestedSizes()[0], sizeof(EngineRuntime) + kRtSystemExtraBytes);
    }
    RtDestroy(rt);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
}

TEST(EngineRuntimeCreate, FailedRecordAllocationGives7AndLeavesNothing) {
  EngineTestHost host;
  // The record is the first allocation of a block without pools, so failing call 1 hits it. The
  // host goes on counting, which makes the second RtCreate call 2 and lets it succeed.
  host.FailAllocationAt(1);
  EngineInitParam block = host.Block();
  EngineRuntime* rt = nullptr;
  EXPECT_EQ(RtCreate(&rt, &block, 0), 7);
  EXPECT_EQ(rt, nullptr);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  // The next try gets its memory.
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST(EngineRuntimeCreate, CopiesTheBlockAndReadsOnlyTheCopy) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  // Clearing the caller's callbacks after creation would break the next allocation, the free and
  // the teardown if the runtime still looked at the caller's block.
  block.pfnAlloc = nullptr;
  block.pfnFree = nullptr;
  void* memory = RtAlloc(rt, 10);
  EXPECT_NE(memory, nullptr);
  RtFree(rt, memory);
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

// Word 9: a block gives an owned runtime marked -1; a runtime is used as it
// is, its heap serves both engines, and only its creator destroys it.
TEST(EngineRuntimeShare, BlockCreatesAnOwnedRuntimeAndARuntimeIsShared) {
  EngineTestHost host;
  EngineInitParam block = host.Block();

  EngineRuntime* owned = nullptr;
  int32_t ownsFirst = 0;
  ASSERT_EQ(RtCreateOrShare(&owned, &ownsFirst, &block, kRtMinPoolVoiceActivity), 0);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(ownsFirst, -1);
  EXPECT_EQ(owned->param.nRuntimeMark, -1);
  EXPECT_EQ(block.nRuntimeMark, 0);  // the caller's block is not changed
  const int64_t callsAfterCreate = host.AllocationCalls();

  EngineRuntime* shared = nullptr;
  // Starts at 7 so that the 0 below must have been written by the sharing call.
  int32_t ownsSecond = 7;
  // The runtime is passed where a block is expected. Its mark of -1 tells the two apart, while a
  // caller's block carries 0 there and gets a new runtime.
  ASSERT_EQ(RtCreateOrShare(&shared, &ownsSecond, RtAsBlock(owned), kRtMinPoolFeatures), 0);
  EXPECT_EQ(shared, owned);  // used, not copied
  EXPECT_EQ(ownsSecond, 0);
  EXPECT_EQ(host.AllocationCalls(), callsAfterCreate);

  // Both engines allocate from the one heap.
  void* first = RtAlloc(owned, 100);
  void* second = RtAlloc(shared, 200);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // New system blocks go in at the head of the list, so the second allocation comes first and
  // points to the first one. This order is what makes teardown run from newest to oldest.
  EXPECT_EQ(owned->systemBlocks, RtHeaderOf(second));
  EXPECT_EQ(owned->systemBlocks->next, RtHeaderOf(first));

  // The sharing engine's teardown leaves the runtime alone.
  const size_t freedBefore = host.GivenBack().size();
  RtDestroyIfOwned(shared, ownsSecond);
  EXPECT_EQ(host.GivenBack().size(), freedBefore);
  EXPECT_EQ(owned->param.nRuntimeMark, -1);

  // Neither allocation was freed by hand; the owner's teardown has to return both along with the
  // record.
  RtDestroyIfOwned(owned, ownsFirst);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  EXPECT_FALSE(host.UnknownFree());
}

TEST(EngineRuntimeShare, RtCreateItselfNeverShares) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* first = nullptr;
  int32_t owns = 0;
  ASSERT_EQ(RtCreateOrShare(&first, &owns, &block, 0), 0);
  EngineRuntime* second = nullptr;
  // The block handed in carries the mark -1, yet RtCreate takes it as an ordinary block and builds
  // a separate runtime that needs its own RtDestroy.
  ASSERT_EQ(RtCreate(&second, RtAsBlock(first), 0), 0);
  EXPECT_NE(second, first);
  RtDestroy(second);
  RtDestroyIfOwned(first, owns);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST(EngineRuntimeShare, FailuresLeaveNoRuntimeAndNoOwnership) {
  EngineTestHost host;
  EngineInitParam block = host.Block(false);  // no allocator, no pool: 7
  // Both outputs start with values that a failure must overwrite, with null and 0. A stale
  // ownership flag would otherwise make RtDestroyIfOwned act on a runtime that was never made.
  EngineRuntime* rt = reinterpret_cast<EngineRuntime*>(uintptr_t{1});
  int32_t owns = 5;
  EXPECT_EQ(RtCreateOrShare(&rt, &owns, &block, kRtMinPoolFeatures), 7);
  EXPECT_EQ(rt, nullptr);
  EXPECT_EQ(owns, 0);
  EXPECT_EQ(RtCreateOrShare(&rt, &owns, nullptr, 0), 3);
  EXPECT_EQ(RtCreateOrShare(nullptr, &owns, &block, 0), 3);
  EXPECT_EQ(RtCreateOrShare(&rt, nullptr, &block, 0), 3);
}

TEST(EngineRuntimeTeardown, ReturnsSystemBlocksNewestFirstWithTheAllocatorsPointers) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  // Size 0 must still give a usable pointer, and 15, 16 and 17 lie around the 16-byte alignment
  // that is checked for each payload.
  const std::vector<uint32_t> sizes = {0, 1, 15, 16, 17, 1000, 70000};
  for (uint32_t size : sizes) {
    void* memory = RtAlloc(rt, size);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 16, 0u);
    EXPECT_EQ(RtHeaderOf(memory)->kind, kRtBlockSystem);
  }
  // The record was the first system block, each allocation one more, each
  // asking for its size + header + alignment skip.
  ASSERT_EQ(host.RequestedSizes().size(), sizes.size() + 1);
  // Index 0 is the record's own request, hence the i + 1. For size 0 the request is
  // kRtSystemExtraBytes alone.
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(host.RequestedSizes()[i + 1], sizes[i] + kRtSystemExtraBytes);
  }
  // Made after the size checks, which would otherwise count one request too many. As the newest
  // block it has to come back first, and only once although the runtime also refers to it by this
  // field.
  rt->reservedBlock = RtAlloc(rt, 8);
  std::vector<void*> expected = host.HandedOut();
  // The record was handed out first, so reversing the list puts it last: it holds the block list
  // and cannot go back before the others. The pointers are only compared after teardown, never
  // followed.
  std::reverse(expected.begin(), expected.end());
  RtDestroy(rt);
  EXPECT_EQ(host.GivenBack(), expected);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  EXPECT_FALSE(host.UnknownFree());
}

TEST(EngineRuntimeLock, BracketsEveryAllocAndFreeAndNotifies513AtTeardown) {
  EngineTestHost host;
  EngineInitParam block = host.Block(true, true);
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  EXPECT_TRUE(host.LockCalls().empty());  // creation sends no notices
  // The flags start at 1, meaning that notices are sent until the callback answers with something
  // other than 0.
  for (int32_t flag : rt->notifyFlags) EXPECT_EQ(flag, 1);

  void* memory = RtAlloc(rt, 64);
  RtFree(rt, memory);
  RtFree(rt, nullptr);
  RtDestroy(rt);

  // The first 259 and 260 come from RtAlloc, the second pair from RtFree. Freeing null adds
  // nothing, and teardown sends 513 alone, with no pair for the blocks it returns.
  const std::vector<uint32_t> expected = {259, 260, 259, 260, 513};
  ASSERT_EQ(host.LockCalls().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(host.LockCalls()[i].code, expected[i]);
    if (i + 1 < expected.size()) {
      EXPECT_EQ(host.LockCalls()[i].runtime, rt);
    }
  }
  // The teardown notice comes with a copy of the record, the record being
  // gone.
  EXPECT_NE(host.LockCalls().back().runtime, rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

// Refusing call 1 answers the first 259, so its 260 is already left out and the list is 259, 513.
// Refusing call 2 answers that 260 and gives 259, 260, 513. Hence the refusing call plus one in
// the size check; three undisturbed rounds would send twelve notices before the 513.
TEST(EngineRuntimeLock, NonZeroAnswerSwitchesTheNoticesOffButNot513) {
  for (int64_t refusingCall : {1, 2}) {
    SCOPED_TRACE(refusingCall);
    EngineTestHost host;
    host.AnswerLockAt(refusingCall, 1);
    EngineInitParam block = host.Block(true, true);
    EngineRuntime* rt = nullptr;
    ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
    for (int32_t i = 0; i < 3; ++i) RtFree(rt, RtAlloc(rt, 40));
    EXPECT_EQ(rt->notifyFlags[kRtHeapNotifyFlag], 0);
    RtDestroy(rt);
    ASSERT_EQ(host.LockCalls().size(), static_cast<size_t>(refusingCall) + 1);
    EXPECT_EQ(host.LockCalls().back().code, 513u);
  }
}

TEST(EngineRuntimeLock, StaticBlocksAreNeverFreedNorNotified) {
  EngineTestHost host;
  EngineInitParam block = host.Block(true, true);
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  // The fake block lives on the stack and was never linked into the runtime. Passing it on to the
  // allocator's free would show up as a pointer the host never handed out.
  alignas(16) uint8_t fake[64] = {};
  auto* header = reinterpret_cast<RtBlockHeader*>(fake);
  header->kind = kRtBlockStatic;
  RtFree(rt, RtPayloadOf(header));
  EXPECT_TRUE(host.LockCalls().empty());
  EXPECT_EQ(header->kind, kRtBlockStatic);
  RtDestroy(rt);
}

// Three open resources of the kinds a data-file opener makes; teardown closes
// them newest first.
TEST(EngineRuntimeTeardown, ClosesOpenResourcesNewestFirst) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);

  std::vector<uint8_t> image(kEngineFileHeaderBytes + 16);
  int32_t fileForReading = 0;
  int32_t fileForWriting = 0;
  // Puts each resource at the head of the list and keeps the count in step, so the one opened last
  // is the first that teardown reaches. The record itself comes from the runtime's heap, which
  // must also get it back.
  auto open = [&](uint8_t mode, uint8_t memoryFlag, void* file, uint8_t* data) {
    auto* res = static_cast<EngineResource*>(RtAlloc(rt, sizeof(EngineResource)));
    *res = EngineResource{rt, rt->openResources, file, 184, mode, memoryFlag, data};
    rt->openResources = res;
    ++rt->openResourceCount;
  };
  // A resource in memory has no file handle, and its data pointer stands just behind the file
  // header.
  open(kRtResourceForReading, 1, nullptr, image.data() + kEngineFileHeaderBytes);
  open(kRtResourceForWriting, 0, &fileForWriting, nullptr);
  open(kRtResourceForReading, 0, &fileForReading, nullptr);

  RtDestroy(rt);
  // Closing follows the reverse of opening: the file for reading was opened last. The memory
  // resource is absent here because it is unmapped instead of closed.
  EXPECT_EQ(host.Closed(), (std::vector<void*>{&fileForReading, &fileForWriting}));
  // Only the resource in write mode gets a header. It is written at offset 0 on closing, when the
  // data size is known, and carries the 184 set in the resource.
  ASSERT_EQ(host.Writes().size(), 1u);
  const auto& write = host.Writes()[0];
  EXPECT_EQ(write.file, &fileForWriting);
  EXPECT_EQ(write.offset, 0);
  ASSERT_EQ(write.bytes.size(), kEngineFileHeaderBytes);
  ByteReader reader(write.bytes.data(), write.bytes.size());
  EngineFileHeader header{};
  ASSERT_EQ(RtReadEngineFileHeader(reader, &header), EngineFileHeaderStatus::kOk);
  EXPECT_EQ(header.byteOrderMark, 0xFF);
  EXPECT_EQ(header.dataSize, 184u);
  EXPECT_EQ(header.checksum, 0u);
  // The host must get the start of the mapping, so the runtime has to step back from the data
  // pointer by the header size.
  EXPECT_EQ(host.Unmapped(), (std::vector<void*>{image.data()}));
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST(EngineRuntimeResource, WriteModeWithoutWriteCallbackIsClosedWithoutHeader) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  // Both callbacks are optional: without them the header and the unmapping are skipped, but the
  // rest of the closing still takes place.
  block.pfnWrite = nullptr;
  block.pfnUnmap = nullptr;
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  int32_t file = 0;
  uint8_t image[kEngineFileHeaderBytes] = {};
  EngineResource* mapped = static_cast<EngineResource*>(RtAlloc(rt, sizeof(EngineResource)));
  *mapped = EngineResource{rt, nullptr, nullptr, 0, kRtResourceForReading, 1, image + kEngineFileHeaderBytes};
  EngineResource* written = static_cast<EngineResource*>(RtAlloc(rt, sizeof(EngineResource)));
  *written = EngineResource{rt, mapped, &file, 10, kRtResourceForWriting, 0, nullptr};
  // Linked by hand as written, then mapped, with the count at 2 to match.
  rt->openResources = written;
  rt->openResourceCount = 2;

  // Closing the one that is not the head unlinks it from where it is.
  RtCloseResource(mapped);
  EXPECT_EQ(rt->openResources, written);
  EXPECT_EQ(written->next, nullptr);
  EXPECT_EQ(rt->openResourceCount, 1);
  EXPECT_TRUE(host.Unmapped().empty());

  RtCloseResource(written);
  EXPECT_EQ(rt->openResources, nullptr);
  EXPECT_EQ(rt->openResourceCount, 0);
  EXPECT_TRUE(host.Writes().empty());
  EXPECT_EQ(host.Closed(), (std::vector<void*>{&file}));
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

// The pattern every engine's tests use with the fail-at-k allocator: fail the
// first, second, ... allocation of a whole set-up until none fails; each
// failure gives 7 and, after teardown, nothing is left.
TEST(EngineRuntimeSweep, EveryAllocationFailureGives7WithoutLeaks) {
  bool completed = false;
  for (int64_t failing = 1; !completed; ++failing) {
    SCOPED_TRACE(failing);
    // Ends the sweep if the set-up never succeeds, since the loop has no other bound.
    ASSERT_LT(failing, 10);
    // A fresh host for each pass starts its call count at 0 again, so the failing number always
    // refers to this set-up alone.
    EngineTestHost host;
    host.FailAllocationAt(failing);
    EngineInitParam block = host.Block();
    EngineRuntime* rt = nullptr;
    int32_t result = RtCreate(&rt, &block, 0);
    RingBuffer input{};
    RingBuffer output{};
    // The rings draw their memory from their owner. If RtCreate failed, the owner is null and
    // neither ring is created.
    input.owner = rt;
    output.owner = rt;
    // Each step runs only after success, so the first failure code is kept and later steps cannot
    // hide it.
    if (result == 0) result = RingCreate(&input, 3200);
    if (result == 0) result = RingCreate(&output, 115200);
    completed = result == 0;
    if (!completed) {
      EXPECT_EQ(result, 7);
    }
    // All three teardown calls run whatever failed, so they must accept rings that were never
    // created and a null runtime. The rings go first because their owner pointer would dangle
    // after RtDestroy.
    RingDestroy(&input);
    RingDestroy(&output);
    RtDestroy(rt);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }
}

}  // namespace
}  // namespace Corvane::Engines
