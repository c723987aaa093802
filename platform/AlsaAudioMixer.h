// A mixer on ALSA's simple mixer interface: the elements of one control
// (a card's "hw:CARD=…", a configured control, or "default").
#pragma once

#include <memory>
#include <string>

#include "platform/AudioMixer.h"

// The struct tags behind ALSA's snd_mixer_t and snd_mixer_elem_t, declared here so that users of
// this header need not include alsa/asoundlib.h.
struct _snd_mixer;
struct _snd_mixer_elem;

namespace Corvane::Platform {

class AlsaAudioMixer : public AudioMixer {
 public:
  // *out is emptied first and set only on kOk.
  static AudioResult Open(const std::string& mixerName, const MixerElementNames& names,
                          std::unique_ptr<AudioMixer>* out);
  ~AlsaAudioMixer() override;

  bool HasPlayback() const override { return _playback != nullptr; }
  bool HasCapture() const override { return _capture != nullptr; }

  AudioResult GetPlaybackRange(long* outMin, long* outMax) override;
  AudioResult GetPlaybackVolume(unsigned channel, long* outValue) override;
  AudioResult SetPlaybackVolume(unsigned channel, long value) override;
  AudioResult SetPlaybackVolumeAll(long value) override;

  AudioResult GetCaptureRange(long* outMin, long* outMax) override;
  AudioResult GetCaptureVolume(long* outValue) override;
  AudioResult SetCaptureVolumeAll(long value) override;

 private:
  // Takes over the mixer handle; Open fills in the elements afterwards.
  AlsaAudioMixer(_snd_mixer* mixer, std::string name) : _mixer(mixer), _name(std::move(name)) {}
  AudioResult Checked(int err, const char* what) const;

  // Owned, and closed by the destructor.
  _snd_mixer* _mixer = nullptr;
  std::string _name;
  // Both elements are part of _mixer and are not freed separately; null means that no listed name
  // had a volume for that direction.
  _snd_mixer_elem* _playback = nullptr;
  _snd_mixer_elem* _capture = nullptr;
};

}  // namespace Corvane::Platform
