// The audio state of an audio-quality instance: the part that the modules
// of the chain share. The input path fills the input record; the
// voice-activity module fills the two chunk lists and the segment list; the
// measuring modules write the measurement record (AqcMeasures.h); the
// voicing module keeps its feature frames in the feature store.
//
// Lifecycle: set up at the first start, stopped at every stop (input record
// reset, lists and feature store emptied), released when the instance is
// destroyed.
#pragma once

#include <cstdint>

#include "engines/quality/AqcChunkList.h"
#include "engines/quality/AqcInput.h"
#include "engines/quality/AqcMeasures.h"
#include "engines/quality/AqcSegmentList.h"

namespace Corvane::Engines {

struct EngineRuntime;

// Values of one feature frame: 13 static, 13 first- and 13 second-difference.
constexpr uint32_t kAqcFeatureValues = 39;

// Feature frames of one stream: kAqcFeatureValues floats a frame.
struct AqcFeatureFrames {
  uint32_t count;     // frames stored
  uint32_t capacity;  // frames room
  float* frames;      // engine heap, null when none
};

struct AqcFeatureStore {
  AqcFeatureFrames speech;
  AqcFeatureFrames nonSpeech;
};

struct AqcAudioState {
  EngineRuntime* runtime;
  AqcInput input;
  AqcChunkList speech;
  AqcChunkList nonSpeech;
  AqcSegmentList segments;
  AqcMeasures measures;
  // A second runtime word and a segment-shaped list that nothing fills
  // (released with the rest).
  EngineRuntime* runtime2;
  AqcSegmentList unusedSegments;
  AqcFeatureStore features;
};

// 10 for a null state; the input record's set-up answers otherwise, and 5
// when the measurement record's frame-level array cannot be had (nothing
// stays allocated after a failure).
int32_t AqcAudioStateSetup(AqcAudioState* state, EngineRuntime* runtime, const AqcInputSettings& settings);
// Input record reset, the three lists freed, the measurement record reset,
// the feature arrays freed and their counts cleared. 10 for a null state, 5
// when the measurement record's fresh frame-level array cannot be had.
int32_t AqcAudioStateStop(AqcAudioState* state);
// Everything the state holds is freed. 10 for a null state.
int32_t AqcAudioStateRelease(AqcAudioState* state);

// The speech, non-speech and segment lists made empty on `runtime` (nothing
// is allocated, nothing they held is freed).
void AqcAudioStateInitLists(AqcAudioState* state, EngineRuntime* runtime);
// The speech, non-speech and segment lists freed and left empty.
void AqcAudioStateFreeLists(AqcAudioState* state);

}  // namespace Corvane::Engines
