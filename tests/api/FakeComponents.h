// Fakes of the instance's components for the tests of the instance, its
// exports and its host events. Every fake writes what it was asked to do
// into a shared journal, so a test can check calls and their order.
//
// The scripted workers run their script on a thread of their own and call
// the bound callbacks exactly as a worker does: begin, chunks (with or
// without a code), pause and resume notices, and always an end notice last.
// They keep the workers' threading contract: Stop on the worker's own
// thread requests the stop without joining, RequestStop never waits, and a
// worker destroyed on its own thread does not join itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "api/AvuSpeexStream.h"
#include "api/ChunkAnalysis.h"
#include "audio/CVolumeCtrl.h"
#include "audio/HardwareMonitorImpl.h"
#include "audio/MvxHelper.h"
#include "base/CvThread.h"
#include "base/TextConvert.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"

namespace avutest {

using namespace Corvane::SoundUtility;

// Journal entries are narrow strings, so the fakes pass their UTF-16 arguments through this before
// writing them down.
inline std::string U8(const std::u16string& s) { return Corvane::Base::WStringToString(s); }

// An ordered list of entries shared by the fakes, which write to it from worker, capture and
// monitor threads as well as the test's own, so each access takes the mutex. IndexOf gives the
// position of the first match only; to compare the order of calls that repeat, take Entries() and
// search the copy.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // The copy is made while the lock is held, so the caller can walk it while other threads keep
    // adding entries.
    return _entries;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.clear();
  }
  // Position of the first entry equal to `entry`, or -1.
  int IndexOf(const std::string& entry) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = std::find(_entries.begin(), _entries.end(), entry);
    return it == _entries.end() ? -1 : static_cast<int>(it - _entries.begin());
  }
  bool Has(const std::string& entry) const { return IndexOf(entry) >= 0; }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _entries;
};

// One notice of a scripted run.
struct Step {
  // The Ex kinds carry a code and text along with the chunk. Deliver falls back from one form to
  // the other when the wanted callback is not bound, except for kStereoEx.
  enum Kind { kBegin, kData, kDataEx, kStereo, kStereoEx, kPaused, kResumed };
  Kind kind;
  int value = 0;          // timeLen for begin/paused/resumed, chunk length for data
  int code = 0x4200;      // for the forms with a code
  std::u16string text;    // for the forms with a code
};

inline Step Begin(int timeLen) { return {Step::kBegin, timeLen, 0, u""}; }
inline Step Data(int len) { return {Step::kData, len, 0, u""}; }
inline Step DataEx(int len, int code, std::u16string text) { return {Step::kDataEx, len, code, std::move(text)}; }
inline Step Stereo(int len) { return {Step::kStereo, len, 0, u""}; }
inline Step Paused(int timeLen) { return {Step::kPaused, timeLen, 0, u""}; }
inline Step Resumed(int timeLen) { return {Step::kResumed, timeLen, 0, u""}; }

// A worker of type Base (PlayerImpl, RecorderImpl, ...) that runs a script.
template <typename Base>
class ScriptedWorker : public Base {
 public:
  template <typename... Args>
  ScriptedWorker(std::string name, std::shared_ptr<Journal> journal, Args&&... args)
      : Base(std::forward<Args>(args)...), _journal(std::move(journal)), _name(std::move(name)) {}

  // Only a destructor running on another thread joins, because a thread that joined itself would
  // never return. The journal entries come first, so they are written even when the join has to
  // wait. The stop flag is set before the join; without it a looping run would never end.
  ~ScriptedWorker() override {
    _journal->Add(_name + ":destroyed");
    _destroyedOnOwnThread = _thread && _thread->IsCurrentThread();
    if (_destroyedOnOwnThread) _journal->Add(_name + ":destroyed-on-own-thread");
    if (_destroyedOnOwnThread && onDestroyedOnOwnThread) onDestroyedOnOwnThread();
    _stop = true;
    if (_thread && !_thread->IsCurrentThread()) _thread->Join();
  }

