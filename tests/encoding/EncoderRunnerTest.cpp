// Normalizefile with the real outside encoder (found on PATH: nothing lies
// beside this test host), checked with soxi, and the sniffing tests of its
// sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "base/PathUtil.h"
#include "platform/TempFolder.h"
#include "soundfile/EncoderRunner.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/WaveFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"

// The tool's output passes through soxi.txt in the test's own folder, so a test that compares that
// folder's listing must not call this first. A failed run comes back as a text that no expected
// field equals, so the caller's comparison fails and prints it.
std::string SoxiField(const TempDir& dir, const std::string& flag, const std::string& file) {
  const std::string out = dir.File("soxi.txt");
  if (RunTool({"soxi", flag, file}, out) != 0) return "(soxi failed)";
  const Bytes b = ReadFileBytes(out);
  std::string text(b.begin(), b.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class NormalizeWithLame : public ::testing::Test {
 protected:
  // A skip or a fatal assertion here keeps the test body from running, so the tests below can run
  // the encoder without asking for it again. TearDown still runs.
  void SetUp() override {
    if (!HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    ASSERT_FALSE(FileExistsOnDisk(SoundNormalizer::EncoderPathBesideHost()))
        << "a file named lame beside this test host would be run instead of the real encoder";
  }
  // Runs after the body whether it passed or failed, so a conversion that is refused must clean up
  // as well. With position 0, rfind can match at the start of the name only.
  void TearDown() override {
    for (const std::string& name : ListFolder(Platform::GetPrivateTempFolder())) {
      EXPECT_NE(name.rfind("nrm", 0), 0u) << "left behind: " << name;
    }
  }
  // A canonical 16 kHz mono WAV of `samples` samples, and its check.
  // `slackSamples`: how many more samples an MP3 source may bring, whose
  // own encoder delay is decoded as audio when it is encoded again.
  static void ExpectCanonicalMono16k(const Bytes& file, size_t expectedSamples, size_t slackSamples = 0) {
    // ReadWavHeader looks at fixed offsets, so the checks below accept the plain 44-byte layout
    // and nothing else.
    const WavHeaderFields f = ReadWavHeader(file);
    EXPECT_TRUE(f.riffWave);
    EXPECT_EQ(f.formatSize, 16u);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.sampleRate, 16000u);
    // 16000 samples of 2 bytes each give 32000 bytes a second.
    EXPECT_EQ(f.byteRate, 32000u);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.bits, 16);
    EXPECT_TRUE(f.dataAt36);
    // Equality rules out both a cut-off file and further chunks after the samples.
    EXPECT_EQ(file.size(), 44u + f.dataLength);
    // The RIFF size leaves out its own first 8 bytes, so it is the data length plus 44 - 8 = 36.
    EXPECT_EQ(f.riffSize, f.dataLength + 36);
    // The encoder's tag frame lets its decoder drop the delay and padding,
    // so the length comes back within a few samples of the resampling.
    EXPECT_GE(f.dataLength / 2 + 40, expectedSamples);
    // Half the data length is the sample count. The lower check adds 40 to the count rather than
    // taking it from the expected number, which is unsigned and could wrap. For 24000 samples,
    // 23960 to 24040 pass; for 32000 with a slack of 1152, 31960 to 33192 pass.
    EXPECT_LE(f.dataLength / 2, expectedSamples + 40 + slackSamples);
  }
  // GoogleTest builds a new fixture object for each test, so no two tests share this folder
  // object.
  TempDir _dir;
};

TEST_F(NormalizeWithLame, StereoAt44kBecomesCanonicalMonoAt16k) {
  const std::string src = _dir.File("stereo44.wav");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(44100 * 3 / 2, 44100)));  // 1.5 s
  const std::string dst = _dir.File("mono16.wav");
  ASSERT_TRUE(SoundNormalizer::Normalizefile(src, dst));
  // 66150 frames at 44100 Hz last 1.5 s, which makes 24000 samples at 16 kHz. Mixing two channels
  // into one does not change that count.
  ExpectCanonicalMono16k(ReadFileBytes(dst), 24000);
  // A second reader, independent of ReadWavHeader, confirms the format where it is installed.
  // Without it the header checks above still decide the test.
  if (HaveTool("soxi")) {
    EXPECT_EQ(SoxiField(_dir, "-r", dst), "16000");
    EXPECT_EQ(SoxiField(_dir, "-c", dst), "1");
    EXPECT_EQ(SoxiField(_dir, "-b", dst), "16");
  }
}

