// Resource packages: the package writer's layout, round trips through
// qvReadResource and the streams, section lookup over several packages,
// nested packages, typed reads, the arena, and a table of malformed
// packages answered without a crash.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/core/YatArena.h"
#include "tools/packagewriter/GuidText.h"
#include "tools/packagewriter/PackageWriter.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;
using Corvane::Tools::Guid;
using Corvane::Tools::PackageFaults;
using Corvane::Tools::PackageWriter;

namespace {

// kAbsent stands in no package of most tests, so it serves for failed lookups;
// SectionsRoundTripThroughTheReader gives it to the nested package instead.
const YatGuid kModel = Guid("{BC4B0B29-7714-4B48-A035-A40888EF1547}");
const YatGuid kFrontEnd = Guid("{D82DE045-C940-4376-9349-9E0DCD12A4FB}");
const YatGuid kThird = Guid("{D6EBF920-AFB2-44B4-97E3-6BF83C072605}");
const YatGuid kAbsent = Guid("{A85CB2EF-6A9F-480A-9B92-86AEB5ADCF37}");

// Byte i is seed + 7i modulo 256, so Pattern(3, 9) is 9, 16, 23. As 7 is odd, the values repeat
// after 256 bytes and not sooner, and a read that starts a few bytes off shows. A shorter pattern
// of the same seed is a prefix of a longer one, which the partial reads rely on.
std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// A scratch arena with one package opened on it (a set of one stream).
struct OpenedPackage {
  // If the arena or the cache can't be set up, set stays null, so each test asserts it before use.
  // env points into scratch, so an OpenedPackage must stay where it was built; a copy would still
  // use the first one's arena.
  explicit OpenedPackage(MemPackage* package) : resource(package->Resource()) {
    env = YatArenaInit(scratch, sizeof scratch);
    if (env != nullptr && ResCacheInit(&cache, &resource, 0)) set = ResOpenStream(env, &cache);
  }
  alignas(16) uint8_t scratch[2048];
  OrvuResource resource;
  ResEnv* env = nullptr;
  ResCache cache{};
  ResPackageSet* set = nullptr;
};

// A core on the test allocator, destroyed with the fixture.
class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest() {
    OrvuInitBlock block = host.Block(true, false);
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and GoogleTest
    // doesn't allow that in a constructor or destructor.
    EXPECT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
    core = &instance->core;
  }
  ~ReaderTest() override {
    // The instance must go before the count, or its own blocks would be taken for leaks. So each
    // test of this fixture also checks for leaks, on its failure paths too.
    YatCoreDestroy(instance);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
  }

  // The whole section through a size query and a read.
  OrvuCode ReadWhole(MemPackage& package, const YatGuid& guid, std::vector<uint8_t>* out) {
    OrvuResource r = package.Resource();
    // The odd start value shows whether a failed query wrote to size.
    uint32_t size = 0xDEAD;
    // A null data argument makes the call a size query.
    const OrvuCode query = qvReadResource(core, &r, &guid, nullptr, &size);
    if (query != qvORVU_OK) {
      EXPECT_EQ(size, 0xDEADu) << "a failed query leaves the size alone";
      return query;
    }
    out->assign(size, 0);
    // For an empty section out->data() may be null, but the call still gets the address of a
    // pointer, so it's a read of 0 bytes and not a second query.
    void* data = out->data();
    return qvReadResource(core, &r, &guid, &data, &size);
  }

  // Declared first and so destroyed last: the allocator outlives everything made on it.
  EvalTestHost host;
  OrvuInstance* instance = nullptr;
  // Points into the instance and isn't freed by itself.
  YatCore* core = nullptr;
};

