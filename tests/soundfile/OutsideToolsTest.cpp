// Our WAV writer and SPX records checked against outside tools: sox writes
// the same WAV bytes for the same raw PCM, speexenc writes the same Speex
// packets, and speexdec decodes our records (wrapped in Ogg) to the samples
// our reader delivers. Each test is skipped when its tool is missing.
#include <gtest/gtest.h>

#include <memory>

#include "OggSpeex.h"
#include "SoundTestSupport.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/SpeexCodec.h"
#include "soundfile/SpeexFileIO.h"
#include "soundfile/WaveFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself.
#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"

// The head is written after the data and before Close, when the amount of data is known. The bytes
// are read back only after Close, so the result is the finished file.
Bytes WriteWithOurWriter(const std::string& path, const Bytes& pcm) {
  WaveFileIO writer(path, 1);
  EXPECT_TRUE(writer.Open());
  // Chunks of 3200 bytes, as the recorder writes them.
  for (size_t at = 0; at < pcm.size(); at += 3200) {
    // The last chunk may be short: 1601 samples are 3202 bytes, written as 3200 and then 2.
    const size_t n = std::min<size_t>(3200, pcm.size() - at);
    EXPECT_TRUE(writer.WriteData(pcm.data() + at, static_cast<int>(n)));
  }
  int tenths = -1;
  EXPECT_TRUE(writer.WriteHead(&tenths));
  EXPECT_TRUE(writer.Close());
  return ReadFileBytes(path);
}

// ReadData takes the buffer's size in len and puts the number of bytes delivered there, so len is
// set anew each round. A failed read ends the loop just like the end of the data; callers notice
// it by comparing the content or the size.
Bytes ReadAllPcm(SoundFileIO& reader) {
  Bytes out;
  Bytes chunk(3200);
  for (;;) {
    int len = static_cast<int>(chunk.size());
    if (!reader.ReadData(chunk.data(), &len) || len == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + len);
  }
  return out;
}

// Splits a record stream into its frames.
std::vector<Packet> FramesOf(const Bytes& stream) {
  std::vector<Packet> frames;
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    // A record is a 4-byte little-endian length followed by that many bytes. With a length of 70
    // at offset 0, the frame is bytes 4 to 73 and the next record starts at 74.
    const uint32_t n = LoadLE32(stream.data() + at);
    // A zero length or a record that runs past the end stops the split, keeping the frames found
    // so far. Callers that need every frame have to check the count.
    if (n == 0 || at + 4 + n > stream.size()) break;
    frames.emplace_back(stream.begin() + static_cast<long>(at + 4), stream.begin() + static_cast<long>(at + 4 + n));
    at += 4 + n;
  }
  return frames;
}

// Hands over all the PCM in one call, unlike the WAV helper, and calls no WriteHead: the record
// stream is compared and split from its first byte.
Bytes WriteSpx(const std::string& path, const Bytes& pcm) {
  SpeexFileIO writer(path, 1);
  EXPECT_TRUE(writer.Open());
  EXPECT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
  EXPECT_TRUE(writer.Close());
  return ReadFileBytes(path);
}

TEST(OutsideTools, WavWriterMatchesSoxForEveryLength) {
  REQUIRE_TOOL("sox");
  TempDir dir;
  // The counts lie around the borders of a 320-sample frame and of the 1600-sample chunk in which
  // the writer is fed; 48003 is 30 full chunks and 3 samples.
  const size_t sampleCounts[] = {1, 2, 319, 320, 1600, 1601, 16000, 48003};
  for (size_t samples : sampleCounts) {
    SCOPED_TRACE(samples);
    const Bytes pcm = SpeechLikePcm(samples, 3);
    const std::string raw = dir.File("in.raw");
    ASSERT_TRUE(WriteFileBytes(raw, pcm));
    const std::string soxWav = dir.File("sox.wav");
    // Raw input carries no description of itself, so rate, encoding, width, channels and byte
    // order must all be given.
    ASSERT_EQ(RunTool({"sox", "-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16", "-c", "1",
                       "-L", raw, soxWav}),
              0);
    const Bytes ours = WriteWithOurWriter(dir.File("ours.wav"), pcm);
    // Whole files are compared, so every header field has to agree as well as the samples.
    EXPECT_EQ(ours, ReadFileBytes(soxWav));
  }
}

TEST(OutsideTools, SoxWavReadsBackUnchanged) {
  REQUIRE_TOOL("sox");
  TempDir dir;
  const Bytes pcm = NoisePcm(16000 + 77, 9);
  ASSERT_TRUE(WriteFileBytes(dir.File("in.raw"), pcm));
  std::string path = dir.File("sox.wav");
  ASSERT_EQ(RunTool({"sox", "-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16", "-c", "1", "-L",
                     dir.File("in.raw"), path}),
            0);
  auto reader = CreateSoundFileIO(0, path, false);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Open());
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));
  // 16077 samples at 16000 a second last 1.0048 seconds, which is 10 whole tenths.
  EXPECT_EQ(tenths, 10);
  EXPECT_EQ(ReadAllPcm(*reader), pcm);
}

