/*
 * Scores a feature vector against a Gaussian mixture in the log domain: each component's score is
 * folded into a running log-sum, so the tiny likelihoods themselves need not be formed.
 */
#include "engines/quality/AqcMixtureScore.h"

#include <cmath>

#include "engines/quality/AqcModelSet.h"

namespace Corvane::Engines {

float AqcMixtureLogAdd(float accumulator, float score) {
  const bool scoreHigher = score > accumulator;
  const float hi = scoreHigher ? score : accumulator;
  const float lo = scoreHigher ? accumulator : score;
  // At most 0, so exp cannot overflow: scores -50 and -52 give diff -2 and the result -50 + ln(1 +
  // e^-2) = -49.873.
  const float diff = lo - hi;
  if (diff >= kAqcMixtureCutoff) return hi + std::log(1.0F + std::exp(diff));
  return hi < kAqcMixtureFloorLimit ? kAqcMixtureFloor : hi;
}

float AqcMixtureScore(const AqcGmmModel& model, const float* x) {
  float accumulator = kAqcMixtureFloor;
  if (model.emittingCount == 0 || model.states == nullptr) return accumulator;
  const AqcGmmState& state = model.states[0];
  for (uint32_t m = 0; m < state.componentCount; ++m) {
    const AqcGmmComponent& c = state.components[m];
    float s = c.constant;
    for (uint32_t d = 0; d < kAqcGmmScoredValues; ++d) {
      const float diff = x[d] - c.mean[d];
      s += diff * diff * c.inverseVariance[d];
    }
    const float score = -0.5F * s + c.logWeight;
    accumulator = AqcMixtureLogAdd(accumulator, score);
  }
  return accumulator;
}

}  // namespace Corvane::Engines
