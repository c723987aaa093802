/*
 * Maps each result code to a string literal with static storage, so callers may keep the pointer
 * and must not free it.
 */
#include "platform/AudioResult.h"

namespace Corvane::Platform {

const char* AudioResultDescription(AudioResult result) {
  switch (result) {
    case AudioResult::kOk:
      return "done";
    case AudioResult::kBadDevice:
      return "no such device";
    case AudioResult::kNoDriver:
      return "the sound server cannot be reached";
    case AudioResult::kBusy:
      return "the device is busy";
    case AudioResult::kBadFormat:
      return "the device refuses the format";
    case AudioResult::kTimedOut:
      return "timed out";
    case AudioResult::kInterrupted:
      return "interrupted";
    case AudioResult::kBrokeDown:
      return "the device broke down";
    case AudioResult::kRestartFailed:
      return "the stream could not be restarted";
    case AudioResult::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enum, such as a cast integer; without a default label,
  // compilers can warn about an enumerator lacking a case.
  return "unknown result";
}

}  // namespace Corvane::Platform
