// Where the automatic gain control reads and sets the recording volume, on
// its own 0..65535 scale: 0 is the recording element's minimum, 65535 its
// maximum. The scale is carried through to the element directly, never
// through percent, so that neighbouring gears stay distinct on any range.
#pragma once

#include <cstdint>

namespace Corvane::SoundUtility {

class AgcVolumeControl {
 public:
  static constexpr int32_t kScaleMax = 65535;

  virtual ~AgcVolumeControl() = default;

  // The current volume, 0 to 65535; -1 when it cannot be read.
  virtual int32_t GetRecordLevel() = 0;
  // Sets the volume (clamped to 0..65535); false when it cannot be set.
  virtual bool SetRecordLevel(int32_t level) = 0;
};

}  // namespace Corvane::SoundUtility
