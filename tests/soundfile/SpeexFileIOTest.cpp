// SpeexFileIO: record streams as written, counted, ranged and read back, on
// files and in memory, with the faults of earlier readers and writers kept
// as regression lines (counts used before their check, stale frame bytes
// decoded, write errors unseen, durations never counted, PCM images stored
// as records).
#include <gtest/gtest.h>
#include <speex/speex.h>

#include <memory>

#include "SoundTestSupport.h"
#include "soundfile/SpeexCodec.h"
#include "soundfile/SpeexFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Decodes a record stream with the library's own calls, independent of our
// codec wrapper: wideband, enhancement on, one frame per record.
Bytes ReferenceDecode(const Bytes& stream, size_t maxRecords = SIZE_MAX) {
  void* decoder = speex_decoder_init(&speex_wb_mode);
  int enhancement = 1;
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhancement);
  SpeexBits bits;
  speex_bits_init(&bits);
  Bytes pcm;
  size_t at = 0;
  for (size_t r = 0; r < maxRecords && at + 4 <= stream.size(); ++r) {
    const uint32_t n = LoadLE32(stream.data() + at);
    if (n == 0 || n > 400 || at + 4 + n > stream.size()) break;
    speex_bits_read_from(&bits, reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data() + at + 4)),
                         static_cast<int>(n));
    spx_int16_t samples[320];
    if (speex_decode_int(decoder, &bits, samples) != 0) break;
    for (spx_int16_t s : samples) {
      pcm.push_back(static_cast<uint8_t>(s));
      pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    at += 4 + n;
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(decoder);
  return pcm;
}

class SpeexFileTest : public ::testing::Test {
 protected:
  // Writes `blocks` frames of speech-like PCM and answers the file's bytes.
  Bytes WriteStream(const std::string& path, size_t blocks, uint32_t seed = 1) {
    const Bytes pcm = SpeechLikePcm(blocks * 320, seed);
    SpeexFileIO writer(path, 1);
    EXPECT_TRUE(writer.Open());
    EXPECT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
    EXPECT_TRUE(writer.Close());
    return ReadFileBytes(path);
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

  // A reader on a file holding `stream`, or on a copy of it in memory.
  std::unique_ptr<SpeexFileIO> Reader(const Bytes& stream, bool onFile) {
    std::unique_ptr<SpeexFileIO> reader;
    if (onFile) {
      const std::string path = dir.File("in.spx");
      EXPECT_TRUE(WriteFileBytes(path, stream));
      reader = std::make_unique<SpeexFileIO>(path, 0);
    } else {
      reader = std::make_unique<SpeexFileIO>(stream.data(), static_cast<uint32_t>(stream.size()), 0);
    }
    EXPECT_TRUE(reader->Open());
    return reader;
  }

  TempDir dir;
};

TEST_F(SpeexFileTest, WriteDataEncodesWholeBlocksAndFlushesEveryCall) {
  struct Case {
    int len;
    long long fileBytes;
  };
  const Case cases[] = {{3200, 370}, {3839, 370}, {600, 0}, {0, 0}, {6400, 740}, {640, 74}};
  const Bytes pcm = SpeechLikePcm(3200, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    const std::string path = dir.File("w.spx");
    SpeexFileIO writer(path, 1);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.WriteData(pcm.data(), c.len));
    // Seen on disk before Close: the call flushed.
    EXPECT_EQ(FileSizeOnDisk(path), c.fileBytes);
    ASSERT_TRUE(writer.Close());
    const Bytes file = ReadFileBytes(path);
    for (size_t at = 0; at < file.size(); at += kSpeexRecordBytes) {
      EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4),
                (Bytes{0x46, 0, 0, 0}));
    }
  }
}

TEST_F(SpeexFileTest, ReadDataDeliversWholeFramesOnly) {
  for (bool onFile : {true, false}) {
    SCOPED_TRACE(onFile ? "file" : "memory");
    const Bytes stream = WriteStream(dir.File("src.spx"), 12);
    auto reader = Reader(stream, onFile);
    int tenths = 0;
    ASSERT_TRUE(reader->ReadHead(&tenths));
    struct Step {
      int capacity;
      int delivered;
    };
    // 12 records: 5, 1, none, none, 5, then the last one.
    const Step steps[] = {{3200, 3200}, {700, 640}, {639, 0}, {0, 0}, {3200, 3200}, {3200, 640}};
    Bytes buffer(3200);
    for (const Step& s : steps) {
      int len = s.capacity;
      EXPECT_TRUE(reader->ReadData(buffer.data(), &len));
      EXPECT_EQ(len, s.delivered);
    }
    int len = 3200;
    EXPECT_FALSE(reader->ReadData(buffer.data(), &len) && len > 0);
  }
}

