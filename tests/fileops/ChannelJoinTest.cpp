// The channel join: byte for byte what `sox -M` writes for the same inputs,
// the header fields and padding of unequal inputs, every refusal with its
// message, and inputs whose headers promise more than the files hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "FileOpsTestSupport.h"
#include "base/LogFacade.h"
#include "soundfile/ByteSource.h"
#include "soundfile/SoundChannelfile.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Writes two mono WAV files into a fresh temporary folder, joins them into one stereo file and
// checks what is on disk afterwards. Expected output comes either from the sox program, run on the
// same inputs, or from the input samples, which are compared frame by frame. Refusal tests spoil
// an input or a path and then look at the return value, the captured log and the folder. In these
// tests the join returns 0 on success and 1 on refusal.
int Join(const std::string& left, const std::string& right, const std::string& dst) {
  return SoundChannelfile(Wide(left), Wide(right), Wide(dst));
}

// The offset counts bytes, not samples, and the caller must leave two bytes from there. Sample i
// of a mono body is at 2 * i; in the stereo body frame i has its left sample at 4 * i and its
// right one at 4 * i + 2. The cast restores the sign, so bytes FF FF read as -1.
int16_t SampleAt(const Bytes& data, size_t byteOffset) {
  return static_cast<int16_t>(LoadLE16(data.data() + byteOffset));
}

// Lengths are in 16-bit samples, so 16000 means 32000 data bytes. The name becomes the test's
// suffix and must therefore be unique and made of letters, digits or underscores.
struct SoxCase {
  const char* name;
  size_t leftSamples;
  size_t rightSamples;
};

class JoinLikeSox : public ::testing::TestWithParam<SoxCase> {};

// The two sides get different kinds of signal, so swapped channels would not pass the comparison.
TEST_P(JoinLikeSox, OutputIsByteIdenticalToSoxMerge) {
  REQUIRE_TOOL("sox");
  const SoxCase& c = GetParam();
  TempDir dir;
  WriteMonoWav(dir.File("left.wav"), SpeechLikePcm(c.leftSamples, 3));
  WriteMonoWav(dir.File("right.wav"), NoisePcm(c.rightSamples, 4, 9000));
  ASSERT_EQ(Join(dir.File("left.wav"), dir.File("right.wav"), dir.File("ours.wav")), 0);
  ASSERT_TRUE(RunOk({"sox", "-M", dir.File("left.wav"), dir.File("right.wav"), dir.File("theirs.wav")}));
  const Bytes ours = ReadFileBytes(dir.File("ours.wav"));
  const Bytes theirs = ReadFileBytes(dir.File("theirs.wav"));
  // Sizes are compared first so that a wrong length is reported as two numbers. The contents are
  // then compared inside EXPECT_TRUE, which keeps the sample bytes out of a failure message.
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs);
  EXPECT_EQ(Soxi("-c", dir.File("ours.wav")), "2");
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

// The rows cover equal lengths, padding on either side, a sample count that is not round (24007)
// and a right file with a header but no samples, which must still join.
INSTANTIATE_TEST_SUITE_P(Lengths, JoinLikeSox,
                         ::testing::Values(SoxCase{"Equal", 16000, 16000}, SoxCase{"LeftLonger", 16000, 8000},
                                           SoxCase{"RightLonger", 5000, 24007}, SoxCase{"RightEmpty", 800, 0}),
                         [](const ::testing::TestParamInfo<SoxCase>& info) { return info.param.name; });

