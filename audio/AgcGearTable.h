// The seven gears of the automatic gain control: for each gear the
// recording volume it sets and the lower bound of the volumes it stands
// for, both on the 0..65535 recording-volume scale (65535 is the element's
// maximum, 0 its minimum).
#pragma once

#include <array>
#include <cstdint>

namespace Corvane::SoundUtility {

struct GearRow {
  int32_t reserved;  // 0 in every row
  int32_t volume;
  int32_t lowerBound;
};

inline constexpr int kGearCount = 7;
inline constexpr int kTopGear = kGearCount - 1;

inline constexpr std::array<GearRow, kGearCount> kGearTable = {{
    //    volume  lower bound
    {0, 7208, 5200},    // gear 0
    {0, 17039, 14400},  // gear 1
    {0, 26869, 22300},  // gear 2
    {0, 36044, 32800},  // gear 3
    {0, 46529, 42600},  // gear 4
    {0, 55704, 52400},  // gear 5
    {0, 65535, 62900},  // gear 6
}};

}  // namespace Corvane::SoundUtility
