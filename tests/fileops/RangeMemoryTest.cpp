// The range operations on sound data in memory: the capacity rules of the
// caller's buffers, images that read back as audio for every type, the
// insertion point of AppendFile, refused sizes, and crafted headers whose
// durations would once have overflowed the collection buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FileOpsTestSupport.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/ByteSource.h"
#include "soundfile/RangeOps.h"

namespace Corvane::SoundUtility::Testing {
namespace {

AvuFileImpl& Files() { return AvuFileImpl::Instance(); }

// Fill value for output buffers: a refused call must leave every byte equal to it, which shows
// that nothing was written.
constexpr uint8_t kUntouched = 0xAB;

const char* AsChars(const Bytes& b) { return reinterpret_cast<const char*>(b.data()); }
char* AsChars(Bytes& b) { return reinterpret_cast<char*>(b.data()); }
// The file operations take int sizes, so this narrowing relies on the small images used here.
int SizeOf(const Bytes& b) { return static_cast<int>(b.size()); }

// One second of PCM (10 tenths, 50 frames) as an image of each type.
struct Sound {
  std::u16string type;
  Bytes image;
  Bytes pcm;  // what the image's reader delivers
};

Sound MakeSound(const TempDir& dir, const std::string& type, const Bytes& pcm) {
  Sound s;
  s.type = Wide(type);
  // A WAV image is built directly in memory; the other types need a writer and so pass through a
  // file in dir.
  s.image = type == ".wav" ? MonoWavImage(pcm) : OurImage(dir, type, pcm);
  // Tests compare with the decoded image rather than with the input, because encoding may change
  // the samples.
  s.pcm = ReadImagePcm(type, s.image);
  return s;
}

// The image size of `pcmBytes` of PCM for the type.
size_t ImageSize(const std::u16string& type, size_t pcmBytes) {
  if (type == u".wav") return pcmBytes + 44;
  // Each 640 bytes of PCM is one frame of 20 ms, 320 samples of two bytes. A frame takes 74 bytes
  // here with no file header, so 9600 bytes make 15 frames and 1110 bytes. The division drops a
  // partial frame, so pass multiples of 640.
  if (type == u".spx") return pcmBytes / 640 * 74;
  // The 44 bytes are a header and each frame takes 70: 9600 bytes of PCM give 44 + 15 * 70 = 1094.
  return 44 + pcmBytes / 640 * 70;
}

class MemoryRanges : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    _a = MakeSound(_dir, GetParam(), SpeechLikePcm(16000, 51));
    _b = MakeSound(_dir, GetParam(), TonePcm(8000, 300));
    // The tests use fixed byte offsets into these sounds, so the decoded lengths must be exact: 10
    // tenths of 3200 bytes for the first sound and 5 for the second.
    ASSERT_EQ(_a.pcm.size(), 32000u);
    ASSERT_EQ(_b.pcm.size(), 16000u);
  }
  TempDir _dir;
  Sound _a;
  Sound _b;
};

// Tenths 2 to 5 of one second: bytes 6400 to 16000, for every type.
TEST_P(MemoryRanges, CopyFileNeedsRoomForTheWholeImage) {
  // Three tenths of 3200 bytes are 9600 bytes of PCM; for WAV the whole image is then 9644 bytes.
  const size_t need = ImageSize(_a.type, 9600);
  Bytes out(need, kUntouched);
  // The buffer really has the full size and only the stated capacity is one byte short, so a write
  // that ignored the capacity would stay inside the buffer and show up in the comparison below.
  int length = static_cast<int>(need) - 1;
  EXPECT_EQ(Files().CopyFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &length, 2, 5), 1);
  // A refusal leaves the capacity as the caller set it; on success the same variable returns the
  // image size.
  EXPECT_EQ(length, static_cast<int>(need) - 1);
  EXPECT_EQ(out, Bytes(need, kUntouched));

  length = static_cast<int>(need);
  ASSERT_EQ(Files().CopyFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &length, 2, 5), 0);
  EXPECT_EQ(length, static_cast<int>(need));
  int tenths = 0;
  const Bytes back = ReadImagePcm(GetParam(), out, &tenths);
  EXPECT_EQ(tenths, 3);
  if (_a.type == u".wav") {
    EXPECT_EQ(back, Segment(_a.pcm, 6400, 9600));
    // The source's own header with the two lengths set.
    EXPECT_TRUE(std::equal(out.begin() + 8, out.begin() + 40, _a.image.begin() + 8));
    // The RIFF length counts everything after its own first 8 bytes, so the 44-byte header adds 36
    // to the data.
    EXPECT_EQ(LoadLE32(out.data() + 4), 9600u + 36u);
    EXPECT_EQ(LoadLE32(out.data() + 40), 9600u);
  } else {
    // Encoded again: the same length; the audio is the codec's.
    EXPECT_EQ(back.size(), 9600u);
  }
}

