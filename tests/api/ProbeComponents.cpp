// The component set of a test build of the library: the production set,
// with a device monitor that reports "no playback device" at every poll
// (every 100 ms), so a host program can see events arrive from outside.
#include "FakeComponents.h"

namespace {

class ProbeComponents : public Corvane::SoundUtility::AvuKitComponents {
 public:
  std::unique_ptr<Corvane::SoundUtility::HardwareMonitorImpl> CreateMonitor() override {
    auto monitor = std::make_unique<avutest::FakeMonitor>(std::make_shared<avutest::Journal>());
    monitor->pollMs = 100;
    return monitor;
  }
};

}  // namespace

namespace Corvane::SoundUtility {

std::shared_ptr<AvuKitComponents> ExportComponents() {
  static const std::shared_ptr<AvuKitComponents> components = std::make_shared<ProbeComponents>();
  return components;
}

}  // namespace Corvane::SoundUtility
