/*
 * Collects PCM of arbitrary length into fixed-size buffers and feeds full ones to an audio device,
 * keeping the queue ahead of it short. Start, Start_Stereo, PlayData and Close follow one pattern:
 * take the lock, let a Locked helper do the work and gather notifications, release the lock, then
 * pass them to Send. The helpers expect the lock to be held and share the stream, the buffer index
 * and fills, and the failed and reopened flags. RequestStop goes around the lock, through an
 * atomic flag and a wake-up shared with the stream.
 */
#include "audio/SoundOut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/LogFacade.h"
#include "base/TextConvert.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LOG_LVL_WAN;
using Base::LogStream;
using Platform::AudioDirection;
using Platform::AudioResult;

SoundOut::SoundOut() : SoundOut(DeviceChoice::Default()) {}

SoundOut::SoundOut(DeviceChoice choice)
    : _choice(std::move(choice)), _wakeup(std::make_shared<Platform::AudioWakeup>()) {
  // The buffers get their full size once; later code overwrites them in place and tracks the valid
  // bytes in _fills.
  for (auto& buffer : _buffers) buffer.assign(kBufferBytes, 0);
}

// A device still open is closed by its stream's destructor, which also
// drops what is queued.
SoundOut::~SoundOut() = default;

void SoundOut::SetNotify(DeviceNotifyFunction notify) {
  std::lock_guard<std::mutex> lock(_mutex);
  wavOutBackHandler = std::move(notify);
}

uint32_t SoundOut::SelectDevice() const {
  return _choice.Select(AudioDirection::kPlayback, DeviceChoice::Form::kPlayback).deviceId;
}

// PlayData and Close keep the lock while they wait for the device, so this query can block for as
// long as they do.
bool SoundOut::IsOpen() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _pcm != nullptr;
}

// Needs no lock, because _wakeup is not reassigned after construction.
bool SoundOut::IsReady() const { return _wakeup && _wakeup->IsValid(); }

bool SoundOut::IsFailed() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _bFailed;
}

bool SoundOut::IsStereo() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _bStereo;
}

int SoundOut::CurrentBuffer() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _nCurBuffer;
}

uint32_t SoundOut::CurrentFill() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _fills[static_cast<size_t>(_nCurBuffer)];
}

// Empty for the default device. Closing does not clear the name, so it stays until the next
// successful open.
std::u16string SoundOut::DeviceName() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _strDeviceName;
}

// With 2-byte samples, mono gives 3200 / 2 = 1600 frames (100 ms) and stereo 3200 / 4 = 800 (50
// ms). The result follows _bStereo, so that must be set before this is called.
size_t SoundOut::FramesPerBuffer() const {
  return kBufferBytes / (Platform::kPcmSampleBytes * (_bStereo ? 2u : 1u));
}

// Taking the lock here would block until the very wait it should end is over. The flag is set
// before the wake-up, so a woken thread that goes on to close already sees it.
void SoundOut::RequestStop() {
  _stopRequested = true;
  _wakeup->Set();
}

// Must be called without the lock, which is not recursive. The function is copied under the lock
// and called outside it, so it may call back into this object.
void SoundOut::Send(const std::vector<Pending>& pending) {
  DeviceNotifyFunction notify;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    notify = wavOutBackHandler;
  }
  if (!notify) return;
  for (const Pending& p : pending) notify(p.code, std::u16string(p.text), nullptr);
}

bool SoundOut::Start() {
  std::vector<Pending> pending;
  bool opened;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    opened = OpenLocked(false, &pending);
  }
  Send(pending);
  return opened;
}

bool SoundOut::Start_Stereo() {
  std::vector<Pending> pending;
  bool opened;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    opened = OpenLocked(true, &pending);
  }
  Send(pending);
  return opened;
}

bool SoundOut::PlayData(const char* data, uint32_t length) {
  std::vector<Pending> pending;
  bool played;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    played = PlayDataLocked(data, length, &pending);
  }
  Send(pending);
  return played;
}

bool SoundOut::Close() {
  std::vector<Pending> pending;
  bool closed;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    closed = CloseLocked(true, &pending);
  }
  Send(pending);
  return closed;
}

