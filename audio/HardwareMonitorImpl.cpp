#include "audio/HardwareMonitorImpl.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

HardwareMonitorImpl::HardwareMonitorImpl() = default;

HardwareMonitorImpl::~HardwareMonitorImpl() = default;

bool HardwareMonitorImpl::Start(NotifyCallback) {
  LogStream(LOG_LVL_ERR) << "HardwareMonitorImpl::Start - no device lists in this build, the monitor does not run";
  return false;
}

// No thread ever runs, so there is nothing to stop or to wait for.
void HardwareMonitorImpl::RequestStop() {}

bool HardwareMonitorImpl::IsRunning() const { return false; }

void HardwareMonitorImpl::WaitStopped() {}

std::u16string HardwareMonitorImpl::GetWaveInInfo() {
  LogStream(LOG_LVL_ERR) << "HardwareMonitorImpl::GetWaveInInfo - no device lists in this build";
  return std::u16string();
}

std::u16string HardwareMonitorImpl::GetWaveOutInfo() {
  LogStream(LOG_LVL_ERR) << "HardwareMonitorImpl::GetWaveOutInfo - no device lists in this build";
  return std::u16string();
}

int HardwareMonitorImpl::GetWaveInCount() {
  LogStream(LOG_LVL_ERR) << "HardwareMonitorImpl::GetWaveInCount - no device lists in this build";
  return 0;
}

int HardwareMonitorImpl::GetWaveOutCount() {
  LogStream(LOG_LVL_ERR) << "HardwareMonitorImpl::GetWaveOutCount - no device lists in this build";
  return 0;
}

}  // namespace Corvane::SoundUtility
