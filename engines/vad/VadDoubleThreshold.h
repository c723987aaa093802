// The double-threshold speech detector (vad_type "double_threshold" and
// "double_threshold_model"): it estimates the background level from three
// frames, derives its thresholds from that level by a logarithmic rule, and
// walks a five-state machine (silence, onset, speech, pause, ended) by
// testing runs of consecutive frames above a threshold. The engine reaches it
// through VadDoubleThresholdOps() (VadDetector.h); the functions below are
// the table's entries, with the same results.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;
struct VadParam;

// 0; 3 for a null argument or a rate other than 8000 and 16000 Hz; 7 when
// the state or its 1600-byte energy history cannot be allocated (nothing
// stays allocated then). The state is reset.
int32_t VadDoubleThresholdCreate(void** outState, const VadParam* param, EngineRuntime* runtime);

// Clears the energy history, the positions, the level, the thresholds and
// the state. 0; 3 for null. Both reset entries of the table are this.
int32_t VadDoubleThresholdReset(void* state);

// Measures one frame (200 samples at 8 kHz, 400 at 16 kHz), runs the state
// machine, then *inoutPosition = max(search start, speech end) and
// *outResult = the machine's state (kVadStep*). 0; 3 for a null argument.
int32_t VadDoubleThresholdStep(void* state, int16_t* outResult, int32_t* inoutPosition, const int16_t* frame,
                               uint8_t inputPhase);

// Frees the history and the state; null does nothing.
void VadDoubleThresholdDestroy(void* state);

// The model's verdict: kVadModelRejected forgets the level and returns to
// silence, kVadModelConfirmed enters speech, kVadModelDeciding freezes the
// machine. 0; 3 for null or another value.
int32_t VadDoubleThresholdConfirm(void* state, int16_t modelResult);

}  // namespace Corvane::Engines
