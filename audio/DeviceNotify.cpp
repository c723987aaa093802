/*
 * Maps an audio result to the number shown in log lines; a result without a case of its own falls
 * to 1, the general error.
 */
#include "audio/DeviceNotify.h"

namespace Corvane::SoundUtility {

using Platform::AudioResult;

uint32_t DeviceResultCode(AudioResult result) {
  switch (result) {
    case AudioResult::kOk:
      return 0;
    case AudioResult::kBadDevice:
      return 2;
    case AudioResult::kBusy:
      return 4;
    case AudioResult::kNoDriver:
      return 6;
    case AudioResult::kBadFormat:
      return 32;
    default:
      return 1;
  }
}

}  // namespace Corvane::SoundUtility
