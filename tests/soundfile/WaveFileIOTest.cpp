// WaveFileIO: the writer's bytes, the layout tests, the header parsers and
// the readers on files and memory images, with the faults that used to slip
// through (zero byte rates, headers claiming more than the data, chunks after
// the data) kept as regression lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "SoundTestSupport.h"
#include "base/LogFacade.h"
#include "soundfile/WaveFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

uint32_t LE32At(const Bytes& b, size_t at) { return LoadLE32(b.data() + at); }

class WaveFileTest : public ::testing::Test {
 protected:
  std::string WriteImage(const std::string& name, const Bytes& image) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteFileBytes(path, image));
    return path;
  }

  // Opens a reader on the file and runs ReadHead.
  std::unique_ptr<WaveFileIO> OpenFile(const std::string& path, int* outTenths, bool* outHeadOk) {
    auto reader = std::make_unique<WaveFileIO>(path, 0);
    EXPECT_TRUE(reader->Open());
    *outHeadOk = reader->ReadHead(outTenths);
    return reader;
  }

  static Bytes ReadAll(SoundFileIO& reader, int chunk = 3200) {
    Bytes out;
    Bytes buffer(static_cast<size_t>(chunk));
    for (int guard = 0; guard < 100000; ++guard) {
      int len = chunk;
      if (!reader.ReadData(buffer.data(), &len) || len == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + len);
    }
    return out;
  }

  TempDir dir;
};

TEST_F(WaveFileTest, NewWriterHoldsAZeroPlaceholderThenTheHeader) {
  const std::string path = dir.File("w.wav");
  WaveFileIO writer(path, 1);
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(writer.IsBinary() == false);
  std::fflush(nullptr);
  EXPECT_EQ(ReadFileBytes(path), Bytes(44, 0));

  const Bytes pcm = SpeechLikePcm(1600);
  ASSERT_TRUE(writer.WriteData(pcm.data(), 3200));
  int tenths = -1;
  ASSERT_TRUE(writer.WriteHead(&tenths));
  EXPECT_EQ(tenths, 1);
  ASSERT_TRUE(writer.Close());

  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 3244u);
  EXPECT_EQ(LE32At(file, 4), 3236u);
  EXPECT_EQ(LE32At(file, 40), 3200u);
  uint8_t expected[44];
  WaveFileIO::BuildHeader(expected, 3200);
  EXPECT_EQ(0, std::memcmp(file.data(), expected, 44));
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
}

TEST_F(WaveFileTest, WriteHeadRoundsUpWhileReadHeadTruncates) {
  struct Case {
    int dataBytes;
    int writeTenths;
    int readTenths;  // -1: ReadHead refuses (no audio)
  };
  const Case cases[] = {{0, 0, -1}, {2, 1, 0}, {3200, 1, 1}, {3202, 2, 1}, {31966, 10, 9}, {32000, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    const std::string path = dir.File("r.wav");
    {
      WaveFileIO writer(path, 1);
      ASSERT_TRUE(writer.Open());
      const Bytes pcm = NoisePcm(static_cast<size_t>(c.dataBytes / 2));
      ASSERT_TRUE(writer.WriteData(pcm.data(), c.dataBytes));
      int tenths = -1;
      ASSERT_TRUE(writer.WriteHead(&tenths));
      EXPECT_EQ(tenths, c.writeTenths);
      ASSERT_TRUE(writer.Close());
    }
    int tenths = -7;
    bool ok = false;
    auto reader = OpenFile(path, &tenths, &ok);
    EXPECT_EQ(ok, c.readTenths >= 0);
    if (ok) {
      EXPECT_EQ(tenths, c.readTenths);
    }
  }
}

TEST_F(WaveFileTest, DestroyedWriterLeavesTheZeroPlaceholder) {
  const std::string path = dir.File("d.wav");
  {
    WaveFileIO writer(path, 1);
    ASSERT_TRUE(writer.Open());
    const Bytes pcm = SpeechLikePcm(3200);
    ASSERT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
  }
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 44u + 6400u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), Bytes(44, 0));
}

