// A mixer of the audio platform layer: the volume elements of one sound
// card's control, one for playback and one for capture, each chosen at the
// open from a list of element names.
//
// Values are the element's own (its range is given by the Range calls).
// Channel 0 is the left channel, 1 the right one; an element with one
// channel answers its channel for both, and a per-channel set of channel 1
// leaves a one-channel element alone (so the left value is the one it
// takes). A mixer is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/AudioResult.h"

namespace Corvane::Platform {

struct MixerElementNames {
  // The first name that the control has as an element with a playback
  // volume is the playback element.
  std::vector<std::string> playback;
  // The first name with a capture volume is the capture element.
  std::vector<std::string> capture;
};

class AudioMixer {
 public:
  virtual ~AudioMixer();

  virtual bool HasPlayback() const = 0;
  virtual bool HasCapture() const = 0;

  virtual AudioResult GetPlaybackRange(long* outMin, long* outMax) = 0;
  virtual AudioResult GetPlaybackVolume(unsigned channel, long* outValue) = 0;
  virtual AudioResult SetPlaybackVolume(unsigned channel, long value) = 0;
  virtual AudioResult SetPlaybackVolumeAll(long value) = 0;

  virtual AudioResult GetCaptureRange(long* outMin, long* outMax) = 0;
  // The first channel's value.
  virtual AudioResult GetCaptureVolume(long* outValue) = 0;
  virtual AudioResult SetCaptureVolumeAll(long value) = 0;
};

}  // namespace Corvane::Platform
