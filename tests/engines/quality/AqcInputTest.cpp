// The audio input path on its own: WAV-head sniffing at the start, the
// leading-zero and abnormal-front removals, the sample buffer with the
// modules' consumed mark (full gives 4, or growth with an outside VAD), the
// front and tail copies, the piece checks, and sizes beyond 16 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "AqcFrameTestSupport.h"
#include "engines/quality/AqcInput.h"
#include "engines/quality/AqcWavHead.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::WavHead;

AqcInputSettings Defaults() {
  AqcInputSettings s{};
  s.sampleRateHz = 16000;
  s.maxFramesOnceAppend = 100;
  s.maxFramesTotalAppend = 24000;
  s.frontCheckFrames = 20;
  s.tailCheckFrames = 20;
  s.removeFrontMaxFrameCnt = 10;
  return s;
}

// A signal without zeros, both signs: 1000, -1000, 1001, -1001, ...
std::vector<int16_t> Alternating(uint32_t count, int16_t base = 1000) {
  std::vector<int16_t> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto magnitude = static_cast<int16_t>(base + static_cast<int16_t>(i / 2 % 1000));
    out[i] = (i % 2 == 0) ? magnitude : static_cast<int16_t>(-magnitude);
  }
  return out;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
  }
  void TearDown() override {
    AqcInputRelease(&input);
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
  int32_t Setup(const AqcInputSettings& s) {
    settings = s;
    return AqcInputSetup(&input, runtime, settings);
  }
  // One piece; returns the answer and keeps what is left of it.
  int32_t Write(const uint8_t* data, uint32_t bytes, int32_t status = kAqcPieceMore) {
    last = AqcPiece{data, bytes, status};
    return AqcWriteAudio(&input, &last, settings);
  }
  // `bytes` in pieces of at most 256 bytes; the first failing answer. With
  // `consume` every piece's samples are marked consumed after it.
  int32_t WriteAll(const std::vector<uint8_t>& bytes, bool consume, uint32_t pieceBytes = 256) {
    for (size_t at = 0; at < bytes.size(); at += pieceBytes) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(pieceBytes, bytes.size() - at));
      const int32_t answer = Write(bytes.data() + at, n);
      if (answer != 0) return answer;
      if (consume) input.consumed = input.bufferedSamples;
    }
    return 0;
  }
  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  AqcInput input{};
  AqcInputSettings settings{};
  AqcPiece last{};
};

TEST_F(InputTest, WavHeadsAtTheStart) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    int32_t answer;
    uint32_t appendedBytes;  // of a 256-byte first piece
    uint32_t headerRate;
  };
  std::vector<uint8_t> noRiff = WavHead(44, 1, 16000, 16, 1000);
  std::memcpy(noRiff.data(), "RIFX", 4);
  std::vector<uint8_t> noWave = WavHead(58, 1, 16000, 16, 1000);
  std::memcpy(noWave.data() + 8, "WAVF", 4);
  std::vector<uint8_t> noFmt = WavHead(90, 1, 16000, 16, 1000);
  std::memcpy(noFmt.data() + 12, "fmtx", 4);
  const Case cases[] = {
      {"44 mono 16-bit 16 kHz", WavHead(44, 1, 16000, 16, 1000), 0, 212, 0},
      {"44 stereo", WavHead(44, 2, 16000, 16, 1000), 21, 0, 0},
      {"44 8-bit", WavHead(44, 1, 16000, 8, 1000), 22, 0, 0},
      {"44 stereo 8-bit", WavHead(44, 2, 16000, 8, 1000), 21, 0, 0},
      {"44 8 kHz", WavHead(44, 1, 8000, 16, 1000), 0, 212, 8000},
      {"44 without RIFF", noRiff, 23, 0, 0},
      {"58 mono 16-bit", WavHead(58, 1, 16000, 16, 1000), 0, 198, 0},
      {"58 without WAVE", noWave, 23, 0, 0},
      // Byte rate / rate: 2 for 16-bit mono, so such a head is not 16-bit.
      {"60 mono 16-bit", WavHead(60, 1, 16000, 16, 1000), 22, 0, 0},
      {"60 with rate 0", WavHead(60, 1, 0, 16, 1000), 23, 0, 0},
      {"90 mono 16-bit 11025 Hz", WavHead(90, 1, 11025, 16, 1000), 0, 166, 11025},
      {"90 without fmt", noFmt, 23, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AqcInputRelease(&input);
    ASSERT_EQ(Setup(Defaults()), 0);
    std::vector<uint8_t> piece = c.head;
    const std::vector<uint8_t> audio = PcmBytes(Alternating(128));
    piece.insert(piece.end(), audio.begin(), audio.end());
    piece.resize(256);
    EXPECT_EQ(Write(piece.data(), 256), c.answer);
    if (c.answer != 0) continue;
    EXPECT_EQ(input.curBytes, c.appendedBytes);
    EXPECT_EQ(input.bufferedSamples, c.appendedBytes / 2);
    EXPECT_EQ(input.headerRate, c.headerRate);
    EXPECT_EQ(std::memcmp(input.writePtr, piece.data() + (256 - c.appendedBytes), c.appendedBytes), 0);
  }
}