  // Starts a run with `steps`; with `loop` the data steps repeat until the
  // run is asked to stop. The end notice comes last with `endText`.
  void Run(std::vector<Step> steps, void* user, bool loop = false, std::u16string endText = u"{\"media_stop\":0}") {
    // The old thread reads the script without a lock, so it must have ended before the fields
    // below are replaced. Nothing here asks it to stop: a looping run has to be stopped before Run
    // is called again.
    if (_thread) _thread->Join();
    _stop = false;
    _steps = std::move(steps);
    _user = user;
    _loop = loop;
    _endText = std::move(endText);
    // The new thread waits at the gate until `_thread` is stored, so its
    // own reads of `_thread` (Stop from a callback) see the stored value.
    std::lock_guard<std::mutex> gate(_startGate);
    _thread = std::make_unique<Corvane::Base::CvThread>(
        [this](uintptr_t) {
          { std::lock_guard<std::mutex> wait(_startGate); }
          Body();
        },
        0);
  }

  // Sets the flag first, then joins unless the call comes from inside one of the run's own
  // callbacks. The journal tells the cases apart: "stop" and "joined" for a full stop, "stop" and
  // "stop-requested-on-own-thread" for a call from a callback, and "stop" alone when no run was
  // ever started.
  bool Stop() override {
    _journal->Add(_name + ":stop");
    _stop = true;
    if (!_thread) return true;
    if (_thread->IsCurrentThread()) {
      _journal->Add(_name + ":stop-requested-on-own-thread");
      return true;
    }
    _thread->Join();
    _journal->Add(_name + ":joined");
    return true;
  }
  // Only raises the flag. Body sees it once the current step has been delivered, and still sends
  // the end notice.
  void RequestStop() override {
    _journal->Add(_name + ":request-stop");
    _stop = true;
  }
  // Pause and Continue are only written down. They neither hold up the script nor send notices; a
  // test that wants paused or resumed notices puts Paused and Resumed steps in the script.
  bool Pause() override {
    _journal->Add(_name + ":pause");
    return true;
  }
  bool Continue() override {
    _journal->Add(_name + ":continue");
    return true;
  }
  int SetParam(const std::u16string& text) override {
    // Written before the throw, so a test of the failure path can still see that the call reached
    // the worker.
    _journal->Add(_name + ":setparam " + U8(text));
    if (throwOnSetParam) throw std::bad_alloc();
    return setParamResult;
  }
  int GetParam(const std::u16string& key, std::u16string* out) override {
    _journal->Add(_name + ":getparam " + U8(key));
    // The out string is left untouched on a non-zero result.
    if (getParamResult == 0) *out = getParamAnswer;
    return getParamResult;
  }

  // A worker that never ran counts as finished.
  bool Finished() const { return !_thread || _thread->HasFinished(); }
  bool ThreadIsCurrent() const { return _thread && _thread->IsCurrentThread(); }
  // Waits for the script to run out without asking it to stop, so for a looping run something else
  // must request the stop.
  void WaitFinished() {
    if (_thread) _thread->Join();
  }

  int setParamResult = 0;
  bool throwOnSetParam = false;
  int getParamResult = 0;
  std::u16string getParamAnswer = u"answer";
  // Called when the worker is destroyed on its own thread (a deferred release).
  std::function<void()> onDestroyedOnOwnThread;
  // The bytes of every chunk.
  char chunkByte = 0x11;

 protected:
  // Shared ownership lets the destructors write their last entries, and lets a test read them
  // after the worker is gone.
  std::shared_ptr<Journal> _journal;

 private:
  void Deliver(const Step& s, std::vector<char>& chunk) {
    // The callbacks are fetched again for every step, so a rebind made during a run, even from
    // inside a callback, is picked up by a later step.
    auto cb = this->Callbacks();
    // One buffer serves the whole run, so a chunk pointer is good only until the callback returns.
    // A negative length becomes an empty buffer here instead of a huge size_t, though the callback
    // still receives s.value as it stands. Begin, paused and resumed steps fill the buffer too,
    // but do not pass it on.
    chunk.assign(static_cast<size_t>(std::max(s.value, 0)), chunkByte);
    switch (s.kind) {
      case Step::kBegin:
        if (cb->begin) cb->begin(s.value, _user);
        break;
      // With only dataEx bound, a plain chunk arrives there with 0x4200 and the text "0.5". The
      // tests use that text to see that a chunk came by this way.
      case Step::kData:
        if (cb->data) cb->data(chunk.data(), s.value, _user);
        else if (cb->dataEx) cb->dataEx(chunk.data(), s.value, 0x4200, u"0.5", _user);
        break;
      // With only the plain callback bound, the chunk is still delivered but its code and text are
      // dropped.
      case Step::kDataEx:
        if (cb->dataEx) cb->dataEx(chunk.data(), s.value, s.code, s.text, _user);
        else if (cb->data) cb->data(chunk.data(), s.value, _user);
        break;
      case Step::kStereo:
        if (cb->stereoData) cb->stereoData(chunk.data(), s.value, _user, 0);
        else if (cb->stereoDataEx) cb->stereoDataEx(chunk.data(), s.value, 0x4200, u"0.5", _user, 0);
        break;
      // There is no fallback to stereoData here: without stereoDataEx the step passes silently.
      case Step::kStereoEx:
        if (cb->stereoDataEx) cb->stereoDataEx(chunk.data(), s.value, s.code, s.text, _user, 0);
        break;
      case Step::kPaused:
        if (cb->paused) cb->paused(_user, s.value);
        break;
      case Step::kResumed:
        if (cb->resumed) cb->resumed(_user, s.value, 0);
        break;
    }
  }

