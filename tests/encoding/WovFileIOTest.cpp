// WOV files: the chunk-order code for every order, records that are the
// Speex frames of the same PCM in the header's order (checked against our
// SPX writer and the outside speexenc and speexdec), the header edge cases,
// crafted headers, memory images and write errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "OggSpeex.h"
#include "soundfile/ByteSource.h"
#include "soundfile/SpeexCodec.h"
#include "soundfile/SpeexFileIO.h"
#include "soundfile/WovFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs in a test body itself; inside
// a helper it would leave only the helper and the test would run on.
#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"

// One Speex block: 320 samples of 16 bits, 20 ms at 16 kHz.
constexpr size_t kFramePcm = 640;
// One encoded frame as stored in a WOV file: seven chunks of 10 bytes, whose places the header's
// order decides. 70 bytes therefore stand for 20 ms.
constexpr size_t kRecord = 70;

// The frames one encoder makes of `pcm`, whole 640-byte blocks.
std::vector<Packet> EncodeFrames(const Bytes& pcm) {
  // The codec carries history from frame to frame, so one encoder must take the whole input in
  // sequence. The result equals a writer's records only if both start fresh and see the same
  // blocks.
  SpeexCodec encoder;
  EXPECT_TRUE(encoder.OpenEncoder());
  std::vector<Packet> frames;
  uint8_t frame[400];
  // A remainder below 640 bytes is left out, as the writer does at the end of a call.
  for (size_t at = 0; at + kFramePcm <= pcm.size(); at += kFramePcm) {
    const int n = encoder.EncodeFrame(pcm.data() + at, frame);
    frames.emplace_back(frame, frame + n);
  }
  return frames;
}

// What one decoder makes of the frames.
Bytes DecodeFrames(const std::vector<Packet>& frames) {
  SpeexCodec decoder;
  EXPECT_TRUE(decoder.OpenDecoder());
  Bytes pcm(frames.size() * kFramePcm);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(decoder.DecodeFrame(frames[i].data(), static_cast<uint32_t>(frames[i].size()),
                                    pcm.data() + i * kFramePcm));
  }
  return pcm;
}

// Writes `pcm` in calls of `piece` bytes and answers the file. A `piece` that is no multiple of
// 640 loses its remainder at each call: 1000 bytes give one record and drop 360. Without
// `writeHead` neither WriteHead nor Close is called, and the destructor alone ends the file.
Bytes WriteWov(const std::string& path, const Bytes& pcm, size_t piece = 3200, bool writeHead = true) {
  {
    // The inner scope ends the writer before the file is read back, so buffered records are on
    // disk by then.
    WovFileIO writer(path, 1);
    EXPECT_TRUE(writer.Open());
    for (size_t at = 0; at < pcm.size(); at += piece) {
      EXPECT_TRUE(writer.WriteData(pcm.data() + at, static_cast<int>(std::min(piece, pcm.size() - at))));
    }
    if (writeHead) {
      int tenths = -1;
      EXPECT_TRUE(writer.WriteHead(&tenths));
      EXPECT_TRUE(writer.Close());
    }
  }
  return ReadFileBytes(path);
}

// Reads until a call fails or delivers nothing. `len` goes in as the room and comes back as the
// bytes delivered, so it is set again for each call. A `piece` below 640 would end the loop at
// once, because no whole block fits.
Bytes ReadAll(SoundFileIO& reader, int piece = 3200) {
  Bytes out;
  Bytes chunk(static_cast<size_t>(piece));
  for (;;) {
    int len = piece;
    if (!reader.ReadData(chunk.data(), &len) || len == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + len);
  }
  return out;
}

// The order a header carries, decoded independently of the reader.
std::vector<int32_t> OrderOf(const Bytes& file) {
  // SetCodeDigits leaves the array alone when it refuses a number, so a bad header shows here as
  // seven zeros besides the failed expectation.
  int32_t order[7] = {};
  const uint64_t n = WovFileIO::DecodeCode(LoadLE32(file.data() + 20), LoadLE32(file.data() + 24));
  EXPECT_TRUE(WovFileIO::SetCodeDigits(n, order));
  return std::vector<int32_t>(order, order + 7);
}

// Puts the chunks of each record back in frame order: chunk k of the record belongs at offset 10 *
// order[k] of the frame. With the reversed order, the first 10 bytes of a record go to offset 60.
// A record cut short at the end is left out.
std::vector<Packet> UnscrambledRecords(const Bytes& file) {
  const std::vector<int32_t> order = OrderOf(file);
  std::vector<Packet> frames;
  for (size_t at = 44; at + kRecord <= file.size(); at += kRecord) {
    Packet frame(kRecord);
    for (int k = 0; k < 7; ++k) {
      std::memcpy(frame.data() + 10 * order[k], file.data() + at + 10 * k, 10);
    }
    frames.push_back(frame);
  }
  return frames;
}

