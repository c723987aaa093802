/*
 * Runs audio streams through the feature chain and hands the frames to a reader. A global holds
 * the parsed parameters and a runtime, its own or shared; every instance copies those parameters
 * and allocates from that same runtime, so a global that owns its runtime has to outlive its
 * instances. FtrStart builds the buffers, FtrAudioWrite fills the audio ring and calls
 * FtrProcessStep, and FtrGetFeature takes the results from the feature ring. The state word tells
 * built from unbuilt, and Reset rewinds a built instance between utterances.
 */
#include "engines/features/FeatureFrontEnd.h"

#include <cstring>

#include "engines/features/FtrFramePath.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kNoMemory = 7;
constexpr uint32_t kFirstFrame = 4;

bool Valid(const FtrGlobal* global) { return global != nullptr && global->magic == kFtrGlobalMagic; }
bool Valid(const FtrInstance* instance) { return instance != nullptr && instance->magic == kFtrInstanceMagic; }

// Rewinds the stream but keeps its memory: state and lostFrames are left alone, so after FtrStop
// the instance still counts as started and takes audio without another FtrStart.
void Reset(FtrInstance* instance) {
  instance->chunkStatus = kFtrChunkFirst;
  instance->nextOutputFrame = kFirstFrame;
  FtrBufReset(&instance->bufs);
  MfccReset(&instance->mfcc);
}

// Also serves a start that failed halfway, so both free calls have to accept parts that were never
// built. State 0 lets FtrStart try again.
void Dismantle(FtrInstance* instance) {
  MfccFree(&instance->mfcc);
  FtrBufFree(&instance->bufs);
  instance->state = 0;
}

}  // namespace

int32_t FtrInitialize(FtrGlobal** out, EngineInitParam* blockOrRuntime, const char* text) {
  if (out == nullptr || blockOrRuntime == nullptr) return kBad;
  EngineRuntime* rt = nullptr;
  int32_t ownRuntime = 0;
  const int32_t created = RtCreateOrShare(&rt, &ownRuntime, blockOrRuntime, kRtMinPoolFeatures);
  if (created != 0) return created;
  auto* global = static_cast<FtrGlobal*>(RtAlloc(rt, sizeof(FtrGlobal)));
  if (global == nullptr) {
    RtDestroyIfOwned(rt, ownRuntime);
    return kNoMemory;
  }
  // The heap does not clear its blocks.
  std::memset(global, 0, sizeof(*global));
  global->runtime = rt;
  global->ownRuntime = ownRuntime;
  FtrParamSetDefaults(&global->param);
  if (text != nullptr) {
    const int32_t applied = FtrApplyText(&global->param, text);
    if (applied != 0) {
      // The global's block comes from this runtime, so it goes back before the runtime can be
      // destroyed.
      RtFree(rt, global);
      RtDestroyIfOwned(rt, ownRuntime);
      return applied;
    }
  }
  global->magic = kFtrGlobalMagic;
  *out = global;
  return 0;
}

int32_t FtrUninitialize(FtrGlobal* global) {
  if (!Valid(global)) return kBad;
  EngineRuntime* rt = global->runtime;
  const int32_t ownRuntime = global->ownRuntime;
  global->pitchFlag = 0;
  global->magic = 0;
  RtFree(rt, global);
  RtDestroyIfOwned(rt, ownRuntime);
  return 0;
}

int32_t FtrCreateInstance(FtrGlobal* global, FtrInstance** out) {
  if (!Valid(global) || out == nullptr) return kBad;
  auto* instance = static_cast<FtrInstance*>(RtAlloc(global->runtime, sizeof(FtrInstance)));
  if (instance == nullptr) return kNoMemory;
  std::memset(instance, 0, sizeof(*instance));
  instance->runtime = global->runtime;
  instance->magic = kFtrInstanceMagic;
  instance->pitchFlag = 0;
  std::memcpy(&instance->param, &global->param, sizeof(FtrParam));
  instance->state = 0;
  *out = instance;
  return 0;
}

