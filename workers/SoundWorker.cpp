#include "workers/SoundWorker.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/CvThread.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/TextConvert.h"
#include "soundfile/SoundFileFactory.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LOG_LVL_VBS;
using Base::LOG_LVL_WAN;
using Base::LogStream;

namespace {

// The worker whose end notice runs on this thread, if any: the one place
// from which a callback may start that worker's next run.
thread_local const SoundWorker* tEndNoticeOf = nullptr;

constexpr int kStopJoinStepMs = 250;
// Longest wait of a worker's destruction for its run thread to return.
constexpr int kDestroyJoinMs = 2000;
constexpr char16_t kErrorEndingText[] = u"出错啦，抓紧时间看看！";

std::unique_ptr<Base::CvEvent> MakeEvent(const std::u16string& workerName, const char16_t* kind, bool initial) {
  auto event = std::make_unique<Base::CvEvent>();
  const std::u16string prefix = workerName + kind;
  if (!event->Create(&prefix, initial)) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::SoundWorker - the event " << prefix << " cannot be made";
  }
  return event;
}

}  // namespace

// The thread object of a run. CvThread::Join must not run on two threads at
// once (it ends in std::thread::join), and a run's thread may be waited for
// by a Stop, a start and the run that follows it: the joins take turns.
struct SoundWorker::RunThread {
  std::mutex joinLock;
  std::unique_ptr<Base::CvThread> thread;

  bool Join(int timeoutMs) {
    std::lock_guard<std::mutex> lock(joinLock);
    return thread->Join(timeoutMs);
  }
  bool IsCurrent() const { return thread->IsCurrentThread(); }
  bool HasFinished() const { return thread->HasFinished(); }
};

SoundWorker::WorkDataInfo::WorkDataInfo(std::unique_ptr<Base::CvEvent> workingEvent,
                                        std::unique_ptr<StateLock> stateLock,
                                        std::unique_ptr<Base::CvEvent> event)
    : pEvent(std::move(event)),
      pWorkingEvent(std::move(workingEvent)),
      pStateLock(std::move(stateLock)),
      pPauseLock(std::make_shared<Base::CvLocker>()),
      _callbacks(std::make_shared<CallbackSet>()) {}

void SoundWorker::WorkDataInfo::ResetState(bool ok) {
  SetState(ok ? kWorkIdle : kWorkFailed);
  if (!pEvent->IsSet()) {
    LogStream(LOG_LVL_INF) << "SoundWorker::WorkDataInfo::ResetState - pEvent->Signal！";
  } else {
    LogStream(LOG_LVL_VBS) << "SoundWorker::WorkDataInfo::ResetState - Signaled！";
  }
  pEvent->Set();
}

int32_t SoundWorker::WorkDataInfo::GetState() const {
  std::lock_guard<std::mutex> lock(pStateLock->mutex);
  return pStateLock->state;
}

void SoundWorker::WorkDataInfo::SetState(int32_t state) {
  std::lock_guard<std::mutex> lock(pStateLock->mutex);
  pStateLock->state = state;
  pStateLock->changed.notify_all();
}

std::shared_ptr<const SoundWorker::CallbackSet> SoundWorker::WorkDataInfo::Callbacks() const {
  std::lock_guard<std::mutex> lock(_callbackLock);
  return _callbacks;
}

SoundWorker::SoundWorker(std::u16string workerName, int32_t openMode)
    : _workerName(std::move(workerName)), _openMode(openMode) {
  // The order of the events' creation is the worker's: the pause gate
  // (closed), the state, the run event (set).
  std::unique_ptr<Base::CvEvent> workingEvent = MakeEvent(_workerName, u"_WORKING_EVENT_", false);
  auto stateLock = std::make_unique<StateLock>();
  std::unique_ptr<Base::CvEvent> event = MakeEvent(_workerName, u"_EVENT_", true);
  _pWorkData = std::make_unique<WorkDataInfo>(std::move(workingEvent), std::move(stateLock), std::move(event));
}

