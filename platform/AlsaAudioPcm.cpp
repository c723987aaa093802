/*
 * Plays or records interleaved 16-bit PCM on one ALSA stream, with a deadline on waits and an
 * optional wake-up that interrupts them. Open makes and configures the stream in non-blocking
 * mode; Read and Write then share Transfer, which moves what it can and falls back on WaitReady
 * when the device is not ready. Recover restarts a stream after an overrun or underrun so that the
 * loops can go on. A capture stream needs Start before data arrives, while playback starts itself
 * or is started by WaitForRoom and Drain. After Drain or Drop a stream needs Prepare before it is
 * used again.
 */
#include "platform/AlsaAudioPcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/LogFacade.h"
#include "platform/AlsaAudioSystem.h"

namespace Corvane::Platform {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_WAN;
using Base::LogStream;

// The messages of this file are about alsa-lib and the device, Linux's own,
// and go through the wide log: the 8-bit log would echo them onto the host's
// standard output without a line end, glued to the host's next line.

namespace {

// A draining stream is ready for more data all the time, so its end is
// watched at this pace rather than by the stream's descriptors.
constexpr int kDrainPollMs = 10;

}  // namespace

// Takes over pcm and makes no ALSA calls; the period and buffer sizes are known only after
// Configure.
AlsaAudioPcm::AlsaAudioPcm(_snd_pcm* pcm, const PcmRequest& request)
    : _pcm(pcm),
      _name(request.pcmName),
      _capture(request.direction == AudioDirection::kCapture),
      _channels(request.channels),
      _wakeup(request.wakeup) {}

AlsaAudioPcm::~AlsaAudioPcm() { Close(); }

AudioResult AlsaAudioPcm::Open(const PcmRequest& request, std::unique_ptr<AudioPcm>* out) {
  out->reset();
  // Checked before the device is touched; with fewer than two periods there would be no second one
  // to fill while the first plays.
  if (request.channels < 1 || request.channels > 2 || request.periodFrames == 0 || request.periodCount < 2) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Open - unusable request for " << request.pcmName << ": "
                           << request.channels << " channels, " << request.periodFrames << " x "
                           << request.periodCount << " frames";
    return AudioResult::kFailed;
  }
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t stream =
      request.direction == AudioDirection::kCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  // Non-blocking mode makes a transfer return -EAGAIN instead of waiting inside ALSA, where
  // neither the deadline nor the wake-up could end it.
  const int err = snd_pcm_open(&pcm, request.pcmName.c_str(), stream, SND_PCM_NONBLOCK);
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Open - " << request.pcmName << ": " << snd_strerror(err);
    return AlsaOpenResult(err);
  }
  // self owns the stream from here, so a failed Configure closes it on return.
  std::unique_ptr<AlsaAudioPcm> self(new AlsaAudioPcm(pcm, request));
  const AudioResult result = self->Configure(request);
  if (result != AudioResult::kOk) return result;
  *out = std::move(self);
  return AudioResult::kOk;
}

AudioResult AlsaAudioPcm::Configure(const PcmRequest& request) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  // As each setting narrows what the next may choose, a failure skips the rest and step names the
  // setting that was refused.
  const char* step = "hw_params_any";
  int err = snd_pcm_hw_params_any(_pcm, hw);
  if (err >= 0) {
    step = "access";
    err = snd_pcm_hw_params_set_access(_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  }
  if (err >= 0) {
    step = "format";
    err = snd_pcm_hw_params_set_format(_pcm, hw, SND_PCM_FORMAT_S16_LE);
  }
  if (err >= 0) {
    step = "channels";
    err = snd_pcm_hw_params_set_channels(_pcm, hw, request.channels);
  }
  if (err >= 0) {
    step = "rate";
    // The last argument, 0, asks for exactly this rate; a device that cannot run at it is refused
    // rather than run at a near one.
    err = snd_pcm_hw_params_set_rate(_pcm, hw, kPcmRateHz, 0);
  }
  snd_pcm_uframes_t period = request.periodFrames;
  if (err >= 0) {
    step = "period size";
    int dir = 0;
    err = snd_pcm_hw_params_set_period_size_near(_pcm, hw, &period, &dir);
  }
  // Computed from the period the device granted, not the one requested: if 160 frames were asked
  // for and 256 granted, four periods make 1024 frames, not 640.
  snd_pcm_uframes_t buffer = period * request.periodCount;
  if (err >= 0) {
    step = "buffer size";
    err = snd_pcm_hw_params_set_buffer_size_near(_pcm, hw, &buffer);
  }
  if (err >= 0) {
    step = "hw_params";
    err = snd_pcm_hw_params(_pcm, hw);
  }
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Open - " << _name << " refuses the " << step << ": "
                           << snd_strerror(err);
    const AudioResult opened = AlsaOpenResult(err);
    // The device did open, so an error with no more specific result is reported as a refused
    // format.
    return opened == AudioResult::kFailed ? AudioResult::kBadFormat : opened;
  }
  // The device may have settled on other sizes than those asked for; all later sums use the real
  // ones.
  snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);
  _periodFrames = period;
  _bufferFrames = buffer;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  err = snd_pcm_sw_params_current(_pcm, sw);
  // Makes poll report the stream ready only once a whole period can be moved, which WaitForRoom
  // relies on when it chooses between polling and sleeping.
  if (err >= 0) err = snd_pcm_sw_params_set_avail_min(_pcm, sw, period);
  // Playback starts by itself once a whole period is queued; capture is
  // started by Start.
  if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(_pcm, sw, _capture ? 1 : period);
  if (err >= 0) err = snd_pcm_sw_params(_pcm, sw);
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Open - " << _name << " refuses the sw_params: " << snd_strerror(err);
    return AudioResult::kFailed;
  }

  const int count = snd_pcm_poll_descriptors_count(_pcm);
  if (count <= 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Open - " << _name << " has no poll descriptors";
    return AudioResult::kFailed;
  }
  _pcmFdCount = static_cast<unsigned>(count);
  // One slot more than the stream needs, for the wake-up's descriptor in WaitReady.
  _fds.resize(_pcmFdCount + 1);
  return AudioResult::kOk;
}

