// The log-likelihood of one HMM state for one feature frame: a mixture of
// diagonal Gaussians in fixed point, combined by table log-addition.
//
// Units: scores are Q13 nats (8192 = 1 nat) in i32. Per mixture m, with
// k = scoreShift + 8 (8-31):
//   g = constant[m] - sum over d < dimension of (((x[d] - mean[m][d]) *
//       invStd[m][d]) >> k)^2,   then g >> 2,
// with the product (up to 2^32 in magnitude) and the sum taken in 64 bits
// and the quartered g clamped at kYatScoreFloor from below. The shift
// floors (rounds toward minus infinity). Mixtures combine in order from
// acc = kYatScoreFloor by YatLogAdd.
#pragma once

#include <cstdint>

#include "evaluation/decoder/YatModelSet.h"

namespace Corvane::Evaluation {

// The floor of every score: 0x88000000 as i32 (-2013265920). It lies 2^27
// above INT32_MIN, so the floor plus a few subtracted Q13 costs does not
// wrap, and a log-add onto it adds at most 5182.
constexpr int32_t kYatScoreFloor = static_cast<int32_t>(-2013265920);

// Log-addition by the 16-entry table T[i] = 8192 ln(1 + exp(-(2i + 1)/8))
// truncated (T[0] = 5182), indexed by the difference >> 11 (a quarter nat
// per step): when g > acc, acc := g + T[(g - acc) >> 11] while the index is
// below 16, else g; otherwise acc + T[(acc - g) >> 11] while below 16, else
// acc. Differences are taken in 64 bits (acc and g are at least the floor).
int32_t YatLogAdd(int32_t acc, int32_t g);

// The score of mixture `m` of `set` (g >> 2 as above, at least the floor).
// An index outside the mixture table, or a scoring shift above 23, gives
// the floor.
int32_t YatMixtureScore(const YatModelSet* set, uint32_t m, const int16_t* features);

// The log-likelihood of `state` for `features` (set->dimension values).
// A state without mixtures, a state outside the table, or a null set or
// features score kYatScoreFloor.
int32_t YatStateScore(const YatModelSet* set, uint32_t state, const int16_t* features);

}  // namespace Corvane::Evaluation