// The layout tests, on a file and on the same bytes in memory.
TEST_F(WaveFileTest, LayoutTestsAcceptOnlyCanonical16kMonoAndStereo) {
  const Bytes body = NoisePcm(800);
  WavFields mono;
  WavFields stereo;
  stereo.channels = 2;
  WavFields capitals;
  std::strcpy(capitals.dataTag, "DATA");
  WavFields mixed;
  std::strcpy(mixed.dataTag, "dAtA");
  WavFields notRiff;  // bytes 0..3 are never examined
  std::strcpy(notRiff.riff, "JUNK");
  WavFields rate44k;
  rate44k.sampleRate = 44100;
  WavFields eightBit;
  eightBit.bits = 8;
  WavFields extensible24;  // a 40-byte format chunk: bytes 36..39 are not "data"
  extensible24.formatSize = 40;
  extensible24.formatTag = 0xFFFE;
  extensible24.bits = 24;
  std::memcpy(extensible24.dataTag, "\x16\x00\x18\x00", 4);
  WavFields chunkFirst;  // a LIST chunk where "data" belongs
  std::strcpy(chunkFirst.dataTag, "LIST");
  WavFields formatSize18;
  formatSize18.formatSize = 18;
  WavFields threeChannels;
  threeChannels.channels = 3;

  struct Case {
    const char* name;
    WavFields fields;
    bool mono;
    bool stereo;
  };
  const Case cases[] = {
      {"mono", mono, true, false},           {"stereo", stereo, false, true},
      {"DATA", capitals, true, false},       {"dAtA", mixed, true, false},
      {"JUNK at 0", notRiff, true, false},   {"44.1 kHz", rate44k, false, false},
      {"8-bit", eightBit, false, false},     {"24-bit extensible", extensible24, false, false},
      {"chunk before data", chunkFirst, false, false}, {"format size 18", formatSize18, false, false},
      {"three channels", threeChannels, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes image = MakeWavImage(c.fields, body);
    const std::string path = WriteImage("layout.wav", image);
    EXPECT_EQ(IsMonoWav16k(path), c.mono);
    EXPECT_EQ(IsStereoWav16k(path), c.stereo);
    EXPECT_EQ(IsMonoWav16k(image.data(), image.size()), c.mono);
    EXPECT_EQ(IsStereoWav16k(image.data(), image.size()), c.stereo);
  }
}

TEST_F(WaveFileTest, ShortInputsAreRefusedWithTheirMessages) {
  const Bytes header = MakeWavHeader(WavFields{});
  {
    LogCapture log;
    EXPECT_FALSE(IsMonoWav16k(header.data(), header.size()));
    EXPECT_EQ(log.Count("WaveFileIO::ParseHead binary data is too short!"), 1);
  }
  {
    // A 44-byte file is long enough for the layout test: it fails at ReadHead
    // for having no audio.
    LogCapture log;
    const std::string path = WriteImage("44.wav", header);
    EXPECT_TRUE(IsMonoWav16k(path));
    int tenths = -1;
    bool ok = true;
    auto reader = OpenFile(path, &tenths, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Lines().empty());
  }
  {
    LogCapture log;
    const std::string path = WriteImage("43.wav", Bytes(header.begin(), header.end() - 1));
    EXPECT_FALSE(IsMonoWav16k(path));
    EXPECT_EQ(log.Count("WaveFileIO::ParseHead File is too short!"), 1);
    int tenths = -1;
    bool ok = true;
    auto reader = OpenFile(path, &tenths, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.Count("WaveFileIO::ParseHeadEx File is too short!"), 1);
  }
  {
    LogCapture log;
    EXPECT_FALSE(IsMonoWav16k(nullptr, 0));
    EXPECT_EQ(log.Count("WaveFileIO::ParseHead binary data is too short!"), 1);
  }
}

// ReadHead's own tests go further than the layout test on a file ("WAVE",
// the bits derived from the byte rate) and on an image (the derived bits).
TEST_F(WaveFileTest, ReadHeadChecksWhatTheLayoutTestLeaves) {
  const Bytes body = NoisePcm(1600);
  WavFields wavx;
  std::strcpy(wavx.wave, "WAVX");
  WavFields lowerWave;
  std::strcpy(lowerWave.wave, "wave");
  WavFields byteRateZero;
  byteRateZero.byteRateZero = true;
  WavFields byteRateSmall;  // below the sample rate: derives 0 bits
  byteRateSmall.byteRate = 8000;
  WavFields byteRateOdd;  // 3 bytes a sample derive 24 bits
  byteRateOdd.byteRate = 48000;
  WavFields formatTagIgnored;
  formatTagIgnored.formatTag = 3;
  struct Case {
    const char* name;
    WavFields fields;
    bool fileOk;
    bool imageOk;
  };
  const Case cases[] = {
      {"canonical", WavFields{}, true, true},
      {"WAVX", wavx, false, true},
      {"wave in lower case", lowerWave, true, true},
      {"byte rate 0", byteRateZero, false, false},
      {"byte rate 8000", byteRateSmall, false, false},
      {"byte rate 48000", byteRateOdd, false, false},
      {"format tag 3", formatTagIgnored, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes image = MakeWavImage(c.fields, body);
    ASSERT_TRUE(IsMonoWav16k(image.data(), image.size()));
    int tenths = -1;
    bool ok = false;
    auto reader = OpenFile(WriteImage("h.wav", image), &tenths, &ok);
    EXPECT_EQ(ok, c.fileOk);
    if (ok) {
      EXPECT_EQ(tenths, 1);
    }

    WaveFileIO memory(image.data(), static_cast<uint32_t>(image.size()), 0);
    ASSERT_TRUE(memory.Open());
    tenths = -1;
    EXPECT_EQ(memory.ReadHead(&tenths), c.imageOk);
    if (c.imageOk) {
      EXPECT_EQ(tenths, 1);
    }
  }
}

// Regression: a byte rate of 0 passed the layout test, and the duration then
// divided by zero. Both parsers now refuse it before any division.
TEST_F(WaveFileTest, ZeroByteRateIsRefusedByBothParsers) {
  WavFields fields;
  fields.byteRateZero = true;
  const Bytes image = MakeWavImage(fields, NoisePcm(1600));
  WaveFormatInfo format;
  uint8_t header[44];
  EXPECT_EQ(WaveFileIO::ParseBinaryHead(image.data(), image.size(), header, &format), 0);
  FILE* file = std::fopen(WriteImage("z.wav", image).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WaveFileIO::ParseHeadEx(file, &format), 0);
  std::fclose(file);

  // Also with the bits field at 0, which agrees with the 0 bits derived.
  fields.bits = 0;
  const Bytes zeroBits = MakeWavImage(fields, NoisePcm(1600));
  file = std::fopen(WriteImage("z0.wav", zeroBits).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WaveFileIO::ParseHeadEx(file, &format), 0);
  std::fclose(file);
}

Bytes Part(const Bytes& bytes, size_t offset, size_t count) {
  const size_t from = std::min(offset, bytes.size());
  const size_t to = std::min(bytes.size(), from + count);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Regression: the duration followed a header that claims more data than the
// file holds (a file cut short): 1 s here, where 62.5 ms of audio are there.
// The duration, the ranges and the progress now follow the audio present.
TEST_F(WaveFileTest, HeaderClaimingMoreThanTheFileReadsToTheEnd) {
  const Bytes body = SpeechLikePcm(1000);  // 2000 bytes
  WavFields fields;
  fields.dataLength = 32000;
  const std::string path = WriteImage("long.wav", MakeWavImage(fields, body, true));
  int tenths = -1;
  bool ok = false;
  auto reader = OpenFile(path, &tenths, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tenths, 0);                  // 2000 bytes are 62.5 ms
  EXPECT_EQ(reader->DurationMs(), 63);   // rounded up
  EXPECT_EQ(ReadAll(*reader), body);
  ASSERT_TRUE(reader->SetRange(0.5f, 1.0f));
  EXPECT_EQ(reader->RangeBegin(), 992u);  // 1000 down to a multiple of 32
  Bytes chunk(3200);
  int len = 3200;
  float progress = 0;
  ASSERT_TRUE(reader->ReadDataEx(chunk.data(), &len, &progress));
  EXPECT_EQ(len, 992);                       // to the range end, 1984
  EXPECT_FLOAT_EQ(progress, 1984.0f / 2000.0f);  // of the audio held, not of 32000
}

// The same for 3 s of audio under a data length of 0x7FFFFFFF (a streaming
// writer's "unknown"), which gave 671088 tenths; and for a header that
// claims 3 s over no audio at all, which is refused like an empty file.
TEST_F(WaveFileTest, DurationIsTheLesserOfTheHeaderAndTheAudioHeld) {
  const Bytes pcm = SpeechLikePcm(48000, 3);  // 96000 bytes, 30 tenths
  struct Case {
    const char* name;
    uint32_t claimed;
    size_t heldBytes;
    bool readable;
    int tenths;
  };
  const Case cases[] = {
      {"header at its maximum", 0x7FFFFFFFu, 96000, true, 30},
      {"header says 3 s, 1 s held", 96000, 32000, true, 10},
      {"header says 1 s, 3 s held", 32000, 96000, true, 10},
      {"header says 3 s, nothing held", 96000, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavFields fields;
    fields.dataLength = c.claimed;
    const Bytes image = MakeWavImage(fields, Part(pcm, 0, c.heldBytes), true);
    int tenths = -1;
    bool ok = false;
    auto reader = OpenFile(WriteImage("claim.wav", image), &tenths, &ok);
    EXPECT_EQ(ok, c.readable);
    if (ok) {
      EXPECT_EQ(tenths, c.tenths);
      EXPECT_EQ(ReadAll(*reader).size(), static_cast<size_t>(c.tenths) * 3200);
    }
    if (image.size() > 44) {
      WaveFileIO memory(image.data(), static_cast<uint32_t>(image.size()), 0);
      ASSERT_TRUE(memory.Open());
      tenths = -1;
      EXPECT_EQ(memory.ReadHead(&tenths), c.readable);
      if (c.readable) {
        EXPECT_EQ(tenths, c.tenths);
      }
    }
  }
}

// Regression: the chunks that editors put after the audio (LIST, id3) were
// played as audio. A plausible data length now ends the audio.
TEST_F(WaveFileTest, ChunksAfterTheDataAreNotPlayed) {
  const Bytes body = SpeechLikePcm(1600);
  Bytes trailer = {'L', 'I', 'S', 'T', 26, 0, 0, 0};
  for (int i = 0; i < 26; ++i) trailer.push_back(static_cast<uint8_t>('a' + i));
  Bytes image = MakeWavImage(WavFields{}, body);
  image.insert(image.end(), trailer.begin(), trailer.end());

  int tenths = 0;
  bool ok = false;
  auto file = OpenFile(WriteImage("list.wav", image), &tenths, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadAll(*file, 1000), body);
  float progress = 0;
  int len = 100;
  Bytes buffer(100);
  EXPECT_TRUE(file->ReadDataEx(buffer.data(), &len, &progress));
  EXPECT_EQ(len, 0);
  EXPECT_FLOAT_EQ(progress, 1.0f);

  WaveFileIO memory(image.data(), static_cast<uint32_t>(image.size()), 0);
  ASSERT_TRUE(memory.Open());
  ASSERT_TRUE(memory.ReadHead(&tenths));
  EXPECT_EQ(ReadAll(memory, 1000), body);
}

// Regression: a header claiming more data than the image holds let a range
// start past the image, and the read ran past the copy. The ranges are now
// fractions of the audio the image holds, so they stay inside it.
TEST_F(WaveFileTest, MemoryReadsStayInsideTheImage) {
  const Bytes body = NoisePcm(500);  // 1000 bytes
  WavFields fields;
  fields.dataLength = 100000;
  const Bytes image = MakeWavImage(fields, body, true);
  WaveFileIO memory(image.data(), static_cast<uint32_t>(image.size()), 0);
  ASSERT_TRUE(memory.Open());
  int tenths = -1;
  ASSERT_TRUE(memory.ReadHead(&tenths));
  EXPECT_EQ(tenths, 0);  // 1000 bytes are 31.25 ms
  ASSERT_TRUE(memory.SetRange(0.5f, 1.0f));
  EXPECT_EQ(memory.RangeBegin(), 480u);  // 500 down to a multiple of 32
  Bytes buffer(4000, 0xAB);
  int len = 4000;
  EXPECT_TRUE(memory.ReadData(buffer.data(), &len));
  EXPECT_EQ(len, 512);  // up to the range end, 992
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + len), Part(body, 480, 512));
  EXPECT_EQ(Bytes(buffer.begin() + len, buffer.end()), Bytes(4000 - 512, 0xAB));

  ASSERT_TRUE(memory.SetRange(0.0f, 1.0f));
  EXPECT_EQ(ReadAll(memory, 4000), Part(body, 0, 992));
}

TEST_F(WaveFileTest, StereoFilesReadInterleaved) {
  const Bytes body = StereoRampPcm(1000);  // 4000 bytes
  WavFields fields;
  fields.channels = 2;
  int tenths = 0;
  bool ok = false;
  auto reader = OpenFile(WriteImage("st.wav", MakeWavImage(fields, body)), &tenths, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(reader->DurationMs(), 63);  // 4000 / 64 = 62.5, rounded up
  EXPECT_EQ(tenths, 0);
  EXPECT_EQ(ReadAll(*reader, 3000), body);
}

TEST_F(WaveFileTest, RangesAreWholeBlocksOf32Bytes) {
  struct Case {
    uint32_t dataBytes;
    float begin;
    float end;
    uint32_t rangeBegin;
    uint32_t rangeEnd;
  };
  const Case cases[] = {
      {6400, 0.5f, 1.0f, 3200, 6400},
      {1000, 0.5f, 1.0f, 480, 992},
      {6400, 0.0f, 0.1f, 0, 640},
      {6400, 0.33f, 0.34f, 2112, 2176},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    const Bytes body = NoisePcm(c.dataBytes / 2);
    const Bytes image = MakeWavImage(WavFields{}, body);
    int tenths = 0;
    bool ok = false;
    auto file = OpenFile(WriteImage("range.wav", image), &tenths, &ok);
    ASSERT_TRUE(ok);
    WaveFileIO memory(image.data(), static_cast<uint32_t>(image.size()), 0);
    ASSERT_TRUE(memory.Open());
    ASSERT_TRUE(memory.ReadHead(&tenths));
    for (SoundFileIO* reader : {static_cast<SoundFileIO*>(file.get()), static_cast<SoundFileIO*>(&memory)}) {
      ASSERT_TRUE(reader->SetRange(c.begin, c.end));
      EXPECT_EQ(reader->RangeBegin(), c.rangeBegin);
      EXPECT_EQ(reader->RangeEnd(), c.rangeEnd);
      EXPECT_EQ(reader->Position(), c.rangeBegin);
      const Bytes got = ReadAll(*reader, 1000);
      const Bytes want(body.begin() + c.rangeBegin, body.begin() + c.rangeEnd);
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(WaveFileTest, BuildBinaryNeedsRoomForTheHeader) {
  WavFields fields;
  fields.formatTag = 1;
  const Bytes image = MakeWavImage(fields, NoisePcm(2000));
  WaveFileIO memory(image.data(), static_cast<uint32_t>(image.size()), 0);
  ASSERT_TRUE(memory.Open());
  int tenths = 0;
  ASSERT_TRUE(memory.ReadHead(&tenths));

  const Bytes piece = SpeechLikePcm(500);  // 1000 bytes
  Bytes out(2000, 0x5A);
  int outLen = static_cast<int>(piece.size()) + 43;
  EXPECT_FALSE(memory.BuildBinary(piece.data(), static_cast<int>(piece.size()), out.data(), &outLen));
  EXPECT_EQ(outLen, static_cast<int>(piece.size()) + 43);
  EXPECT_EQ(out, Bytes(2000, 0x5A));

  outLen = static_cast<int>(out.size());
  ASSERT_TRUE(memory.BuildBinary(piece.data(), static_cast<int>(piece.size()), out.data(), &outLen));
  ASSERT_EQ(outLen, 1044);
  Bytes built(out.begin(), out.begin() + outLen);
  EXPECT_EQ(LE32At(built, 4), 1036u);
  EXPECT_EQ(LE32At(built, 40), 1000u);
  EXPECT_TRUE(std::equal(image.begin() + 8, image.begin() + 40, built.begin() + 8));
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), built.begin() + 44));

  WaveFileIO again(built.data(), static_cast<uint32_t>(built.size()), 0);
  ASSERT_TRUE(again.Open());
  ASSERT_TRUE(again.ReadHead(&tenths));
  EXPECT_EQ(ReadAll(again), piece);

  outLen = 100;
  EXPECT_FALSE(memory.BuildBinary(piece.data(), -1, out.data(), &outLen));
}

TEST_F(WaveFileTest, ReadingPastTheEndOfAFileSaysReadOver) {
  const Bytes body = NoisePcm(100);
  WavFields fields;
  fields.dataLength = 1000;  // more than there is: the file's end stops the reads
  int tenths = 0;
  bool ok = false;
  auto reader = OpenFile(WriteImage("over.wav", MakeWavImage(fields, body, true)), &tenths, &ok);
  ASSERT_TRUE(ok);
  Bytes buffer(3200);
  int len = 3200;
  ASSERT_TRUE(reader->ReadData(buffer.data(), &len));
  EXPECT_EQ(len, 200);
  LogCapture log;
  len = 3200;
  EXPECT_FALSE(reader->ReadData(buffer.data(), &len));
  EXPECT_EQ(len, 0);
  EXPECT_EQ(log.Count("WaveFileIO::ReadData Read over !"), 1);
  EXPECT_EQ(log.Lines().at(0).level, Base::LOG_LVL_WAN);
}

TEST_F(WaveFileTest, OpenFailuresAreLogged) {
  LogCapture log;
  WaveFileIO missing(dir.File("missing.wav"), 0);
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.Close());
  EXPECT_EQ(log.Count("WaveFileIO::WaveFileIO Open input file failure(fp==NULL)!"), 1);
  WaveFileIO nowhere(dir.File("no/such/folder.wav"), 1);
  EXPECT_FALSE(nowhere.Open());
  EXPECT_FALSE(nowhere.Close());
  EXPECT_EQ(log.Count("WaveFileIO::WaveFileIO Open output file failure(fp==NULL)!"), 1);
}

TEST_F(WaveFileTest, SlotsRefuseTheWrongMode) {
  const std::string path = dir.File("m.wav");
  WaveFileIO writer(path, 1);
  ASSERT_TRUE(writer.Open());
  Bytes buffer(640);
  int len = 640;
  int tenths = 0;
  EXPECT_FALSE(writer.ReadHead(&tenths));
  EXPECT_FALSE(writer.ReadData(buffer.data(), &len));
  EXPECT_FALSE(writer.SetRange(0.0f, 1.0f));
  EXPECT_FALSE(writer.WriteData(buffer.data(), -1));
  ASSERT_TRUE(writer.WriteData(buffer.data(), 640));
  ASSERT_TRUE(writer.WriteHead(&tenths));
  ASSERT_TRUE(writer.Close());

  WaveFileIO reader(path, 0);
  ASSERT_TRUE(reader.Open());
  EXPECT_FALSE(reader.WriteData(buffer.data(), 640));
  EXPECT_FALSE(reader.WriteHead(&tenths));
  EXPECT_FALSE(reader.ReadData(buffer.data(), &len));  // before ReadHead
  ASSERT_TRUE(reader.ReadHead(&tenths));
  len = -5;
  EXPECT_FALSE(reader.ReadData(buffer.data(), &len));
  EXPECT_EQ(len, 0);
}

// /dev/full accepts the open and fails every write that reaches it.
TEST_F(WaveFileTest, WriteErrorsAnswerFalse) {
  if (!FileExistsOnDisk("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WaveFileIO writer("/dev/full", 1);
  ASSERT_TRUE(writer.Open());
  const Bytes pcm = NoisePcm(1600);
  bool anyFailed = false;
  for (int i = 0; i < 4 && !anyFailed; ++i) {
    anyFailed = !writer.WriteData(pcm.data(), static_cast<int>(pcm.size()));
  }
  EXPECT_TRUE(anyFailed);
  const Bytes big = NoisePcm(8000);
  EXPECT_FALSE(writer.WriteData(big.data(), static_cast<int>(big.size())));
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
