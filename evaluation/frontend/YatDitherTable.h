// The dither noise of the evaluation front-end's input queue.
//
// 480000 int16 values of white noise, each the sum of three independent
// uniform integers in [-6396, 6396] drawn from a fixed-seed generator:
// mean about 0, standard deviation 6396, kurtosis 2.6 (the shape of a sum
// of three uniform values), range within +-19188, neighbours uncorrelated.
// The queue scales each value by 935754577 / 2^41 (about 1 / 2350), which
// leaves -8..8 with 27 % zeros.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

constexpr uint32_t kYatDitherTableSize = 480000;

// The table: kYatDitherTableSize values. It is built once, on the first
// call (thread-safe), and constant afterwards; the pointer stays valid for
// the life of the process.
const int16_t* YatDitherTable();

// The dither added for table value `v`: v * 935754577 / 2^41 truncated
// toward zero, with 0 replaced by +1. Result -8..8, never 0.
constexpr int16_t YatDitherScaled(int16_t v) {
  const int64_t product = int64_t{v} * 935754577;
  // Division truncating toward zero (a right shift would floor).
  const int64_t q = product / (int64_t{1} << 41);
  return q == 0 ? int16_t{1} : static_cast<int16_t>(q);
}

}  // namespace Corvane::Evaluation