// A header with chosen fields and a valid code for `order`.
Bytes MakeHeader(uint32_t dataLength, uint32_t durationMs, const int32_t order[7]) {
  // Starting from zeros keeps bytes 6 and 7 and bytes 28 to 36 at 0, as the writer leaves them.
  Bytes h(44, 0);
  std::memcpy(h.data(), "WOV ", 4);
  StoreLE16(h.data() + 4, 1);
  StoreLE32(h.data() + 8, dataLength);
  StoreLE32(h.data() + 12, durationMs);
  StoreLE32(h.data() + 16, kWovFormatConstant);
  uint32_t first = 0, second = 0;
  // The order becomes a seven-digit decimal number first, and that number becomes the two code
  // words at 20 and 24.
  WovFileIO::EncodeCode(WovFileIO::OrderNumber(order), &first, &second);
  StoreLE32(h.data() + 20, first);
  StoreLE32(h.data() + 24, second);
  std::memcpy(h.data() + 37, "corvane", 7);
  return h;
}

// Read as decimal digits these are 0123456 and 6543210, the smallest and the largest number a
// valid order can have.
const int32_t kIdentity[7] = {0, 1, 2, 3, 4, 5, 6};
const int32_t kReversed[7] = {6, 5, 4, 3, 2, 1, 0};

// A reader on a copy of `image`: ReadHead's result and duration.
struct HeadResult {
  bool ok;
  int tenths;
  int32_t durationMs;
  uint32_t dataSize;
};
// The duration and size are copied even when ReadHead fails, so look at `ok` before using them. If
// Open fails, the initial values come back.
HeadResult ReadHeadOf(const Bytes& image) {
  WovFileIO reader(image.data(), static_cast<uint32_t>(image.size()), 0);
  HeadResult r{false, -1, 0, 0};
  if (!reader.Open()) return r;
  r.ok = reader.ReadHead(&r.tenths);
  r.durationMs = reader.DurationMs();
  r.dataSize = reader.DataSize();
  return r;
}

TEST(WovChunkOrder, EveryOrderRoundTripsThroughItsCodeWords) {
  // next_permutation reaches all orders only when it starts from the sorted one.
  int32_t order[7] = {0, 1, 2, 3, 4, 5, 6};
  std::set<std::pair<uint32_t, uint32_t>> words;
  int count = 0;
  do {
    const uint32_t n = WovFileIO::OrderNumber(order);
    uint32_t first = 0, second = 0;
    WovFileIO::EncodeCode(n, &first, &second);
    // The first word stands for the leading digit alone, so it is zero for exactly those orders
    // that begin with chunk 0.
    EXPECT_EQ(first == 0, order[0] == 0);
    EXPECT_EQ(WovFileIO::DecodeCode(first, second), n);
    int32_t back[7] = {};
    ASSERT_TRUE(WovFileIO::SetCodeDigits(n, back));
    ASSERT_TRUE(std::equal(back, back + 7, order));
    words.insert({first, second});
    ++count;
  } while (std::next_permutation(order, order + 7));
  // 7! = 5040 orders. As many distinct word pairs means that no two orders share a code.
  EXPECT_EQ(count, 5040);
  EXPECT_EQ(words.size(), 5040u);
}

TEST(WovChunkOrder, IdentityOrderHasNumber123456AndAZeroFirstWord) {
  EXPECT_EQ(WovFileIO::OrderNumber(kIdentity), 123456u);
  uint32_t first = 1, second = 0;
  WovFileIO::EncodeCode(123456, &first, &second);
  EXPECT_EQ(first, 0u);
  EXPECT_NE(second, 0u);
  // The second word is a coded form of the lower six digits, not the plain number.
  EXPECT_NE(second, 123456u);
  EXPECT_EQ(WovFileIO::DecodeCode(0, 0), 0u);
}

TEST(WovChunkOrder, NumbersThatAreNoPermutationAreRefused) {
  // Each number breaks the rule in its own way: a digit above 6, a repeated digit, or more than
  // seven digits. 10123456 and the last one end in seven digits that would be a valid order, so
  // they are refused only if the higher digits are looked at too.
  const uint64_t refused[] = {0, 1234567, 7123456, 2111111, 6543211, 10123456, 9999999, 6543210 + 1000000000ull};
  for (uint64_t n : refused) {
    int32_t order[7] = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(WovFileIO::SetCodeDigits(n, order)) << n;
    EXPECT_TRUE(std::equal(order, order + 7, kIdentity)) << "the order was changed for " << n;
  }
  int32_t order[7] = {};
  EXPECT_TRUE(WovFileIO::SetCodeDigits(6543210, order));
  EXPECT_TRUE(std::equal(order, order + 7, kReversed));
}