TEST_P(MemoryRanges, CutFileGivesTheRangeAndTheRest) {
  // Ample room for either result: the largest here is the WAV rest, 22400 + 44 bytes.
  Bytes rest(40000, kUntouched);
  Bytes cut(40000, kUntouched);
  int restLength = SizeOf(rest);
  int cutLength = SizeOf(cut);
  ASSERT_EQ(Files().CutFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(rest), &restLength, AsChars(cut),
                            &cutLength, 2, 5),
            0);
  EXPECT_EQ(cutLength, static_cast<int>(ImageSize(_a.type, 9600)));
  EXPECT_EQ(restLength, static_cast<int>(ImageSize(_a.type, 32000 - 9600)));
  // The buffers are cut to the reported lengths first, since the reader takes the size of the
  // vector as the size of the image.
  rest.resize(static_cast<size_t>(restLength));
  cut.resize(static_cast<size_t>(cutLength));
  int restTenths = 0;
  int cutTenths = 0;
  const Bytes restPcm = ReadImagePcm(GetParam(), rest, &restTenths);
  const Bytes cutPcm = ReadImagePcm(GetParam(), cut, &cutTenths);
  // The rest keeps tenths 0 to 2 and 5 to 10, which is 2 + 5 = 7.
  EXPECT_EQ(restTenths, 7);
  EXPECT_EQ(cutTenths, 3);
  if (_a.type == u".wav") {
    EXPECT_EQ(cutPcm, Segment(_a.pcm, 6400, 9600));
    // The rest must join the part before the range directly to the part after it: bytes 0 to 6400,
    // then 16000 to 32000.
    EXPECT_EQ(restPcm, Concat(Segment(_a.pcm, 0, 6400), Segment(_a.pcm, 16000, 16000)));
  }
}

TEST_P(MemoryRanges, CutFileWithTooSmallABufferWritesNeither) {
  struct Row {
    const char* name;
    int restRoom;
    int cutRoom;
  };
  const int restNeed = static_cast<int>(ImageSize(_a.type, 32000 - 9600));
  const int cutNeed = static_cast<int>(ImageSize(_a.type, 9600));
  // In the first row the rest would fit and only the cut would not. Both capacities must therefore
  // be checked before either buffer is written, or the rest would already be changed when the call
  // fails.
  const Row rows[] = {{"cut too small", restNeed, cutNeed - 1}, {"both too small", restNeed - 1, cutNeed - 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes rest(static_cast<size_t>(restNeed), kUntouched);
    Bytes cut(static_cast<size_t>(cutNeed), kUntouched);
    int restLength = row.restRoom;
    int cutLength = row.cutRoom;
    EXPECT_EQ(Files().CutFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(rest), &restLength,
                              AsChars(cut), &cutLength, 2, 5),
              1);
    EXPECT_EQ(restLength, row.restRoom);
    EXPECT_EQ(cutLength, row.cutRoom);
    EXPECT_EQ(rest, Bytes(rest.size(), kUntouched));
    EXPECT_EQ(cut, Bytes(cut.size(), kUntouched));
  }
}