TEST(ChannelJoin, UnequalInputsArePaddedWithSilenceAndTheHeaderSaysStereo) {
  TempDir dir;
  const Bytes left = SpeechLikePcm(16000, 1);  // 32000 data bytes
  const Bytes right = NoisePcm(8000, 2);       // 16000 data bytes
  WriteMonoWav(dir.File("l.wav"), left);
  WriteMonoWav(dir.File("r.wav"), right);
  ASSERT_EQ(Join(dir.File("l.wav"), dir.File("r.wav"), dir.File("out.wav")), 0);

  const Bytes out = ReadFileBytes(dir.File("out.wav"));
  const WavHeaderFields h = ReadWavHeader(out);
  EXPECT_EQ(h.channels, 2);
  // One frame is 2 channels x 2 bytes = 4 bytes, so 16000 frames a second give 64000 bytes a
  // second. The data length is the same number only because the longer input lasts exactly one
  // second.
  EXPECT_EQ(h.byteRate, 64000u);
  EXPECT_EQ(h.blockAlign, 4);
  // The RIFF size leaves out its own tag and size field: 64000 data bytes + 44 header bytes - 8 =
  // 64036.
  EXPECT_EQ(h.riffSize, 64036u);
  EXPECT_EQ(h.dataLength, 64000u);
  EXPECT_EQ(h.sampleRate, 16000u);
  EXPECT_EQ(h.bits, 16);
  ASSERT_EQ(out.size(), 44u + 64000u);
  const Bytes data = WavBody(out);
  for (size_t frame = 0; frame < 16000; ++frame) {
    ASSERT_EQ(SampleAt(data, 4 * frame), SampleAt(left, 2 * frame)) << frame;
    // The right input ends after 8000 samples. The condition supplies the expected silence and
    // also keeps SampleAt from reading past the end of the shorter buffer.
    const int16_t expectedRight = frame < 8000 ? SampleAt(right, 2 * frame) : 0;
    ASSERT_EQ(SampleAt(data, 4 * frame + 2), expectedRight) << frame;
  }
}

TEST(ChannelJoin, EqualInputsInterleaveSampleBySample) {
  TempDir dir;
  const Bytes left = TonePcm(4000, 300);
  const Bytes right = TonePcm(4000, 700);
  WriteMonoWav(dir.File("l.wav"), left);
  WriteMonoWav(dir.File("r.wav"), right);
  ASSERT_EQ(Join(dir.File("l.wav"), dir.File("r.wav"), dir.File("out.wav")), 0);
  const Bytes data = WavBody(ReadFileBytes(dir.File("out.wav")));
  // 4000 frames x 4 bytes. The size is asserted before the loop because SampleAt does not check
  // its offset.
  ASSERT_EQ(data.size(), 16000u);
  for (size_t i = 0; i < 4000; ++i) {
    ASSERT_EQ(SampleAt(data, 4 * i), SampleAt(left, 2 * i));
    ASSERT_EQ(SampleAt(data, 4 * i + 2), SampleAt(right, 2 * i));
  }
}

TEST(ChannelJoin, CapitalExtensionAndCapitalDataTagAreAccepted) {
  TempDir dir;
  WavFields capitals;
  // Five characters are copied: the four letters and the terminating zero.
  std::copy_n("DATA", 5, capitals.dataTag);
  WriteFileBytes(dir.File("L.WAV"), MakeWavImage(capitals, TonePcm(1600, 440)));
  WriteMonoWav(dir.File("r.wav"), TonePcm(1600, 880));
  ASSERT_EQ(Join(dir.File("L.WAV"), dir.File("r.wav"), dir.File("OUT.WAV")), 0);
  const WavHeaderFields h = ReadWavHeader(ReadFileBytes(dir.File("OUT.WAV")));
  EXPECT_EQ(h.channels, 2);
  // 1600 frames x 4 bytes, so the samples after the capital tag were all counted.
  EXPECT_EQ(h.dataLength, 6400u);
}