SoundWorker::~SoundWorker() {
  std::shared_ptr<RunThread> thread;
  {
    std::lock_guard<std::mutex> lock(_threadLock);
    thread = std::move(_pThread);
  }
  if (thread && !thread->IsCurrent() && !thread->HasFinished()) {
    const int32_t state = _pWorkData->GetState();
    if (state == kWorkStarting || state == kWorkWorking) {
      LogStream(LOG_LVL_ERR) << "SoundWorker::~SoundWorker - " << _workerName
                             << " is destroyed while its run works; its owner did not stop it";
    }
  }
  // A run that has sent its end notice touches nothing of the worker, but
  // its thread still returns through the library's code: it is waited for
  // (bounded, in case the host's end-notice callback waits for this thread),
  // so that a host may unload the library once the instance is gone. Only a
  // thread that cannot be joined (this one, or one that overruns the wait)
  // is detached.
  if (thread && !thread->IsCurrent() && !thread->HasFinished() && !thread->Join(kDestroyJoinMs)) {
    LogStream(LOG_LVL_WAN) << "SoundWorker::~SoundWorker - " << _workerName
                           << " run thread did not end within " << kDestroyJoinMs << " ms; it is detached";
  }
  thread.reset();
}

std::shared_ptr<SoundWorker::RunThread> SoundWorker::CurrentRunThread() const {
  std::lock_guard<std::mutex> lock(_threadLock);
  return _pThread;
}

bool SoundWorker::OnRunThread() const {
  std::shared_ptr<RunThread> thread = CurrentRunThread();
  return thread && thread->IsCurrent();
}

bool SoundWorker::AwaitPreviousRun(std::unique_lock<std::mutex>& outLock) {
  outLock = std::unique_lock<std::mutex>(_startLock);
  for (;;) {
    std::shared_ptr<RunThread> previous = CurrentRunThread();
    if (!previous || previous->HasFinished()) return true;
    if (previous->IsCurrent()) {
      // The end notice is the run's last act: the next run may begin while
      // the old thread returns, because that thread touches nothing more.
      if (tEndNoticeOf == this) return true;
      LogStream(LOG_LVL_ERR) << "SoundWorker::Start - " << _workerName
                             << " cannot start a run from inside a callback of its running run, "
                                "only from its end notice";
      return false;
    }
    // The start lock is let go while the previous run ends: that run's end
    // notice may itself start the next run.
    outLock.unlock();
    while (!previous->Join(kStopJoinStepMs)) {
    }
    outLock.lock();
  }
}

void SoundWorker::PrepareRun(int gateResetLogLevel) {
  WorkDataInfo& rec = *_pWorkData;
  rec.SetState(kWorkStarting);
  {
    std::lock_guard<std::mutex> signal(_runSignalLock);
    ++_runSerial;
    if (rec.pWorkingEvent->IsSet()) {
      rec.pWorkingEvent->Reset();
      LogStream(gateResetLogLevel) << "SoundWorker::Start pWorkingEvent->Reset";
    }
    rec.pEvent->Set();
  }
  rec.paused = 0;
  rec.notifyCode = kNotifyCodeFirst;
  rec.endText.clear();
  std::lock_guard<std::mutex> lock(rec.fileLock);
  rec.pSoundFile.reset();
}

bool SoundWorker::Start(std::unique_ptr<WorkParam> param, const std::u16string& fileName, int* timeLen,
                        void* user) {
  LogStream(LOG_LVL_VBS) << "SoundWorker::Start fileName =" << fileName;
  try {
    std::unique_lock<std::mutex> startLock;
    if (!AwaitPreviousRun(startLock)) return false;
    PrepareRun(LOG_LVL_WAN);
    std::string path = Base::WStringToString(fileName);
    const std::string asked = path;
    std::unique_ptr<SoundFileIO> file = CreateSoundFileIO(_openMode, path, true);
    if (!file) {
      LogStream(LOG_LVL_ERR) << "SoundWorker::start - Unknown file format [" << path << "]!";
      _pWorkData->ResetState(false);
      return false;
    }
    if (path != asked) _pWorkData->pTempFile = std::make_shared<const Base::DelFileOnDestroy>(path);
    const std::u16string openFailure = u"SoundWorker::start - Open file failure. [" + fileName + u"]!";
    return OpenAndLaunch(std::move(file), openFailure, std::move(param), timeLen, user);
  } catch (...) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::Start - failed: out of memory or internal error";
    _pWorkData->ResetState(false);
    return false;
  }
}

