// The records behind the voice-activity handles, for the engine's own files
// and its tests. Callers of the engine use VoiceActivity.h only.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineParamText.h"
#include "engines/runtime/RingBuffer.h"
#include "engines/vad/VadDetector.h"
#include "engines/vad/VadParam.h"

namespace Corvane::Engines {

struct EngineRuntime;
struct FtrInstance;
struct VadMixtureModel;
struct VadModelRecord;
struct VadModelScore;

// Frames the status history holds; frame k sits at k mod this.
constexpr int32_t kVadHistoryFrames = 10240;
// The input ring holds at least this many bytes.
constexpr uint32_t kVadMinInputRingBytes = 1280000;

struct VadGlobal {
  EngineRuntime* owner;
  uint32_t magic;  // kVadGlobalMagic while valid, 0 after scVADUnInitialize
  VadParam param;
  ParamItem items[kVadParamItems];
  VadModelRecord* model;  // null without an image
  int32_t ownRuntime;     // -1 when scVADInitialize created the runtime
};

struct VadDetector {
  void* state;
  VadModelScore* score;  // with a model type only
  int32_t modelFlag;     // -1 when the type uses the model
  const VadDetectorOps* ops;
};

struct VadBufs {
  EngineRuntime* owner;
  int16_t* frame;       // one window of samples
  RingBuffer analysis;  // one window of bytes
  RingBuffer input;     // every byte written and not yet emitted
  RingBuffer speech;    // stream 1; uncreated when its memory is 0
  RingBuffer silence;   // stream 0; uncreated when its memory is 0
};

struct VadInstance {
  EngineRuntime* owner;
  uint32_t magic;  // kVadInstanceMagic while valid, 0 after destruction
  FtrInstance* frontEnd;          // with a model only
  const VadMixtureModel* model;   // the global's, with a model only
  VadParam param;                 // frontEndSlot points at frontEnd
  ParamItem items[kVadParamItems];
  VadDetector detector;
  VadBufs bufs;
  int32_t built;          // -1 once the detector and buffers exist
  int32_t trailingFlag;   // -1 after a speech confirmation
  int32_t extensionFlag;  // -1 after a speech confirmation
  uint8_t state;          // 0 created, 1 started, 2 writing, 4 stopped
  uint8_t inputPhase;     // kVadPhaseFirst, kVadPhaseMore, kVadPhaseLast
  uint8_t stopByte;       // 2 once a time-out ended the detection
  // Counters in frames since the reset.
  int32_t detectorPosition;  // D, written by the detector's step
  int32_t emitted;           // E: frames with a status
  int32_t speechEnd;         // S
  int32_t lastSilenceEmission;
  int32_t candidateStart;    // K, -1 none
  int32_t runBegin;          // B
  int32_t runEnd;            // N
  int32_t framesRead;        // R
  int32_t detectionStatus;   // kVadInNonSpeech ... kVadSilenceWaitExceeded
  int8_t history[kVadHistoryFrames];  // 0 non-speech, 1 speech
  // Bytes of emitted frames that their full output ring could not take:
  // dropped from the input ring so that both streams stay aligned with the
  // statuses. Counted since the last reset.
  int64_t lostBytes;
  // Test seam: a detector table used in place of the type's at the first
  // start (null: the type's).
  const VadDetectorOps* detectorOverride;
};

// Test seam: makes the instance's first scVADStart build `ops` instead of
// its type's detector (with or without the model as the type says). 3 for a
// null or invalid instance or one already built.
int32_t VadUseDetectorOps(VadInstance* instance, const VadDetectorOps* ops);

// Bytes lost to full output rings since the last reset; 0 for an invalid
// handle.
int64_t VadLostBytes(const VadInstance* instance);

// What the last model decision classified, for tests that compare the
// engine's features with a front-end run of their own. At a decision whose
// collection began at stream frame f (the first step that reported speech),
// the history held the audio from byte (f - 10) x shift on (zeros before the
// stream's first byte), so feature frame j is stream frame f - 10 + j.
struct VadModelDecisionView {
  const int16_t* features;   // 13 int16 values per frame, in the scorer's buffer
  int32_t deliveredFrames;   // frames the front-end delivered
  int32_t classifiedFrames;  // min(delivered, fed)
  int32_t fedFrames;
  int32_t acceptedFrames;    // when the loop ended (it stops at confirmation)
  int32_t firstStreamFrame;  // f - 10: stream frame of feature frame 0
  int32_t decisionCount;     // decisions since the last reset
  int16_t outcome;           // kVadModelRejected or kVadModelConfirmed
};
// 0 and the view of the latest decision; 3 for a null argument, an invalid
// instance, one without a model or no decision since the reset. The view's
// pointer is valid until the next step of the instance.
int32_t VadLastModelDecision(const VadInstance* instance, VadModelDecisionView* out);

}  // namespace Corvane::Engines
