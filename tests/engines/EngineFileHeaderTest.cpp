// The 28-byte engine file header and the bounded reader and writer under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/ByteWriter.h"
#include "engines/runtime/EngineFileHeader.h"

namespace Corvane::Engines {
namespace {

// Checks the engine file header code against images built by hand, byte by byte, so that the
// expected layout does not depend on the writer under test. PutU32 stores fields in either byte
// order, Image assembles mark, check word, size, checksum and data, and the header tests hand the
// result to the reading functions and compare status and fields. The checksum tests use a worked
// value and an independent model. The last tests drive ByteReader and ByteWriter alone, mainly at
// the end of their buffers, where a failure has to stick.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value, bool bigEndian) {
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t shift = bigEndian ? 24 - 8 * i : 8 * i;
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> shift);
  }
}

// A header written by hand, field by field, followed by `data`.
std::vector<uint8_t> Image(uint8_t mark, bool bigEndian, uint32_t dataSize, uint32_t checksum,
                           const std::string& data) {
  // The vector starts zeroed and bytes 13 to 15 are not set below, so they stay 0.
  // WrittenAndReadBack compares whole images and thereby requires zeros there from the writer too.
  std::vector<uint8_t> bytes(kEngineFileHeaderBytes + data.size());
  std::memcpy(bytes.data(), "Teloran File", 12);
  bytes[12] = mark;
  // Little-endian this is stored as AA 55 FE FF, big-endian as FF FE 55 AA. A little-endian read
  // of the second form gives 0xAA55FEFF, which is how a swapped file shows itself.
  PutU32(bytes, 16, 0xFFFE55AAu, bigEndian);
  PutU32(bytes, 20, dataSize, bigEndian);
  PutU32(bytes, 24, checksum, bigEndian);
  std::memcpy(bytes.data() + kEngineFileHeaderBytes, data.data(), data.size());
  return bytes;
}

TEST(EngineFileChecksum, OfAbcIs1971) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // Worked by hand: 'a' gives (1 * 97) + 97 = 194, 'b' gives (2 * 98 << 1) + 98 = 490, 'c' gives
  // (3 * 99 << 2) + 99 = 1287, together 1971.
  EXPECT_EQ(RtEngineFileChecksum(abc, 3), 1971u);
  EXPECT_EQ(RtEngineFileChecksum(abc, 0), 0u);
}

// The sum of (((i + 1) * b) << (i mod 16)) + b modulo 2^32, computed with
// 64-bit intermediates and reduced at the end.
TEST(EngineFileChecksum, MatchesAWideModelOverLongRuns) {
  std::vector<uint8_t> data(70000);
  // The subtraction wraps in size_t and the cast keeps the low byte, so the data runs 255, 248,
  // 241 and so on; at i = 37 it passes below zero and continues with 252.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i * 7);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < data.size(); ++i) {
    // The largest possible term, 70000 * 255 << 15, is about 5.8 * 10^11: far beyond 32 bits but
    // well inside 64, so the model loses nothing before the reduction.
    const uint64_t term = (((i + 1) * data[i]) << (i % 16)) % 4294967296u;
    sum = (sum + term + data[i]) % 4294967296u;
  }
  EXPECT_EQ(RtEngineFileChecksum(data.data(), static_cast<uint32_t>(data.size())),
            static_cast<uint32_t>(sum));
}