  // The stop flag is checked between steps, never in the middle of one. Whether the script runs
  // out, is stopped, or is stopped before its first step, control reaches the end notice below.
  void Body() {
    std::vector<char> chunk;
    size_t i = 0;
    while (!_stop && i < _steps.size()) {
      Deliver(_steps[i], chunk);
      ++i;
      if (_loop && i == _steps.size()) {
        // A new pass skips the leading begin steps, so a run announces its begin once: {Begin,
        // Data, Stereo} plays as 0, 1, 2, 1, 2 and so on. A looped script holding nothing but
        // begin steps leaves i at the end, and the run finishes.
        i = 0;
        while (i < _steps.size() && _steps[i].kind == Step::kBegin) ++i;
        // A short pause after each pass keeps a looping run from flooding the host with events.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    // Fetched afresh, because the bindings may have changed since the last step.
    auto cb = this->Callbacks();
    if (cb->notify) cb->notify(0x4218, _endText, _user);
  }

  std::string _name;
  // Held by Run while it stores _thread; the new thread takes and releases it once before entering
  // Body.
  std::mutex _startGate;
  std::unique_ptr<Corvane::Base::CvThread> _thread;
  // Atomic because it is raised from other threads, or from a callback, while Body reads it.
  std::atomic<bool> _stop{false};
  // Not locked: Run writes the script only while no run is active.
  std::vector<Step> _steps;
  void* _user = nullptr;
  bool _loop = false;
  std::u16string _endText;
  bool _destroyedOnOwnThread = false;
};

class FakePlayer : public ScriptedWorker<PlayerImpl> {
 public:
  explicit FakePlayer(std::shared_ptr<Journal> journal) : ScriptedWorker("player", std::move(journal)) {}
  // The audio is ignored; only its length reaches the journal.
  int PlayData(const char*, int len) override {
    _journal->Add("player:playdata " + std::to_string(len));
    return 0;
  }
  void SetDeviceNotifyCallback(NotifyCallback callback) override { deviceNotify = std::move(callback); }
  // Public, so that a test can call the bound callback itself and choose the thread it does so on.
  // It has no lock, so bind it before another thread uses it.
  NotifyCallback deviceNotify;
};

// Has a second thread besides the scripted one: the capture thread, which reports device failures.
// The two are independent, so a looping script can still be delivering chunks when a failure is
// reported.
class FakeRecorder : public ScriptedWorker<RecorderImpl> {
 public:
  explicit FakeRecorder(std::shared_ptr<Journal> journal) : ScriptedWorker("recorder", std::move(journal)) {}
  // Runs before the ScriptedWorker destructor, so the script thread may still be active here and
  // is stopped and joined afterwards by the base. When the release happens on the capture thread
  // that base join is still allowed, since the script thread is a different one.
  ~FakeRecorder() override {
    if (CaptureIsCurrent()) _journal->Add("recorder:destroyed-on-capture-thread");
    if (_capture && !_capture->IsCurrentThread()) _capture->Join();
  }
  void ResetCaptureGate() override { _journal->Add("recorder:gate-reset"); }
  void SetCaptureGate() override { _journal->Add("recorder:gate-set"); }
  void SetDeviceNotifyCallback(NotifyCallback callback) override {
    // The callback may be replaced on one thread while the capture thread is about to read it.
    std::lock_guard<std::mutex> lock(_notifyMutex);
    _deviceNotify = std::move(callback);
  }
  // Reports a device failure on a capture thread of its own, which then ends.
  void FailOnCaptureThread(int code, std::u16string text) {
    // An earlier report must have finished before its thread object is replaced.
    if (_capture) _capture->Join();
    // Holds the new thread back until _capture is stored, so that CaptureIsCurrent gives the right
    // answer from inside the callback.
    std::lock_guard<std::mutex> gate(_captureGate);
    _capture = std::make_unique<Corvane::Base::CvThread>(
        [this, code, text](uintptr_t) {
          { std::lock_guard<std::mutex> wait(_captureGate); }
          NotifyCallback notify;
          {
            // The callback is copied under the lock and called after the lock is released. It may
            // then bind another callback or destroy the instance without meeting a mutex its own
            // thread already holds.
            std::lock_guard<std::mutex> lock(_notifyMutex);
            notify = _deviceNotify;
          }
          if (notify) notify(code, text, nullptr);
        },
        0);
  }
  void WaitCapture() {
    if (_capture) _capture->Join();
  }
  bool CaptureIsCurrent() const { return _capture && _capture->IsCurrentThread(); }

 private:
  std::mutex _notifyMutex;
  std::mutex _captureGate;
  NotifyCallback _deviceNotify;
  std::unique_ptr<Corvane::Base::CvThread> _capture;
};

class FakeChecker : public ScriptedWorker<AudiocheckerImpl> {
 public:
  explicit FakeChecker(std::shared_ptr<Journal> journal) : ScriptedWorker("checker", std::move(journal)) {}
  using ScriptedWorker<AudiocheckerImpl>::SetParam;
  // The using declaration above keeps the one-argument SetParam visible, which this overload would
  // otherwise hide. This form answers with modelResult and ignores setParamResult and
  // throwOnSetParam.
  int SetParam(const std::u16string& key, const std::u16string& value) override {
    _journal->Add("checker:setparam " + U8(key) + "=" + U8(value));
    return modelResult;
  }
  int modelResult = 0;
};

// Adds only the fixed name "scanner", which is what separates its journal entries from those of
// the two gain workers built on the same base type.
class FakeScanner : public ScriptedWorker<ScanfileImpl> {
 public:
  explicit FakeScanner(std::shared_ptr<Journal> journal) : ScriptedWorker("scanner", std::move(journal)) {}
};

// The device monitor: while running it sends its scripted events, then
// sleeps `pollMs` (a stop wakes it at once). One thread at a time.
class FakeMonitor : public HardwareMonitorImpl {
 public:
  explicit FakeMonitor(std::shared_ptr<Journal> journal) : _journal(std::move(journal)) {}
  // RequestStop wakes the thread out of its sleep, so the join does not have to sit out the rest
  // of pollMs. On the monitor's own thread the join is skipped.
  ~FakeMonitor() override {
    _journal->Add("monitor:destroyed");
    if (_thread && _thread->IsCurrentThread()) _journal->Add("monitor:destroyed-on-own-thread");
    RequestStop();
    if (_thread && !_thread->IsCurrentThread()) _thread->Join();
  }

  // Has three outcomes: called on the monitor's own thread it lets the current loop go on, while
  // already running it only replaces the callback, and otherwise it starts a new thread after the
  // old one has ended. Each of them returns true.
  bool Start(NotifyCallback notify) override {
    _journal->Add("monitor:start");
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _notify = std::move(notify);
      // Switching the monitor off and on again from inside an event lands here. The loop has not
      // yet looked at _running, so setting it back to true keeps the same thread going, and
      // threadsStarted does not change.
      if (_thread && _thread->IsCurrentThread()) {
        _running = true;
        return true;
      }
      if (_running && _thread && !_thread->HasFinished()) return true;
    }
    // Joined without the mutex, because Loop needs that mutex to see the stop and end; holding it
    // here would block both threads.
    if (_thread) _thread->Join();  // a stopping thread ends first
    std::lock_guard<std::mutex> lock(_mutex);
    _running = true;
    ++threadsStarted;
    // Loop begins by taking _mutex, which is held here until Start returns, so no event can go out
    // before _thread is stored.
    _thread = std::make_unique<Corvane::Base::CvThread>([this](uintptr_t) { Loop(); }, 0);
    return true;
  }
  void RequestStop() override {
    // Changing the flag under the mutex means the loop cannot miss the wake between testing
    // _running and going to sleep.
    std::lock_guard<std::mutex> lock(_mutex);
    _running = false;
    _wake.notify_all();
  }
  // Tells whether the monitor is meant to run, not whether its thread is alive: after RequestStop
  // it is false even while the last events are still being sent.
  bool IsRunning() const override {
    std::lock_guard<std::mutex> lock(_mutex);
    return _running;
  }
  // Does not request the stop itself, so RequestStop has to come first or the join never returns.
  // Called from inside an event, it returns with only the first entry written.
  void WaitStopped() override {
    _journal->Add("monitor:wait-stopped");
    if (!_thread || _thread->IsCurrentThread()) return;
    _thread->Join();
    _journal->Add("monitor:thread-ended");
  }
  // Each name is followed by a $, and the counts below match: two names for input, one for output.
  std::u16string GetWaveInInfo() override { return u"Mic A$Mic B$"; }
  std::u16string GetWaveOutInfo() override { return u"Speakers$"; }
  int GetWaveInCount() override { return 2; }
  int GetWaveOutCount() override { return 1; }

  bool ThreadIsCurrent() const { return _thread && _thread->IsCurrentThread(); }

  struct Event {
    int code;
    std::u16string text;
  };
  // 0x4240 is 16960, the value HostEventsTest expects to see printed for AVU_EVENT_NO_PLAY_DEVICE.
  // Loop reads the list without a lock, so change it only while no monitor thread runs.
  std::vector<Event> events{{0x4240, u"无播放设备"}};
  int pollMs = 20;
  // Counts threads created, not calls to Start, so a test can prove that a restart reused the
  // running thread.
  std::atomic<int> threadsStarted{0};

 private:
  // The mutex is released while the events go out, since the host may call Start, RequestStop or
  // IsRunning from inside them and each of those locks it. A stop made during a round does not cut
  // that round short; it is seen at the wait below.
  void Loop() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (_running) {
      NotifyCallback notify = _notify;
      lock.unlock();
      for (const Event& e : events) {
        if (notify) notify(e.code, e.text, nullptr);
      }
      lock.lock();
      // With the predicate, a stop that came in during the events returns at once instead of
      // sleeping pollMs.
      _wake.wait_for(lock, std::chrono::milliseconds(pollMs), [this] { return !_running; });
    }
  }

