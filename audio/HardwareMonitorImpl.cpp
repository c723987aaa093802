#include "audio/HardwareMonitorImpl.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/LogFacade.h"
#include "base/TextConvert.h"
#include "platform/AlsaAudioSystem.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;
using Platform::AudioDirection;

namespace {

// The monitor whose thread is the calling thread, while its Run works.
thread_local const HardwareMonitorImpl* tMonitorOfThread = nullptr;

bool Contains(const std::vector<std::u16string>& names, const std::u16string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One direction of one poll: the events, then the new list becomes the
// previous one.
void Compare(std::vector<std::u16string>* previous, std::vector<std::u16string> current, int addedCode,
             int removedCode, int emptyCode, const char16_t* emptyText,
             const HardwareMonitorImpl::NotifyCallback& notify) {
  if (current.empty()) {
    if (notify) notify(emptyCode, emptyText, nullptr);
  } else if (notify) {
    for (const std::u16string& name : current) {
      if (!Contains(*previous, name)) notify(addedCode, name, nullptr);
    }
    for (const std::u16string& name : *previous) {
      if (!Contains(current, name)) notify(removedCode, name, nullptr);
    }
  }
  *previous = std::move(current);
}

}  // namespace

HardwareMonitorImpl::HardwareMonitorImpl() : HardwareMonitorImpl(Platform::AlsaAudioSystem::Shared()) {}

HardwareMonitorImpl::HardwareMonitorImpl(std::shared_ptr<Platform::AudioSystem> system, int pollMs)
    : _system(std::move(system)), _pollMs(pollMs > 0 ? pollMs : kPollMs) {}

HardwareMonitorImpl::~HardwareMonitorImpl() {
  bool ownThread = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _bRunning = false;
    ++_generation;
    _wake.notify_all();
    ownThread = OnOwnThread();
  }
  // Destroyed on its own thread (a release when the thread ends): the
  // thread's function has returned and the thread object detaches itself.
  if (!ownThread) {
    std::lock_guard<std::mutex> start(_startMutex);
    if (_pThread) _pThread->Join();
  }
}

bool HardwareMonitorImpl::Start(NotifyCallback notify) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (OnOwnThread()) {
      // From one of the thread's own events: it keeps (or goes back to)
      // polling. When a successor has been decided on already, that one
      // takes over.
      _fnNotify = std::move(notify);
      _bRunning = true;
      return true;
    }
  }
  std::lock_guard<std::mutex> start(_startMutex);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _fnNotify = std::move(notify);
    if (_bRunning && _pThread && !_pThread->HasFinished()) return true;
  }
  // A thread that is stopping (or has stopped) ends first.
  EndThread();
  std::lock_guard<std::mutex> lock(_mutex);
  const uint64_t generation = _generation;
  _bRunning = true;
  auto thread = std::make_unique<Base::CvThread>([this, generation](uintptr_t) { Run(generation); }, 10);
  if (!thread->IsValid()) {
    _bRunning = false;
    LogStream(LOG_LVL_ERR) << "HardwareMonitorImpl::Start - the monitor thread cannot be created";
    return false;
  }
  _pThread = std::move(thread);
  return true;
}

void HardwareMonitorImpl::RequestStop() {
  std::lock_guard<std::mutex> lock(_mutex);
  _bRunning = false;
  _wake.notify_all();
}

bool HardwareMonitorImpl::IsRunning() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _bRunning;
}

void HardwareMonitorImpl::WaitStopped() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (OnOwnThread()) {
      _bRunning = false;
      return;
    }
  }
  std::lock_guard<std::mutex> start(_startMutex);
  EndThread();
}

bool HardwareMonitorImpl::StopWithin(int timeoutMs) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (OnOwnThread()) {
      _bRunning = false;
      return false;
    }
  }
  std::lock_guard<std::mutex> start(_startMutex);
  Base::CvThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _bRunning = false;
    ++_generation;
    _wake.notify_all();
    thread = _pThread.get();
  }
  // Only Start and the stops, which hold the start lock as this does,
  // replace or release the thread object.
  if (thread && !thread->Join(timeoutMs < 0 ? 0 : timeoutMs)) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  _pThread.reset();
  return true;
}

void HardwareMonitorImpl::EndThread() {
  std::unique_ptr<Base::CvThread> thread;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _bRunning = false;
    ++_generation;
    _wake.notify_all();
    thread = std::move(_pThread);
  }
  // Joined without the lock: the thread may be sending an event whose host
  // code calls back into the monitor.
  if (thread) thread->Join();
}

bool HardwareMonitorImpl::OnOwnThread() const {
  // The thread object may have been handed over already to a Start that
  // ends it; the thread itself still knows its monitor.
  return tMonitorOfThread == this || (_pThread && _pThread->IsCurrentThread());
}

bool HardwareMonitorImpl::KeepsRunning(uint64_t generation) const { return _bRunning && _generation == generation; }

void HardwareMonitorImpl::Run(uint64_t generation) {
  struct Mark {
    explicit Mark(const HardwareMonitorImpl* monitor) { tMonitorOfThread = monitor; }
    ~Mark() { tMonitorOfThread = nullptr; }
  } mark(this);
  std::vector<std::u16string> playback = Names(AudioDirection::kPlayback);
  std::vector<std::u16string> capture = Names(AudioDirection::kCapture);
  std::unique_lock<std::mutex> lock(_mutex);
  while (KeepsRunning(generation)) {
    const NotifyCallback notify = _fnNotify;
    lock.unlock();
    Compare(&playback, Names(AudioDirection::kPlayback), kPlayDeviceAddedEvent, kPlayDeviceRemovedEvent,
            kNoPlayDeviceEvent, kTextNoPlayDeviceNow, notify);
    Compare(&capture, Names(AudioDirection::kCapture), kRecDeviceAddedEvent, kRecDeviceRemovedEvent,
            kNoRecDeviceEvent, kTextNoRecDeviceNow, notify);
    lock.lock();
    _wake.wait_for(lock, std::chrono::milliseconds(_pollMs), [this, generation] { return !KeepsRunning(generation); });
  }
}

std::vector<std::u16string> HardwareMonitorImpl::Names(AudioDirection direction) const {
  std::vector<std::u16string> names;
  if (!_system) return names;
  for (const Platform::AudioDeviceInfo& device : _system->ListDevices(direction)) {
    names.push_back(Base::StringToWString(device.name));
  }
  return names;
}

std::u16string HardwareMonitorImpl::InfoText(AudioDirection direction) const {
  std::u16string text;
  for (const std::u16string& name : Names(direction)) {
    text += name;
    text += u'$';
  }
  return text;
}

std::u16string HardwareMonitorImpl::GetWaveInInfo() { return InfoText(AudioDirection::kCapture); }

std::u16string HardwareMonitorImpl::GetWaveOutInfo() { return InfoText(AudioDirection::kPlayback); }

int HardwareMonitorImpl::GetWaveInCount() {
  return _system ? static_cast<int>(_system->ListDevices(AudioDirection::kCapture).size()) : 0;
}

int HardwareMonitorImpl::GetWaveOutCount() {
  return _system ? static_cast<int>(_system->ListDevices(AudioDirection::kPlayback).size()) : 0;
}

}  // namespace Corvane::SoundUtility