bool SoundWorker::StartBinary(std::unique_ptr<WorkParam> param, const std::u16string& type, const char* data,
                              int size, int* timeLen, void* user) {
  try {
    std::unique_lock<std::mutex> startLock;
    if (!AwaitPreviousRun(startLock)) return false;
    PrepareRun(LOG_LVL_VBS);
    std::unique_ptr<SoundFileIO> file = CreateBinarySoundFileIO(
        _openMode, Base::WStringToString(type), reinterpret_cast<const uint8_t*>(data), size);
    if (!file) {
      LogStream(LOG_LVL_ERR) << "SoundWorker::start - Unknown binary format " << type;
      _pWorkData->ResetState(false);
      return false;
    }
    return OpenAndLaunch(std::move(file), u"SoundWorker::start - Open binary data failure.", std::move(param),
                         timeLen, user);
  } catch (...) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::StartBinary - failed: out of memory or internal error";
    _pWorkData->ResetState(false);
    return false;
  }
}

bool SoundWorker::OpenAndLaunch(std::unique_ptr<SoundFileIO> file, const std::u16string& openFailure,
                                std::unique_ptr<WorkParam> param, int* timeLen, void* user) {
  WorkDataInfo& rec = *_pWorkData;
  {
    std::lock_guard<std::mutex> lock(rec.fileLock);
    rec.pSoundFile = std::move(file);
    if (!OpenAtStart(*rec.pSoundFile)) {
      LogStream(LOG_LVL_ERR) << openFailure;
      rec.ResetState(false);
      return false;
    }
  }
  rec.pParam = std::move(param);
  if (rec.pParam) {
    const std::u16string text = rec.pParam->paramText;
    SetParam(text);
  }
  rec.rangeEndSet = 0;
  rec.pUser = user;
  rec.timeLen = timeLen ? *timeLen : 0;
  bool prepared;
  {
    std::lock_guard<std::mutex> lock(rec.fileLock);
    prepared = doStart(&rec);
  }
  if (!prepared) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::start - doStart return false!";
    rec.ResetState(false);
    CloseAfterFailedStart("SoundWorker::Start - Close file failed！(1)");
    return false;
  }
  if (timeLen) *timeLen = rec.timeLen;

  // The earlier run's thread object goes outside the lock: releasing a
  // finished thread joins it.
  std::shared_ptr<RunThread> earlier;
  {
    std::lock_guard<std::mutex> lock(_threadLock);
    earlier = std::move(_pThread);
  }
  earlier.reset();

  if (!rec.pEvent->IsSet()) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::start - stop already!";
    rec.ResetState(false);
    CloseAfterFailedStart("SoundWorker::Start - Close file failed！(2)");
    return false;
  }
  {
    // The new thread finds its own thread object stored before it can ask
    // for it (a Stop from its first callback), because the pointer is
    // stored under the lock that such a question takes.
    std::lock_guard<std::mutex> lock(_threadLock);
    auto thread = std::make_shared<RunThread>();
    WorkDataInfo* record = &rec;
    thread->thread = std::make_unique<Base::CvThread>([this, record](uintptr_t) { run_work(record); }, 0);
    if (thread->thread->IsValid()) {
      _pThread = std::move(thread);
      return true;
    }
  }
  LogStream(LOG_LVL_ERR) << "SoundWorker::Start - the worker thread cannot be made";
  rec.ResetState(false);
  CloseAfterFailedStart("SoundWorker::Start - Close file failed！(2)");
  return false;
}

void SoundWorker::CloseAfterFailedStart(const char* failure) {
  WorkDataInfo& rec = *_pWorkData;
  std::lock_guard<std::mutex> lock(rec.fileLock);
  if (rec.pSoundFile && !rec.pSoundFile->Close()) LogStream(LOG_LVL_ERR) << failure;
}

