/*
 * A stream has no thread of its own: each operation first calls Update, which works out from the
 * clock how far the position has come and detects faults, underruns and overruns. Blocking calls
 * loop over Update, a transfer or check, and a short Pause until they are done, fail, time out or
 * are interrupted. Played bytes and journal lines go to the shared state under its mutex. The
 * position fields have no lock, so calls on one stream must not overlap.
 */
#include "platform/FakeAudioPcm.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace Corvane::Platform {

namespace {

// Waits never sleep longer than this at a time, so that a device removed
// meanwhile is noticed soon.
constexpr auto kLongestNap = std::chrono::milliseconds(10);

}  // namespace

FakeAudioPcm::FakeAudioPcm(std::shared_ptr<FakeAudioState> state, const PcmRequest& request,
                           FakeStreamScript script)
    : _state(std::move(state)),
      _pcmName(request.pcmName),
      _capture(request.direction == AudioDirection::kCapture),
      _channels(request.channels),
      _periodFrames(request.periodFrames),
      _bufferFrames(request.periodFrames * request.periodCount),
      _wakeup(request.wakeup),
      _script(std::move(script)) {}

FakeAudioPcm::~FakeAudioPcm() { Close(); }

// Takes the state's mutex, which is not recursive, so callers must not hold it.
void FakeAudioPcm::Note(const std::string& line) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->Note(line);
}

AudioClock::time_point FakeAudioPcm::TimeOfPosition(uint64_t frames) const {
  if (!_running) return AudioClock::time_point::max();
  // `frames` counts from the last restart but the script's limit from the open, so the base is
  // added first.
  if (_script.stallAfterFrames >= 0 && _baseFrames + frames > static_cast<uint64_t>(_script.stallAfterFrames)) {
    return AudioClock::time_point::max();
  }
  const auto offset = std::chrono::duration_cast<AudioClock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / kPcmRateHz));
  // The extra microsecond keeps rounding from waking the caller just before the frame is complete:
  // frame 160 at 16000 a second is due at 10 ms, and Update truncates, so a little early would
  // give 159.
  return _startTime + offset + std::chrono::microseconds(1);
}

void FakeAudioPcm::Update() {
  if (!_open || _broken) return;
  {
    // This scope releases the mutex before Note locks it again. A removal also replaces the
    // scripted failResult, so the stream reports kBrokeDown.
    std::lock_guard<std::mutex> lock(_state->mutex);
    if (std::find(_state->removed.begin(), _state->removed.end(), _pcmName) != _state->removed.end()) {
      _broken = true;
      _script.failResult = AudioResult::kBrokeDown;
    }
  }
  if (_broken) {
    Note("broke down");
    return;
  }
  if (!_running) return;
  const double seconds = std::chrono::duration<double>(AudioClock::now() - _startTime).count();
  uint64_t hw = static_cast<uint64_t>(seconds * kPcmRateHz);
  if (_script.stallAfterFrames >= 0) {
    const uint64_t limit = static_cast<uint64_t>(_script.stallAfterFrames);
    // With a stall at 1000 and 600 frames from earlier runs, this run stops at 400.
    hw = std::min(hw, limit > _baseFrames ? limit - _baseFrames : 0);
  }
  if (_script.failAfterFrames >= 0) {
    const uint64_t limit = static_cast<uint64_t>(_script.failAfterFrames);
    const uint64_t left = limit > _baseFrames ? limit - _baseFrames : 0;
    if (hw >= left) {
      hw = left;
      _broken = true;
    }
  }
  // A playback position cannot pass what was written; Queued relies on this, as its unsigned
  // subtraction would wrap.
  if (!_capture && hw > _transferred) hw = _transferred;
  _hwFrames = std::max(_hwFrames, hw);
  if (_broken) {
    Note("broke down");
    return;
  }
  // Being exactly level is not yet an underrun: the clock must have passed the last frame written.
  // While draining, running dry is the expected end. A stalled stream with frames still queued
  // does not get here.
  if (!_capture && !_draining && _hwFrames == _transferred &&
      seconds * kPcmRateHz > static_cast<double>(_transferred)) {
    // Ran dry: like ALSA after snd_pcm_recover, the stream waits for a new
    // start.
    Note("underrun");
    // The finished run moves into the base so that the fail and stall limits keep counting across
    // restarts.
    _baseFrames += _hwFrames;
    _hwFrames = 0;
    _transferred = 0;
    // Unlike playback, which stops here, an overrun capture stream restarts at once.
    _running = false;
  } else if (_capture && _hwFrames > _transferred + _bufferFrames) {
    Note("overrun");
    _baseFrames += _hwFrames;
    _hwFrames = 0;
    _transferred = 0;
    _startTime = AudioClock::now();
  }
}

