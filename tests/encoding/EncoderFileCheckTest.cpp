// The checks of the files around the outside encoder, on files that the
// real tools wrote (sox for sources, lame for outputs, also cut short on a
// full tmpfs) and on fields changed one at a time.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "soundfile/ByteSource.h"
#include "soundfile/EncoderFileCheck.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Tests three checks that read a sound file through a ByteSource and answer with a reason text, or
// null when the file passes: one for WAV sources given to the encoder, one each for the WAV and
// MP3 files it writes. The table tests build a good image in memory, change a part of it and
// compare the exact text that Reason returns. The other tests let sox and lame write real files,
// read them back into memory and send them down the same path. Tests that need a tool or a mount
// skip themselves when it is not available.
#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"

// The reason a check gives for the bytes, or "" when they pass.
std::string Reason(const char* (*check)(ByteSource&), const Bytes& bytes) {
  MemoryByteSource source(bytes.data(), bytes.size());
  const char* reason = check(source);
  // A std::string must not be built from a null pointer, so a pass becomes "" here, and the tables
  // can state passes and failures in one column.
  return reason != nullptr ? reason : "";
}

// Stores the low `bytes` bytes of the value, lowest first: 0x1234 in 2 bytes becomes 34 12. The
// image is taken by value, so the caller's copy stays good and calls can be nested; at + bytes
// must lie within the image.
Bytes Patched(Bytes b, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return b;
}

