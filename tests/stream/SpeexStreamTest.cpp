// The Speex data stream: PCM to records and back, the record walk over
// host data, and frames made by the outside encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "RunProcess.h"
#include "StreamTestSignals.h"
#include "TempDir.h"
#include "api/AvuSpeexStream.h"
#include "api/LogCapture.h"

using namespace avutest;
using namespace Corvane::SoundUtility;

namespace {

// Builds a record: a 4-byte little-endian length, then the frame. `n` is written as given and not
// checked against the frame, so tests can make records whose length lies. The cast to unsigned
// gives negative lengths defined bytes: -5 becomes fb ff ff ff.
std::vector<char> Record(int32_t n, const std::vector<char>& frame) {
  std::vector<char> r;
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((static_cast<uint32_t>(n) >> (8 * i)) & 0xff));
  r.insert(r.end(), frame.begin(), frame.end());
  return r;
}

// Every test gets its own stream with new codec states. Within a test the states carry over from
// call to call, so the order of Encode and Decode calls affects the bytes they produce.
class SpeexStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream = AvuSpeexStream::Create();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->HasStates());
  }
  std::vector<char> Encode(const std::vector<char>& pcm, int length) {
    // Far more room than needed: 13838 bytes for 3200 bytes of PCM, which become 370. The added 1
    // keeps the buffer from being empty when the length is 0.
    std::vector<char> out(static_cast<size_t>(length) * 640 / 148 + 1);
    int capacity = static_cast<int>(out.size());
    // `capacity` goes in as the room and comes back as the bytes written. EXPECT is used because
    // ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(stream->PcmToSpeex(pcm.data(), length, out.data(), &capacity), 0);
    out.resize(static_cast<size_t>(capacity));
    return out;
  }
  // Result, and the capacity afterwards.
  std::pair<int, int> Decode(const std::vector<char>& records, int capacity, std::vector<char>* outPcm = nullptr) {
    // At least one byte is allocated so that a capacity of 0 still comes with a real output
    // pointer.
    std::vector<char> pcm(static_cast<size_t>(std::max(capacity, 1)));
    int inout = capacity;
    const int result = stream->SpeexToPcm(records.data(), static_cast<int>(records.size()), pcm.data(), &inout);
    // After a failure `inout` still holds the room offered, not a decoded length, so the output is
    // left empty.
    if (outPcm) outPcm->assign(pcm.begin(), pcm.begin() + (result == 0 ? inout : 0));
    return {result, inout};
  }
  std::unique_ptr<AvuSpeexStream> stream;
};

}  // namespace

// A block is 640 bytes, or 320 samples, and becomes a 4-byte length plus a 70-byte frame. 3300
// bytes hold five blocks, so 5 * 74 = 370, and the last 100 bytes are dropped; 639 bytes give no
// record, yet the call succeeds.
TEST_F(SpeexStreamTest, ChunksBecomeSeventyFourByteRecords) {
  struct Case {
    int pcmBytes;
    size_t recordBytes;
  };
  // 1650 samples are 3300 bytes, just enough for the longest case.
  const auto pcm = Sine(1650, 8000, 440);
  for (const Case& c : {Case{3200, 370}, Case{3300, 370}, Case{640, 74}, Case{639, 0}, Case{600, 0}, Case{0, 0}}) {
    const auto records = Encode(pcm, c.pcmBytes);
    ASSERT_EQ(records.size(), c.recordBytes) << c.pcmBytes;
    // Starting from -1 shows that the count is really written, also when it is 0.
    int64_t count = -1;
    ASSERT_TRUE(AvuSpeexStream::CountRecords(records.data(), static_cast<int>(records.size()), &count));
    EXPECT_EQ(count, static_cast<int64_t>(c.recordBytes / 74));
    for (size_t r = 0; r < records.size(); r += 74) {
      EXPECT_EQ(std::vector<char>(records.begin() + r, records.begin() + r + 4), (std::vector<char>{70, 0, 0, 0}));
    }
  }
}

TEST_F(SpeexStreamTest, RoundTripKeepsTheSignal) {
  const auto pcm = Sine(16000, 8000, 440);
  std::vector<char> records;
  // 3200 is a multiple of 640, so no samples are lost between the chunks. Ten chunks of 370 bytes
  // make the 3700 checked below, and their 50 records decode to 50 * 640 = 32000 bytes.
  for (size_t at = 0; at < pcm.size(); at += 3200) {
    const auto part = Encode(std::vector<char>(pcm.begin() + at, pcm.begin() + at + 3200), 3200);
    records.insert(records.end(), part.begin(), part.end());
  }
  ASSERT_EQ(records.size(), 3700u);
  std::vector<char> decoded;
  ASSERT_EQ(Decode(records, 32000, &decoded), std::make_pair(0, 32000));
  // The codec delays the signal; compare the level of the second half.
  double in = 0;
  double out = 0;
  for (size_t i = 8000; i < 16000; ++i) {
    in += std::pow(SampleOf(pcm, i), 2);
    out += std::pow(SampleOf(decoded, i), 2);
  }
  EXPECT_NEAR(10 * std::log10(out / in), 0.0, 1.0);
}

