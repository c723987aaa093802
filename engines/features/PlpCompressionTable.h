// The exponent table of the PLP loudness compression: E[k] for
// k = -22..21, about 512 x 2^(0.33 k) and within one unit of it. The
// entries are not all the rounding of that formula (k = 8 holds 3192 where
// it rounds to 3191), so they are kept as listed. Units: 2^-9 (512 = 1.0).
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr uint16_t kPlpCompressE[44] = {
    3,    4,    5,    7,    8,    10,    13,    17,    21,    26,    33,    41,    52,    65,    82,
    103,  130,  163,  205,  258,  324,   407,   512,   644,   809,   1017,  1278,  1607,  2020,  2539,
    3192, 4012, 5043, 6339, 7968, 10016, 12591, 15826, 19894, 25007, 31434, 39512, 49668, 62433};

}  // namespace Corvane::Engines