TEST_F(SpeexFileTest, ReadBackEqualsTheLibraryDecode) {
  const Bytes stream = WriteStream(dir.File("src.spx"), 60, 8);
  const Bytes expected = ReferenceDecode(stream);
  ASSERT_EQ(expected.size(), 60u * 640);
  for (bool onFile : {true, false}) {
    SCOPED_TRACE(onFile ? "file" : "memory");
    auto reader = Reader(stream, onFile);
    int tenths = 0;
    ASSERT_TRUE(reader->ReadHead(&tenths));
    EXPECT_EQ(tenths, 12);
    EXPECT_EQ(ReadAll(*reader, 3200), expected);
  }
}

TEST_F(SpeexFileTest, FiftyRecordsLastOneSecond) {
  const Bytes stream = WriteStream(dir.File("src.spx"), 50);
  ASSERT_EQ(stream.size(), 3700u);
  for (bool onFile : {true, false}) {
    SCOPED_TRACE(onFile ? "file" : "memory");
    auto reader = Reader(stream, onFile);
    int tenths = 0;
    ASSERT_TRUE(reader->ReadHead(&tenths));
    EXPECT_EQ(tenths, 10);
    EXPECT_EQ(reader->DurationMs(), 1000);
    EXPECT_EQ(reader->DataSize(), 3700u);
  }
}

TEST_F(SpeexFileTest, FewerThanFiveRecordsAnswerFalseTheFirstTime) {
  const Bytes stream = WriteStream(dir.File("src.spx"), 4);
  auto reader = Reader(stream, true);
  int tenths = -1;
  EXPECT_FALSE(reader->ReadHead(&tenths));
  EXPECT_EQ(tenths, 0);
  EXPECT_EQ(reader->DurationMs(), 80);
  // The count is cached now, and the cache answers true.
  EXPECT_TRUE(reader->ReadHead(&tenths));
  EXPECT_EQ(ReadAll(*reader).size(), 4u * 640);
}

TEST_F(SpeexFileTest, ACountOfZeroEndsTheStream) {
  Bytes stream = WriteStream(dir.File("src.spx"), 10);
  // The third record's count becomes 0.
  StoreLE32(stream.data() + 2 * kSpeexRecordBytes, 0);
  for (bool onFile : {true, false}) {
    SCOPED_TRACE(onFile ? "file" : "memory");
    auto reader = Reader(stream, onFile);
    int tenths = -1;
    EXPECT_FALSE(reader->ReadHead(&tenths));
    EXPECT_EQ(reader->DurationMs(), 60);  // the closing record counts
    EXPECT_EQ(reader->DataSize(), onFile ? 2u * 74 + 4 : stream.size());
    Bytes buffer(6400);
    int len = 6400;
    EXPECT_TRUE(reader->ReadData(buffer.data(), &len));
    EXPECT_EQ(len, 2 * 640);
    // Further calls stay at the closing record and deliver nothing.
    for (int i = 0; i < 5; ++i) {
      len = 6400;
      const bool ok = reader->ReadData(buffer.data(), &len);
      EXPECT_EQ(len, 0);
      if (!ok) break;
    }
  }
}

TEST_F(SpeexFileTest, RangesAreWhole74ByteRecords) {
  const Bytes stream = WriteStream(dir.File("src.spx"), 50);
  for (bool onFile : {true, false}) {
    SCOPED_TRACE(onFile ? "file" : "memory");
    auto reader = Reader(stream, onFile);
    int tenths = 0;
    ASSERT_TRUE(reader->ReadHead(&tenths));
    ASSERT_TRUE(reader->SetRange(0.1f, 0.2f));
    EXPECT_EQ(reader->RangeBegin(), 370u);
    EXPECT_EQ(reader->RangeEnd(), 740u);
    EXPECT_EQ(reader->Position(), 370u);
    EXPECT_EQ(ReadAll(*reader, 6400).size(), 5u * 640);
    EXPECT_EQ(reader->Position(), 740u);

    ASSERT_TRUE(reader->SetRange(0.0f, 0.01f));  // 37 bytes: up to one record
    EXPECT_EQ(reader->RangeEnd(), 74u);
    EXPECT_EQ(ReadAll(*reader, 6400).size(), 640u);

    ASSERT_TRUE(reader->SetRange(0.5f, 1.0f));
    EXPECT_EQ(reader->RangeBegin(), 1850u);
    EXPECT_EQ(reader->RangeEnd(), 3700u);
    EXPECT_EQ(ReadAll(*reader, 3200).size(), 25u * 640);
  }
}

