// The range operations on files: SliceFile against `sox ... trim` and
// DeleteFile against sox's concatenation of the kept parts at aligned
// offsets, the range checks, the units, the alignment of a source whose
// duration is not a whole number of tenths, converted sources, and headers
// that promise more audio than the file holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "FileOpsTestSupport.h"
#include "platform/TempFolder.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/RangeOps.h"

namespace Corvane::SoundUtility::Testing {
namespace {

AvuFileImpl& Files() { return AvuFileImpl::Instance(); }

// Ten seconds: 100 tenths, 320000 bytes, 160000 samples.
const Bytes& TenSeconds() {
  static const Bytes pcm = SpeechLikePcm(160000, 41);
  return pcm;
}

std::string SampleArg(long long samples) { return std::to_string(samples) + "s"; }

struct SliceCase {
  float begin;  // tenths
  float end;
};

class RangesLikeSox : public ::testing::TestWithParam<SliceCase> {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("sox");
    WriteMonoWav(_dir.File("in.wav"), TenSeconds());
  }
  // Aligned offsets: a tenth is 1600 samples.
  long long BeginSample() const { return static_cast<long long>(GetParam().begin) * 1600; }
  long long EndSample() const { return static_cast<long long>(GetParam().end) * 1600; }
  TempDir _dir;
};

TEST_P(RangesLikeSox, SliceFileEqualsSoxTrim) {
  ASSERT_EQ(Files().SliceFile(_dir.File("in.wav"), _dir.File("ours.wav"), GetParam().begin, GetParam().end), 0);
  ASSERT_TRUE(RunOk({"sox", _dir.File("in.wav"), _dir.File("theirs.wav"), "trim", SampleArg(BeginSample()),
                     "=" + SampleArg(EndSample())}));
  const Bytes ours = ReadFileBytes(_dir.File("ours.wav"));
  ASSERT_EQ(ours.size(), ReadFileBytes(_dir.File("theirs.wav")).size());
  EXPECT_TRUE(ours == ReadFileBytes(_dir.File("theirs.wav")));
  EXPECT_EQ(Soxi("-s", _dir.File("ours.wav")), std::to_string(EndSample() - BeginSample()));
}

TEST_P(RangesLikeSox, DeleteFileEqualsSoxConcatenationOfTheKeptParts) {
  ASSERT_EQ(Files().DeleteFile(_dir.File("in.wav"), _dir.File("ours.wav"), GetParam().begin, GetParam().end), 0);
  // sox cannot write an empty part, so an empty part is simply left out.
  std::vector<std::string> parts;
  if (BeginSample() > 0) {
    ASSERT_TRUE(RunOk({"sox", _dir.File("in.wav"), _dir.File("head.wav"), "trim", "0s", "=" + SampleArg(BeginSample())}));
    parts.push_back(_dir.File("head.wav"));
  }
  if (EndSample() < 160000) {
    ASSERT_TRUE(RunOk({"sox", _dir.File("in.wav"), _dir.File("tail.wav"), "trim", SampleArg(EndSample())}));
    parts.push_back(_dir.File("tail.wav"));
  }
  ASSERT_FALSE(parts.empty());
  std::vector<std::string> argv = {"sox"};
  argv.insert(argv.end(), parts.begin(), parts.end());
  argv.push_back(_dir.File("theirs.wav"));
  ASSERT_TRUE(RunOk(argv));
  EXPECT_TRUE(ReadFileBytes(_dir.File("ours.wav")) == ReadFileBytes(_dir.File("theirs.wav")));
}

INSTANTIATE_TEST_SUITE_P(Aligned, RangesLikeSox,
                         ::testing::Values(SliceCase{20, 50}, SliceCase{0, 13}, SliceCase{33, 77}, SliceCase{91, 100},
                                           SliceCase{1, 99}, SliceCase{0, 99}, SliceCase{1, 100}));

// 1.05 s is 10 tenths: positions scale by 10, so tenth 5 is half the data
// (0.525 s) and tenth 10 its end; a tail shorter than 32 bytes is dropped.
TEST(SliceFile, PositionsScaleByTheWholeTenthsOfTheSource) {
  TempDir dir;
  const Bytes pcm = SpeechLikePcm(16800 + 5, 2);  // 33610 bytes, duration 10
  WriteMonoWav(dir.File("in.wav"), pcm);
  ASSERT_EQ(Files().SliceFile(dir.File("in.wav"), dir.File("half.wav"), 5, 10), 0);
  EXPECT_EQ(WavBody(ReadFileBytes(dir.File("half.wav"))), Segment(pcm, 16800, 16800));
  ASSERT_EQ(Files().SliceFile(dir.File("in.wav"), dir.File("all.wav"), 0, 10), 0);
  EXPECT_EQ(WavBody(ReadFileBytes(dir.File("all.wav"))), Segment(pcm, 0, 33600));
}

TEST(DeleteFile, TheWholeRangeLeavesADestinationWithoutAudio) {
  TempDir dir;
  WriteMonoWav(dir.File("in.wav"), SpeechLikePcm(16000, 2));
  ASSERT_EQ(Files().DeleteFile(dir.File("in.wav"), dir.File("empty.wav"), 0, 10), 0);
  const Bytes out = ReadFileBytes(dir.File("empty.wav"));
  EXPECT_EQ(out.size(), 44u);
  EXPECT_EQ(ReadWavHeader(out).dataLength, 0u);
}

// Every range that is not 0 <= begin < end <= duration, and every range of
// a source of duration 0, for both file operations.
TEST(RangeChecks, InvalidRangesAreRefusedWithTheirMessage) {
  TempDir dir;
  WriteMonoWav(dir.File("in.wav"), SpeechLikePcm(16000, 2));  // 10 tenths
  WriteMonoWav(dir.File("short.wav"), SpeechLikePcm(1200, 2));  // 75 ms: 0 tenths
  struct Row {
    const char* name;
    const char* source;
    float begin;
    float end;
  };
  const Row rows[] = {
      {"begin equal to end", "in.wav", 4, 4},
      {"begin after end", "in.wav", 6, 4},
      {"end beyond the duration", "in.wav", 0, 11},
      {"negative begin", "in.wav", -1, 5},
      {"not a number", "in.wav", 0, std::numeric_limits<float>::quiet_NaN()},
      {"duration 0", "short.wav", 0, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    EXPECT_EQ(Files().SliceFile(dir.File(row.source), dir.File("slice.wav"), row.begin, row.end), 1);
    EXPECT_EQ(Files().DeleteFile(dir.File(row.source), dir.File("delete.wav"), row.begin, row.end), 1);
    EXPECT_EQ(log.Count("Set playing pos Error!\n"), 2);
    // Neither operation creates its destination when it fails.
    EXPECT_FALSE(FileExistsOnDisk(dir.File("slice.wav")));
    EXPECT_FALSE(FileExistsOnDisk(dir.File("delete.wav")));
  }
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

TEST(RangeChecks, StereoSourcesAreNotSupported) {
  TempDir dir;
  WriteFileBytes(dir.File("stereo.wav"), StereoWavImage(16000, 16000));
  LogCapture log;
  EXPECT_EQ(Files().SliceFile(dir.File("stereo.wav"), dir.File("a.wav"), 0, 5), 1);
  EXPECT_EQ(Files().DeleteFile(dir.File("stereo.wav"), dir.File("b.wav"), 0, 5), 1);
  EXPECT_EQ(log.Count("The input file Src is not supported!\n"), 2);
}

// The five units select the same audio; a unit is matched exactly.
TEST(RangeUnits, EveryUnitSelectsTheSameAudio) {
  TempDir dir;
  WriteMonoWav(dir.File("in.wav"), TenSeconds());
  struct Row {
    const char* unit;
    float begin;
    float end;
  };
  const Row rows[] = {{"time_ds", 10, 20},     {"time_s", 1, 2},          {"time_ms", 1000, 2000},
                      {"percent", 0.1f, 0.2f}, {"length", 32000, 64000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unit);
    const std::string out = dir.File(std::string(row.unit) + ".wav");
    ASSERT_TRUE(RangeOps::DoSliceFile(dir.File("in.wav"), out, row.unit, row.begin, row.end));
    EXPECT_EQ(WavBody(ReadFileBytes(out)), Segment(TenSeconds(), 32000, 32000));
  }
  LogCapture log;
  EXPECT_FALSE(RangeOps::DoSliceFile(dir.File("in.wav"), dir.File("x.wav"), "TIME_DS", 10, 20));
  EXPECT_FALSE(RangeOps::DoDeleteFile(dir.File("in.wav"), dir.File("x.wav"), "tenths", 10, 20));
  EXPECT_EQ(log.Count("Set playing pos Error!\n"), 0);
}

// Needs the outside encoder: the source is sliced as converted 16 kHz mono
// audio, and the temporary WAV is gone afterwards, also after a refusal.
TEST(SliceFile, ConvertedSourceIsSlicedAndItsTemporaryFileRemoved) {
  REQUIRE_TOOL("lame");
  TempDir dir;
  WriteFileBytes(dir.File("cd.wav"), StereoWavImage(88200, 44100));  // 2 s
  const std::vector<std::string> before = ListFolder(Platform::GetPrivateTempFolder());
  ASSERT_EQ(Files().SliceFile(dir.File("cd.wav"), dir.File("part.wav"), 5, 15), 0);
  EXPECT_EQ(ListFolder(Platform::GetPrivateTempFolder()), before);
  const Bytes part = ReadFileBytes(dir.File("part.wav"));
  EXPECT_EQ(ReadWavHeader(part).channels, 1);
  EXPECT_EQ(ReadWavHeader(part).sampleRate, 16000u);
  EXPECT_NEAR(static_cast<double>(WavBody(part).size()), 32000.0, 400.0);

  LogCapture log;
  EXPECT_EQ(Files().SliceFile(dir.File("cd.wav"), dir.File("bad.wav"), 15, 5), 1);
  EXPECT_EQ(log.Count("Set playing pos Error!\n"), 1);
  EXPECT_EQ(ListFolder(Platform::GetPrivateTempFolder()), before);
  EXPECT_EQ(Files().DeleteFile(dir.File("cd.wav"), dir.File("del.wav"), 5, 15), 0);
  EXPECT_EQ(ListFolder(Platform::GetPrivateTempFolder()), before);
}

// A header whose data length is 0xFFFFFFFF makes the duration about 37
// hours; the collection is bounded by the bytes the file really holds.
TEST(CraftedHeaders, HugeDataLengthInAFileIsBoundedByItsSize) {
  TempDir dir;
  WavFields huge;
  huge.dataLength = 0xFFFFFFFFu;
  const Bytes pcm = SpeechLikePcm(16000, 5);
  WriteFileBytes(dir.File("huge.wav"), MakeWavImage(huge, pcm, true));
  ASSERT_EQ(Files().DeleteFile(dir.File("huge.wav"), dir.File("out.wav"), 0, 5), 0);
  const Bytes out = ReadFileBytes(dir.File("out.wav"));
  EXPECT_LE(WavBody(out).size(), pcm.size());
  EXPECT_EQ(ReadWavHeader(out).dataLength, WavBody(out).size());
  EXPECT_EQ(Files().SliceFile(dir.File("huge.wav"), dir.File("slice.wav"), 0, 5), 0);
}

// A sparse file whose header and size say three gigabytes: more than one
// operation may collect, refused before anything is read or written.
TEST(CraftedHeaders, SourcesOfMoreThanTwoGigabytesAreRefused) {
  TempDir dir;
  const uint32_t dataLength = 3000000000u;
  WavFields fields;
  fields.dataLength = dataLength;
  WriteFileBytes(dir.File("big.wav"), MakeWavHeader(fields));
  ASSERT_EQ(::truncate(dir.File("big.wav").c_str(), static_cast<off_t>(44) + dataLength), 0);
  LogCapture log;
  EXPECT_EQ(Files().DeleteFile(dir.File("big.wav"), dir.File("out.wav"), 0, 1), 1);
  EXPECT_TRUE(log.Contains("more than 2 GiB"));
  EXPECT_FALSE(FileExistsOnDisk(dir.File("out.wav")));
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