// A stream opened without a wake-up is never interrupted.
bool AlsaAudioPcm::Interrupted() const { return _wakeup && _wakeup->IsSet(); }

AudioResult AlsaAudioPcm::Start() {
  if (_pcm == nullptr) return AudioResult::kFailed;
  const int err = snd_pcm_start(_pcm);
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Start - " << _name << ": " << snd_strerror(err);
    return AlsaStreamResult(err);
  }
  return AudioResult::kOk;
}

// kOk means that the stream is usable again and the caller may retry; only -EPIPE (overrun or
// underrun) and -ESTRPIPE (suspended) can lead to it. Other errors are logged and mapped to a
// result.
AudioResult AlsaAudioPcm::Recover(long err) {
  if (err == -EPIPE || err == -ESTRPIPE) {
    LogStream(LOG_LVL_WAN) << "AlsaAudioPcm - " << (_capture ? "overrun" : "underrun") << " on " << _name
                           << ", recovering";
    // The final 1 keeps alsa-lib from printing its own message.
    const int recovered = snd_pcm_recover(_pcm, static_cast<int>(err), 1);
    if (recovered < 0) {
      LogStream(LOG_LVL_ERR) << "AlsaAudioPcm - " << _name << " did not recover: " << snd_strerror(recovered);
      return AudioResult::kBrokeDown;
    }
    // After an overrun the stream is only prepared. Playback starts again once enough is queued,
    // but capture would deliver nothing without this start.
    if (_capture) {
      const int started = snd_pcm_start(_pcm);
      if (started < 0) {
        LogStream(LOG_LVL_ERR) << "AlsaAudioPcm - " << _name << " did not start again: " << snd_strerror(started);
        return AudioResult::kRestartFailed;
      }
    }
    return AudioResult::kOk;
  }
  LogStream(LOG_LVL_ERR) << "AlsaAudioPcm - " << _name << ": " << snd_strerror(static_cast<int>(err));
  return AlsaStreamResult(static_cast<int>(err));
}

