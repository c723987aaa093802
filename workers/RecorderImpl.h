// The recording worker ("_RECORDERIMPL_"): records 16 kHz 16-bit mono sound
// from the capture device into a WAV, SPX, WOV or MP3 file (the extension
// chooses), one 3200-byte block per step, up to the length limit that the
// start gives (in tenths of a second), and passes every block on as a data
// notice. The capture device delivers its blocks on its own thread into
// the capture cache; the worker reads them from there.
//
// The instance pauses a recording by closing the capture device's gate
// before it pauses the worker (and opens it again before it continues the
// worker). A pause never ends a recording: a worker waiting for a block
// stops waiting as soon as the run is paused, and the loop then waits at
// its pause gate.
//
// The file is created (or truncated) only once the capture device has
// started: a start checks that the path can be written and leaves it as it
// is, so a start that fails, because of the path or of the device, never
// touches what was there. A block that cannot be written (a full disk) ends
// the recording as a failing device does, with the error code in the end
// text; the header then describes what reached the file.
//
// With a test paper set ("paper_file", which loads the evaluation engine and
// compiles the paper), every recorded block also goes to the evaluation
// wrapper, and the end text gains "score" (the seven scores, also when
// rejected) and "read_code" (0x0 accepted, 0x8000000f rejected, or the first
// evaluation failure, after which the engine gets no more blocks and the
// scores are left out). Evaluation failures never end the recording.
//
// With "vad_check" on, every block also goes to the voice-activity wrapper
// (VadImpl): silence or speech longer than "vad_slience_time" or
// "vad_speech_time" travels with that block's data notice as 0x4252 or
// 0x4250 and the text "[T1,T2]", and the end text carries "vad_code" (1, or
// 0 once the wrapper has failed in this or an earlier run of the recorder).
// Without a model the wrapper does not start and the recording runs with
// "vad_check" read back as 0.
//
// Threads: doStart, doStop, SetParam and GetParam on the host thread; the
// other hooks on the worker thread; the cache's writer on the capture
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/DeviceChoice.h"
#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility {

class EvluationImpl;
class SoundIn;
class VadImpl;
namespace Recorder2Impl {
class Cache4RecData;
}

class RecorderImpl : public SoundWorker {
 public:
  // The capture device on ALSA with "resource/avuKit.ini".
  RecorderImpl();
  // The capture device on another device choice (the tests' fake system).
  explicit RecorderImpl(DeviceChoice choice);
  ~RecorderImpl() override;

  // Closes (reset) and opens (set) the capture device's pause gate: while
  // it is closed the capture thread delivers no block.
  virtual void ResetCaptureGate();
  virtual void SetCaptureGate();
  // Where the capture device reports its failures (on its own thread).
  virtual void SetDeviceNotifyCallback(NotifyCallback callback);
  // "paper_file", "vad_check", "vad_speech_time", "vad_slience_time",
  // "Reject_Threshold_Model": the first present is handled. The paper and
  // the VAD switch are refused while a recording starts, runs or stops.
  int SetParam(const std::u16string& text) override;
  int GetParam(const std::u16string& key, std::u16string* out) override;

  // For inspection by tests.
  Recorder2Impl::Cache4RecData& Cache() { return *_pCache; }
  // False when the capture device could not be prepared (no file
  // descriptor left for its wake-up): such a recorder can never record.
  bool DeviceReady() const;

 protected:
  // For the recording gain worker, which is a recorder with its own name.
  explicit RecorderImpl(std::u16string workerName);
  RecorderImpl(std::u16string workerName, DeviceChoice choice);

  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;
  // Checks that the file can be written, without creating or truncating
  // it; doWorkBegin opens it once the capture device runs.
  bool OpenAtStart(SoundFileIO& file) override;

 private:
  // The length limit in bytes, in 64 bits: timeLen * 3200 passes 32 bits
  // at 67109 tenths of a second.
  static int64_t LimitBytes(const WorkDataInfo& record);
  // Writes one block to the run's file; false, with an ERR line, when it
  // did not all reach the file, after which nothing more is written.
  bool WriteBlock(WorkDataInfo* record, const char* block, int len, const char* where);

  std::mutex _notifyLock;  // guards _deviceNotify
  NotifyCallback _deviceNotify;
  std::unique_ptr<SoundIn> _pSoundIn;
  std::unique_ptr<Recorder2Impl::Cache4RecData> _pCache;
  std::unique_ptr<EvluationImpl> _pEvaluation;
  std::unique_ptr<VadImpl> _pVad;
  // 0, or the first non-zero result of the evaluation's start, step or end
  // in this recording.
  int32_t readCode = 0;
  std::atomic<uint8_t> vadActive{1};
  // Worker thread (and the starting thread between runs): the run's file
  // was only checked at the start and is still to be opened; a write of
  // this run failed.
  bool _openPending = false;
  bool _writeFailed = false;
};

}  // namespace Corvane::SoundUtility