TEST(EngineFileHeader, AppliesTheByteOrderRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    EngineFileHeaderStatus status;
    bool swapped;
    uint32_t dataSize;
    uint32_t checksum;
  };
  using S = EngineFileHeaderStatus;
  std::vector<uint8_t> badMagic = Image(0xFF, false, 3, 0, "abc");
  // Changes just the last of the 12 magic characters, so a comparison that stops early would let
  // this image through.
  badMagic[11] = 'x';
  // The images hold 31 bytes. For the size near 4 GiB, 28 + 0xFFFFFFF0 would wrap to 12 in 32 bits
  // and seem to fit, so the row demands a check that cannot wrap. A stored checksum of 0 passes
  // although "abc" sums to 1971, whereas 1972 is refused. A data size of 2 passes too: bytes
  // behind the data are allowed.
  const std::vector<Case> cases = {
      {"native", Image(0xFF, false, 3, 1971, "abc"), S::kOk, false, 3, 1971},
      {"native, mark 0", Image(0, false, 3, 1971, "abc"), S::kOk, false, 3, 1971},
      {"swapped with mark 0", Image(0, true, 3, 1971, "abc"), S::kOk, true, 3, 1971},
      // The check word reads 0xAA55FEFF and the mark claims little-endian.
      {"swapped with mark 0xFF", Image(0xFF, true, 3, 1971, "abc"), S::kBadCheckWord, false, 0, 0},
      {"swapped with mark 1", Image(1, true, 3, 1971, "abc"), S::kBadCheckWord, false, 0, 0},
      {"bad magic", badMagic, S::kBadMagic, false, 0, 0},
      {"data beyond the image", Image(0xFF, false, 4, 0, "abc"), S::kDataBeyondImage, false, 0, 0},
      {"data size near 4 GiB", Image(0xFF, false, 0xFFFFFFF0u, 0, "abc"), S::kDataBeyondImage, false, 0, 0},
      {"data shorter than the image", Image(0xFF, false, 2, 0, "abc"), S::kOk, false, 2, 0},
      {"wrong checksum", Image(0xFF, false, 3, 1972, "abc"), S::kBadChecksum, false, 0, 0},
      {"no checksum", Image(0xFF, false, 3, 0, "abc"), S::kOk, false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFileHeader header{};
    EXPECT_EQ(RtCheckEngineFileImage(c.image.data(), c.image.size(), true, &header), c.status);
    // The header is compared on success only; the zeros in the failing rows are placeholders.
    if (c.status == S::kOk) {
      EXPECT_EQ(header.swapped, c.swapped);
      EXPECT_EQ(header.byteOrderMark, c.image[12]);
      EXPECT_EQ(header.dataSize, c.dataSize);
      EXPECT_EQ(header.checksum, c.checksum);
    }
  }
  // Read from a file's first 28 bytes alone, the swapped fields come back
  // native.
  const std::vector<uint8_t> swapped = Image(0, true, 184, 77, "");
  ByteReader reader(swapped.data(), swapped.size());
  EngineFileHeader header{};
  // The size field says 184 although no data follows the 28 bytes. Reading the header alone must
  // not check the size against the image, since the reader may hold just the start of a file.
  ASSERT_EQ(RtReadEngineFileHeader(reader, &header), EngineFileHeaderStatus::kOk);
  EXPECT_EQ(header.dataSize, 184u);
  EXPECT_EQ(header.checksum, 77u);
  EXPECT_EQ(reader.Position(), kEngineFileHeaderBytes);
}

TEST(EngineFileHeader, ChecksumIsVerifiedOnlyWhenAsked) {
  const std::vector<uint8_t> image = Image(0xFF, false, 3, 1972, "abc");
  EngineFileHeader header{};
  // The stored 1972 is wrong for "abc". With the third argument false the image is accepted and
  // the stored value is handed on as it stands.
  EXPECT_EQ(RtCheckEngineFileImage(image.data(), image.size(), false, &header), EngineFileHeaderStatus::kOk);
  EXPECT_EQ(header.checksum, 1972u);
}

TEST(EngineFileHeader, ShortImagesAreRefusedAtEveryLength) {
  const std::vector<uint8_t> image = Image(0xFF, false, 0, 0, "");
  for (size_t length = 0; length < kEngineFileHeaderBytes; ++length) {
    EngineFileHeader header{};
    // A marker value: a refused image must leave the caller's header as it was, which the check
    // after the call confirms through this field.
    header.dataSize = 12345;
    EXPECT_EQ(RtCheckEngineFileImage(image.data(), length, true, &header), EngineFileHeaderStatus::kTooShort)
        << length;
    EXPECT_EQ(header.dataSize, 12345u);
  }
  EngineFileHeader header{};
  // A null image counts as too short even when the length given with it would be enough.
  EXPECT_EQ(RtCheckEngineFileImage(nullptr, 100, true, &header), EngineFileHeaderStatus::kTooShort);
}

