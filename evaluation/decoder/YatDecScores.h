// Saturating arithmetic on the Q13 scores of the token-passing search
// (8192 = 1 nat, in i32), shared by its steps.
#pragma once

#include <cstdint>

#include "engines/features/FixedMul.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

// a - b, taken in 64 bits and held at INT32_MIN and INT32_MAX.
inline int32_t YatDecSubSat(int32_t a, int32_t b) {
  return Engines::SaturateToInt32(static_cast<int64_t>(a) - b);
}

// a + b, taken in 64 bits and held at INT32_MIN and INT32_MAX.
inline int32_t YatDecAddSat(int32_t a, int32_t b) {
  return Engines::SaturateToInt32(static_cast<int64_t>(a) + b);
}

// A score above kYatScoreFloor is live; the floor itself marks an empty slot.
inline bool YatDecLive(int32_t score) { return score > kYatScoreFloor; }

}  // namespace Corvane::Evaluation
