// The device monitor behind "check_hardware": a thread of its own compares
// the lists of playback and recording devices once a second and reports
// devices that came and went, and missing devices, through the notify
// callable (on the monitor's thread, with a null user pointer). It also
// answers the device-name texts and counts that the parameter reader gives.
//
// Contract that the instance relies on:
// - Start is idempotent: while the thread runs it only keeps it running
//   (and takes the new callable); a thread that is stopping is joined first,
//   so there is never more than one monitor thread. Called on the monitor's
//   own thread (from one of its events), Start never joins that thread.
// - RequestStop only clears the running flag; the thread ends after its
//   current poll. WaitStopped joins it, and returns at once when called on
//   the monitor's own thread.
//
// This build has no device lists: Start fails with an ERR line and no
// thread ever runs; the texts are empty and the counts 0.
#pragma once

#include <functional>
#include <string>

namespace Corvane::SoundUtility {

class HardwareMonitorImpl {
 public:
  using NotifyCallback = std::function<void(int code, const std::u16string& text, void* user)>;

  HardwareMonitorImpl();
  virtual ~HardwareMonitorImpl();
  HardwareMonitorImpl(const HardwareMonitorImpl&) = delete;
  HardwareMonitorImpl& operator=(const HardwareMonitorImpl&) = delete;

  // True when the monitor runs afterwards.
  virtual bool Start(NotifyCallback notify);
  virtual void RequestStop();
  virtual bool IsRunning() const;
  virtual void WaitStopped();

  // Every recording (playback) device name followed by "$".
  virtual std::u16string GetWaveInInfo();
  virtual std::u16string GetWaveOutInfo();
  // The number of recording (playback) devices the system reports.
  virtual int GetWaveInCount();
  virtual int GetWaveOutCount();
};

}  // namespace Corvane::SoundUtility
