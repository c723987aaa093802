// The system's master playback and recording volumes in percent, behind
// "sysplayvol" and "sysrecvol". One per instance, used from the host thread.
//
// This build has no system mixer: the control is of the unknown kind, so
// every read answers 0 and every set fails, each with an ERR line.
#pragma once

#include <cstdint>

namespace Corvane::SoundUtility {

class CVolumeCtrl {
 public:
  CVolumeCtrl();
  virtual ~CVolumeCtrl();
  CVolumeCtrl(const CVolumeCtrl&) = delete;
  CVolumeCtrl& operator=(const CVolumeCtrl&) = delete;

  // Percent; 0 when nothing can be read.
  virtual int32_t GetPlayVolume();
  virtual int32_t GetRecordVolume();
  virtual bool SetPlayVolume(int32_t percent);
  virtual bool SetRecordVolume(int32_t percent);
};

}  // namespace Corvane::SoundUtility
