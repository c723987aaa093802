// The whole-file operations: the conversion matrix checked with soxi, the
// outside encoders and our own readers; the merge with its messages and the
// temporary file of a converted source; file and image durations; the
// normaliser behind a staged destination.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileOpsTestSupport.h"
#include "OggSpeex.h"
#include "platform/TempFolder.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/ByteSource.h"
#include "soundfile/SoundFileFactory.h"

namespace Corvane::SoundUtility::Testing {
namespace {

AvuFileImpl& Files() { return AvuFileImpl::Instance(); }

// 1.5 s of speech-like PCM: 15 tenths, 75 Speex frames exactly.
const Bytes& SourcePcm() {
  static const Bytes pcm = SpeechLikePcm(24000, 21);
  return pcm;
}

std::vector<Packet> RecordsOf(const Bytes& stream) {
  std::vector<Packet> frames;
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    const uint32_t n = LoadLE32(stream.data() + at);
    if (n == 0 || at + 4 + n > stream.size()) break;
    frames.emplace_back(stream.begin() + static_cast<long>(at + 4), stream.begin() + static_cast<long>(at + 4 + n));
    at += 4 + n;
  }
  return frames;
}

// The outside encoder's MP3 of raw PCM with the writer's one option.
Bytes LameOfRawPcm(const TempDir& dir, const Bytes& pcm) {
  const std::string raw = dir.File("lame-input.raw");
  const std::string mp3 = dir.File("lame-output.mp3");
  WriteFileBytes(raw, pcm);
  if (!RunOk({"lame", "-r", "-s", "16", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m", "-h", raw, mp3})) {
    return {};
  }
  return ReadFileBytes(mp3);
}

struct MatrixCase {
  const char* from;
  const char* to;
};

class ConvertMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ConvertMatrix, DestinationHoldsTheSourcesAudio) {
  const MatrixCase& c = GetParam();
  TempDir dir;
  const std::string src = dir.File(std::string("source") + c.from);
  const std::string dst = dir.File(std::string("converted") + c.to);
  if (std::string(c.from) == ".wav") {
    WriteMonoWav(src, SourcePcm());
  } else {
    ASSERT_TRUE(WriteWithOurWriter(src, SourcePcm()));
  }
  // What the source's reader delivers is what every destination must hold.
  int sourceTenths = 0;
  const Bytes pcm = ReadPcm(src, &sourceTenths);
  ASSERT_EQ(sourceTenths, 15);
  ASSERT_EQ(pcm.size(), 48000u);

  ASSERT_EQ(Files().Convertfile(src, dst), 0);
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  const std::string to = c.to;
  if (to == ".wav") {
    EXPECT_TRUE(ReadFileBytes(dst) == MonoWavImage(pcm));
    if (HaveTool("soxi")) {
      EXPECT_EQ(Soxi("-s", dst), "24000");
      EXPECT_EQ(Soxi("-r", dst), "16000");
      EXPECT_EQ(Soxi("-c", dst), "1");
    }
  } else if (to == ".spx") {
    // The encoder is deterministic: the same bytes as our writer makes of
    // the same PCM, and the outside decoder reads them (wrapped in Ogg).
    EXPECT_TRUE(ReadFileBytes(dst) == OurImage(dir, ".spx", pcm));
    int tenths = 0;
    EXPECT_EQ(ReadPcm(dst, &tenths).size(), 48000u);
    EXPECT_EQ(tenths, 15);
    if (HaveTool("speexdec")) {
      const std::vector<Packet> records = RecordsOf(ReadFileBytes(dst));
      EXPECT_EQ(records.size(), 75u);
      ASSERT_TRUE(WriteOggSpeex(dir.File("wrapped.ogg"), records));
      RunTool({"speexdec", dir.File("wrapped.ogg"), dir.File("theirs.raw")});
      const std::vector<int16_t> theirs = ToSamples(ReadFileBytes(dir.File("theirs.raw")));
      const std::vector<int16_t> ours = ToSamples(ReadPcm(dst));
      // speexdec drops the codec's lookahead at the start.
      constexpr size_t kShift = 223;
      ASSERT_GT(theirs.size(), 20000u);
      ASSERT_LE(theirs.size() + kShift, ours.size());
      for (size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(theirs[i], ours[i + kShift]) << i;
    }
  } else if (to == ".wov") {
    // Each WOV file has its own chunk order, so only the decoded audio can
    // be compared.
    const Bytes expected = ReadImagePcm(".wov", OurImage(dir, ".wov", pcm));
    ASSERT_EQ(expected.size(), 48000u);
    int tenths = 0;
    EXPECT_TRUE(ReadPcm(dst, &tenths) == expected);
    EXPECT_EQ(tenths, 15);
    EXPECT_EQ(FileSizeOnDisk(dst), 44 + 75 * 70);
  } else {
    REQUIRE_TOOL("lame");
    EXPECT_TRUE(ReadFileBytes(dst) == LameOfRawPcm(dir, pcm));
    ASSERT_TRUE(RunOk({"lame", "--decode", dst, dir.File("decoded.wav")}));
    if (HaveTool("soxi")) {
      EXPECT_EQ(Soxi("-r", dir.File("decoded.wav")), "16000");
      EXPECT_EQ(Soxi("-c", dir.File("decoded.wav")), "1");
      // Without the encoder's tag frame the decoder keeps its delay and
      // padding: at least the source's samples, at most two frames more.
      const long long samples = std::stoll(Soxi("-s", dir.File("decoded.wav")));
      EXPECT_GE(samples, 24000);
      EXPECT_LE(samples, 24000 + 2 * 576 + 1152);
    }
  }
}

std::vector<MatrixCase> AllPairs() {
  std::vector<MatrixCase> cases;
  for (const char* from : {".wav", ".spx", ".wov"}) {
    for (const char* to : {".wav", ".spx", ".wov", ".mp3"}) cases.push_back({from, to});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertMatrix, ::testing::ValuesIn(AllPairs()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                           return std::string(info.param.from + 1) + "To" + (info.param.to + 1);
                         });

// The refused sources, each onto an existing destination that must stay as
// it was. A stereo source used to leave the destination as its writer had
// opened it; the destination is now written beside itself and untouched.
TEST(Convertfile, RefusedSourcesLeaveAnExistingDestinationUntouched) {
  struct Row {
    const char* name;
    const char* source;
    Bytes content;
    const char* message;  // null: no message of the file operations
  };
  const Row rows[] = {
      {"stereo 16 kHz", "stereo.wav", StereoWavImage(8000, 16000), "The input file is not supported!\n"},
      {"mp3, never read without a conversion", "song.mp3", Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0}, nullptr},
      {"44.1 kHz stereo, no conversion here", "cd.wav", StereoWavImage(4410, 44100), nullptr},
      {"missing", "absent.wav", Bytes(), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    if (!row.content.empty()) WriteFileBytes(dir.File(row.source), row.content);
    const Bytes keep = WriteMonoWav(dir.File("keep.wav"), TonePcm(1600, 440));
    LogCapture log;
    EXPECT_EQ(Files().Convertfile(dir.File(row.source), dir.File("keep.wav")), 1);
    EXPECT_EQ(log.Count("The input file is not supported!\n"), row.message != nullptr ? 1 : 0);
    EXPECT_EQ(ReadFileBytes(dir.File("keep.wav")), keep);
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  }
}

TEST(Convertfile, WideAndNarrowPathsBehaveAlike) {
  TempDir dir;
  const std::string src = dir.File("quelle-ä.wav");
  WriteMonoWav(src, SourcePcm());
  EXPECT_EQ(Files().Convertfile(Wide(src), Wide(dir.File("wide-ü.spx"))), 0);
  EXPECT_EQ(Files().Convertfile(src, dir.File("narrow.spx")), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("wide-ü.spx")), ReadFileBytes(dir.File("narrow.spx")));
  EXPECT_EQ(Files().Convertfile(Wide(dir.File("none.wav")), Wide(dir.File("a.spx"))),
            Files().Convertfile(dir.File("none.wav"), dir.File("a.spx")));
}

TEST(MergeFile, DestinationHoldsTheFirstSourceThenTheSecond) {
  TempDir dir;
  const Bytes first = SpeechLikePcm(8000, 31);
  WriteMonoWav(dir.File("first.wav"), first);
  ASSERT_TRUE(WriteWithOurWriter(dir.File("second.spx"), SpeechLikePcm(6400, 32)));
  const Bytes second = ReadPcm(dir.File("second.spx"));
  ASSERT_EQ(Files().MergeFile(dir.File("first.wav"), dir.File("second.spx"), dir.File("both.wav")), 0);
  EXPECT_EQ(WavBody(ReadFileBytes(dir.File("both.wav"))), Concat(first, second));
  if (HaveTool("soxi")) {
    EXPECT_EQ(Soxi("-s", dir.File("both.wav")), std::to_string((first.size() + second.size()) / 2));
  }
}

TEST(MergeFile, RefusalsNameTheirCause) {
  struct Row {
    const char* name;
    const char* second;
    const char* dst;
    const char* message;
  };
  const Row rows[] = {
      // The path follows the text, so that the line names the file.
      {"missing second source", "absent.wav", "out.wav", "The src file is not exist! "},
      {"destination folder missing", "b.wav", "no/folder/out.wav", "The dest file is not exist!\n"},
      {"destination of no known type", "b.wav", "out.ogg", "The dest file is not exist!\n"},
      {"stereo 16 kHz second source", "stereo.wav", "out.wav", "The input file Src is not supported!\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteMonoWav(dir.File("a.wav"), TonePcm(3200, 440));
    WriteMonoWav(dir.File("b.wav"), TonePcm(3200, 660));
    WriteFileBytes(dir.File("stereo.wav"), StereoWavImage(3200, 16000));
    LogCapture log;
    EXPECT_EQ(Files().MergeFile(dir.File("a.wav"), dir.File(row.second), dir.File(row.dst)), 1);
    const std::string message = std::string(row.message) == "The src file is not exist! "
                                    ? row.message + dir.File(row.second) + "\n"
                                    : std::string(row.message);
    EXPECT_EQ(log.Count(message), 1);
    // A refused merge creates no destination.
    EXPECT_FALSE(FileExistsOnDisk(dir.File(row.dst)));
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  }
}

TEST(MergeFile, AppendingAMissingSourceNamesItsAbsolutePath) {
  TempDir dir;
  WriteMonoWav(dir.File("a.wav"), TonePcm(3200, 440));
  std::string path = dir.File("out.wav");
  std::shared_ptr<SoundFileIO> writer = CreateSoundFileIO(1, path, false);
  ASSERT_TRUE(writer && writer->Open());
  LogCapture log;
  EXPECT_FALSE(Files().AppendFileTo(dir.File("gone.wav"), writer));
  EXPECT_EQ(log.Count(dir.File("gone.wav") + " is not exist!\n"), 1);
}

// Needs the outside encoder: the first source is converted to 16 kHz mono
// in a temporary file, which is gone when the merge returns.
TEST(MergeFile, ConvertedSourceIsMergedAndItsTemporaryFileRemoved) {
  REQUIRE_TOOL("lame");
  TempDir dir;
  WriteFileBytes(dir.File("cd.wav"), StereoWavImage(44100, 44100));
  const Bytes second = TonePcm(8000, 500);
  WriteMonoWav(dir.File("mono.wav"), second);
  const std::vector<std::string> before = ListFolder(Platform::GetPrivateTempFolder());
  ASSERT_EQ(Files().MergeFile(dir.File("cd.wav"), dir.File("mono.wav"), dir.File("merged.wav")), 0);
  EXPECT_EQ(ListFolder(Platform::GetPrivateTempFolder()), before);
  const Bytes merged = ReadFileBytes(dir.File("merged.wav"));
  const WavHeaderFields h = ReadWavHeader(merged);
  EXPECT_EQ(h.channels, 1);
  EXPECT_EQ(h.sampleRate, 16000u);
  // One second converted (within the resampler's few samples), then the
  // second source unchanged at the end.
  const Bytes body = WavBody(merged);
  ASSERT_GT(body.size(), second.size() + 30000);
  EXPECT_LT(body.size(), second.size() + 34000);
  EXPECT_EQ(Segment(body, body.size() - second.size(), second.size()), second);
}

TEST(FileDetails, DurationsOfFilesAndImages) {
  TempDir dir;
  WriteMonoWav(dir.File("mono.wav"), SourcePcm());
  WriteFileBytes(dir.File("stereo.wav"), StereoWavImage(40000, 16000));
  ASSERT_TRUE(WriteWithOurWriter(dir.File("a.spx"), SourcePcm()));
  ASSERT_TRUE(WriteWithOurWriter(dir.File("a.wov"), SourcePcm()));
  ASSERT_EQ(Files().Convertfile(dir.File("mono.wav"), dir.File("a.mp3")), 0);
  struct Row {
    const char* file;
    int result;
    int tenths;  // -7: untouched
  };
  const Row rows[] = {
      {"mono.wav", 0, 15}, {"stereo.wav", 0, 25}, {"a.spx", 0, 15},     {"a.wov", 0, 15},
      {"a.mp3", 1, -7},    {"absent.wav", 1, -7}, {"cd-44k.wav", 1, -7},
  };
  WriteFileBytes(dir.File("cd-44k.wav"), StereoWavImage(4410, 44100));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    int tenths = -7;
    EXPECT_EQ(Files().GetFileDetail(Wide(dir.File(row.file)), &tenths), row.result);
    EXPECT_EQ(tenths, row.tenths);
  }
  const Bytes image = MonoWavImage(SourcePcm());
  int tenths = -7;
  EXPECT_EQ(Files().GetBinaryDetail(u".wav", reinterpret_cast<const char*>(image.data()),
                                    static_cast<int>(image.size()), &tenths),
            0);
  EXPECT_EQ(tenths, 15);
  const Bytes wov = ReadFileBytes(dir.File("a.wov"));
  EXPECT_EQ(Files().GetBinaryDetail(u".WOV", reinterpret_cast<const char*>(wov.data()), static_cast<int>(wov.size()),
                                    &tenths),
            0);
  EXPECT_EQ(tenths, 15);
  tenths = -7;
  EXPECT_EQ(Files().GetBinaryDetail(u".mp3", reinterpret_cast<const char*>(image.data()),
                                    static_cast<int>(image.size()), &tenths),
            1);
  EXPECT_EQ(Files().GetBinaryDetail(u".wav", reinterpret_cast<const char*>(image.data()), -1, &tenths), 1);
  EXPECT_EQ(tenths, -7);
  EXPECT_EQ(Files().GetFileDetail(Wide(dir.File("mono.wav")), nullptr), 1);
}

TEST(Normalizefile, WritesTheEncodersResultAndKeepsTheDestinationOnFailure) {
  REQUIRE_TOOL("lame");
  TempDir dir;
  WriteMonoWav(dir.File("in.wav"), SourcePcm());
  ASSERT_EQ(Files().Normalizefile(Wide(dir.File("in.wav")), Wide(dir.File("out.mp3"))), 0);
  EXPECT_TRUE(RunOk({"lame", "--decode", dir.File("out.mp3"), dir.File("back.wav")}));
  ASSERT_EQ(Files().Normalizefile(dir.File("out.mp3"), dir.File("back-ü.wav")), 0);
  EXPECT_EQ(ReadWavHeader(ReadFileBytes(dir.File("back-ü.wav"))).sampleRate, 16000u);

  // A source that is no WAV by content fails; the destination is kept.
  WriteFileBytes(dir.File("noise.wav"), NoisePcm(4000, 3));
  const Bytes keep = ReadFileBytes(dir.File("back-ü.wav"));
  EXPECT_EQ(Files().Normalizefile(dir.File("noise.wav"), dir.File("back-ü.wav")), 1);
  EXPECT_EQ(ReadFileBytes(dir.File("back-ü.wav")), keep);
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  EXPECT_EQ(Files().Normalizefile(dir.File("in.wav"), dir.File("no/folder/x.wav")), 1);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