bool SoundWorker::Stop() {
  LogStream(LOG_LVL_INF) << "SoundWorker::Stop";
  WorkDataInfo& rec = *_pWorkData;
  // The run to stop is the one going now: once it is signalled, its end
  // notice may start the next run, which this stop must neither wait for
  // nor signal.
  std::shared_ptr<RunThread> thread = CurrentRunThread();
  uint64_t stoppedRun;
  {
    std::lock_guard<std::mutex> signal(_runSignalLock);
    stoppedRun = _runSerial;
  }
  bool running;
  {
    std::lock_guard<std::mutex> lock(rec.pStateLock->mutex);
    const int32_t state = rec.pStateLock->state;
    // A stopped worker is left as it is, like an idle one: setting it to
    // "stopping" again would make a later SetRange or Pause wait for a run
    // that never comes.
    running = state == kWorkStarting || state == kWorkWorking;
    if (running) {
      rec.pStateLock->state = kWorkStarting;
      rec.pStateLock->changed.notify_all();
    }
  }
  if (!running) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::Stop state error";
    return true;
  }
  rec.pWorkingEvent->Set();
  rec.rangeEndSet = 0;
  if (!doStop(&rec)) {
    rec.ResetState(false);
    LogStream(LOG_LVL_ERR) << "SoundWorker::Stop - doStop return false!";
    return false;
  }
  LogStream(LOG_LVL_ERR) << "SoundWorker::_pThread";
  // A run whose start was still under way had no thread yet.
  if (!thread) thread = CurrentRunThread();
  if (!thread) {
    LogStream(LOG_LVL_ERR) << "SoundWorker::_pThread is null";
    return false;
  }
  if (thread->IsCurrent()) {
    // A join here would wait for the calling thread itself: the stop is
    // requested, and the run ends after the callback returns.
    rec.pWorkingEvent->Set();
    rec.pEvent->Reset();
    LogStream(LOG_LVL_VBS) << "SoundWorker::Stop - stop requested on the worker's own thread";
    return true;
  }
  while (!thread->Join(kStopJoinStepMs)) {
    // The stopped run's end notice may have started the next run, which
    // uses the same events: that one is left running.
    std::lock_guard<std::mutex> signal(_runSignalLock);
    if (_runSerial == stoppedRun) {
      rec.pWorkingEvent->Set();
      rec.pEvent->Reset();
    }
    LogStream(LOG_LVL_VBS) << "SoundWorker::Stop - Join thread!";
  }
  LogStream(LOG_LVL_VBS) << "SoundWorker::Stop - Exit thread !";
  bool same;
  {
    std::lock_guard<std::mutex> lock(_threadLock);
    // The run's end notice may have started the next run meanwhile; that
    // run and its thread are left alone.
    same = _pThread == thread;
    if (same) _pThread.reset();
  }
  if (same) rec.SetState(kWorkStopped);
  return true;
}

void SoundWorker::RequestStop() {
  WorkDataInfo& rec = *_pWorkData;
  // A run whose doStop failed goes on in the failed state; it is live all
  // the same and must still be stoppable.
  const std::shared_ptr<RunThread> thread = CurrentRunThread();
  const bool live = thread && !thread->HasFinished();
  const int32_t state = rec.GetState();
  if (!live && state != kWorkStarting && state != kWorkWorking) return;
  rec.pWorkingEvent->Set();
  rec.pEvent->Reset();
}

bool SoundWorker::Pause() {
  WorkDataInfo& rec = *_pWorkData;
  const bool onRunThread = OnRunThread();
  // A starting run enters its loop in a moment; the wait holds neither the
  // pause lock (the run's begin callback may call Continue) nor anything
  // else the run takes.
  {
    std::unique_lock<std::mutex> lock(rec.pStateLock->mutex);
    if (rec.pStateLock->state == kWorkStarting) {
      if (onRunThread) {
        lock.unlock();
        LogStream(LOG_LVL_ERR) << "SoundWorker::Pause - the run is starting and cannot be waited for "
                                  "on its own thread";
        return false;
      }
      rec.pStateLock->changed.wait(lock, [&rec] { return rec.pStateLock->state != kWorkStarting; });
    }
  }
  std::lock_guard<Base::CvLocker> pauseLock(*rec.pPauseLock);
  if (rec.paused) {
    LogStream(LOG_LVL_VBS) << "SoundWorker::Pause false";
    return false;
  }
  // The run enters its loop by setting the state and opening the gate under
  // the state lock; deciding under the same lock, a pause can never fall
  // between the two and be lost.
  std::lock_guard<std::mutex> lock(rec.pStateLock->mutex);
  if (rec.pStateLock->state != kWorkWorking) return false;
  if (rec.pWorkingEvent->IsSet()) rec.pWorkingEvent->Reset();
  rec.paused = 1;
  return true;
}

