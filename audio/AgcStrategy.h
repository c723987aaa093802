// The decisions of the automatic gain control, behind one interface: where
// to start, how to react to the verdict on one second of audio, which gear
// to settle on after the third second, and what to make of the verdict on
// the final seven seconds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/AgcGearTable.h"

namespace Corvane::SoundUtility {

// Verdicts of Analyse.
inline constexpr int32_t kVerdictSilence = 9999;  // nearly all quiet samples are near silence
inline constexpr int32_t kVerdictFarTooLoud = 9;
inline constexpr int32_t kVerdictTooLoud = 1;
inline constexpr int32_t kVerdictSuitable = 0;
inline constexpr int32_t kVerdictTooQuiet = -1;
inline constexpr int32_t kVerdictFarTooQuiet = -9;

class AgcStrategy {
 public:
  virtual ~AgcStrategy() = default;

  // Chooses the start gear; `row` receives its table row. `row.volume` is
  // read first as the current volume when `fromCurrent` is set (-1: none).
  virtual void Begin(GearRow* row, bool fromCurrent) = 0;
  // Moves the gear by a window's verdict; `row` receives the gear's row.
  virtual void Adjust(GearRow* row, int32_t verdict) = 0;
  // Chooses the gear for the final seven seconds; `row` receives its row.
  virtual void Settle(GearRow* row) = 0;
  // Judges the final verdict: 0 (keep, with `*outSuitable` the volume to
  // set), -5 (far too quiet), 5 (far too loud) or -9999 (silence).
  virtual int32_t Decide(int32_t verdict, int32_t* outSuitable) = 0;
  // The verdict on 16-bit little-endian samples (`byteCount` / 2 of them).
  virtual int32_t Analyse(const uint8_t* samples, size_t byteCount) = 0;
};

}  // namespace Corvane::SoundUtility
