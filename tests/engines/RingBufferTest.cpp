// The ring buffer: its edge cases, its caller-error guards, and a
// std::deque model over seeded random traffic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "EngineTestHost.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/RingBuffer.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

// Drives a byte ring through create, write, read, peek, transfer and destroy, with storage that
// comes from an engine runtime. SetUp gives each test its own host and runtime; TearDown destroys
// the runtime and then expects no block outstanding at the host. The tests check result codes (0
// done, 4 too little room or too few bytes held, 7 no memory, 10 not created) together with the
// ring's fill, room and positions. Fill and room must add up to the size after every operation,
// which the last test checks against deques under random traffic.
class RingTest : public testing::Test {
 protected:
  void SetUp() override {
    EngineInitParam block = _host.Block();
    ASSERT_EQ(RtCreate(&_rt, &block, 0), 0);
  }
  void TearDown() override {
    // The count comes after the runtime is gone, so it covers the runtime's own memory as well.
    RtDestroy(_rt);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
  }
  // The owner has to be set before RingCreate, which takes the storage from the owner's heap. The
  // caller must pass the returned ring to RingDestroy. EXPECT is used because a fatal ASSERT
  // cannot stand in a function that returns a value.
  RingBuffer Make(uint32_t size) {
    RingBuffer ring{};
    ring.owner = _rt;
    EXPECT_EQ(RingCreate(&ring, size), 0);
    return ring;
  }
  // Values wrap from 255 to 0, so longer runs repeat every 256 bytes.
  static std::vector<uint8_t> Counting(uint32_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
  }

  EngineTestHost _host;
  EngineRuntime* _rt = nullptr;
};

TEST_F(RingTest, CreateClearsAndEmpties) {
  RingBuffer ring = Make(10);
  EXPECT_EQ(ring.size, 10u);
  EXPECT_EQ(ring.fill, 0u);
  EXPECT_EQ(ring.room, 10u);
  EXPECT_EQ(ring.readPos, ring.base);
  EXPECT_EQ(ring.writePos, ring.base);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ring.base[i], 0);
  RingDestroy(&ring);
}

TEST_F(RingTest, CreateWithoutMemoryGives7AndStaysUncreated) {
  RingBuffer ring{};
  ring.owner = _rt;
  // Counts on from the allocations already made by RtCreate, so the one that fails is the next,
  // made for the ring.
  _host.FailAllocationAt(_host.AllocationCalls() + 1);
  EXPECT_EQ(RingCreate(&ring, 100), 7);
  EXPECT_EQ(ring.size, 0u);
  int32_t count = 5;
  uint8_t out[4];
  EXPECT_EQ(RingRead(&ring, &count, out), 10);
  EXPECT_EQ(count, 5);  // not written
  EXPECT_EQ(RingPeek(&ring, &count, 0, out), 10);
  // Destroying a ring whose creation failed is allowed and gives 0.
  EXPECT_EQ(RingDestroy(&ring), 0);
}

TEST_F(RingTest, SizeZeroCountsAsNotCreated) {
  RingBuffer ring{};
  ring.owner = _rt;
  EXPECT_EQ(RingCreate(&ring, 0), 0);
  EXPECT_EQ(ring.size, 0u);
  int32_t count = -1;
  uint8_t out[1];
  EXPECT_EQ(RingRead(&ring, &count, out), 10);
  // A read gives 10 here but a write gives 4, because one byte exceeds a room of 0. Writing zero
  // bytes fits and gives 0.
  EXPECT_EQ(FtrRingWrite(&ring, out, 1), 4);
  EXPECT_EQ(FtrRingWrite(&ring, out, 0), 0);
  RingDestroy(&ring);  // gives the storage back
}

