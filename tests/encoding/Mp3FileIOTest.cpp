// The MP3 writer and its encoding driver: byte-identical to the outside
// encoder's raw-input command line on generated signals, decodable by it to
// the right length, and the writer's edge cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "soundfile/Mp3Encoder.h"
#include "soundfile/Mp3FileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"

// Writes `pcm` through Mp3FileIO in pieces of the given sizes, cycling
// through them; answers the file's bytes.
Bytes WriteMp3(const std::string& path, const Bytes& pcm, const std::vector<size_t>& pieces, int* outTenths = nullptr) {
  Mp3FileIO writer(path, 1);
  EXPECT_TRUE(writer.Open());
  size_t at = 0;
  for (size_t k = 0; at < pcm.size(); ++k) {
    const size_t n = std::min(pieces[k % pieces.size()], pcm.size() - at);
    EXPECT_TRUE(writer.WriteData(pcm.data() + at, static_cast<int>(n)));
    at += n;
  }
  int tenths = -1;
  EXPECT_TRUE(writer.WriteHead(&tenths));
  if (outTenths != nullptr) *outTenths = tenths;
  EXPECT_TRUE(writer.Close());
  return ReadFileBytes(path);
}

// The outside encoder's output for the same raw PCM.
Bytes EncodeWithLame(const TempDir& dir, const Bytes& pcm, const std::string& name) {
  const std::string raw = dir.File(name + ".raw");
  const std::string mp3 = dir.File(name + ".lame.mp3");
  EXPECT_TRUE(WriteFileBytes(raw, pcm));
  EXPECT_EQ(RunTool({"lame", "-r", "-s", "16", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m", "-h",
                     raw, mp3}),
            0);
  return ReadFileBytes(mp3);
}

struct SignalCase {
  const char* name;
  Bytes (*make)();
};

const SignalCase kSignals[] = {
    {"tone", [] { return TonePcm(16000 * 3 + 123, 440.0); }},
    {"speech", [] { return SpeechLikePcm(16000 * 4, 5); }},
    {"noise", [] { return NoisePcm(16000 * 2 + 77, 9); }},
    {"silence", [] { return Bytes(3200 * 7, 0); }},
};

class Mp3AgainstLame : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Mp3AgainstLame, ByteIdenticalForAnySplitOfThePcm) {
  REQUIRE_TOOL("lame");
  TempDir dir;
  const Bytes pcm = GetParam().make();
  const Bytes theirs = EncodeWithLame(dir, pcm, GetParam().name);
  ASSERT_GT(theirs.size(), 100u);

  // The recorder's 3200-byte chunks, one whole buffer, and pieces that cut
  // samples in two (the odd byte is carried into the next call).
  EXPECT_EQ(WriteMp3(dir.File("chunks.mp3"), pcm, {3200}), theirs);
  EXPECT_EQ(WriteMp3(dir.File("whole.mp3"), pcm, {pcm.size()}), theirs);
  EXPECT_EQ(WriteMp3(dir.File("odd.mp3"), pcm, {3201, 1, 1153, 0, 7, 640}), theirs);
}

TEST_P(Mp3AgainstLame, LameDecodesTheFileToTheSameLength) {
  REQUIRE_TOOL("lame");
  TempDir dir;
  const Bytes pcm = GetParam().make();
  WriteMp3(dir.File("ours.mp3"), pcm, {3200});
  const Bytes lameMp3 = EncodeWithLame(dir, pcm, GetParam().name);
  ASSERT_EQ(RunTool({"lame", "--decode", dir.File("ours.mp3"), dir.File("ours.wav")}), 0);
  ASSERT_EQ(RunTool({"lame", "--decode", dir.File(std::string(GetParam().name) + ".lame.mp3"),
                     dir.File("theirs.wav")}),
            0);
  const Bytes ours = ReadFileBytes(dir.File("ours.wav"));
  const Bytes theirs = ReadFileBytes(dir.File("theirs.wav"));
  const WavHeaderFields f = ReadWavHeader(ours);
  EXPECT_TRUE(f.riffWave);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.sampleRate, 16000u);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(ours.size(), 44u + f.dataLength);
  EXPECT_EQ(ours, theirs);
  // Without a tag frame the decoder cannot drop the encoder's delay and
  // padding: it gives whole frames of 576 samples, at least the input.
  const size_t decodedSamples = f.dataLength / 2;
  EXPECT_GE(decodedSamples, pcm.size() / 2);
  EXPECT_LT(decodedSamples, pcm.size() / 2 + 3 * 576);
}