// Headers that promise more audio than the file holds: the join uses the
// bytes that are there (ASan watches the buffers).
TEST(ChannelJoin, HeadersPromisingMoreThanTheFileHoldsUseTheBytesRead) {
  TempDir dir;
  const Bytes left = TonePcm(1000, 440);
  const Bytes right = TonePcm(600, 660);
  WavFields huge;
  // The largest value the 32-bit field can hold, while the left body has only 2000 bytes. A buffer
  // or an output sized from this field would be far too large.
  huge.dataLength = 0xFFFFFFFFu;
  WriteFileBytes(dir.File("l.wav"), MakeWavImage(huge, left, true));
  WavFields more;
  more.dataLength = 5000;
  WriteFileBytes(dir.File("r.wav"), MakeWavImage(more, right, true));
  ASSERT_EQ(Join(dir.File("l.wav"), dir.File("r.wav"), dir.File("out.wav")), 0);
  const Bytes out = ReadFileBytes(dir.File("out.wav"));
  const WavHeaderFields h = ReadWavHeader(out);
  // The longer body really holds 1000 samples, and 1000 x 4 = 4000. Neither the 4294967295 nor the
  // 5000 bytes promised by the headers may show up here.
  EXPECT_EQ(h.dataLength, 4000u);
  ASSERT_EQ(out.size(), 44u + 4000u);
  const Bytes data = WavBody(out);
  // The boundaries of both inputs: the last left sample is in frame 999, the last right sample in
  // frame 599, and frame 600 is the first one with a silent right side.
  EXPECT_EQ(SampleAt(data, 4 * 999), SampleAt(left, 2 * 999));
  EXPECT_EQ(SampleAt(data, 4 * 599 + 2), SampleAt(right, 2 * 599));
  EXPECT_EQ(SampleAt(data, 4 * 600 + 2), 0);
}

// Odd lengths: whole samples only; the longer input keeps its last whole
// sample and the bytes that no sample reaches are zero.
TEST(ChannelJoin, OddDataLengthsKeepWholeSamplesAndZeroTheRest) {
  TempDir dir;
  const Bytes left = {1, 2, 3, 4};
  const Bytes right = {5, 6, 7};
  WriteMonoWav(dir.File("l.wav"), left);
  WriteMonoWav(dir.File("r.wav"), right);
  ASSERT_EQ(Join(dir.File("l.wav"), dir.File("r.wav"), dir.File("out.wav")), 0);
  const Bytes data = WavBody(ReadFileBytes(dir.File("out.wav")));
  // Left gives the samples {1, 2} and {3, 4}, right only {5, 6}, as the single byte 7 is no whole
  // sample. The first frame is 1 2 5 6; the second is 3 4 followed by two zero bytes in place of
  // the 7.
  EXPECT_EQ(data, (Bytes{1, 2, 5, 6, 3, 4, 0, 0}));
}

// Paths are not made absolute: relative names are taken from the current
// folder of the process.
TEST(ChannelJoin, RelativePathsAreTakenFromTheCurrentFolder) {
  TempDir dir;
  WriteMonoWav(dir.File("l.wav"), TonePcm(800, 440));
  WriteMonoWav(dir.File("r.wav"), TonePcm(800, 550));
  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  // The current folder belongs to the whole process, so the result is only stored here and checked
  // after the old folder is restored. A fatal assertion in between would leave later tests running
  // in the temporary folder.
  const int result = Join("l.wav", "r.wav", "joined.wav");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(FileExistsOnDisk(dir.File("joined.wav")));
}

// The refusals, in the order the join checks them. The destination exists
// beforehand in every row and must be untouched afterwards: the join writes
// beside it, so even the refusals that come after the output was opened
// (where the file used to be left empty) keep it.
struct RefusalCase {
  const char* name;
  // Runs after the valid files are written, so it can overwrite them. It is null in rows where the
  // file names alone cause the refusal.
  std::function<void(const TempDir&)> prepare;  // changes the valid inputs
  // The three names are relative to the test's temporary folder.
  const char* left;
  const char* right;
  const char* dst;
  // Must be logged exactly once.
  const char* message;
};

// Despite the name, a tone of the given number of samples follows the header, so a refusal is not
// due to missing audio.
void WriteHeaderOnly(const TempDir& dir, const char* name, const WavFields& fields, size_t samples) {
  WriteFileBytes(dir.File(name), MakeWavImage(fields, TonePcm(samples, 500)));
}

// The byte rate is derived so that it agrees with the other two values: Fields(1, 2, 8000) gives
// 16000. The remaining fields, the bits field among them, keep their defaults, so the eight-bit
// rows differ from 16-bit ones by a block alignment of 1.
WavFields Fields(uint16_t channels, uint16_t blockAlign, uint32_t rate) {
  WavFields f;
  f.channels = channels;
  f.blockAlign = blockAlign;
  f.sampleRate = rate;
  f.byteRate = rate * blockAlign;
  return f;
}

