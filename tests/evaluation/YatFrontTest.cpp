// The audio front-end: dither, queue limits, framing at every input rate
// (windows and 8 kHz windows against the stream dithered and converted
// outside the queue), the full converted ring, the response-time table,
// the level checks, the drain and read-out orders, and allocation failures.
// Expected values come from the definitions: the dither as an exact
// rational, the converters' input/output counts from their step tables,
// the detector's time-out 20 frames after responseFrames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/frontend/YatDitherTable.h"
#include "evaluation/frontend/YatFront.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalCoreInstance;

namespace {

using Samples = std::vector<int16_t>;

// Dither definition: v * 935754577 / 2^41 truncated toward zero, 0 -> +1,
// added when the sum stays within int16.
int16_t ModelDither(int16_t x, uint32_t pos) {
  const double v = YatDitherTable()[pos % kYatDitherTableSize];
  double d = std::trunc(v * 935754577.0 / std::ldexp(1.0, 41));
  if (d == 0.0) d = 1.0;
  const double sum = x + d;
  return (sum < -32768.0 || sum > 32767.0) ? x : static_cast<int16_t>(sum);
}

Samples ModelDithered(const Samples& in, uint32_t startPos) {
  Samples out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = ModelDither(in[i], static_cast<uint32_t>(startPos + i));
  return out;
}

Samples Noise(size_t n, int32_t amplitude, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> dist(-amplitude, amplitude);
  Samples s(n);
  for (int16_t& x : s) x = static_cast<int16_t>(dist(gen));
  return s;
}

// Outputs of a converter from its definition: decimators give an output on
// inputs 0, M, 2M ...; the rational kind takes `skip` inputs before each
// output, then the step of the branch just used.
uint64_t ConverterOutputs(uint32_t inRate, uint64_t inputs) {
  struct Rational {
    uint32_t rate;
    std::vector<uint32_t> steps;
    uint32_t phase, skip;
  };
  if (inRate == 32000) return (inputs + 1) / 2;
  const Rational r = inRate == 44100 ? Rational{44100, {2, 3, 3, 3}, 1, 2}
                                     : Rational{22050, {1, 1, 2, 1, 1, 2, 1, 2}, 1, 1};
  uint64_t outputs = 0, left = inputs;
  uint32_t phase = r.phase, skip = r.skip;
  while (left >= skip) {
    left -= skip;
    ++outputs;
    skip = r.steps[phase];
    phase = (phase + 1) % static_cast<uint32_t>(r.steps.size());
  }
  return outputs;
}

// A front-end in the instance's own area, 300 bytes of configuration with
// unit scales.
struct Front {
  explicit Front(uint32_t rateHz = 16000, bool vadOn = false, uint16_t* contour = nullptr,
                 uint32_t contourFrames = 0) {
    for (uint32_t d = 0; d < kYatFeatureDims; ++d) {
      config[kYatScaleOffset + 4 * d] = 0xFF;
      config[kYatScaleOffset + 4 * d + 1] = 0x7F;
      config[kYatShiftOffset + 2 * d] = 17;
    }
    front = new (inst.instance->frontEndArea) YatFront;
    EXPECT_EQ(YatFrontCreate(front, inst.core(), config), qvORVU_OK);
    EXPECT_EQ(YatFrontSetSampleRate(front, rateHz), qvORVU_OK);
    EXPECT_EQ(YatFrontSetVad(front, vadOn), qvORVU_OK);
    EXPECT_EQ(YatFrontSetResponseTime(front, -1), qvORVU_OK);
    EXPECT_EQ(YatFrontReset(front, contour, contourFrames), qvORVU_OK);
  }
  ~Front() { YatFrontDestroy(front); }

  // Appends in blocks of `block`, draining after each; the statuses other
  // than 0 are collected.
  std::vector<OrvuCode> Feed(const Samples& s, size_t block = 4000) {
    std::vector<OrvuCode> statuses;
    for (size_t at = 0; at < s.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min(block, s.size() - at));
      EXPECT_EQ(YatFrontAppendAudio(front, s.data() + at, n), qvORVU_OK);
      for (OrvuCode c = YatFrontDrain(front); c != qvORVU_OK; c = YatFrontDrain(front)) statuses.push_back(c);
    }
    return statuses;
  }

  EvalCoreInstance inst;
  uint8_t config[kYatFrontConfigBytes] = {};
  YatFront* front = nullptr;
};