TEST_F(NormalizeWithLame, Mp3BecomesWavAndWavBecomesMp3) {
  const std::string wav = _dir.File("speech.wav");
  const Bytes pcm = SpeechLikePcm(16000 * 2, 4);
  // The header is written by hand because StereoWavImage makes two channels only, and this source
  // is to be mono at 16 kHz already.
  Bytes image(44);
  std::copy_n("RIFF", 4, image.begin());
  StoreLE32(image.data() + 4, static_cast<uint32_t>(pcm.size() + 36));
  std::copy_n("WAVEfmt ", 8, image.begin() + 8);
  StoreLE32(image.data() + 16, 16);
  StoreLE16(image.data() + 20, 1);
  StoreLE16(image.data() + 22, 1);
  StoreLE32(image.data() + 24, 16000);
  StoreLE32(image.data() + 28, 32000);
  StoreLE16(image.data() + 32, 2);
  StoreLE16(image.data() + 34, 16);
  std::copy_n("data", 4, image.begin() + 36);
  StoreLE32(image.data() + 40, static_cast<uint32_t>(pcm.size()));
  image.insert(image.end(), pcm.begin(), pcm.end());
  ASSERT_TRUE(WriteFileBytes(wav, image));

  // Only the destination's name asks for MP3, here with an upper-case extension. LooksLikeMp3 then
  // checks that MP3 data really came out.
  const std::string mp3 = _dir.File("speech.MP3");
  ASSERT_TRUE(SoundNormalizer::Normalizefile(wav, mp3));
  const Bytes mp3Bytes = ReadFileBytes(mp3);
  ASSERT_GT(mp3Bytes.size(), 100u);
  MemoryByteSource mp3Source(mp3Bytes.data(), mp3Bytes.size());
  EXPECT_TRUE(SoundNormalizer::LooksLikeMp3(mp3Source));

  const std::string back = _dir.File("back.wav");
  ASSERT_TRUE(SoundNormalizer::Normalizefile(mp3, back));
  ExpectCanonicalMono16k(ReadFileBytes(back), 32000, 1152);
}

TEST_F(NormalizeWithLame, AnMp3WithAnId3v2TagIsAccepted) {
  const std::string wav = _dir.File("t.wav");
  ASSERT_TRUE(WriteFileBytes(wav, StereoWavImage(16000, 16000)));
  const std::string mp3 = _dir.File("tagged.mp3");
  ASSERT_EQ(RunTool({"lame", "--id3v2-only", "--tt", "A title", wav, mp3}), 0);
  const Bytes tagged = ReadFileBytes(mp3);
  // Makes sure that the encoder did write a tag at the front. Without it the conversion below
  // would only repeat the case of a plain MP3.
  ASSERT_EQ(std::string(tagged.begin(), tagged.begin() + 3), "ID3");
  ASSERT_TRUE(SoundNormalizer::Normalizefile(mp3, _dir.File("untagged.wav")));
  ExpectCanonicalMono16k(ReadFileBytes(_dir.File("untagged.wav")), 16000, 1152);
}

TEST_F(NormalizeWithLame, AFileNormalisedOntoItselfIsReplaced) {
  const std::string wav = _dir.File("same.wav");
  ASSERT_TRUE(WriteFileBytes(wav, StereoWavImage(22050, 22050)));  // 1 s
  // Source and destination are one path, so the source must have been read before the result takes
  // its place.
  ASSERT_TRUE(SoundNormalizer::Normalizefile(wav, wav));
  ExpectCanonicalMono16k(ReadFileBytes(wav), 16000);
  // The exact listing catches a working file left beside the target, while TearDown looks in the
  // private temporary folder.
  EXPECT_EQ(ListFolder(_dir.Path()), std::vector<std::string>{"same.wav"});
}

