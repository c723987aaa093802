// Result codes of the audio-quality engine beyond the engines' common ones
// (0 success, 3 bad argument or handle, 7 engine heap exhausted; see
// engines/runtime/EngineTypes.h). Codes of the inner engines (voice
// activity, feature front-end) pass through unchanged.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

// The audio buffer is full and may not grow.
constexpr int32_t kAqcBufferFull = 4;
// No memory for the audio buffer or its growth.
constexpr int32_t kAqcNoBufferMemory = 5;
// A parameter key that the instance's state does not allow.
constexpr int32_t kAqcKeyNotAllowed = 6;
// An internal record (input record, audio state, list) is missing.
constexpr int32_t kAqcMissingRecord = 10;
// The WAV head at the start of the audio: not mono, not 16-bit, tags
// missing (or a rate of 0 where the head divides by it).
constexpr int32_t kAqcWavNotMono = 21;
constexpr int32_t kAqcWavNot16Bit = 22;
constexpr int32_t kAqcWavBadHead = 23;
// A null global handle (AQCCreateInstance, AQCUninitialize).
constexpr int32_t kAqcNullGlobal = 330;
// The instance is not running.
constexpr int32_t kAqcNotRunning = 331;
// Unknown key, refused value, more than 7 module names.
constexpr int32_t kAqcRefused = 332;
// A wrong instance magic at AQCStop.
constexpr int32_t kAqcStopBadMagic = 334;

}  // namespace Corvane::Engines
