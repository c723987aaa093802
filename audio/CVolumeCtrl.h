// The system's master playback and recording volumes in percent, behind
// "sysplayvol" and "sysrecvol". One per instance, used from the host thread.
//
// Linux form: the elements of the system's default control ("default"): the
// playback element "Master" (else "PCM") and the recording element
// "Capture". Percent is carried as a level scalar from 0.0 to 1.0 mapped
// onto the element's own range:
//   set:  percent clamped to 0..100, scalar = percent / 100 (a 32-bit
//         float), value = min + round(scalar * (max - min)), written to
//         every channel;
//   read: scalar = (value - min) / (max - min) of the first channel,
//         percent = trunc(scalar * 100 + 0.5), kept within 0..100.
// A scalar of 0.996 reads as 100, 0.25 as 25; on a fine range a percent
// set and read back comes back unchanged.
//
// Each call opens and closes the control. Failures give 0 for a read and
// false for a set; the caller logs them. An element whose range is empty
// (max not above min) cannot be converted: reading it gives 0 and setting
// it fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/AudioMixer.h"
#include "platform/AudioSystem.h"

namespace Corvane::SoundUtility {

class CVolumeCtrl {
 public:
  // The ALSA backend and its "default" control.
  CVolumeCtrl();
  explicit CVolumeCtrl(std::shared_ptr<Platform::AudioSystem> system,
                       std::string mixerName = Platform::kDefaultMixerName);
  virtual ~CVolumeCtrl();
  CVolumeCtrl(const CVolumeCtrl&) = delete;
  CVolumeCtrl& operator=(const CVolumeCtrl&) = delete;

  // Percent; 0 when nothing can be read.
  virtual int32_t GetPlayVolume();
  virtual int32_t GetRecordVolume();
  virtual bool SetPlayVolume(int32_t percent);
  virtual bool SetRecordVolume(int32_t percent);

  static float PercentToScalar(int32_t percent);
  static int32_t ScalarToPercent(float scalar);
  // Require max > min.
  static long ScalarToValue(float scalar, long minValue, long maxValue);
  static float ValueToScalar(long value, long minValue, long maxValue);
  static const Platform::MixerElementNames& SystemElements();

 private:
  std::unique_ptr<Platform::AudioMixer> OpenMixer() const;

  std::shared_ptr<Platform::AudioSystem> _system;
  std::string _mixerName;
};

}  // namespace Corvane::SoundUtility
