// The neural-network module of the audio-quality chain ("AqcMlpFeaModEx"):
// runs the network of the global's fourth model image (AqcShared::dnn,
// AqcDnnModel.h) over the speech feature frames that the voicing module
// leaves in the feature store (AqcAudioState::features.speech), ten frames
// of 39 values at a time, and averages its three outputs over the recording
// into AqcMeasures::dnnOutputs, features 8 to 10 of the signal-to-noise check.
//
// Process (every piece): with n = the speech frames stored minus those
// already taken, nothing happens while n < 10. Otherwise the windows of the
// n new frames, n / 10 of them, go to the network in order, the last one
// with the flush flag so that all outputs of the batch are computed before
// they are summed; the up to 9 frames behind the last window count as taken
// and are never scored. A failing window ends the batch; the windows whose
// outputs arrived count. End: dnnOutputs[k] = sum k / windows when windows
// were scored, else they stay 0.
//
// Lifecycle: Init loads the network and creates an instance (their failures,
// 10007 or -1, pass through; a network whose input is not F x D = 390
// values or that has not 3 outputs is refused with -1) and allocates the cleared 390-float input
// buffer on the engine runtime (7 when it cannot be had); Reset (every stop)
// creates a fresh instance (5 when it or the input buffer cannot be had), clears the counters,
// the sums and the input buffer and frees the output array; Release frees
// the instance, the network (process heap), the input buffer and the output
// array; Destroy frees the record.
//
// Answers: 0; 10 for a missing audio state; 3 without the global's models;
// 7 when the output array of a batch or the input buffer cannot be had.
#pragma once

#include <cstdint>

#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;
struct DnnInstance;
struct DnnModel;

constexpr uint32_t kAqcMlpWindowFrames = 10;
constexpr uint32_t kAqcMlpOutputs = 3;
// 10 frames of 39 values.
constexpr uint32_t kAqcMlpInputValues = 390;

struct AqcMlpFeaModEx {
  int32_t lastWindow;      // -1 for the last window of a batch
  float* input;            // kAqcMlpInputValues floats, engine heap
  uint32_t framesTaken;    // speech feature frames already taken
  uint32_t windows;        // windows scored
  float sums[kAqcMlpOutputs];
  float* outputs;          // 3 floats per window of the last batch, engine heap
  uint32_t outputCount;    // floats room in outputs
  DnnInstance* instance;
  DnnModel* model;
  AqcModule header;
};

// The registrar: a record for `context` (null context or no memory: null).
AqcModule* AqcMlpFeaModExRegister(AqcContext* context);

// The module record behind a header made by AqcMlpFeaModExRegister.
AqcMlpFeaModEx* AqcMlpFeaModExOf(AqcModule* header);

}  // namespace Corvane::Engines
