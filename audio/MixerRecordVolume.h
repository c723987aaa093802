// The gain control's recording volume on the platform mixer: the capture
// element of the chosen recording device's card (the device choice with its
// mixer form; the "default" control when no device is chosen), with the
// element names of the application volumes. Each call opens and closes the
// mixer; failures are logged at ERR.
//
// Mapping: level l on 0..65535 sets min + round(l * (max - min) / 65535);
// value v reads as round((v - min) * 65535 / (max - min)), kept within
// 0..65535. On a 0..65535 element both are the identity.
#pragma once

#include <cstdint>

#include "audio/AgcVolumeControl.h"
#include "audio/DeviceChoice.h"

namespace Corvane::SoundUtility {

class MixerRecordVolume : public AgcVolumeControl {
 public:
  explicit MixerRecordVolume(DeviceChoice choice);
  ~MixerRecordVolume() override;

  int32_t GetRecordLevel() override;
  bool SetRecordLevel(int32_t level) override;

  static long LevelToValue(int32_t level, long minValue, long maxValue);
  static int32_t ValueToLevel(long value, long minValue, long maxValue);

 private:
  DeviceChoice _choice;
};

}  // namespace Corvane::SoundUtility