TEST(OutsideTools, OtherSoxLayoutsAreRefused) {
  REQUIRE_TOOL("sox");
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("in.raw"), SpeechLikePcm(4410, 5)));
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"44k.wav", {"-r", "44100"}},
      {"8bit.wav", {"-b", "8"}},
      {"24bit.wav", {"-b", "24"}},
      {"8k.wav", {"-r", "8000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"sox", "-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16",
                                     "-c", "1", "-L", dir.File("in.raw")};
    // sox applies options to the file that follows them. These stand after the input's name and so
    // change the output's layout, while the input is still read as 16 kHz, 16 bit.
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string path = dir.File(c.name);
    argv.push_back(path);
    // sox must succeed here; otherwise the refusals below could come from a missing file and not
    // from the layout.
    ASSERT_EQ(RunTool(argv), 0);
    EXPECT_FALSE(IsMonoWav16k(path));
    EXPECT_FALSE(IsStereoWav16k(path));
    EXPECT_EQ(CreateSoundFileIO(0, path, false), nullptr);
  }
}

// The parameter picks the signal: 0 is the speech-like one, anything else noise.
class SpeexencPackets : public ::testing::TestWithParam<int> {};

TEST_P(SpeexencPackets, EqualOurRecords) {
  REQUIRE_TOOL("speexenc");
  TempDir dir;
  // 150 whole frames of 320 samples, so no partly filled frame makes the record count depend on
  // padding.
  const size_t samples = 320 * 150;
  const Bytes pcm = GetParam() == 0 ? SpeechLikePcm(samples, 7) : NoisePcm(samples, 11);
  ASSERT_TRUE(WriteFileBytes(dir.File("in.raw"), pcm));
  // The run's status is not trusted: the output file is what counts.
  RunTool({"speexenc", "-w", "--quality", "8", "--comp", "2", "--rate", "16000", "--16bit", "--le",
           dir.File("in.raw"), dir.File("out.ogg")});
  ASSERT_TRUE(FileExistsOnDisk(dir.File("out.ogg")));
  const std::vector<Packet> packets = ReadOggPackets(dir.File("out.ogg"));
  // The first two packets are the header and the comments. This check also keeps the begin() + 2
  // below within the vector.
  ASSERT_GT(packets.size(), 2u);
  const std::vector<Packet> audio(packets.begin() + 2, packets.end());

  const Bytes stream = WriteSpx(dir.File("ours.spx"), pcm);
  ASSERT_EQ(stream.size(), 150u * kSpeexRecordBytes);
  const std::vector<Packet> ours = FramesOf(stream);
  ASSERT_EQ(ours.size(), 150u);
  // speexenc adds frames at the end to flush the codec's lookahead.
  ASSERT_GE(audio.size(), ours.size());
  // Only our frames are compared; what speexenc has added behind them is left out.
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i], audio[i]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SpeechAndNoise, SpeexencPackets, ::testing::Values(0, 1));

TEST(OutsideTools, SpeexdecDecodesOurRecordsLikeOurReader) {
  REQUIRE_TOOL("speexdec");
  TempDir dir;
  const Bytes pcm = SpeechLikePcm(320 * 100, 13);
  const std::string spx = dir.File("ours.spx");
  const Bytes stream = WriteSpx(spx, pcm);

  std::string path = spx;
  auto reader = CreateSoundFileIO(0, path, false);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Open());
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));
  const std::vector<int16_t> ours = ToSamples(ReadAllPcm(*reader));
  // The reader must deliver as many samples as were written, which the index arithmetic below
  // builds on.
  ASSERT_EQ(ours.size(), 320u * 100);

  // The same records our reader decoded are put into Ogg pages, so both decoders get identical
  // frames.
  ASSERT_TRUE(WriteOggSpeex(dir.File("wrapped.ogg"), FramesOf(stream)));
  RunTool({"speexdec", dir.File("wrapped.ogg"), dir.File("theirs.raw")});
  ASSERT_TRUE(FileExistsOnDisk(dir.File("theirs.raw")));
  const std::vector<int16_t> theirs = ToSamples(ReadFileBytes(dir.File("theirs.raw")));
  // speexdec drops the codec's lookahead at the start of the stream.
  constexpr size_t kShift = 223;
  // A nearly empty output would pass the loop below after few comparisons or none.
  ASSERT_GT(theirs.size(), 1000u);
  // Keeps ours[i + kShift] in range: with 32000 samples of ours, speexdec may deliver 31777 at
  // most.
  ASSERT_LE(theirs.size() + kShift, ours.size());
  for (size_t i = 0; i < theirs.size(); ++i) {
    ASSERT_EQ(theirs[i], ours[i + kShift]) << "sample " << i;
  }
}

TEST(OutsideTools, SpeexdecDoesNotReadBareRecordStreams) {
  REQUIRE_TOOL("speexdec");
  TempDir dir;
  WriteSpx(dir.File("ours.spx"), SpeechLikePcm(3200, 2));
  RunTool({"speexdec", dir.File("ours.spx"), dir.File("out.raw")});
  // Passes both when speexdec makes no file and when it leaves an empty one.
  EXPECT_FALSE(FileExistsOnDisk(dir.File("out.raw")) && FileSizeOnDisk(dir.File("out.raw")) > 0);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
