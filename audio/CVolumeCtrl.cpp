#include "audio/CVolumeCtrl.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

CVolumeCtrl::CVolumeCtrl() = default;

CVolumeCtrl::~CVolumeCtrl() = default;

int32_t CVolumeCtrl::GetPlayVolume() {
  LogStream(LOG_LVL_ERR) << "CVolumeCtrl::GetPlayVolume - no system mixer in this build";
  return 0;
}

int32_t CVolumeCtrl::GetRecordVolume() {
  LogStream(LOG_LVL_ERR) << "CVolumeCtrl::GetRecordVolume - no system mixer in this build";
  return 0;
}

bool CVolumeCtrl::SetPlayVolume(int32_t percent) {
  LogStream(LOG_LVL_ERR) << "CVolumeCtrl::SetPlayVolume - no system mixer in this build, " << percent
                         << " not set";
  return false;
}

bool CVolumeCtrl::SetRecordVolume(int32_t percent) {
  LogStream(LOG_LVL_ERR) << "CVolumeCtrl::SetRecordVolume - no system mixer in this build, " << percent
                         << " not set";
  return false;
}

}  // namespace Corvane::SoundUtility
