#include "api/AvuKitImpl.h"

#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "api/ActionPaths.h"
#include "api/AvuKitComponents.h"
#include "api/AvuSpeexStream.h"
#include "api/ChunkAnalysis.h"
#include "audio/CVolumeCtrl.h"
#include "audio/HardwareMonitorImpl.h"
#include "audio/SoundOut.h"
#include "base/LogFacade.h"
#include "base/ModulePaths.h"
#include "base/TextConvert.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/DelFileOnDestroy.h"
#include "soundfile/SoundFileFactory.h"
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
  // The devices take a file descriptor each for their wake-up when they are
  // made. Without it the player and the recorder exist but can never run,
  // and every play or recording would fail without saying why: no instance
  // is handed out then.
  if (!instance->_player->Device().IsReady() || !instance->_recorder->DeviceReady()) {
    LogStream(LOG_LVL_ERR) << "AvuKitImpl::Create - the sound devices of the instance cannot be prepared "
                              "(no file descriptor left?), no instance";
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
  // The shared scanner may still be sending a scan's end notice, or its
  // state may have let the stop above pass by: a scan of this instance is
  // waited for, and its callbacks go, before the instance does. A scan of
  // another instance goes on.
  if (_scanBound) _components->ScanWorker().Release(this);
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
  ++_stateSerial;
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
  // The lock is not held while the worker stops: its end callback, which
  // may run during the join, takes it. On the worker's own thread (a stop
  // from inside a callback) the worker only requests the stop.
  AvuActivityState stopping;
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(_pLock);
    if (_state == kActivityIdle) return 1;
    stopping = _state;
    serial = _stateSerial;
  }
  if (stopping == kActivityScanning) {
    // The scanner is shared: by now it may run another instance's scan,
    // which this stop must leave alone.
    _components->ScanWorker().StopFor(this);
  } else if (SoundWorker* worker = WorkerOf(stopping)) {
    worker->Stop();
  }
  // The run's end, during that stop, has set the state itself, and the
  // host may have started the next activity from the end event (even one
  // of the same kind): a state set since is left as it is.
  {
    std::lock_guard<std::mutex> lock(_pLock);
    if (_stateSerial == serial) _state = kActivityIdle;
  }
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
  const AvuActivityState state = GetState();
  // A stop request that waits for nothing: the calling thread may be the
  // worker's own, a device's, or the monitor's, and none of them may be
  // joined from here.
  if (state == kActivityScanning) {
    _components->ScanWorker().RequestStopFor(this);
  } else if (SoundWorker* worker = WorkerOf(state)) {
    worker->RequestStop();
  }
}

bool AvuKitImpl::AwaitStoppedUntil(std::chrono::steady_clock::time_point deadline) {
  const auto msLeft = [deadline] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  bool ended = !_monitor || _monitor->StopWithin(msLeft());
  for (SoundWorker* worker : {static_cast<SoundWorker*>(_player.get()), static_cast<SoundWorker*>(_recorder.get()),
                              static_cast<SoundWorker*>(_checker.get())}) {
    if (worker && !worker->AwaitRunEndFor(msLeft())) ended = false;
  }
  // The shared scanner exists once a scan was bound; only a scan of this
  // instance is waited for here.
  if (_scanBound) {
    ScanfileImpl& scanner = _components->ScanWorker();
    if (scanner.IsOwner(this) && !scanner.AwaitRunEndFor(msLeft())) ended = false;
  }
  return ended;
}

// ---------------------------------------------------------------------------
// The actions.

namespace {

using Base::LOG_LVL_INF;

// Each record of the Speex data stream decodes to 640 bytes of PCM.
constexpr size_t kPcmBytesPerRecord = 640;

}  // namespace

bool AvuKitImpl::PrepareChannel(const std::u16string& path, std::unique_ptr<Base::DelFileOnDestroy>* outTemp,
                                std::u16string* outInput) {
  const std::string extension = ToLowerAscii(Base::WStringToString(ActionPaths::GetFileExtension(path)));
  if (extension == ".wav") {
    *outInput = path;
    return true;
  }
  const std::string temp =
      ActionPaths::getNormalizerFilePath(Base::WStringToString(ActionPaths::GetFileNameOfPath(path)) + ".wav");
  if (temp.empty()) {
    LogStream(LOG_LVL_ERR) << "getNormalizerFilePath failed!";
    return false;
  }
  // Owned from here on: the copy goes on every way out, failures included.
  *outTemp = std::make_unique<Base::DelFileOnDestroy>(temp);
  if (extension == ".mp3") {
    if (AvuFileImpl::Instance().Normalizefile(Base::WStringToString(path), temp) != 0) {
      LogStream(LOG_LVL_ERR) << "AvuFileImpl::Instance().Normalizefile failed!";
      return false;
    }
  } else if (AvuFileImpl::Instance().Convertfile(Base::WStringToString(path), temp) != 0) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::Instance().Convertfile failed!";
    return false;
  }
  *outInput = Base::StringToWString(temp);
  return true;
}