bool SoundWorker::Continue() {
  WorkDataInfo& rec = *_pWorkData;
  std::lock_guard<Base::CvLocker> pauseLock(*rec.pPauseLock);
  if (!rec.paused) {
    LogStream(LOG_LVL_VBS) << "SoundWorker::Continue false";
    return false;
  }
  if (!rec.pWorkingEvent->IsSet()) rec.pWorkingEvent->Set();
  rec.paused = 0;
  return true;
}

bool SoundWorker::SetRange(float begin, float end) {
  // Written so that NaN, which compares false with everything, is refused.
  if (!(begin >= 0.0f && begin <= 1.0f)) return false;
  WorkDataInfo& rec = *_pWorkData;
  if (Pause()) {
    if (end >= 0.0f && end <= 1.0f) {
      rec.rangeEndSet = 1;
    } else {
      rec.rangeEndSet = 0;
      end = 1.0f;
    }
    bool result = false;
    {
      std::lock_guard<std::mutex> lock(rec.fileLock);
      if (rec.pSoundFile) result = rec.pSoundFile->SetRange(begin, end);
    }
    Continue();
    return result;
  }
  if (_storedBegin >= 0.0f || _storedEnd >= 0.0f) return false;
  _storedBegin = begin;
  _storedEnd = end;
  return false;
}

int32_t SoundWorker::GetState() const { return _pWorkData->GetState(); }

void SoundWorker::AwaitRunEnd() {
  // The run's end notice may start the next run; that one is waited for too.
  for (;;) {
    std::shared_ptr<RunThread> run = CurrentRunThread();
    if (!run || run->HasFinished() || run->IsCurrent()) return;
    while (!run->Join(kStopJoinStepMs)) {
    }
  }
}

bool SoundWorker::AwaitRunEndFor(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    std::shared_ptr<RunThread> run = CurrentRunThread();
    if (!run) return true;
    if (run->IsCurrent()) return run->HasFinished();
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    if (!run->Join(waitMs)) return false;
    // The run's end notice may have started the next run; that one is
    // waited for too.
    if (CurrentRunThread() == run) return true;
  }
}

int SoundWorker::SetParam(const std::u16string& text) {
  const Base::JsonParam param(text);
  if (param.Has(u"manual_close")) _pWorkData->manualClose = param.GetBool(u"manual_close") ? 1 : 0;
  return 0;
}

int SoundWorker::GetParam(const std::u16string&, std::u16string*) { return 0; }