TEST_F(SpeexStreamTest, TooLittleRoomFailsAndLeavesTheCapacity) {
  LogCapture log;
  const auto pcm = Sine(1600, 8000, 440);
  std::vector<char> out(400);
  // One byte short of the 370 that five records need.
  int capacity = 369;
  EXPECT_EQ(stream->PcmToSpeex(pcm.data(), 3200, out.data(), &capacity), 1);
  EXPECT_EQ(capacity, 369);
  EXPECT_TRUE(LogCapture::Contains(log.Take(), "W2 pcm to spx error!dest data size not enough"));

  const auto records = Encode(pcm, 3200);
  EXPECT_EQ(Decode(records, 3200).first, 0);
  // Five records decode to 3200 bytes, so 3000 is too little. The capacity must come back as it
  // went in.
  EXPECT_EQ(Decode(records, 3000), std::make_pair(1, 3000));
  EXPECT_TRUE(LogCapture::Contains(log.Take(), "W2 spx to pcm error!dest data size not enough"));
  // Three stray bytes after the last record are ignored.
  auto stray = records;
  // Three bytes can't hold even the 4-byte length of another record.
  stray.insert(stray.end(), {1, 2, 3});
  EXPECT_EQ(Decode(stray, 3200), std::make_pair(0, 3200));
  EXPECT_EQ(Decode({}, 0), std::make_pair(0, 0));
}

TEST_F(SpeexStreamTest, BadHostRecordsAnswerOneWithoutACrash) {
  const std::vector<char> frame70(70, 0x11);
  // One valid record of 74 bytes, used in front of a broken one and as valid input for the
  // null-argument calls.
  const auto good = Encode(Sine(320, 8000, 440), 640);
  struct Case {
    const char* name;
    std::vector<char> data;
  };
  // The 401-byte frame is complete, so there it is the length itself that is refused. In the mixed
  // case one bad record fails the whole call, although the first one is good.
  std::vector<Case> cases = {
      {"N = 100000", Record(100000, frame70)},
      {"N = -5", Record(-5, frame70)},
      {"N = 401", Record(401, std::vector<char>(401, 0))},
      {"truncated record", Record(70, std::vector<char>(30, 0))},
      {"a good record, then a truncated one", [&] {
         auto d = good;
         auto bad = Record(70, std::vector<char>(69, 0));
         d.insert(d.end(), bad.begin(), bad.end());
         return d;
       }()},
      {"N = 0: no frame to decode", Record(0, {})},
      {"N = INT_MIN", Record(std::numeric_limits<int32_t>::min(), frame70)},
  };
  for (const Case& c : cases) {
    // A megabyte is ample for these records, so the answer 1 comes from the data and not from a
    // lack of room.
    EXPECT_EQ(Decode(c.data, 1 << 20), std::make_pair(1, 1 << 20)) << c.name;
  }
  int64_t count = 7;
  EXPECT_FALSE(AvuSpeexStream::CountRecords(cases[0].data.data(), static_cast<int>(cases[0].data.size()), &count));
  // A failed count must leave the caller's variable untouched.
  EXPECT_EQ(count, 7);
  EXPECT_FALSE(AvuSpeexStream::CountRecords(nullptr, 10, &count));
  int capacity = 640;
  EXPECT_EQ(stream->SpeexToPcm(nullptr, 10, nullptr, &capacity), 1);
  EXPECT_EQ(stream->SpeexToPcm(good.data(), static_cast<int>(good.size()), nullptr, nullptr), 1);
  EXPECT_EQ(stream->PcmToSpeex(nullptr, 640, nullptr, &capacity), 1);
  EXPECT_EQ(stream->PcmToSpeex(good.data(), -1, nullptr, &capacity), 1);
  EXPECT_EQ(capacity, 640);
}

