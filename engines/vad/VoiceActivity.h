// The voice-activity engine: 16-bit mono audio at 8 or 16 kHz in chunks,
// classified in 10-ms frames as speech or non-speech. It gives back a
// per-frame status history, the begin and end of the latest run with the
// detection status after every write, and the audio split into a speech
// stream (1) and a non-speech stream (0).
//
// Calls: scVADInitialize, scVADCreateInstance, scVADStart, then per stream
// scVADWriteData (status 0 first, middle chunks, 2 last) interleaved with
// scVADGetStatus and scVADReadData, then scVADStop or a new scVADStart;
// scVADDestroyInstance; scVADUnInitialize. One thread at a time per handle.
//
// Results: 0 success, 3 bad argument, handle or input, 4 no room in a ring,
// 7 no memory, 10 call not allowed in this state, 13 detection already ended
// by a time-out, 101 no more statuses.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

struct VadGlobal;
struct VadInstance;

constexpr uint32_t kVadInstanceMagic = 0x01330485u;
constexpr uint32_t kVadGlobalMagic = 0x0133048Au;

constexpr int32_t kVadNoRoom = 4;
constexpr int32_t kVadWrongState = 10;
constexpr int32_t kVadTimedOut = 13;
constexpr int32_t kVadNoMoreStatus = 101;

// Chunk status of a write.
constexpr int32_t kVadChunkFirst = 0;  // resets the stream first
constexpr int32_t kVadChunkLast = 2;   // any other value: a middle chunk

// Detection status.
constexpr int32_t kVadInNonSpeech = 0;
constexpr int32_t kVadInSpeech = 1;
constexpr int32_t kVadResponseTimeOut = 2;
constexpr int32_t kVadSilenceWaitExceeded = 3;

// Output streams of a read.
constexpr int16_t kVadStreamNonSpeech = 0;
constexpr int16_t kVadStreamSpeech = 1;

struct VadAudioData {
  const void* data;
  int32_t bytes;
  int32_t reserved;
  int32_t status;
};

struct VadWriteResult {
  int32_t status;  // detection status
  int32_t begin;   // frames
  int32_t end;     // frames
};

struct VadReadDesc {
  void* buffer;
  int32_t bytes;     // written: bytes read
  int32_t reserved;
  int32_t status;    // set to 2 when the read drained the stream
};

// `blockOrRuntime`: a creation block (a runtime of its own, pool minimum
// 409600 bytes) or another engine's runtime (shared). `image` (with its
// size) and `text` may be null. The handle is stored only on success.
int32_t scVADInitialize(VadGlobal** out, EngineInitParam* blockOrRuntime, const void* image, uint32_t imageBytes,
                        const char* text);
int32_t scVADUnInitialize(VadGlobal* global);
int32_t scVADCreateInstance(VadGlobal* global, VadInstance** out);
int32_t scVADDestroyInstance(VadGlobal* global, VadInstance* instance);
int32_t scVADStart(VadInstance* instance);
int32_t scVADWriteData(VadInstance* instance, const VadAudioData* in, VadWriteResult* out);
int32_t scVADReadData(VadInstance* instance, VadReadDesc* desc, int32_t bytes, int16_t stream);
int32_t scVADGetStatus(VadInstance* instance, int32_t index, int16_t* status);
int32_t scVADStop(VadInstance* instance);

}  // namespace Corvane::Engines