int32_t FtrStart(FtrInstance* instance) {
  if (!Valid(instance)) return kBad;
  if (instance->state == 1) {
    Reset(instance);
    return 0;
  }
  instance->nextOutputFrame = kFirstFrame;
  instance->chunkStatus = kFtrChunkFirst;
  int32_t result = MfccInit(&instance->mfcc, instance->runtime, &instance->param.chain);
  if (result == 0) result = FtrBufCreate(&instance->bufs, instance->runtime, &instance->param.chain);
  if (result != 0) {
    Dismantle(instance);
    return result;
  }
  instance->state = 1;
  return 0;
}

int32_t FtrAudioWrite(FtrInstance* instance, const FtrAudioData* chunk) {
  if (!Valid(instance) || chunk == nullptr) return kBad;
  if (instance->state == 0) return kFtrNotStarted;
  // The reset comes before this chunk's bytes are stored, so frames of the previous utterance have
  // to be read before a new status-0 chunk is written.
  if (chunk->status == kFtrChunkFirst) Reset(instance);
  RingBuffer& audio = instance->bufs.audioRing;
  const auto* at = static_cast<const uint8_t*>(chunk->data);
  uint32_t left = chunk->byteCount;
  // A null pointer is accepted with a zero count, so a bare status-2 chunk can end an utterance.
  if (left != 0 && at == nullptr) return kBad;
  int32_t result = 0;
  // Fill the ring to a window, make a frame, and so on: after the first
  // window the room is one shift, so every shift of audio gives one frame.
  while (left != 0 && left >= audio.room) {
    // With an 800-byte window and a 320-byte shift, 1200 bytes go in as 800 and 320, and the last
    // 80 wait in the ring.
    const uint32_t piece = audio.room;
    FtrRingWrite(&audio, at, piece);
    at += piece;
    left -= piece;
    // A full feature ring does not stop the loop: the rest of the chunk is still consumed and the
    // code is returned at the end.
    if (FtrProcessStep(instance) == kFtrFeatureRingFull) result = kFtrFeatureRingFull;
  }
  FtrRingWrite(&audio, at, left);
  // Set only now, so the steps in the loop run under the earlier status and the final step is the
  // one that sees this chunk's.
  instance->chunkStatus = chunk->status;
  if (FtrProcessStep(instance) == kFtrFeatureRingFull) result = kFtrFeatureRingFull;
  return result;
}

int32_t FtrGetFeature(FtrFeatureBuf* buf, int32_t bytes, FtrInstance* instance) {
  if (buf == nullptr || bytes <= 0 || !Valid(instance)) return kBad;
  if (instance->state == 0) return kFtrNotStarted;
  if (buf->buffer == nullptr) return kBad;
  if (instance->param.chain.fixedModel == 0) return 0;
  int32_t count = 0;
  const int32_t result = FtrFeatureRead(&instance->bufs.featureRing, bytes, buf->buffer, &count);
  if (result == 0) buf->byteCount = count;
  return result;
}

int32_t FtrStop(FtrInstance* instance) {
  if (!Valid(instance)) return kBad;
  if (instance->state == 0) return kFtrNotStarted;
  Reset(instance);
  return 0;
}

int32_t FtrDestroyInstance(FtrInstance* instance, FtrGlobal* /*global*/) {
  // The global is needed only to destroy a pitch instance, which this
  // build never creates.
  if (!Valid(instance)) return kBad;
  if (instance->state == 1) Dismantle(instance);
  instance->magic = 0;
  RtFree(instance->runtime, instance);
  return 0;
}

int32_t FtrSetParam(FtrInstance* instance, const char* /*value*/) {
  // Whatever the value, no key of the parser takes it, so the call can only
  // fail; it fails before touching the instance, which stays as it was.
  (void)instance;
  return kBad;
}

uint32_t FtrLostFrameCount(const FtrInstance* instance) {
  return Valid(instance) ? instance->lostFrames : 0;
}

}  // namespace Corvane::Engines
