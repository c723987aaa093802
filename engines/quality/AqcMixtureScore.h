// The floating-point mixture score of the voicing module: the log
// likelihood of a 39-value feature vector under one model of the model set
// (AqcModelSet.h), in single precision.
//
// The model's first emitting state and its M components are scored: per
// component s = constant + sum_{d<39} (x[d] - mean[d])^2 invVar[d] and
// score = -0.5 s + logWeight; the scores are log-added into an accumulator
// that starts at -1e10. A log-add takes hi, the larger, and lo, the smaller
// of score and accumulator (the accumulator counts as the larger on a tie):
// hi + ln(1 + e^(lo - hi)) when lo - hi >= -10; otherwise hi, or -1e10 when
// hi is below -5e9. A term more than 10 below the running maximum is thus
// left out, which costs at most ln(1 + e^-10) = 4.54e-5 per component.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct AqcGmmModel;

constexpr float kAqcMixtureFloor = -1e10F;
constexpr float kAqcMixtureCutoff = -10.0F;
constexpr float kAqcMixtureFloorLimit = -5e9F;

// One log-add step (see the header comment).
float AqcMixtureLogAdd(float accumulator, float score);

// The score of `x` (39 values) against `model`; -1e10 without an emitting
// state or without components.
float AqcMixtureScore(const AqcGmmModel& model, const float* x);

}  // namespace Corvane::Engines