TEST_F(InputTest, BytesThatAreNoHeadAreAudio) {
  struct Case {
    const char* name;
    std::vector<uint8_t> piece;
    bool notCommonLine;
  };
  std::vector<uint8_t> riffOnly(200, 0);
  std::memcpy(riffOnly.data(), "RIFF", 4);
  std::vector<uint8_t> shortHead = WavHead(44, 1, 16000, 16, 0);
  const Case cases[] = {
      // A head must be followed by audio: exactly 44 bytes are samples (and
      // begin with "RIFF" without a head that fits).
      {"exactly a 44-byte head", shortHead, true},
      {"RIFF without a data tag", riffOnly, true},
      {"four bytes of RIFF", std::vector<uint8_t>{'R', 'I', 'F', 'F'}, false},
      {"plain audio", PcmBytes(Alternating(100)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AqcInputRelease(&input);
    ASSERT_EQ(Setup(Defaults()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Write(c.piece.data(), static_cast<uint32_t>(c.piece.size())), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, c.notCommonLine ? "wav head is not common \n" : "");
    EXPECT_EQ(input.curBytes, c.piece.size());
    EXPECT_EQ(input.headerRate, 0u);
  }
}

TEST_F(InputTest, OnlyTheFirstPieceIsSniffedUntilTheReset) {
  ASSERT_EQ(Setup(Defaults()), 0);
  std::vector<uint8_t> piece = WavHead(44, 1, 16000, 16, 1000);
  piece.resize(256, 0x11);
  ASSERT_EQ(Write(piece.data(), 256), 0);
  EXPECT_EQ(input.curBytes, 212u);
  ASSERT_EQ(Write(piece.data(), 256), 0);
  EXPECT_EQ(input.curBytes, 256u);
  AqcInputReset(&input);
  ASSERT_EQ(Write(piece.data(), 256), 0);
  EXPECT_EQ(input.curBytes, 212u);
  // A stereo head after the start is audio, not 21.
  std::vector<uint8_t> stereo = WavHead(44, 2, 16000, 16, 1000);
  stereo.resize(256, 0x11);
  EXPECT_EQ(Write(stereo.data(), 256), 0);
}

TEST_F(InputTest, LeadingZerosUpToTheLimit) {
  struct Case {
    uint32_t zeros;
    uint32_t maxFrameCnt;
    uint32_t removed;  // samples
  };
  const Case cases[] = {
      {2000, 10, 1600},  // 10 frames of 160
      {500, 10, 500},    // the first non-zero sample ends it
      {1600, 10, 1600},  // exactly the limit
      {2000, 0, 0},
      // 1000 frames: 160000 samples, beyond 16 bits.
      {200000, 1000, 160000},
      {100, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zeros) + " zeros, " + std::to_string(c.maxFrameCnt) + " frames");
    AqcInputRelease(&input);
    AqcInputSettings s = Defaults();
    s.removeFrontZero = 1;
    s.removeFrontMaxFrameCnt = c.maxFrameCnt;
    ASSERT_EQ(Setup(s), 0);
    std::vector<int16_t> samples(c.zeros, 0);
    const std::vector<int16_t> tail = Alternating(3000);
    samples.insert(samples.end(), tail.begin(), tail.end());
    // Later zeros are audio again.
    samples.insert(samples.end(), 300, 0);
    ASSERT_EQ(WriteAll(PcmBytes(samples), true), 0);
    EXPECT_EQ(input.totalSamples, samples.size() - c.removed);
    EXPECT_EQ(input.zeroRemovedBytes, 2 * c.removed);
    EXPECT_EQ(input.zeroDone, -1);
  }
}

TEST_F(InputTest, AbnormalFrontPieces) {
  // Pieces of 100 samples with p positive and q negative samples (the rest
  // zero), written until the removal ends; the count of dropped pieces.
  struct Case {
    uint32_t positive;
    uint32_t negative;
    uint32_t removeFrontZero;
    uint32_t droppedPieces;
  };
  const Case cases[] = {
      {100, 0, 1, 23},   // one sign only: dropped with the zero removal on,
      {100, 0, 0, 0},    // kept without it;
      {0, 100, 1, 23},   // 23 x 200 bytes = 4600 > 4500 ends the removal
      {98, 2, 0, 23},    // 0.98 above 0.97
      {97, 3, 0, 0},     // 0.97 is not above 0.97
      {1, 99, 0, 0},     // 0.01 is not below 0.01
      {50, 50, 1, 0},
      {0, 0, 1, 0},      // zeros only are normal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.positive) + "+ " + std::to_string(c.negative) + "- zero=" +
                 std::to_string(c.removeFrontZero));
    AqcInputRelease(&input);
    AqcInputSettings s = Defaults();
    s.removeFrontExp = 1;
    s.removeFrontZero = c.removeFrontZero;
    s.removeFrontMaxFrameCnt = 0;  // no zero is removed
    ASSERT_EQ(Setup(s), 0);
    std::vector<int16_t> piece(100, 0);
    for (uint32_t i = 0; i < c.positive; ++i) piece[i] = 500;
    for (uint32_t i = 0; i < c.negative; ++i) piece[c.positive + i] = -500;
    const std::vector<uint8_t> bytes = PcmBytes(piece);
    uint32_t dropped = 0;
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(Write(bytes.data(), 200), 0);
      if (last.bytes == 0) ++dropped;
      input.consumed = input.bufferedSamples;
    }
    EXPECT_EQ(dropped, c.droppedPieces);
    EXPECT_EQ(input.expRemovedBytes, 200 * c.droppedPieces);
    EXPECT_EQ(input.totalSamples, 100u * (40 - c.droppedPieces));
    EXPECT_EQ(input.expDone, -1);
  }
}