std::unique_ptr<Base::DelFileOnDestroy> AvuKitImpl::JoinChannels(const std::u16string& leftFile,
                                                                 const std::u16string& rightFile) {
  std::unique_ptr<Base::DelFileOnDestroy> leftTemp;
  std::unique_ptr<Base::DelFileOnDestroy> rightTemp;
  std::u16string leftInput;
  std::u16string rightInput;
  if (!PrepareChannel(leftFile, &leftTemp, &leftInput)) return nullptr;
  if (!PrepareChannel(rightFile, &rightTemp, &rightInput)) return nullptr;
  const std::string joined = ActionPaths::getNormalizerFilePath(".wav");
  if (joined.empty()) {
    LogStream(LOG_LVL_ERR) << "getNormalizerFilePath failed!";
    return nullptr;
  }
  auto joinedOwner = std::make_unique<Base::DelFileOnDestroy>(joined);
  const int result = AvuFileImpl::Instance().Channelfile(leftInput, rightInput, Base::StringToWString(joined));
  // The channel copies go now, whatever the join gave.
  leftTemp.reset();
  rightTemp.reset();
  if (result != 0) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::Instance().Channelfile failed!";
    return nullptr;
  }
  return joinedOwner;
}

bool AvuKitImpl::ApplyPlayRange(int begin, int end, int timeLen) {
  if (end >= timeLen) end = timeLen;
  if (begin <= 0) begin = 0;
  if (end > begin) {
    // end > begin >= 0 and end <= timeLen, so timeLen is above 0 here.
    _player->SetRange(static_cast<float>(begin) / static_cast<float>(timeLen),
                      static_cast<float>(end) / static_cast<float>(timeLen));
    return true;
  }
  if (begin == 0 && end == 0) {
    LogStream(LOG_LVL_INF) << "Set playing pos Zero!";
    return true;
  }
  LogStream(LOG_LVL_ERR) << "Set playing pos Error!";
  return false;
}

template <typename StartFn>
int AvuKitImpl::StartActivity(AvuActivityState state, StartFn&& start) {
  // The state is set before the worker starts: a short run may end (and
  // its end callback set the state back to idle) before the start returns.
  SetState(state);
  if (start()) return 0;
  SetState(kActivityIdle);
  return 1;
}

int AvuKitImpl::PlayStart(int begin, int end, int timeLen,
                          const std::function<bool(int*)>& start) {
  if (!ApplyPlayRange(begin, end, timeLen)) return 1;
  int t = timeLen;
  const int result = StartActivity(kActivityPlaying, [&] { return start(&t); });
  // A range stored for a start that failed must not reach the next play.
  if (result != 0) _player->ClearStoredRange();
  return result;
}

void AvuKitImpl::PrepareAction() {
  // The running activity ends before anything of the next one is bound:
  // otherwise the old run's last notices would reach the new callbacks.
  Stop();
}

int AvuKitImpl::Play(const std::u16string& file, int begin, int end, void* user) {
  PrepareAction();
  if (!_playBound) BindPlayCallbacks(true);
  _player->SetDeviceNotifyCallback(Bound(&AvuKitImpl::OnNotify));
  int t = 0;
  AvuFileImpl::Instance().GetFileDetail(file, &t);
  return PlayStart(begin, end, t,
                   [&](int* timeLen) { return _player->Start(nullptr, file, timeLen, user); });
}

int AvuKitImpl::PlayBinary(const std::u16string& type, const char* data, int size, int begin, int end,
                           void* user) {
  PrepareAction();
  if (!_playBound) BindPlayCallbacks(false);
  _player->SetDeviceNotifyCallback(Bound(&AvuKitImpl::OnNotify));
  int t = 0;
  AvuFileImpl::Instance().GetBinaryDetail(type, data, size, &t);
  return PlayStart(begin, end, t, [&](int* timeLen) {
    return _player->StartBinary(nullptr, type, data, size, timeLen, user);
  });
}

int AvuKitImpl::PlayA(const std::u16string& leftFile, const std::u16string& rightFile, int begin, int end,
                      void* user) {
  std::unique_ptr<Base::DelFileOnDestroy> joined = JoinChannels(leftFile, rightFile);
  if (!joined) return 1;
  // The play opens the joined file at its start and reads it through that
  // handle; the name is removed as soon as the start has returned, and the
  // space with the run's close of the file.
  return Play(Base::StringToWString(joined->Path()), begin, end, user);
}