// After the second srand the next rand must again give the first value of the sequence. A shuffle
// that called rand or srand in between would move it on.
TEST(WovChunkOrder, ShuffleLeavesTheProcessGeneratorAloneAndVaries) {
  std::srand(4242);
  const int expected = std::rand();
  std::srand(4242);
  std::set<std::vector<int32_t>> seen;
  for (int i = 0; i < 40; ++i) {
    int32_t order[7] = {0, 1, 2, 3, 4, 5, 6};
    WovFileIO::ShuffleCode(order);
    ASSERT_TRUE(WovFileIO::IsPermutation(order));
    seen.insert(std::vector<int32_t>(order, order + 7));
  }
  EXPECT_EQ(std::rand(), expected);
  // Forty shuffles within a second: the old time-seeded shuffle gave one
  // order; a private generator gives many.
  EXPECT_GT(seen.size(), 20u);
}

// 3200 bytes are five blocks, so the file holds 44 + 5 * 70 = 394 bytes and the header states 350
// bytes and 5 * 20 = 100 ms, one tenth.
TEST(WovFile, WriterOfOneChunkMakesA394ByteFile) {
  TempDir dir;
  const std::string path = dir.File("one.wov");
  WovFileIO writer(path, 1);
  ASSERT_TRUE(writer.Open());
  // The header's place is already taken on disk when Open returns, before any data; WriteHead
  // fills in the length and duration later.
  EXPECT_EQ(FileSizeOnDisk(path), 44);
  const Bytes pcm = SpeechLikePcm(1600, 3);
  ASSERT_TRUE(writer.WriteData(pcm.data(), 3200));
  int tenths = -1;
  ASSERT_TRUE(writer.WriteHead(&tenths));
  EXPECT_EQ(tenths, 1);
  ASSERT_TRUE(writer.Close());
  EXPECT_FALSE(writer.Close());

  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 394u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WOV ");
  EXPECT_EQ(LoadLE16(file.data() + 4), 1);
  EXPECT_EQ(LoadLE16(file.data() + 6), 0);
  EXPECT_EQ(LoadLE32(file.data() + 8), 350u);
  EXPECT_EQ(LoadLE32(file.data() + 12), 100u);
  EXPECT_EQ(LoadLE32(file.data() + 16), kWovFormatConstant);
  EXPECT_TRUE(std::all_of(file.begin() + 28, file.begin() + 37, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::string(file.begin() + 37, file.begin() + 44), "corvane");
  EXPECT_EQ(OrderOf(file).size(), 7u);
}

TEST(WovFile, RecordsAreTheSpxFramesOfTheSamePcmInTheHeaderOrder) {
  TempDir dir;
  // 38600 bytes: twelve calls of 3200 bytes give 60 blocks, and the last call of 200 bytes gives
  // none.
  const Bytes pcm = SpeechLikePcm(320 * 60 + 100, 8);
  // Odd pieces: each call drops its remainder below 640 bytes, as the SPX
  // writer does, so both writers see the same blocks.
  const Bytes wov = WriteWov(dir.File("a.wov"), pcm, 3200);
  {
    SpeexFileIO spx(dir.File("a.spx"), 1);
    ASSERT_TRUE(spx.Open());
    for (size_t at = 0; at < pcm.size(); at += 3200) {
      ASSERT_TRUE(spx.WriteData(pcm.data() + at, static_cast<int>(std::min<size_t>(3200, pcm.size() - at))));
    }
    ASSERT_TRUE(spx.Close());
  }
  const Bytes spx = ReadFileBytes(dir.File("a.spx"));
  std::vector<Packet> spxFrames;
  // An SPX file is a plain run of frames, each behind its length as a 32-bit little-endian number.
  for (size_t at = 0; at + 4 <= spx.size(); at += 4 + LoadLE32(spx.data() + at)) {
    const uint32_t n = LoadLE32(spx.data() + at);
    spxFrames.emplace_back(spx.begin() + static_cast<long>(at + 4), spx.begin() + static_cast<long>(at + 4 + n));
  }
  const std::vector<Packet> ours = UnscrambledRecords(wov);
  ASSERT_EQ(ours.size(), 60u);
  EXPECT_EQ(ours, spxFrames);
  EXPECT_EQ(ours, EncodeFrames(Bytes(pcm.begin(), pcm.begin() + 60 * 640)));
}

TEST(WovFile, RecordsAreTheFramesSpeexencWrites) {
  REQUIRE_TOOL("speexenc");
  TempDir dir;
  const Bytes pcm = NoisePcm(320 * 80, 17);
  const std::vector<Packet> ours = UnscrambledRecords(WriteWov(dir.File("n.wov"), pcm));
  ASSERT_TRUE(WriteFileBytes(dir.File("n.raw"), pcm));
  // These options have to match the settings of our codec, since the frames are compared byte for
  // byte.
  ASSERT_EQ(RunTool({"speexenc", "-w", "--quality", "8", "--comp", "2", "--rate", "16000", "--16bit", "--le",
                     dir.File("n.raw"), dir.File("n.ogg")}),
            0);
  const std::vector<Packet> packets = ReadOggPackets(dir.File("n.ogg"));
  // An Ogg Speex stream opens with a header packet and a comment packet, so audio frame i is
  // packet 2 + i. The encoder may add frames at the end, hence "at least".
  ASSERT_GE(packets.size(), 2 + ours.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], packets[2 + i]) << "frame " << i;
}

