#include "audio/SoundIn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LOG_LVL_WAN;
using Base::LogStream;
using Platform::AudioDirection;
using Platform::AudioResult;

namespace {

constexpr size_t kBlockFrames = SoundIn::kBlockBytes / Platform::kPcmSampleBytes;
// How long Stop lets the block being filled come in normally.
constexpr int64_t kStopGraceMs = 250;

// On a capture thread: the object it captures for, and its run.
thread_local const void* tCapturingFor = nullptr;
thread_local std::atomic<bool>* tRunCurrent = nullptr;

std::string ThreadIdText(std::thread::id id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

}  // namespace

SoundIn::SoundIn() : SoundIn(DeviceChoice::Default()) {}

SoundIn::SoundIn(DeviceChoice choice)
    : _choice(std::move(choice)), _wakeup(std::make_shared<Platform::AudioWakeup>()) {
  _pBuffers.assign(kBlockBytes, 0);
  _bReady = _hPauseGate.Create(nullptr, false) && _wakeup->IsValid();
}

SoundIn::~SoundIn() {
  if (OnCaptureThread()) {
    // Destroyed from one of its own callbacks: the thread cannot be waited
    // for here; it ends by itself once the callback returns, without
    // touching the object.
    StopFromCaptureThread();
    if (_pThread) _pThread->Detach();
    return;
  }
  Stop();
  std::lock_guard<std::mutex> lock(_hMutex);
  if (_pThread) _pThread->Join(-1);
}

bool SoundIn::OnCaptureThread() const { return tCapturingFor == this; }

void SoundIn::EndRun() {
  if (_run) _run->current = false;
  _run.reset();
}

void SoundIn::SetNotify(DeviceNotifyFunction notify, void* user) {
  std::lock_guard<std::mutex> lock(_hMutex);
  wavInBackHandler = std::move(notify);
  _pNotifyUser = user;
}

uint32_t SoundIn::SelectDevice() const {
  return _choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kCapture).deviceId;
}

bool SoundIn::IsCapturing() const {
  std::lock_guard<std::mutex> lock(_hMutex);
  return _pcm != nullptr;
}

void SoundIn::SendAll(const std::vector<Pending>& pending, const DeviceNotifyFunction& notify, void* user) const {
  if (!notify) return;
  for (const Pending& p : pending) notify(p.code, std::u16string(p.text), user);
}

bool SoundIn::Start(CaptureFunction capture, void* captureContext) {
  if (OnCaptureThread()) {
    // The running capture would have to be stopped under the feet of the
    // thread that is calling.
    LogStream(LOG_LVL_ERR) << "SoundIn::Start - refused on the capture thread";
    return false;
  }
  std::vector<Pending> pending;
  DeviceNotifyFunction notify;
  void* user = nullptr;
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(_hMutex);
    notify = wavInBackHandler;
    user = _pNotifyUser;
    // A capture that is still running would otherwise keep its device and
    // thread for ever.
    if (_pcm) StopLocked(&pending);
    // The thread of an earlier run has ended or is about to (its device is
    // closed); wait for it so that its state is free again.
    if (_pThread) {
      _pThread->Join(-1);
      _pThread.reset();
    }
    if (!_bReady) return false;

    const DeviceChoice::Selection selection = _choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kCapture);
    _nDeviceID = selection.deviceId;
    _hPauseGate.Set();
    _wakeup->Clear();
    _pfnCapture = capture;
    _pCaptureContext = captureContext;
    std::fill(_pBuffers.begin(), _pBuffers.end(), 0);

    // The device is opened before the thread is made, so that a failed
    // open leaves no thread behind.
    Platform::PcmRequest request;
    request.direction = AudioDirection::kCapture;
    request.pcmName = selection.device.pcmName;
    request.channels = 1;
    request.periodFrames = kBlockFrames;
    request.periodCount = 4;
    request.wakeup = _wakeup;
    const AudioResult opened = _choice.System().OpenPcm(request, &_pcm);
    if (opened != AudioResult::kOk) {
      if (opened == AudioResult::kBadDevice || opened == AudioResult::kBusy) {
        pending.push_back({kRecDeviceFailEvent, kTextNoRecDevice});
      } else if (opened == AudioResult::kNoDriver) {
        pending.push_back({kDeviceServiceEvent, kTextCheckService});
      }
      LogStream(LOG_LVL_ERR) << "mmr = " << DeviceResultCode(opened);
      LogStream(LOG_LVL_ERR) << "wavInBackHandler = " << (notify ? 1 : 0);
    } else {
      const AudioResult running = _pcm->Start();
      if (running != AudioResult::kOk) {
        LogStream(LOG_LVL_ERR) << "SoundIn::Start - the capture did not start: "
                               << Platform::AudioResultDescription(running);
        _pcm.reset();
      } else {
        _run = std::make_shared<CaptureRun>(++_generation);
        _bStarted = true;
        Platform::AudioPcm* pcm = _pcm.get();
        _pThread = std::make_unique<Base::CvThread>(
            [this, run = _run, pcm, capture, captureContext, notify, user](uintptr_t) {
              tCapturingFor = this;
              tRunCurrent = &run->current;
              CaptureThreadBody(run, pcm, capture, captureContext, notify, user);
              tCapturingFor = nullptr;
              tRunCurrent = nullptr;
            },
            10);
        if (!_pThread->IsValid()) {
          const int lastError = errno;
          _pThread.reset();
          std::printf("initial thread 1 exit code = %u\n", 0u);
          pending.push_back({kRecDeviceFailEvent, kTextThreadFailed});
          std::printf("initial thread 1 GetLastError = %u\n", static_cast<unsigned>(lastError));
          std::fflush(stdout);
          _pcm->Drop();
          _pcm.reset();
          EndRun();
        } else {
          LogStream(LOG_LVL_INF) << "CreateThread:" << ThreadIdText(_pThread->ThreadId()) << " run "
                                 << _run->generation;
          started = true;
        }
      }
    }
  }
  SendAll(pending, notify, user);
  return started;
}