int AvuKitImpl::PlayData(const char* data, int length, void* user) {
  _player->SetDeviceNotifyCallback(Bound(&AvuKitImpl::OnNotify));
  if (length < 0 || (data == nullptr && length > 0)) {
    LogStream(LOG_LVL_ERR) << "AvuKitImpl::PlayData - no data (length " << length << ")";
    return 1;
  }
  if (_dataStreamType.load() == 1) {
    // The stream's own walk, every length checked before it is used.
    int64_t records = 0;
    if (!AvuSpeexStream::CountRecords(data, length, &records)) {
      LogStream(LOG_LVL_ERR) << "spx to pcm failed!";
      return 1;
    }
    const std::vector<char> copy(data, data + length);
    std::vector<char> pcm(static_cast<size_t>(records) * kPcmBytesPerRecord);
    if (pcm.size() > static_cast<size_t>(INT32_MAX)) {
      LogStream(LOG_LVL_ERR) << "spx to pcm failed!";
      return 1;
    }
    int produced = static_cast<int>(pcm.size());
    if (_speex->SpeexToPcm(copy.data(), length, pcm.data(), &produced) != 0) {
      LogStream(LOG_LVL_ERR) << "spx to pcm failed!";
      return 1;
    }
    return _player->PlayData(pcm.data(), produced) == 0 ? 0 : 1;
  }
  const int played = _player->PlayData(data, length);
  // The analysis filters a copy of its own when the level-tone check is
  // on; the host's buffer is never written.
  std::vector<char> filtered;
  _components->Analysis().AnalyseMono(*this, data, length, user, &filtered);
  return played == 0 ? 0 : 1;
}

int AvuKitImpl::Record(const std::u16string& file, int maxLength, void* user) {
  PrepareAction();
  if (!_recordBound) BindRecordCallbacks();
  _recorder->SetDeviceNotifyCallback(Bound(&AvuKitImpl::OnNotify));
  // No worker of the instance runs now, so the level-tone check starts
  // afresh without racing a chunk.
  ResetLevelTone();
  int t = maxLength;
  return StartActivity(kActivityRecording, [&] { return _recorder->Start(nullptr, file, &t, user); });
}

int AvuKitImpl::Scanfile(const std::u16string& file, int* timeLength, void* user) {
  ScanfileImpl& scanner = _components->ScanWorker();
  PrepareAction();
  std::unique_ptr<ScanfileImpl::ScanTask> task;
  if (!_autosave.empty()) {
    task = ScanfileImpl::MakeScanTask(ActionPaths::ReplaceFileExtension(file, u".bak") + _autosave,
                                      std::u16string());
    _autosave.clear();
  }
  const int result = scanner.StartExclusive(this, [&] {
    BindScanCallbacks();
    return StartActivity(kActivityScanning,
                         [&] { return scanner.Start(std::move(task), file, timeLength, user); }) == 0;
  })
                         ? 0
                         : 1;
  if (result != 0 && timeLength) *timeLength = 0;
  return result;
}

int AvuKitImpl::ScanfileA(const std::u16string& leftFile, const std::u16string& rightFile, int* timeLength,
                          void* user) {
  std::unique_ptr<Base::DelFileOnDestroy> joined = JoinChannels(leftFile, rightFile);
  if (!joined) return 1;
  // As for PlayA: the scan reads the joined file through the handle its
  // start opened.
  return Scanfile(Base::StringToWString(joined->Path()), timeLength, user);
}

int AvuKitImpl::ScanfileBinary(const std::u16string& type, const char* data, int size, void* user) {
  ScanfileImpl& scanner = _components->ScanWorker();
  PrepareAction();
  int t = 0;
  AvuFileImpl::Instance().GetBinaryDetail(type, data, size, &t);
  return scanner.StartExclusive(this, [&] {
    BindScanCallbacks();
    return StartActivity(kActivityScanning,
                         [&] { return scanner.StartBinary(nullptr, type, data, size, &t, user); }) == 0;
  })
             ? 0
             : 1;
}

int AvuKitImpl::Audiocheck(const std::u16string& file, int* timeLength, void* user) {
  PrepareAction();
  if (!_checkBound) BindCheckCallbacks();
  // The checker writes the file's duration through timeLength while it
  // starts; its verdict comes with the end event.
  return StartActivity(kActivityAudioCheck, [&] { return _checker->Start(nullptr, file, timeLength, user); });
}

}  // namespace Corvane::SoundUtility
