/*
 * Sets up, empties and frees the state that the chain's modules share, by calling the matching
 * step of each part in turn. Set-up stores the runtime that the later frees of the feature arrays
 * use. Stopping leaves the input and measurement records ready for another run, while releasing
 * gives them up.
 */
#include "engines/quality/AqcAudioState.h"

#include "engines/quality/AqcCodes.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

// Clearing the pointer and both counts lets a release follow a stop without freeing the array
// twice.
void FreeFeatures(EngineRuntime* runtime, AqcFeatureFrames* frames) {
  RtFree(runtime, frames->frames);
  frames->frames = nullptr;
  frames->count = 0;
  frames->capacity = 0;
}

}  // namespace

int32_t AqcAudioStateSetup(AqcAudioState* state, EngineRuntime* runtime, const AqcInputSettings& settings) {
  if (state == nullptr) return kAqcMissingRecord;
  state->runtime = runtime;
  state->runtime2 = runtime;
  const int32_t input = AqcInputSetup(&state->input, runtime, settings);
  if (input != kRtOk) return input;
  AqcAudioStateInitLists(state, runtime);
  AqcSegmentListInit(&state->unusedSegments, runtime);
  state->features = AqcFeatureStore{};
  const int32_t measures = AqcMeasuresSetup(&state->measures, runtime);
  // Only the input record has to be undone, since the lists and feature store are still empty.
  if (measures != kRtOk) AqcInputRelease(&state->input);
  return measures;
}

int32_t AqcAudioStateStop(AqcAudioState* state) {
  if (state == nullptr) return kAqcMissingRecord;
  AqcInputReset(&state->input);
  AqcAudioStateFreeLists(state);
  // The answer is held back so that the feature arrays are freed even when this reset fails.
  const int32_t measures = AqcMeasuresReset(&state->measures);
  FreeFeatures(state->runtime, &state->features.speech);
  FreeFeatures(state->runtime, &state->features.nonSpeech);
  return measures;
}

int32_t AqcAudioStateRelease(AqcAudioState* state) {
  if (state == nullptr) return kAqcMissingRecord;
  AqcInputRelease(&state->input);
  AqcAudioStateFreeLists(state);
  AqcSegmentListFree(&state->unusedSegments);
  AqcMeasuresRelease(&state->measures);
  FreeFeatures(state->runtime, &state->features.speech);
  FreeFeatures(state->runtime, &state->features.nonSpeech);
  return kRtOk;
}

void AqcAudioStateInitLists(AqcAudioState* state, EngineRuntime* runtime) {
  AqcChunkListInit(&state->speech, runtime);
  AqcChunkListInit(&state->nonSpeech, runtime);
  AqcSegmentListInit(&state->segments, runtime);
}

void AqcAudioStateFreeLists(AqcAudioState* state) {
  AqcChunkListFree(&state->speech);
  AqcChunkListFree(&state->nonSpeech);
  AqcSegmentListFree(&state->segments);
}

}  // namespace Corvane::Engines