TEST(PackageWriter, WritesTheHeadDirectoryAndGuidFieldByField) {
  PackageWriter writer;
  writer.AddSection(kModel, {1, 2, 3});
  const std::vector<uint8_t> bytes = writer.Build();
  // A head of 16 bytes, one directory entry of 28 and 3 bytes of data: 47, the length that the
  // head states at offset 8, followed by the section count of 1.
  ASSERT_EQ(bytes.size(), 16u + 28u + 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IsV4");
  const std::vector<uint8_t> head(bytes.begin() + 8, bytes.begin() + 16);
  EXPECT_EQ(head, (std::vector<uint8_t>{47, 0, 0, 0, 1, 0, 0, 0}));
  const std::vector<uint8_t> guid(bytes.begin() + 16, bytes.begin() + 32);
  // The first three groups of the GUID are stored little-endian, so BC4B0B29 becomes 29 0B 4B BC;
  // the last eight bytes keep the order of the text.
  EXPECT_EQ(guid, (std::vector<uint8_t>{0x29, 0x0B, 0x4B, 0xBC, 0x14, 0x77, 0x48, 0x4B, 0xA0, 0x35, 0xA4, 0x08,
                                        0x88, 0xEF, 0x15, 0x47}));
  const std::vector<uint8_t> entry(bytes.begin() + 32, bytes.begin() + 44);
  // The entry goes on after the GUID with the section's offset from the start of the package, 16 +
  // 28 = 44, and its size, 3.
  EXPECT_EQ(entry, (std::vector<uint8_t>{44, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), (std::vector<uint8_t>{1, 2, 3}));
  // The text form needs its braces, and hex digits throughout: the second text ends in a G.
  EXPECT_FALSE(Corvane::Tools::GuidFromText("BC4B0B29-7714-4B48-A035-A40888EF1547").has_value());
  EXPECT_FALSE(Corvane::Tools::GuidFromText("{BC4B0B29-7714-4B48-A035-A40888EF154G}").has_value());
}

TEST_F(ReaderTest, SectionsRoundTripThroughTheReader) {
  PackageWriter inner;
  // kThird is in both packages, with 33 bytes here and empty in the outer one, so a lookup that
  // strayed out of the nested package would return the wrong size.
  inner.AddSection(kThird, Pattern(33, 9));
  PackageWriter writer;
  writer.AddSection(kModel, Pattern(1000, 1))
      .AddSection(kFrontEnd, Pattern(300, 2))
      .AddSection(kThird, {})
      .AddPackage(kAbsent, inner);
  MemPackage package{writer.Build()};
  for (uint32_t i = 0; i < 3; ++i) {
    const YatGuid guids[] = {kModel, kFrontEnd, kThird};
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadWhole(package, guids[i], &got), qvORVU_OK) << i;
    const std::vector<uint8_t> expected(package.bytes.begin() + writer.SectionOffset(i),
                                        package.bytes.begin() + writer.SectionOffset(i) + writer.SectionSize(i));
    EXPECT_EQ(got, expected) << i;
  }
  // The nested package, opened as a package of its own.
  OpenedPackage opened(&package);
  ResEnv* env = opened.env;
  ResPackageSet* set = opened.set;
  ASSERT_NE(set, nullptr);
  ResStream* outer = ResFindSection(set, env, kAbsent);
  ASSERT_NE(outer, nullptr);
  // This set borrows the outer stream and lives on the stack, so it isn't closed. The stream must
  // stay open while the nested package is read and is freed by itself below.
  ResPackageSet nested{outer, 1};
  ResStream* section = ResFindSection(&nested, env, kThird);
  ASSERT_NE(section, nullptr);
  std::vector<uint8_t> got(33);
  ASSERT_TRUE(ResReadBytes(env, section, got.data(), 33));
  EXPECT_EQ(got, Pattern(33, 9));
  EXPECT_FALSE(ResReadBytes(env, section, got.data(), 1)) << "the section ends there";
  EXPECT_EQ(env->status, 0u);
  // Freed in the reverse order of opening: the arena takes back bytes by size and not by address,
  // so what was taken last has to go first.
  ResFreeStream(env, section);
  ResFreeStream(env, outer);
  ResCloseStream(env, set);
}

TEST_F(ReaderTest, SizeQueriesAndShortSections) {
  PackageWriter writer;
  writer.AddSection(kModel, Pattern(60, 3));
  MemPackage package{writer.Build()};
  OrvuResource r = package.Resource();
  uint32_t size = 1234;
  EXPECT_EQ(qvReadResource(core, &r, &kAbsent, nullptr, &size), qvORVU_ERR_RESOURCE);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(qvReadResource(core, &r, &kModel, nullptr, &size), qvORVU_OK);
  EXPECT_EQ(size, 60u);
  std::vector<uint8_t> buffer(100, 0xEE);
  void* data = buffer.data();
  // The size passed in is the number of bytes wanted, not the room in the buffer. 100 from a
  // section of 60 fails as a whole and writes nothing, while 40 reads the front of the section and
  // leaves byte 40 alone.
  size = 100;
  EXPECT_EQ(qvReadResource(core, &r, &kModel, &data, &size), qvORVU_ERR_RESOURCE);
  EXPECT_EQ(buffer, std::vector<uint8_t>(100, 0xEE));
  size = 40;
  EXPECT_EQ(qvReadResource(core, &r, &kModel, &data, &size), qvORVU_OK);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 40), Pattern(40, 3));
  EXPECT_EQ(buffer[40], 0xEE);

  EXPECT_EQ(qvReadResource(core, nullptr, &kModel, nullptr, &size), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(qvReadResource(core, &r, nullptr, nullptr, &size), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(qvReadResource(core, &r, &kModel, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
  OrvuResource noRead = r;
  noRead.pfnRead = nullptr;
  EXPECT_EQ(qvReadResource(core, &noRead, &kModel, nullptr, &size), qvORVU_ERR_ARGUMENT);
  // Makes the very next allocation fail, which the reader must report as a memory error even for a
  // size query.
  host.memory().FailAllocationAt(host.memory().AllocationCalls() + 1);
  EXPECT_EQ(qvReadResource(core, &r, &kModel, nullptr, &size), qvORVU_ERR_MEMORY);
}

const void* MapPackage(void* file, int32_t offset, uint32_t count) {
  auto* package = static_cast<MemPackage*>(file);
  // The sum is taken in 64 bits: in 32 bits an offset of 16 and a count of 0xFFFFFFF0 would wrap
  // to 0 and pass. A range that ends exactly at the end of the package is allowed.
  if (offset < 0 || uint64_t(offset) + count > package->bytes.size()) return nullptr;
  return package->bytes.data() + offset;
}

TEST_F(ReaderTest, MappedResourcesHandOutPointersIntoTheMapping) {
  PackageWriter writer;
  writer.AddSection(kModel, Pattern(60, 3)).AddSection(kThird, {});
  MemPackage package{writer.Build()};
  OrvuResource r = package.Resource();
  r.pfnMap = &MapPackage;
  uint32_t size = 99;
  ASSERT_EQ(qvReadResource(core, &r, &kModel, nullptr, &size), qvORVU_OK);
  // With a mapping the caller has to know the size beforehand; the query succeeds but tells
  // nothing.
  EXPECT_EQ(size, 0u) << "a mapped resource reports no size";
  void* data = nullptr;
  size = 60;
  ASSERT_EQ(qvReadResource(core, &r, &kModel, &data, &size), qvORVU_OK);
  // The pointer leads into the package's own bytes and not to a copy, so it lasts no longer than
  // they do.
  EXPECT_EQ(data, package.bytes.data() + writer.SectionOffset(0));
  size = 61;
  EXPECT_EQ(qvReadResource(core, &r, &kModel, &data, &size), qvORVU_ERR_RESOURCE);
  // A non-null start value, so that the null below must have been written by the reader.
  // MapPackage itself would return a non-null pointer for 0 bytes at the end.
  data = &size;
  size = 0;
  ASSERT_EQ(qvReadResource(core, &r, &kThird, &data, &size), qvORVU_OK);
  EXPECT_EQ(data, nullptr);
}

TEST_F(ReaderTest, TwoPackagesHoldingOneGuid) {
  PackageWriter first;
  first.AddSection(kFrontEnd, Pattern(5, 1)).AddSection(kModel, Pattern(20, 10));
  PackageWriter second;
  second.AddSection(kModel, Pattern(30, 20));
  MemPackage a{first.Build()};
  MemPackage b{second.Build()};
  alignas(16) uint8_t scratch[2048];
  ResEnv* env = YatArenaInit(scratch, sizeof scratch);
  ASSERT_NE(env, nullptr);
  ResCache cacheA;
  ResCache cacheB;
  OrvuResource ra = a.Resource();
  OrvuResource rb = b.Resource();
  ASSERT_TRUE(ResCacheInit(&cacheA, &ra, 0));
  ASSERT_TRUE(ResCacheInit(&cacheB, &rb, 1));
  ResPackageSet* setA = ResOpenStream(env, &cacheA);
  ResPackageSet* setB = ResOpenStream(env, &cacheB);
  // Copies of the two stream records, joined into one set on the stack. setA and setB still own
  // the originals, so they are closed at the end and this set isn't.
  ResStream both[2] = {setA->streams[0], setB->streams[0]};
  ResPackageSet set{both, 2};

  ResStream* found = ResFindSection(&set, env, kModel);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->cache, &cacheA);
  // The packages are searched in the order of the set: 20 bytes is the section of the first, while
  // the second holds 30.
  EXPECT_EQ(found->end - found->start, 20u);
  ResFreeStream(env, found);

  const uint32_t freeBefore = YatArenaFreeBytes(env->arena);
  // Unlike ResFindSection, this gathers the match of each package, in the order of the set, and
  // returns null when there is none.
  ResPackageSet* index = ResIndexSections(&set, env, kModel);
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->count, 2u);
  EXPECT_EQ(index->streams[0].cache, &cacheA);
  EXPECT_EQ(index->streams[1].cache, &cacheB);
  std::vector<uint8_t> got(30);
  ASSERT_TRUE(ResReadBytes(env, &index->streams[1], got.data(), 30));
  EXPECT_EQ(got, Pattern(30, 20));
  ResCloseStream(env, index);
  EXPECT_EQ(YatArenaFreeBytes(env->arena), freeBefore) << "the temporary records went back";
  EXPECT_EQ(ResIndexSections(&set, env, kAbsent), nullptr);
  EXPECT_EQ(YatArenaFreeBytes(env->arena), freeBefore);
  ResCloseStream(env, setB);
  ResCloseStream(env, setA);
}

TEST_F(ReaderTest, OneMatchPerPackageWhenAGuidIsThereTwice) {
  PackageWriter writer;
  // The different sizes tell the two sections apart: the first in the directory wins, both for a
  // read and for the index.
  writer.AddSection(kModel, Pattern(10, 1)).AddSection(kModel, Pattern(12, 2));
  MemPackage package{writer.Build()};
  std::vector<uint8_t> got;
  ASSERT_EQ(ReadWhole(package, kModel, &got), qvORVU_OK);
  EXPECT_EQ(got, Pattern(10, 1));
  OpenedPackage opened(&package);
  ResEnv* env = opened.env;
  ResPackageSet* set = opened.set;
  ASSERT_NE(set, nullptr);
  ResPackageSet* index = ResIndexSections(set, env, kModel);
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->count, 1u);
  EXPECT_EQ(index->streams[0].end - index->streams[0].start, 10u);
  ResCloseStream(env, index);
  ResCloseStream(env, set);
}

