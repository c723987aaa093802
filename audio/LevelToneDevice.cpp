#include "audio/LevelToneDevice.h"

#include "base/LogFacade.h"
#include "base/NumberText.h"

namespace Corvane::SoundUtility {

bool LevelToneDevice::SetLevelTone(uint8_t firstLevel, uint8_t secondLevel) {
  Base::LogStream(Base::LOG_LVL_ERR) << "LevelToneDevice::SetLevelTone - no headset transport in this build, "
                                     << Base::IntToHexString(firstLevel) << " "
                                     << Base::IntToHexString(secondLevel) << " not sent";
  return false;
}

}  // namespace Corvane::SoundUtility