TEST_F(InputTest, AFullBufferGives4UnlessAnOutsideVadLetsItGrow) {
  struct Case {
    uint32_t rate;
    uint32_t useExternalVad;
    uint32_t piecesThatFit;  // of 128 samples, without consumption
  };
  const Case cases[] = {
      {16000, 0, 250},  // 2 seconds: 32000 samples
      {8000, 0, 125},
      {16000, 2, 250},  // only 1 grows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, vad " + std::to_string(c.useExternalVad));
    AqcInputRelease(&input);
    AqcInputSettings s = Defaults();
    s.sampleRateHz = c.rate;
    s.useExternalVad = c.useExternalVad;
    ASSERT_EQ(Setup(s), 0);
    const std::vector<uint8_t> bytes = PcmBytes(Alternating(128));
    for (uint32_t i = 0; i < c.piecesThatFit; ++i) ASSERT_EQ(Write(bytes.data(), 256), 0) << i;
    EXPECT_EQ(Write(bytes.data(), 256), 4);
    // Consumed samples leave the buffer and make room again.
    input.consumed = 128;
    EXPECT_EQ(Write(bytes.data(), 256), 0);
    EXPECT_EQ(input.droppedSamples, 128u);
    EXPECT_EQ(input.keptSamples, input.capacity - 128);
    EXPECT_EQ(input.bufferedSamples, input.capacity);
  }
  // With 1 the 60-second buffer doubles and keeps every sample.
  AqcInputRelease(&input);
  AqcInputSettings s = Defaults();
  s.useExternalVad = 1;
  ASSERT_EQ(Setup(s), 0);
  EXPECT_EQ(input.capacity, 960000u);
  std::vector<int16_t> ramp(128);
  for (uint32_t i = 0; i < 7600; ++i) {
    for (uint32_t k = 0; k < 128; ++k) ramp[k] = static_cast<int16_t>((i * 128 + k) % 30011);
    const std::vector<uint8_t> bytes = PcmBytes(ramp);
    ASSERT_EQ(Write(bytes.data(), 256), 0) << i;
  }
  EXPECT_EQ(input.capacity, 1920000u);
  ASSERT_EQ(input.bufferedSamples, 7600u * 128);
  for (uint32_t n = 0; n < input.bufferedSamples; n += 997) {
    ASSERT_EQ(input.buffer[n], static_cast<int16_t>(n % 30011)) << n;
  }
}

