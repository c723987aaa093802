#include "workers/ScanfileImpl.h"

#include <utility>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

ScanfileImpl::ScanfileImpl() : SoundWorker(u"_SCANFILEIMPL_", 0) {}

ScanfileImpl::ScanfileImpl(std::u16string workerName) : SoundWorker(std::move(workerName), 0) {}

ScanfileImpl::~ScanfileImpl() = default;

ScanfileImpl& ScanfileImpl::Instance() {
  static ScanfileImpl instance;
  return instance;
}

void ScanfileImpl::SetZoom(int32_t percent) { _zoom = percent; }

int32_t ScanfileImpl::GetZoom() const { return _zoom.load(); }

int ScanfileImpl::SetParam(const std::u16string& text) {
  SoundWorker::SetParam(text);
  if (HasOnlyFrameParams(text)) return 0;
  Base::LogStream(Base::LOG_LVL_ERR) << "ScanfileImpl::SetParam - " << WorkerName()
                                     << ": no scanning in this build, the scanner's parameters are not applied: "
                                     << text;
  return 1;
}

bool ScanfileImpl::doStart(WorkDataInfo*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "ScanfileImpl::doStart - " << WorkerName()
                                     << ": no scanning in this build, nothing is scanned";
  return false;
}

// No run ever gets past doStart, so the steps below never run; they answer
// as a scan that cannot proceed would.
bool ScanfileImpl::doStop(WorkDataInfo*) { return true; }

bool ScanfileImpl::doWorkBegin(WorkDataInfo*) { return false; }

int ScanfileImpl::doWorking(WorkDataInfo*, char**, int* len) {
  if (len) *len = 0;
  return kWorkError;
}

bool ScanfileImpl::doWorkEnd(WorkDataInfo*) { return true; }

}  // namespace Corvane::SoundUtility