// Waits until the stream can move data, the wake-up is set or the deadline passes. kOk only means
// that a transfer is worth trying, as it is also returned after an error was recovered from.
AudioResult AlsaAudioPcm::WaitReady(AudioDeadline deadline) {
  for (;;) {
    if (Interrupted()) return AudioResult::kInterrupted;
    const int filled = snd_pcm_poll_descriptors(_pcm, _fds.data(), _pcmFdCount);
    if (filled < 0) return Recover(filled);
    unsigned count = static_cast<unsigned>(filled);
    if (_wakeup && _wakeup->IsValid()) {
      // The wake-up goes right after the descriptors ALSA filled in, so that those stay a
      // contiguous block for the revents call below.
      _fds[count] = pollfd{_wakeup->Fd(), POLLIN, 0};
      ++count;
    }
    const int n = poll(_fds.data(), count, PollTimeoutMs(deadline));
    if (n < 0) {
      // A signal does not lengthen the wait, since the timeout is worked out again from the same
      // deadline.
      if (errno == EINTR) continue;
      LogStream(LOG_LVL_ERR) << "AlsaAudioPcm - poll failed on " << _name << ", errno " << errno;
      return AudioResult::kFailed;
    }
    if (n > 0) {
      // Tested before the stream's own events, so an interruption wins when both are ready.
      if (count > static_cast<unsigned>(filled) && (_fds[count - 1].revents & POLLIN) != 0) {
        return AudioResult::kInterrupted;
      }
      unsigned short revents = 0;
      // The raw poll events must be translated by ALSA, because for some plugins they do not match
      // the stream's direction.
      const int err = snd_pcm_poll_descriptors_revents(_pcm, _fds.data(), static_cast<unsigned>(filled), &revents);
      if (err < 0) return Recover(err);
      // An error condition (xrun, a device that went away) is reported by
      // the next transfer, which also recovers from it.
      if ((revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) return AudioResult::kOk;
    }
    // An empty wake-up: wait again, until the same deadline.
    if (DeadlinePassed(deadline)) return AudioResult::kTimedOut;
  }
}

AudioResult AlsaAudioPcm::Sleep(int ms, AudioDeadline deadline) {
  // The earlier time ends the sleep: with ms = 10 and 4 ms left it lasts about 4 ms and returns
  // kTimedOut, whereas kOk means the full time went by.
  const AudioDeadline until = std::min(deadline, DeadlineAfterMs(ms));
  if (_wakeup) {
    if (_wakeup->WaitUntil(until)) return AudioResult::kInterrupted;
  } else {
    std::this_thread::sleep_until(until);
  }
  return DeadlinePassed(deadline) ? AudioResult::kTimedOut : AudioResult::kOk;
}

// Moves frames in or out until all are done, the deadline passes, the
// stream is interrupted or fails; `step` is snd_pcm_readi or snd_pcm_writei
// at the given frame offset.
template <typename Step>
AudioResult AlsaAudioPcm::Transfer(size_t frameCount, AudioDeadline deadline, size_t* outFrames, Step&& step) {
  // Counts the frames moved so far and is handed back on every result, so a caller can tell how
  // much of a timed-out or interrupted transfer went through.
  size_t done = 0;
  AudioResult result = AudioResult::kOk;
  while (done < frameCount) {
    // Checked before every step, so that a device that is always ready cannot keep an interruption
    // from being noticed.
    if (Interrupted()) {
      result = AudioResult::kInterrupted;
      break;
    }
    const snd_pcm_sframes_t n = step(done, frameCount - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // After a successful wait or recovery the loop carries on at the same offset; frames already
    // counted are not moved again.
    result = (n == 0 || n == -EAGAIN) ? WaitReady(deadline) : Recover(n);
    if (result != AudioResult::kOk) break;
  }
  *outFrames = done;
  return result;
}

AudioResult AlsaAudioPcm::Read(void* out, size_t frameCount, AudioDeadline deadline, size_t* outFrames) {
  *outFrames = 0;
  if (_pcm == nullptr || !_capture) return AudioResult::kFailed;
  auto* bytes = static_cast<char*>(out);
  const size_t frameBytes = FrameBytes();
  return Transfer(frameCount, deadline, outFrames, [&](size_t done, size_t left) {
    // ALSA counts in frames but the pointer in bytes: with 4-byte frames, 100 frames done put the
    // next read at byte 400.
    return snd_pcm_readi(_pcm, bytes + done * frameBytes, left);
  });
}

// kOk means that all frames are queued, not that they have been played; Drain waits for that.
AudioResult AlsaAudioPcm::Write(const void* data, size_t frameCount, AudioDeadline deadline, size_t* outFrames) {
  *outFrames = 0;
  if (_pcm == nullptr || _capture) return AudioResult::kFailed;
  const auto* bytes = static_cast<const char*>(data);
  const size_t frameBytes = FrameBytes();
  return Transfer(frameCount, deadline, outFrames, [&](size_t done, size_t left) {
    return snd_pcm_writei(_pcm, bytes + done * frameBytes, left);
  });
}

AudioResult AlsaAudioPcm::WaitForRoom(size_t frameCount, AudioDeadline deadline) {
  if (_pcm == nullptr || _capture) return AudioResult::kFailed;
  // Capped at the buffer size, since more room than that can never come free and the wait would
  // run to the deadline; a request for 0 frames waits for 1.
  const size_t wanted = std::max<size_t>(1, std::min(frameCount, _bufferFrames));
  for (;;) {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(_pcm);
    if (avail < 0) {
      const AudioResult recovered = Recover(avail);
      if (recovered != AudioResult::kOk) return recovered;
      // Recovery has changed the stream's state, so the room is measured afresh.
      continue;
    }
    if (static_cast<size_t>(avail) >= wanted) return AudioResult::kOk;
    // Less than a period queued does not start playback by itself.
    if (snd_pcm_state(_pcm) == SND_PCM_STATE_PREPARED) {
      const AudioResult started = Start();
      if (started != AudioResult::kOk) return started;
    }
    AudioResult waited;
    if (wanted <= _periodFrames) {
      waited = WaitReady(deadline);
    } else {
      // The descriptors signal a period of room; for more, sleep about as
      // long as the missing frames take to play.
      const size_t missing = wanted - static_cast<size_t>(avail);
      // The 1 makes up for the division rounding down: at 16000 Hz, 801 missing frames give 50 + 1
      // = 51 ms. It is only an estimate, so the loop measures again afterwards.
      waited = Sleep(static_cast<int>(missing * 1000 / kPcmRateHz) + 1, deadline);
    }
    if (waited != AudioResult::kOk) return waited;
  }
}

// What is queued is the buffer less its free room: 1024 frames with 700 free leave 324. An
// underrun is not recovered here but left to the next Write or WaitForRoom.
AudioResult AlsaAudioPcm::QueuedFrames(size_t* outFrames) {
  *outFrames = 0;
  if (_pcm == nullptr || _capture) return AudioResult::kFailed;
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(_pcm);
  if (avail == -EPIPE) return AudioResult::kOk;  // underrun: everything has played
  if (avail < 0) return AlsaStreamResult(static_cast<int>(avail));
  *outFrames = static_cast<size_t>(avail) >= _bufferFrames ? 0 : _bufferFrames - static_cast<size_t>(avail);
  return AudioResult::kOk;
}

// Returns kOk once the queue is empty or the stream has stopped. When the deadline passes or the
// wake-up is set, it returns early without dropping, so the remaining frames stay queued.
AudioResult AlsaAudioPcm::Drain(AudioDeadline deadline) {
  if (_pcm == nullptr || _capture) return AudioResult::kFailed;
  // snd_pcm_drain is not used: on some plugins it blocks even on a
  // non-blocking stream, and it would wait for a stalled device for ever.
  for (;;) {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(_pcm);
    if (avail == -EPIPE) break;  // ran dry: everything has played
    if (avail < 0) return AlsaStreamResult(static_cast<int>(avail));
    // All of the buffer is free, so nothing is left to play.
    if (static_cast<size_t>(avail) >= _bufferFrames) break;
    const snd_pcm_state_t state = snd_pcm_state(_pcm);
    // A tail shorter than a period never reached the start threshold and would otherwise sit in
    // the buffer unplayed.
    if (state == SND_PCM_STATE_PREPARED) {
      const AudioResult started = Start();
      if (started != AudioResult::kOk) return started;
    } else if (state != SND_PCM_STATE_RUNNING) {
      // In any other state the queue does not move, and polling on would only use up the deadline.
      break;
    }
    const AudioResult slept = Sleep(kDrainPollMs, deadline);
    if (slept != AudioResult::kOk) return slept;
  }
  // Stops the emptied stream, which would otherwise run into an underrun.
  snd_pcm_drop(_pcm);
  return AudioResult::kOk;
}

// Stops at once and discards what is queued, unlike Drain.
AudioResult AlsaAudioPcm::Drop() {
  if (_pcm == nullptr) return AudioResult::kFailed;
  const int err = snd_pcm_drop(_pcm);
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Drop - " << _name << ": " << snd_strerror(err);
    return AlsaStreamResult(err);
  }
  return AudioResult::kOk;
}

// Makes the stream ready for use again after Drop or Drain; a capture stream then still needs
// Start.
AudioResult AlsaAudioPcm::Prepare() {
  if (_pcm == nullptr) return AudioResult::kFailed;
  const int err = snd_pcm_prepare(_pcm);
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Prepare - " << _name << ": " << snd_strerror(err);
    return AlsaStreamResult(err);
  }
  return AudioResult::kOk;
}

AudioResult AlsaAudioPcm::Close() {
  if (_pcm == nullptr) return AudioResult::kOk;
  const int err = snd_pcm_close(_pcm);
  // Cleared even when closing failed, so that a second Close, or the destructor after an explicit
  // one, does not close the handle twice. The other public methods test for null and return
  // kFailed from then on.
  _pcm = nullptr;
  if (err < 0) {
    LogStream(LOG_LVL_ERR) << "AlsaAudioPcm::Close - " << _name << ": " << snd_strerror(err);
    return AlsaStreamResult(err);
  }
  return AudioResult::kOk;
}

}  // namespace Corvane::Platform