TEST_P(MemoryRanges, AppendFileInsertsTheSecondSoundAtThePosition) {
  struct Row {
    float position;
    size_t splitBytes;  // of A's PCM before B
  };
  // The three positions put the second sound before the first, in its middle and after its end; a
  // position equal to the duration is valid here, unlike the begin of a range.
  for (const Row& row : {Row{0, 0}, Row{5, 16000}, Row{10, 32000}}) {
    SCOPED_TRACE(row.position);
    // The result holds both sounds, 32000 + 16000 bytes of PCM or 15 tenths, wherever the
    // insertion point lies.
    const size_t need = ImageSize(_a.type, 48000);
    Bytes out(need, kUntouched);
    int length = static_cast<int>(need);
    int sizeB = SizeOf(_b.image);
    ASSERT_EQ(Files().AppendFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &length,
                                 AsChars(_b.image), &sizeB, row.position),
              0);
    EXPECT_EQ(length, static_cast<int>(need));
    EXPECT_EQ(sizeB, SizeOf(_b.image));
    int tenths = 0;
    const Bytes back = ReadImagePcm(GetParam(), out, &tenths);
    EXPECT_EQ(tenths, 15);
    if (_a.type == u".wav") {
      // The last Segment asks for more than is left and relies on clamping: with a split at 16000
      // it gives the remaining 16000 bytes, and with a split at 32000 it gives none.
      EXPECT_EQ(back, Concat(Concat(Segment(_a.pcm, 0, row.splitBytes), _b.pcm), Segment(_a.pcm, row.splitBytes, 32000)));
    }
    length = static_cast<int>(need) - 1;
    EXPECT_EQ(Files().AppendFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &length,
                                 AsChars(_b.image), &sizeB, row.position),
              1);
    EXPECT_EQ(length, static_cast<int>(need) - 1);
  }
}

TEST_P(MemoryRanges, PositionsOutsideTheSoundAreRefused) {
  Bytes out(100000);
  struct Row {
    const char* name;
    float begin;
    float end;
  };
  // The sound lasts 10 tenths, so the rows break one rule each: an empty range, an end past the
  // duration and a begin below 0.
  for (const Row& row : {Row{"equal", 3, 3}, Row{"beyond", 2, 11}, Row{"negative", -1, 2}}) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    int length = SizeOf(out);
    EXPECT_EQ(Files().CopyFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &length, row.begin,
                               row.end),
              1);
    // One buffer serves both outputs, 50000 bytes each. That is more than the whole source needs
    // in any of the types, so lack of room cannot be what causes the refusal.
    int restLength = SizeOf(out) / 2;
    int cutLength = SizeOf(out) / 2;
    EXPECT_EQ(Files().CutFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &restLength,
                              AsChars(out) + SizeOf(out) / 2, &cutLength, row.begin, row.end),
              1);
    // One message from CopyFile and one from CutFile.
    EXPECT_EQ(log.Count("Set playing pos Error!\n"), 2);
  }
  // Positions 0 and 10 are accepted by the insertion test, so these two lie half a tenth outside
  // each limit.
  for (float position : {-0.5f, 10.5f}) {
    LogCapture log;
    int length = SizeOf(out);
    int sizeB = SizeOf(_b.image);
    EXPECT_EQ(Files().AppendFile(_a.type, AsChars(_a.image), SizeOf(_a.image), AsChars(out), &length,
                                 AsChars(_b.image), &sizeB, position),
              1);
    EXPECT_EQ(log.Count("Set playing pos Error!\n"), 1);
  }
}

// The name generator skips the leading dot, because googletest allows only letters, digits and
// underscores in these names.
INSTANTIATE_TEST_SUITE_P(Types, MemoryRanges, ::testing::Values(".wav", ".spx", ".wov"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 1); });

