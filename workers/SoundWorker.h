// The base of every worker that runs one activity on a thread of its own
// (player, recorder, file scanner, audio checker, gain workers), as the
// instance sees it: the control operations that the host thread calls, the
// parameter operations, and the eight callback setters.
//
// Contract that every worker keeps, because the host may call back into the
// library from inside a callback:
// - Stop on the worker's own thread (from inside one of its callbacks)
//   requests the stop and returns without joining that thread; the run then
//   ends by itself and still sends its end notice.
// - A start from inside one of the worker's callbacks is allowed only from
//   the end notice; from any other callback it fails with an ERR line.
// - A worker destroyed on its own thread does not join that thread.
// - Callbacks may be replaced while a run delivers chunks: the set of
//   callbacks is swapped as a whole, so a notice sees either the old or the
//   new function, never a half-replaced one.
//
// This build has no worker frame: the production operations refuse to start
// a run (ERR line, false), so no run and no callback ever happens. The
// callback storage is complete, because the instance binds into it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane::SoundUtility {

// Run states that GetState answers.
enum WorkState : int32_t {
  kWorkIdle = 0,
  kWorkStarting = 1,  // also: stopping
  kWorkWorking = 2,
  kWorkStopped = 3,
  kWorkFailed = 0x9999,
};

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

  // `workerName` names the worker's events ("_PLAYERIMPL_" and so on);
  // `openMode` is 0 for workers that read their sound, 1 for those that write.
  SoundWorker(std::u16string workerName, int32_t openMode);
  virtual ~SoundWorker();
  SoundWorker(const SoundWorker&) = delete;
  SoundWorker& operator=(const SoundWorker&) = delete;

  // Opens the file (or the data) and starts a run; `*timeLen` is read before
  // and written after the worker has measured the sound.
  virtual bool Start(std::unique_ptr<WorkParam> param, const std::u16string& fileName, int* timeLen,
                     void* user);
  virtual bool StartBinary(std::unique_ptr<WorkParam> param, const std::u16string& type, const char* data,
                           int size, int* timeLen, void* user);
  virtual bool Stop();
  // Asks a running run to end and returns at once, from any thread (the
  // worker's own, a device's, the device monitor's); the run still ends
  // with its end notice. Stop must still follow before the worker is reused.
  virtual void RequestStop();
  virtual bool Pause();
  virtual bool Continue();
  // Fractions 0..1 of the sound's length.
  virtual bool SetRange(float begin, float end);
  virtual int32_t GetState() const;
  // JSON-like parameter text; 0 success.
  virtual int SetParam(const std::u16string& text);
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

 private:
  template <typename Change>
  void ChangeCallbacks(Change change);

  std::u16string _workerName;
  int32_t _openMode;
  mutable std::mutex _callbackMutex;
  std::shared_ptr<const CallbackSet> _callbacks;
};

}  // namespace Corvane::SoundUtility
