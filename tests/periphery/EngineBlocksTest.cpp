// The engines' initialisation blocks as the library fills them, and the
// host callbacks written into them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "api/EngineHostCallbacks.h"

using namespace Corvane::SoundUtility;

namespace {

// Writes `bytes` to a new file in `dir`; returns its path.
std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
  // ASSERT_NE cannot be used in a function that returns a value, so a failed open is recorded and
  // the path is returned all the same.
  const std::string path = dir.path() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// Compares each word on its own with EXPECT, so one run lists all the words that differ. A
// mismatch is reported at the line in here, not at the call that passed the block.
void ExpectLibraryInitParam(const EngineInitParam& b) {
  EXPECT_EQ(b.nSize, sizeof(EngineInitParam));
  EXPECT_EQ(b.pReserved1, nullptr);
  EXPECT_EQ(b.nReserved2, -1);
  EXPECT_EQ(b.pHeap, nullptr);
  EXPECT_EQ(b.nHeapSize, 0u);
  EXPECT_EQ(b.pHeap2, nullptr);
  EXPECT_EQ(b.nHeap2Size, 0u);
  EXPECT_EQ(b.nReserved7, 0u);
  EXPECT_EQ(b.nReserved8, 0u);
  EXPECT_EQ(b.nRuntimeMark, 0);
  EXPECT_EQ(b.nReserved10, 0u);
  EXPECT_EQ(b.pfnAlloc, &EngineAlloc);
  EXPECT_EQ(b.pfnFree, &EngineFree);
  EXPECT_EQ(b.pfnMap, nullptr);
  EXPECT_EQ(b.pfnUnmap, nullptr);
  EXPECT_EQ(b.pfnOpen, &EngineFileOpen);
  EXPECT_EQ(b.pfnClose, &EngineFileClose);
  EXPECT_EQ(b.pfnRead, &EngineFileRead);
  EXPECT_EQ(b.pfnWrite, &EngineFileWrite);
  EXPECT_EQ(b.pfnLock, nullptr);
  EXPECT_EQ(b.pUserData, nullptr);
}

TEST(EngineBlocks, EveryFilledInitParamHasExactlyTheLibrarysWords) {
  EngineInitParam own;
  std::memset(&own, 0xA5, sizeof own);  // a block that held something before
  // A word that the fill leaves alone would keep its 0xA5 bytes and fail the comparison with null,
  // 0 or -1.
  FillEngineInitParam(&own);
  ExpectLibraryInitParam(own);
  ExpectLibraryInitParam(*FillAqcInitParam());
  ExpectLibraryInitParam(*FillVadInitParam());
  // Two process-wide blocks, each at one address for the process.
  EXPECT_EQ(FillAqcInitParam(), FillAqcInitParam());
  // Separate storage: a change made through one pointer must not show up in the other engine's
  // block.
  EXPECT_NE(FillAqcInitParam(), FillVadInitParam());
}

TEST(EngineBlocks, OrvuInitBlockHasExactlyTheWrappersWords) {
  OrvuResource resources[2] = {};
  OrvuInitBlock b;
  // Same idea as above: a word left unwritten keeps its 0x5A bytes and fails its comparison.
  std::memset(&b, 0x5A, sizeof b);
  FillOrvuInitBlock(&b, resources);
  EXPECT_EQ(b.nSize, sizeof(OrvuInitBlock));
  EXPECT_EQ(b.pReserved1, nullptr);
  EXPECT_EQ(b.bCheckSum, 0u);
  EXPECT_EQ(b.pWorkMem, nullptr);
  EXPECT_EQ(b.nWorkMemSize, 0u);
  EXPECT_EQ(b.pfnAlloc, &EngineAlloc);
  EXPECT_EQ(b.pfnFree, &EngineFree);
  EXPECT_EQ(b.pfnMap, nullptr);
  EXPECT_EQ(b.pfnUnmap, nullptr);
  EXPECT_EQ(b.pfnOpen, &OrvuStateOpenNone);
  EXPECT_EQ(b.pfnClose, &EngineFileClose);
  EXPECT_EQ(b.pfnRead, &EngineFileRead);
  EXPECT_EQ(b.pfnWrite, &EngineFileWrite);
  EXPECT_EQ(b.pfnNotify, &OrvuNotifyNone);
  // The block keeps the address of the caller's array, so the array has to live as long as the
  // block is in use.
  EXPECT_EQ(b.pResources, resources);
  EXPECT_EQ(b.pUserData, nullptr);
  // The session-state file never exists; notifications do nothing.
  EXPECT_EQ(b.pfnOpen(nullptr, u"state.bin", 1, 3), nullptr);
  EXPECT_EQ(b.pfnNotify(nullptr, nullptr, 265, 0, nullptr), 0);
}

TEST(EngineBlocks, AllocationCallbacks) {
  void* memory = EngineAlloc(nullptr, 0, 4096);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 1, 4096);
  EngineFree(nullptr, memory);
  // Freeing null has to be accepted, as free accepts it.
  EngineFree(nullptr, nullptr);
}