TEST(WovFile, ReaderDeliversWhatSpeexdecMakesOfTheRecords) {
  REQUIRE_TOOL("speexdec");
  TempDir dir;
  const Bytes pcm = SpeechLikePcm(320 * 100, 13);
  const Bytes wov = WriteWov(dir.File("s.wov"), pcm);
  WovFileIO reader(dir.File("s.wov"), 0);
  ASSERT_TRUE(reader.Open());
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));
  EXPECT_EQ(tenths, 20);
  const Bytes ours = ReadAll(reader);
  ASSERT_EQ(ours.size(), pcm.size());
  EXPECT_EQ(ours, DecodeFrames(UnscrambledRecords(wov)));

  // The outside decoder knows nothing of chunk orders, so it gets the frames after they are put
  // back in order.
  ASSERT_TRUE(WriteOggSpeex(dir.File("s.ogg"), UnscrambledRecords(wov)));
  ASSERT_EQ(RunTool({"speexdec", dir.File("s.ogg"), dir.File("s.raw")}), 0);
  const std::vector<int16_t> theirs = ToSamples(ReadFileBytes(dir.File("s.raw")));
  const std::vector<int16_t> mine = ToSamples(ours);
  // speexdec drops the codec's lookahead at the start of the stream.
  constexpr size_t kShift = 223;
  // These two checks keep the loop below from passing on a nearly empty output and from reading
  // past the end of `mine`.
  ASSERT_GT(theirs.size(), 1000u);
  ASSERT_LE(theirs.size() + kShift, mine.size());
  for (size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(theirs[i], mine[i + kShift]) << "sample " << i;
}

TEST(WovFile, RoundTripOnFileAndOnMemory) {
  TempDir dir;
  const Bytes pcm = TonePcm(320 * 30, 523.0);
  // 19200 bytes in pieces of 1000 make 19 calls with one block each and a last call of 200 bytes
  // with none: 19 records.
  const Bytes file = WriteWov(dir.File("r.wov"), pcm, 1000);  // one block per call, 360 bytes dropped
  const Bytes expected = DecodeFrames(UnscrambledRecords(file));
  ASSERT_EQ(expected.size(), 640u * 19);

  WovFileIO onFile(dir.File("r.wov"), 0);
  ASSERT_TRUE(onFile.Open());
  int tenths = 0;
  ASSERT_TRUE(onFile.ReadHead(&tenths));
  // 19 * 20 = 380 ms, cut down to 3 tenths.
  EXPECT_EQ(tenths, 3);
  EXPECT_TRUE(std::equal(onFile.Order(), onFile.Order() + 7, OrderOf(file).begin()));
  // Room for 700 bytes gives one block of 640 per call; the pieces a caller reads in must not
  // change the PCM.
  EXPECT_EQ(ReadAll(onFile, 700), expected);

  WovFileIO onMemory(file.data(), static_cast<uint32_t>(file.size()), 0);
  ASSERT_TRUE(onMemory.Open());
  EXPECT_TRUE(onMemory.IsBinary());
  ASSERT_TRUE(onMemory.ReadHead(&tenths));
  EXPECT_EQ(ReadAll(onMemory), expected);
  EXPECT_TRUE(onMemory.Close());
}

