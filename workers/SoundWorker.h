// The base of every worker that runs one activity on a thread of its own
// (player, recorder, file scanner, audio checker, gain workers): the run
// record shared by the host thread and the worker thread, the run states,
// the control operations that the host thread calls, the parameter
// operations, the eight callback setters, and the run loop that drives the
// five hooks a worker implements.
//
// A run: Start (or StartBinary) opens the sound file, calls doStart on the
// calling thread and creates a thread that runs the loop: doWorkBegin, the
// begin notice, then doWorking once per step with a data notice for every
// chunk, the pause gate between steps, doWorkEnd, the file's close and the
// end notice, which is always the last thing a run does. Stop makes the run
// end and waits for its thread.
//
// Contract that every worker keeps, because the host may call back into the
// library from inside a callback:
// - Stop on the worker's own thread (from inside one of its callbacks)
//   requests the stop and returns without joining that thread; the run then
//   ends by itself and still sends its end notice.
// - A start from inside one of the worker's callbacks is allowed only from
//   the end notice (the run touches nothing of its record after that
//   notice); from any other callback it fails with an ERR line.
// - Pause on the worker's own thread never waits for the run's loop to
//   begin: while the run is starting it fails with an ERR line.
// - A worker destroyed on its own thread (after its run function returned,
//   as the instance does it for a release from inside a callback) does not
//   join that thread. The owner stops a worker before destroying it from
//   any other thread; destroying it from inside one of its own callbacks is
//   not allowed.
// - Callbacks may be replaced while a run delivers chunks: the set of
//   callbacks is swapped as a whole, so a notice sees either the old or the
//   new function, never a half-replaced one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/CvEvent.h"
#include "base/CvLocker.h"
#include "soundfile/DelFileOnDestroy.h"
#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

// Run states that GetState answers.
enum WorkState : int32_t {
  kWorkIdle = 0,      // never run, or the last run finished
  kWorkStarting = 1,  // set by a start; also: stopping, set by Stop
  kWorkWorking = 2,   // the loop runs
  kWorkStopped = 3,   // Stop has joined the run's thread
  kWorkFailed = 0x9999,
};

// Results of doWorking.
enum WorkResult : int32_t {
  kWorkChunk = 0,       // a chunk of *len bytes is ready: data notice, next step
  kWorkEnd = 1,         // end of the data, no chunk: end check
  kWorkLastChunk = 2,   // a chunk is ready and the data ends with it
  kWorkQuit = 3,        // leave the loop without a notice (recorder)
  kWorkNoChunkYet = 4,  // nothing this step, step again (the pause gate is passed as usual)
  kWorkError = 9,       // "err_code" into the end text, leave the loop
};

// The code that a failed begin step or a failed step writes as "err_code"
// into the end text (0x9901).
constexpr int32_t kWorkErrorCode = 39169;
// Chunk buffer sizes: 100 ms of 16 kHz 16-bit PCM, one or two channels.
constexpr int kMonoChunkBytes = 3200;
constexpr int kStereoChunkBytes = 6400;
// Codes carried by the notices with a code: the first data notice of a run
// carries 1 unless the worker set another, later ones 0x4200 (no event); the
// end notice carries 0x4218.
constexpr int32_t kNotifyCodeFirst = 1;
constexpr int32_t kNotifyCodeNone = 0x4200;
constexpr int32_t kNotifyCodeEnd = 0x4218;

class SoundWorker {
 public:
  using BeginCallback = std::function<void(int timeLen, void* user)>;
  using DataCallback = std::function<void(const char* data, int len, void* user)>;
  using DataExCallback =
      std::function<void(const char* data, int len, int code, const std::u16string& text, void* user)>;
  using NotifyCallback = std::function<void(int code, const std::u16string& text, void* user)>;
  using PausedCallback = std::function<void(void* user, int timeLen)>;
  using ResumedCallback = std::function<void(void* user, int timeLen, int zero)>;
  using StereoDataCallback = std::function<void(const char* data, int len, void* user, int zero)>;
  using StereoDataExCallback = std::function<void(const char* data, int len, int code,
                                                  const std::u16string& text, void* user, int zero)>;

