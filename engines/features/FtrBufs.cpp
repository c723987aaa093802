/*
 * Creates, resets and frees one instance's frame buffer and its two rings, one for incoming audio
 * and one for finished features, all tied to the runtime given at creation.
 */
#include "engines/features/FtrBufs.h"

#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

int32_t FtrBufCreate(FtrBufs* bufs, EngineRuntime* runtime, const FtrChainBlock* params) {
  *bufs = FtrBufs{};
  bufs->runtime = runtime;
  bufs->featureRing.owner = runtime;
  bufs->audioRing.owner = runtime;
  // Computed in 64 bits so that an oversized cache is refused instead of wrapping to a small ring.
  const uint64_t featureBytes = uint64_t{params->cacheFrames} * (uint64_t{params->dimension} + params->pitchSize) * 4u;
  if (featureBytes > 0xFFFFFFFFu) return 3;
  bufs->frame = static_cast<int16_t*>(RtAlloc(runtime, params->windowSamples * 2u));
  if (bufs->frame == nullptr) return 7;
  int32_t result = RingCreate(&bufs->featureRing, static_cast<uint32_t>(featureBytes));
  // Nothing is undone here; the caller has to run FtrBufFree after a failure.
  if (result != 0) return result;
  result = RingCreate(&bufs->audioRing, params->windowBytes);
  return result;
}

int32_t FtrBufFree(FtrBufs* bufs) {
  if (bufs->frame != nullptr) RtFree(bufs->runtime, bufs->frame);
  bufs->frame = nullptr;
  RingDestroy(&bufs->featureRing);
  RingDestroy(&bufs->audioRing);
  return 0;
}

int32_t FtrBufReset(FtrBufs* bufs) {
  RingReset(&bufs->featureRing);
  RingReset(&bufs->audioRing);
  return 0;
}

int32_t FtrFeatureRead(RingBuffer* ring, int32_t n, void* destination, int32_t* outCount) {
  // A request beyond the ring's fill is passed on as -1, not shortened here.
  int32_t count = static_cast<uint32_t>(n) > ring->fill || n < 0 ? -1 : n;
  const int32_t result = RingRead(ring, &count, destination);
  if (result == 0) *outCount = count;
  return result;
}

}  // namespace Corvane::Engines
