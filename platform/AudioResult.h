// The results of the audio platform layer: one small enum for every backend,
// so that the devices above it decide by kind of failure, never by a
// backend's own error numbers.
#pragma once

namespace Corvane::Platform {

enum class AudioResult {
  kOk,
  // No such device, or it was gone before the open.
  kBadDevice,
  // The sound server that stands for the device cannot be reached.
  kNoDriver,
  // Another program holds the device.
  kBusy,
  // The device refuses 16 kHz 16-bit PCM with the asked channel count.
  kBadFormat,
  // The deadline passed before the operation could finish.
  kTimedOut,
  // The stream's wake-up was set while the operation waited.
  kInterrupted,
  // The device stopped working while it was in use (unplugged, or an xrun
  // that could not be recovered from).
  kBrokeDown,
  // The stream recovered from an xrun but could not be started again.
  kRestartFailed,
  // Any other failure.
  kFailed,
};

// A short English description for log lines; never null.
const char* AudioResultDescription(AudioResult result);

}  // namespace Corvane::Platform