TEST(YatFront, DitherEdgeCases) {
  const int16_t* table = YatDitherTable();
  uint32_t zeroAt = 0, positiveAt = 0, negativeAt = 0;
  for (uint32_t i = 0; i < kYatDitherTableSize; ++i) {
    const int16_t d = YatDitherScaled(table[i]);
    const double exact = std::trunc(table[i] * 935754577.0 / std::ldexp(1.0, 41));
    if (exact == 0.0 && table[i] != 0 && zeroAt == 0) zeroAt = i + 1;
    if (d > 1 && positiveAt == 0) positiveAt = i + 1;
    if (d < 0 && negativeAt == 0) negativeAt = i + 1;
  }
  ASSERT_TRUE(zeroAt && positiveAt && negativeAt);
  struct Case {
    const char* what;
    int16_t sample;
    uint32_t pos;
    int16_t expected;
  } cases[] = {
      {"scaled 0 adds +1", 0, zeroAt - 1, 1},
      {"32767 with a positive dither stays", 32767, positiveAt - 1, 32767},
      {"-32768 with a negative dither stays", -32768, negativeAt - 1, -32768},
      {"positive dither", 100, positiveAt - 1, static_cast<int16_t>(100 + YatDitherScaled(table[positiveAt - 1]))},
      {"position 480000 wraps to 0", 0, kYatDitherTableSize, YatDitherScaled(table[0])},
      {"last position", 0, kYatDitherTableSize - 1, YatDitherScaled(table[kYatDitherTableSize - 1])},
  };
  Front f;
  for (const Case& c : cases) {
    f.front->queue.ditherPos = c.pos;
    int16_t out = 0;
    ASSERT_EQ(YatDither(&f.front->queue, &c.sample, &out, 1), qvORVU_OK) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
    EXPECT_EQ(out, ModelDither(c.sample, c.pos)) << c.what;
    EXPECT_EQ(f.front->queue.ditherPos, (c.pos % kYatDitherTableSize) + 1) << c.what;
  }

  // A block of zeros becomes mostly ones (27 % zeros plus 12 % at +1).
  f.front->queue.ditherPos = 0;
  Samples zeros(20000, 0), out(zeros.size());
  ASSERT_EQ(YatDither(&f.front->queue, zeros.data(), out.data(), 20000), qvORVU_OK);
  EXPECT_EQ(out, ModelDithered(zeros, 0));
  std::vector<uint32_t> histogram(17, 0);
  for (int16_t v : out) histogram[v + 8] += 1;
  EXPECT_EQ(histogram[8], 0u);
  for (uint32_t v = 0; v < 17; ++v) EXPECT_LE(histogram[v], histogram[9]) << static_cast<int32_t>(v) - 8;
  EXPECT_GT(histogram[9], 20000u * 35 / 100);

  // After 480000 samples the table starts again; the end of audio as well.
  f.front->queue.ditherPos = 0;
  Samples block(80000, 0), sink(80000);
  for (uint32_t b = 0; b < kYatDitherTableSize / 80000; ++b) {
    ASSERT_EQ(YatDither(&f.front->queue, block.data(), sink.data(), 80000), qvORVU_OK);
  }
  ASSERT_EQ(YatDither(&f.front->queue, block.data(), sink.data(), 3), qvORVU_OK);
  EXPECT_EQ(Samples(sink.begin(), sink.begin() + 3), ModelDithered(Samples(3, 0), 0));
  EXPECT_EQ(f.front->queue.ditherPos, 3u);
  YatFrontEndAudio(f.front);
  EXPECT_EQ(f.front->queue.ditherPos, 0u);
  EXPECT_EQ(f.front->endOfAudio, kYatFlagSet);

  // Limits of the dither step itself.
  EXPECT_EQ(YatDither(&f.front->queue, block.data(), sink.data(), 0), qvORVU_OK);
  EXPECT_EQ(YatDither(nullptr, block.data(), sink.data(), 1), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDither(&f.front->queue, nullptr, sink.data(), 1), qvORVU_ERR_ARGUMENT);
  Samples big(kYatQueueCapacity, 0), bigOut(kYatQueueCapacity);
  EXPECT_EQ(YatDither(&f.front->queue, big.data(), bigOut.data(), kYatQueueCapacity), qvORVU_ERR_ARGUMENT);
}