TEST_F(SpeexStreamTest, EncoderAndDecoderRunOnTwoThreadsAtOnce) {
  // The worker encodes while the host decodes: with a shared bit buffer the
  // decoded PCM would differ from a decoder that runs alone.
  const auto pcm = Sine(1600, 8000, 440);
  const auto records = Encode(pcm, 3200);
  // The decoder's state moves on with each call, so repeated decoding of the same records need not
  // give the same PCM. The reference therefore runs the same 100 calls from a new state, and round
  // i is compared with round i.
  auto reference = AvuSpeexStream::Create();
  std::vector<std::vector<char>> expected;
  for (int i = 0; i < 100; ++i) {
    std::vector<char> out(3200);
    int capacity = 3200;
    ASSERT_EQ(reference->SpeexToPcm(records.data(), 370, out.data(), &capacity), 0);
    expected.push_back(out);
  }
  std::thread worker([&] {
    // The worker only encodes and the main thread only decodes, so each codec direction is used by
    // one thread.
    for (int i = 0; i < 100; ++i) Encode(pcm, 3200);
  });
  for (int i = 0; i < 100; ++i) {
    std::vector<char> out;
    ASSERT_EQ(Decode(records, 3200, &out).first, 0);
    ASSERT_EQ(out, expected[static_cast<size_t>(i)]) << i;
  }
  worker.join();
}

namespace {

// Runs an outside tool from /usr/bin, its output dropped; its exit code.
int RunTool(std::vector<std::string> args) {
  // `args` must not be empty: its first entry is the bare tool name and is replaced by the full
  // path. The vector is passed by value, so the caller's list stays as it was.
  args[0] = "/usr/bin/" + args[0];
  return RunProcess(args).exitCode;
}

// The packets of an Ogg stream, by the pages' lacing values.
std::vector<std::vector<char>> OggPackets(const std::vector<char>& ogg) {
  std::vector<std::vector<char>> packets;
  std::vector<char> current;
  size_t at = 0;
  while (at + 27 <= ogg.size() && std::string(ogg.data() + at, 4) == "OggS") {
    // Byte 26 of the 27-byte header is the number of lacing values, which follow it directly; the
    // body starts after them.
    const size_t segments = static_cast<uint8_t>(ogg[at + 26]);
    size_t body = at + 27 + segments;
    for (size_t s = 0; s < segments && body <= ogg.size(); ++s) {
      const size_t lace = static_cast<uint8_t>(ogg[at + 27 + s]);
      // In a file cut short, only the packets completed so far are returned.
      if (body + lace > ogg.size()) return packets;
      current.insert(current.end(), ogg.begin() + body, ogg.begin() + body + lace);
      body += lace;
      // A value of 255 means the packet goes on; a smaller one ends it. A 70-byte frame is the
      // single value 70, while 300 bytes would be 255 and then 45.
      if (lace < 255) {
        packets.push_back(current);
        current.clear();
      }
    }
    at = body;
  }
  return packets;
}

}  // namespace

TEST_F(SpeexStreamTest, FramesOfTheOutsideEncoderDecodeAsRecords) {
  if (RunTool({"speexenc", "--version"}) != 0 || RunTool({"sox", "--version"}) != 0) {
    GTEST_SKIP() << "speexenc or sox is missing";
  }
  TempDir dir;
  const std::string wav = dir.path() + "/tone.wav";
  const std::string spx = dir.path() + "/tone.spx";
  ASSERT_EQ(RunTool({"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed-integer", wav, "synth", "1",
                     "sine", "440", "vol", "0.25"}),
            0);
  ASSERT_EQ(RunTool({"speexenc", "-w", "--quality", "8", wav, spx}), 0);
  std::ifstream file(spx, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<char> ogg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto packets = OggPackets(ogg);
  // More than 40 packets also means at least 39 frames, or 12480 samples, which covers the range
  // up to 12000 that the level check below reads.
  ASSERT_GT(packets.size(), 40u);  // header, comments, then 50 frames
  std::vector<char> records;
  // Starts at 2 to pass over the header and comment packets, which hold no audio.
  for (size_t p = 2; p < packets.size(); ++p) {
    // The outside encoder at the same settings writes the same 70-byte frames.
    ASSERT_EQ(packets[p].size(), 70u) << p;
    const auto r = Record(70, packets[p]);
    records.insert(records.end(), r.begin(), r.end());
  }
  std::vector<char> decoded;
  // Exactly the room needed, 640 bytes for each frame, so the test also shows that an exact fit is
  // accepted.
  const int capacity = static_cast<int>((packets.size() - 2) * 640);
  ASSERT_EQ(Decode(records, capacity, &decoded), std::make_pair(0, capacity));
  // A 440 Hz sine at a quarter of full scale comes back at its level.
  double energy = 0;
  // Only the middle 8000 samples are summed, to keep the codec's start-up and the end of the tone
  // out of the level.
  for (size_t i = 4000; i < 12000; ++i) energy += std::pow(SampleOf(decoded, i), 2);
  // The energy of a sine is its sample count times half the squared amplitude, here 8000 *
  // 8191.75^2 / 2.
  const double expected = 8000.0 * std::pow(0.25 * 32767, 2) / 2;
  EXPECT_NEAR(10 * std::log10(energy / expected), 0.0, 1.0);
}