TEST_F(NormalizeWithLame, FilesNamedLikeTheOldTemporaryMp3AreLeftAlone) {
  const std::string src = _dir.File("src.wav");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(8000, 16000)));
  const Bytes mine = {'m', 'i', 'n', 'e'};
  // The two decoys cover both ways of deriving an MP3 name from dst.wav: adding the extension and
  // swapping it. Comparing their bytes afterwards shows an overwritten or deleted file, and the
  // listing shows an added one.
  ASSERT_TRUE(WriteFileBytes(_dir.File("dst.wav.mp3"), mine));
  ASSERT_TRUE(WriteFileBytes(_dir.File("dst.mp3"), mine));
  ASSERT_TRUE(SoundNormalizer::Normalizefile(src, _dir.File("dst.wav")));
  EXPECT_EQ(ReadFileBytes(_dir.File("dst.wav.mp3")), mine);
  EXPECT_EQ(ReadFileBytes(_dir.File("dst.mp3")), mine);
  EXPECT_EQ(ListFolder(_dir.Path()), (std::vector<std::string>{"dst.mp3", "dst.wav", "dst.wav.mp3", "src.wav"}));
}

TEST_F(NormalizeWithLame, NoiseNamedWavIsRefusedBeforeTheEncoderSeesIt) {
  // The encoder itself takes these bytes as raw samples and succeeds.
  const std::string noise = _dir.File("x.wav");
  ASSERT_TRUE(WriteFileBytes(noise, NoisePcm(8000, 3)));
  ASSERT_EQ(RunTool({"lame", noise, _dir.File("direct.mp3")}), 0);
  // Capturing starts after the direct encoder run, so the comparison below covers the lines of
  // Normalizefile alone. It demands exactly one line, with path and newline.
  NarrowLogCapture log;
  EXPECT_FALSE(SoundNormalizer::Normalizefile(noise, _dir.File("y.wav")));
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"SoundNormalizer::Normalizefile - The srcFile is not a WAV file! file=" + noise + "\n"});
  EXPECT_FALSE(FileExistsOnDisk(_dir.File("y.wav")));
}

// Files of the factory's conversions in the private temporary folder.
std::vector<std::string> ConversionFiles() {
  std::vector<std::string> names;
  for (const std::string& name : ListFolder(Platform::GetPrivateTempFolder())) {
    // Either prefix counts: tmw starts the name of the WAV handed to the caller, and nrm is the
    // one TearDown watches for.
    if (name.rfind("tmw", 0) == 0 || name.rfind("nrm", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST_F(NormalizeWithLame, TheFactoryReadsOtherLayoutsThroughATemporaryWav) {
  const std::string src = _dir.File("stereo44.WAV");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(44100, 44100)));  // 1 s
  std::string path = src;
  // The path is an in-out argument. With false as the last argument this layout is refused and the
  // path stays as it was; with true it comes back naming the converted file.
  EXPECT_EQ(CreateSoundFileIO(0, path, false), nullptr);
  EXPECT_EQ(path, src);
  auto reader = CreateSoundFileIO(0, path, true);
  ASSERT_NE(reader, nullptr);
  // Fatal on purpose: the unlink at the end removes whatever the path names, which must not be the
  // source.
  ASSERT_NE(path, src);
  EXPECT_EQ(path.rfind(Platform::GetPrivateTempFolder() + "/tmw", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 8), ".tmp.wav");
  EXPECT_NE(dynamic_cast<WaveFileIO*>(reader.get()), nullptr);
  EXPECT_EQ(reader->_channels, 1);
  ASSERT_TRUE(reader->Open());
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));
  // The length is in tenths of a second: 44100 frames at 44100 Hz last 1 s, hence 10.
  EXPECT_EQ(tenths, 10);
  EXPECT_TRUE(reader->Close());
  // The caller owns the temporary file.
  EXPECT_EQ(ConversionFiles(), std::vector<std::string>{path.substr(path.rfind('/') + 1)});
  ::unlink(path.c_str());
}

TEST_F(NormalizeWithLame, TheFactoryReadsAnMp3ThroughATemporaryWav) {
  const std::string wav = _dir.File("m.wav");
  ASSERT_TRUE(WriteFileBytes(wav, StereoWavImage(32000, 16000)));
  const std::string mp3 = _dir.File("m.mp3");
  ASSERT_EQ(RunTool({"lame", wav, mp3}), 0);
  std::string path = mp3;
  auto reader = CreateSoundFileIO(0, path, true);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(path, mp3);
  ASSERT_TRUE(reader->Open());
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));
  // 32000 frames at 16000 Hz last 2 s, or 20 tenths. Only the lower limit is checked, as an MP3
  // source may bring some extra samples.
  EXPECT_GE(tenths, 20);
  reader.reset();
  ::unlink(path.c_str());
}