// Gives each test a ten-byte file in which the digit at an offset is the offset itself, so the
// bytes read show where the read began. dir has to stay declared before path: members are built in
// that order, and the initialiser of path already uses dir.
class EngineFileTest : public ::testing::Test {
 protected:
  EngineFileTest() : path(WriteFile(dir, "res.bin", "0123456789")) {}
  TempDir dir;
  std::string path;
};

// The steps share one stream and run in order, because a -1 row continues where the row before it
// stopped: offset 4 with 3 bytes ends at 7, so the next two bytes are 78. The result is 1 only
// when the full count was read.
TEST_F(EngineFileTest, ReadPositionsUnlessTheOffsetIsMinusOne) {
  void* file = EngineFileOpen(nullptr, path.c_str());
  ASSERT_NE(file, nullptr);
  char buf[4] = {};
  const struct {
    int32_t offset;
    uint32_t count;
    int32_t result;
    const char* bytes;
  } steps[] = {
      {4, 3, 1, "456"},     // positions first
      {-1, 2, 1, "78"},     // reads on from the current position
      {0, 2, 1, "01"},      // 0 is a position too: back to the start
      {-1, 2, 1, "23"},
      {8, 3, 0, nullptr},   // only two bytes are left: a short read
      {-5, 1, 0, nullptr},  // a position that cannot be taken
      {0, 0, 1, ""},        // nothing asked, nothing missing
  };
  for (const auto& s : steps) {
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(EngineFileRead(nullptr, file, buf, s.offset, s.count), s.result) << s.offset << "/" << s.count;
    if (s.bytes != nullptr) {
      EXPECT_EQ(std::string(buf, s.count), s.bytes);
    }
  }
  EXPECT_EQ(EngineFileClose(nullptr, file), 1);
}

TEST_F(EngineFileTest, SeekReadAlwaysPositionsAndAnswersAllBitsSet) {
  void* file = EngineFileOpen(nullptr, path.c_str());
  ASSERT_NE(file, nullptr);
  char buf[4] = {};
  // Success is -1 here, where EngineFileRead answers 1 for the same outcome.
  EXPECT_EQ(EngineFileSeekRead(file, buf, 6, 4), -1);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(EngineFileSeekRead(file, buf, 1, 2), -1);
  EXPECT_EQ(std::string(buf, 2), "12");
  EXPECT_EQ(EngineFileSeekRead(file, buf, 8, 4), 0);  // short
  EXPECT_EQ(EngineFileSeekRead(file, buf, -1, 1), 0); // no current position here
  EXPECT_EQ(EngineFileClose(nullptr, file), 1);
}

