/*
 * Scores feature frames against Gaussian mixtures in integer arithmetic. YatStateScore walks the
 * mixtures of a state, gets each score from YatMixtureScore and folds it into a running total with
 * YatLogAdd; nothing is kept between calls.
 */
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint32_t kLogAddSteps = 16;
// Difference per table step: 2048 = a quarter nat in Q13.
constexpr uint32_t kLogAddStepShift = 11;

// 8192 ln(1 + exp(-(2i + 1)/8)), truncated.
constexpr int32_t kLogAddTable[kLogAddSteps] = {5182, 4285, 3511, 2854, 2303, 1846, 1472, 1168,
                                                924,  728,  572,  449,  352,  275,  215,  168};

}  // namespace

int32_t YatLogAdd(int32_t acc, int32_t g) {
  if (g > acc) {
    // The larger score gains a correction that shrinks with the gap. For acc = -10000 and g =
    // -5000 the index is 5000 >> 11 = 2, giving -5000 + 3511 = -1489. From a gap of 32768 on, the
    // larger score is returned unchanged.
    const int64_t index = (int64_t{g} - acc) >> kLogAddStepShift;
    if (index < kLogAddSteps) return static_cast<int32_t>(int64_t{g} + kLogAddTable[index]);
    return g;
  }
  const int64_t index = (int64_t{acc} - g) >> kLogAddStepShift;
  if (index < kLogAddSteps) return static_cast<int32_t>(int64_t{acc} + kLogAddTable[index]);
  return acc;
}

int32_t YatMixtureScore(const YatModelSet* set, uint32_t m, const int16_t* features) {
  if (set == nullptr || features == nullptr || m >= set->mixtureCount || set->scoreShift > kYatMaxScoreShift) {
    return kYatScoreFloor;
  }
  const YatMixture& mixture = set->mixtures[m];
  const uint32_t k = uint32_t{set->scoreShift} + 8;
  const uint32_t dims = set->dimension <= kYatFeatureDims ? set->dimension : kYatFeatureDims;
  // Each scaled difference is below 2^32 / 2^8 in magnitude, so each square
  // is below 2^48 and the sum of 39 below 2^54.
  int64_t sum = 0;
  for (uint32_t d = 0; d < dims; ++d) {
    const int64_t product = (int64_t{features[d]} - mixture.mean[d]) * int64_t{mixture.invStd[d]};
    // Arithmetic shift: floors negative products.
    const int64_t scaled = product >> k;
    // With k = 8, a difference of 100 and an invStd of 512 give 51200 >> 8 = 200, which adds 40000
    // to the sum and so lowers the final score by 10000.
    sum += scaled * scaled;
  }
  const int64_t g = (int64_t{mixture.constant} - sum) >> 2;
  // The clamp comes before the narrowing, as a large sum would not fit in i32.
  return g < kYatScoreFloor ? kYatScoreFloor : static_cast<int32_t>(g);
}

int32_t YatStateScore(const YatModelSet* set, uint32_t state, const int16_t* features) {
  if (set == nullptr || features == nullptr || state >= set->stateCount) return kYatScoreFloor;
  const YatHmmState& s = set->states[state];
  int32_t acc = kYatScoreFloor;
  for (uint32_t i = 0; i < s.mixtureCount; ++i) {
    // The table is coarse, so adding the mixtures in another order can change the result.
    acc = YatLogAdd(acc, YatMixtureScore(set, uint32_t{s.firstMixture} + i, features));
  }
  return acc;
}

}  // namespace Corvane::Evaluation