TEST(YatFront, AppendLimits) {
  struct Case {
    const char* what;
    uint32_t queued;
    uint32_t count;
    OrvuCode expected;
  } cases[] = {
      {"81919 into an empty queue", 0, 81919, qvORVU_OK},
      {"81920 refused by the dither step", 0, 81920, qvORVU_ERR_ARGUMENT},
      {"0 into an empty queue", 0, 0, qvORVU_BUFFERFULL},
      {"0 into a non-empty queue", 5, 0, qvORVU_OK},
      {"up to 81919", 81000, 919, qvORVU_OK},
      {"to 81920", 81000, 920, qvORVU_BUFFERFULL},
      {"one more than a full queue", 81919, 1, qvORVU_BUFFERFULL},
  };
  const Samples s = Noise(kYatQueueCapacity, 1000, 7);
  for (const Case& c : cases) {
    Front f;
    if (c.queued > 0) {
      ASSERT_EQ(YatFrontAppendAudio(f.front, s.data(), c.queued), qvORVU_OK) << c.what;
    }
    const uint32_t pos = f.front->queue.ditherPos;
    EXPECT_EQ(YatFrontAppendAudio(f.front, s.data(), c.count), c.expected) << c.what;
    const uint32_t level = YatQueueLevel(f.front->queue.write, f.front->queue.read, kYatQueueCapacity);
    EXPECT_EQ(level, c.queued + (c.expected == qvORVU_OK ? c.count : 0)) << c.what;
    // Dither moves only for a block that was queued.
    EXPECT_EQ(f.front->queue.ditherPos, pos + (c.expected == qvORVU_OK ? c.count : 0)) << c.what;
  }
  Front f;
  EXPECT_EQ(YatFrontAppendAudio(nullptr, s.data(), 1), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontAppendAudio(f.front, nullptr, 1), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatQueueAppend(nullptr, s.data(), 1), qvORVU_ERR_STATE);
  EXPECT_EQ(YatQueueAppend(&f.front->queue, nullptr, 1), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatQueueAppend(&f.front->queue, s.data(), 0), qvORVU_BUFFERFULL);
}

// The caller's block is const: it stays as it was, and a refused block given
// again is queued with the dither it would have had the first time.
TEST(YatFront, RefusedBlockIsNotDitheredAndRetriesCleanly) {
  Front f;
  const Samples first = Noise(81000, 8000, 11), second = Noise(4000, 8000, 12);
  Samples secondCopy = second;
  ASSERT_EQ(YatFrontAppendAudio(f.front, first.data(), 81000), qvORVU_OK);
  EXPECT_EQ(YatFrontAppendAudio(f.front, secondCopy.data(), 4000), qvORVU_BUFFERFULL);
  EXPECT_EQ(secondCopy, second);
  EXPECT_EQ(YatFrontDrain(f.front), qvORVU_OK);  // frees all but the last 680 samples
  ASSERT_EQ(YatFrontAppendAudio(f.front, secondCopy.data(), 4000), qvORVU_OK);
  EXPECT_EQ(secondCopy, second);
  Samples all = first;
  all.insert(all.end(), second.begin(), second.end());
  const Samples model = ModelDithered(all, 0);
  const YatAudioQueue& q = f.front->queue;
  const uint32_t level = YatQueueLevel(q.write, q.read, kYatQueueCapacity);
  for (uint32_t i = 0; i < level; ++i) {
    ASSERT_EQ(q.ring[(q.read + i) % kYatQueueCapacity], model[all.size() - level + i]) << i;
  }
}

