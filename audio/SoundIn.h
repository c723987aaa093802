// The capture device: records 16 kHz 16-bit mono PCM from the device that
// the device-choice rule picks and hands it, in blocks of 3200 bytes
// (100 ms), to a capture function on a thread of its own, the capture
// thread. The recorder owns one SoundIn, starts it at the beginning of a
// recording and stops it at the end; its capture function stores the
// blocks for the recorder's worker thread.
//
// Calls of the capture function, all on the capture thread:
//   (data, 3200, context)  a block of sound;
//   (data, n, context)     with n below 3200 (possibly 0): the last block,
//                          cut short by Stop;
//   (data, -1, context)    the device broke down; the capture thread ends;
//   (null, 0, context)     the capture was stopped; the capture thread ends.
// No call comes after Stop has returned. While the pause gate is reset the
// captured sound is dropped, so that nothing from a pause is delivered
// after it.
//
// Device failures go to the notify function (kRecDeviceFailEvent or
// kDeviceServiceEvent with the texts of DeviceNotify.h), with the user
// pointer set along with it; failures found while capturing are sent on the
// capture thread.
//
// Threads: Start on the recorder's worker thread; Stop on the host thread
// or the worker thread (whichever comes second finds no device and returns
// false) or, from a notify function, on the capture thread itself. The
// pause gate is reset and set from outside (the instance's pause and
// continue, the recorder's stop).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/DeviceChoice.h"
#include "audio/DeviceNotify.h"
#include "base/CvEvent.h"
#include "base/CvThread.h"
#include "platform/AudioPcm.h"

namespace Corvane::SoundUtility {

class SoundIn {
 public:
  // The result is not used.
  using CaptureFunction = int32_t (*)(const char* data, int32_t size, void* context);

  static constexpr int32_t kBlockBytes = 3200;

  // The ALSA backend and "resource/avuKit.ini" beside the host executable.
  SoundIn();
  explicit SoundIn(DeviceChoice choice);
  // Stops a capture that is still running (the owner should have stopped
  // it), so that the capture thread never outlives the object.
  ~SoundIn();
  SoundIn(const SoundIn&) = delete;
  SoundIn& operator=(const SoundIn&) = delete;

  // The notify function and the user pointer of its calls, for the next
  // Start; an empty function sends nothing.
  void SetNotify(DeviceNotifyFunction notify, void* user);

  // Opens the chosen device and starts capturing into `capture` (which may
  // be null: the sound is then read and dropped). A capture still running
  // is stopped first. False when the object is not ready or the device
  // could not be opened or started; nothing is left open then.
  bool Start(CaptureFunction capture, void* captureContext);

  // Ends the capture: the block being filled is completed if that takes at
  // most 250 ms (else delivered short), the closing call follows, the
  // capture thread is joined and the device closed. False when no device
  // was open, or when the device reported a failure as it stopped (the
  // device is closed all the same).
  bool Stop();

  // Set by Start; reset it to pause the delivery, set it to continue.
  Base::CvEvent& PauseGate() { return _hPauseGate; }

  // The device-choice rule for recording devices (with its log lines).
  uint32_t SelectDevice() const;

  bool IsReady() const { return _bReady; }
  bool IsCapturing() const;

 private:
  struct Pending {
    int32_t code;
    const char16_t* text;
  };
  // Stops under the lock; notifications to send are added to `pending`.
  bool StopLocked(std::vector<Pending>* pending);
  // Stop called from a callback on the capture thread itself.
  bool StopFromCaptureThread();
  void SendAll(const std::vector<Pending>& pending, const DeviceNotifyFunction& notify, void* user) const;

  // One run of the capture thread, shared with it. When a run is ended
  // from a callback on the capture thread (Stop, or even the destructor),
  // the thread finds out here as soon as the callback returns, and then
  // touches neither the device nor the object again.
  struct CaptureRun {
    explicit CaptureRun(uint32_t n) : generation(n) {}
    const uint32_t generation;
    std::atomic<bool> current{true};
  };

  void CaptureThreadBody(const std::shared_ptr<CaptureRun>& run, Platform::AudioPcm* pcm, CaptureFunction capture,
                         void* context, const DeviceNotifyFunction& notify, void* user);
  // Hands a block to the capture function unless the run has ended; false
  // when it has (the thread must then leave the device alone and end).
  static bool Deliver(const CaptureRun& run, CaptureFunction capture, void* context, const char* data,
                      int32_t size);
  void EndRun();
  bool OnCaptureThread() const;

  DeviceChoice _choice;
  bool _bReady = false;
  std::atomic<bool> _bStarted{false};
  Base::CvEvent _hPauseGate;
  mutable std::mutex _hMutex;
  std::unique_ptr<Base::CvThread> _pThread;
  std::unique_ptr<Platform::AudioPcm> _pcm;
  std::shared_ptr<Platform::AudioWakeup> _wakeup;
  uint32_t _nDeviceID = kWaveMapper;
  std::vector<char> _pBuffers;
  CaptureFunction _pfnCapture = nullptr;
  void* _pCaptureContext = nullptr;
  DeviceNotifyFunction wavInBackHandler;
  void* _pNotifyUser = nullptr;
  // The run of the capture thread; the thread delivers only while it is
  // current. Runs are numbered for the log.
  std::shared_ptr<CaptureRun> _run;
  uint32_t _generation = 0;
};

}  // namespace Corvane::SoundUtility