TEST(WovFile, ReadSizesProgressAndTheCachedHead) {
  TempDir dir;
  const Bytes file = WriteWov(dir.File("p.wov"), SpeechLikePcm(320 * 10, 2));
  WovFileIO reader(dir.File("p.wov"), 0);
  ASSERT_TRUE(reader.Open());
  uint8_t buffer[3200];
  int len = 3200;
  EXPECT_FALSE(reader.ReadData(buffer, &len)) << "reading needs the header";
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));
  EXPECT_EQ(tenths, 2);
  // Room for less than one block is no error: the call succeeds, delivers nothing and does not
  // move on.
  len = 639;
  EXPECT_TRUE(reader.ReadData(buffer, &len));
  EXPECT_EQ(len, 0);
  // Only whole blocks are delivered, so 700 becomes 640, and one of ten records read is a progress
  // of 0.1.
  len = 700;
  float progress = -1;
  EXPECT_TRUE(reader.ReadDataEx(buffer, &len, &progress));
  EXPECT_EQ(len, 640);
  EXPECT_FLOAT_EQ(progress, 0.1f);
  // A second ReadHead answers from the cache and leaves the file where
  // the reading is.
  ASSERT_TRUE(reader.ReadHead(&tenths));
  EXPECT_EQ(tenths, 2);
  len = 3200 * 1;
  EXPECT_TRUE(reader.ReadDataEx(buffer, &len, &progress));
  EXPECT_EQ(len, 3200);
  // Six records are gone by now, so the full-size request gets the last four. The call after that
  // fails with length 0, which is how a reader tells the end.
  len = 3200;
  EXPECT_TRUE(reader.ReadDataEx(buffer, &len, &progress));
  EXPECT_EQ(len, 640 * 4);
  EXPECT_FLOAT_EQ(progress, 1.0f);
  len = 3200;
  EXPECT_FALSE(reader.ReadData(buffer, &len));
  EXPECT_EQ(len, 0);
}

TEST(WovFile, SetRangeTakesWholeRecords) {
  TempDir dir;
  const Bytes file = WriteWov(dir.File("g.wov"), SpeechLikePcm(1600, 6));
  const Bytes all = DecodeFrames(UnscrambledRecords(file));
  WovFileIO reader(dir.File("g.wov"), 0);
  ASSERT_TRUE(reader.Open());
  EXPECT_FALSE(reader.SetRange(0.5f, 1.0f)) << "the range needs the header";
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));
  // Half of 350 bytes is 175, which is rounded down to the record boundary at 140. Range and
  // position count from the first record, not from the start of the file.
  ASSERT_TRUE(reader.SetRange(0.5f, 1.0f));
  EXPECT_EQ(reader.RangeBegin(), 140u);
  EXPECT_EQ(reader.RangeEnd(), 350u);
  EXPECT_EQ(reader.Position(), 140u);
  const Bytes tail = ReadAll(reader);
  // Decoding starts at record 2 with a fresh history, so only the count is
  // compared; the frames themselves come from the same records.
  EXPECT_EQ(tail.size(), 3u * 640);
  // A new range also moves the reading position: the reader stood at the end, and now delivers the
  // two records before 140.
  ASSERT_TRUE(reader.SetRange(0.0f, 0.4f));
  EXPECT_EQ(reader.RangeEnd(), 140u);
  EXPECT_EQ(ReadAll(reader).size(), 2u * 640);
  EXPECT_EQ(all.size(), 5u * 640);
}

TEST(WovFile, MagicCaseAndFourthByte) {
  // The lambda's folder is gone once the bytes are returned. The records need not fit the identity
  // order claimed below, because only ReadHead is asked.
  const Bytes body = [] {
    TempDir dir;
    const Bytes file = WriteWov(dir.File("m.wov"), SpeechLikePcm(1600, 1));
    return Bytes(file.begin() + 44, file.end());
  }();
  struct Case {
    const char magic[5];
    bool accepted;
  };
  // The first three letters count without regard to case, and the fourth byte may be anything.
  const Case cases[] = {{"WOV ", true}, {"wov ", true}, {"WoVx", true}, {"wOV\xff", true},
                        {"WO  ", false}, {"WOW ", false}, {"XWOV", false}};
  for (const Case& c : cases) {
    Bytes image = MakeHeader(350, 100, kIdentity);
    std::memcpy(image.data(), c.magic, 4);
    image.insert(image.end(), body.begin(), body.end());
    EXPECT_EQ(ReadHeadOf(image).ok, c.accepted) << c.magic;
  }
}