bool SoundOut::OpenLocked(bool stereo, std::vector<Pending>* pending) {
  // Opening over an open device would leave its handle behind.
  if (_pcm) CloseLocked(true, pending);
  const DeviceChoice::Selection selection = _choice.Select(AudioDirection::kPlayback, DeviceChoice::Form::kPlayback);
  _nDeviceID = selection.deviceId;
  // Because the reopen mark is cleared here, PlayDataLocked can set it only after its reopening
  // has succeeded.
  _bFailed = false;
  _bReopened = false;
  _bStereo = stereo;
  // The buffers start empty: a fill kept from before would play as that
  // many zero bytes at the start.
  for (auto& buffer : _buffers) std::fill(buffer.begin(), buffer.end(), 0);
  _fills.fill(0);
  _nCurBuffer = 0;
  _stopRequested = false;
  // The stream shares this wake-up, so a signal left from an earlier stop would interrupt the
  // first wait of the new one.
  _wakeup->Clear();

  Platform::PcmRequest request;
  request.direction = AudioDirection::kPlayback;
  request.pcmName = selection.device.pcmName;
  request.channels = stereo ? 2 : 1;
  request.periodFrames = FramesPerBuffer();
  request.periodCount = kBufferCount;
  request.wakeup = _wakeup;
  const AudioResult opened = _choice.System().OpenPcm(request, &_pcm);
  if (opened != AudioResult::kOk) {
    _bFailed = true;
    if (opened == AudioResult::kBadDevice || opened == AudioResult::kBusy) {
      pending->push_back({kPlayDeviceFailEvent, kTextNoPlayDevice});
    } else if (opened == AudioResult::kNoDriver) {
      pending->push_back({kDeviceServiceEvent, kTextCheckService});
    }
    if (!stereo) {
      LogStream(LOG_LVL_ERR) << "mmr = " << DeviceResultCode(opened);
      LogStream(LOG_LVL_ERR) << "wavOutBackHandler = " << (wavOutBackHandler ? 1 : 0);
      LogStream(LOG_LVL_ERR) << "_nDeviceID = " << _nDeviceID;
    }
    return false;
  }
  // An empty name makes CloseLocked skip its check that the device is still listed.
  _strDeviceName = selection.deviceId == kWaveMapper ? std::u16string() : Base::StringToWString(selection.device.name);
  return true;
}

// Leaves the device open but marked failed: PlayDataLocked then refuses data, and CloseLocked
// drops the queue without playing it out. Results other than the two tested here are logged
// without a notification.
void SoundOut::FailLocked(AudioResult result, std::vector<Pending>* pending) {
  _bFailed = true;
  if (result == AudioResult::kBrokeDown) {
    pending->push_back({kPlayDeviceFailEvent, kTextPlayDeviceBroke});
  } else if (result == AudioResult::kNoDriver) {
    pending->push_back({kDeviceServiceEvent, kTextCheckService});
  }
  LogStream(LOG_LVL_ERR) << "SoundOut::PlayData - the device failed: " << Platform::AudioResultDescription(result);
}

// The write and the wait for room each get their own deadline of kPlayTimeoutMs.
AudioResult SoundOut::WriteCurrentBuffer() {
  const size_t framesPerBuffer = FramesPerBuffer();
  size_t written = 0;
  AudioResult result = _pcm->Write(_buffers[static_cast<size_t>(_nCurBuffer)].data(), framesPerBuffer,
                                   Platform::DeadlineAfterMs(kPlayTimeoutMs), &written);
  if (result != AudioResult::kOk) return result;
  size_t queued = 0;
  result = _pcm->QueuedFrames(&queued);
  if (result != AudioResult::kOk) return result;
  // A buffer counts as queued until the last of its frames has played, so
  // more than three buffers' worth of frames means all four are queued:
  // then wait until one of them has played.
  const size_t threeBuffers = (kBufferCount - 1) * framesPerBuffer;
  if (queued <= threeBuffers) return AudioResult::kOk;
  const size_t bufferFrames = _pcm->BufferFrames();
  // In mono three buffers are 4800 frames. With a device buffer of 6400, waiting for 1600 free
  // frames leaves at most 4800 queued; with 8000 it takes 3200. The fallback keeps the unsigned
  // subtraction from wrapping when the device buffer is no larger than three of ours.
  const size_t room = bufferFrames > threeBuffers ? bufferFrames - threeBuffers : framesPerBuffer;
  return _pcm->WaitForRoom(room, Platform::DeadlineAfterMs(kPlayTimeoutMs));
}