TEST_F(RingTest, ReadOfSixBytesWrappingFromTwoBeforeTheEnd) {
  RingBuffer ring = Make(10);
  const std::vector<uint8_t> first = Counting(8, 100);
  ASSERT_EQ(FtrRingWrite(&ring, first.data(), 8), 0);
  int32_t count = 8;
  std::vector<uint8_t> out(10);
  ASSERT_EQ(RingRead(&ring, &count, out.data()), 0);
  ASSERT_EQ(ring.readPos, ring.base + 8);
  const std::vector<uint8_t> six = Counting(6, 1);
  // Two bytes go to offsets 8 and 9 and four to offsets 0 to 3, which leaves the write position at
  // 4.
  ASSERT_EQ(FtrRingWrite(&ring, six.data(), 6), 0);
  EXPECT_EQ(ring.writePos, ring.base + 4);

  // -1 asks for everything held, and the call replaces it with the number copied. The read joins
  // the two pieces, 2 + 4 bytes, in order.
  count = -1;
  ASSERT_EQ(RingRead(&ring, &count, out.data()), 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), six);
  EXPECT_EQ(ring.readPos, ring.base + 4);
  EXPECT_EQ(ring.fill, 0u);
  EXPECT_EQ(ring.room, 10u);
  RingDestroy(&ring);
}

