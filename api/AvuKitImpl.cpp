#include "api/AvuKitImpl.h"

#include <new>
#include <utility>

#include "api/AvuKitComponents.h"
#include "api/AvuSpeexStream.h"
#include "audio/CVolumeCtrl.h"
#include "audio/HardwareMonitorImpl.h"
#include "base/LogFacade.h"
#include "base/ModulePaths.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

AvuKitImpl::AvuKitImpl(std::shared_ptr<AvuKitComponents> components) : _components(std::move(components)) {
  _player = _components->CreatePlayer();
  _monitor = _components->CreateMonitor();
  _recorder = _components->CreateRecorder();
  _checker = _components->CreateChecker();
  CVolumeCtrlInstance = _components->CreateVolumeCtrl();
  // When the library's start-up has filled the module paths already, this
  // changes nothing.
  Base::GetModulePaths().Init(nullptr, "avuKit");
}

std::unique_ptr<AvuKitImpl> AvuKitImpl::Create(std::shared_ptr<AvuKitComponents> components) {
  if (!components) return nullptr;
  std::unique_ptr<AvuKitImpl> instance(new (std::nothrow) AvuKitImpl(std::move(components)));
  if (!instance) return nullptr;
  if (!instance->_player || !instance->_monitor || !instance->_recorder || !instance->_checker ||
      !instance->CVolumeCtrlInstance) {
    LogStream(LOG_LVL_ERR) << "AvuKitImpl::Create - a component of the instance cannot be made";
    return nullptr;
  }
  instance->_speex = instance->_components->CreateSpeexStream();
  if (!instance->_speex) {
    // The destructor releases, in its order, what was made so far.
    LogStream(LOG_LVL_ERR) << "AvuKitImpl::Create - the Speex states cannot be made, no instance";
    return nullptr;
  }
  return instance;
}

AvuKitImpl::~AvuKitImpl() {
  Stop();
  // The monitor's thread works on the monitor, which is released below: it
  // must have ended first. On the monitor's own thread (a release at its
  // end) the wait returns at once, because the thread has finished its work.
  if (_monitor) {
    _monitor->RequestStop();
    _monitor->WaitStopped();
  }
  _speex.reset();
  CVolumeCtrlInstance.reset();
  _checker.reset();
  _recorder.reset();
  _monitor.reset();
  _player.reset();
}

void AvuKitImpl::SetState(AvuActivityState state) {
  std::lock_guard<std::mutex> lock(_pLock);
  _state = state;
}

AvuActivityState AvuKitImpl::GetState() const {
  std::lock_guard<std::mutex> lock(_pLock);
  return _state;
}

SoundWorker* AvuKitImpl::WorkerOf(AvuActivityState state) {
  switch (state) {
    case kActivityPlaying:
      return _player.get();
    case kActivityRecording:
      return _recorder.get();
    case kActivityScanning:
      return &_components->ScanWorker();
    case kActivityAutoGain:
      return &_components->AutoGainWorker();
    case kActivityFileGain:
      return &_components->FileGainWorker();
    case kActivityAudioCheck:
      return _checker.get();
    default:
      return nullptr;
  }
}

int AvuKitImpl::Stop() {
  if (GetState() == kActivityIdle) return 1;
  // The lock is not held while the worker stops: its end callback, which
  // may run during the join, takes it. On the worker's own thread (a stop
  // from inside a callback) the worker only requests the stop.
  SoundWorker* worker = WorkerOf(GetState());
  if (worker) worker->Stop();
  SetState(kActivityIdle);
  return 0;
}

int AvuKitImpl::Pause() {
  switch (GetState()) {
    case kActivityPlaying:
      _player->Pause();
      return 0;
    case kActivityRecording:
      // The capture thread halts at its gate before the worker pauses, so
      // no block is captured while the worker waits.
      _recorder->ResetCaptureGate();
      _recorder->Pause();
      return 0;
    default:
      return 1;
  }
}

int AvuKitImpl::Continue() {
  switch (GetState()) {
    case kActivityPlaying:
      _player->Continue();
      return 0;
    case kActivityRecording:
      _recorder->SetCaptureGate();
      _recorder->Continue();
      return 0;
    default:
      return 1;
  }
}

void AvuKitImpl::RequestStopForRelease() {
  if (_monitor) _monitor->RequestStop();
  SoundWorker* worker = WorkerOf(GetState());
  // A stop request that waits for nothing: the calling thread may be the
  // worker's own, a device's, or the monitor's, and none of them may be
  // joined from here.
  if (worker) worker->RequestStop();
}

namespace {

int NoWorkerForAction(const char* action) {
  LogStream(LOG_LVL_ERR) << "AvuKitImpl::" << action << " - no sound worker can run in this build";
  return 1;
}

}  // namespace

int AvuKitImpl::Play(const std::u16string&, int, int, void*) { return NoWorkerForAction("Play"); }

int AvuKitImpl::PlayA(const std::u16string&, const std::u16string&, int, int, void*) {
  return NoWorkerForAction("PlayA");
}

int AvuKitImpl::PlayBinary(const std::u16string&, const char*, int, int, int, void*) {
  return NoWorkerForAction("PlayBinary");
}

int AvuKitImpl::PlayData(const char*, int, void*) { return NoWorkerForAction("PlayData"); }

int AvuKitImpl::Record(const std::u16string&, int, void*) { return NoWorkerForAction("Record"); }

int AvuKitImpl::Scanfile(const std::u16string&, int*, void*) { return NoWorkerForAction("Scanfile"); }

int AvuKitImpl::ScanfileA(const std::u16string&, const std::u16string&, int*, void*) {
  return NoWorkerForAction("ScanfileA");
}

int AvuKitImpl::ScanfileBinary(const std::u16string&, const char*, int, void*) {
  return NoWorkerForAction("ScanfileBinary");
}

int AvuKitImpl::Audiocheck(const std::u16string&, int*, void*) { return NoWorkerForAction("Audiocheck"); }

}  // namespace Corvane::SoundUtility