TEST_F(InputTest, KeptSamplesMoveToTheFront) {
  ASSERT_EQ(Setup(Defaults()), 0);
  std::vector<int16_t> a = Alternating(128, 100);
  std::vector<int16_t> b = Alternating(128, 5000);
  ASSERT_EQ(WriteAll(PcmBytes(a), false), 0);
  input.consumed = 100;
  ASSERT_EQ(WriteAll(PcmBytes(b), false), 0);
  EXPECT_EQ(input.keptSamples, 28u);
  EXPECT_EQ(input.bufferedSamples, 156u);
  EXPECT_EQ(input.droppedSamples, 100u);
  EXPECT_EQ(input.consumed, 0u);
  EXPECT_EQ(input.writePtr, input.buffer + 28);
  EXPECT_EQ(std::memcmp(input.buffer, a.data() + 100, 28 * 2), 0);
  EXPECT_EQ(std::memcmp(input.writePtr, b.data(), 128 * 2), 0);
  // A consumed mark beyond the buffer is refused.
  input.consumed = 157;
  EXPECT_EQ(WriteAll(PcmBytes(b), false), 3);
}

TEST_F(InputTest, PieceChecks) {
  AqcInputSettings s = Defaults();
  ASSERT_EQ(Setup(s), 0);
  const std::vector<uint8_t> bytes = PcmBytes(Alternating(128));
  EXPECT_EQ(Write(bytes.data(), 0), 3);
  EXPECT_EQ(Write(nullptr, 10), 3);
  EXPECT_EQ(AqcWriteAudio(nullptr, &last, settings), 10);
  EXPECT_EQ(AqcWriteAudio(&input, nullptr, settings), 3);
  // With the zero removal running, an empty piece is all gone: 0.
  AqcInputRelease(&input);
  s.removeFrontZero = 1;
  ASSERT_EQ(Setup(s), 0);
  EXPECT_EQ(Write(bytes.data(), 0), 0);
  // An odd byte count appends its whole samples and keeps every byte.
  EXPECT_EQ(Write(bytes.data(), 255), 0);
  EXPECT_EQ(input.curBytes, 255u);
  EXPECT_EQ(input.bufferedSamples, 127u);
  EXPECT_EQ(std::memcmp(input.writePtr, bytes.data(), 255), 0);
  EXPECT_EQ(input.frontSaved, 255u);
  // Pieces longer than (once / 100) x rate bytes: 50 / 100 is 0 bytes.
  AqcInputRelease(&input);
  s = Defaults();
  s.maxFramesOnceAppend = 50;
  ASSERT_EQ(Setup(s), 0);
  EXPECT_EQ(Write(bytes.data(), 2), 3);
}