TEST_F(RingTest, EmptyReadsAndCountsThatMoveNothing) {
  RingBuffer ring = Make(16);
  uint8_t out[16];
  struct Case {
    const char* name;
    uint32_t stored;
    int32_t count;
  };
  // Only -1 means everything; -7 moves nothing, just as 0 does. An empty ring is no error: the
  // result is 0 and the count comes back as 0.
  const std::vector<Case> cases = {
      {"count 0", 5, 0}, {"empty ring, -1", 0, -1}, {"empty ring, 4", 0, 4}, {"negative count", 5, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RingReset(&ring);
    const std::vector<uint8_t> bytes = Counting(c.stored);
    ASSERT_EQ(FtrRingWrite(&ring, bytes.data(), c.stored), 0);
    uint8_t* const readBefore = ring.readPos;
    int32_t count = c.count;
    EXPECT_EQ(RingRead(&ring, &count, out), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ring.readPos, readBefore);
    EXPECT_EQ(ring.fill, c.stored);
    count = c.count;
    EXPECT_EQ(RingPeek(&ring, &count, 3, out), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ring.fill, c.stored);  // consume is clamped to what was copied
  }
  RingDestroy(&ring);
}

TEST_F(RingTest, OverlappingWindowsByPeeking) {
  RingBuffer ring = Make(1600);
  // 1440 = 800 + 2 * 320, exactly enough for three windows of 800 bytes that each start 320 after
  // the one before.
  const std::vector<uint8_t> stream = Counting(1440);
  ASSERT_EQ(FtrRingWrite(&ring, stream.data(), 1440), 0);
  for (int32_t window = 0; window < 3; ++window) {
    SCOPED_TRACE(window);
    std::vector<uint8_t> out(800);
    int32_t count = 800;
    // Copies 800 bytes but consumes 320, so the other 480 stay for the next window.
    ASSERT_EQ(RingPeek(&ring, &count, 320, out.data()), 0);
    EXPECT_EQ(count, 800);
    // The stream repeats every 256 bytes and 320 is no multiple of that, so a window that failed
    // to advance would not match.
    const size_t start = static_cast<size_t>(window) * 320;
    EXPECT_EQ(out, std::vector<uint8_t>(stream.begin() + start, stream.begin() + start + 800));
  }
  EXPECT_EQ(ring.fill, 480u);
  EXPECT_EQ(ring.room, 1600u - 480u);
  RingDestroy(&ring);
}

TEST_F(RingTest, WriteBeyondRoomGives4AndWritesNothing) {
  RingBuffer ring = Make(8);
  const std::vector<uint8_t> bytes = Counting(9);
  EXPECT_EQ(FtrRingWrite(&ring, bytes.data(), 9), 4);
  EXPECT_EQ(ring.fill, 0u);
  // All 8 bytes can be used. Read and write positions then coincide at the base as in an empty
  // ring, and only fill and room tell the two states apart.
  EXPECT_EQ(FtrRingWrite(&ring, bytes.data(), 8), 0);
  EXPECT_EQ(ring.writePos, ring.base);  // ended exactly at the end
  EXPECT_EQ(FtrRingWrite(&ring, bytes.data(), 1), 4);
  RingDestroy(&ring);
}

TEST_F(RingTest, TransferOfExactlyTheRoomFillsTheTargetAndOneMoreGives4) {
  RingBuffer source = Make(32);
  RingBuffer target = Make(12);
  const std::vector<uint8_t> bytes = Counting(20);
  ASSERT_EQ(FtrRingWrite(&source, bytes.data(), 20), 0);
  ASSERT_EQ(FtrRingWrite(&target, bytes.data(), 4), 0);

  // These copies point at the same storage as the rings; they serve for comparison only and must
  // not be destroyed.
  const RingBuffer sourceBefore = source;
  const RingBuffer targetBefore = target;
  // The target has 12 - 4 = 8 bytes of room, so 9 is one too many although the source holds 20.
  // The comparison of whole records shows that neither positions nor counts changed.
  EXPECT_EQ(RingTransfer(&target, &source, 9), 4);
  EXPECT_EQ(std::memcmp(&source, &sourceBefore, sizeof source), 0);
  EXPECT_EQ(std::memcmp(&target, &targetBefore, sizeof target), 0);

  EXPECT_EQ(RingTransfer(&target, &source, 8), 0);
  EXPECT_EQ(target.fill, 12u);
  EXPECT_EQ(target.room, 0u);
  EXPECT_EQ(source.fill, 12u);
  std::vector<uint8_t> out(12);
  int32_t count = -1;
  ASSERT_EQ(RingRead(&target, &count, out.data()), 0);
  // The target's own four bytes come first, then the eight moved from the front of the source.
  std::vector<uint8_t> expected = Counting(4);
  const std::vector<uint8_t> moved = Counting(8);
  expected.insert(expected.end(), moved.begin(), moved.end());
  EXPECT_EQ(out, expected);
  RingDestroy(&source);
  RingDestroy(&target);
}

TEST_F(RingTest, TransferEndingAtTheEndLeavesTheSourceReadPositionThere) {
  RingBuffer source = Make(8);
  RingBuffer target = Make(16);
  const std::vector<uint8_t> bytes = Counting(8);
  ASSERT_EQ(FtrRingWrite(&source, bytes.data(), 8), 0);
  ASSERT_EQ(RingTransfer(&target, &source, 8), 0);
  EXPECT_EQ(source.readPos, source.base + 8);  // at the end, counts as base
  // The write starts at the base, so the read below has to treat a position at the end as the base
  // to find these bytes; it ends at base + 3.
  ASSERT_EQ(FtrRingWrite(&source, bytes.data(), 3), 0);
  std::vector<uint8_t> out(3);
  int32_t count = -1;
  ASSERT_EQ(RingRead(&source, &count, out.data()), 0);
  EXPECT_EQ(out, Counting(3));
  EXPECT_EQ(source.readPos, source.base + 3);
  RingDestroy(&source);
  RingDestroy(&target);
}

TEST_F(RingTest, TransferGuards) {
  RingBuffer source = Make(8);
  RingBuffer uncreated{};
  const std::vector<uint8_t> bytes = Counting(4);
  ASSERT_EQ(FtrRingWrite(&source, bytes.data(), 4), 0);
  // An uncreated target: 0 and nothing moved.
  EXPECT_EQ(RingTransfer(&uncreated, &source, 4), 0);
  // A result of 0 does not by itself mean that bytes moved; the fill shows that they stayed.
  EXPECT_EQ(source.fill, 4u);
  // More than the source holds: refused, nothing moved.
  RingBuffer target = Make(8);
  EXPECT_EQ(RingTransfer(&target, &source, 5), 4);
  EXPECT_EQ(source.fill, 4u);
  EXPECT_EQ(target.fill, 0u);
  RingDestroy(&source);
  RingDestroy(&target);
}

TEST_F(RingTest, DestroyClearsEverythingTheOwnerToo) {
  RingBuffer ring = Make(64);
  EXPECT_EQ(RingDestroy(&ring), 0);
  // Comparing the whole record covers every field, the pointers into the released storage
  // included.
  const RingBuffer cleared{};
  EXPECT_EQ(std::memcmp(&ring, &cleared, sizeof ring), 0);
  // Without an owner there is no heap: the ring cannot be created anew.
  EXPECT_EQ(RingCreate(&ring, 64), 7);
  ring.owner = _rt;
  EXPECT_EQ(RingCreate(&ring, 64), 0);
  RingDestroy(&ring);
}

// Two rings against two deques: writes, reads, peeks that consume part of
// what they copy, and transfers both ways, over seeded random sizes.
TEST_F(RingTest, BehavesLikeADequeUnderRandomTraffic) {
  // Sizes of up to 119 bytes exceed the smaller ring even when it is empty, so refused writes
  // occur along with wraps at different places in the two rings.
  RingBuffer rings[2] = {Make(97), Make(256)};
  std::deque<uint8_t> models[2];
  // The fixed seed gives the same traffic on every run, so a failing step number can be
  // reproduced.
  std::mt19937 random(7);
  uint8_t next = 0;
  for (int32_t step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    const int32_t which = static_cast<int32_t>(random() % 2);
    RingBuffer& ring = rings[which];
    std::deque<uint8_t>& model = models[which];
    const uint32_t n = random() % 120;
    // Larger than the bigger ring's 256 bytes, so a read of everything fits.
    std::vector<uint8_t> out(300, 0xCC);
    switch (random() % 4) {
      case 0: {
        std::vector<uint8_t> bytes(n);
        // The counter runs on across both rings and all steps, so lost or reordered bytes show up
        // as wrong values.
        for (uint8_t& b : bytes) b = next++;
        const int32_t result = FtrRingWrite(&ring, bytes.data(), n);
        if (n > ring.size - model.size()) {
          ASSERT_EQ(result, 4);
        } else {
          ASSERT_EQ(result, 0);
          model.insert(model.end(), bytes.begin(), bytes.end());
        }
        break;
      }
      case 1: {
        const bool all = random() % 8 == 0;
        int32_t count = all ? -1 : static_cast<int32_t>(n);
        ASSERT_EQ(RingRead(&ring, &count, out.data()), 0);
        const size_t expected = all ? model.size() : std::min<size_t>(n, model.size());
        ASSERT_EQ(static_cast<size_t>(count), expected);
        for (size_t i = 0; i < expected; ++i) {
          ASSERT_EQ(out[i], model.front());
          model.pop_front();
        }
        break;
      }
      case 2: {
        int32_t count = static_cast<int32_t>(n);
        const size_t expected = std::min<size_t>(n, model.size());
        // At most what the peek will copy, so the model can drop the same number without running
        // past its end.
        const int32_t consume = expected == 0 ? 0 : static_cast<int32_t>(random() % (expected + 1));
        ASSERT_EQ(RingPeek(&ring, &count, consume, out.data()), 0);
        ASSERT_EQ(static_cast<size_t>(count), expected);
        // Compared by index and not popped, since a peek leaves in place the bytes that it does
        // not consume.
        for (size_t i = 0; i < expected; ++i) ASSERT_EQ(out[i], model[i]);
        model.erase(model.begin(), model.begin() + consume);
        break;
      }
      default: {
        RingBuffer& target = rings[1 - which];
        std::deque<uint8_t>& targetModel = models[1 - which];
        // Never more than the source holds, which leaves lack of room in the target as the only
        // reason for a 4.
        const uint32_t moved = model.empty() ? 0 : n % (model.size() + 1);
        const int32_t result = RingTransfer(&target, &ring, moved);
        if (moved > target.size - targetModel.size()) {
          ASSERT_EQ(result, 4);
        } else {
          ASSERT_EQ(result, 0);
          for (uint32_t i = 0; i < moved; ++i) {
            targetModel.push_back(model.front());
            model.pop_front();
          }
        }
        break;
      }
    }
    // Both rings are checked after each step because a transfer changes both.
    for (int32_t r = 0; r < 2; ++r) {
      ASSERT_EQ(rings[r].fill, models[r].size());
      ASSERT_EQ(rings[r].fill + rings[r].room, rings[r].size);
      ASSERT_GE(rings[r].readPos, rings[r].base);
      // The read position may rest at the end until the next access, while the write position must
      // already have returned to the base; hence LE here and LT below.
      ASSERT_LE(rings[r].readPos, rings[r].base + rings[r].size);
      ASSERT_GE(rings[r].writePos, rings[r].base);
      ASSERT_LT(rings[r].writePos, rings[r].base + rings[r].size);
    }
  }
  RingDestroy(&rings[0]);
  RingDestroy(&rings[1]);
}

}  // namespace
}  // namespace Corvane::Engines
