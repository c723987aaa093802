/*
 * Reads and sets playback and capture volumes through ALSA's simple mixer interface. Open prepares
 * a mixer handle for one control and then picks at most one element per direction by name. A
 * direction without an element does not make Open fail, but its getters and setters then return
 * kFailed. Volumes are passed through in the element's own units, so callers scale them with the
 * range getters. ALSA results of these calls go through Checked, which logs an error and turns it
 * into an AudioResult.
 */
#include "platform/AlsaAudioMixer.h"

#include <alsa/asoundlib.h>

#include "base/LogFacade.h"
#include "platform/AlsaAudioSystem.h"

namespace Corvane::Platform {

using Base::LOG_LVL_ERR;
using Base::LogStreamA;

namespace {

// Names are tried in the order given, so earlier ones take priority. An element that exists but
// has no volume in the wanted direction, such as a mere switch, is passed over for the next name.
// The element returned belongs to the mixer and must not be used once that is closed.
snd_mixer_elem_t* FindElement(snd_mixer_t* mixer, const std::vector<std::string>& names, bool playback) {
  snd_mixer_selem_id_t* id = nullptr;
  snd_mixer_selem_id_alloca(&id);
  for (const std::string& name : names) {
    snd_mixer_selem_id_set_name(id, name.c_str());
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id);
    if (elem == nullptr) continue;
    if (playback ? snd_mixer_selem_has_playback_volume(elem) : snd_mixer_selem_has_capture_volume(elem)) {
      return elem;
    }
  }
  return nullptr;
}

}  // namespace

AudioResult AlsaAudioMixer::Open(const std::string& mixerName, const MixerElementNames& names,
                                 std::unique_ptr<AudioMixer>* out) {
  out->reset();
  snd_mixer_t* mixer = nullptr;
  int err = snd_mixer_open(&mixer, 0);
  if (err < 0) {
    LogStreamA(LOG_LVL_ERR) << "AlsaAudioMixer::Open - " << snd_strerror(err);
    return AudioResult::kFailed;
  }
  // From here self owns the handle, so the early return below closes it through the destructor.
  std::unique_ptr<AlsaAudioMixer> self(new AlsaAudioMixer(mixer, mixerName));
  // Names the call last tried, for the log; once err is negative the remaining calls are skipped,
  // so both keep the first failure.
  const char* step = "attach";
  err = snd_mixer_attach(mixer, mixerName.c_str());
  if (err >= 0) {
    step = "register";
    err = snd_mixer_selem_register(mixer, nullptr, nullptr);
  }
  if (err >= 0) {
    step = "load";
    err = snd_mixer_load(mixer);
  }
  if (err < 0) {
    LogStreamA(LOG_LVL_ERR) << "AlsaAudioMixer::Open - " << mixerName << " (" << step << "): " << snd_strerror(err);
    return AlsaOpenResult(err);
  }
  // The search has to follow the load, which is what creates the elements.
  self->_playback = FindElement(mixer, names.playback, true);
  self->_capture = FindElement(mixer, names.capture, false);
  *out = std::move(self);
  return AudioResult::kOk;
}

AlsaAudioMixer::~AlsaAudioMixer() {
  if (_mixer != nullptr) snd_mixer_close(_mixer);
}

AudioResult AlsaAudioMixer::Checked(int err, const char* what) const {
  if (err >= 0) return AudioResult::kOk;
  LogStreamA(LOG_LVL_ERR) << "AlsaAudioMixer - " << what << " on " << _name << ": " << snd_strerror(err);
  return AlsaStreamResult(err);
}

AudioResult AlsaAudioMixer::GetPlaybackRange(long* outMin, long* outMax) {
  if (_playback == nullptr) return AudioResult::kFailed;
  return Checked(snd_mixer_selem_get_playback_volume_range(_playback, outMin, outMax), "playback range");
}

AudioResult AlsaAudioMixer::GetPlaybackVolume(unsigned channel, long* outValue) {
  if (_playback == nullptr) return AudioResult::kFailed;
  snd_mixer_selem_channel_id_t id = SND_MIXER_SCHN_FRONT_LEFT;
  // A mono element has no right channel, so channel 1 then reads the left one, as does every
  // channel number other than 1.
  if (channel == 1 && snd_mixer_selem_has_playback_channel(_playback, SND_MIXER_SCHN_FRONT_RIGHT)) {
    id = SND_MIXER_SCHN_FRONT_RIGHT;
  }
  return Checked(snd_mixer_selem_get_playback_volume(_playback, id, outValue), "playback volume");
}

AudioResult AlsaAudioMixer::SetPlaybackVolume(unsigned channel, long value) {
  if (_playback == nullptr) return AudioResult::kFailed;
  snd_mixer_selem_channel_id_t id = SND_MIXER_SCHN_FRONT_LEFT;
  if (channel == 1) {
    // Writing left instead would overwrite it: on a mono element, setting channel 0 to 40 and then
    // channel 1 to 60 leaves 40 and still returns kOk.
    if (!snd_mixer_selem_has_playback_channel(_playback, SND_MIXER_SCHN_FRONT_RIGHT)) return AudioResult::kOk;
    id = SND_MIXER_SCHN_FRONT_RIGHT;
  }
  return Checked(snd_mixer_selem_set_playback_volume(_playback, id, value), "set playback volume");
}

AudioResult AlsaAudioMixer::SetPlaybackVolumeAll(long value) {
  if (_playback == nullptr) return AudioResult::kFailed;
  return Checked(snd_mixer_selem_set_playback_volume_all(_playback, value), "set playback volume");
}

AudioResult AlsaAudioMixer::GetCaptureRange(long* outMin, long* outMax) {
  if (_capture == nullptr) return AudioResult::kFailed;
  return Checked(snd_mixer_selem_get_capture_volume_range(_capture, outMin, outMax), "capture range");
}

AudioResult AlsaAudioMixer::GetCaptureVolume(long* outValue) {
  if (_capture == nullptr) return AudioResult::kFailed;
  // Only the front left channel is read, while SetCaptureVolumeAll writes all channels.
  return Checked(snd_mixer_selem_get_capture_volume(_capture, SND_MIXER_SCHN_FRONT_LEFT, outValue),
                 "capture volume");
}

AudioResult AlsaAudioMixer::SetCaptureVolumeAll(long value) {
  if (_capture == nullptr) return AudioResult::kFailed;
  return Checked(snd_mixer_selem_set_capture_volume_all(_capture, value), "set capture volume");
}

}  // namespace Corvane::Platform
