// Model confirmation of the voice-activity engine: every segment a detector
// declares as speech is checked against the image's mixture model before the
// engine accepts it.
//
// The audio around the segment's start (the last ten frames from a history,
// then the frames that follow) goes through the image's own feature
// front-end; up to 50 frames of 13 static values are classified (threshold
// 0) and the segment is confirmed when more than a quarter of the frames fed
// are accepted as speech. While frames are collected the step reports
// kVadStepFrozen, which the engine passes to the detector's confirm.
//
// Only the frames the front-end has delivered are classified and counted. A
// decision forced by the end of the stream (VadModelScoreFinish, or a step
// of the end phase) comes before the front-end has seen a last chunk, so it may have delivered fewer frames than were fed
// (with ftr_usecmn 1: none, as nothing is normalised before a last chunk).
#pragma once

#include <cstdint>

#include "engines/runtime/RingBuffer.h"

namespace Corvane::Engines {

struct EngineRuntime;
struct FtrInstance;
struct VadMixtureModel;
struct VadParam;

// Frames a decision collects at most: 10 from the history and 40 current.
constexpr int32_t kVadModelFrameLimit = 50;
constexpr int32_t kVadModelHistoryFrames = 10;
// Bytes of one 13-value feature frame (int16 values).
constexpr int32_t kVadFeatureFrameBytes = 26;
// The feature buffer holds model window x this many bytes (room for 39-value
// frames of the model window; with 13-value frames three times the window).
constexpr int32_t kVadFeatureBytesPerWindowFrame = 78;

struct VadModelScore {
  EngineRuntime* owner;
  // The last ten frames' audio, 9 x shift + window bytes, written over its
  // oldest bytes when full (the fill is capped at its size).
  RingBuffer history;
  int32_t busy;          // -1 while collecting
  int32_t decisionFlag;  // -1 when this step took part in a decision
  // The detector result of the previous step, or the outcome of the last
  // decision (kVadModelRejected or kVadModelConfirmed).
  int16_t lastResult;
  int32_t shiftBytes;
  int32_t windowBytes;
  uint32_t historyBytes;
  int16_t* features;  // featureBytes / 2 values
  uint32_t featureBytes;
  int32_t threshold;   // Q13 score margin of the speech class, 0
  int32_t frameLimit;  // kVadModelFrameLimit
  int32_t acceptedCount;
  int32_t fedCount;
  FtrInstance* frontEnd;
  const VadMixtureModel* model;
  uint8_t* frame;  // one window of scratch

  // What the last decision classified (read by tests through the engine's
  // internal header): the stream frame of feature frame 0, the frames the
  // front-end delivered, the frames classified (min(delivered, fed)) and
  // the accepted count at the end of the loop. The stream frame of the
  // collection in progress is kept in collectFirstFrame.
  int32_t collectFirstFrame;
  int32_t lastFirstFrame;
  int32_t lastDelivered;
  int32_t lastClassified;
  int32_t lastAccepted;
  int32_t lastFed;
  int16_t lastOutcome;
  int32_t decisionCount;  // since the last reset
};

// Allocates the scorer on `runtime` with the sizes of `param` (shift,
// window, model window), the front-end instance `*param->frontEndSlot` and
// `model`, and resets it. 0, 3 for a null argument or a model window below
// 1, or 7 (nothing left allocated).
int32_t VadModelScoreCreate(VadModelScore** out, const VadParam* param, const VadMixtureModel* model,
                            EngineRuntime* runtime);

// Counters and flags 0, the first two frames' room of the feature buffer
// cleared, the history emptied and cleared. Null: 0.
int32_t VadModelScoreReset(VadModelScore* score);

// Runs after the detector's step on the same frame (window bytes of
// samples) and may rewrite *inoutResult. `frameIndex` is the stream frame of
// `frame` (0 for the first since the reset). Results: 0, or the front-end's
// code (3 for a missing or invalid front-end instance, 6 when not started,
// 7 when it cannot start for want of memory).
int32_t VadModelScoreStep(VadModelScore* score, int16_t* inoutResult, const int16_t* frame, uint8_t inputPhase,
                          int32_t frameIndex);

// The end of a stream while a decision is collecting: the decision is taken
// on the frames fed so far (the last chunk leaves less than a window, so no
// step of the end phase ever comes). Sets the decision flag and
// *outResult (kVadModelConfirmed or kVadModelRejected) when it decided;
// nothing when no decision was collecting. 0, 3 for a null argument, or the
// front-end's code.
int32_t VadModelScoreFinish(VadModelScore* score, int16_t* outResult);

// Frees the history and the record. Null does nothing.
void VadModelScoreDestroy(VadModelScore* score);

}  // namespace Corvane::Engines
