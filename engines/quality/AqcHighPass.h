// The optional high-pass filter of the audio-quality input path: a second
// order section over samples taken as floats x = s / 32768,
//   y[n] = 0.9862 x[n] - 1.9724 x[n-1] + 0.9862 x[n-2]
//          + 1.9722 y[n-1] - 0.9726 y[n-2],
// about -3 dB at 50 Hz for 16 kHz audio (-16.4 dB at 20 Hz, -0.19 dB at
// 100 Hz, flat above). Each y is clipped to [-1, 1], scaled by 32768,
// truncated toward zero, saturated to the 16-bit range and written back over
// its sample; the recursion keeps the unclipped y.
//
// A call filters in blocks of at most kAqcHighPassBlockSamples samples, each
// block continuing from the end of the one before, so a call of any length
// (the signal-property module filters chunks of up to 80000 samples) equals
// one pass. Between calls the state carries too, except that a call whose
// predecessor block held fewer than 3 samples starts from rest (the terms
// before its first sample are left out), as does the first call after a
// reset.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr uint32_t kAqcHighPassBlockSamples = 16000;

struct AqcHighPassState {
  // Samples of the last block filtered; 0 after a reset (from rest).
  uint32_t prevBlockSamples;
  // x[n-1], x[n-2], y[n-1], y[n-2] at the end of the last block, in units of
  // full scale (1.0 = 32768).
  float x1;
  float x2;
  float y1;
  float y2;
};

// Back to rest.
void AqcHighPassReset(AqcHighPassState* state);

// Filters `count` samples in place. Null arguments (or count 0) do nothing.
void AqcHighPassRun(AqcHighPassState* state, int16_t* samples, uint32_t count);

}  // namespace Corvane::Engines
