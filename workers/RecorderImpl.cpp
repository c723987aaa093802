#include "workers/RecorderImpl.h"

namespace Corvane::SoundUtility {

RecorderImpl::RecorderImpl() : SoundWorker(u"_RECORDERIMPL_", 1) {}

RecorderImpl::~RecorderImpl() = default;

// Without a capture device there is no gate and no device report.
void RecorderImpl::ResetCaptureGate() {}

void RecorderImpl::SetCaptureGate() {}

void RecorderImpl::SetDeviceNotifyCallback(NotifyCallback) {}

}  // namespace Corvane::SoundUtility
