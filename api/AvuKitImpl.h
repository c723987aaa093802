// The object behind an instance handle. It holds the host's callbacks and
// the switches of the per-chunk analysis, owns the instance's workers
// (player, recorder, audio checker), its system-volume control, its device
// monitor and its Speex states, and knows which activity is running. One
// activity runs at a time.
//
// Threads: the host thread calls the operations. The callback members run
// on the thread that calls them: a worker's thread (begin, data, pause,
// resume, end), the device monitor's thread, a device's thread, or the
// host's own thread for data it plays itself. Only the activity state is
// guarded by the instance lock; every other field that the host writes and
// another thread reads is atomic, so a chunk sees either the old or the new
// setting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/CallbackScope.h"
#include "api/ChunkAnalysis.h"
#include "avuKit.h"

namespace Corvane::Base {
class DelFileOnDestroy;
}

namespace Corvane::SoundUtility {

class AudiocheckerImpl;
class AvuKitComponents;
class AvuSpeexStream;
class CVolumeCtrl;
class HardwareMonitorImpl;
class PlayerImpl;
class RecorderImpl;
class SoundWorker;

// The running activity.
using AvuActivityState = int32_t;
constexpr AvuActivityState kActivityIdle = 0;
constexpr AvuActivityState kActivityPlaying = 1;
constexpr AvuActivityState kActivityRecording = 2;
constexpr AvuActivityState kActivityScanning = 3;
constexpr AvuActivityState kActivityAutoGain = 4;  // no operation enters it; Stop handles it
constexpr AvuActivityState kActivityFileGain = 5;  // no operation enters it; Stop handles it
constexpr AvuActivityState kActivityAudioCheck = 6;

class AvuKitImpl {
 public:
  // Makes an instance from `components`. Null when its Speex states cannot
  // be made; whatever had been made is released again.
  static std::unique_ptr<AvuKitImpl> Create(std::shared_ptr<AvuKitComponents> components);
  // Stops the running activity, then the device monitor (waiting for its
  // thread), then releases everything.
  ~AvuKitImpl();
  AvuKitImpl(const AvuKitImpl&) = delete;
  AvuKitImpl& operator=(const AvuKitImpl&) = delete;

  // 0 when an activity was stopped, 1 when the instance was idle.
  int Stop();
  // 0 for a play or a recording, else 1.
  int Pause();
  int Continue();

  // The parameter keywords. 0 done; 1 refused or an unknown key; a
  // forwarded key answers its component's result.
  int SetParam(const std::u16string& key, const std::u16string& value);
  // `text` carries the request in (for "play_param" and "scanfile_param")
  // and the answer out.
  int GetParam(const std::u16string& key, std::u16string& text);
  void PlayParam(std::u16string& text);
  void ScanfileParam(std::u16string& text);

  // The actions: 0 when the worker's run has started (or, for PlayData,
  // the data was queued), 1 with an ERR line when not; the activity state
  // is then idle. Each action but PlayData stops the running activity
  // first. Audiocheck judges the file's audio at the end of its scan; the
  // verdict comes with the check's end event.
  int Play(const std::u16string& file, int begin, int end, void* user);
  int PlayA(const std::u16string& leftFile, const std::u16string& rightFile, int begin, int end, void* user);
  int PlayBinary(const std::u16string& type, const char* data, int size, int begin, int end, void* user);
  int PlayData(const char* data, int length, void* user);
  int Record(const std::u16string& file, int maxLength, void* user);
  int Scanfile(const std::u16string& file, int* timeLength, void* user);
  int ScanfileA(const std::u16string& leftFile, const std::u16string& rightFile, int* timeLength, void* user);
  int ScanfileBinary(const std::u16string& type, const char* data, int size, void* user);
  int Audiocheck(const std::u16string& file, int* timeLength, void* user);

