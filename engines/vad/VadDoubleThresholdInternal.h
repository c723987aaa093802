// The insides of the double-threshold detector, for its tests.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

// Frames of energy kept: frame k at k mod 400.
constexpr int32_t kVadDtHistoryFrames = 400;

// The floor every frame energy starts from (digital silence measures this).
constexpr int32_t kVadDtEnergyFloor = 390;

// Energies and levels are in units of 1024 squared sample steps per frame
// (halved at 16 kHz, so both rates measure alike), from the floor 390 up.
struct VadDoubleThreshold {
  EngineRuntime* owner;
  int32_t noiseLevel;          // N; 0 = not estimated yet
  int32_t speechThreshold;     // A
  int32_t onsetThreshold;      // B (equal to A)
  int32_t pauseThreshold;      // P
  int32_t confirmThreshold;    // Dn (onset confirmation)
  int32_t frameSamples;        // 200 at 8 kHz, 400 at 16 kHz
  int32_t* energies;           // kVadDtHistoryFrames entries
  int32_t historyLength;       // kVadDtHistoryFrames
  int32_t decidePosition;      // q: the frame being decided
  int32_t storedFrames;        // n: frames whose energy is stored
  int32_t onsetPosition;
  int32_t speechEnd;
  int32_t searchStart;         // s: where the next run test starts
  int32_t reserved;
  int32_t state;               // kVadStepNonSpeech .. kVadStepFrozen
  int32_t sampleRateHz;
};

// The thresholds that the rule derives from a level N > 0.
struct VadDtThresholds {
  int32_t speech;   // A = B
  int32_t pause;    // P
  int32_t confirm;  // Dn
};
VadDtThresholds VadDtThresholdsForLevel(int32_t noiseLevel);

// The energy of one frame of `frameSamples` samples (2 or more) at
// `sampleRateHz`.
int32_t VadDtFrameEnergy(const int16_t* frame, int32_t frameSamples, int32_t sampleRateHz);

}  // namespace Corvane::Engines