TEST_F(EngineFileTest, WriteWithAndWithoutPositioning) {
  // Opened directly because EngineFileOpen gives a stream that cannot be written; r+b keeps the
  // ten bytes already there.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  char ab[] = "ab";
  char cd[] = "cd";
  EXPECT_EQ(EngineFileWrite(nullptr, file, ab, 2, 2), 1);
  // ab went to offsets 2 and 3, so the stream stands at 4 and cd replaces the digits 4 and 5.
  EXPECT_EQ(EngineFileWrite(nullptr, file, cd, -1, 2), 1);
  // A refused position writes nothing.
  EXPECT_EQ(EngineFileWrite(nullptr, file, cd, -7, 2), 0);
  EXPECT_EQ(EngineFileClose(nullptr, file), 1);
  std::FILE* check = std::fopen(path.c_str(), "rb");
  ASSERT_NE(check, nullptr);
  // Larger than the file, so a file that had grown past ten bytes would show in n.
  char all[16] = {};
  const size_t n = std::fread(all, 1, sizeof all, check);
  std::fclose(check);
  EXPECT_EQ(std::string(all, n), "01abcd6789");
}

TEST_F(EngineFileTest, StreamsOpenReadOnly) {
  void* file = EngineFileOpen(nullptr, path.c_str());
  ASSERT_NE(file, nullptr);
  char x[] = "x";
  EXPECT_EQ(EngineFileWrite(nullptr, file, x, 0, 1), 0);
  EngineFileClose(nullptr, file);
  EXPECT_EQ(EngineFileOpen(nullptr, (dir.path() + "/missing.bin").c_str()), nullptr);
  EXPECT_EQ(EngineFileOpen(nullptr, nullptr), nullptr);
}

TEST(EngineFile, CloseReportsAStreamThatFailsToClose) {
  // The buffered bytes can only be written at the close, and the device
  // refuses them.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  std::fputs("pending", full);
  EXPECT_EQ(EngineFileClose(nullptr, full), 0);
  EXPECT_EQ(EngineFileClose(nullptr, nullptr), 0);
}

TEST(EngineFile, NullHandlesAndBuffersAreFailures) {
  char buf[1];
  EXPECT_EQ(EngineFileRead(nullptr, nullptr, buf, 0, 1), 0);
  EXPECT_EQ(EngineFileWrite(nullptr, nullptr, buf, 0, 1), 0);
  EXPECT_EQ(EngineFileSeekRead(nullptr, buf, 0, 1), 0);
}

TEST_F(EngineFileTest, OpenOrvuResource) {
  OrvuResource record;
  std::memset(&record, 0x77, sizeof record);
  // Opening answers -1 for success and 0 for failure, so testing the result for zero tells them
  // apart, while testing for a positive value does not.
  ASSERT_EQ(OpenOrvuResource(&record, path.c_str()), -1);
  EXPECT_NE(record.hFile, nullptr);
  EXPECT_EQ(record.pfnRead, &EngineFileSeekRead);
  EXPECT_EQ(record.pfnMap, nullptr);
  EXPECT_EQ(record.nReserved3, 0u);
  EXPECT_EQ(record.pPageState, nullptr);
  EXPECT_EQ(record.pPages, nullptr);
  EXPECT_EQ(record.nPageSize, 0u);
  EXPECT_EQ(record.nPageCount, 0u);
  EXPECT_EQ(record.nExtraPages, 0u);
  char buf[3] = {};
  // This callback has no leading user pointer, unlike EngineFileRead; the handle comes first.
  EXPECT_EQ(record.pfnRead(record.hFile, buf, 7, 3), -1);
  EXPECT_EQ(std::string(buf, 3), "789");
  // Opening leaves the file open in the record; the caller closes it.
  EXPECT_EQ(EngineFileClose(nullptr, record.hFile), 1);

  // A missing file leaves every word of the record zero.
  std::memset(&record, 0x77, sizeof record);
  EXPECT_EQ(OpenOrvuResource(&record, (dir.path() + "/missing.res").c_str()), 0);
  OrvuResource zero;
  // Cleared with memset because the memcmp below also compares padding bytes, which an initialiser
  // need not set to zero.
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  EXPECT_EQ(OpenOrvuResource(&record, nullptr), 0);
  EXPECT_EQ(record.hFile, nullptr);
}

}  // namespace