  // ---- Host events and the callback members bound into the workers. ----
  // The host's event callback, when one is set.
  void NotifyHost(int code, const std::u16string& text, void* user);
  // The end of a run: the state goes idle, then the host gets the end
  // event, read from the instance before it may be freed.
  void EndActivity(int code, const std::u16string& text, void* user);
  // Device and worker notices: two console lines, then the host.
  void OnNotify(int code, const std::u16string& text, void* user);
  void OnPlayBegin(int timeLen, void* user);
  void OnPlayDataEx(const char* data, int len, int code, const std::u16string& text, void* user);
  void OnPlayStereoDataEx(const char* data, int len, int code, const std::u16string& text, void* user, int flag);
  void OnPlayEnd(int code, const std::u16string& text, void* user);
  void OnRecordBegin(int timeLen, void* user);
  void OnPaused(void* user, int timeLen);
  void OnResumed(void* user, int timeLen, int zero);
  void OnRecordDataEx(const char* data, int len, int code, const std::u16string& text, void* user);
  void OnRecordEnd(int code, const std::u16string& text, void* user);
  void OnScanBegin(int timeLen, void* user);
  void OnStereoChunk(const char* data, int len, void* user, int flag);
  void OnScanEnd(int code, const std::u16string& text, void* user);
  void OnCheckBegin(int timeLen, void* user);
  void OnChunk(const char* data, int len, void* user);
  void OnCheckEnd(int code, const std::u16string& text, void* user);
  // Analysis, then the data stream (raw PCM, or Speex records when
  // "datastreamtype" is 1).
  void OnData(const char* data, int len, void* user);
  // Analysis, then the data stream, always raw PCM.
  void OnDataStereo(const char* data, int len, void* user);

  // ---- Binding of the callback members into the workers. ----
  // Every bound member runs inside a CallbackScope of this instance.
  // Play's row (`withPauseResume`) or PlayBinary's row; sets the play flag.
  void BindPlayCallbacks(bool withPauseResume);
  // After "notify_curplaypos": the data forms by the flag, begin and end;
  // sets the play flag. The process-wide scanner is not touched: another
  // instance may be scanning with it.
  void RebindPlayer();
  void BindRecordCallbacks();
  // The notify member into the player's and the recorder's own devices,
  // which report device failures through it (on their own threads).
  void BindDeviceNotifyCallbacks();
  // The process-wide scanner, for a scan this instance starts.
  void BindScanCallbacks();
  void BindCheckCallbacks();

  // ---- The activity state. ----
  void SetState(AvuActivityState state);
  AvuActivityState GetState() const;

  // Called when the host destroys the instance from inside one of its own
  // callbacks: asks the device monitor and the running activity to stop,
  // without waiting for any thread, so that the calling thread can return
  // and later release the instance.
  void RequestStopForRelease();
  // At the library's unload, after RequestStopForRelease: waits until the
  // threads of the activity and of the device monitor have ended (and joins
  // them), at most until `deadline`. False when one still runs then.
  bool AwaitStoppedUntil(std::chrono::steady_clock::time_point deadline);

  // ---- Read access for the chunk analysis and for tests. ----
  bool NotifyEnergy() const { return _notifyEnergy.load(); }
  bool NotifyWaveform() const { return _notifyWaveform.load(); }
  bool NotifyCurPlayPos() const { return _notifyCurPlayPos.load(); }
  bool LevelToneCheck() const { return _levelToneCheck.load(); }
  void ClearLevelToneCheck() { _levelToneCheck = false; }
  bool RecordBound() const { return _recordBound.load(); }
  bool PlayBound() const { return _playBound.load(); }
  int32_t WaveStep() const { return _waveStep.load(); }
  int32_t WaveNum() const { return _waveNum.load(); }
  int32_t DataStreamType() const { return _dataStreamType.load(); }
  AvuNotifyCallback NotifyCallback() const { return _pNotify.load(); }
  AvuDataStreamCallback DataStreamCallback() const { return _pDataStream.load(); }
  const std::u16string& Autosave() const { return _autosave; }

  // ---- The level-tone state of the chunk analysis. ----
  // Zeroed when a recording starts, so that the check starts afresh.
  void ResetLevelTone();
  // Runs `step` on the level-tone state under its own lock: chunks the host
  // plays (its thread) and a run's chunks (the worker's thread) reach the
  // check at the same time. `step` must not call the host.
  template <typename Step>
  void WithLevelTone(Step&& step) {
    std::lock_guard<std::mutex> lock(_toneLock);
    step(_tone);
  }
  LevelToneState LevelTone() const;