  std::shared_ptr<Journal> _journal;
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  bool _running = false;
  NotifyCallback _notify;
  std::unique_ptr<Corvane::Base::CvThread> _thread;
};

class FakeVolumeCtrl : public CVolumeCtrl {
 public:
  explicit FakeVolumeCtrl(std::shared_ptr<Journal> journal) : _journal(std::move(journal)) {}
  ~FakeVolumeCtrl() override { _journal->Add("volume:destroyed"); }
  int32_t GetPlayVolume() override { return playVolume; }
  int32_t GetRecordVolume() override { return recordVolume; }
  // The value is only written down. GetPlayVolume keeps answering playVolume, whatever was set
  // before.
  bool SetPlayVolume(int32_t percent) override {
    _journal->Add("sysplayvol " + std::to_string(percent));
    return setResult;
  }
  bool SetRecordVolume(int32_t percent) override {
    _journal->Add("sysrecvol " + std::to_string(percent));
    return setResult;
  }
  int32_t playVolume = 40;
  int32_t recordVolume = 60;
  bool setResult = true;

 private:
  std::shared_ptr<Journal> _journal;
};

// Records every volume that is set and answers reads with fixed values. The mixer number appears
// in the journal but does not change any answer.
class FakeMvx : public MvxHelper {
 public:
  explicit FakeMvx(std::shared_ptr<Journal> journal) : _journal(std::move(journal)) {}
  bool SetPlayVolume(int mixer, int percent) override {
    _journal->Add("playvol " + std::to_string(mixer) + " " + std::to_string(percent));
    return setResult;
  }
  bool SetPlayVolumeStereo(int mixer, int left, int right) override {
    _journal->Add("playvol-stereo " + std::to_string(mixer) + " " + std::to_string(left) + " " +
                  std::to_string(right));
    return setResult;
  }
  int GetPlayVolume(int) override { return 50; }
  std::u16string GetPlayVolumeStereo(int) override { return stereo; }
  bool SetRecVolume(int mixer, int percent) override {
    _journal->Add("recvol " + std::to_string(mixer) + " " + std::to_string(percent));
    return setResult;
  }
  int GetRecVolume(int) override { return recVolume; }
  bool setResult = true;
  std::u16string stereo = u"{\"left\":\"30\",\"right\":\"70\"}";
  int recVolume = 55;