TEST_F(ReaderTest, MalformedPackagesAreAnsweredWithoutACrash) {
  PackageWriter writer;
  writer.AddSection(kModel, Pattern(40, 1)).AddSection(kFrontEnd, Pattern(24, 2)).AddSection(kThird, {});
  // Index 3 is one past the last section, so its offset is the end of the package: 16 + 3 x 28 +
  // 40 + 24 + 0 = 164.
  const uint32_t total = writer.SectionOffset(3);
  struct Case {
    const char* what;
    // In order: the length stated in the head, the section count, changed entries (index, offset,
    // size), and the number of bytes to keep. An empty field leaves the true value.
    PackageFaults faults;
    // Expected code and size for kModel, kFrontEnd and kThird.
    OrvuCode codes[3];
    // Compared just where the code is success. With a stated length of 154 the first section (100
    // to 140) still reads, the second (140 to 164) is cut and the empty third at 164 lies beyond
    // the end. At the full length of 164 that same empty section is valid.
    uint32_t sizes[3];
  } cases[] = {
      {"well formed", {}, {0, 0, 0}, {40, 24, 0}},
      {"no bytes", {{}, {}, {}, uint64_t{0}}, {0x80000007, 0x80000007, 0x80000007}, {}},
      {"a head cut to 10 bytes", {{}, {}, {}, uint64_t{10}}, {0x80000007, 0x80000007, 0x80000007}, {}},
      {"only the head", {{}, {}, {}, uint64_t{16}}, {0x80000007, 0x80000007, 0x80000007}, {}},
      // The first entry is whole but its section is gone; the second entry
      // cannot be read.
      {"the directory cut in its second entry",
       {{}, {}, {}, uint64_t{16 + 28 + 10}},
       {0x80000007, 0x80000007, 0x80000007},
       {}},
      {"a count beyond the directory", {{}, 1000u, {}, {}}, {0, 0, 0}, {40, 24, 0}},
      {"a count of 2^32 - 1", {{}, 0xFFFFFFFFu, {}, {}}, {0, 0, 0}, {40, 24, 0}},
      {"an entry beyond the package", {{}, {}, {{1, total, {}}}, {}}, {0, 0x80000007, 0}, {40, 0, 0}},
      {"an entry that wraps", {{}, {}, {{0, 0xFFFFFFF0u, 0x20u}}, {}}, {0x80000007, 0, 0}, {0, 24, 0}},
      {"a size that passes the end", {{}, {}, {{0, {}, total}}, {}}, {0x80000007, 0, 0}, {0, 24, 0}},
      {"a stated length of 0 (empty)", {0u, {}, {}, {}}, {0x80000007, 0x80000007, 0x80000007}, {}},
      {"a stated length that cuts the second section",
       {total - 10, {}, {}, {}},
       {0, 0x80000007, 0x80000007},
       {40}},
      {"a stated length beyond the bytes", {total + 5000, {}, {}, {}}, {0, 0, 0}, {40, 24, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The faults go into the built bytes alone, so one writer serves all the cases.
    MemPackage package{writer.Build(c.faults)};
    const YatGuid guids[3] = {kModel, kFrontEnd, kThird};
    for (int32_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> got;
      const OrvuCode code = ReadWhole(package, guids[i], &got);
      EXPECT_EQ(code, c.codes[i]) << "section " << i;
      if (code == qvORVU_OK) {
        EXPECT_EQ(got.size(), c.sizes[i]) << "section " << i;
        // Seeds 1 and 2 are those of the first two sections; the third is empty, so its seed
        // doesn't matter.
        EXPECT_EQ(got, Pattern(c.sizes[i], static_cast<uint8_t>(i + 1))) << "section " << i;
      }
    }
  }
}

TEST_F(ReaderTest, SizeZeroSectionIsEmptyNotUnbounded) {
  PackageWriter writer;
  // The empty section comes first so that bytes follow it: if size 0 meant no limit, the read of 1
  // byte below would succeed with a byte of kModel.
  writer.AddSection(kThird, {}).AddSection(kModel, Pattern(50, 1));
  MemPackage package{writer.Build()};
  OrvuResource r = package.Resource();
  uint32_t size = 7;
  ASSERT_EQ(qvReadResource(core, &r, &kThird, nullptr, &size), qvORVU_OK);
  EXPECT_EQ(size, 0u);
  uint8_t byte = 0;
  void* data = &byte;
  size = 1;
  EXPECT_EQ(qvReadResource(core, &r, &kThird, &data, &size), qvORVU_ERR_RESOURCE);
  size = 0;
  EXPECT_EQ(qvReadResource(core, &r, &kThird, &data, &size), qvORVU_OK);
}

TEST(ResStream, TypedReadsAreLittleEndianAndBounded) {
  PackageWriter writer;
  writer.AddSection(kModel, {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33,
                             0x44, 0x55, 0x66});
  MemPackage package{writer.Build()};
  OpenedPackage opened(&package);
  ResEnv* env = opened.env;
  ResPackageSet* set = opened.set;
  ASSERT_NE(set, nullptr);
  ResStream* s = ResFindSection(set, env, kModel);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ResReadU8(env, s), 0x01u);
  EXPECT_EQ(ResReadU16(env, s), 0x1234u);
  EXPECT_EQ(ResReadU32(env, s), 0x12345678u);
  uint16_t pair[2] = {};
  ASSERT_TRUE(ResReadU16Array(env, s, pair, 2));
  EXPECT_EQ(pair[0], 0xBBAAu);
  EXPECT_EQ(pair[1], 0xDDCCu);
  uint32_t words[2] = {7, 7};
  // 1 + 2 + 4 + 4 = 11 of the 17 bytes are used, and the array needs 8. A failed read must move
  // neither the position nor any output, so that the next read can go on from here.
  const uint32_t before = s->position;
  EXPECT_FALSE(ResReadU32Array(env, s, words, 2)) << "only 6 bytes are left";
  EXPECT_EQ(env->status, 0u);
  EXPECT_EQ(s->position, before);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(ResReadU32(env, s), 0x44332211u);
  // The status tells of the latest read and isn't sticky: a success sets it back to 1.
  EXPECT_EQ(env->status, 1u);

  const uint32_t low = YatArenaFreeBytes(env->arena);
  const uint8_t* block = ResGetBlock(env, s, 2);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0x55);
  EXPECT_EQ(block[1], 0x66);
  EXPECT_LT(YatArenaFreeBytes(env->arena), low) << "an arena copy without a cache";
  EXPECT_EQ(ResGetBlock(env, s, 1), nullptr) << "one block at a time, and the stream is used up";
  ResReleaseBlock(env, s);
  EXPECT_EQ(YatArenaFreeBytes(env->arena), low);
  EXPECT_EQ(ResGetBlock(env, s, 1), nullptr);
  EXPECT_EQ(env->status, 0u);

  // The offset counts from the start of the package. 44 + 1 = 45 is odd, so the 16-bit values of
  // the block don't lie on an even offset in the package.
  ResStream* again = ResNewStream(env, &opened.cache, s->start + 1, 4);
  const uint32_t withStream = YatArenaFreeBytes(env->arena);
  const uint16_t* values = ResGetU16Block(env, again, 2);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 0x1234u);
  EXPECT_EQ(values[1], 0x5678u);
  ResReleaseBlock(env, again);
  EXPECT_EQ(YatArenaFreeBytes(env->arena), withStream);
  ResFreeStream(env, again);
  // Offset plus size wraps to 0x10 in 32 bits, which would seem to lie inside this package of 61
  // bytes.
  EXPECT_EQ(ResNewStream(env, &opened.cache, 0xFFFFFFF0u, 0x20u), nullptr);
  ResFreeStream(env, s);
  ResCloseStream(env, set);
}