INSTANTIATE_TEST_SUITE_P(Signals, Mp3AgainstLame, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3FileIO, ByteIdenticalToLameForTwoMinutesOfRecorderChunks) {
  REQUIRE_TOOL("lame");
  TempDir dir;
  const Bytes pcm = SpeechLikePcm(16000 * 120, 21);
  EXPECT_EQ(WriteMp3(dir.File("long.mp3"), pcm, {3200}), EncodeWithLame(dir, pcm, "long"));
}

TEST(Mp3FileIO, SettingsGiveMonoMpeg2At24kbitWithoutTags) {
  TempDir dir;
  const Bytes file = WriteMp3(dir.File("a.mp3"), TonePcm(16000, 500.0), {3200});
  ASSERT_GE(file.size(), 4u);
  // Frame header: sync, MPEG-2 (version bits 10), layer III (01), no CRC;
  // bit rate index 3 (24 kbit/s in MPEG-2), 16 kHz (index 2), mono (11).
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xF3);
  EXPECT_EQ(file[2] >> 4, 3);
  EXPECT_EQ((file[2] >> 2) & 3, 2);
  EXPECT_EQ(file[3] >> 6, 3);
  // 72 * 24000 / 16000 = 108 bytes per frame, and no ID3 tag anywhere.
  EXPECT_EQ(file.size() % 108, 0u);
  EXPECT_NE(std::string(file.end() - 128, file.end()).substr(0, 3), "TAG");
  EXPECT_NE(std::string(file.begin(), file.begin() + 3), "ID3");
}

TEST(Mp3FileIO, WriteHeadCountsTenthsOfSamplesWritten) {
  TempDir dir;
  struct Case {
    std::vector<size_t> pieces;
    size_t total;
    int tenths;
  };
  const Case cases[] = {
      {{3200}, 25 * 3200, 25},  // the recorder's chunks
      {{3200}, 0, 0},           // nothing written
      {{3201}, 3201, 1},        // 1600 samples, one byte carried
      {{1153}, 1153, 1},        // 576 samples
      {{1}, 1, 0},              // one byte: no sample yet
      {{640}, 3840, 2},         // 1920 samples, rounded up
      {{100000}, 3200 * 10 + 2, 11},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const Bytes pcm = TonePcm(c.total / 2 + 1, 300.0);
    Mp3FileIO writer(dir.File("t" + std::to_string(i++) + ".mp3"), 1);
    ASSERT_TRUE(writer.Open());
    for (size_t at = 0; at < c.total; at += c.pieces[0]) {
      ASSERT_TRUE(writer.WriteData(pcm.data() + at, static_cast<int>(std::min(c.pieces[0], c.total - at))));
    }
    int tenths = -1;
    EXPECT_TRUE(writer.WriteHead(&tenths));
    EXPECT_EQ(tenths, c.tenths);
    EXPECT_EQ(writer.SamplesWritten(), c.total / 2);
    EXPECT_TRUE(writer.Close());
  }
}

TEST(Mp3FileIO, SmallBuffersEncodeNothingUntilAFrameIsComplete) {
  TempDir dir;
  const std::string path = dir.File("small.mp3");
  Mp3FileIO writer(path, 1);
  ASSERT_TRUE(writer.Open());
  const Bytes pcm = TonePcm(4000, 700.0);
  EXPECT_TRUE(writer.WriteData(pcm.data(), 0));
  EXPECT_TRUE(writer.WriteData(pcm.data(), 1));
  EXPECT_EQ(writer.SamplesWritten(), 0u);
  // The carried byte and the next byte make the first sample.
  EXPECT_TRUE(writer.WriteData(pcm.data() + 1, 1));
  EXPECT_EQ(writer.SamplesWritten(), 1u);
  EXPECT_TRUE(writer.Close());
  // One sample still makes a complete (padded) stream.
  EXPECT_GT(FileSizeOnDisk(path), 0);
}