// Windows of 800 every 160 converted samples; the 8 kHz window follows the
// 16 kHz stream halved. References: the stream dithered by the definition,
// converted in 128-sample chunks by converters of our own, and the output
// counts of the converters' step tables.
TEST(YatFront, FramingAtEachRate) {
  struct Case {
    uint32_t rate;
    uint32_t inputs;
    uint32_t block;
  } cases[] = {
      {16000, 799, 799},     {16000, 800, 800},     {16000, 959, 300},  {16000, 960, 960},
      {16000, 300001, 1237}, {22050, 60000, 4111},  {32000, 64000, 999}, {44100, 90000, 4410},
      {44100, 1700, 1700},   {32000, 1727, 1727},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.inputs << " samples");
    Front f(c.rate);
    const Samples input = Noise(c.inputs, 12000, c.rate + c.inputs);
    const Samples dithered = ModelDithered(input, 0);
    Samples stream16k;
    if (c.rate == 16000) {
      stream16k = dithered;
    } else {
      YatRateConv conv;
      ASSERT_EQ(YatRateConvInit(&conv, c.rate, 16000), qvORVU_OK);
      for (size_t at = 0; at + kYatConvChunk <= dithered.size(); at += kYatConvChunk) {
        int16_t out[kYatConvChunk];
        uint32_t n = kYatConvChunk;
        ASSERT_EQ(YatRateConvRun(&conv, dithered.data() + at, kYatConvChunk, out, &n, nullptr, nullptr), qvORVU_OK);
        stream16k.insert(stream16k.end(), out, out + n);
      }
      EXPECT_EQ(stream16k.size(), ConverterOutputs(c.rate, dithered.size() / kYatConvChunk * kYatConvChunk));
    }
    Samples stream8k(stream16k.size() / 2 + 1);
    {
      YatRateConv half;
      ASSERT_EQ(YatRateConvInit(&half, 16000, 8000), qvORVU_OK);
      uint32_t n = static_cast<uint32_t>(stream8k.size());
      if (!stream16k.empty()) {
        ASSERT_EQ(YatRateConvRun(&half, stream16k.data(), static_cast<uint32_t>(stream16k.size()), stream8k.data(),
                                 &n, nullptr, nullptr),
                  qvORVU_OK);
      }
    }
    const uint64_t expectedFrames = stream16k.size() >= 800 ? (stream16k.size() - 800) / 160 + 1 : 0;

    uint64_t frames = 0;
    for (size_t at = 0; at < input.size(); at += c.block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(c.block, input.size() - at));
      ASSERT_EQ(YatFrontAppendAudio(f.front, input.data() + at, n), qvORVU_OK);
      for (;;) {
        const OrvuCode code = YatFrontStepFrame(f.front);
        if (code == qvORVU_BUFFEREMPTY) break;
        ASSERT_EQ(code, qvORVU_OK);
        const YatAudioQueue& q = f.front->queue;
        ASSERT_LT(frames, expectedFrames);
        for (uint32_t i = 0; i < kYatFrameLength; ++i) ASSERT_EQ(q.frame[i], stream16k[160 * frames + i]) << i;
        for (uint32_t i = 0; i < kYatWin8kLength; ++i) ASSERT_EQ(q.win8k[i], stream8k[80 * frames + i]) << i;
        ++frames;
      }
    }
    EXPECT_EQ(frames, expectedFrames);
    EXPECT_EQ(f.front->frameCount, expectedFrames);
    EXPECT_EQ(f.front->queue.win8kCount, expectedFrames);
  }
}

TEST(YatFront, RatesTheConverterDoesNotTake) {
  for (uint32_t rate : {11025u, 48000u, 8000u, 0u, 16001u}) {
    Front f;
    ASSERT_EQ(YatFrontSetSampleRate(f.front, rate), qvORVU_OK);
    EXPECT_EQ(YatFrontReset(f.front, nullptr, 0), qvORVU_ERR_ARGUMENT) << rate;
    const int64_t live = f.inst.Live();
    EXPECT_EQ(YatFrontReset(f.front, nullptr, 0), qvORVU_ERR_ARGUMENT) << rate;
    EXPECT_EQ(f.inst.Live(), live) << rate;  // no converted ring for a refused pair
  }
}

