#include "evaluation/frontend/YatRateConv.h"

#include "engines/features/FixedMul.h"
#include "evaluation/frontend/YatRateConvTables.h"

namespace Corvane::Evaluation {
namespace {

// Inputs per output by branch, for the rational kind (each row sums to 11).
constexpr uint8_t kStepsL4[4] = {2, 3, 3, 3};
constexpr uint8_t kStepsL8[8] = {1, 1, 2, 1, 1, 2, 1, 2};
constexpr uint8_t kStepsL2[2] = {5, 6};

constexpr uint32_t kFilterCount = 10;
const YatRateConvFilter kFilters[kFilterCount] = {
    {16000, 8000, YatRateConvKind::kDecimator, 2, kYatRateConvTableA, 15, nullptr, 0, 0},
    {32000, 16000, YatRateConvKind::kDecimator, 2, kYatRateConvTableA, 15, nullptr, 0, 0},
    {32000, 8000, YatRateConvKind::kDecimator, 4, kYatRateConvTable32To8, 15, nullptr, 0, 0},
    {48000, 8000, YatRateConvKind::kDecimator, 6, kYatRateConvTable48To8, 15, nullptr, 0, 0},
    {64000, 8000, YatRateConvKind::kDecimator, 8, kYatRateConvTable64To8, 15, nullptr, 0, 0},
    {44100, 16000, YatRateConvKind::kRational, 4, &kYatRateConvTableB[0][0], 13, kStepsL4, 1, 2},
    {22050, 8000, YatRateConvKind::kRational, 4, &kYatRateConvTableB[0][0], 13, kStepsL4, 1, 2},
    {22050, 16000, YatRateConvKind::kRational, 8, &kYatRateConvTableC[0][0], 12, kStepsL8, 1, 1},
    {11025, 8000, YatRateConvKind::kRational, 8, &kYatRateConvTableC[0][0], 12, kStepsL8, 1, 1},
    {44100, 8000, YatRateConvKind::kRational, 2, &kYatRateConvTable44To8[0][0], 14, kStepsL2, 1, 5},
};

void Store(YatRateConv* conv, int16_t sample) {
  conv->writePos = (conv->writePos + 1 == kYatRateConvHistory) ? 0 : conv->writePos + 1;
  conv->history[conv->writePos] = sample;
}

// y = sum_{k=0..49} h[k] x[n-k], newest first over the circular history.
// The tables keep sum |h| below 2^16, so |sum| < 2^31: the 32-bit
// accumulator cannot overflow. Q-domain: Q0 * Qshift >> shift = Q0, floor,
// then saturated to 16 bits (a plain truncation to the low 16 bits would
// wrap the overshoot of full-scale input).
int16_t Output(const YatRateConv* conv, const int16_t* taps) {
  int32_t sum = 0;
  uint32_t slot = conv->writePos;
  for (uint32_t k = 0; k < kYatRateConvTaps; ++k) {
    sum += int32_t(taps[k]) * int32_t(conv->history[slot]);
    slot = (slot == 0) ? kYatRateConvHistory - 1 : slot - 1;
  }
  return Engines::SaturateToInt16(sum >> conv->filter->shift);
}

// Where the outputs of one call go: buffer 1, then buffer 2.
struct OutputSink {
  int16_t* out1;
  uint32_t room1;
  int16_t* out2;
  uint32_t room2;
  uint32_t written1;
  uint32_t written2;

  bool HasRoom() const { return written1 < room1 || written2 < room2; }
  void Put(int16_t y) {
    if (written1 < room1) {
      out1[written1++] = y;
    } else {
      out2[written2++] = y;
    }
  }
};

}  // namespace

const YatRateConvFilter* YatRateConvFind(uint32_t inRate, uint32_t outRate) {
  for (const YatRateConvFilter& filter : kFilters) {
    if (filter.inRateHz == inRate && filter.outRateHz == outRate) return &filter;
  }
  return nullptr;
}

OrvuCode YatRateConvInit(YatRateConv* conv, uint32_t inRate, uint32_t outRate) {
  if (conv == nullptr) return qvORVU_ERR_ARGUMENT;
  *conv = YatRateConv{};
  const YatRateConvFilter* filter = YatRateConvFind(inRate, outRate);
  if (filter == nullptr) return qvORVU_ERR_ARGUMENT;
  conv->filter = filter;
  conv->writePos = 0;
  conv->count = 0;
  if (filter->kind == YatRateConvKind::kRational) {
    conv->phase = filter->initialPhase;
    conv->skip = filter->initialSkip;
  }
  conv->setUp = true;
  return qvORVU_OK;
}

OrvuCode YatRateConvRun(YatRateConv* conv, const int16_t* in, uint32_t inCount, int16_t* out1, uint32_t* count1,
                        int16_t* out2, uint32_t* count2) {
  if (conv == nullptr || !conv->setUp || conv->filter == nullptr || count1 == nullptr ||
      (in == nullptr && inCount > 0)) {
    return qvORVU_ERR_ARGUMENT;
  }
  OutputSink sink{out1, out1 != nullptr ? *count1 : 0, nullptr, 0, 0, 0};
  if (out2 != nullptr && count2 != nullptr) {
    sink.out2 = out2;
    sink.room2 = *count2;
  }
  const YatRateConvFilter& filter = *conv->filter;
  uint32_t used = 0;
  if (filter.kind == YatRateConvKind::kDecimator) {
    const uint32_t m = filter.factor;
    const uint32_t wrap = m * (0xFFFFFFFFu / m);
    for (; used < inCount; ++used) {
      const bool due = conv->count % m == 0;
      // Stop before taking the sample whose output has no room.
      if (due && !sink.HasRoom()) return qvORVU_BUFFERFULL;
      Store(conv, in[used]);
      if (due) sink.Put(Output(conv, filter.taps));
      conv->count = (conv->count + 1 == wrap) ? 0 : conv->count + 1;
    }
  } else {
    while (inCount - used >= conv->skip) {
      if (!sink.HasRoom()) {
        // Take all but the sample that would make the output, so that the
        // rest of the input can be passed again.
        const uint32_t take = conv->skip - 1;
        for (uint32_t i = 0; i < take; ++i) Store(conv, in[used + i]);
        conv->skip -= take;
        return qvORVU_BUFFERFULL;
      }
      for (uint32_t i = 0; i < conv->skip; ++i) Store(conv, in[used + i]);
      used += conv->skip;
      sink.Put(Output(conv, filter.taps + conv->phase * kYatRateConvTaps));
      conv->skip = filter.steps[conv->phase];
      conv->phase = (conv->phase + 1 == filter.factor) ? 0 : conv->phase + 1;
    }
    const uint32_t rest = inCount - used;
    for (uint32_t i = 0; i < rest; ++i) Store(conv, in[used + i]);
    conv->skip -= rest;
  }
  *count1 = sink.written1;
  if (count2 != nullptr) *count2 = sink.written2;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