AudioResult FakeAudioPcm::Health() const {
  if (!_open) return AudioResult::kFailed;
  if (_broken) return _script.failResult;
  return AudioResult::kOk;
}

// kOk means only that it is time to look again, not that `until` was reached, so callers must
// loop. An `until` in the far future, as for a stalled stream, is cut to the deadline or the
// longest nap.
AudioResult FakeAudioPcm::Pause(AudioClock::time_point until, AudioDeadline deadline) {
  if (DeadlinePassed(deadline)) return AudioResult::kTimedOut;
  const auto nap = std::min({until, deadline, AudioClock::now() + kLongestNap});
  if (_wakeup) {
    if (_wakeup->WaitUntil(nap)) return AudioResult::kInterrupted;
  } else {
    std::this_thread::sleep_until(nap);
  }
  return AudioResult::kOk;
}

AudioResult FakeAudioPcm::Start() {
  Update();
  if (Health() != AudioResult::kOk) return Health();
  if (_script.startResult != AudioResult::kOk) return _script.startResult;
  // Starting a running stream leaves its start time alone; moving it would throw the position off.
  if (!_running) {
    _running = true;
    _startTime = AudioClock::now();
    Note("start");
  }
  return AudioResult::kOk;
}

AudioResult FakeAudioPcm::Read(void* out, size_t frameCount, AudioDeadline deadline, size_t* outFrames) {
  *outFrames = 0;
  if (!_capture) return AudioResult::kFailed;
  auto* bytes = static_cast<uint8_t*>(out);
  const size_t frameBytes = FrameBytes();
  size_t done = 0;
  for (;;) {
    Update();
    const size_t available = static_cast<size_t>(_hwFrames - _transferred);
    const size_t take = std::min(available, frameCount - done);
    // The script offset advances only with frames handed out, so after an overrun or a Drop the
    // data goes on where reading left off.
    for (size_t i = 0; i < take * frameBytes; ++i) {
      const size_t at = _captureOffset + i;
      bytes[done * frameBytes + i] = at < _script.captureData.size() ? _script.captureData[at] : 0;
    }
    _captureOffset += take * frameBytes;
    _transferred += take;
    done += take;
    *outFrames = done;
    if (done == frameCount) return AudioResult::kOk;
    // Checked after the copy, so frames captured before a break-down still reach the caller, with
    // their count in `outFrames`.
    if (Health() != AudioResult::kOk) return Health();
    // Capture does not start by itself; Start must come first.
    if (!_running) return AudioResult::kFailed;
    if (_wakeup && _wakeup->IsSet()) return AudioResult::kInterrupted;
    const AudioResult paused = Pause(TimeOfPosition(_transferred + (frameCount - done)), deadline);
    if (paused != AudioResult::kOk) return paused;
  }
}