// A converted ring without room for a chunk stops the conversion; the input
// stays queued and every sample arrives, in order.
TEST(YatFront, FullConvertedRingKeepsTheInput) {
  Front f(32000);
  const Samples input = Noise(3 * 81000, 9000, 5);
  const Samples dithered = ModelDithered(input, 0);
  YatRateConv conv;
  ASSERT_EQ(YatRateConvInit(&conv, 32000, 16000), qvORVU_OK);
  Samples stream16k(dithered.size() / 2 + 1);
  uint32_t n = static_cast<uint32_t>(stream16k.size());
  const uint32_t converted = static_cast<uint32_t>(dithered.size() / 128 * 128);
  ASSERT_EQ(YatRateConvRun(&conv, dithered.data(), converted, stream16k.data(), &n, nullptr, nullptr), qvORVU_OK);
  stream16k.resize(n);

  uint64_t frames = 0;
  auto step = [&]() {
    const OrvuCode code = YatFrontStepFrame(f.front);
    if (code == qvORVU_BUFFEREMPTY) return false;
    EXPECT_EQ(code, qvORVU_OK);
    for (uint32_t i = 0; i < kYatFrameLength; i += 7) {
      EXPECT_EQ(f.front->queue.frame[i], stream16k[160 * frames + i]) << frames << " " << i;
    }
    ++frames;
    return true;
  };
  for (uint32_t b = 0; b < 3; ++b) {
    ASSERT_EQ(YatFrontAppendAudio(f.front, input.data() + 81000 * b, 81000), qvORVU_OK) << b;
    ASSERT_TRUE(step());
  }
  const YatAudioQueue& q = f.front->queue;
  // The third block could not be converted at once: it waits in the ring.
  EXPECT_GT(YatQueueLevel(q.write, q.read, kYatQueueCapacity), 60000u);
  EXPECT_GT(YatQueueLevel(q.write16k, q.read16k, kYatQueueCapacity), kYatQueueCapacity - 1 - 128 - 160);
  while (step()) {
  }
  EXPECT_EQ(frames, (stream16k.size() - 800) / 160 + 1);
}

TEST(YatFront, DiscardAndResponseTimeSettings) {
  struct Discard {
    uint32_t rate;
    int32_t ms;
    OrvuCode code;
    uint32_t discard;
  } discards[] = {
      {16000, 250, qvORVU_OK, 4000},
      {44100, 1, qvORVU_OK, 44},
      {22050, 0, qvORVU_OK, 0},
      // 44100 x 100000 passes 32 bits; the product is formed wider.
      {44100, 100000, qvORVU_OK, 4410000},
      {44100, INT32_MAX, qvORVU_OK, UINT32_MAX},
      {16000, -1, qvORVU_ERR_ARGUMENT, 0},
  };
  for (const Discard& d : discards) {
    Front f;
    ASSERT_EQ(YatFrontSetSampleRate(f.front, d.rate), qvORVU_OK);
    EXPECT_EQ(YatFrontSetDiscard(f.front, d.ms), d.code) << d.rate << " " << d.ms;
    EXPECT_EQ(f.front->queue.discard, d.discard) << d.rate << " " << d.ms;
    ASSERT_EQ(YatFrontReset(f.front, nullptr, 0), qvORVU_OK);
    EXPECT_EQ(f.front->queue.discardLeft, d.discard);
  }
  EXPECT_EQ(YatFrontSetDiscard(nullptr, 10), qvORVU_ERR_ARGUMENT);

  struct Response {
    int32_t ms;
    OrvuCode code;
    int32_t frames;
  } responses[] = {{-2, qvORVU_ERR_ARGUMENT, 123}, {-1, qvORVU_OK, -1},    {0, qvORVU_OK, 400},
                   {3999, qvORVU_OK, 400},         {4000, qvORVU_OK, 400}, {4005, qvORVU_OK, 400},
                   {4010, qvORVU_OK, 401},         {6000, qvORVU_OK, 600}};
  for (const Response& r : responses) {
    Front f;
    f.front->energyVad.responseFrames = 123;
    EXPECT_EQ(YatFrontSetResponseTime(f.front, r.ms), r.code) << r.ms;
    EXPECT_EQ(f.front->energyVad.responseFrames, r.frames) << r.ms;
  }
  EXPECT_EQ(YatFrontSetResponseTime(nullptr, 0), qvORVU_ERR_ARGUMENT);
}

// Silence (dither alone: energy 390 in every frame) with the detector on:
// the time-out comes in the frame that brings the detector's count to
// responseFrames + 20 (its 20 frames of look-ahead), never with -1.
TEST(YatFront, ResponseTimeOutThroughTheDrain) {
  struct Case {
    int32_t ms;
    int64_t timeoutFrame;  // frameCount at the status; -1 none
  } cases[] = {{-1, -1}, {0, 420}, {3999, 420}, {4010, 421}, {5000, 520}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    Front f(16000, true);
    ASSERT_EQ(YatFrontSetResponseTime(f.front, c.ms), qvORVU_OK);
    const Samples silence(800 + 160 * 599, 0);
    std::vector<uint32_t> at;
    for (size_t pos = 0; pos < silence.size(); pos += 8000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(8000, silence.size() - pos));
      ASSERT_EQ(YatFrontAppendAudio(f.front, silence.data() + pos, n), qvORVU_OK);
      for (OrvuCode code = YatFrontDrain(f.front); code != qvORVU_OK; code = YatFrontDrain(f.front)) {
        ASSERT_EQ(code, qvORVU_RESPONSETIMEOUT);
        at.push_back(f.front->frameCount);
        break;
      }
      if (!at.empty()) break;
    }
    if (c.timeoutFrame < 0) {
      EXPECT_TRUE(at.empty());
      EXPECT_EQ(f.front->frameCount, 600u);
    } else {
      ASSERT_EQ(at.size(), 1u);
      EXPECT_EQ(at[0], c.timeoutFrame);
      EXPECT_EQ(f.front->finished, kYatFlagSet);
      YatFrontEndAudio(f.front);
      EXPECT_EQ(YatFrontDrain(f.front), qvORVU_DONE);
    }
  }
}

