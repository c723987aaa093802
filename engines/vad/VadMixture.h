// The fixed-point Gaussian-mixture classifier that confirms speech: a frame
// of 16 values (a feature frame's 13 and the next frame's first 3) scored
// against every class of the model, the last class being speech.
//
// Scores are Q13 natural-log units (8192 per nat). The worst score,
// kVadScoreFloor, lies far enough below every real score that log-adding
// into it cannot wrap.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr int32_t kVadScoreFloor = -2013265920;
constexpr uint32_t kVadMixtureDims = 16;
constexpr uint32_t kVadFrameValues = 13;

struct VadGaussian {
  int32_t constant;                    // Q13, with the weight and the norm
  int16_t mean[kVadMixtureDims];       // feature units
  int16_t precision[kVadMixtureDims];  // Q15-scaled sqrt of half the inverse variance
};

// A state: `gaussianCount` Gaussians from `firstGaussian`.
struct VadMixtureState {
  uint32_t firstGaussian;
  uint32_t gaussianCount;
};

// A class: `stateCount` entries of the state list from `firstStatePosition`.
struct VadMixtureClass {
  uint32_t firstStatePosition;
  uint32_t stateCount;
};

// The model in native form, every index checked by the loader: class ->
// state list -> state -> Gaussian all lie inside their tables.
struct VadMixtureModel {
  uint32_t classCount;  // K >= 1; class K - 1 is speech
  const VadMixtureClass* classes;
  const uint16_t* stateList;  // state numbers
  uint32_t stateListLength;
  const VadMixtureState* states;
  uint32_t stateCount;
  const VadGaussian* gaussians;
  uint32_t gaussianCount;
};

// acc = constant - sum over d of t*t, t = ((x[d] - mean[d]) * precision[d])
// >> 15 (arithmetic), in 64 bits; the score is acc >> 1, held at
// kVadScoreFloor at the bottom (and INT32_MAX at the top).
int32_t VadGaussianScore(const VadGaussian& gaussian, const int16_t x[kVadMixtureDims]);

// ln(e^a + e^g) in Q13 through the 16-entry correction table on quarter-nat
// steps: d = |g - a| >> 11.
int32_t VadLogAdd(int32_t accumulator, int32_t score);

// The log-added score of class `classIndex` (kVadScoreFloor for a class
// without Gaussians).
int32_t VadClassScore(const VadMixtureModel& model, uint32_t classIndex, const int16_t x[kVadMixtureDims]);

// True when the speech class (K - 1) scores at least the best other class +
// `threshold` (with K = 1 the best other class is kVadScoreFloor).
bool VadClassifyFrame(const VadMixtureModel& model, const int16_t x[kVadMixtureDims], int32_t threshold);

// The 16 values of frame `index` of `frameCount` 13-value frames: its own 13
// and the next frame's first 3; for the last frame its own first 3 stand in.
void VadFrameVector(const int16_t* frames, uint32_t frameCount, uint32_t index, int16_t out[kVadMixtureDims]);

}  // namespace Corvane::Engines