TEST(Mp3FileIO, SlotsThatDoNothingLeaveTheirArgumentsAlone) {
  TempDir dir;
  Mp3FileIO writer(dir.File("n.mp3"), 1);
  ASSERT_TRUE(writer.Open());
  int len = 1234;
  float progress = 0.25f;
  uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int outLen = 8;
  EXPECT_TRUE(writer.ReadHead(&len));
  EXPECT_TRUE(writer.ReadData(buffer, &len));
  EXPECT_TRUE(writer.ReadDataEx(buffer, &len, &progress));
  EXPECT_TRUE(writer.SetRange(0.1f, 0.9f));
  EXPECT_TRUE(writer.BuildBinary(buffer, 4, buffer, &outLen));
  EXPECT_EQ(len, 1234);
  EXPECT_EQ(progress, 0.25f);
  EXPECT_EQ(outLen, 8);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_FALSE(writer.IsBinary());
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(writer.IsBinary());
}

TEST(Mp3FileIO, CloseTwiceAndCloseAfterAFailedOpen) {
  TempDir dir;
  {
    Mp3FileIO writer(dir.File("twice.mp3"), 1);
    ASSERT_TRUE(writer.Open());
    const Bytes pcm = TonePcm(1600, 400.0);
    ASSERT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.WriteData(pcm.data(), 2));
    int tenths = -1;
    EXPECT_FALSE(writer.WriteHead(&tenths));
  }
  {
    LogCapture log;
    Mp3FileIO writer(dir.File("no/such/folder/x.mp3"), 1);
    EXPECT_FALSE(writer.Open());
    EXPECT_EQ(log.Count("Mp3FileIO::Mp3FileIO Open output file failure(fp==NULL)!"), 1);
    const uint8_t two[2] = {0, 0};
    EXPECT_FALSE(writer.WriteData(two, 2));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.Close());
  }
  {
    // Never opened, never closed: the destructor releases the encoder.
    Mp3FileIO writer(dir.File("never.mp3"), 1);
  }
  EXPECT_FALSE(FileExistsOnDisk(dir.File("never.mp3")));
}

TEST(Mp3FileIO, DestroyingAnOpenWriterKeepsTheFramesWrittenSoFar) {
  TempDir dir;
  const std::string path = dir.File("open.mp3");
  {
    Mp3FileIO writer(path, 1);
    ASSERT_TRUE(writer.Open());
    const Bytes pcm = TonePcm(16000, 400.0);
    ASSERT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
  }
  const Bytes file = ReadFileBytes(path);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file[0], 0xFF);
}

TEST(Mp3FileIO, OpenInReadModeLeavesTheFileAlone) {
  TempDir dir;
  const std::string path = dir.File("keep.mp3");
  ASSERT_TRUE(WriteFileBytes(path, Bytes(100, 0x55)));
  Mp3FileIO reader(path, 0);
  EXPECT_FALSE(reader.Open());
  EXPECT_EQ(FileSizeOnDisk(path), 100);
  EXPECT_FALSE(reader.Close());
}

