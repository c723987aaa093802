/*
 * Runs a recursive filter in place over 16-bit samples, cutting a call into blocks and handing the
 * last two inputs and outputs from block to block through the state. One state therefore belongs
 * to one stream, whose samples must arrive in order.
 */
#include "engines/quality/AqcHighPass.h"

namespace Corvane::Engines {

namespace {

// Numerator b0, b1, b2 and the feedback terms a1, a2 as added (y[n] =
// ... + kA1 y[n-1] + kA2 y[n-2]).
constexpr float kB0 = 0.9862f;
// The numerator terms sum to 0, so a constant offset fades out of the output.
constexpr float kB1 = -1.9724f;
constexpr float kB2 = 0.9862f;
constexpr float kA1 = 1.9722f;
constexpr float kA2 = -0.9726f;

constexpr float kFullScale = 32768.0f;

int16_t ToSample(float y) {
  // Clipping first keeps the conversion in range; y = 1.0 still gives 32768, which the check below
  // turns into 32767.
  if (y > 1.0f) y = 1.0f;
  if (y < -1.0f) y = -1.0f;
  // Truncation toward zero of a value within [-32768, 32768].
  const int32_t v = static_cast<int32_t>(y * kFullScale);
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// One block of at most kAqcHighPassBlockSamples samples.
void RunBlock(AqcHighPassState* state, int16_t* samples, uint32_t count) {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
  if (state->prevBlockSamples >= 3) {
    x1 = state->x1;
    x2 = state->x2;
    y1 = state->y1;
    y2 = state->y2;
  }
  for (uint32_t n = 0; n < count; ++n) {
    const float x0 = static_cast<float>(samples[n]) / kFullScale;
    const float y0 = kB0 * x0 + kB1 * x1 + kB2 * x2 + kA1 * y1 + kA2 * y2;
    // The older value moves first; the other order would lose it.
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    samples[n] = ToSample(y0);
  }
  state->x1 = x1;
  state->x2 = x2;
  state->y1 = y1;
  state->y2 = y2;
  state->prevBlockSamples = count;
}

}  // namespace

void AqcHighPassReset(AqcHighPassState* state) {
  if (state == nullptr) return;
  state->prevBlockSamples = 0;
  state->x1 = 0.0f;
  state->x2 = 0.0f;
  state->y1 = 0.0f;
  state->y2 = 0.0f;
}

void AqcHighPassRun(AqcHighPassState* state, int16_t* samples, uint32_t count) {
  if (state == nullptr || samples == nullptr) return;
  while (count > 0) {
    const uint32_t block = count < kAqcHighPassBlockSamples ? count : kAqcHighPassBlockSamples;
    RunBlock(state, samples, block);
    samples += block;
    count -= block;
  }
}

}  // namespace Corvane::Engines