AudioResult FakeAudioPcm::Write(const void* data, size_t frameCount, AudioDeadline deadline, size_t* outFrames) {
  *outFrames = 0;
  if (_capture) return AudioResult::kFailed;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t frameBytes = FrameBytes();
  size_t done = 0;
  for (;;) {
    Update();
    if (Health() != AudioResult::kOk) return Health();
    const size_t room = _bufferFrames - Queued();
    const size_t take = std::min(room, frameCount - done);
    if (take > 0) {
      std::lock_guard<std::mutex> lock(_state->mutex);
      auto& played = _state->played[_pcmName];
      // Bytes are recorded when accepted, not when their play time comes, so a later Drop does not
      // take them back.
      played.insert(played.end(), bytes + done * frameBytes, bytes + (done + take) * frameBytes);
      _state->Note("write " + std::to_string(take));
    }
    _transferred += take;
    done += take;
    *outFrames = done;
    // Playback starts once a full period is written. With periods of 160 and a buffer of 320, a
    // write of 480 takes 320 at once, starts, and takes the rest as frames play.
    if (!_running && _transferred >= _periodFrames) Start();
    if (done == frameCount) return AudioResult::kOk;
    if (_wakeup && _wakeup->IsSet()) return AudioResult::kInterrupted;
    const AudioResult paused = Pause(TimeOfPosition(_hwFrames + 1), deadline);
    if (paused != AudioResult::kOk) return paused;
  }
}

AudioResult FakeAudioPcm::WaitForRoom(size_t frameCount, AudioDeadline deadline) {
  if (_capture) return AudioResult::kFailed;
  // A request larger than the buffer could never be met, so it is cut to the buffer size; zero
  // counts as one.
  const size_t wanted = std::max<size_t>(1, std::min(frameCount, _bufferFrames));
  for (;;) {
    Update();
    if (Health() != AudioResult::kOk) return Health();
    const size_t room = _bufferFrames - Queued();
    if (room >= wanted) return AudioResult::kOk;
    // A stopped stream plays nothing and would never make room.
    if (!_running) Start();
    if (_wakeup && _wakeup->IsSet()) return AudioResult::kInterrupted;
    // Room is enough once at most buffer minus wanted frames are queued: with 640 written, a
    // buffer of 640 and 160 wanted, that is position 160.
    const AudioResult paused = Pause(TimeOfPosition(_transferred - (_bufferFrames - wanted)), deadline);
    if (paused != AudioResult::kOk) return paused;
  }
}

AudioResult FakeAudioPcm::QueuedFrames(size_t* outFrames) {
  *outFrames = 0;
  if (_capture) return AudioResult::kFailed;
  Update();
  if (Health() != AudioResult::kOk) return Health();
  *outFrames = Queued();
  return AudioResult::kOk;
}

AudioResult FakeAudioPcm::Drain(AudioDeadline deadline) {
  if (_capture) return AudioResult::kFailed;
  Note("drain");
  // Set before the first Update so that the end of the data is not noted as an underrun; each way
  // out clears it.
  _draining = true;
  for (;;) {
    Update();
    if (Health() != AudioResult::kOk) break;
    if (Queued() == 0) {
      _running = false;
      break;
    }
    // Less than a period may have been written, which Write does not start.
    if (!_running) Start();
    const AudioResult paused = Pause(TimeOfPosition(_transferred), deadline);
    if (paused != AudioResult::kOk) {
      if (paused == AudioResult::kTimedOut) Note("drain timed out");
      _draining = false;
      return paused;
    }
  }
  _draining = false;
  return Health();
}

AudioResult FakeAudioPcm::Drop() {
  Note("drop");
  Update();
  if (!_open) return AudioResult::kFailed;
  if (_script.dropResult != AudioResult::kOk) return _script.dropResult;
  if (_broken) return _script.failResult;
  // Only the frames already played move into the base; queued ones are discarded and do not count
  // towards the script's limits.
  _baseFrames += _hwFrames;
  _hwFrames = 0;
  _transferred = 0;
  _running = false;
  return AudioResult::kOk;
}

// Nothing needs rebuilding here, since Update already resets the counters after an underrun or
// overrun.
AudioResult FakeAudioPcm::Prepare() {
  Update();
  return Health();
}

AudioResult FakeAudioPcm::Close() {
  // The destructor calls this too, so a second close must neither write another journal line nor
  // repeat the scripted result.
  if (!_open) return AudioResult::kOk;
  _open = false;
  Note("close");
  return _script.closeResult;
}

}  // namespace Corvane::Platform
