// The ALSA backend of the audio platform layer, the one the library ships
// with. Only the AlsaAudio* files include ALSA's headers.
//
// Devices, in this order:
// 1. Every PCM device of every sound card, named "<card name>: <PCM name>"
//    as the card's control reports them, opened as
//    "plughw:CARD=<card id>,DEV=<device>", with the card's control
//    "hw:CARD=<card id>" as its mixer.
// 2. The PCMs that the ALSA configuration defines with a hint description,
//    named by that description (line breaks become spaces), opened through
//    the plug layer as plug:"<name>". Left out are names with a ":" (the
//    card-bound and argument-taking entries, which item 1 covers), "default"
//    (the device used when none is chosen), "null" and "sysdefault" (alsa-lib's
//    own entries), names with a double quote or a backslash, and entries
//    whose hint says they are for the other direction only. Their mixer is
//    the control of the same name when the configuration defines one, else
//    the "default" control.
// The default device is "default" (through whatever the configuration
// makes of it).
//
// alsa-lib's own error messages go to our log at VBS (not to the standard
// error stream) from the first use of this backend on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioSystem.h"

namespace Corvane::Platform {

class AlsaAudioSystem : public AudioSystem {
 public:
  AlsaAudioSystem();
  ~AlsaAudioSystem() override;

  // The process-wide backend; it holds no state of its own.
  static std::shared_ptr<AudioSystem> Shared();

  std::vector<AudioDeviceInfo> ListDevices(AudioDirection direction) override;
  AudioResult OpenPcm(const PcmRequest& request, std::unique_ptr<AudioPcm>* out) override;
  AudioResult OpenMixer(const std::string& mixerName, const MixerElementNames& names,
                        std::unique_ptr<AudioMixer>* out) override;

 private:
  static void ListCardDevices(AudioDirection direction, std::vector<AudioDeviceInfo>* out);
  static void ListConfiguredDevices(AudioDirection direction, std::vector<AudioDeviceInfo>* out);
};

// What an ALSA error number (negative) means for an open: no such device
// (-ENOENT, -ENODEV, -ENXIO), no sound server (connection errors), busy
// (-EBUSY), or another failure.
AudioResult AlsaOpenResult(int err);
// What an error of a running stream means: -ENODEV, -EIO, -ESHUTDOWN and
// -ENOTCONN are a device that broke down; connection errors are a lost
// sound server (also a break-down for the stream); others are failures.
AudioResult AlsaStreamResult(int err);

}  // namespace Corvane::Platform