// Regression: the count was used before its check (the 400-byte frame
// buffer was filled first), a cut record decoded the bytes of the frame
// before it, and the bounds test could wrap. Every bad record now stops the
// reading before anything is copied or decoded.
TEST_F(SpeexFileTest, BadRecordsStopTheReadingBeforeTheyAreDecoded) {
  const Bytes good = WriteStream(dir.File("src.spx"), 5);
  struct Case {
    const char* name;
    Bytes stream;
    size_t framesRead;
    int durationMs;
  };
  auto withCount = [&](uint32_t n) {
    Bytes s = good;
    StoreLE32(s.data() + 2 * kSpeexRecordBytes, n);
    return s;
  };
  Bytes cutFrame(good.begin(), good.end() - 40);
  Bytes cutCount(good.begin(), good.end() - 72);
  Bytes refused = good;  // one byte: the decoder's end-of-stream code
  refused.resize(2 * kSpeexRecordBytes);
  refused.insert(refused.end(), {1, 0, 0, 0, 0x7F});
  const Case cases[] = {
      {"count 401", withCount(401), 2, 40},
      {"count 0xFFFFFFF0", withCount(0xFFFFFFF0u), 2, 40},
      {"count 0x7FFFFFFF", withCount(0x7FFFFFFFu), 2, 40},
      {"frame cut short", cutFrame, 4, 80},
      {"count cut short", cutCount, 4, 80},
      {"frame the decoder refuses", refused, 2, 60},
  };
  for (const Case& c : cases) {
    for (bool onFile : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (onFile ? " file" : " memory"));
      auto reader = Reader(c.stream, onFile);
      int tenths = 0;
      reader->ReadHead(&tenths);
      EXPECT_EQ(reader->DurationMs(), c.durationMs);
      Bytes buffer(6400, 0xAB);
      int len = 6400;
      EXPECT_TRUE(reader->ReadData(buffer.data(), &len));
      EXPECT_EQ(len, static_cast<int>(c.framesRead * 640));
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + len), ReferenceDecode(good, c.framesRead));
      EXPECT_TRUE(std::all_of(buffer.begin() + len, buffer.end(), [](uint8_t b) { return b == 0xAB; }));
    }
  }
}

// Regression: a recording reported whatever "time_len" its caller had set.
TEST_F(SpeexFileTest, WriteHeadReportsTheRecordsWritten) {
  struct Case {
    int blocks;
    int tenths;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {50, 10}, {51, 11}};
  const Bytes pcm = NoisePcm(52 * 320, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    SpeexFileIO writer(dir.File("h.spx"), 1);
    ASSERT_TRUE(writer.Open());
    // In pieces of three blocks and a tail, as a copy loop would pass them.
    int written = 0;
    while (written < c.blocks) {
      const int n = std::min(3, c.blocks - written);
      ASSERT_TRUE(writer.WriteData(pcm.data() + written * 640, n * 640 + 100));
      written += n;
    }
    int tenths = -99;
    ASSERT_TRUE(writer.WriteHead(&tenths));
    EXPECT_EQ(tenths, c.tenths);
    EXPECT_EQ(writer.RecordsWritten(), static_cast<uint64_t>(c.blocks));
  }
}

