#include "workers/GainfileImpl.h"

namespace Corvane::SoundUtility {

GainfileImpl::GainfileImpl() : ScanfileImpl(u"_GAINFILEIMPL_") {}

GainfileImpl::~GainfileImpl() = default;

}  // namespace Corvane::SoundUtility
