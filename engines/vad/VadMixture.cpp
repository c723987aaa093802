#include "engines/vad/VadMixture.h"

#include "engines/runtime/FixedPoint.h"
#include "engines/vad/VadLogAddTable.h"

namespace Corvane::Engines {

namespace {

int32_t SaturateToScore(int64_t value) {
  if (value < kVadScoreFloor) return kVadScoreFloor;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t VadGaussianScore(const VadGaussian& gaussian, const int16_t x[kVadMixtureDims]) {
  // Q13 throughout. (x - mean) lies in -65535..65535 and a precision in
  // -32768..32767, so the product (Q15) fits 32 bits; t = product >> 15 is
  // at most 65535 in magnitude and t * t (up to 2^32) does not. A frame far
  // from the mean (an outlier) would wrap a 32-bit accumulator, possibly into
  // a good score; in 64 bits the sum of 16 squares (below 2^37) is exact and
  // the result is held at the floor instead.
  int64_t acc = gaussian.constant;
  for (uint32_t d = 0; d < kVadMixtureDims; ++d) {
    const int32_t difference = int32_t{x[d]} - int32_t{gaussian.mean[d]};
    // Q-domain: (feature units * Q15) >> 15 = scaled feature units; the shift
    // is arithmetic (rounds toward minus infinity).
    const int32_t t = (difference * int32_t{gaussian.precision[d]}) >> 15;
    acc -= int64_t{t} * int64_t{t};
  }
  return SaturateToScore(acc >> 1);
}

int32_t VadLogAdd(int32_t accumulator, int32_t score) {
  const int32_t larger = score > accumulator ? score : accumulator;
  const int32_t smaller = score > accumulator ? accumulator : score;
  // The difference of two 32-bit scores reaches 2^32 - 1: taken in 64 bits.
  const int64_t index = (int64_t{larger} - int64_t{smaller}) >> kVadLogAddStepShift;
  if (index >= kVadLogAddTableSize) return larger;
  return SaturateToScore(int64_t{larger} + kVadLogAddTableQ13[index]);
}

int32_t VadClassScore(const VadMixtureModel& model, uint32_t classIndex, const int16_t x[kVadMixtureDims]) {
  int32_t score = kVadScoreFloor;
  const VadMixtureClass& mixtureClass = model.classes[classIndex];
  for (uint32_t p = 0; p < mixtureClass.stateCount; ++p) {
    const VadMixtureState& state = model.states[model.stateList[mixtureClass.firstStatePosition + p]];
    for (uint32_t g = 0; g < state.gaussianCount; ++g) {
      score = VadLogAdd(score, VadGaussianScore(model.gaussians[state.firstGaussian + g], x));
    }
  }
  return score;
}

bool VadClassifyFrame(const VadMixtureModel& model, const int16_t x[kVadMixtureDims], int32_t threshold) {
  // The loader refuses K = 0; without any class there is no speech class.
  if (model.classCount == 0) return false;
  const uint32_t speechClass = model.classCount - 1;
  int32_t best = kVadScoreFloor;
  for (uint32_t j = 0; j < speechClass; ++j) {
    const int32_t score = VadClassScore(model, j, x);
    if (score > best) best = score;
  }
  const int32_t last = VadClassScore(model, speechClass, x);
  // best + threshold reaches past 32 bits at either end: compared in 64.
  return int64_t{last} >= int64_t{best} + int64_t{threshold};
}

void VadFrameVector(const int16_t* frames, uint32_t frameCount, uint32_t index, int16_t out[kVadMixtureDims]) {
  // A frame outside the buffer has no values: zeros.
  if (frames == nullptr || index >= frameCount) {
    for (uint32_t d = 0; d < kVadMixtureDims; ++d) out[d] = 0;
    return;
  }
  const int16_t* own = frames + uint64_t{index} * kVadFrameValues;
  for (uint32_t d = 0; d < kVadFrameValues; ++d) out[d] = own[d];
  // The next frame's first values; the last frame has none after it, and its
  // own first values stand in (the buffer holds exactly its frames).
  const int16_t* next = index + 1 < frameCount ? own + kVadFrameValues : own;
  for (uint32_t d = kVadFrameValues; d < kVadMixtureDims; ++d) out[d] = next[d - kVadFrameValues];
}

}  // namespace Corvane::Engines
