#include "workers/AutogainImpl.h"

namespace Corvane::SoundUtility {

AutogainImpl::AutogainImpl() : RecorderImpl(u"_AUTOGAINIMPL_") {}

AutogainImpl::~AutogainImpl() = default;

}  // namespace Corvane::SoundUtility