bool SoundIn::Stop() {
  if (OnCaptureThread()) return StopFromCaptureThread();
  std::vector<Pending> pending;
  DeviceNotifyFunction notify;
  void* user = nullptr;
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(_hMutex);
    notify = wavInBackHandler;
    user = _pNotifyUser;
    stopped = StopLocked(&pending);
  }
  SendAll(pending, notify, user);
  return stopped;
}

bool SoundIn::StopLocked(std::vector<Pending>* pending) {
  if (!_pcm) return false;
  // The capture thread finishes its block and makes the closing call; it
  // never waits longer than the grace time, so the join is bounded.
  _wakeup->Set();
  if (_pThread) {
    _pThread->Join(-1);
    _pThread.reset();
  }
  _wakeup->Clear();
  const AudioResult dropped = _pcm->Drop();
  bool stopped = true;
  if (dropped != AudioResult::kOk) {
    if (dropped == AudioResult::kBadDevice || dropped == AudioResult::kBusy) {
      pending->push_back({kRecDeviceFailEvent, kTextNoRecDevice});
    } else if (dropped == AudioResult::kNoDriver) {
      pending->push_back({kDeviceServiceEvent, kTextCheckService});
    }
    LogStream(LOG_LVL_ERR) << "SoundIn::Stop - the device failed as it stopped: "
                           << Platform::AudioResultDescription(dropped);
    stopped = false;
  }
  // The device is closed even when it failed: a handle kept open would
  // leak, and on ALSA it would keep the device busy for the next Start.
  _pcm->Close();
  _pcm.reset();
  _pfnCapture = nullptr;
  EndRun();
  return stopped;
}

bool SoundIn::StopFromCaptureThread() {
  // The run ends at once, so that nothing more is delivered after this
  // call, whoever closes the device.
  if (tRunCurrent != nullptr) *tRunCurrent = false;
  std::unique_lock<std::mutex> lock(_hMutex, std::try_to_lock);
  // Another thread holds the lock only while it starts or stops the
  // capture, and then waits for this thread: it finishes the work.
  if (!lock.owns_lock()) return false;
  EndRun();
  if (!_pcm) return false;
  _pcm->Drop();
  _pcm->Close();
  _pcm.reset();
  _pfnCapture = nullptr;
  // The thread object stays: the next Start or the destructor waits for the
  // thread, which ends as soon as this call has returned to it.
  return true;
}

bool SoundIn::Deliver(const CaptureRun& run, CaptureFunction capture, void* context, const char* data,
                      int32_t size) {
  if (!run.current) return false;
  if (capture != nullptr) capture(data, size, context);
  return run.current;
}

void SoundIn::CaptureThreadBody(const std::shared_ptr<CaptureRun>& run, Platform::AudioPcm* pcm,
                                CaptureFunction capture, void* context, const DeviceNotifyFunction& notify,
                                void* user) {
  LogStream(LOG_LVL_WAN) << "SoundIn::WaveInCallback _WaveInCallback: " << 0;
  char* const block = _pBuffers.data();
  for (;;) {
    size_t frames = 0;
    const AudioResult read = pcm->Read(block, kBlockFrames, Platform::kNoDeadline, &frames);
    if (read == AudioResult::kOk) {
      // While paused the sound is dropped, not kept for after the pause.
      if (_hPauseGate.IsSet() && !Deliver(*run, capture, context, block, kBlockBytes)) return;
      if (!run->current) return;
      continue;
    }
    if (read == AudioResult::kInterrupted) {
      // Stop: let the block being filled come in for a short while, deliver
      // it as far as it got, then the closing call.
      _wakeup->Clear();
      if (frames < kBlockFrames) {
        size_t more = 0;
        pcm->Read(block + frames * Platform::kPcmSampleBytes, kBlockFrames - frames,
                  Platform::DeadlineAfterMs(kStopGraceMs), &more);
        frames += more;
      }
      if (_hPauseGate.IsSet() &&
          !Deliver(*run, capture, context, block, static_cast<int32_t>(frames * Platform::kPcmSampleBytes))) {
        return;
      }
      Deliver(*run, capture, context, nullptr, 0);
      LogStream(LOG_LVL_WAN) << "SoundIn::WaveInCallback _WaveInCallback: " << 0;
      return;
    }
    if (!run->current) return;
    if (read == AudioResult::kRestartFailed) {
      // The device recovered from an overrun but took no more buffers.
      if (notify) notify(kRecDeviceFailEvent, kTextRecDeviceBroke2, user);
      if (!run->current) return;
      LogStream(LOG_LVL_ERR) << "ret!= MMSYSERR_NOERROR, return Msg.wParam" << 0;
      return;
    }
    // The device broke down.
    if (notify && _bStarted) {
      notify(kRecDeviceFailEvent, kTextRecDeviceBroke, user);
      if (!run->current) return;
      LogStream(LOG_LVL_ERR) << "SetEvent(self->g_hWaveInFinishEvent)";
    }
    if (!Deliver(*run, capture, context, block, -1)) return;
    LogStream(LOG_LVL_ERR) << "return Msg.wParam" << 0 << " (" << Platform::AudioResultDescription(read) << ")";
    return;
  }
}

}  // namespace Corvane::SoundUtility