  // The callbacks of a run. A set is never changed once published; the
  // setters publish a changed copy.
  struct CallbackSet {
    BeginCallback begin;
    DataCallback data;
    DataExCallback dataEx;
    NotifyCallback notify;  // the end notice
    PausedCallback paused;
    ResumedCallback resumed;
    StereoDataCallback stereoData;
    StereoDataExCallback stereoDataEx;
  };

  // The parameter record of a run: its first field is the JSON-like
  // parameter text given to the start. Workers may extend it.
  struct WorkParam {
    virtual ~WorkParam() = default;
    std::u16string paramText;
  };

  // The run state with its lock. The condition variable is signalled at
  // every change, so Pause can wait for a starting run to enter its loop.
  struct StateLock {
    std::mutex mutex;
    std::condition_variable changed;
    int32_t state = kWorkIdle;
  };

  // The run record, made with the worker and reused by every run. Fields
  // that the host thread and the worker thread both touch while a run goes
  // are atomics or are guarded by a lock named beside them; the others
  // belong to the worker thread during a run and to the starting thread
  // between runs.
  struct WorkDataInfo {
    WorkDataInfo(std::unique_ptr<Base::CvEvent> workingEvent, std::unique_ptr<StateLock> stateLock,
                 std::unique_ptr<Base::CvEvent> event);
    WorkDataInfo(const WorkDataInfo&) = delete;
    WorkDataInfo& operator=(const WorkDataInfo&) = delete;

    // Ends a run's state: 0 when `ok`, else 0x9999; then sets the run event.
    void ResetState(bool ok);
    int32_t GetState() const;
    void SetState(int32_t state);

    // The current callbacks; the caller keeps the set alive while it calls.
    std::shared_ptr<const CallbackSet> Callbacks() const;

    // The run's sound file: made by a start, kept after the run until the
    // next start or the worker's end. Guarded by `fileLock`, which the frame
    // holds around every hook but doStop, so those hooks use the object
    // freely; a hook never calls SetRange, which takes the same lock.
    std::unique_ptr<SoundFileIO> pSoundFile;
    std::mutex fileLock;
    // The path of a temporary file that the factory converted the input
    // into; the file is removed when its last owner lets go. A start that
    // converts replaces it, one that does not leaves it.
    std::shared_ptr<const Base::DelFileOnDestroy> pTempFile;
    void* pUser = nullptr;  // the host's pointer, passed to every callback
    std::unique_ptr<WorkParam> pParam;
    // Code of the next data notice with code (kNotifyCodeFirst after a
    // start, kNotifyCodeNone after each such notice, a worker's own code).
    int32_t notifyCode = kNotifyCodeNone;
    std::u16string endText;   // the run's result text, JSON-like
    std::u16string dataText;  // the text of the next data notice with code
    // "manual_close": at the end of the data the run pauses instead of ending.
    std::atomic<uint8_t> manualClose{0};
    // 1 when SetRange applied an end inside 0..1 during the run.
    std::atomic<uint8_t> rangeEndSet{0};
    // Tenths of a second: given to the start, set by doStart, handed back,
    // and passed to the begin, paused and resumed callbacks.
    std::atomic<int32_t> timeLen{0};
    std::unique_ptr<Base::CvEvent> pEvent;         // run event: set = keep running
    std::unique_ptr<Base::CvEvent> pWorkingEvent;  // pause gate: set = running
    std::unique_ptr<StateLock> pStateLock;
    Base::CvLockerPtr pPauseLock;  // serialises Pause and Continue
    std::atomic<uint8_t> paused{0};  // 1 from a successful Pause until Continue
    // The worker's device, its capture cache and its own run state (the
    // audio checker's collected audio, the gain workers' gain control); the
    // workers that use them own what they point to.
    void* pDevice = nullptr;
    void* pCache = nullptr;
    void* pWorkerState = nullptr;
    std::unique_ptr<std::string> paperFile;  // path of the test paper (recorder, scanner)
    std::atomic<int32_t> byteCount{0};       // bytes the recorder wrote in this run
    std::atomic<uint8_t> vadCheck{0};        // the recorder's "vad_check"
    std::atomic<uint8_t> mixPlay{0};         // the player's "mix_play"

