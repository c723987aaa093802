// The file scanner ("_SCANFILEIMPL_"): reads a sound file or sound data in
// memory chunk by chunk on its worker thread, scales each chunk by the scan
// volume ("zoom"), optionally writes it to a copy (the scan task), and
// passes it on as a data notice. One scanner serves the whole process
// (Instance), shared by all instances; the instance that starts a scan
// binds its callbacks, through StartExclusive, only once the scan before
// it has ended, so one instance's events never reach another.
//
// The scanner knows which owner (an instance) bound the callbacks of its
// latest scan. An owner stops only a scan of its own (StopFor), and one
// that goes away (Release) first ends and waits for a scan of its own, so
// that the scanner never calls into it again; a scan of another owner goes
// on untouched. Stops and releases from another thread take turns with the
// starts, so a stop never falls between another owner's bind and start.
//
// With a test paper set ("paper_file", which loads the evaluation engine and
// compiles the paper), every scan is evaluated: its chunks go to the
// evaluation wrapper as read (before the scan volume), and its end text
// gains "score" (the seven scores, also when rejected) and "read_code" (0x0
// accepted, 0x8000000f rejected, or the first evaluation failure, after
// which the scores are left out). Without a paper the end text holds only
// the frame's keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "soundfile/SoundFileIO.h"
#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility {

class EvluationImpl;

class ScanfileImpl : public SoundWorker {
 public:
  // The parameter record of a scan with a copy: the copy's path and its
  // writer. Released by the scan's doWorkEnd, or by the next start or the
  // scanner's end when the scan never ran.
  struct ScanTask : WorkParam {
    std::u16string outputName;
    std::unique_ptr<SoundFileIO> outputFile;
  };

  ScanfileImpl();
  ~ScanfileImpl() override;

  // The process-wide scanner, made on first use and destroyed when the
  // library unloads.
  static ScanfileImpl& Instance();

  // A task whose writer's kind follows the extension of `outputName`; the
  // task has no writer when the name is empty or names no known kind.
  static std::unique_ptr<ScanTask> MakeScanTask(const std::u16string& outputName,
                                                const std::u16string& paramText);

  // Waits until the scanner's running scan (another instance's) has ended,
  // then runs `bindAndStart` while no other caller of StartExclusive can
  // start a scan. From a callback of the running scan (its end notice) it
  // runs `bindAndStart` at once: that thread is the one being waited for.
  // `owner` is recorded as the owner of the callbacks that `bindAndStart`
  // binds.
  bool StartExclusive(const void* owner, const std::function<bool()>& bindAndStart);

  // Stops the running scan when `owner` bound it, or no owner did, as Stop
  // does (on the scan's own thread the stop is only requested); a scan of
  // another owner goes on. True when nothing of `owner` runs or the stop
  // succeeded.
  bool StopFor(const void* owner);
  // Asks a scan of `owner` to end and returns at once, from any thread.
  void RequestStopFor(const void* owner);
  // For an owner that goes away: a scan of its own is stopped and its
  // thread waited for (except on that thread itself, where the scan has
  // ended or only its stop can be requested), and its callbacks are
  // dropped, so that the scanner calls nothing of `owner` afterwards.
  void Release(const void* owner);
  // True when `owner` bound the callbacks of the latest scan.
  bool IsOwner(const void* owner) const;

  // Scan volume in percent; 100 leaves the chunks unchanged.
  virtual void SetZoom(int32_t percent);
  virtual int32_t GetZoom() const;
  // "paper_file" (refused while a scan works; "0" clears the paper; a path,
  // made absolute against the host executable's folder, must exist: else 1;
  // a failed engine start gives the wrapper's code) and
  // "Reject_Threshold_Model" (the wrapper's result); other keys are ignored.
  int SetParam(const std::u16string& text) override;
  // "paper_file" answers the stored path (empty: none) and 0;
  // "Reject_Threshold_Model" the wrapper's answer; other keys 1.
  int GetParam(const std::u16string& key, std::u16string* out) override;

 protected:
  // For the audio checker and the file gain worker, which are scanners with
  // their own names.
  explicit ScanfileImpl(std::u16string workerName);

  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  static ScanTask* TaskOf(WorkDataInfo* record);
  bool MayStopFor(const void* owner) const;

  std::atomic<int32_t> _zoom{100};
  std::unique_ptr<EvluationImpl> _pEvaluation;
  // 0, or the first non-zero result of the evaluation's start, step or end
  // in this scan.
  int32_t readCode = 0;
  // Held from the wait to the start of a scan, and by StopFor and Release
  // off the scan's thread.
  std::mutex _exclusiveLock;
  mutable std::mutex _ownerLock;  // guards _owner
  const void* _owner = nullptr;
};

}  // namespace Corvane::SoundUtility