// Negative host sizes and capacities, and buffers missing where there is
// room, are refused with a line before anything is read or written.
TEST(MemoryArguments, NegativeSizesAndCapacitiesAreRefused) {
  TempDir dir;
  const Bytes image = MonoWavImage(SpeechLikePcm(16000, 1));
  Bytes out(80000, kUntouched);
  const int n = SizeOf(image);
  // Half of the buffer. A one-second image takes 32044 bytes and two sounds joined take 64044, so
  // every capacity not under test is large enough and only the bad argument can cause the refusal.
  const int room = 40000;
  char* first = AsChars(out);
  char* second = AsChars(out) + room;
  struct Row {
    const char* name;
    // Each call keeps its capacities in its own locals, so a value changed by one row cannot reach
    // the next.
    std::function<int()> call;
  };
  const Row rows[] = {
      {"CopyFile size", [&] { int c = room; return Files().CopyFile(u".wav", AsChars(image), -1, first, &c, 0, 5); }},
      {"CopyFile capacity", [&] { int c = -1; return Files().CopyFile(u".wav", AsChars(image), n, first, &c, 0, 5); }},
      {"CopyFile no buffer",
       [&] { int c = room; return Files().CopyFile(u".wav", AsChars(image), n, nullptr, &c, 0, 5); }},
      {"CopyFile no capacity",
       [&] { return Files().CopyFile(u".wav", AsChars(image), n, first, nullptr, 0, 5); }},
      {"CutFile rest capacity",
       [&] {
         int r = -1, c = room;
         return Files().CutFile(u".wav", AsChars(image), n, first, &r, second, &c, 0, 5);
       }},
      {"CutFile cut capacity",
       [&] {
         int r = room, c = -1;
         return Files().CutFile(u".wav", AsChars(image), n, first, &r, second, &c, 0, 5);
       }},
      {"CutFile size",
       [&] {
         int r = room, c = room;
         return Files().CutFile(u".wav", AsChars(image), -5, first, &r, second, &c, 0, 5);
       }},
      {"AppendFile first size",
       [&] {
         int c = room * 2, b = n;
         return Files().AppendFile(u".wav", AsChars(image), -1, first, &c, AsChars(image), &b, 0);
       }},
      {"AppendFile second size",
       [&] {
         int c = room * 2, b = -1;
         return Files().AppendFile(u".wav", AsChars(image), n, first, &c, AsChars(image), &b, 0);
       }},
      {"AppendFile capacity",
       [&] {
         int c = -3, b = n;
         return Files().AppendFile(u".wav", AsChars(image), n, first, &c, AsChars(image), &b, 0);
       }},
      {"AppendFile no second size",
       [&] {
         int c = room * 2;
         return Files().AppendFile(u".wav", AsChars(image), n, first, &c, AsChars(image), nullptr, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    EXPECT_EQ(row.call(), 1);
    EXPECT_TRUE(log.Contains("refused")) << row.name;
    // The buffer is shared by all rows and never refilled, and the comparison covers both halves,
    // so a stray write to either output fails here.
    EXPECT_EQ(out, Bytes(out.size(), kUntouched));
  }
}

TEST(MemoryArguments, StereoDataIsNotSupported) {
  const Bytes stereo = StereoWavImage(16000, 16000);
  const Bytes mono = MonoWavImage(SpeechLikePcm(16000, 1));
  Bytes out(200000);
  LogCapture log;
  int length = SizeOf(out);
  EXPECT_EQ(Files().CopyFile(u".wav", AsChars(stereo), SizeOf(stereo), AsChars(out), &length, 0, 5), 1);
  int restLength = 100000;
  int cutLength = 100000;
  EXPECT_EQ(Files().CutFile(u".wav", AsChars(stereo), SizeOf(stereo), AsChars(out), &restLength,
                            AsChars(out) + 100000, &cutLength, 0, 5),
            1);
  int sizeB = SizeOf(stereo);
  // A stereo sound must be refused as the second input as well as the first, so AppendFile is
  // called once each way.
  EXPECT_EQ(Files().AppendFile(u".wav", AsChars(mono), SizeOf(mono), AsChars(out), &length, AsChars(stereo), &sizeB,
                               0),
            1);
  sizeB = SizeOf(mono);
  EXPECT_EQ(Files().AppendFile(u".wav", AsChars(stereo), SizeOf(stereo), AsChars(out), &length, AsChars(mono),
                               &sizeB, 0),
            1);
  // One message each from CopyFile and CutFile, and two from AppendFile.
  EXPECT_EQ(log.Count("The input file Src is not supported!\n"), 4);
  // This call comes after the count, so only the failure of the type is checked, not its message.
  EXPECT_EQ(Files().CopyFile(u".mp3", AsChars(mono), SizeOf(mono), AsChars(out), &length, 0, 5), 1);
}

// Through the workers, every unit selects the same audio of data in memory;
// an unknown unit fails without the range message.
TEST(MemoryUnits, EveryUnitSelectsTheSameAudio) {
  const Bytes pcm = SpeechLikePcm(32000, 61);  // 20 tenths
  const Bytes image = MonoWavImage(pcm);
  struct Row {
    const char* unit;
    float begin;
    float end;
  };
  // The source is 20 tenths or 64000 bytes of PCM, and each row names its second half: tenths 10
  // to 20, seconds 1 to 2, fractions 0.5 to 1.0 or bytes 32000 to 64000.
  const Row rows[] = {{"time_ds", 10, 20}, {"time_s", 1, 2}, {"time_ms", 1000, 2000}, {"percent", 0.5f, 1.0f},
                      {"length", 32000, 64000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unit);
    Bytes out(40000);
    int length = SizeOf(out);
    ASSERT_EQ(RangeOps::DoCopyFile(u".wav", AsChars(image), SizeOf(image), AsChars(out), &length, row.unit,
                                   row.begin, row.end),
              0);
    out.resize(static_cast<size_t>(length));
    EXPECT_EQ(WavBody(out), Segment(pcm, 32000, 32000));
  }
  LogCapture log;
  Bytes out(40000);
  int length = SizeOf(out);
  // Units are matched with their case, so the capital letter makes this one unknown.
  EXPECT_EQ(RangeOps::DoCopyFile(u".wav", AsChars(image), SizeOf(image), AsChars(out), &length, "Percent", 0, 1), 1);
  EXPECT_EQ(log.Count("Set playing pos Error!\n"), 0);
}

// Durations taken from crafted headers: a WAV data length of 0xFFFFFFFF
// (about 37 hours, whose (t + 1) * 3200 once overflowed an int; the WAV
// duration now follows the 0.5 s of audio the image holds) and a WOV
// header that consistently claims 50 million records. The collection is
// bounded by the records and bytes really present.
TEST(CraftedHeaders, ImagesClaimingHugeDurationsAreBoundedByTheirData) {
  TempDir dir;
  const Bytes pcm = SpeechLikePcm(8000, 71);
  WavFields huge;
  huge.dataLength = 0xFFFFFFFFu;
  const Bytes wav = MakeWavImage(huge, pcm, true);
  int tenths = 0;
  ASSERT_EQ(Files().GetBinaryDetail(u".wav", AsChars(wav), SizeOf(wav), &tenths), 0);
  // The 8000 samples are 16000 bytes, and 16000 / 3200 = 5 tenths, whatever the header claims.
  ASSERT_EQ(tenths, 5);
  // Room for the 16044 bytes that the real audio needs, but far too little for the length the
  // header claims.
  Bytes out(20000, kUntouched);
  int length = SizeOf(out);
  ASSERT_EQ(Files().CopyFile(u".wav", AsChars(wav), SizeOf(wav), AsChars(out), &length, 0,
                             static_cast<float>(tenths)),
            0);
  EXPECT_EQ(length, 44 + SizeOf(pcm));
  EXPECT_EQ(Segment(out, 44, pcm.size()), pcm);

  Bytes wov = OurImage(dir, ".wov", Segment(pcm, 0, 1280));  // two records
  // Two frames of 640 bytes become two records of 70 bytes after the header.
  ASSERT_EQ(wov.size(), 44u + 140u);
  // Both fields must tell the same story: 70 bytes and 20 ms for each of 50 million records. The
  // first product, 3500000000, is above the int range but still fits in 32 unsigned bits.
  StoreLE32(wov.data() + 8, 50000000u * 70u);
  StoreLE32(wov.data() + 12, 50000000u * 20u);
  ASSERT_EQ(Files().GetBinaryDetail(u".wov", AsChars(wov), SizeOf(wov), &tenths), 0);
  // 50 million records of 20 ms are 1000000 seconds. This many tenths is also exact as a float, so
  // the cast below still names the very end of the claimed duration.
  ASSERT_EQ(tenths, 10000000);
  length = SizeOf(out);
  ASSERT_EQ(Files().CopyFile(u".wov", AsChars(wov), SizeOf(wov), AsChars(out), &length, 0,
                             static_cast<float>(tenths)),
            0);
  // Only the two real records can be copied, although the range covers the whole claimed duration.
  EXPECT_EQ(length, 44 + 140);
  Bytes rest(20000);
  int restLength = SizeOf(rest);
  length = SizeOf(out);
  // One tenth spans five records of 20 ms and the image holds two, so the range runs past the real
  // data and the call must still succeed.
  EXPECT_EQ(Files().CutFile(u".wov", AsChars(wov), SizeOf(wov), AsChars(rest), &restLength, AsChars(out), &length, 0,
                            1),
            0);
  int sizeB = SizeOf(wov);
  length = SizeOf(out);
  EXPECT_EQ(Files().AppendFile(u".wov", AsChars(wov), SizeOf(wov), AsChars(out), &length, AsChars(wov), &sizeB, 0),
            0);
  // The image is inserted into itself, which gives four records of 70 bytes.
  EXPECT_EQ(length, 44 + 280);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
