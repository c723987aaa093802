// A stream of the fake audio backend (see FakeAudioSystem.h). Its position
// follows the clock from its start: a playback stream plays what was
// written at 16000 frames a second and underruns when it runs dry; a
// capture stream makes its script's data available at the same pace and
// overruns when it is not read in time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/AudioPcm.h"
#include "platform/FakeAudioSystem.h"

namespace Corvane::Platform {

class FakeAudioPcm : public AudioPcm {
 public:
  FakeAudioPcm(std::shared_ptr<FakeAudioState> state, const PcmRequest& request, FakeStreamScript script);
  ~FakeAudioPcm() override;

  unsigned Channels() const override { return _channels; }
  size_t PeriodFrames() const override { return _periodFrames; }
  size_t BufferFrames() const override { return _bufferFrames; }

  AudioResult Start() override;
  AudioResult Read(void* out, size_t frameCount, AudioDeadline deadline, size_t* outFrames) override;
  AudioResult Write(const void* data, size_t frameCount, AudioDeadline deadline, size_t* outFrames) override;
  AudioResult WaitForRoom(size_t frameCount, AudioDeadline deadline) override;
  AudioResult QueuedFrames(size_t* outFrames) override;
  AudioResult Drain(AudioDeadline deadline) override;
  AudioResult Drop() override;
  AudioResult Prepare() override;
  AudioResult Close() override;

 private:
  // Moves the position on to now; notes a break-down, an underrun or an
  // overrun (and recovers from the last two as ALSA would).
  void Update();
  // The failure to report, or kOk while the stream works.
  AudioResult Health() const;
  // Waits a little (at most until `until` and never past the deadline).
  AudioResult Pause(AudioClock::time_point until, AudioDeadline deadline);
  // The clock time at which the position reaches `frames` since the last
  // restart; the far future when it never will (stall).
  AudioClock::time_point TimeOfPosition(uint64_t frames) const;
  void Note(const std::string& line);
  size_t Queued() const { return static_cast<size_t>(_transferred - _hwFrames); }

  std::shared_ptr<FakeAudioState> _state;
  std::string _pcmName;
  bool _capture;
  unsigned _channels;
  size_t _periodFrames;
  size_t _bufferFrames;
  std::shared_ptr<AudioWakeup> _wakeup;
  FakeStreamScript _script;

  bool _open = true;
  bool _running = false;
  bool _broken = false;
  bool _draining = false;
  AudioClock::time_point _startTime{};
  // Frames of earlier runs (before the last restart), frames transferred
  // by the caller and the position since the last restart.
  uint64_t _baseFrames = 0;
  uint64_t _transferred = 0;
  uint64_t _hwFrames = 0;
  size_t _captureOffset = 0;
};

}  // namespace Corvane::Platform
