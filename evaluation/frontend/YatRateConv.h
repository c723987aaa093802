// The sample-rate converter of the audio front-end: ten fixed integer FIR
// filters, one per supported pair of rates, chosen once at set-up.
//
//  - Integer decimators (16000->8000, 32000->16000, 32000->8000,
//    48000->8000, 64000->8000): one symmetric 50-tap low-pass in Q15, one
//    output every M inputs; the first input after set-up already gives one.
//  - Rational resamplers of the 11025 Hz family (44100->16000,
//    22050->8000, 22050->16000, 11025->8000, 44100->8000): L polyphase
//    branches of 50 taps, 11 inputs per L outputs. The output rate is
//    therefore 441/440 of the nominal one (16036.36 Hz, 8018.18 Hz).
//
// An output is y = sum_{k=0..49} h[k] x[n-k] over the 50 newest samples,
// accumulated in 32 bits (the tables keep sum |h| * 32768 below 2^31, so the
// sum cannot overflow), shifted right by the table's Q format (floor), and
// saturated to 16 bits: a full-scale square wave overshoots full scale and
// must not wrap.
//
// The object holds no pointer into itself, so it may be copied or moved
// with its owner (the front-end record lives in the instance's area).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatRateConvTaps = 50;
constexpr uint32_t kYatRateConvHistory = 60;

enum class YatRateConvKind : uint8_t { kDecimator = 0, kRational = 1 };

// One supported pair of rates and its filter (constant data, see
// YatRateConvTables.h).
struct YatRateConvFilter {
  uint32_t inRateHz;
  uint32_t outRateHz;  // nominal output rate
  YatRateConvKind kind;
  // Decimators: M, inputs per output. Rational kind: L, the branch count.
  uint32_t factor;
  // factor x 50 taps (decimators: one row), branch b at [b * 50].
  const int16_t* taps;
  // Q format of the taps and right shift of every output (12..15).
  uint32_t shift;
  // Rational kind: inputs to take before the output after branch b
  // (L entries, summing to 11); null for decimators.
  const uint8_t* steps;
  // Rational kind: the branch of the first output and the inputs to take
  // before it.
  uint32_t initialPhase;
  uint32_t initialSkip;
};

struct YatRateConv {
  int16_t history[kYatRateConvHistory];  // latest inputs, circular, zero at set-up
  uint32_t writePos;                     // slot of the newest sample (0-59), 0 at set-up
  bool setUp;                            // set by a successful YatRateConvInit
  uint32_t phase;  // rational kind: branch of the next output (0..L-1)
  // Decimators: inputs seen since set-up; it wraps at the largest multiple
  // of M below 2^32, so "count mod M" keeps its meaning past 2^32 inputs.
  uint32_t count;
  uint32_t skip;  // rational kind: inputs still to take before the next output
  const YatRateConvFilter* filter;
};

// Zeroes the object and sets it up for the pair. Supported pairs: the ten
// listed above. A null object, an input rate of 8000, a pair not listed for
// a listed input rate, and rates that appear nowhere give
// qvORVU_ERR_ARGUMENT (the object, when given, is left zeroed: not set up).
OrvuCode YatRateConvInit(YatRateConv* conv, uint32_t inRate, uint32_t outRate);

// Converts inCount samples. On entry *count1 and *count2 are the room in
// out1 and out2; outputs fill out1 first, then out2. On success returns 0
// with *count1 = outputs written to out1 and *count2 = outputs written to
// out2 (0 when out1 sufficed). An input count of 0 sets both counts to 0.
// out2 and count2 may be null (no second buffer): out1 then has to hold
// every output of the call.
// When an output finds both buffers full, the call stops at once with
// qvORVU_BUFFERFULL (17): the counts are left as they came in, and the
// samples before the one that would have completed that output are taken
// into the history, that one not. The object stays consistent: passing the
// input again from that sample continues the stream exactly.
// A null or not set-up object, null input with a non-zero count, or a null
// count1 give qvORVU_ERR_ARGUMENT without touching anything.
OrvuCode YatRateConvRun(YatRateConv* conv, const int16_t* in, uint32_t inCount, int16_t* out1, uint32_t* count1,
                        int16_t* out2, uint32_t* count2);

// The filter of a pair, or null when the pair is not supported.
const YatRateConvFilter* YatRateConvFind(uint32_t inRate, uint32_t outRate);

}  // namespace Corvane::Evaluation
