// The three buffers of a front-end instance: the frame buffer (one window
// of samples), the feature ring (delivered frames waiting for the reader)
// and the audio ring (exactly one window of bytes).
#pragma once

#include <cstdint>

#include "engines/features/FtrParam.h"
#include "engines/runtime/RingBuffer.h"

namespace Corvane::Engines {

struct EngineRuntime;

struct FtrBufs {
  EngineRuntime* runtime;
  int16_t* frame;          // windowSamples values
  RingBuffer featureRing;  // cacheFrames x (dimension + pitch size) x 4 bytes
  RingBuffer audioRing;    // windowBytes
};

// 0; 3 when the feature ring's size does not fit 32 bits (a cache of frames
// from a model image); 7 without memory, or the ring's code. On failure what
// was allocated is left to FtrBufFree.
int32_t FtrBufCreate(FtrBufs* bufs, EngineRuntime* runtime, const FtrChainBlock* params);

// Frees the frame buffer and both rings and clears them. Always 0.
int32_t FtrBufFree(FtrBufs* bufs);

// Clears both rings and empties them. Always 0.
int32_t FtrBufReset(FtrBufs* bufs);

// Reads n bytes, or everything when the ring holds fewer; stores the count.
int32_t FtrFeatureRead(RingBuffer* ring, int32_t n, void* destination, int32_t* outCount);

}  // namespace Corvane::Engines
