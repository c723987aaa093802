// The four-threshold speech detector of the voice-activity engine (detector
// types kVadTypeFourThreshold and kVadTypeFourThresholdModel).
//
// Every 10-ms frame gets a log energy in Q11 dB (2048 per dB). Four energy
// thresholds are set once from the first 50 frames after a reset, a
// four-state hysteresis machine runs over the energies, and its transitions
// become speech segments (short bursts ignored, mid-length bursts kept as a
// pending candidate, a segment closed 35 frames after its anchor). One result
// per frame goes to the engine: kVadStepNonSpeech, kVadStepCandidate,
// kVadStepSpeech, kVadStepPause, kVadStepClosed, or kVadStepFrozen while the
// engine's model decides.
//
// The engine reaches these through VadFourThresholdOps() (VadDetector.h);
// the state record is in VadFourThresholdInternal.h.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;
struct VadParam;

// Energies kept: frame k at k mod kVadFourHistoryFrames.
constexpr int32_t kVadFourHistoryFrames = 1024;
// Frames from the anchor that set the thresholds.
constexpr int32_t kVadFourInitFrames = 50;

// Result of create without memory for the energy history.
constexpr int32_t kVadFourNoHistoryMemory = 11;

// Allocates the state and the 1024-entry energy history on `runtime`, sets
// the frame length (200 samples at 8000 Hz, 400 at 16000 Hz) and shift bytes
// (160, 320) from param->sampleRateHz and resets. *outState is null unless
// the result is 0. Results: 0; 3 for a null argument or another rate; 7 with
// no memory for the state; 11 with no memory for the history (nothing stays
// allocated).
int32_t VadFourThresholdCreate(void** outState, const VadParam* param, EngineRuntime* runtime);

// Clears the positions, counters and output state and resets the machine
// (thresholds are set anew from the next 50 frames). 0, or 3 for null.
int32_t VadFourThresholdReset(void* state);

// One frame of the state's frame length in samples: stores its energy, runs
// the tracking (or, with inputPhase kVadPhaseLast, closes an open segment),
// then writes the engine position D and the result 0..5. 0, or 3 when an
// argument is null (nothing changes then).
int32_t VadFourThresholdStep(void* state, int16_t* outResult, int32_t* inoutPosition,
                             const int16_t* frame, uint8_t inputPhase);

// Frees the history and the state. Null does nothing.
void VadFourThresholdDestroy(void* state);

// The model's verdict on the current segment: kVadModelRejected (back to
// silence), kVadModelConfirmed (the machine resumes where it was frozen),
// kVadModelDeciding (the machine freezes). 0; 3 for another value or null.
int32_t VadFourThresholdConfirm(void* state, int16_t modelResult);

}  // namespace Corvane::Engines
