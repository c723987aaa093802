// The level-tone command of the headset's controller behind "level_tone":
// finds the headset, proves the host's right to command it, and sends the
// two level bytes (0xB3, 0xB3 switches the tone on, 0xFF, 0xFF off).
// Nothing is kept between calls.
//
// This build has no headset transport: the command fails with an ERR line.
#pragma once

#include <cstdint>

namespace Corvane::SoundUtility {

class LevelToneDevice {
 public:
  // True when every step of the exchange succeeded.
  static bool SetLevelTone(uint8_t firstLevel, uint8_t secondLevel);
};

}  // namespace Corvane::SoundUtility
