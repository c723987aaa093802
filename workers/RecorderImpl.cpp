#include "workers/RecorderImpl.h"

#include <utility>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

RecorderImpl::RecorderImpl() : SoundWorker(u"_RECORDERIMPL_", 1) {}

RecorderImpl::RecorderImpl(std::u16string workerName) : SoundWorker(std::move(workerName), 1) {}

RecorderImpl::~RecorderImpl() = default;

// Without a capture device there is no gate and no device report.
void RecorderImpl::ResetCaptureGate() {}

void RecorderImpl::SetCaptureGate() {}

void RecorderImpl::SetDeviceNotifyCallback(NotifyCallback) {}

int RecorderImpl::SetParam(const std::u16string& text) {
  SoundWorker::SetParam(text);
  if (HasOnlyFrameParams(text)) return 0;
  Base::LogStream(Base::LOG_LVL_ERR) << "RecorderImpl::SetParam - no capture device in this build, "
                                     << "the recorder's parameters are not applied: " << text;
  return 1;
}

bool RecorderImpl::doStart(WorkDataInfo*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "RecorderImpl::doStart - " << WorkerName()
                                     << ": no capture device in this build, nothing is recorded";
  return false;
}

// No run ever gets past doStart, so the steps below never run; they answer
// as a run without a device would.
bool RecorderImpl::doStop(WorkDataInfo*) { return true; }

bool RecorderImpl::doWorkBegin(WorkDataInfo*) { return false; }

int RecorderImpl::doWorking(WorkDataInfo*, char**, int* len) {
  if (len) *len = 0;
  return kWorkError;
}

bool RecorderImpl::doWorkEnd(WorkDataInfo*) { return true; }

}  // namespace Corvane::SoundUtility