// A WAV image with an extensible format chunk of 40 bytes.
Bytes ExtensibleWav(uint16_t subFormat, uint16_t bits, const Bytes& data) {
  // The RIFF length at offset 4 stays 0 until the whole image is built. The format body starts at
  // offset 20, so a field at fmt offset n ends up at file offset 20 + n.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0};
  // The fields not stored below, among them the byte rate at 8 and the block align at 12, stay 0,
  // and the check is still expected to pass such a file.
  Bytes fmt(40, 0);
  StoreLE16(fmt.data(), 0xFFFE);
  StoreLE16(fmt.data() + 2, 2);
  StoreLE32(fmt.data() + 4, 44100);
  StoreLE16(fmt.data() + 14, bits);
  StoreLE16(fmt.data() + 16, 22);
  // The sub-format is a 16-byte GUID at offset 24. Its first two bytes carry the format tag, and
  // the fixed rest fills offsets 26 to 39.
  StoreLE16(fmt.data() + 24, subFormat);
  const uint8_t base[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::copy(base, base + 14, fmt.begin() + 26);
  b.insert(b.end(), fmt.begin(), fmt.end());
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  b.resize(b.size() + 4);
  StoreLE32(b.data() + b.size() - 4, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The RIFF length counts what follows its own field: with 6 data bytes the image has 20 + 40 + 8
  // + 6 = 74 bytes and the field holds 66.
  StoreLE32(b.data() + 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

TEST(WavSourceCheck, FieldsOneAtATime) {
  const Bytes good = MakeWavImage(WavFields{}, SpeechLikePcm(100, 1));
  Bytes oddChunk = good;  // an odd-sized chunk before the format, with its pad byte
  // Size 3 plus the pad byte makes the chunk 12 bytes long, so the format chunk moves from 12 to
  // 24. The RIFF length is left as it was, which a source may get away with.
  oddChunk.insert(oddChunk.begin() + 12, {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  Bytes oddUnpadded = good;
  // Without the pad byte the format chunk starts at 23, but a walk that rounds odd sizes up looks
  // at 24. It reads "mt " and a bogus length there, and so never meets a format chunk.
  oddUnpadded.insert(oddUnpadded.begin() + 12, {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c'});
  // Six bytes are exactly one 24-bit stereo sample (2 channels of 3 bytes); the row with 5 bytes
  // must fail.
  const Bytes sample(6, 1);
  Bytes guid = ExtensibleWav(1, 24, sample);
  // File offset 50 is offset 30 of the format body, inside the fixed part of the GUID. The tag
  // before it still says PCM, so a check that read the tag alone would let this pass.
  guid[20 + 30] ^= 1;
  struct Case {
    const char* name;
    Bytes bytes;
    std::string reason;
  };
  // Float needs two patches, since tag 3 is accepted with 32 bits only. The huge format size is
  // chosen near the 32-bit limit: 20 + 0xFFFFFFF0 would wrap to 4 in 32 bits and look as if it
  // were in range.
  const Case cases[] = {
      {"canonical", good, ""},
      {"8 bits", Patched(good, 34, 8, 2), ""},
      {"24 bits", Patched(good, 34, 24, 2), ""},
      {"32 bits", Patched(good, 34, 32, 2), ""},
      {"float", Patched(Patched(good, 20, 3, 2), 34, 32, 2), ""},
      {"stereo", Patched(good, 22, 2, 2), ""},
      {"placeholder data length", Patched(good, 40, 0xFFFFFFFFu, 4), ""},
      {"a padded chunk before the format", oddChunk, ""},
      {"extensible PCM", ExtensibleWav(1, 24, sample), ""},
      {"extensible float", ExtensibleWav(3, 32, Bytes(8, 0)), ""},
      {"extensible of another GUID", guid, "its extensible format has a sub-format that is no format tag"},
      {"extensible of a-law", ExtensibleWav(6, 8, sample), "its format is neither PCM nor IEEE float"},
      {"extensible with less than a sample", ExtensibleWav(1, 24, Bytes(5, 0)), "its data chunk holds no sample"},
      {"unpadded odd chunk", oddUnpadded, "it has no format chunk"},
      {"no RIFF", Patched(good, 0, 0x46464952u + 1, 4), "it has no RIFF/WAVE header"},
      {"64-bit float", Patched(Patched(good, 20, 3, 2), 34, 64, 2), "its float samples are not of 32 bits"},
      {"format size 15", Patched(good, 16, 15, 4), "its format chunk is shorter than 16 bytes"},
      {"huge format size", Patched(good, 16, 0xFFFFFFF0u, 4), "its format chunk runs past the end of the file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reason(CheckWavSourceForEncoder, c.bytes), c.reason) << c.name;
  }
}

TEST(WavSourceCheck, ManyEmptyChunksEndTheWalk) {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // One chunk more than the limit. The image has no format chunk either, so the expected reason
  // shows that the limit ended the walk and not the end of the file.
  for (int i = 0; i < kMaxChunksBeforeData + 1; ++i) b.insert(b.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
  EXPECT_EQ(Reason(CheckWavSourceForEncoder, b), "it has too many chunks before its data");
}

TEST(WavSourceCheck, WhatSoxWritesPasses) {
  REQUIRE_TOOL("sox");
  TempDir dir;
  const std::vector<std::vector<std::string>> formats = {
      {"-b", "24", "-c", "2"}, {"-b", "8", "-c", "1"}, {"-b", "32", "-c", "2"},
      {"-e", "floating-point", "-b", "32", "-c", "1"}, {"-b", "16", "-c", "2"},
  };
  for (const auto& format : formats) {
    std::vector<std::string> argv = {"sox", "-n", "-r", "44100"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {dir.File("s.wav"), "synth", "0.1", "sine", "300"});
    // Each format overwrites the same file, so a failed sox run has to stop the test; otherwise
    // the file of the previous format would be checked again.
    ASSERT_EQ(RunTool(argv), 0);
    EXPECT_EQ(Reason(CheckWavSourceForEncoder, ReadFileBytes(dir.File("s.wav"))), "") << format[1];
  }
}

TEST(EncoderWavOutputCheck, OnlyACompleteCanonicalMonoFilePasses) {
  const Bytes good = MakeWavImage(WavFields{}, SpeechLikePcm(1000, 2));
  Bytes cut = good;
  // Two bytes are one whole 16-bit sample, so only the length fields can show the cut.
  cut.resize(cut.size() - 2);
  Bytes longer = good;
  longer.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string reason;
  };
  // The good file has 44 + 2000 bytes, hence a RIFF length of 2036 and a data length of 2000. The
  // row with 1998 keeps 2036, so that the data length alone is wrong. Placeholder lengths, which a
  // source may have, fail here because they mark a header that was never completed.
  const Case cases[] = {
      {"complete", good, ""},
      {"no audio", MakeWavImage(WavFields{}, Bytes()), ""},
      {"placeholder sizes", Patched(Patched(good, 4, 0x80000023u, 4), 40, 0x7FFFFFFFu, 4),
       "its RIFF size is not the file's size"},
      {"cut short", cut, "its RIFF size is not the file's size"},
      {"data length short of the file", Patched(Patched(good, 4, 2036, 4), 40, 1998, 4),
       "its data length is not what the file holds"},
      {"a byte after the data", longer, "its RIFF size is not the file's size"},
      {"header only in part", Bytes(good.begin(), good.begin() + 43), "it is shorter than a WAV header"},
      {"8 kHz", Patched(Patched(good, 24, 8000, 4), 28, 16000, 4), "it is not 16 kHz 16-bit mono PCM"},
      {"stereo", Patched(good, 22, 2, 2), "it is not 16 kHz 16-bit mono PCM"},
      {"no data tag at 36", Patched(good, 36, 0x4B4E554Au, 4), "it has no canonical WAV header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reason(CheckEncoderWavOutput, c.bytes), c.reason) << c.name;
  }
}

TEST(EncoderMp3OutputCheck, FramesMustReachTheEndAndMatchTheirTag) {
  Bytes withId3v1 = Layer3Image(4, false);
  withId3v1.insert(withId3v1.end(), {'T', 'A', 'G'});
  withId3v1.resize(withId3v1.size() + 125);
  Bytes withId3v2 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  // The 10-byte header states 20 more bytes, which makes 30. The tag frame behind it states 5 *
  // 720 bytes, so its count leaves the ID3v2 tag out.
  withId3v2.resize(30);
  const Bytes frames = Layer3Image(5, true, 5 * 720);
  withId3v2.insert(withId3v2.end(), frames.begin(), frames.end());
  // Images without a tag frame are used for the cut and the trailing bytes: with one, the
  // comparison of lengths could answer before the walk over the frames does.
  Bytes cutInFrame = Layer3Image(5, false);
  cutInFrame.resize(cutInFrame.size() - 1);
  Bytes trailing = Layer3Image(5, false);
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  Bytes mpeg1 = Layer3Image(3, false);
  for (size_t f = 0; f < 3; ++f) {
    mpeg1[f * 720 + 1] = 0xFB;  // MPEG-1, Layer III
    mpeg1[f * 720 + 2] = 0xA8;  // 160 kbit/s at 32 kHz: 720 bytes too
  }
  struct Case {
    const char* name;
    Bytes bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"with its tag", Layer3Image(6, true), ""},
      {"without a tag", Layer3Image(6, false), ""},
      {"with an ID3v1 tag at the end", withId3v1, ""},
      {"after an ID3v2 tag", withId3v2, ""},
      {"MPEG-1", mpeg1, ""},
      {"tag counts more bytes", Layer3Image(6, true, 7 * 720), "its length is not the one its tag frame states"},
      {"cut within a frame", cutInFrame, "it ends within a frame"},
      {"bytes after the last frame", trailing, "its frames do not follow each other to its end"},
      {"empty", Bytes(), "it holds no MPEG frame"},
      {"text", Bytes(100, 'a'), "it does not begin with an MPEG Layer III frame"},
      {"free format", Patched(Layer3Image(2, false), 2, 0x08, 1), "it does not begin with an MPEG Layer III frame"},
      {"Layer II", Patched(Layer3Image(2, false), 1, 0xF5, 1), "it does not begin with an MPEG Layer III frame"},
      {"malformed ID3v2", Bytes{'I', 'D', '3', 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xF3}, "its ID3v2 tag is malformed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reason(CheckEncoderMp3Output, c.bytes), c.reason) << c.name;
  }
}

// What the real encoder writes passes, also without room for its tag (at
// low bitrates); what it leaves on a full file system, exiting 0, fails.
class RealEncoderOutputs : public ::testing::Test {
 protected:
  // A skip inside SetUp also keeps the test body from running, so the tests of this fixture need
  // no tool checks of their own.
  void SetUp() override {
    REQUIRE_TOOL("lame");
    REQUIRE_TOOL("sox");
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", _dir.File("s.wav"), "synth", "5", "sine",
                       "440"}),
              0);
  }
  TempDir _dir;
};

TEST_F(RealEncoderOutputs, CompleteFilesPass) {
  ASSERT_EQ(RunTool({"lame", "-b", "256", "--resample", "16", "-m", "m", _dir.File("s.wav"), _dir.File("a.mp3")}), 0);
  ASSERT_EQ(RunTool({"lame", "-h", _dir.File("s.wav"), _dir.File("h.mp3")}), 0);
  ASSERT_EQ(RunTool({"sox", _dir.File("s.wav"), "-r", "16000", "-c", "1", _dir.File("m16.wav")}), 0);
  ASSERT_EQ(RunTool({"lame", "-h", _dir.File("m16.wav"), _dir.File("low.mp3")}), 0);
  // Decodes a.mp3 because that one was made as 16 kHz mono, the form that the WAV output check
  // demands.
  ASSERT_EQ(RunTool({"lame", "--decode", _dir.File("a.mp3"), _dir.File("back.wav")}), 0);
  for (const char* name : {"a.mp3", "h.mp3", "low.mp3"}) {
    EXPECT_EQ(Reason(CheckEncoderMp3Output, ReadFileBytes(_dir.File(name))), "") << name;
  }
  EXPECT_EQ(Reason(CheckEncoderWavOutput, ReadFileBytes(_dir.File("back.wav"))), "");
}

TEST_F(RealEncoderOutputs, FilesCutByAFullFileSystemFail) {
  ASSERT_EQ(RunTool({"lame", "-b", "256", "--resample", "16", "-m", "m", _dir.File("s.wav"), _dir.File("a.mp3")}), 0);
  const long long mp3Bytes = FileSizeOnDisk(_dir.File("a.mp3"));
  const std::string folder = _dir.File("small");
  std::filesystem::create_directory(folder);
  // Room for the MP3 less one page; each size in turn.
  for (const long long room : {mp3Bytes - 4096, mp3Bytes / 2}) {
    SCOPED_TRACE(room);
    // tmpfs hands out whole pages. With 4096-byte pages, an MP3 of 100000 bytes needs 25 of them,
    // while a room of 95904 bytes gives 24, so the file cannot fit even after rounding up.
    const std::string options = "size=" + std::to_string(room);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
    }
    // The exit code is dropped on purpose; the file that was left is what gets judged.
    RunTool({"lame", "-b", "256", "--resample", "16", "-m", "m", _dir.File("s.wav"), folder + "/a.mp3"});
    const std::string mp3Reason = Reason(CheckEncoderMp3Output, ReadFileBytes(folder + "/a.mp3"));
    // Decodes the complete MP3 from outside the small file system, so a bad result can only come
    // from the writing.
    const int decodeExit = RunTool({"lame", "--decode", _dir.File("a.mp3"), folder + "/d.wav"});
    const std::string wavReason = Reason(CheckEncoderWavOutput, ReadFileBytes(folder + "/d.wav"));
    ::umount2(folder.c_str(), MNT_DETACH);
    // The files were read before the unmount, and these checks come after it, so a failure here
    // leaves no mount behind for the next size or for the removal of the folder.
    EXPECT_NE(mp3Reason, "");
    EXPECT_EQ(decodeExit, 0) << "the decoder now reports a failed write";
    EXPECT_NE(wavReason, "");
  }
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