bool SoundWorker::HasOnlyFrameParams(const std::u16string& text) {
  const Base::JsonParam param(text);
  for (const std::u16string& key : param.KeyOrder()) {
    if (key != u"manual_close") return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The run loop, on the worker thread.

void SoundWorker::run_work(WorkDataInfo* record) {
  // The thread that started this run may be the previous run's own thread,
  // starting it from its end notice; that thread touches the worker for the
  // last time when it lets the start lock go. Taking the lock once here puts
  // all of this run, and so whatever waits for this run (a Stop, the
  // worker's owner before it destroys the worker), after that moment.
  { std::lock_guard<std::mutex> startDone(_startLock); }
  WorkDataInfo& rec = *record;
  bool ok = true;
  try {
    bool stereo;
    {
      std::lock_guard<std::mutex> lock(rec.fileLock);
      stereo = rec.pSoundFile && rec.pSoundFile->_channels == 2;
    }
    ok = RunSteps(rec, stereo);
  } catch (...) {
    // Nothing may leave the thread; the run still closes its file and ends
    // with its notice, marked failed.
    try {
      LogStream(LOG_LVL_ERR) << "SoundWorker::run_work - the run failed: out of memory or internal error";
      MarkRunFailed(rec);
    } catch (...) {
    }
    ok = false;
  }
  FinishRun(rec, ok);
}

bool SoundWorker::RunSteps(WorkDataInfo& rec, bool stereo) {
  const int bufferSize = stereo ? kStereoChunkBytes : kMonoChunkBytes;
  std::vector<char> buffer(static_cast<size_t>(bufferSize), 0);

  bool began;
  {
    std::lock_guard<std::mutex> lock(rec.fileLock);
    began = doWorkBegin(&rec);
  }
  if (!began) {
    // No begin notice, no loop and no doWorkEnd: the run ends at once.
    MarkRunFailed(rec);
    return true;
  }
  LogStream(stereo ? LOG_LVL_VBS : LOG_LVL_INF) << "SoundWorker::run_work - before doWorkBegin！";
  {
    std::shared_ptr<const CallbackSet> callbacks = rec.Callbacks();
    if (callbacks->begin) callbacks->begin(rec.timeLen, rec.pUser);
  }
  {
    // The loop begins: the state and the open gate together, so a Pause
    // that waited for this moment closes the gate after it, never before.
    std::lock_guard<std::mutex> lock(rec.pStateLock->mutex);
    rec.pStateLock->state = kWorkWorking;
    if (!rec.pWorkingEvent->IsSet()) rec.pWorkingEvent->Set();
    rec.pStateLock->changed.notify_all();
  }

  for (;;) {
    if (!rec.pEvent->IsSet()) break;
    if (!rec.pWorkingEvent->IsSet()) {
      if (!stereo) {
        std::shared_ptr<const CallbackSet> callbacks = rec.Callbacks();
        if (callbacks->paused) callbacks->paused(rec.pUser, rec.timeLen);
      }
      rec.pWorkingEvent->WaitFor(-1);
      if (!stereo) {
        std::shared_ptr<const CallbackSet> callbacks = rec.Callbacks();
        if (callbacks->resumed) callbacks->resumed(rec.pUser, rec.timeLen, 0);
      }
      // A Stop opens the gate too; it leaves the state "stopping".
      if (rec.GetState() != kWorkWorking) break;
    }
    // Every step may fill the whole buffer, whatever the step before
    // delivered: a short read must not shorten the reads after it.
    char* chunk = buffer.data();
    int len = bufferSize;
    int result;
    {
      std::lock_guard<std::mutex> lock(rec.fileLock);
      result = doWorking(&rec, &chunk, &len);
    }
    if (result == kWorkEnd) {
      if (!CheckManualClose(rec)) break;
      continue;
    }
    if (result == kWorkError) {
      MarkRunFailed(rec);
      if (stereo) {
        const std::string line = Base::WStringToString(kErrorEndingText) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      } else {
        LogStream(LOG_LVL_ERR) << kErrorEndingText;
      }
      break;
    }
    if (result == kWorkQuit) break;
    if (result == kWorkNoChunkYet) continue;
    if (stereo) {
      NotifyStereoData(chunk, len, rec);
    } else {
      NotifyData(chunk, len, rec);
    }
    if (result == kWorkLastChunk && !CheckManualClose(rec)) break;
  }

  bool ended;
  {
    std::lock_guard<std::mutex> lock(rec.fileLock);
    ended = doWorkEnd(&rec);
  }
  if (!ended) {
    // The run still closes its file and tells the host that it ended, with
    // the error code, so the host is never left waiting for it.
    LogStream(LOG_LVL_ERR) << "SoundWorker::run_work - doWorkEnd failed！";
    MarkRunFailed(rec);
    return false;
  }
  LogStream(LOG_LVL_VBS) << "SoundWorker::run_work - after doWorkEnd！";
  return true;
}

void SoundWorker::FinishRun(WorkDataInfo& rec, bool ok) {
  try {
    std::lock_guard<std::mutex> lock(rec.fileLock);
    if (rec.pSoundFile && !rec.pSoundFile->Close()) {
      LogStream(LOG_LVL_ERR) << "SoundWorker::run_work - Close file failed！";
    }
  } catch (...) {
  }
  // A reset run event means that a Stop had to force the loop to end.
  const bool stopped = !rec.pEvent->IsSet();
  try {
    rec.ResetState(ok);
  } catch (...) {
    rec.SetState(ok ? kWorkIdle : kWorkFailed);
    rec.pEvent->Set();
  }
  try {
    NotifyEnd(rec, stopped);
  } catch (...) {
    tEndNoticeOf = nullptr;
  }
  // Nothing of the worker or its record may be touched from here on: the
  // end notice may have started the next run, or the worker may be gone.
}

void SoundWorker::MarkRunFailed(WorkDataInfo& rec) {
  Base::JsonParam param(rec.endText);
  // Added once: a run that failed in a step and then in doWorkEnd carries
  // one code, not two.
  if (param.Has(u"err_code") && param.GetInt(u"err_code") == kWorkErrorCode) return;
  param.SetInt(u"err_code", kWorkErrorCode);
  rec.endText = param.ToText();
}

void SoundWorker::NotifyData(const char* chunk, int len, WorkDataInfo& rec) {
  std::shared_ptr<const CallbackSet> callbacks = rec.Callbacks();
  if (callbacks->data) {
    callbacks->data(chunk, len, rec.pUser);
  } else if (callbacks->dataEx) {
    const std::u16string text = rec.dataText;
    callbacks->dataEx(chunk, len, rec.notifyCode, text, rec.pUser);
    rec.notifyCode = kNotifyCodeNone;
  }
}

void SoundWorker::NotifyStereoData(const char* chunk, int len, WorkDataInfo& rec) {
  std::shared_ptr<const CallbackSet> callbacks = rec.Callbacks();
  if (callbacks->stereoData) {
    callbacks->stereoData(chunk, len, rec.pUser, 0);
  } else if (callbacks->stereoDataEx) {
    const std::u16string text = rec.dataText;
    callbacks->stereoDataEx(chunk, len, rec.notifyCode, text, rec.pUser, 0);
  }
}

bool SoundWorker::CheckManualClose(WorkDataInfo& rec) {
  if (!rec.manualClose) return false;
  // The gate closes without a Pause: `paused` stays 0, so Continue alone
  // does not resume the run; Pause and Continue, SetRange or Stop do.
  rec.pWorkingEvent->Reset();
  rec.dataText = rec.rangeEndSet ? u"-2" : u"2";
  NotifyData(nullptr, 0, rec);
  return true;
}

void SoundWorker::NotifyEnd(WorkDataInfo& rec, bool stopped) {
  std::shared_ptr<const CallbackSet> callbacks = rec.Callbacks();
  if (!callbacks->notify) return;
  rec.notifyCode = kNotifyCodeEnd;
  Base::JsonParam param(rec.endText);
  param.SetBool(u"media_stop", stopped);
  const std::u16string text = param.ToText();
  const int32_t code = rec.notifyCode;
  void* user = rec.pUser;
  LogStream(LOG_LVL_WAN) << "bs: " << text << "  notify code: " << code;
  tEndNoticeOf = this;
  callbacks->notify(code, text, user);
  tEndNoticeOf = nullptr;
}

// ---------------------------------------------------------------------------
// Callback setters.

template <typename Change>
void SoundWorker::ChangeCallbacks(Change change) {
  WorkDataInfo& rec = *_pWorkData;
  std::lock_guard<std::mutex> lock(rec._callbackLock);
  auto next = std::make_shared<CallbackSet>(*rec._callbacks);
  change(*next);
  rec._callbacks = std::move(next);
}

void SoundWorker::SetBeginCallback(BeginCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.begin = std::move(callback); });
}

void SoundWorker::SetDataCallback(DataCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.data = std::move(callback);
    set.dataEx = nullptr;
  });
}

void SoundWorker::SetDataExCallback(DataExCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.dataEx = std::move(callback);
    set.data = nullptr;
  });
}

void SoundWorker::SetStereoDataCallback(StereoDataCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.stereoData = std::move(callback);
    set.stereoDataEx = nullptr;
  });
}

void SoundWorker::SetStereoDataExCallback(StereoDataExCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) {
    set.stereoDataEx = std::move(callback);
    set.stereoData = nullptr;
  });
}

void SoundWorker::SetNotifyCallback(NotifyCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.notify = std::move(callback); });
}

void SoundWorker::SetPausedCallback(PausedCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.paused = std::move(callback); });
}

void SoundWorker::SetResumedCallback(ResumedCallback callback) {
  ChangeCallbacks([&](CallbackSet& set) { set.resumed = std::move(callback); });
}

std::shared_ptr<const SoundWorker::CallbackSet> SoundWorker::Callbacks() const {
  return _pWorkData->Callbacks();
}

}  // namespace Corvane::SoundUtility