TEST(EngineFileHeader, WrittenAndReadBack) {
  const std::string data = "engine data of some length";
  // The 0xEE fill makes a skipped byte visible: whatever the writer leaves untouched differs from
  // the hand-built image below.
  std::vector<uint8_t> image(kEngineFileHeaderBytes + data.size(), 0xEE);
  const uint32_t checksum =
      RtEngineFileChecksum(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  ByteWriter writer(image.data(), image.size());
  ASSERT_TRUE(RtWriteEngineFileHeader(writer, static_cast<uint32_t>(data.size()), checksum));
  ASSERT_TRUE(writer.Bytes(data.data(), data.size()));
  EXPECT_EQ(image, Image(0xFF, false, static_cast<uint32_t>(data.size()), checksum, data));

  EngineFileHeader header{};
  ASSERT_EQ(RtCheckEngineFileImage(image.data(), image.size(), true, &header), EngineFileHeaderStatus::kOk);
  EXPECT_EQ(header.byteOrderMark, 0xFF);
  EXPECT_FALSE(header.swapped);
  EXPECT_EQ(header.dataSize, data.size());
  EXPECT_EQ(header.checksum, checksum);

  // A writer without 28 bytes of room writes nothing.
  std::vector<uint8_t> small(27, 0xEE);
  ByteWriter tooSmall(small.data(), small.size());
  EXPECT_FALSE(RtWriteEngineFileHeader(tooSmall, 0, 0));
  EXPECT_EQ(small, std::vector<uint8_t>(27, 0xEE));
}

TEST(ByteReader, ReadsLittleEndianFieldsAndFailsStickily) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x80, 0x3F, 0xFF};
  ByteReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.U8(), 0x01);
  EXPECT_EQ(reader.U16(), 0x0302);
  // The reads take 1, 2, 4, 1, 4 and 1 bytes, 13 in all, with no alignment between fields: this
  // U32 starts at offset 3. The float's bytes 00 00 80 3F form 0x3F800000, which is 1.0f.
  EXPECT_EQ(reader.U32(), 0x07060504u);
  EXPECT_EQ(reader.I8(), 0x08);
  EXPECT_EQ(reader.F32(), 1.0f);
  EXPECT_EQ(reader.I8(), -1);
  EXPECT_TRUE(reader.Ok());
  EXPECT_EQ(reader.Remaining(), 0u);
  // One byte beyond the end fails, reads 0, keeps the position, and every
  // later read fails too.
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_FALSE(reader.Ok());
  EXPECT_EQ(reader.Position(), sizeof bytes);
  EXPECT_FALSE(reader.Seek(0));
  EXPECT_EQ(reader.U8(), 0);
}

TEST(ByteReader, ChecksOffsetsAndLengthsIn64Bits) {
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    const char* name;
    uint64_t skipFirst;
    uint64_t count;
    bool fits;
  };
  // In the row near 2^64, position 1 plus UINT64_MAX wraps to 0, so a test of position + count
  // against the size would accept it.
  const std::vector<Case> cases = {
      {"all", 0, 16, true},        {"one too many", 0, 17, false},
      {"rest", 15, 1, true},       {"rest plus one", 15, 2, false},
      {"near 2^64", 1, UINT64_MAX, false}, {"2^64 - 1 from 0", 0, UINT64_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader reader(bytes, sizeof bytes);
    ASSERT_TRUE(reader.Skip(c.skipFirst));
    EXPECT_EQ(reader.View(c.count) != nullptr, c.fits);
    EXPECT_EQ(reader.Ok(), c.fits);

    ByteReader outer(bytes, sizeof bytes);
    // A Sub that does not fit fails both readers, the new one and the one it was taken from, so
    // checking either is enough to notice it.
    ByteReader inner = outer.Sub(c.skipFirst, c.count);
    EXPECT_EQ(inner.Ok(), c.fits);
    EXPECT_EQ(outer.Ok(), c.fits);
    if (c.fits) {
      EXPECT_EQ(inner.Size(), c.count);
      EXPECT_EQ(inner.U8(), bytes[c.skipFirst]);
    }
  }
  ByteReader reader(bytes, sizeof bytes);
  // The end itself is a valid position, with nothing left to read; one past it is not.
  EXPECT_TRUE(reader.Seek(16));
  EXPECT_FALSE(reader.Seek(17));
  // A null buffer is treated as size 0 whatever length is passed, so the first read fails instead
  // of touching memory.
  ByteReader empty(nullptr, 100);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.U32(), 0u);
  EXPECT_FALSE(empty.Ok());
}

TEST(ByteWriter, StoresLittleEndianAndRefusesWhatDoesNotFit) {
  uint8_t bytes[6] = {};
  ByteWriter writer(bytes, sizeof bytes);
  EXPECT_TRUE(writer.U32(0x04030201u));
  EXPECT_TRUE(writer.U8(5));
  EXPECT_FALSE(writer.U32(0xFFFFFFFFu));  // 4 bytes into 1: nothing written
  EXPECT_FALSE(writer.U8(6));            // sticky
  // The sixth byte stays 0 although one byte was still free: U8(6) would have fitted, but the
  // failed U32 before it had already closed the writer.
  const uint8_t expected[6] = {1, 2, 3, 4, 5, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  EXPECT_FALSE(writer.Ok());
}

}  // namespace
}  // namespace Corvane::Engines