 private:
  std::shared_ptr<Journal> _journal;
};

// Sends an energy event for every mono chunk when the host asked for it,
// so tests can see where the analysis events fall among the others.
class FakeAnalysis : public ChunkAnalysis {
 public:
  // The samples are not looked at: energy is the fixed text "65", and the waveform text gives the
  // length, so 3200 bytes become "len3200". Energy comes before waveform when both are switched
  // on.
  void AnalyseMono(AvuKitImpl& instance, const char*, int len, void* user, std::vector<char>*) override {
    if (instance.NotifyEnergy()) instance.NotifyHost(AVU_EVENT_ENERGY, u"65", user);
    if (instance.NotifyWaveform()) instance.NotifyHost(AVU_EVENT_WAVEFORM, std::u16string(u"len") + Num(len), user);
  }
  void AnalyseStereo(AvuKitImpl& instance, const char*, int, void* user) override {
    if (instance.NotifyEnergy()) instance.NotifyHost(AVU_EVENT_STEREO_ENERGY, u"0$80", user);
  }

 private:
  static std::u16string Num(int v) { return Corvane::Base::StringToWString(std::to_string(v)); }
};

// The whole set. The per-instance fakes it makes stay reachable through the
// raw pointers below while the instance lives.
class FakeComponents : public AvuKitComponents {
 public:
  // Members are initialised in the order they are declared, so journal must stay declared ahead of
  // the fakes that copy it here.
  FakeComponents() : journal(std::make_shared<Journal>()), scanner(journal), autoGain("autogain", journal), fileGain("filegain", journal), mvx(journal) {}