TEST(WovFile, ConsistencyRuleOfTheReader) {
  struct Case {
    const char* name;
    uint32_t dataLength;
    uint32_t durationMs;
    size_t bodyBytes;
    bool accepted;
    uint32_t expectDataLength;
    int32_t expectDurationMs;
  };
  // Length and duration agree when length = duration * 70 / 20, as in 100 * 70 / 20 = 350. When
  // they disagree, the size of the body can replace both: 700 bytes become ten records and 200 ms.
  // When they agree, the header's claim stands even if the body is shorter.
  const Case cases[] = {
      {"as written", 350, 100, 350, true, 350, 100},
      {"length off by one, size right", 349, 100, 350, true, 350, 100},
      {"length off by one, size wrong", 349, 100, 349, false, 0, 0},
      {"placeholder of a writer never finished", 0, 0, 700, true, 700, 200},
      {"duration 0 and nothing after the header", 0, 0, 0, false, 0, 0},
      // 61356676 * 70 wraps to 24 in 32 bits, 24 / 20 = 1: agreement only
      // in wrapped arithmetic.
      {"duration that wraps in 32 bits", 1, 61356676, 350, true, 350, 100},
      {"consistent but past 4 GiB with the header", 0xFFFFFFFFu, 1227133513, 700, true, 700, 200},
      {"claims more than the file holds", 3500, 1000, 350, true, 3500, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid order keeps the length rule as the only possible reason for a refusal. The filler
    // bytes are never decoded.
    Bytes image = MakeHeader(c.dataLength, c.durationMs, kReversed);
    image.resize(44 + c.bodyBytes, 0x5A);
    const HeadResult r = ReadHeadOf(image);
    EXPECT_EQ(r.ok, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(r.durationMs, c.expectDurationMs);
      // DataSize includes the 44 header bytes.
      EXPECT_EQ(r.dataSize, c.expectDataLength + 44);
    }
  }
}

TEST(WovFile, CraftedChunkOrdersAreRefusedWithoutACrash) {
  const Bytes records(350, 0x33);
  // Only the two code words differ from a valid header, so a refusal must come from the order.
  auto imageWithWords = [&](uint32_t first, uint32_t second) {
    Bytes image = MakeHeader(350, 100, kIdentity);
    StoreLE32(image.data() + 20, first);
    StoreLE32(image.data() + 24, second);
    image.insert(image.end(), records.begin(), records.end());
    return image;
  };
  uint32_t code7 = 0, code123456 = 0, code2 = 0, code111111 = 0, unused = 0;
  // EncodeCode takes numbers that are no valid order, which gives well-formed words for bad ones.
  // It splits 7123456 into 7 and 123456, and 2111111 into 2 and 111111.
  WovFileIO::EncodeCode(7123456, &code7, &code123456);
  WovFileIO::EncodeCode(2111111, &code2, &code111111);
  struct Case {
    const char* name;
    uint32_t first, second;
  };
  const Case cases[] = {
      {"a digit 7", code7, code123456},
      {"repeated digits", code2, code111111},
      {"all zero", 0, 0},
      {"words no writer made", 1, 1},
      {"largest words", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"high part beyond one digit", 12345, 0},
  };
  (void)unused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Bytes image = imageWithWords(c.first, c.second);
    WovFileIO reader(image.data(), static_cast<uint32_t>(image.size()), 0);
    ASSERT_TRUE(reader.Open());
    int tenths = -1;
    EXPECT_FALSE(reader.ReadHead(&tenths));
    EXPECT_TRUE(log.Contains("permutation"));
    uint8_t buffer[3200];
    int len = 3200;
    // A refused order must also block the reading, because the chunk positions would come from it.
    EXPECT_FALSE(reader.ReadData(buffer, &len));
  }
  // Random words: whatever they decode to, a reader either refuses the
  // header or reads the records within their frames.
  uint32_t state = 12345;
  for (int i = 0; i < 40; ++i) {
    state = state * 1664525u + 1013904223u;
    // Some first words are forced to zero, the form of an order that begins with chunk 0. The
    // fixed start value makes each run try the same words.
    const uint32_t first = state % 7 == 0 ? 0 : state;
    state = state * 1664525u + 1013904223u;
    const Bytes image = imageWithWords(first, state);
    WovFileIO reader(image.data(), static_cast<uint32_t>(image.size()), 0);
    ASSERT_TRUE(reader.Open());
    int tenths = -1;
    if (reader.ReadHead(&tenths)) {
      ASSERT_TRUE(WovFileIO::IsPermutation(reader.Order()));
      ReadAll(reader);
    }
  }
}

TEST(WovFile, DestroyedWithoutWriteHeadStillReadsBack) {
  TempDir dir;
  const std::string path = dir.File("unfinished.wov");
  const Bytes file = WriteWov(path, SpeechLikePcm(320 * 10, 4), 3200, false);
  ASSERT_EQ(file.size(), 44u + 700);
  EXPECT_EQ(LoadLE32(file.data() + 8), 0u);
  EXPECT_EQ(LoadLE32(file.data() + 12), 0u);
  WovFileIO reader(path, 0);
  ASSERT_TRUE(reader.Open());
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));
  // With length and duration still 0, the reader takes them from the file size: 700 / 70 * 20 =
  // 200 ms.
  EXPECT_EQ(reader.DurationMs(), 200);
  EXPECT_EQ(tenths, 2);
  EXPECT_EQ(ReadAll(reader).size(), 6400u);
}

