// The feature front-end: 16-bit mono audio at 8 or 16 kHz in, fixed-point
// MFCC or PLP feature frames out (13 values, or 39 with deltas and
// accelerations), with optional cepstral mean normalisation.
//
// A global holds the parameters (FtrParam) and is shared by its instances;
// an instance handles one stream. Calls: FtrInitialize, FtrCreateInstance,
// FtrStart, then per utterance FtrAudioWrite (status 0 first, 1 more, 2
// last) interleaved with FtrGetFeature, FtrStop or a new status-0 chunk, and
// at the end FtrDestroyInstance and FtrUninitialize. One thread at a time
// per handle.
//
// Results: 0 success, 3 bad argument, handle or parameter, 4 feature ring
// full (the frames stay in the history for a later call), 6 instance not
// started, 7 no memory, or a code of the runtime.
#pragma once

#include <cstdint>

#include "engines/features/FtrBufs.h"
#include "engines/features/FtrParam.h"
#include "engines/features/MfccState.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

struct EngineRuntime;

constexpr uint32_t kFtrGlobalMagic = 0xD8F18063u;
constexpr uint32_t kFtrInstanceMagic = 0xD8E08FBDu;

constexpr int32_t kFtrFeatureRingFull = 4;
constexpr int32_t kFtrNotStarted = 6;

// Status words of an audio chunk.
constexpr uint32_t kFtrChunkFirst = 0;
constexpr uint32_t kFtrChunkMore = 1;
constexpr uint32_t kFtrChunkLast = 2;

// One chunk of 16-bit little-endian mono samples; any byte count.
struct FtrAudioData {
  const void* data;
  uint32_t byteCount;
  uint32_t reserved;
  uint32_t status;  // kFtrChunkFirst, kFtrChunkMore or kFtrChunkLast
};

// The reader's buffer; byteCount is written by FtrGetFeature.
struct FtrFeatureBuf {
  void* buffer;
  int32_t byteCount;
};

struct FtrGlobal {
  EngineRuntime* runtime;
  uint32_t magic;        // kFtrGlobalMagic while valid
  int32_t ownRuntime;    // -1 when FtrInitialize created the runtime
  int32_t pitchFlag;     // always 0 in this build
  void* pitchGlobal;     // always null in this build
  FtrParam param;
};

struct FtrInstance {
  EngineRuntime* runtime;
  int32_t pitchFlag;     // always 0 in this build
  void* pitch;           // always null in this build
  uint32_t magic;        // kFtrInstanceMagic while valid
  uint32_t nextOutputFrame;  // 4 after every reset
  uint32_t state;            // 0 created or dismantled, 1 started
  uint32_t chunkStatus;      // of the last chunk, 0 after a reset
  int16_t outputFrame[39];
  MfccState mfcc;
  FtrBufs bufs;
  FtrParam param;            // the global's, copied at creation
  // Frames that left the history before the reader took them (the feature
  // ring stayed full for longer than the history lasts). Output resumes
  // with the oldest frame still held. Counted over the instance's life.
  uint32_t lostFrames;
};

// `blockOrRuntime`: a creation block (a runtime of its own is created, with
// a pool minimum of 40960 bytes) or a runtime of another engine (word 9
// non-zero), which is shared. `text` may be null (defaults only). The
// handle is stored only on success.
int32_t FtrInitialize(FtrGlobal** out, EngineInitParam* blockOrRuntime, const char* text);
int32_t FtrUninitialize(FtrGlobal* global);
int32_t FtrCreateInstance(FtrGlobal* global, FtrInstance** out);
int32_t FtrStart(FtrInstance* instance);
int32_t FtrAudioWrite(FtrInstance* instance, const FtrAudioData* chunk);
// Reads up to `bytes` bytes of frames; with ftr_fixedmodel 0 it delivers
// nothing and leaves the count alone.
int32_t FtrGetFeature(FtrFeatureBuf* buf, int32_t bytes, FtrInstance* instance);
int32_t FtrStop(FtrInstance* instance);
int32_t FtrDestroyInstance(FtrInstance* instance, FtrGlobal* global);
// Answers 3 for every call and changes nothing: no parameter of a created
// instance can be set (its one caller passes a rate on an idle instance and
// ignores the answer).
int32_t FtrSetParam(FtrInstance* instance, const char* value);

// FtrInstance::lostFrames, 0 for a null or invalid handle.
uint32_t FtrLostFrameCount(const FtrInstance* instance);

}  // namespace Corvane::Engines