TEST(YatArena, BottomTopPagesAndNestedRegions) {
  // Aligned already, so no byte is lost to rounding and the limit is exact: 96 bytes leave 24 free
  // and fail, 104 leave 32 and pass.
  alignas(16) uint8_t small[128];
  // Header, env, tail and less than 32 free bytes.
  EXPECT_EQ(YatArenaInit(small, 24 + 40 + 8 + 24), nullptr);
  EXPECT_NE(YatArenaInit(small, 24 + 40 + 8 + 32), nullptr);
  EXPECT_EQ(YatArenaInit(nullptr, 1000), nullptr);

  std::vector<uint8_t> block(60000);
  // Starts 3 bytes into the block to make the arena round its start up; the end must still stay
  // within the 59990 bytes given.
  ResEnv* env = YatArenaInit(block.data() + 3, 59990);
  ASSERT_NE(env, nullptr);
  YatArena* arena = env->arena;
  EXPECT_EQ(env->status, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arena) % kYatArenaAlign, 0u);
  EXPECT_LE(reinterpret_cast<uint8_t*>(env) + sizeof(ResEnv) + kYatArenaTailBytes, block.data() + 3 + 59990);
  const uint32_t all = YatArenaFreeBytes(arena);

  auto* a = static_cast<uint8_t*>(YatArenaAlloc(5, arena));
  auto* b = static_cast<uint8_t*>(YatArenaAlloc(16, arena));
  EXPECT_EQ(b, a + 8) << "rounded up to 8";
  // Top allocations grow down from env while the others grow up from the header. 3 is rounded up
  // to 8 here too.
  auto* t1 = static_cast<uint8_t*>(YatArenaAllocTop(3, arena));
  EXPECT_EQ(t1 + 8, reinterpret_cast<uint8_t*>(env));
  auto* page = static_cast<uint8_t*>(YatArenaAllocPage(arena));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page + kYatArenaPageBytes, t1);
  uint8_t* endMark = nullptr;
  // The second pointer in a page holds the page's end.
  std::memcpy(&endMark, page + sizeof(uint8_t*), sizeof endMark);
  EXPECT_EQ(endMark, page + kYatArenaPageBytes);
  EXPECT_EQ(YatArenaAllocPage(arena), nullptr) << "a second page does not fit 60000 bytes";
  // Rounding up to 8 would wrap both sizes to 0 in 32 bits; 0xFFFFFFF9 is the smallest size that
  // does.
  EXPECT_EQ(YatArenaAlloc(0xFFFFFFFFu, arena), nullptr);
  EXPECT_EQ(YatArenaAllocTop(0xFFFFFFF9u, arena), nullptr);

  // A nested region inside the page serves top allocations while linked.
  auto* region = reinterpret_cast<YatArena*>(page + 64);
  region->nested = nullptr;
  region->low = page + 64 + sizeof(YatArena);
  region->high = page + 1000;
  arena->nested = region;
  auto* inner = static_cast<uint8_t*>(YatArenaAllocTop(100, arena));
  // 100 is rounded up to 104 and comes from the region's upper end, not the arena's.
  EXPECT_EQ(inner, page + 1000 - 104);
  EXPECT_EQ(YatArenaAllocTop(1000, arena), nullptr) << "not beyond the region's header";
  YatArenaReleaseTop(100, arena);
  EXPECT_EQ(region->high, page + 1000);
  // Unlinked before the page is released, since a linked region takes top releases as well.
  arena->nested = nullptr;

  // Each end is released last in, first out, with the sizes that were asked for; they are rounded
  // as before, so 3 gives back 8 and the free count returns to its start.
  YatArenaReleaseTop(kYatArenaPageBytes, arena);
  YatArenaReleaseTop(3, arena);
  YatArenaRelease(16, arena);
  YatArenaRelease(5, arena);
  EXPECT_EQ(YatArenaFreeBytes(arena), all);
}

}  // namespace
