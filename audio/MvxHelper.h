// The application volumes behind "recvol" and "playvol" (and the gain
// control): the recording volume of the chosen recording device's card and
// the playback volume (mono or per channel) of the chosen playback device's
// card, in percent 0..100. The helper keeps no state between calls: each
// call reads the ini file and the device lists anew and opens and closes
// the mixer it uses.
//
// Which controls: the mixer of the chosen device's card (DeviceChoice; the
// "default" control when none is chosen), its "PCM" playback element, else
// its "Master" element, and its "Capture" element.
//
// Scale: percent on the caller's side; the element's own range on the
// system's side. Setting clamps the percent to 0..100 and takes
// min + trunc(percent / 100.0 * (max - min)); reading gives
// ceil((value - min) * 100.0 / (max - min)), kept within 0..100. For a
// 0..65535 element 100 sets 65535, 50 sets 32767 and 1 sets 655; 65535 reads
// 100, 32767 reads 50 and 1 reads 1.
//
// Mixer identifiers: positions in MixerNames(); an identifier below 0 means
// "find the mixer of the chosen device first", which is what every caller
// in the library passes (-1).
#pragma once

#include <string>
#include <vector>

#include "audio/DeviceChoice.h"
#include "platform/AudioMixer.h"

namespace Corvane::SoundUtility {

class MvxHelper {
 public:
  // The ALSA backend and "resource/avuKit.ini" beside the host executable.
  MvxHelper();
  explicit MvxHelper(DeviceChoice choice);
  virtual ~MvxHelper();
  MvxHelper(const MvxHelper&) = delete;
  MvxHelper& operator=(const MvxHelper&) = delete;

  // The process-wide helper.
  static MvxHelper& Instance();

  virtual bool SetPlayVolume(int mixer, int percent);
  virtual bool SetPlayVolumeStereo(int mixer, int leftPercent, int rightPercent);
  // Percent, or -1 on failure.
  virtual int GetPlayVolume(int mixer);
  // {"left":"L","right":"R"}, or the empty text on failure.
  virtual std::u16string GetPlayVolumeStereo(int mixer);
  virtual bool SetRecVolume(int mixer, int percent);
  // Percent, or -1 on failure.
  virtual int GetRecVolume(int mixer);

  // The mixer of the chosen recording (playback) device: true with its
  // identifier, or with -1 when the chosen device's mixer is not known;
  // false when the system's default device cannot be opened (a busy one
  // counts as present), or, for playback, when no playback device exists.
  bool GetRecHardWare(int* outMixer);
  bool GetPlayHardWare(int channelCount, int* outMixer);

  // The volume workers on an open mixer; on reading they write the
  // percent(s) back.
  bool DoPlayVolume(Platform::AudioMixer* mixer, int* inoutPercent, bool read);
  bool DoPlayVolume(Platform::AudioMixer* mixer, int* inoutLeftPercent, bool read, int* inoutRightPercent);
  bool DoRecVolume(Platform::AudioMixer* mixer, bool read, int* inoutPercent);

  // "default" first, then every device's mixer once, capture devices
  // before playback devices.
  std::vector<std::string> MixerNames() const;

  static long PercentToValue(int percent, long minValue, long maxValue);
  static int ValueToPercent(long value, long minValue, long maxValue);
  static const Platform::MixerElementNames& ApplicationElements();

 private:
  // Opens mixer `mixer` (an identifier of 0 or above); false when it does
  // not exist or cannot be opened.
  bool OpenMixer(int mixer, std::unique_ptr<Platform::AudioMixer>* out) const;
  // Whether the default device of the direction opens (busy counts).
  bool ProbeDefault(Platform::AudioDirection direction, unsigned channels) const;
  int MixerOf(const DeviceChoice::Selection& selection) const;
  // The element's range when it can be used (max above min).
  static bool UsableRange(Platform::AudioResult result, long minValue, long maxValue);
  // The playback element's range; false (logged) without a usable one.
  static bool PlaybackRange(Platform::AudioMixer* mixer, long* outMin, long* outMax);

  DeviceChoice _choice;
};

}  // namespace Corvane::SoundUtility
