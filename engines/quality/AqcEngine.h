// The audio-quality engine: judges whether a recording is usable. A global
// holds the parameters (aqc_* keys, AqcParam.h) and the models built from
// four model images (AqcModels.h); an instance checks one recording at a
// time through its audio input path (AqcInput.h) and its chain of measuring
// modules (AqcChain.h), which fill the result items (AqcResult.h).
//
// Calls: AqcSetInitBlock (once, by the library or a test), AQCInitialize,
// AQCCreateInstance, AQCSetParam, AQCStart, AQCAudioWrite for every chunk
// (status 0 first, 1 middle, 2 last; at most 3200 bytes from the audio
// checker), AQCGetResult, AQCStop (then AQCStart again, or)
// AQCDestoryInstance (spelled so), AQCUninitialize. One thread at a time per
// global and its instances.
//
// Creation block: AQCInitialize takes no block. It builds the global's
// runtime, the voice-activity engine and the fallback front-end on the
// process-wide block given to AqcSetInitBlock: the library above sets the
// audio checker's block (FillAqcInitParam) before its first AQCInitialize,
// tests set blocks of their test allocators. The block must stay filled
// until AQCUninitialize has returned. Without a block AQCInitialize gives 3.
//
// Handles: every call checks its handle's magic; a global's magic is
// 0x0C012F51 and an instance's 0x0C012F52, both cleared when the handle is
// destroyed, so a destroyed handle (while its memory is still readable) or
// one of the other kind is refused.
//
// Results: 0 success; 3 null or bad handle, null argument, a negative byte
// count, an input that cannot be appended, a value that is not a decimal
// integer; 4 audio buffer full (the modules did not consume); 5 no memory for
// the audio buffer; 6 a key the state does not allow; 7 engine heap
// exhausted; 10 internal record missing; 21/22/23 bad WAV head; 330 null
// global; 331 instance not running; 332 unknown key, refused value, more than
// 7 module names; 334 wrong instance magic at AQCStop; -1 the SVM model
// could not be built; codes of the inner engines unchanged.
//
// Sticky error: AQCSetParam, AQCAudioWrite and AQCGetResult return it first
// when set, and every failure of theirs sets it; AQCStart and AQCStop clear
// it on entry and set it on failure.
#pragma once

#include <cstdint>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcChain.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcResult.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

struct AqcContext;
struct EngineRuntime;

constexpr uint32_t kAqcGlobalMagic = 0x0C012F51u;
constexpr uint32_t kAqcInstanceMagic = 0x0C012F52u;
// Pool A minimum of the global's runtime (used only without an allocator).
constexpr uint32_t kAqcMinPoolBytes = 40960;
// Largest piece that AQCAudioWrite hands to the input path.
constexpr uint32_t kAqcPieceBytes = 256;

// A chunk of 16-bit little-endian mono samples.
struct AqcAudioData {
  const void* data;
  int32_t bytes;     // 0 or more
  int32_t reserved;  // ignored
  int32_t status;    // kAqcPieceFirst, kAqcPieceMore or kAqcPieceLast
};

struct AqcGlobal {
  EngineRuntime* runtime;
  uint32_t magic;  // kAqcGlobalMagic while valid
  AqcParam param;
  // The caller's four views, copied (the images stay the caller's).
  AqcModelImage models[kAqcModelImageCount];
  // A copy of the caller's parameter text on the engine heap, or null.
  char* configText;
  AqcShared shared;
  int32_t ownsRuntime;  // -1: AQCUninitialize destroys the runtime
};

struct AqcInstance {
  EngineRuntime* runtime;  // the global's
  uint32_t magic;          // kAqcInstanceMagic while valid
  int32_t built;           // -1 once the first start built the session
  int32_t running;         // -1 from AQCStart to AQCStop
  AqcShared* shared;       // the global's models
  AqcParam param;          // the global's, copied at creation
  AqcAudioState audio;
  AqcResultArea results;
  AqcModChain chain;
  AqcModelImage models[kAqcModelImageCount];
  int32_t stickyError;
  // An odd byte of a chunk that is not the last: held back (carried 1) and
  // written as the first byte of the next chunk, so that every sample is
  // read from the two bytes the caller wrote for it. joined assembles the
  // piece that begins with it. Cleared by AQCStart and AQCStop.
  uint32_t carried;
  uint8_t joined[kAqcPieceBytes];
  // The session context, allocated at the first start.
  AqcContext* context;
};

// The process-wide creation block of the engine (not copied; the engine
// reads it at AQCInitialize). Null clears it.
void AqcSetInitBlock(EngineInitParam* block);
EngineInitParam* AqcGetInitBlock();

// `models`: kAqcModelImageCount views (voice-activity model, model set, SVM
// model or empty, network model); `config`: a parameter text of aqc_* pairs
// or null. The global is stored through `out` only on success; a failure
// leaves nothing allocated.
int32_t AQCInitialize(AqcGlobal** out, const AqcModelImage* models, const char* config);
int32_t AQCUninitialize(AqcGlobal* global);
int32_t AQCCreateInstance(AqcGlobal* global, AqcInstance** out);
// A built session goes first. When the modules' release fails, its code is
// returned and the instance stays (without its session); a second call then
// frees it.
int32_t AQCDestoryInstance(AqcGlobal* global, AqcInstance* instance);
int32_t AQCSetParam(AqcInstance* instance, const char* key, const char* value);
int32_t AQCStart(AqcInstance* instance);
// Cuts the chunk into pieces of at most 256 bytes: a chunk of up to 256
// bytes is one piece as it stands; a longer one with status 0 gives pieces
// of status 0, 1, 1, ... (a remainder last, status 1); with status 1 or 2
// pieces of status 1, the one that ends the chunk 2 when the chunk's status
// is 2; with any other status nothing is written (0).
int32_t AQCAudioWrite(AqcInstance* instance, const AqcAudioData* data);
// The reported items in slot order; the record stays valid until AQCStop or
// AQCDestoryInstance, also when AQCGetResult is called again.
int32_t AQCGetResult(AqcInstance* instance, AqcResult** out);
int32_t AQCStop(AqcInstance* instance);

}  // namespace Corvane::Engines
