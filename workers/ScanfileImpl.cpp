#include "workers/ScanfileImpl.h"

#include <utility>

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

}  // namespace Corvane::SoundUtility
