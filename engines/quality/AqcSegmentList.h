// The segment list of the audio-quality audio state: the speech stretches
// that the voice-activity module finds, in 10-ms frames, in time order.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

// One speech stretch, frames counted from the start of the recording.
struct AqcSegment {
  int32_t kind;        // always 1 (speech)
  int32_t firstFrame;
  int32_t lastFrame;   // inclusive
  AqcSegment* next;
};

struct AqcSegmentList {
  EngineRuntime* runtime;
  AqcSegment* head;
  AqcSegment* tail;
};

int32_t AqcSegmentListInit(AqcSegmentList* list, EngineRuntime* runtime);
// Appends a copy of {kind, first, last}. 10 for a null list, 7 when no node
// can be had.
int32_t AqcSegmentListAppend(AqcSegmentList* list, int32_t kind, int32_t firstFrame, int32_t lastFrame);
void AqcSegmentListFree(AqcSegmentList* list);

}  // namespace Corvane::Engines