TEST_F(NormalizeWithLame, AFailedConversionLeavesNoTemporaryFile) {
  const std::string fake = _dir.File("song.mp3");
  ASSERT_TRUE(WriteFileBytes(fake, Bytes(100, 0)));
  const std::string noise = _dir.File("noise.wav");
  ASSERT_TRUE(WriteFileBytes(noise, NoisePcm(4000, 1)));
  for (const std::string& src : {fake, noise}) {
    SCOPED_TRACE(src);
    // A fresh copy for each round, because the factory may rewrite its argument.
    std::string path = src;
    // Made inside the loop, so each source is held to one log line of its own and the earlier
    // capture has ended before the next begins.
    NarrowLogCapture log;
    EXPECT_EQ(CreateSoundFileIO(0, path, true), nullptr);
    EXPECT_EQ(path, src);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find(src), std::string::npos);
    // This also relies on the other tests having unlinked their converted files; one left behind
    // would make the list non-empty here.
    EXPECT_TRUE(ConversionFiles().empty());
  }
}

using namespace std::string_literals;

// A plain TEST without the fixture, so it runs where the encoder is missing too.
TEST(SourceSniffing, WavNeedsRiffAndWave) {
  struct Case {
    std::string bytes;
    bool wav;
  };
  // The s suffix keeps the zero bytes of the size field; a plain literal would end after RIFF. A
  // size of 0 is accepted, since only the two names count, and the 11-byte case falls one short of
  // the 12 they need.
  const Case cases[] = {
      {"RIFF\x24\x00\x00\x00WAVEfmt "s, true},
      {"RIFF\0\0\0\0WAVE"s, true},
      {"riff\0\0\0\0WAVE"s, false},
      {"RIFF\0\0\0\0AVI "s, false},
      {"RIFF\0\0\0\0WAV"s, false},  // too short
      {""s, false},
  };
  for (const Case& c : cases) {
    MemoryByteSource source(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(SoundNormalizer::LooksLikeWav(source), c.wav) << c.bytes;
  }
}

TEST(SourceSniffing, Mp3NeedsAFrameSyncAtTheStartOrAfterTheId3v2Tag) {
  // Builds a tag of a 10-byte header and `size` zero bytes, then appends `after`. The size is
  // stored in four bytes of 7 bits each: 300 becomes 00 00 02 2C, as 2 * 128 + 44 = 300. Flag 0x10
  // adds a 10-byte footer that the size does not count, so with size 20 the frame starts at 10 +
  // 20 + 10 = 40.
  auto tagged = [](uint8_t flags, uint32_t size, const std::string& after) {
    std::string s = "ID3";
    s += '\x04';
    s += '\x00';
    s += static_cast<char>(flags);
    for (int shift = 21; shift >= 0; shift -= 7) s += static_cast<char>((size >> shift) & 0x7F);
    s += std::string(size + ((flags & 0x10) ? 10 : 0), '\0');
    return s + after;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool mp3;
  };
  // A sync is eleven set bits: FF and the top three bits of the next byte. E3 has them, C3 only
  // two. In the case with size byte 80, masking off the top bit would give size 0 and find the
  // sync at offset 10, so the byte itself must be refused. The largest size, 268435455, points far
  // beyond its 12 bytes.
  const Case cases[] = {
      {"MPEG-1 frame", "\xFF\xFB\x90\x00"s, true},
      {"MPEG-2 frame", "\xFF\xF3\x44\xC4", true},
      {"ten sync bits only", "\xFF\xC3\x44\xC4", false},
      {"text", "abcd", false},
      {"one byte", "\xFF", false},
      {"tag then frame", tagged(0, 300, "\xFF\xFB"), true},
      {"tag with footer then frame", tagged(0x10, 20, "\xFF\xE3"), true},
      {"tag then text", tagged(0, 30, "TEXT"), false},
      {"tag whose size runs past the end", tagged(0, 30, "").substr(0, 20), false},
      {"size byte with its top bit set", "ID3\x04\x00\x00\x00\x00\x80\x00\xFF\xFB"s, false},
      {"largest tag size", "ID3\x04\x00\x00\x7F\x7F\x7F\x7F\xFF\xFB"s, false},
  };
  for (const Case& c : cases) {
    MemoryByteSource source(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(SoundNormalizer::LooksLikeMp3(source), c.mp3) << c.name;
  }
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
