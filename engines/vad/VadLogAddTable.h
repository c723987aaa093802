// The correction table of the mixture classifier's fixed-point log-add.
//
// ln(e^a + e^g) = max(a, g) + ln(1 + e^-|g - a|). The correction is looked
// up on quarter-nat steps of the difference: entry d covers differences from
// d/4 to (d + 1)/4 nat and holds the correction at the step's middle,
// 8192 * ln(1 + e^-((d + 0.5) / 4)), truncated toward zero. Q13 (8192 per
// nat), from 5182 (0.633 nat, d = 0) down to 168 (0.021 nat, d = 15); from
// 4 nats of difference on, the correction (at most ln(1 + e^-4) = 0.018 nat)
// is left out.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr int32_t kVadLogAddTableSize = 16;

// The table's step is 1/4 nat = 2048 Q13 units: index = difference >> 11.
constexpr uint32_t kVadLogAddStepShift = 11;

// Q13.
constexpr int32_t kVadLogAddTableQ13[kVadLogAddTableSize] = {
    5182, 4285, 3511, 2854, 2303, 1846, 1472, 1168, 924, 728, 572, 449, 352, 275, 215, 168,
};

}  // namespace Corvane::Engines