 private:
  explicit AvuKitImpl(std::shared_ptr<AvuKitComponents> components);

  // The worker of a state (the process-wide ones for 3, 4 and 5); null for
  // the idle state.
  SoundWorker* WorkerOf(AvuActivityState state);
  // A member bound with this instance and a CallbackScope around the call.
  template <typename... Args>
  auto Bound(void (AvuKitImpl::*member)(Args...));

  // ---- Parts of the actions (AvuKitImpl.cpp). ----
  void PrepareAction();
  // Sets `state`, runs `start`, and sets the state back to idle when it
  // fails; 0 started, 1 not.
  template <typename StartFn>
  int StartActivity(AvuActivityState state, StartFn&& start);
  // The play range in units against the sound's length; false (logged)
  // for a range that cannot be played.
  bool ApplyPlayRange(int begin, int end, int timeLen);
  int PlayStart(int begin, int end, int timeLen, const std::function<bool(int*)>& start);
  // A channel file as a 16 kHz mono WAV input of the join: the file itself,
  // or a converted copy owned by `*outTemp`.
  bool PrepareChannel(const std::u16string& path, std::unique_ptr<Base::DelFileOnDestroy>* outTemp,
                      std::u16string* outInput);
  // The two channel files joined into a stereo WAV in the private
  // temporary folder, owned by the result; null (logged) on failure, with
  // every temporary file removed.
  std::unique_ptr<Base::DelFileOnDestroy> JoinChannels(const std::u16string& leftFile,
                                                       const std::u16string& rightFile);

  int SetFlag(std::atomic<bool>& flag, const std::u16string& value);
  int SetPlayVolume(const std::u16string& value);
  int SetMixPlayRate(const std::u16string& value);
  int SetCheckHardware(const std::u16string& value);
  // Hands {"key":"value"} to a worker's JSON-like SetParam; a value holding
  // a double quote would inject pairs and is refused.
  bool MakeOneMemberText(const std::u16string& key, const std::u16string& value, std::u16string* outText);
  void StreamChunk(const char* data, int len, void* user);
  static void NoteCallbackFailure();

  std::shared_ptr<AvuKitComponents> _components;

  mutable std::mutex _pLock;  // guards _state and _stateSerial only
  AvuActivityState _state = kActivityIdle;
  uint64_t _stateSerial = 0;  // counts the SetState calls
  std::atomic<bool> _notifyEnergy{false};
  std::atomic<bool> _notifyWaveform{false};
  std::atomic<bool> _notifyCurPlayPos{false};
  std::atomic<bool> _levelToneCheck{false};
  std::u16string _autosave;
  std::atomic<int32_t> _dataStreamType{0};
  std::atomic<int32_t> _waveStep{32};
  std::atomic<int32_t> _waveNum{100};
  std::atomic<AvuDataStreamCallback> _pDataStream{nullptr};
  std::atomic<AvuNotifyCallback> _pNotify{nullptr};
  std::unique_ptr<PlayerImpl> _player;
  std::unique_ptr<HardwareMonitorImpl> _monitor;
  std::unique_ptr<RecorderImpl> _recorder;
  std::unique_ptr<AudiocheckerImpl> _checker;
  std::unique_ptr<CVolumeCtrl> CVolumeCtrlInstance;
  std::atomic<bool> _playBound{false};
  std::atomic<bool> _recordBound{false};
  std::atomic<bool> _checkBound{false};
  // The scan callbacks have been bound into the shared scanner at least once.
  std::atomic<bool> _scanBound{false};
  std::unique_ptr<AvuSpeexStream> _speex;
  mutable std::mutex _toneLock;  // guards _tone only
  LevelToneState _tone;
};

template <typename... Args>
auto AvuKitImpl::Bound(void (AvuKitImpl::*member)(Args...)) {
  return [this, member](Args... args) {
    CallbackScope scope(this);
    // The caller is a worker, monitor or device thread: nothing may be
    // thrown into it (an allocation failure while a chunk is handled loses
    // that chunk's events, not the run).
    try {
      (this->*member)(args...);
    } catch (...) {
      NoteCallbackFailure();
    }
  };
}

}  // namespace Corvane::SoundUtility