   private:
    friend class SoundWorker;
    mutable std::mutex _callbackLock;
    std::shared_ptr<const CallbackSet> _callbacks;
  };

  // `workerName` names the worker's events ("_PLAYERIMPL_" and so on);
  // `openMode` is 0 for workers that read their sound, 1 for those that write.
  SoundWorker(std::u16string workerName, int32_t openMode);
  virtual ~SoundWorker();
  SoundWorker(const SoundWorker&) = delete;
  SoundWorker& operator=(const SoundWorker&) = delete;

  // Opens the file (or the data) and starts a run; `*timeLen` is read before
  // and written after doStart (null: 0 in, nothing out). Waits without limit
  // for the thread of this worker's previous run. False, with state 0x9999
  // and no thread, when the start fails.
  virtual bool Start(std::unique_ptr<WorkParam> param, const std::u16string& fileName, int* timeLen,
                     void* user);
  // The same for `size` bytes at `data`; `type` is ".wav", ".spx" or ".wov".
  virtual bool StartBinary(std::unique_ptr<WorkParam> param, const std::u16string& type, const char* data,
                           int size, int* timeLen, void* user);
  // Makes the run end and joins its thread (on the worker's own thread: the
  // stop is requested and nothing is joined). True on an idle, stopped or
  // failed worker, which it leaves as it is.
  virtual bool Stop();
  // Asks a running run to end and returns at once, from any thread (the
  // worker's own, a device's, the device monitor's); the run still ends
  // with its end notice. Stop must still follow before the worker is reused.
  virtual void RequestStop();
  // Pause waits for a starting run to enter its loop; the run then pauses
  // at its next step. False when no run works or the run is paused already.
  virtual bool Pause();
  // False when no Pause is pending.
  virtual bool Continue();
  // Fractions 0..1 of the sound's length. During a working run: pauses,
  // moves the file's range (an `end` outside 0..1 means the end of the
  // sound) and continues, answering the file's result. Otherwise the range
  // is stored for the next start, once, and the answer is false.
  virtual bool SetRange(float begin, float end);
  virtual int32_t GetState() const;
  // Waits until no run of this worker is alive (its thread has ended, end
  // notice included); at once on the run's own thread.
  void AwaitRunEnd();
  // The same, waiting at most `timeoutMs` (negative: without limit), and a
  // thread that has ended is also joined, so that nothing of it runs any
  // more when this returns true. False when a run is still alive at the
  // limit, or when called on the run's own thread while its run is alive.
  bool AwaitRunEndFor(int timeoutMs);
  // True on the thread of this worker's latest run.
  bool IsRunThread() const { return OnRunThread(); }
  // JSON-like parameter text; the base reads "manual_close"; 0 success.
  // Every override calls the base first.
  virtual int SetParam(const std::u16string& text);
  // The base writes nothing and answers 0.
  virtual int GetParam(const std::u16string& key, std::u16string* out);

  // Each data setter also empties the other form of its kind, so a run
  // delivers every chunk in one form only.
  void SetBeginCallback(BeginCallback callback);
  void SetDataCallback(DataCallback callback);
  void SetDataExCallback(DataExCallback callback);
  void SetStereoDataCallback(StereoDataCallback callback);
  void SetStereoDataExCallback(StereoDataExCallback callback);
  void SetNotifyCallback(NotifyCallback callback);
  void SetPausedCallback(PausedCallback callback);
  void SetResumedCallback(ResumedCallback callback);

  // The current set; the caller keeps it alive for as long as it calls into it.
  std::shared_ptr<const CallbackSet> Callbacks() const;

  const std::u16string& WorkerName() const { return _workerName; }
  int32_t OpenMode() const { return _openMode; }