// Each row spoils one thing and leaves the rest valid, so that the earlier checks pass and the
// intended one answers. A new row needs a name of its own, since it becomes the test's suffix.
const RefusalCase kRefusals[] = {
    {"LeftNotWav", nullptr, "l.pcm", "r.wav", "keep.wav", "The left channel file is not .wav!"},
    {"RightNotWav", nullptr, "l.wav", "r.spx", "keep.wav", "The right channel file is not .wav!"},
    {"DstNotWav", nullptr, "l.wav", "r.wav", "keep.mp3", "The double track file is not .wav!"},
    {"LeftMissing", nullptr, "missing.wav", "r.wav", "keep.wav", "Open the left channel file failed!"},
    {"RightMissing", nullptr, "l.wav", "missing.wav", "keep.wav", "Open the right channel file failed!"},
    {"DstFolderMissing", nullptr, "l.wav", "r.wav", "no/such/folder/out.wav", "Open the double track file failed!"},
    {"LeftTooShort", [](const TempDir& d) { WriteFileBytes(d.File("l.wav"), Bytes(30, 0)); }, "l.wav", "r.wav",
     "keep.wav", "SoundChannelfile::ParseHead File is not standard wav! left_file"},
    {"RightNoDataTag",
     [](const TempDir& d) {
       WavFields f;
       std::copy_n("LIST", 5, f.dataTag);
       WriteHeaderOnly(d, "r.wav", f, 100);
     },
     "l.wav", "r.wav", "keep.wav", "SoundChannelfile::ParseHead File is not standard wav! right_file"},
    {"LeftStereo", [](const TempDir& d) { WriteFileBytes(d.File("l.wav"), StereoWavImage(800, 16000)); }, "l.wav",
     "r.wav", "keep.wav", "Left file is not mono wav!"},
    {"RightStereo", [](const TempDir& d) { WriteFileBytes(d.File("r.wav"), StereoWavImage(800, 16000)); }, "l.wav",
     "r.wav", "keep.wav", "Right file is not mono wav!"},
    {"LeftEightBit", [](const TempDir& d) { WriteHeaderOnly(d, "l.wav", Fields(1, 1, 16000), 100); }, "l.wav",
     "r.wav", "keep.wav", "Left file is not 16bit wav!"},
    {"RightEightBit", [](const TempDir& d) { WriteHeaderOnly(d, "r.wav", Fields(1, 1, 16000), 100); }, "l.wav",
     "r.wav", "keep.wav", "Right file is not 16bit wav!"},
    {"Left8k", [](const TempDir& d) { WriteHeaderOnly(d, "l.wav", Fields(1, 2, 8000), 100); }, "l.wav", "r.wav",
     "keep.wav", "Left file is not 16k wav!"},
    {"Right8k", [](const TempDir& d) { WriteHeaderOnly(d, "r.wav", Fields(1, 2, 8000), 100); }, "l.wav", "r.wav",
     "keep.wav", "Right file is not 16k wav!"},
};

class JoinRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JoinRefusal, FailsWithItsMessageAndLeavesTheDestination) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  WriteMonoWav(dir.File("l.wav"), TonePcm(800, 440));
  WriteMonoWav(dir.File("r.wav"), TonePcm(800, 550));
  WriteFileBytes(dir.File("r.spx"), Bytes(100, 1));
  WriteFileBytes(dir.File("l.pcm"), TonePcm(800, 440));
  const Bytes keep = {'k', 'e', 'e', 'p'};
  WriteFileBytes(dir.File("keep.wav"), keep);
  WriteFileBytes(dir.File("keep.mp3"), keep);
  // Calling an empty std::function throws, hence the test before the call.
  if (c.prepare) c.prepare(dir);

  LogCapture log;
  EXPECT_EQ(Join(dir.File(c.left), dir.File(c.right), dir.File(c.dst)), 1);
  EXPECT_EQ(log.Count(c.message), 1) << c.message;
  // Both possible destinations are compared in every row, whichever one the row names.
  EXPECT_EQ(ReadFileBytes(dir.File("keep.wav")), keep);
  EXPECT_EQ(ReadFileBytes(dir.File("keep.mp3")), keep);
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, JoinRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Regression: the output copies the left header, and a left input in RIFX,
// with 0 bits, a float tag or a format size of 0xFFFFFFF0 passed every check
// above and gave a stereo file that sox cannot read. Such an input on
// either side is refused with one line naming it and the reason.
TEST(ChannelJoin, InputsThatAreNo16BitPcmRiffWavAreRefusedByName) {
  // Each call returns a fresh header, so one row's damage cannot reach the next. The byte rate
  // 32000 is 16000 samples x the block alignment of 2.
  auto valid = [] {
    WavFields f;
    f.blockAlign = 2;
    f.byteRate = 32000;
    return f;
  };
  struct Row {
    const char* name;
    // Changes a single field of the valid header.
    std::function<void(WavFields*)> spoil;
    // A part of the log line that must tell why the file was refused; 4294967280 is 0xFFFFFFF0 in
    // decimal.
    const char* reason;
  };
  const Row rows[] = {
      {"RIFX", [](WavFields* f) { std::copy_n("RIFX", 5, f->riff); }, "RIFF"},
      {"zero bits", [](WavFields* f) { f->bits = 0; }, "bits field 0"},
      {"float tag", [](WavFields* f) { f->formatTag = 3; }, "format tag is 3"},
      {"format size", [](WavFields* f) { f->formatSize = 0xFFFFFFF0u; }, "4294967280 bytes"},
      {"WAVX", [](WavFields* f) { std::copy_n("WAVX", 5, f->wave); }, "WAVE"},
  };
  for (const Row& row : rows) {
    for (const bool left : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (left ? " left" : " right"));
      TempDir dir;
      WavFields bad = valid();
      row.spoil(&bad);
      WriteFileBytes(dir.File("bad.wav"), MakeWavImage(bad, TonePcm(800, 440)));
      WriteMonoWav(dir.File("good.wav"), TonePcm(800, 550));
      LogCapture log;
      EXPECT_EQ(left ? Join(dir.File("bad.wav"), dir.File("good.wav"), dir.File("out.wav"))
                     : Join(dir.File("good.wav"), dir.File("bad.wav"), dir.File("out.wav")),
                1);
      const std::vector<LogCapture::Line> lines = log.Lines();
      // Fatal on purpose, because lines[0] is read next.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, Base::LOG_LVL_ERR);
      EXPECT_NE(lines[0].text.find(dir.File("bad.wav")), std::string::npos) << lines[0].text;
      EXPECT_NE(lines[0].text.find(row.reason), std::string::npos) << lines[0].text;
      EXPECT_NE(lines[0].text.find(left ? "left" : "right"), std::string::npos) << lines[0].text;
      EXPECT_FALSE(FileExistsOnDisk(dir.File("out.wav")));
      EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
    }
  }
  // The valid header itself joins.
  TempDir dir;
  // Shows that the refusals above come from the spoiled field and not from the header they all
  // start with.
  WriteFileBytes(dir.File("l.wav"), MakeWavImage(valid(), TonePcm(800, 440)));
  WriteMonoWav(dir.File("r.wav"), TonePcm(800, 550));
  EXPECT_EQ(Join(dir.File("l.wav"), dir.File("r.wav"), dir.File("out.wav")), 0);
}

TEST(ChannelJoin, DestinationEqualToAnInputIsReplacedByTheJoin) {
  REQUIRE_TOOL("sox");
  TempDir dir;
  WriteMonoWav(dir.File("l.wav"), SpeechLikePcm(6000, 8));
  WriteMonoWav(dir.File("r.wav"), NoisePcm(4000, 9));
  // sox has to run before the join, which overwrites l.wav. The join in turn must take its samples
  // from the old l.wav before replacing it, or the result would differ from the sox file.
  ASSERT_TRUE(RunOk({"sox", "-M", dir.File("l.wav"), dir.File("r.wav"), dir.File("theirs.wav")}));
  ASSERT_EQ(Join(dir.File("l.wav"), dir.File("r.wav"), dir.File("l.wav")), 0);
  EXPECT_TRUE(ReadFileBytes(dir.File("l.wav")) == ReadFileBytes(dir.File("theirs.wav")));
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