TEST(WovFile, ARecordCutShortAtTheEndIsNotDecoded) {
  TempDir dir;
  const std::string path = dir.File("cut.wov");
  Bytes file = WriteWov(path, SpeechLikePcm(320 * 11, 4));
  // The header keeps claiming 11 records; the last one loses 40 bytes.
  file.resize(file.size() - 40);
  ASSERT_TRUE(WriteFileBytes(path, file));
  WovFileIO reader(path, 0);
  ASSERT_TRUE(reader.Open());
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));
  EXPECT_EQ(ReadAll(reader).size(), 640u * 10);
}

TEST(WovFile, ShortInputsAndFailedOpensPrintTheFormatsTexts) {
  TempDir dir;
  {
    StdoutCapture out;
    // A bare header without a byte of data counts as too short. Images and files report this with
    // different texts.
    const Bytes image = MakeHeader(0, 0, kIdentity);  // exactly 44 bytes
    WovFileIO reader(image.data(), 44, 0);
    ASSERT_TRUE(reader.Open());
    int tenths = 0;
    EXPECT_FALSE(reader.ReadHead(&tenths));
    EXPECT_NE(out.Finish().find("WovFileIO::ParseHead data is too short!\n"), std::string::npos);
  }
  {
    ASSERT_TRUE(WriteFileBytes(dir.File("short.wov"), Bytes(43, 'W')));
    StdoutCapture out;
    WovFileIO reader(dir.File("short.wov"), 0);
    ASSERT_TRUE(reader.Open());
    int tenths = 0;
    EXPECT_FALSE(reader.ReadHead(&tenths));
    EXPECT_NE(out.Finish().find("WovFileIO::ParseHead File is too short!\n"), std::string::npos);
  }
  // The folder is missing, so writing cannot create the file either, and each mode must fail with
  // the same text.
  for (int mode : {0, 1, 2}) {
    StdoutCapture out;
    WovFileIO file(dir.File("missing/x.wov"), mode);
    EXPECT_FALSE(file.Open());
    EXPECT_FALSE(file.Close());
    EXPECT_NE(out.Finish().find("WaveFileIO::WaveFileIO Open input file failure(fp==NULL)!\n"), std::string::npos);
  }
  {
    StdoutCapture out;
    WovFileIO empty(nullptr, 0, 0);
    EXPECT_FALSE(empty.Open());
    out.Finish();
  }
}

TEST(WovFile, BuildBinaryEncodesThePcmInTheSourcesOrder) {
  TempDir dir;
  const Bytes source = WriteWov(dir.File("src.wov"), SpeechLikePcm(1600, 9));
  WovFileIO reader(source.data(), static_cast<uint32_t>(source.size()), 0);
  ASSERT_TRUE(reader.Open());
  const Bytes pcm = NoisePcm(1600 + 50, 5);  // 5 blocks and 100 bytes over
  // The fill value shows whether a refused call wrote anything into the buffer.
  Bytes out(500, 0xEE);
  int outLen = static_cast<int>(out.size());
  EXPECT_FALSE(reader.BuildBinary(pcm.data(), static_cast<int>(pcm.size()), out.data(), &outLen))
      << "the image needs the source's header";
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));

  // The image needs 44 + 5 * 70 = 394 bytes. One byte less must be refused before the buffer or
  // its length is touched.
  outLen = 393;
  EXPECT_FALSE(reader.BuildBinary(pcm.data(), static_cast<int>(pcm.size()), out.data(), &outLen));
  EXPECT_EQ(outLen, 393);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));

  outLen = static_cast<int>(out.size());
  ASSERT_TRUE(reader.BuildBinary(pcm.data(), static_cast<int>(pcm.size()), out.data(), &outLen));
  ASSERT_EQ(outLen, 394);
  out.resize(394);
  EXPECT_EQ(LoadLE32(out.data() + 8), 350u);
  EXPECT_EQ(LoadLE32(out.data() + 12), 100u);
  // From offset 16 on, the header is the source's own, code words included; only length and
  // duration are made new.
  EXPECT_TRUE(std::equal(out.begin() + 16, out.begin() + 44, source.begin() + 16));
  // A fresh encoder gives the same frames, so BuildBinary must not carry over codec history from
  // the source.
  const std::vector<Packet> expectedFrames = EncodeFrames(Bytes(pcm.begin(), pcm.begin() + 3200));
  EXPECT_EQ(UnscrambledRecords(out), expectedFrames);

  // The image reads back as the PCM's frames.
  WovFileIO image(out.data(), 394, 0);
  ASSERT_TRUE(image.Open());
  ASSERT_TRUE(image.ReadHead(&tenths));
  EXPECT_EQ(tenths, 1);
  EXPECT_EQ(ReadAll(image), DecodeFrames(expectedFrames));
}

