// The device monitor behind "check_hardware": a thread of its own compares
// the lists of playback and recording devices once a second and reports
// devices that came and went, and missing devices, through the notify
// callable (on the monitor's thread, with a null user pointer). It also
// answers the device-name texts and counts that the parameter reader gives.
//
// Events, in this order at each poll (playback first, then recording):
//   0x4240 "无播放设备" while the playback list is empty (no comparison
//          is made then), else 0x4234 with each new name, then 0x4232 with
//          each name that left;
//   0x4236 "无录音设备", 0x4230 added and 0x4228 removed, likewise.
// Names are compared whole and case-sensitively; a name counts as present
// while at least one device bears it. Devices present at the start are not
// reported. The first poll runs at once.
//
// Contract that the instance relies on:
// - Start is idempotent: while the thread runs it only keeps it running
//   (and takes the new callable); a thread that is stopping is joined first,
//   so there is never more than one monitor thread. Called on the monitor's
//   own thread (from one of its events), Start never joins that thread.
// - RequestStop only clears the running flag and wakes the thread, which
//   ends at once when it sleeps, else after its current poll.
// - WaitStopped ends the thread (as RequestStop) and joins it, and returns
//   at once when called on the monitor's own thread. StopWithin does the
//   same with a limit on the wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CvThread.h"
#include "platform/AudioSystem.h"

namespace Corvane::SoundUtility {

// AVU_EVENT_REC_DEVICE_REMOVED and the other event codes of the public
// header, repeated here so that the monitor does not depend on the exports.
inline constexpr int kRecDeviceRemovedEvent = 0x4228;
inline constexpr int kRecDeviceAddedEvent = 0x4230;
inline constexpr int kPlayDeviceRemovedEvent = 0x4232;
inline constexpr int kPlayDeviceAddedEvent = 0x4234;
inline constexpr int kNoRecDeviceEvent = 0x4236;
inline constexpr int kNoPlayDeviceEvent = 0x4240;

inline constexpr char16_t kTextNoRecDeviceNow[] = u"无录音设备";
inline constexpr char16_t kTextNoPlayDeviceNow[] = u"无播放设备";

class HardwareMonitorImpl {
 public:
  using NotifyCallback = std::function<void(int code, const std::u16string& text, void* user)>;

  static constexpr int kPollMs = 1000;

  // The ALSA backend, one poll a second.
  HardwareMonitorImpl();
  explicit HardwareMonitorImpl(std::shared_ptr<Platform::AudioSystem> system, int pollMs = kPollMs);
  virtual ~HardwareMonitorImpl();
  HardwareMonitorImpl(const HardwareMonitorImpl&) = delete;
  HardwareMonitorImpl& operator=(const HardwareMonitorImpl&) = delete;

  // True when the monitor runs afterwards.
  virtual bool Start(NotifyCallback notify);
  virtual void RequestStop();
  virtual bool IsRunning() const;
  virtual void WaitStopped();
  // As WaitStopped, but waits at most `timeoutMs` for the thread; true when
  // no monitor thread runs any more (it has been joined). A thread that is
  // still running at the limit is kept, so that a later stop joins it.
  virtual bool StopWithin(int timeoutMs);

  // Every recording (playback) device name followed by "$".
  virtual std::u16string GetWaveInInfo();
  virtual std::u16string GetWaveOutInfo();
  // The number of recording (playback) devices the system reports.
  virtual int GetWaveInCount();
  virtual int GetWaveOutCount();

 private:
  std::vector<std::u16string> Names(Platform::AudioDirection direction) const;
  std::u16string InfoText(Platform::AudioDirection direction) const;
  // The monitor thread; `generation` tells it apart from its successors.
  void Run(uint64_t generation);
  bool KeepsRunning(uint64_t generation) const;
  // True on the monitor thread; the caller holds _mutex.
  bool OnOwnThread() const;
  // Ends the current thread and joins it; the caller holds _startMutex and
  // is not the monitor thread.
  void EndThread();

  std::shared_ptr<Platform::AudioSystem> _system;
  int _pollMs;

  // Serialises Start and WaitStopped from the host side, which join.
  std::mutex _startMutex;
  // Guards everything below; never held while an event is sent.
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::unique_ptr<Base::CvThread> _pThread;
  bool _bRunning = false;
  // Raised whenever a thread is ended for good, so that a thread that a
  // Start on its own thread revived after its successor was decided on
  // still ends.
  uint64_t _generation = 0;
  NotifyCallback _fnNotify;
};

}  // namespace Corvane::SoundUtility
