// The recording worker ("_RECORDERIMPL_"): records from the capture device
// into a sound file, with the evaluation and voice-activity engines.
//
// The capture device runs its own thread, and the instance pauses a
// recording by closing the device's gate before it pauses the worker (and
// opens it again before it continues the worker).
//
// This build has no capture device: runs are refused by the worker base,
// and the gate operations have nothing to act on.
#pragma once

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
};

}  // namespace Corvane::SoundUtility
