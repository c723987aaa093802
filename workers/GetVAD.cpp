#include "workers/GetVAD.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

int GetVAD(const std::u16string& path, std::u16string*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "GetVAD - no voice-activity engine in this build, cannot segment ["
                                     << path << "]";
  return 1;
}

}  // namespace Corvane::SoundUtility
