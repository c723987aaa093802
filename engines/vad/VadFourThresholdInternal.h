// The state record of the four-threshold detector and the seams its tests
// use. Not for the engine: it goes through VadFourThresholdOps().
//
// Positions are frame indices counted from 0 since the last reset (int32;
// -1 where a field says "none"). Energies and everything derived from them
// (mean, centres, deviations, thresholds) are Q11 dB: 2048 is 1 dB, and a
// frame's energy lies between about 118550 (digital silence, 57.9 dB) and 238240
// (every other sample at the other rail, 116.3 dB).
#pragma once

#include <cstdint>

#include "engines/vad/VadFourThreshold.h"

namespace Corvane::Engines {

// Machine states 1..4 and the frozen state; transition codes are
// 10 * from + to (11 .. 44), 0 after a reset or a close, 5 while frozen.
constexpr uint8_t kVadFourStateLow = 1;
constexpr uint8_t kVadFourStateRising = 2;
constexpr uint8_t kVadFourStateHigh = 3;
constexpr uint8_t kVadFourStateFalling = 4;
constexpr uint8_t kVadFourStateFrozen = 5;

// Segment phase.
constexpr uint8_t kVadFourSegmentNone = 0;
constexpr uint8_t kVadFourSegmentOpen = 1;
constexpr uint8_t kVadFourSegmentClosed = 2;

// Observes every read of the energy history: `position` is the frame index
// read, `storedCount` the frames stored so far (n). For tests only; the
// state's pointer to it is null in production.
struct VadFourEnergyProbe {
  void (*onRead)(void* user, int32_t position, int32_t storedCount);
  void* user;
};

struct VadFourMachine {
  int32_t pendingFlag;          // -1 while a candidate is pending, else 0
  int32_t thresholdsReadyFlag;  // -1 once the thresholds are set
  int32_t loudFlag;             // -1 once an energy >= th3 was met
  int32_t pendingStart;         // positions, -1 none
  int32_t pendingEnd;
  int32_t risePosition;
  int32_t fallPosition;
  int32_t shiftBytes;           // 160 at 8 kHz, 320 at 16 kHz
  int32_t meanQ11;
  uint8_t segmentPhase;         // kVadFourSegment*
  int32_t last12;               // positions of the last transitions, -1 none
  int32_t last23;
  int32_t last34;
  int32_t last41;
  int32_t lowCentreQ11;
  int32_t highCentreQ11;
  // 2048 x (mean absolute deviation) / (standard deviation): globally and
  // from the nearer cluster centre.
  int32_t globalDeviationQ11;
  int32_t withinDeviationQ11;
  int32_t th0Q11;  // th0 < th2 < th1 < th3
  int32_t th1Q11;
  int32_t th2Q11;
  int32_t th3Q11;
  uint8_t code;
  uint8_t state;
  uint8_t previousState;
};

struct VadFourSegment {
  int32_t start;
  int32_t end;
  int32_t startedFlag;  // 1 from a segment begin to its close
  int64_t startBytes;   // shift bytes x position
  int64_t endBytes;
  int32_t lengthCounter;  // counts up by one per frame while not 0
};

struct VadFourThreshold {
  EngineRuntime* owner;
  int32_t freezeFlag;  // -1 while frozen for the model
  uint8_t savedState;
  uint8_t savedCode;
  uint8_t outputState;     // 0..5
  uint16_t frameSamples;   // 200 at 8 kHz, 400 at 16 kHz
  int32_t previousSegmentStart;  // as seen before the current frame
  int32_t previousSegmentEnd;
  int32_t lastReported;
  VadFourMachine machine;
  int32_t storedCount;  // n
  int32_t* energyQ11;   // kVadFourHistoryFrames entries
  int32_t anchor;       // d
  int32_t nextPosition; // p
  VadFourSegment segment;
  const VadFourEnergyProbe* energyProbe;  // null in production
};

// The frame energy in Q11 dB of `count` samples (1 .. 400): about
// 10 log10(sum (x - mean)^2 + 614400) x 2048.
int32_t VadFourFrameEnergyQ11(const int16_t* frame, uint16_t count);

}  // namespace Corvane::Engines
