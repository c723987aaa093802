#include "audio/MvxHelper.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

MvxHelper::MvxHelper() = default;

MvxHelper::~MvxHelper() = default;

MvxHelper& MvxHelper::Instance() {
  static MvxHelper helper;
  return helper;
}

bool MvxHelper::SetPlayVolume(int, int percent) {
  LogStream(LOG_LVL_ERR) << "MvxHelper::SetPlayVolume - no mixer in this build, " << percent << " not set";
  return false;
}

bool MvxHelper::SetPlayVolumeStereo(int, int leftPercent, int rightPercent) {
  LogStream(LOG_LVL_ERR) << "MvxHelper::SetPlayVolumeStereo - no mixer in this build, " << leftPercent << "/"
                         << rightPercent << " not set";
  return false;
}

int MvxHelper::GetPlayVolume(int) {
  LogStream(LOG_LVL_ERR) << "MvxHelper::GetPlayVolume - no mixer in this build";
  return -1;
}

std::u16string MvxHelper::GetPlayVolumeStereo(int) {
  LogStream(LOG_LVL_ERR) << "MvxHelper::GetPlayVolumeStereo - no mixer in this build";
  return std::u16string();
}

bool MvxHelper::SetRecVolume(int, int percent) {
  LogStream(LOG_LVL_ERR) << "MvxHelper::SetRecVolume - no mixer in this build, " << percent << " not set";
  return false;
}

int MvxHelper::GetRecVolume(int) {
  LogStream(LOG_LVL_ERR) << "MvxHelper::GetRecVolume - no mixer in this build";
  return -1;
}

}  // namespace Corvane::SoundUtility
