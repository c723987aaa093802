// The recording worker ("_RECORDERIMPL_"): records from the capture device
// into a sound file, with the evaluation and voice-activity engines.
//
// The capture device runs its own thread, and the instance pauses a
// recording by closing the device's gate before it pauses the worker (and
// opens it again before it continues the worker).
//
// This build has no capture device: doStart refuses every run (ERR line;
// the start fails with state 0x9999 and no thread), the gate operations
// have nothing to act on, and the recorder's own parameters are refused
// (the frame's "manual_close" is read).
#pragma once

#include <string>

#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility {

class RecorderImpl : public SoundWorker {
 public:
  RecorderImpl();
  ~RecorderImpl() override;

  // Closes (reset) and opens (set) the capture device's pause gate: while
  // it is closed the capture thread queues no buffer.
  virtual void ResetCaptureGate();
  virtual void SetCaptureGate();
  // Where the capture device reports its failures (on its own thread).
  virtual void SetDeviceNotifyCallback(NotifyCallback callback);
  int SetParam(const std::u16string& text) override;

 protected:
  // For the recording gain worker, which is a recorder with its own name.
  explicit RecorderImpl(std::u16string workerName);

  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;
};

}  // namespace Corvane::SoundUtility