TEST(WovFile, WithTheIdentityOrderARecordIsTheEncodedFrame) {
  Bytes source = MakeHeader(350, 100, kIdentity);
  // The zero records only make the size fit the header; BuildBinary uses the source's header, not
  // its sound.
  source.resize(44 + 350, 0);
  WovFileIO reader(source.data(), static_cast<uint32_t>(source.size()), 0);
  ASSERT_TRUE(reader.Open());
  int tenths = 0;
  ASSERT_TRUE(reader.ReadHead(&tenths));
  EXPECT_EQ(LoadLE32(reader.Header() + 20), 0u);
  EXPECT_TRUE(std::equal(reader.Order(), reader.Order() + 7, kIdentity));
  const Bytes pcm = SpeechLikePcm(320 * 3, 12);
  // Exactly the size needed, 254 bytes, which must be enough.
  Bytes out(44 + 3 * 70);
  int outLen = static_cast<int>(out.size());
  ASSERT_TRUE(reader.BuildBinary(pcm.data(), static_cast<int>(pcm.size()), out.data(), &outLen));
  const std::vector<Packet> frames = EncodeFrames(pcm);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), out.begin() + 44 + static_cast<long>(i * 70)));
  }
}

TEST(WovFile, WriteErrorsAreDetectedAndOnlyWholeRecordsCount) {
  TempDir dir;
  const std::string path = dir.File("limited.wov");
  struct sigaction ignore {}, previous {};
  // Passing the file size limit raises SIGXFSZ, which ends the process by default. While it is
  // ignored, the write fails with an error instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  bool wrote = true;
  int tenths = -1;
  {
    WovFileIO writer(path, 1);
    ASSERT_TRUE(writer.Open());
    // Room for the header, three records and 30 bytes of a fourth.
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. It holds for
    // the whole process, not just for this writer.
    small.rlim_cur = 44 + 3 * 70 + 30;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Bytes pcm = SpeechLikePcm(320 * 10, 3);
    LogCapture log;
    wrote = writer.WriteData(pcm.data(), static_cast<int>(pcm.size()));
    EXPECT_TRUE(log.Contains("WovFileIO::WriteData"));
    // The partly written fourth record must not count: 3 * 20 = 60 ms and 44 + 3 * 70 bytes.
    EXPECT_EQ(writer.DurationMs(), 60);
    EXPECT_EQ(writer.DataSize(), 44u + 210);
    // The header is rewritten inside the first 44 bytes, below the limit, so this succeeds
    // although the data did not fit.
    EXPECT_TRUE(writer.WriteHead(&tenths));
    EXPECT_TRUE(writer.Close());
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(tenths, 0);
  const Bytes file = ReadFileBytes(path);
  EXPECT_EQ(LoadLE32(file.data() + 8), 210u);
  EXPECT_EQ(LoadLE32(file.data() + 12), 60u);
  WovFileIO reader(path, 0);
  ASSERT_TRUE(reader.Open());
  int readTenths = 0;
  // A duration under 100 ms makes ReadHead answer false, yet the header has been taken in and the
  // three records can still be read. A refused chunk order, by contrast, blocks the reading.
  EXPECT_FALSE(reader.ReadHead(&readTenths)) << "60 ms is less than a tenth";
  EXPECT_EQ(reader.DurationMs(), 60);
  EXPECT_EQ(ReadAll(reader).size(), 3u * 640);
}

TEST(WovFile, WritingSlotsRefuseAReaderAndReadingSlotsAWriter) {
  TempDir dir;
  const std::string path = dir.File("w.wov");
  WovFileIO writer(path, 1);
  ASSERT_TRUE(writer.Open());
  int tenths = 0;
  uint8_t buffer[640] = {};
  int len = 640;
  EXPECT_FALSE(writer.ReadHead(&tenths));
  EXPECT_FALSE(writer.ReadData(buffer, &len));
  EXPECT_FALSE(writer.SetRange(0, 1));
  EXPECT_FALSE(writer.WriteData(buffer, -1));
  // A negative length is an error, while 639 bytes are accepted and dropped, since they make no
  // whole block.
  EXPECT_TRUE(writer.WriteData(buffer, 639));
  EXPECT_EQ(writer.DurationMs(), 0);
  ASSERT_TRUE(writer.Close());

  WovFileIO reader(path, 0);
  ASSERT_TRUE(reader.Open());
  EXPECT_FALSE(reader.WriteData(buffer, 640));
  EXPECT_FALSE(reader.WriteHead(&tenths));
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
