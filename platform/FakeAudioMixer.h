// A mixer of the fake audio backend (see FakeAudioSystem.h): its values
// live in the system's state, so a test reads what the library set after
// the mixer is closed, and a failure scripted for the mixer shows in every
// call.
#pragma once

#include <memory>
#include <string>

#include "platform/AudioMixer.h"
#include "platform/FakeAudioSystem.h"

namespace Corvane::Platform {

class FakeAudioMixer : public AudioMixer {
 public:
  // The element indices are positions in the mixer's script, -1 for none.
  FakeAudioMixer(std::shared_ptr<FakeAudioState> state, std::string mixerName, int playbackIndex,
                 int captureIndex);
  ~FakeAudioMixer() override;

  bool HasPlayback() const override { return _playbackIndex >= 0; }
  bool HasCapture() const override { return _captureIndex >= 0; }

  AudioResult GetPlaybackRange(long* outMin, long* outMax) override;
  AudioResult GetPlaybackVolume(unsigned channel, long* outValue) override;
  AudioResult SetPlaybackVolume(unsigned channel, long value) override;
  AudioResult SetPlaybackVolumeAll(long value) override;

  AudioResult GetCaptureRange(long* outMin, long* outMax) override;
  AudioResult GetCaptureVolume(long* outValue) override;
  AudioResult SetCaptureVolumeAll(long value) override;

 private:
  enum class Op { kRange, kGet, kSet };
  // Finds the element under the state's lock and runs `op` on it.
  template <typename Fn>
  AudioResult With(int index, Op op, Fn fn);

  std::shared_ptr<FakeAudioState> _state;
  std::string _mixerName;
  int _playbackIndex;
  int _captureIndex;
};

}  // namespace Corvane::Platform