bool SoundOut::PlayDataLocked(const char* data, uint32_t length, std::vector<Pending>* pending) {
  if (!_pcm) {
    // A closed device is opened afresh, so a failure of an earlier play
    // does not make every later one fail.
    if (!OpenLocked(false, pending)) return false;
  } else if (_bFailed) {
    return false;
  }
  // Tested after the open, so a call with length 0 still opens a closed device.
  if (length == 0) return true;
  if (data == nullptr) {
    LogStream(LOG_LVL_ERR) << "SoundOut::PlayData - no data for " << length << " bytes";
    return false;
  }
  while (length > 0) {
    const size_t current = static_cast<size_t>(_nCurBuffer);
    // At the top of the loop the current buffer is never full, so room is at least 1. With 3000
    // bytes held and 500 arriving, 200 complete this buffer and 300 go to the next. Data that fits
    // exactly takes the full-buffer path and is written at once.
    const uint32_t room = kBufferBytes - _fills[current];
    if (length < room) {
      std::memcpy(_buffers[current].data() + _fills[current], data, length);
      _fills[current] += length;
      return true;
    }
    std::memcpy(_buffers[current].data() + _fills[current], data, room);
    _fills[current] = kBufferBytes;
    data += room;
    length -= room;

    const AudioResult result = WriteCurrentBuffer();
    if (result == AudioResult::kInterrupted) {
      LogStream(LOG_LVL_INF) << "SoundOut::PlayData - stop requested, " << length << " bytes not played";
      // A stop is not a failure: the device stays open and _bFailed clear, but the full buffer
      // must be emptied to keep room above zero.
      _fills[current] = 0;
      return true;
    }
    if (result == AudioResult::kTimedOut) {
      LogStream(LOG_LVL_ERR) << "SoundOut::PlayData - Overtime!";
      // The device stalled: what it still holds is dropped with it.
      CloseLocked(false, pending);
      // CloseLocked leaves _bReopened and _bStereo alone, so a second stall is recognised here and
      // a reopening keeps the channel count.
      if (_bReopened) {
        _bFailed = true;
        return false;
      }
      if (!OpenLocked(_bStereo, pending)) {
        _bFailed = true;
        return false;
      }
      _bReopened = true;
    } else if (result != AudioResult::kOk) {
      FailLocked(result, pending);
      return false;
    }
    _nCurBuffer = (_nCurBuffer + 1) % kBufferCount;
    // The next buffer still carries the full count from its previous round.
    _fills[static_cast<size_t>(_nCurBuffer)] = 0;
  }
  return true;
}

bool SoundOut::DeviceStillListed() const {
  for (const auto& device : _choice.System().ListDevices(AudioDirection::kPlayback)) {
    if (Base::StringToWString(device.name) == _strDeviceName) return true;
  }
  return false;
}

bool SoundOut::CloseLocked(bool playOut, std::vector<Pending>* pending) {
  if (!_pcm) {
    _stopRequested = false;
    _wakeup->Clear();
    return true;
  }
  // From here one result runs through query, write and drain, each step running only if the one
  // before succeeded. A stop request during a wait ends up in the last warning, and the rest is
  // dropped below.
  if (playOut && !_stopRequested && !_bFailed) {
    // The partly filled buffer is played too, as far as it holds whole
    // frames; then everything queued. One deadline bounds both: the time
    // the sound takes and a second more, for a device that stops playing.
    const size_t frameBytes = _pcm->FrameBytes();
    // The division leaves out an incomplete last frame: 1001 stereo bytes give 250 frames of 4
    // bytes, and one byte is not played.
    const size_t partialFrames = _fills[static_cast<size_t>(_nCurBuffer)] / frameBytes;
    size_t queued = 0;
    AudioResult result = _pcm->QueuedFrames(&queued);
    // For example, 4800 queued and 800 partial frames last 350 ms, so the deadline is 1350 ms
    // away.
    const int64_t soundMs = static_cast<int64_t>(queued + partialFrames) * 1000 / Platform::kPcmRateHz;
    const Platform::AudioDeadline deadline = Platform::DeadlineAfterMs(soundMs + kDrainSlackMs);
    if (result == AudioResult::kOk && partialFrames > 0) {
      size_t written = 0;
      result = _pcm->Write(_buffers[static_cast<size_t>(_nCurBuffer)].data(), partialFrames, deadline, &written);
    }
    if (result == AudioResult::kOk) result = _pcm->Drain(deadline);
    if (result == AudioResult::kTimedOut) {
      LogStream(LOG_LVL_WAN) << "SoundOut::Close - the queued sound did not play out in time, the rest is dropped";
    } else if (result != AudioResult::kOk) {
      LogStream(LOG_LVL_WAN) << "SoundOut::Close - not played out: " << Platform::AudioResultDescription(result);
    }
  }
  _fills.fill(0);
  _nCurBuffer = 0;

  const AudioResult dropped = _pcm->Drop();
  if (dropped == AudioResult::kOk) {
    LogStream(LOG_LVL_INF) << "播放设备Reset正常:" << 0;
  } else {
    LogStream(LOG_LVL_INF) << "播放设备Reset失败:" << DeviceResultCode(dropped);
  }
  _stopRequested = false;
  _wakeup->Clear();

  // A missing device is the one case that returns false; a failing Close below is just logged. The
  // stream is released on both paths.
  if (!_strDeviceName.empty() && !DeviceStillListed()) {
    pending->push_back({kPlayDeviceFailEvent, kTextPlayDeviceGone});
    std::fputs("\n硬件改动\n", stdout);
    std::fflush(stdout);
    _pcm->Close();
    _pcm.reset();
    return false;
  }
  const AudioResult closed = _pcm->Close();
  _pcm.reset();
  if (closed != AudioResult::kOk) {
    LogStream(LOG_LVL_ERR) << "播放设备关闭失败:" << DeviceResultCode(closed);
  } else {
    LogStream(LOG_LVL_INF) << "播放设备关闭正常:" << 0;
  }
  return true;
}

}  // namespace Corvane::SoundUtility