TEST_F(InputTest, SetupRefusalsLeaveNothing) {
  struct Case {
    uint32_t once;
    uint32_t total;
    int32_t answer;
  };
  const Case cases[] = {{0, 24000, 3}, {100, 0, 3}, {100, 24000, 0}};
  for (const Case& c : cases) {
    AqcInputSettings s = Defaults();
    s.maxFramesOnceAppend = c.once;
    s.maxFramesTotalAppend = c.total;
    const int64_t before = host.OutstandingBlocks();
    EXPECT_EQ(Setup(s), c.answer);
    AqcInputRelease(&input);
    EXPECT_EQ(host.OutstandingBlocks(), before);
  }
  EXPECT_EQ(AqcInputSetup(nullptr, runtime, Defaults()), 10);
  // The buffer (5), then each copy (7).
  const int32_t expected[] = {5, 7, 7};
  for (int64_t k = 1; k <= 3; ++k) {
    const int64_t before = host.OutstandingBlocks();
    host.FailAllocationAt(host.AllocationCalls() + k);
    EXPECT_EQ(Setup(Defaults()), expected[k - 1]) << k;
    host.FailAllocationAt(0);
    EXPECT_EQ(host.OutstandingBlocks(), before) << k;
  }
}

TEST_F(InputTest, FrontAndTailCopies) {
  struct Case {
    uint32_t rate;
    uint32_t checkFrames;
    uint32_t minFrames;
    uint32_t copyBytes;
  };
  const Case cases[] = {
      {16000, 20, 0, 2 * (19 * 160 + 400)},
      {8000, 20, 0, (19 * 160 + 400)},
      {16000, 1, 0, 800},
      {16000, 20, 5, 2 * (24 * 160 + 400)},
      // Beyond 16 bits: 160480 bytes.
      {16000, 500, 0, 2 * (499 * 160 + 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.checkFrames) + "+" + std::to_string(c.minFrames) + " at " + std::to_string(c.rate));
    AqcInputRelease(&input);
    AqcInputSettings s = Defaults();
    s.sampleRateHz = c.rate;
    s.frontCheckFrames = c.checkFrames;
    s.frontMinFrames = c.minFrames;
    s.tailCheckFrames = c.checkFrames;
    s.tailMinFrames = c.minFrames;
    ASSERT_EQ(Setup(s), 0);
    EXPECT_EQ(input.frontBytes, c.copyBytes);
    EXPECT_EQ(input.tailBytes, c.copyBytes);
    // A ramp of 3 copies and an odd part, in pieces of 256 and then of 17.
    std::vector<int16_t> ramp(c.copyBytes * 3 / 2 + 77);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 7 % 65521 - 32760);
    const std::vector<uint8_t> bytes = PcmBytes(ramp);
    const size_t half = bytes.size() / 2;
    ASSERT_EQ(WriteAll(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half)), true), 0);
    ASSERT_EQ(WriteAll(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(half), bytes.end()), true, 17),
              0);
    ASSERT_EQ(input.frontSaved, c.copyBytes);
    ASSERT_EQ(input.tailSaved, c.copyBytes);
    EXPECT_EQ(std::memcmp(input.front, bytes.data(), c.copyBytes), 0);
    EXPECT_EQ(std::memcmp(input.tail, bytes.data() + bytes.size() - c.copyBytes, c.copyBytes), 0);
  }
  // A piece longer than the window takes the window's last bytes.
  AqcInputRelease(&input);
  AqcInputSettings s = Defaults();
  s.frontCheckFrames = 1;
  s.tailCheckFrames = 1;
  s.maxFramesOnceAppend = 100;
  ASSERT_EQ(Setup(s), 0);
  std::vector<int16_t> first = Alternating(100, 10);
  std::vector<int16_t> big = Alternating(1000, 3000);
  ASSERT_EQ(WriteAll(PcmBytes(first), true), 0);
  const std::vector<uint8_t> bigBytes = PcmBytes(big);
  ASSERT_EQ(Write(bigBytes.data(), 2000), 0);
  EXPECT_EQ(input.tailSaved, 800u);
  EXPECT_EQ(std::memcmp(input.tail, bigBytes.data() + 1200, 800), 0);
  EXPECT_EQ(input.frontSaved, 800u);
  EXPECT_EQ(std::memcmp(input.front, PcmBytes(first).data(), 200), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(input.front) + 200, bigBytes.data(), 600), 0);
}

}  // namespace
}  // namespace Corvane::Engines
