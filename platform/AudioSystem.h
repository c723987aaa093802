// The audio platform layer: the devices of one direction, and the PCM
// streams and mixers that open them. The library's devices (capture,
// playback, volumes) work through this interface only; the ALSA backend is
// the one the library ships with, the fake backend runs the same code in
// the unit tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioMixer.h"
#include "platform/AudioPcm.h"
#include "platform/AudioResult.h"

namespace Corvane::Platform {

// The system's default device and its control, used when no device is
// chosen.
inline constexpr const char* kDefaultPcmName = "default";
inline constexpr const char* kDefaultMixerName = "default";

struct AudioDeviceInfo {
  // The name shown for the device and matched by the device choice (UTF-8).
  std::string name;
  // What OpenPcm opens.
  std::string pcmName;
  // What OpenMixer opens: the control of the device's card.
  std::string mixerName;
};

class AudioSystem {
 public:
  virtual ~AudioSystem();

  // The devices of one direction, in a stable order (their index is the
  // device identifier of the device choice). The system's default device is
  // not among them.
  virtual std::vector<AudioDeviceInfo> ListDevices(AudioDirection direction) = 0;

  // Opens a stream, ready to start. On failure `out` is left empty.
  virtual AudioResult OpenPcm(const PcmRequest& request, std::unique_ptr<AudioPcm>* out) = 0;

  // Opens the control `mixerName` with its elements chosen from `names`. A
  // control without the elements still opens (HasPlayback/HasCapture tell).
  virtual AudioResult OpenMixer(const std::string& mixerName, const MixerElementNames& names,
                                std::unique_ptr<AudioMixer>* out) = 0;
};

}  // namespace Corvane::Platform