 protected:
  // The hooks. doStart and doStop run on the thread that calls Start or
  // Stop, the other three on the worker thread. All but doStop run with the
  // run's file lock held.
  // Prepares the run (devices, engines, the stored range, `timeLen`); false
  // makes the start fail.
  virtual bool doStart(WorkDataInfo* record) = 0;
  // Makes the run's data come to an end; false makes Stop fail. It runs
  // while the worker thread may be inside doWorking (waiting for the very
  // data that doStop ends), so it takes no lock of the frame and leaves the
  // sound file alone.
  virtual bool doStop(WorkDataInfo* record) = 0;
  // Opens devices and engines; false ends the run with the error code.
  virtual bool doWorkBegin(WorkDataInfo* record) = 0;
  // Produces one chunk into `*chunk`. Every step receives the frame's chunk
  // buffer and its full size in `*len` (3200 bytes for one channel, 6400 for
  // two), the most a worker may put there; the worker sets `*len` to the
  // length produced (and may point `*chunk` at a buffer of its own for the
  // step). Returns a WorkResult.
  virtual int doWorking(WorkDataInfo* record, char** chunk, int* len) = 0;
  // Closes devices and engines and completes the end text. False marks the
  // run failed; the file is closed and the end notice sent all the same.
  virtual bool doWorkEnd(WorkDataInfo* record) = 0;

  // Opens the run's sound file for a start, on the starting thread with the
  // file lock held; false makes the start fail. A worker whose run must not
  // touch the file before the run has begun (the recorder, which creates or
  // truncates it) only checks here that it can open it, and opens it itself
  // on the worker thread.
  virtual bool OpenAtStart(SoundFileIO& file) { return file.Open(); }

  // True when the JSON-like text holds no key other than those the frame
  // reads itself ("manual_close").
  static bool HasOnlyFrameParams(const std::u16string& text);

  WorkDataInfo& WorkData() { return *_pWorkData; }
  const WorkDataInfo& WorkData() const { return *_pWorkData; }

  std::unique_ptr<WorkDataInfo> _pWorkData;
  // A play range stored by SetRange while no run works (fractions 0..1);
  // -1 when none is stored. The player's doStart takes and clears it.
  std::atomic<float> _storedBegin{-1.0f};
  std::atomic<float> _storedEnd{-1.0f};

 private:
  struct RunThread;

  template <typename Change>
  void ChangeCallbacks(Change change);

  // Waits until no earlier run of this worker is alive and returns with
  // `outLock` holding the start lock; false (with an ERR line) for a start
  // from inside a callback of the running run other than its end notice.
  bool AwaitPreviousRun(std::unique_lock<std::mutex>& outLock);
  // Start's steps from the state change to the gate reset and the record's
  // reset for the new run.
  void PrepareRun(int gateResetLogLevel);
  // Start's steps from the open to the new thread, shared by both starts.
  bool OpenAndLaunch(std::unique_ptr<SoundFileIO> file, const std::u16string& openFailure,
                     std::unique_ptr<WorkParam> param, int* timeLen, void* user);
  // Closes the run's file after a failed start; `failure` is the message
  // for a close that fails.
  void CloseAfterFailedStart(const char* failure);
  std::shared_ptr<RunThread> CurrentRunThread() const;
  bool OnRunThread() const;

  // The body of the worker thread and its parts.
  void run_work(WorkDataInfo* record);
  bool RunSteps(WorkDataInfo& record, bool stereo);
  void FinishRun(WorkDataInfo& record, bool ok);
  void NotifyData(const char* chunk, int len, WorkDataInfo& record);
  void NotifyStereoData(const char* chunk, int len, WorkDataInfo& record);
  bool CheckManualClose(WorkDataInfo& record);
  void NotifyEnd(WorkDataInfo& record, bool stopped);
  static void MarkRunFailed(WorkDataInfo& record);

  std::u16string _workerName;
  int32_t _openMode;
  // Serialises the starts; never held while a thread is joined. A new run's
  // thread takes it once before anything else (see run_work).
  std::mutex _startLock;
  // Guards `_pThread`; held only for a read or a change of the pointer.
  mutable std::mutex _threadLock;
  std::shared_ptr<RunThread> _pThread;
  // Counts the runs prepared; a Stop that waits for its run signals that run
  // again only while no next run was prepared (the next one may be started
  // from the stopped run's end notice and shares the run events). Held while
  // the serial is read or changed together with the run events.
  std::mutex _runSignalLock;
  uint64_t _runSerial = 0;
};

}  // namespace Corvane::SoundUtility
