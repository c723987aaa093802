/*
 * Turns a whole recording into feature frames by streaming it through the engines' front-end, and
 * joins neighbouring frames into classifier vectors. Each call of VadTrainFrames sets up its own
 * runtime and instance and releases them before it returns, so this file keeps no state between
 * recordings. The calls have a fixed order: initialise, create, start, write and drain in turns,
 * destroy, uninitialise. VadTrainVector works on the resulting flat array alone and needs no
 * front-end.
 */
#include "tools/vadtrain/VadTrainFeatures.h"

#include <cstdlib>
#include <cstring>

#include "engines/features/FeatureFrontEnd.h"

namespace Corvane::Tools {

namespace {

using Engines::EngineInitParam;

// The creation block of the front-end's runtime: the process heap, no files.
void* BlockAlloc(void*, uint32_t, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void BlockFree(void*, void* memory) { std::free(memory); }
void* BlockOpen(void*, const char*) { return nullptr; }
int32_t BlockClose(void*, void*) { return 0; }
int32_t BlockRead(void*, void*, void*, int32_t, uint32_t) { return 0; }

EngineInitParam HeapBlock() {
  EngineInitParam block;
  // Zeroing first leaves every field not set below at 0 or null.
  std::memset(&block, 0, sizeof block);
  block.nSize = sizeof(EngineInitParam);
  block.nReserved2 = -1;
  block.pfnAlloc = &BlockAlloc;
  block.pfnFree = &BlockFree;
  block.pfnOpen = &BlockOpen;
  block.pfnClose = &BlockClose;
  block.pfnRead = &BlockRead;
  return block;
}

// Moves every frame the front-end holds into `out`.
int32_t Drain(Engines::FtrInstance* instance, std::vector<int16_t>* out) {
  int16_t buffer[kVadTrainFrameValues * 64];
  for (;;) {
    // The count starts at -1, so a successful call that leaves it untouched ends the loop just as
    // an empty answer does.
    Engines::FtrFeatureBuf buf{buffer, -1};
    const int32_t result = Engines::FtrGetFeature(&buf, static_cast<int32_t>(sizeof buffer), instance);
    if (result != 0) return result;
    if (buf.byteCount <= 0) return 0;
    // byteCount counts bytes, the vector values: 26 bytes are one frame of 13.
    out->insert(out->end(), buffer, buffer + buf.byteCount / 2);
  }
}

}  // namespace

int32_t VadTrainFrames(const std::vector<int16_t>& samples, const std::string& frontEndText,
                       std::vector<int16_t>* outFrames) {
  outFrames->clear();
  EngineInitParam block = HeapBlock();
  Engines::FtrGlobal* global = nullptr;
  int32_t result = Engines::FtrInitialize(&global, &block, frontEndText.c_str());
  if (result != 0) return result;
  Engines::FtrInstance* instance = nullptr;
  result = Engines::FtrCreateInstance(global, &instance);
  if (result == 0) result = Engines::FtrStart(instance);
  // Chunks of 3200 bytes (0.1 s), each followed by a drain, so the feature
  // ring (600 frames) never fills; the last chunk carries status 2.
  constexpr size_t kChunkSamples = 1600;
  size_t at = 0;
  bool first = true;
  // `first` lets an empty recording through once, as a chunk of 0 bytes. 4000 samples go as 1600,
  // 1600 and 800, with the statuses first, more and last.
  while (result == 0 && (at < samples.size() || first)) {
    size_t count = samples.size() - at;
    if (count > kChunkSamples) count = kChunkSamples;
    const bool last = at + count == samples.size();
    // The chunk's bytes: the samples are 16-bit little-endian in memory.
    const Engines::FtrAudioData chunk{samples.data() + at, static_cast<uint32_t>(count * 2), 0,
                                      first ? Engines::kFtrChunkFirst
                                            : (last ? Engines::kFtrChunkLast : Engines::kFtrChunkMore)};
    result = Engines::FtrAudioWrite(instance, &chunk);
    if (result == 0) result = Drain(instance, outFrames);
    first = false;
    at += count;
  }
  if (result == 0 && !samples.empty() && samples.size() <= kChunkSamples) {
    // A recording of one chunk went with status 0: close it.
    const Engines::FtrAudioData end{samples.data(), 0, 0, Engines::kFtrChunkLast};
    result = Engines::FtrAudioWrite(instance, &end);
    if (result == 0) result = Drain(instance, outFrames);
  }
  // The instance is released before its global, also after an earlier failure; the first non-zero
  // code is the one returned.
  if (instance != nullptr) {
    const int32_t destroyed = Engines::FtrDestroyInstance(instance, global);
    if (result == 0) result = destroyed;
  }
  const int32_t released = Engines::FtrUninitialize(global);
  if (result == 0) result = released;
  // A failed release alone also empties the frames, so a non-zero result never comes with data.
  if (result != 0) outFrames->clear();
  return result;
}

void VadTrainVector(const int16_t* frames, uint32_t frameCount, uint32_t index,
                    int16_t outVector[kVadTrainVectorValues]) {
  const int16_t* own = frames + static_cast<size_t>(index) * kVadTrainFrameValues;
  // `index` must be below `frameCount`. With 98 frames, index 97 has no successor and reads its
  // own values again, which keeps the read inside the array.
  const int16_t* next = index + 1 < frameCount ? own + kVadTrainFrameValues : own;
  for (uint32_t d = 0; d < kVadTrainFrameValues; ++d) outVector[d] = own[d];
  for (uint32_t d = kVadTrainFrameValues; d < kVadTrainVectorValues; ++d) {
    outVector[d] = next[d - kVadTrainFrameValues];
  }
}

}  // namespace Corvane::Tools