TEST(Mp3FileIO, ADeviceThatTakesNothingFailsTheClose) {
  if (!FileExistsOnDisk("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LogCapture log;
  Mp3FileIO writer("/dev/full", 1);
  ASSERT_TRUE(writer.Open());
  const Bytes pcm = TonePcm(3200, 400.0);
  // The frames of a short input wait in the stream's buffer, so the
  // failure shows when the file is closed; a longer one fails a write.
  bool allTaken = true;
  for (int i = 0; i < 3; ++i) allTaken = writer.WriteData(pcm.data(), static_cast<int>(pcm.size())) && allTaken;
  EXPECT_FALSE(allTaken && writer.Close());
  EXPECT_TRUE(log.Contains("Mp3FileIO"));
}

// The driver on its own: how a buffer is cut into frames.
class Mp3Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    _lame = lame_init();
    ASSERT_NE(_lame, nullptr);
    _encoder = std::make_unique<Mp3Encoder>(_lame);
    const char* const argv[] = {"", "-h"};
    ASSERT_EQ(lame_encoder_initial(_encoder.get(), 2, argv), 0);
    _file = std::tmpfile();
    ASSERT_NE(_file, nullptr);
  }
  void TearDown() override {
    if (_encoder) lame_encoder_end(_encoder.get());
    _encoder.reset();
    if (_lame != nullptr) lame_close(_lame);
    if (_file != nullptr) std::fclose(_file);
  }
  // Encodes `bytes` of a tone as one buffer; answers the samples taken.
  unsigned Encode(size_t bytes) {
    const Bytes pcm = TonePcm(bytes / 2 + 1, 440.0);
    EXPECT_EQ(lame_encoder_set_samples_read(_encoder.get(), 0), 0);
    lame_set_num_samples(_lame, static_cast<unsigned long>(bytes / 2));
    EXPECT_EQ(lame_encoder_runing(_encoder.get(), pcm.data(), _file), 0);
    return lame_encoder_get_samples_read(_encoder.get());
  }

  lame_global_flags* _lame = nullptr;
  std::unique_ptr<Mp3Encoder> _encoder;
  FILE* _file = nullptr;
};

TEST_F(Mp3Driver, BuffersAreTakenWholeAndAnOddByteIsNotUsed) {
  EXPECT_EQ(lame_get_framesize(_lame), 576);
  EXPECT_EQ(Encode(3200), 1600u);  // 576 + 576 + 448
  EXPECT_EQ(Encode(1153), 576u);
  EXPECT_EQ(Encode(1), 0u);
  EXPECT_EQ(Encode(0), 0u);
  EXPECT_EQ(lame_encoder_runing_last(_encoder.get(), _file), 0);
}

TEST_F(Mp3Driver, CountersBelongToTheirHandle) {
  lame_global_flags* other = lame_init();
  ASSERT_NE(other, nullptr);
  Mp3Encoder second(other);
  EXPECT_EQ(lame_encoder_set_samples_read(_encoder.get(), 17), 0);
  EXPECT_EQ(lame_encoder_set_samples_read(&second, 99), 0);
  EXPECT_EQ(lame_encoder_get_samples_read(_encoder.get()), 17u);
  EXPECT_EQ(lame_encoder_get_samples_read(&second), 99u);
  EXPECT_EQ(lame_encoder_set_samples_read(nullptr, 1), -1);
  EXPECT_EQ(lame_encoder_get_samples_read(nullptr), 0u);
  lame_close(other);
}

TEST(Mp3DriverSetUp, OptionVectorsItRefuses) {
  struct Case {
    std::vector<const char*> argv;
    int expected;
  };
  const Case cases[] = {
      {{"prog"}, 1},                 // no option: usage on standard error
      {{"prog", "-h"}, 0},
      {{"prog", "--bogus"}, 1},
      {{"prog", "-q"}, 1},
      {{"prog", "-s"}, 1},           // a value is missing
      {{"prog", "-s", "abc"}, 1},
      {{"prog", "-s", "22.05", "-h"}, 0},
      {{"prog", "-hx", "--flush", "--noreplaygain", "name.raw"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
    lame_global_flags* gfp = lame_init();
    ASSERT_NE(gfp, nullptr);
    Mp3Encoder encoder(gfp);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lame_encoder_initial(&encoder, static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.argv.size() == 1) {
      EXPECT_NE(err.find("usage"), std::string::npos);
    }
    lame_encoder_end(&encoder);
    lame_close(gfp);
  }
  EXPECT_EQ(lame_encoder_initial(nullptr, 2, nullptr), 1);
}

TEST(Mp3DriverSetUp, InputRateOptionReachesTheLibrary) {
  lame_global_flags* gfp = lame_init();
  ASSERT_NE(gfp, nullptr);
  Mp3Encoder encoder(gfp);
  const char* const argv[] = {"", "-s", "22.05"};
  ASSERT_EQ(lame_encoder_initial(&encoder, 3, argv), 0);
  EXPECT_EQ(lame_get_in_samplerate(gfp), 22050);
  EXPECT_EQ(lame_get_num_channels(gfp), 1);
  lame_encoder_end(&encoder);
  lame_close(gfp);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
