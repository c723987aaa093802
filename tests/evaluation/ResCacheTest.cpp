// The paged read cache against direct reads: seeded random reads over page
// sizes and counts that are powers of two, with and without extra pages,
// across page boundaries and in a last page that the package does not
// fill; the tag limit; and blocks that lock the cache.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::MemPackage;

namespace {

// Random bytes with the package length at offset 8.
std::vector<uint8_t> RandomPackage(uint32_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (int32_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  return bytes;
}

struct CachedResource {
  CachedResource(MemPackage* package, uint32_t pageSize, uint32_t pageCount, uint32_t extra)
      : state(pageCount + extra), pages(pageSize * (pageCount + extra)) {
    resource = package->Resource();
    resource.pPageState = state.data();
    resource.pPages = pages.data();
    resource.nPageSize = pageSize;
    resource.nPageCount = pageCount;
    resource.nExtraPages = extra;
  }
  std::vector<uint8_t> state;
  std::vector<uint8_t> pages;
  OrvuResource resource;
};

TEST(ResCache, PagedReadsEqualDirectReads) {
  struct Shape {
    uint32_t pageSize, pageCount, extra, length;
  } shapes[] = {
      {16, 4, 0, 1000},   {16, 4, 2, 1001},   {64, 8, 1, 5000},   {256, 1, 0, 3000},
      {1024, 16, 4, 70001}, {32, 2, 8, 777}, {4096, 4, 1, 4096 * 3 + 17},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.pageSize << " x " << shape.pageCount << " + " << shape.extra
                                    << ", " << shape.length << " bytes");
    MemPackage package{RandomPackage(shape.length, shape.length)};
    CachedResource cached(&package, shape.pageSize, shape.pageCount, shape.extra);
    ASSERT_TRUE(ResIsValid(&cached.resource));
    ResCache cache;
    ASSERT_TRUE(ResCacheInit(&cache, &cached.resource, 0));
    ASSERT_EQ(cache.packageLength, shape.length);
    ASSERT_NE(cache.pageState, nullptr);
    for (uint8_t s : cached.state) ASSERT_EQ(s, kResPageEmpty);
    alignas(16) uint8_t scratch[256];
    ResEnv* env = YatArenaInit(scratch, sizeof scratch);

    std::mt19937 random(shape.pageSize * 31 + shape.length);
    std::vector<uint8_t> got;
    for (int32_t i = 0; i < 3000; ++i) {
      uint32_t offset;
      uint32_t count;
      switch (random() % 4) {
        case 0:  // at the end
          count = 1 + random() % shape.pageSize;
          count = count > shape.length ? shape.length : count;
          offset = shape.length - count;
          break;
        case 1:  // across a page boundary
          offset = (1 + random() % (shape.length / shape.pageSize)) * shape.pageSize - 1 - random() % 8;
          count = 2 + random() % 16;
          if (offset + count > shape.length) count = shape.length - offset;
          break;
        default:
          offset = random() % shape.length;
          count = 1 + random() % (2 * shape.pageSize);
          if (offset + count > shape.length) count = shape.length - offset;
          break;
      }
      got.assign(count, 0);
      ASSERT_TRUE(ResRead(env, &cache, offset, got.data(), count)) << offset << "+" << count;
      ASSERT_EQ(env->status, 1u);
      ASSERT_EQ(0, std::memcmp(got.data(), package.bytes.data() + offset, count)) << offset << "+" << count;
    }
    // Beyond the package: fails as a direct read does.
    got.assign(4, 0);
    EXPECT_FALSE(ResRead(env, &cache, shape.length - 2, got.data(), 4));
    EXPECT_EQ(env->status, 0u);
  }
}

TEST(ResCache, TheCacheSavesReads) {
  MemPackage package{RandomPackage(4096, 1)};
  CachedResource cached(&package, 256, 16, 1);
  ResCache cache;
  ASSERT_TRUE(ResCacheInit(&cache, &cached.resource, 0));
  uint8_t buffer[16];
  const int64_t before = package.reads;
  for (int32_t i = 0; i < 100; ++i) ASSERT_TRUE(ResRead(nullptr, &cache, 300 + i, buffer, 16));
  EXPECT_EQ(package.reads - before, 1) << "one page fill";
  // The last page of a package shorter than whole pages is filled as far
  // as the package goes.
  MemPackage shortPackage{RandomPackage(1000, 2)};
  CachedResource cachedShort(&shortPackage, 256, 4, 0);
  ASSERT_TRUE(ResCacheInit(&cache, &cachedShort.resource, 0));
  ASSERT_TRUE(ResRead(nullptr, &cache, 990, buffer, 10));
  EXPECT_EQ(0, std::memcmp(buffer, shortPackage.bytes.data() + 990, 10));
  EXPECT_EQ(cachedShort.state[3], 0);
}

TEST(ResCache, PackagesBeyondTheTagRangeAreReadDirectly) {
  // 255 x 16 x 2 = 8160 bytes is the most that one-byte tags tell apart.
  for (uint32_t length : {8160u, 8161u}) {
    SCOPED_TRACE(length);
    MemPackage package{RandomPackage(length, length)};
    CachedResource cached(&package, 16, 2, 0);
    ResCache cache;
    ASSERT_TRUE(ResCacheInit(&cache, &cached.resource, 0));
    EXPECT_EQ(cache.pageState != nullptr, length == 8160u);
    // From offset 8160 on the tag would be 255, the mark of an empty slot.
    uint8_t a[4];
    ASSERT_TRUE(ResRead(nullptr, &cache, length - 1, a, 1));
    EXPECT_EQ(a[0], package.bytes[length - 1]);
    for (uint32_t off = 0; off + 4 <= length; off += 509) {
      ASSERT_TRUE(ResRead(nullptr, &cache, off, a, 4));
      ASSERT_EQ(0, std::memcmp(a, package.bytes.data() + off, 4)) << off;
    }
  }
}

TEST(ResCache, ValidRecords) {
  MemPackage package{RandomPackage(100, 1)};
  uint8_t state[4];
  uint8_t pages[64];
  struct Case {
    bool state, pages;
    uint32_t size, count;
    bool valid;
  } cases[] = {
      {false, false, 0, 0, true},  {false, true, 16, 4, false}, {true, false, 16, 4, false},
      {true, true, 16, 4, true},   {true, true, 0, 4, false},   {true, true, 16, 0, false},
      {true, true, 12, 4, false},  {true, true, 16, 3, false},  {true, true, 1, 1, true},
  };
  for (const Case& c : cases) {
    OrvuResource r = package.Resource();
    r.pPageState = c.state ? state : nullptr;
    r.pPages = c.pages ? pages : nullptr;
    r.nPageSize = c.size;
    r.nPageCount = c.count;
    EXPECT_EQ(ResIsValid(&r), c.valid) << c.state << c.pages << " " << c.size << " " << c.count;
  }
  EXPECT_FALSE(ResIsValid(nullptr));
}

TEST(ResCache, BlocksPointIntoThePagesAndLockThem) {
  MemPackage package{RandomPackage(2048, 3)};
  CachedResource cached(&package, 128, 4, 2);
  ResCache cache;
  ASSERT_TRUE(ResCacheInit(&cache, &cached.resource, 0));
  alignas(16) uint8_t scratch[512];
  ResEnv* env = YatArenaInit(scratch, sizeof scratch);
  ResStream* s = ResNewStream(env, &cache, 100, 400);
  ASSERT_NE(s, nullptr);
  const uint32_t arenaFree = YatArenaFreeBytes(env->arena);
  const uint8_t* block = ResGetBlock(env, s, 200);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(block, cached.pages.data());
  EXPECT_LT(block, cached.pages.data() + cached.pages.size());
  EXPECT_EQ(0, std::memcmp(block, package.bytes.data() + 100, 200));
  EXPECT_EQ(cache.locked, 1u);
  EXPECT_EQ(YatArenaFreeBytes(env->arena), arenaFree);
  // While locked no page may be replaced: a read of other pages goes
  // straight to the package, and the block stays as it was.
  uint8_t other[64];
  const int64_t before = package.reads;
  ASSERT_TRUE(ResRead(env, &cache, 1500, other, 64));
  EXPECT_EQ(package.reads - before, 1);
  EXPECT_EQ(0, std::memcmp(block, package.bytes.data() + 100, 200));
  ResReleaseBlock(env, s);
  EXPECT_EQ(cache.locked, 0u);
  ResFreeStream(env, s);
}

}  // namespace
