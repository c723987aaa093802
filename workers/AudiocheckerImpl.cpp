#include "workers/AudiocheckerImpl.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

AudiocheckerImpl::AudiocheckerImpl() : ScanfileImpl(u"_AUDIOCHECKERIMPL_") {}

AudiocheckerImpl::~AudiocheckerImpl() = default;

int AudiocheckerImpl::SetParam(const std::u16string& key, const std::u16string& value) {
  Base::LogStream(Base::LOG_LVL_ERR) << "AudiocheckerImpl::SetParam - no audio-quality engine in this build, "
                                     << key << " = " << value << " refused";
  return 1;
}

int AudiocheckerImpl::GetParam(const std::u16string& key, std::u16string*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "AudiocheckerImpl::GetParam - no audio-quality engine in this build, "
                                     << key << " cannot be read";
  return 1;
}

bool AudiocheckerImpl::doStart(WorkDataInfo*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "AudiocheckerImpl::doStart - no audio-quality engine in this build, "
                                     << "nothing is checked";
  return false;
}

}  // namespace Corvane::SoundUtility