// Regression: an image built from PCM held the PCM, which then read back
// as records (garbage). The image now holds the PCM encoded.
TEST_F(SpeexFileTest, BuildBinaryEncodesThePcm) {
  const Bytes pcm = SpeechLikePcm(320 * 20 + 100, 6);  // 20 blocks and a tail
  const std::string path = dir.File("ref.spx");
  {
    SpeexFileIO writer(path, 1);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
    ASSERT_TRUE(writer.Close());
  }
  const Bytes written = ReadFileBytes(path);
  ASSERT_EQ(written.size(), 20u * 74);

  const Bytes source = WriteStream(dir.File("src.spx"), 10);
  auto reader = Reader(source, false);
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));

  Bytes out(2000, 0x5A);
  int outLen = static_cast<int>(written.size()) - 1;
  EXPECT_FALSE(reader->BuildBinary(pcm.data(), static_cast<int>(pcm.size()), out.data(), &outLen));
  EXPECT_EQ(outLen, static_cast<int>(written.size()) - 1);
  EXPECT_EQ(out, Bytes(2000, 0x5A));

  outLen = static_cast<int>(written.size());
  ASSERT_TRUE(reader->BuildBinary(pcm.data(), static_cast<int>(pcm.size()), out.data(), &outLen));
  ASSERT_EQ(outLen, static_cast<int>(written.size()));
  const Bytes image(out.begin(), out.begin() + outLen);
  EXPECT_EQ(image, written);

  // The image reads back as the audio, like the file written from the PCM.
  SpeexFileIO fromImage(image.data(), static_cast<uint32_t>(image.size()), 0);
  ASSERT_TRUE(fromImage.Open());
  ASSERT_TRUE(fromImage.ReadHead(&tenths));
  EXPECT_EQ(tenths, 4);
  EXPECT_EQ(ReadAll(fromImage), ReferenceDecode(written));

  outLen = 10;
  EXPECT_TRUE(reader->BuildBinary(pcm.data(), 639, out.data(), &outLen));
  EXPECT_EQ(outLen, 0);
  EXPECT_FALSE(reader->BuildBinary(pcm.data(), -640, out.data(), &outLen));
}

// Regression: write errors went unseen. /dev/full fails every write that
// reaches it.
TEST_F(SpeexFileTest, WriteErrorsAnswerFalseAndAreNotCounted) {
  if (!FileExistsOnDisk("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LogCapture log;
  SpeexFileIO writer("/dev/full", 1);
  ASSERT_TRUE(writer.Open());
  const Bytes pcm = NoisePcm(1600);
  EXPECT_FALSE(writer.WriteData(pcm.data(), 3200));
  EXPECT_EQ(writer.RecordsWritten(), 0u);
  EXPECT_FALSE(writer.WriteData(pcm.data(), 3200));
  int tenths = -1;
  EXPECT_TRUE(writer.WriteHead(&tenths));
  EXPECT_EQ(tenths, 0);
  EXPECT_TRUE(log.Contains("SpeexFileIO::WriteData"));
}

TEST_F(SpeexFileTest, MessagesGoToStandardOutput) {
  const Bytes stream = WriteStream(dir.File("src.spx"), 5);
  StdoutCapture out;
  {
    SpeexFileIO missing(dir.File("missing.spx"), 0);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.Close());
    SpeexFileIO badMode(dir.File("x.spx"), 2);
    EXPECT_FALSE(badMode.Open());
    SpeexFileIO noImage(nullptr, 0, 0);
    EXPECT_FALSE(noImage.Open());
    EXPECT_TRUE(noImage.Close());
  }
  // One whole record, then a record cut short: the read meets the end of
  // the file inside it, and the next read starts after that end.
  auto reader = Reader(Bytes(stream.begin(), stream.begin() + 100), true);
  int tenths = 0;
  EXPECT_FALSE(reader->ReadHead(&tenths));
  EXPECT_EQ(reader->DataSize(), 74u);
  Bytes buffer(6400);
  int len = 6400;
  EXPECT_TRUE(reader->ReadData(buffer.data(), &len));
  EXPECT_EQ(len, 640);
  len = 6400;
  EXPECT_FALSE(reader->ReadData(buffer.data(), &len));
  EXPECT_EQ(len, 0);
  const std::string text = out.Finish();
  const std::string openLine = "WaveFileIO::WaveFileIO Open input file failure(fp==NULL)!\n";
  EXPECT_EQ(text, openLine + openLine + openLine + "SpeexFileIO::ReadData Read over !\n");
}

TEST_F(SpeexFileTest, SlotsRefuseTheWrongMode) {
  SpeexFileIO writer(dir.File("m.spx"), 1);
  ASSERT_TRUE(writer.Open());
  Bytes buffer(640);
  int len = 640;
  int tenths = 0;
  EXPECT_FALSE(writer.ReadHead(&tenths));
  EXPECT_FALSE(writer.ReadData(buffer.data(), &len));
  EXPECT_FALSE(writer.SetRange(0.0f, 1.0f));
  EXPECT_FALSE(writer.WriteData(buffer.data(), -640));

  const Bytes stream = WriteStream(dir.File("src.spx"), 5);
  auto reader = Reader(stream, true);
  EXPECT_FALSE(reader->WriteData(buffer.data(), 640));
  EXPECT_FALSE(reader->WriteHead(&tenths));
  len = 640;
  EXPECT_FALSE(reader->ReadData(buffer.data(), &len));  // before ReadHead nothing is known
  EXPECT_EQ(len, 0);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
