// The session-state file: its header checks through the file callbacks and
// through a mapped image, the state's own checksum, the defaults that stay
// when anything is wrong, and write -> read round trips through in-memory
// callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "engines/runtime/ByteWriter.h"
#include "engines/runtime/EngineFileHeader.h"
#include "evaluation/EvalTestHost.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatSesFile.h"
#include "evaluation/core/YatSesState.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;

namespace {

// Each value can be recognised by its place: the first record counts down from -1 (index 12 holds
// -12001) and the second up from 123456, so a swapped record or shifted coefficient changes the
// bytes. nCheckSum keeps the default 0 here; StateBytes fills it in.
YatSesState AdaptedState() {
  YatSesState s;
  YatSesStateDefault(&s);
  s.nStateWord = 0x01020304u;
  s.nStateCount = 7;
  s.nStateCount2 = 0xBEEF;
  for (uint32_t i = 0; i < kYatCmnCoefficients; ++i) {
    s.aCmn.mean[i] = -1000 * static_cast<int32_t>(i) - 1;
    s.aCmn2.mean[i] = 123456 + static_cast<int32_t>(i);
  }
  return s;
}

// The file form of `state` with its own checksum set (unless
// `spoilStateChecksum`).
std::vector<uint8_t> StateBytes(YatSesState state, bool spoilStateChecksum = false) {
  std::vector<uint8_t> bytes(kYatSesStateBytes);
  YatSesStateEncode(state, bytes.data());
  state.nCheckSum = YatSesStateChecksum(bytes.data()) + (spoilStateChecksum ? 1 : 0);
  YatSesStateEncode(state, bytes.data());
  return bytes;
}

// One case's deviations from a valid file. An unset optional means the value is derived from data,
// so a case names just what it changes.
struct FileShape {
  std::vector<uint8_t> data;
  // Header checksum: the data's (nullopt), or this value.
  std::optional<uint32_t> headerChecksum;
  std::optional<uint32_t> dataSize;
  bool swapped = false;
  // Overwrites byte 12 after the header is written. The cases expect swapped words to be accepted
  // with 0 and refused with 0xFF, while native words are accepted with either.
  uint8_t byte12 = 0xFF;
  bool badMagic = false;
  // Bytes of the data actually present (cut file).
  std::optional<uint32_t> presentData;
};

std::vector<uint8_t> MakeFile(const FileShape& f) {
  // Size and checksum come from the whole of data even when presentData cuts it, so a cut file
  // still announces its full length: 184 in the header with 100 bytes behind it.
  const uint32_t checksum = f.headerChecksum.value_or(YatChecksum(f.data.data(), static_cast<uint32_t>(f.data.size()), 0, 0));
  const uint32_t dataSize = f.dataSize.value_or(static_cast<uint32_t>(f.data.size()));
  std::vector<uint8_t> file(28);
  Corvane::Engines::ByteWriter w(file.data(), file.size());
  EXPECT_TRUE(Corvane::Engines::RtWriteEngineFileHeader(w, dataSize, checksum));
  file[12] = f.byte12;
  if (f.badMagic) file[0] = 'X';
  if (f.swapped) {
    // Reverses the bytes of the three header words at 16, 20 and 24 (16 with 19, 17 with 18, and
    // so on). The data after the header keeps its byte order.
    for (uint32_t word = 16; word < 28; word += 4) std::swap(file[word], file[word + 3]), std::swap(file[word + 1], file[word + 2]);
  }
  const uint32_t present = f.presentData.value_or(static_cast<uint32_t>(f.data.size()));
  file.insert(file.end(), f.data.begin(), f.data.begin() + present);
  return file;
}

// Compares encoded forms instead of the structs, so padding bytes cannot decide the result. The
// stored checksum takes part too: a default state has 0 there.
bool IsDefault(const YatSesState& s) {
  YatSesState d;
  YatSesStateDefault(&d);
  uint8_t a[kYatSesStateBytes];
  uint8_t b[kYatSesStateBytes];
  YatSesStateEncode(s, a);
  YatSesStateEncode(d, b);
  return std::memcmp(a, b, sizeof a) == 0;
}

bool IsAdapted(const YatSesState& s) {
  // The expected bytes carry the computed checksum, so a loaded state matches only if it kept the
  // checksum from the file.
  const std::vector<uint8_t> expected = StateBytes(AdaptedState());
  uint8_t a[kYatSesStateBytes];
  YatSesStateEncode(s, a);
  return std::memcmp(a, expected.data(), sizeof a) == 0;
}

class SesTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros need that. Callbacks are chosen here, before
  // YatCoreCreate gets the block; a callback left out is null.
  void Create(bool checkSum, bool map, bool unmap, bool withOpen = true) {
    OrvuInitBlock block = host.Block(true, false);
    block.bCheckSum = checkSum ? 1 : 0;
    if (map) block.pfnMap = &EvalTestHost::Map;
    if (unmap) block.pfnUnmap = &EvalTestHost::Unmap;
    if (!withOpen) block.pfnOpen = nullptr;
    ASSERT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
  }
  // Loads, checks what came, saves and destroys; true when the file's state
  // was taken.
  bool LoadTakesTheFile() {
    // Load gives the caller two separate heap records, freed below. Success is expected even when
    // the file is refused, since the defaults then stand in.
    YatSesState* start = nullptr;
    YatSesState* adapted = nullptr;
    EXPECT_EQ(YatSesStateLoad(instance, &start, &adapted), qvORVU_OK);
    EXPECT_NE(start, adapted);
    EXPECT_EQ(instance->core.openFileCount, 0u);
    EXPECT_EQ(host.openFiles, 0);
    const bool taken = IsAdapted(*start);
    // There is no third outcome: a refused file must leave the complete defaults, not a partly
    // filled state.
    EXPECT_TRUE(taken || IsDefault(*start));
    uint8_t a[kYatSesStateBytes];
    uint8_t b[kYatSesStateBytes];
    YatSesStateEncode(*start, a);
    YatSesStateEncode(*adapted, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "the adapted record starts as a copy";
    YatHeapFree(&instance->core, start);
    YatHeapFree(&instance->core, adapted);
    return taken;
  }
  ~SesTest() override {
    // Destroying first makes any block still counted a leak. A test that destroys the instance
    // itself must set the pointer to null, or it would be destroyed twice here.
    if (instance != nullptr) YatCoreDestroy(instance);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
  }
  EvalTestHost host;
  OrvuInstance* instance = nullptr;
};

// Most cases isolate one check. The bad state checksum sits under a header checksum computed over
// those same bytes, so only the state's own check can refuse it; the cut file has header checksum
// 0 and verification off, so only its length can.
TEST_F(SesTest, FilesReadThroughTheFileCallbacks) {
  const std::vector<uint8_t> good = StateBytes(AdaptedState());
  std::vector<uint8_t> longer = good;
  longer.resize(10000, 0x5A);  // more data than the state: chunked checksum
  struct Case {
    const char* what;
    FileShape shape;
    bool checkSum;
    bool taken;
  } cases[] = {
      {"a good file", {good}, true, true},
      {"a good file with more data than the state", {longer}, true, true},
      {"byte-swapped header words, byte 12 = 0", {good, {}, {}, true, 0x00}, true, true},
      {"byte-swapped header words, byte 12 = 0xFF", {good, {}, {}, true, 0xFF}, true, false},
      {"a native header with byte 12 = 0", {good, {}, {}, false, 0x00}, true, true},
      {"a bad state checksum", {StateBytes(AdaptedState(), true)}, true, false},
      {"a header checksum of 0, verified", {good, 0u}, true, true},
      {"a header checksum of 0, not verified", {good, 0u}, false, true},
      {"a wrong header checksum, verified", {good, 12345u}, true, false},
      {"a wrong header checksum, not verified", {good, 12345u}, false, true},
      {"183 data bytes", {std::vector<uint8_t>(good.begin(), good.end() - 1)}, false, false},
      {"a foreign magic", {good, {}, {}, false, 0xFF, true}, true, false},
      {"a file shorter than its data size", {good, 0u, {}, false, 0xFF, false, 100u}, false, false},
      {"a data size beyond the file, verified", {good, 1u, 5000u}, true, false},
      {"a header cut short", {good, {}, {}, false, 0xFF, false, 0u}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // bCheckSum is handed over at creation, so each case needs a new instance. The pointer is
    // cleared before Create so that a failed creation cannot leave a destroyed instance behind.
    if (instance != nullptr) YatCoreDestroy(instance);
    instance = nullptr;
    Create(c.checkSum, false, false);
    host.file = MakeFile(c.shape);
    // MakeFile writes all 28 header bytes whatever the shape, so the cut inside the header is made
    // here.
    if (std::string(c.what) == "a header cut short") host.file->resize(20);
    EXPECT_EQ(LoadTakesTheFile(), c.taken);
  }
}

// The reported size limits what may be read, whatever the image holds: 27 is one byte short of the
// header, and 28 + 183 = 211 is one short of the full 212.
TEST_F(SesTest, MappedImages) {
  const std::vector<uint8_t> good = StateBytes(AdaptedState());
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::optional<uint32_t> reportedSize;
    bool unmap;
    bool taken;
  } cases[] = {
      {"a good image", MakeFile({good}), {}, true, true},
      {"a good image, pfnUnmap null", MakeFile({good}), {}, false, true},
      // The image holds 100 of the 184 bytes that its header announces.
      {"an image shorter than its header says", MakeFile({good, 0u, {}, false, 0xFF, false, 100u}), {}, true, false},
      {"a reported size below the header", MakeFile({good}), 27u, true, false},
      {"a reported size cutting the data", MakeFile({good}), 28u + 183u, true, false},
      {"a wrong image checksum", MakeFile({good, 99u}), {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (instance != nullptr) YatCoreDestroy(instance);
    instance = nullptr;
    // The host outlives the single cases, so its counters restart for each; the checks below then
    // mean one map per load.
    host.maps = 0;
    host.unmaps = 0;
    Create(true, true, c.unmap);
    host.file = c.image;
    host.mappedSize = c.reportedSize;
    EXPECT_EQ(LoadTakesTheFile(), c.taken);
    EXPECT_EQ(host.maps, 1);
    // A refused image must be unmapped just like an accepted one; a null pfnUnmap is no error.
    EXPECT_EQ(host.unmaps, c.unmap ? 1 : 0);
    EXPECT_EQ(host.opensForReading, 0) << "a block with pfnMap never opens";
  }
}

TEST_F(SesTest, NoOpenCallbackOrNoFileGivesTheDefaults) {
  Create(true, false, false, false);
  // A non-null start value that is never dereferenced: it shows that a failing open sets the
  // output to null.
  YatSesFile* file = reinterpret_cast<YatSesFile*>(&host);
  EXPECT_EQ(YatSesFileOpen(&instance->core, kYatSesOpenRead, &file), qvORVU_ERR_NOFUNC);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(LoadTakesTheFile());
  YatCoreDestroy(instance);
  instance = nullptr;

  // An open callback that always answers null: defaults, and nothing
  // written at the save.
  host.refuseOpen = true;
  Create(true, false, false);
  YatSesState* start = nullptr;
  YatSesState* adapted = nullptr;
  ASSERT_EQ(YatSesStateLoad(instance, &start, &adapted), qvORVU_OK);
  EXPECT_TRUE(IsDefault(*start));
  // The test does not free the records after a save; the block count in the fixture's destructor
  // checks that save or destroy did. A refused open still counts as a successful save.
  EXPECT_EQ(YatSesStateSave(instance, start, adapted), qvORVU_OK);
  EXPECT_FALSE(host.file.has_value());
  EXPECT_EQ(host.opensForReading, 1);
  EXPECT_EQ(host.opensForWriting, 1);
}

TEST_F(SesTest, SaveThenLoadRoundTrip) {
  Create(true, false, false);
  YatSesState* start = nullptr;
  YatSesState* adapted = nullptr;
  ASSERT_EQ(YatSesStateLoad(instance, &start, &adapted), qvORVU_OK);
  EXPECT_TRUE(IsDefault(*start));
  *adapted = AdaptedState();
  // The start record still holds the defaults, so the bytes compared below show that the save
  // writes the adapted one.
  ASSERT_EQ(YatSesStateSave(instance, start, adapted), qvORVU_OK);
  ASSERT_TRUE(host.file.has_value());
  ASSERT_EQ(host.file->size(), 28u + 184u);
  EXPECT_EQ(host.openFiles, 0);
  // The header: magic, 0xFF, the check word, data size 184, checksum 0.
  Corvane::Engines::EngineFileHeader header{};
  ASSERT_EQ(Corvane::Engines::RtCheckEngineFileImage(host.file->data(), host.file->size(), true, &header),
            Corvane::Engines::EngineFileHeaderStatus::kOk);
  EXPECT_EQ(header.dataSize, 184u);
  // With 0 here a reader that verifies still accepts the file, as the file cases show, which
  // leaves the state's own checksum to guard the data.
  EXPECT_EQ(header.checksum, 0u);
  EXPECT_EQ((*host.file)[12], 0xFF);
  // AdaptedState left nCheckSum at 0, so equality here means the save computed and stored it.
  const std::vector<uint8_t> expected = StateBytes(AdaptedState());
  EXPECT_EQ(std::vector<uint8_t>(host.file->begin() + 28, host.file->end()), expected);
  EXPECT_TRUE(LoadTakesTheFile());
}

TEST(YatSesState, DefaultsAndFileForm) {
  YatSesState s;
  // Fills the struct with a pattern first, so a field that YatSesStateDefault skipped would show
  // up as 0x77 bytes.
  std::memset(&s, 0x77, sizeof s);
  YatSesStateDefault(&s);
  EXPECT_EQ(s.nStateWord, 1u);
  EXPECT_EQ(s.nStateCount, 0u);
  EXPECT_EQ(s.nStateCount2, 0u);
  EXPECT_EQ(s.nCheckSum, 0u);
  for (uint32_t i = 0; i < kYatCmnCoefficients; ++i) {
    EXPECT_EQ(s.aCmn.mean[i], kYatDefaultCmnMeans[i]);
    EXPECT_EQ(s.aCmn2.mean[i], kYatDefaultCmnMeans[i]);
  }
  EXPECT_EQ(kYatDefaultCmnMeans[0], -28834);
  EXPECT_EQ(kYatDefaultCmnMeans[12], 898838);
  static_assert(sizeof(YatCmnRecord) == 52, "one 52-byte cepstral-mean record");

  const YatSesState a = AdaptedState();
  uint8_t bytes[kYatSesStateBytes];
  YatSesStateEncode(a, bytes);
  // Multi-byte fields are stored low byte first: 0x01020304 becomes 4, 3, 2, 1.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 64, bytes + 68), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::vector<uint8_t>(bytes + 72, bytes + 76), (std::vector<uint8_t>{7, 0, 0xEF, 0xBE}));
  // The first mean is -1000 * 0 - 1 = -1, all bits set. The second record follows 52 bytes later,
  // at 76 + 52 = 128, and starts with 123456 = 0x0001E240.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 76, bytes + 80), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(bytes + 128, bytes + 132), (std::vector<uint8_t>{0x40, 0xE2, 0x01, 0x00}));
  YatSesState back{};
  YatSesStateDecode(bytes, &back);
  uint8_t again[kYatSesStateBytes];
  YatSesStateEncode(back, again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
}

TEST_F(SesTest, FileFunctionsRefuseWhatTheirModeDoesNotAllow) {
  Create(true, false, false);
  YatCore* core = &instance->core;
  YatSesFile* file = nullptr;
  EXPECT_EQ(YatSesFileOpen(core, 3, &file), qvORVU_ERR_NOFUNC);
  EXPECT_EQ(YatSesFileOpen(core, kYatSesOpenRead, &file), qvORVU_ERR_RESOURCE) << "no file yet";
  EXPECT_EQ(YatSesFileOpen(core, kYatSesOpenRead, nullptr), qvORVU_ERR_ARGUMENT);
  ASSERT_EQ(YatSesFileOpen(core, kYatSesOpenWrite, &file), qvORVU_OK);
  uint8_t buffer[kYatSesStateBytes] = {};
  // A file opened for writing refuses reads with a null result and stays usable, as the write
  // after it shows.
  EXPECT_EQ(YatSesFileRead(file, buffer), nullptr);
  EXPECT_TRUE(YatSesFileWrite(file, buffer));
  YatSesFile* second = nullptr;
  host.file->resize(0);
  ASSERT_EQ(YatSesFileOpen(core, kYatSesOpenWrite, &second), qvORVU_OK);
  EXPECT_EQ(core->openFileCount, 2u);
  // The open files form a list with the newest at its head. Both are left open on purpose so that
  // destroy has to close them.
  EXPECT_EQ(core->openFiles, second);
  // Destroy closes what is still open, newest first.
  YatCoreDestroy(instance);
  instance = nullptr;
  EXPECT_EQ(host.openFiles, 0);
}

TEST_F(SesTest, LoadWithoutMemoryLeavesNothingBehind) {
  Create(true, false, false);
  host.file = MakeFile({StateBytes(AdaptedState())});
  for (int64_t k = 1;; ++k) {
    // The index counts from the heap's first call, so adding k to the calls made so far fails the
    // k-th allocation of this load. Raising k moves the failure through each allocation in turn
    // until the load needs fewer than k.
    host.memory().FailAllocationAt(host.memory().AllocationCalls() + k);
    const int64_t before = host.memory().OutstandingBlocks();
    YatSesState* start = nullptr;
    YatSesState* adapted = nullptr;
    const OrvuCode code = YatSesStateLoad(instance, &start, &adapted);
    // Disarms the failure before anything else can allocate.
    host.memory().FailAllocationAt(0);
    if (code == qvORVU_OK) {
      YatHeapFree(&instance->core, start);
      YatHeapFree(&instance->core, adapted);
      // Success at k means k - 1 allocations were made, so this demands at least two, enough for
      // the two records.
      EXPECT_GT(k, 2);
      break;
    }
    EXPECT_EQ(code, qvORVU_ERR_MEMORY) << k;
    EXPECT_EQ(host.memory().OutstandingBlocks(), before) << k;
    EXPECT_EQ(host.openFiles, 0) << k;
    // Ends the test if the load never succeeds; the loop itself has no limit.
    ASSERT_LT(k, 20);
  }
  YatSesState s{};
  EXPECT_EQ(YatSesStateLoad(nullptr, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatSesStateSave(instance, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
  (void)s;
}

}  // namespace