  std::unique_ptr<PlayerImpl> CreatePlayer() override {
    auto p = std::make_unique<FakePlayer>(journal);
    // The raw pointer is taken before ownership goes to the caller. It dangles once the instance
    // releases the player, and a second instance made from the same set overwrites it. The other
    // Create methods work the same way.
    player = p.get();
    return p;
  }
  std::unique_ptr<HardwareMonitorImpl> CreateMonitor() override {
    auto m = std::make_unique<FakeMonitor>(journal);
    monitor = m.get();
    return m;
  }
  std::unique_ptr<RecorderImpl> CreateRecorder() override {
    auto r = std::make_unique<FakeRecorder>(journal);
    recorder = r.get();
    return r;
  }
  std::unique_ptr<AudiocheckerImpl> CreateChecker() override {
    auto c = std::make_unique<FakeChecker>(journal);
    checker = c.get();
    return c;
  }
  std::unique_ptr<CVolumeCtrl> CreateVolumeCtrl() override {
    auto v = std::make_unique<FakeVolumeCtrl>(journal);
    volume = v.get();
    return v;
  }
  std::unique_ptr<AvuSpeexStream> CreateSpeexStream() override {
    journal->Add("speex:create");
    // On success this is a real Speex stream, not a fake, so record sizes seen in the tests come
    // from actual encoding.
    return speexFails ? nullptr : AvuSpeexStream::Create();
  }
  // The scanner and the two gain workers are members of this set and are handed out by reference.
  // They outlive any one instance, as long as the set itself lives.
  ScanfileImpl& ScanWorker() override { return scanner; }
  SoundWorker& AutoGainWorker() override { return autoGain; }
  SoundWorker& FileGainWorker() override { return fileGain; }
  ChunkAnalysis& Analysis() override { return analysis; }
  MvxHelper& AppVolumes() override { return mvx; }
  bool SetLevelTone(uint8_t a, uint8_t b) override {
    // to_string takes the bytes as integers, so the journal shows numbers and not characters.
    journal->Add("leveltone " + std::to_string(a) + " " + std::to_string(b));
    return levelToneResult;
  }
  int GetVAD(const std::u16string& path, std::u16string* out) override {
    journal->Add("getvad " + U8(path));
    // As with GetParam, the out string is written only when the result is 0.
    if (vadResult == 0) *out = vadText;
    return vadResult;
  }

  std::shared_ptr<Journal> journal;
  FakeScanner scanner;
  ScriptedWorker<ScanfileImpl> autoGain;
  ScriptedWorker<ScanfileImpl> fileGain;
  FakeAnalysis analysis;
  FakeMvx mvx;
  bool speexFails = false;
  bool levelToneResult = true;
  int vadResult = 0;
  std::u16string vadText = u"[{\"begin\":1,\"end\":5}]";

  FakePlayer* player = nullptr;
  FakeMonitor* monitor = nullptr;
  FakeRecorder* recorder = nullptr;
  FakeChecker* checker = nullptr;
  FakeVolumeCtrl* volume = nullptr;
};

}  // namespace avutest