// After the end of audio: the low voice first, then the frames up to the
// time-out, then done. A time-out does not close the utterance's mean, so
// the read-out stops (19) at the first frame not normalised, before the
// last four decided frames, and stays there.
TEST(YatFront, TimeOutAfterTheEnd) {
  Front f(16000, true);
  ASSERT_EQ(YatFrontSetResponseTime(f.front, 0), qvORVU_OK);
  const Samples silence(800 + 160 * 449, 0);
  ASSERT_EQ(YatFrontAppendAudio(f.front, silence.data(), static_cast<uint32_t>(silence.size())), qvORVU_OK);
  YatFrontEndAudio(f.front);
  EXPECT_EQ(YatFrontDrain(f.front), qvORVU_LOWVOICE);
  EXPECT_EQ(f.front->frameCount, 0u);
  EXPECT_EQ(YatFrontDrain(f.front), qvORVU_RESPONSETIMEOUT);
  EXPECT_EQ(f.front->frameCount, 420u);
  EXPECT_EQ(YatFrontDrain(f.front), qvORVU_DONE);
  EXPECT_EQ(f.front->frameCount, 420u);
  YatFeatureOut out{};
  uint32_t read = 0;
  OrvuCode code;
  while ((code = YatFrontReadFeature(f.front, &out)) == qvORVU_OK) ++read;
  EXPECT_EQ(code, qvORVU_BUFFEREMPTY);
  EXPECT_LE(read, 416u);
  EXPECT_EQ(YatFrontReadFeature(f.front, &out), qvORVU_BUFFEREMPTY);
}

