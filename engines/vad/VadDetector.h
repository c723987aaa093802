// The operations every speech detector of the voice-activity engine offers,
// in the order of the engine's detector table, and the results of a step.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;
struct VadParam;

// Step results.
constexpr int16_t kVadStepNonSpeech = 0;
constexpr int16_t kVadStepCandidate = 1;   // a segment starts
constexpr int16_t kVadStepSpeech = 2;
constexpr int16_t kVadStepPause = 3;       // speech, paused
constexpr int16_t kVadStepClosed = 4;      // the segment closed
constexpr int16_t kVadStepFrozen = 5;      // waiting for the model

// Model results handed to confirm.
constexpr int16_t kVadModelRejected = 0;
constexpr int16_t kVadModelConfirmed = 2;
constexpr int16_t kVadModelDeciding = 5;

// Input phase of a step.
constexpr uint8_t kVadPhaseFirst = 0;  // no frame yet
constexpr uint8_t kVadPhaseMore = 1;
constexpr uint8_t kVadPhaseLast = 2;   // the last chunk has arrived

struct VadDetectorOps {
  // Allocates and resets the state on `runtime`: 0; 3 for a rate other than
  // 8000 or 16000; 7 (or 11, four-threshold history) for no memory.
  int32_t (*create)(void** outState, const VadParam* param, EngineRuntime* runtime);
  int32_t (*reset)(void* state);
  int32_t (*resetAgain)(void* state);
  // One frame of window samples (param.windowBytes / 2 of them): updates
  // *inoutPosition (the engine's D) and stores the result in *outResult.
  int32_t (*step)(void* state, int16_t* outResult, int32_t* inoutPosition, const int16_t* frame,
                  uint8_t inputPhase);
  void (*destroy)(void* state);
  // kVadModelRejected, kVadModelConfirmed or kVadModelDeciding: 0; else 3.
  int32_t (*confirm)(void* state, int16_t modelResult);
};

const VadDetectorOps& VadDoubleThresholdOps();
const VadDetectorOps& VadFourThresholdOps();

}  // namespace Corvane::Engines