// Level checks on samples 240..399 of each window, each input sample once:
// 20 samples above 30000 set highVoice (and, as samples above 3000, clear
// lowVoice); the drain reports after the end of audio, at most once each,
// highVoice first, and goes on to the remaining frames on the next call.
TEST(YatFront, LevelChecksAfterTheEnd) {
  struct Case {
    const char* what;
    int16_t value;
    uint32_t count;
    uint32_t firstAt;  // stream position of the first marked sample
    uint32_t spacing;
    std::vector<OrvuCode> afterEnd;
  } cases[] = {
      {"20 loud", 31000, 20, 1000, 37, {qvORVU_HIGHVOICE, qvORVU_DONE}},
      {"20 loud, one per hop", 31000, 20, 300, 160, {qvORVU_HIGHVOICE, qvORVU_DONE}},
      {"19 loud", 31000, 19, 1000, 37, {qvORVU_LOWVOICE, qvORVU_DONE}},
      {"20 loud before any window's sample 240", 31000, 20, 0, 12, {qvORVU_LOWVOICE, qvORVU_DONE}},
      {"20 negative peaks", -31000, 20, 1000, 37, {qvORVU_LOWVOICE, qvORVU_DONE}},
      {"20 voice, none loud", 20000, 20, 1000, 37, {qvORVU_DONE}},
      {"19 voice", 20000, 19, 1000, 37, {qvORVU_LOWVOICE, qvORVU_DONE}},
      {"nothing above 3000", 0, 0, 0, 1, {qvORVU_LOWVOICE, qvORVU_DONE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Front f;
    Samples first = Noise(16000, 2000, 3);  // 96 frames, all below 3000 with dither
    for (uint32_t i = 0; i < c.count; ++i) first[c.firstAt + i * c.spacing] = c.value;
    EXPECT_TRUE(f.Feed(first).empty());
    const uint32_t framesBefore = f.front->frameCount;
    EXPECT_EQ(framesBefore, (16000u - 800) / 160 + 1);
    // 3200 more samples: 20 more frames are pending at the end of audio.
    const Samples second = Noise(3200, 2000, 4);
    ASSERT_EQ(YatFrontAppendAudio(f.front, second.data(), 3200), qvORVU_OK);
    YatFrontEndAudio(f.front);
    std::vector<OrvuCode> statuses;
    for (OrvuCode code = 0; code != qvORVU_DONE;) {
      code = YatFrontDrain(f.front);
      statuses.push_back(code);
      if (code != qvORVU_DONE) {
        EXPECT_EQ(f.front->frameCount, framesBefore);
      }
      ASSERT_LE(statuses.size(), 4u);
    }
    EXPECT_EQ(statuses, c.afterEnd);
    EXPECT_EQ(f.front->frameCount, framesBefore + 20);
    EXPECT_EQ(YatFrontDrain(f.front), qvORVU_DONE);
  }
}

// Speech bursts with the detector on: the statuses come in the frames where
// a detector fed the same windows decides, the start only once although
// the detector starts again after a provisional end.
TEST(YatFront, DetectorStatusesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> bursts;  // frames [first, last)
    int32_t silWaitMs;
    uint32_t starts;  // onsets the detector reports
  } cases[] = {
      {"one burst", {{100, 300}}, 1000, 1},
      {"two bursts within the silence wait", {{100, 200}, {300, 400}}, 3000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Front f(16000, true);
    ASSERT_EQ(YatFrontSetSilWaitTime(f.front, c.silWaitMs), qvORVU_OK);
    const uint32_t frames = 1000;
    Samples input(800 + 160 * (frames - 1), 0);
    for (const auto& b : c.bursts) {
      for (uint32_t i = 160 * b.first; i < 160 * b.second; ++i) input[i] = ((i / 40) % 2) ? 10000 : -10000;
    }
    // The reference detector on the dithered windows' first 400 samples.
    const Samples dithered = ModelDithered(input, 0);
    YatEnergyVad vad;
    ASSERT_EQ(YatVadCreate(&vad, f.inst.core()), qvORVU_OK);
    YatVadReset(&vad);
    ASSERT_EQ(YatVadSetSilWaitTime(&vad, c.silWaitMs), qvORVU_OK);
    vad.responseFrames = -1;
    std::vector<std::pair<uint32_t, OrvuCode>> expected;
    uint32_t starts = 0;
    for (uint32_t k = 0; k < frames; ++k) {
      int32_t decision = 0;
      ASSERT_EQ(YatVadProcess(&vad, dithered.data() + 160 * k, &decision), qvORVU_OK);
      if (decision == kYatVadSpeechStart && starts++ == 0) expected.push_back({k + 1, qvORVU_STARTSPEAKING});
      if (decision == kYatVadSpeechEnd) expected.push_back({k + 1, qvORVU_STOPSPEAKING});
    }
    YatVadDestroy(&vad);
    EXPECT_EQ(starts, c.starts);
    ASSERT_EQ(expected.size(), 2u);

    std::vector<std::pair<uint32_t, OrvuCode>> got;
    for (size_t at = 0; at < input.size(); at += 3000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(3000, input.size() - at));
      ASSERT_EQ(YatFrontAppendAudio(f.front, input.data() + at, n), qvORVU_OK);
      for (OrvuCode code = YatFrontDrain(f.front); code != qvORVU_OK; code = YatFrontDrain(f.front)) {
        got.push_back({f.front->frameCount, code});
      }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(f.front->framesDecided, frames);
    YatFrontEndAudio(f.front);
    EXPECT_EQ(YatFrontDrain(f.front), qvORVU_DONE);  // 10000 > 3000: no low voice
  }
}

// Read-out four frames behind the decided frames, then, once finished, the
// contour with the count read.
TEST(YatFront, ReadOutOrder) {
  struct Case {
    uint32_t frames;
    bool contour;
  } cases[] = {{120, true}, {120, false}, {3, true}, {5, true}, {60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << (c.contour ? " with" : " without") << " contour");
    std::vector<uint16_t> contour(1000, 0xBEEF);
    Front f(16000, false, c.contour ? contour.data() : nullptr, c.contour ? 1000 : 0);
    YatFeatureOut out{};
    EXPECT_EQ(YatFrontReadFeature(f.front, &out), qvORVU_BUFFEREMPTY);
    const Samples input = Noise(800 + 160 * (c.frames - 1), 6000, c.frames);
    f.Feed(input);
    ASSERT_EQ(f.front->frameCount, c.frames);
    const uint32_t ready = c.frames > 4 ? c.frames - 4 : 0;
    uint32_t read = 0;
    for (OrvuCode code = 0; (code = YatFrontReadFeature(f.front, &out)) == qvORVU_OK;) {
      EXPECT_EQ(out.contour, nullptr);
      ++read;
    }
    EXPECT_LE(read, ready);
    EXPECT_EQ(YatFrontReadFeature(f.front, &out), qvORVU_BUFFEREMPTY);
    YatFrontEndAudio(f.front);
    EXPECT_EQ(YatFrontDrain(f.front), qvORVU_DONE);
    OrvuCode code;
    while ((code = YatFrontReadFeature(f.front, &out)) == qvORVU_OK) ++read;
    EXPECT_EQ(code, qvORVU_DONE);
    EXPECT_EQ(read, ready);
    EXPECT_EQ(out.contour, c.contour ? contour.data() : nullptr);
    EXPECT_EQ(out.frames, c.contour ? ready : 0u);
    EXPECT_EQ(YatFrontReadFeature(f.front, &out), qvORVU_DONE);
  }
}

TEST(YatFront, NullArguments) {
  Front f;
  YatFeatureOut out{};
  EXPECT_EQ(YatFrontStepFrame(nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontStepFrame(f.front), qvORVU_BUFFEREMPTY);
  EXPECT_EQ(YatFrontDrain(nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontReadFeature(nullptr, &out), qvORVU_ERR_STATE);
  EXPECT_EQ(YatFrontReadFeature(f.front, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontReset(nullptr, nullptr, 0), qvORVU_ERR_STATE);
  EXPECT_EQ(YatFrontSetSampleRate(nullptr, 16000), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontSetVad(nullptr, true), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontSetSilWaitTime(nullptr, 1000), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontSetSilWaitTime(f.front, 400), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatQueueCreate(nullptr, f.inst.core()), qvORVU_ERR_STATE);
  EXPECT_EQ(YatQueueReset(nullptr), qvORVU_ERR_STATE);
  EXPECT_FALSE(YatQueueNextFrame(nullptr));
  YatFrontEndAudio(nullptr);
  YatFrontDestroy(nullptr);
  uint8_t config[kYatFrontConfigBytes] = {};
  YatFront other;
  EXPECT_EQ(YatFrontCreate(nullptr, f.inst.core(), config), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontCreate(&other, nullptr, config), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatFrontCreate(&other, f.inst.core(), nullptr), qvORVU_ERR_ARGUMENT);
}

// Each allocation of create failing in turn leaves nothing allocated; so does
// the converted ring's at a reset, and a later reset succeeds.
TEST(YatFront, AllocationFailures) {
  EvalCoreInstance inst;
  uint8_t config[kYatFrontConfigBytes] = {};
  YatFront* front = new (inst.instance->frontEndArea) YatFront;
  int64_t failures = 0;
  for (int64_t k = 1;; ++k) {
    inst.host.memory().FailAllocationAt(inst.host.memory().AllocationCalls() + k);
    const OrvuCode code = YatFrontCreate(front, inst.core(), config);
    inst.host.memory().FailAllocationAt(0);
    if (code == qvORVU_OK) break;
    ++failures;
    EXPECT_EQ(code, qvORVU_ERR_MEMORY) << k;
    EXPECT_EQ(inst.Live(), 0) << k;
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(failures, 4);  // ring, cepstral buffers, detector history, pitch work
  const int64_t live = inst.Live();
  ASSERT_EQ(YatFrontSetSampleRate(front, 44100), qvORVU_OK);
  inst.FailNext();
  EXPECT_EQ(YatFrontReset(front, nullptr, 0), qvORVU_ERR_MEMORY);
  inst.host.memory().FailAllocationAt(0);
  EXPECT_EQ(inst.Live(), live);
  EXPECT_EQ(YatFrontReset(front, nullptr, 0), qvORVU_OK);
  EXPECT_EQ(inst.Live(), live + 1);
  EXPECT_EQ(YatFrontReset(front, nullptr, 0), qvORVU_OK);  // the ring is kept
  EXPECT_EQ(inst.Live(), live + 1);
  YatFrontDestroy(front);
  EXPECT_EQ(inst.Live(), 0);
  YatFrontDestroy(front);
}

}  // namespace
