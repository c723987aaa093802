/*
 * Carries the engine's public calls from a handle check through to the session behind it. A global
 * owns a runtime, the models and the parameter defaults; its instances are allocated on that
 * runtime and point at its models, so they have to go before the global does. The first start
 * builds a session, a stop only resets it for the next recording, and destroying the instance
 * frees it. Written audio is cut into pieces, and each goes through the input path and, without
 * external voice detection, straight on through the module chain, which runs in the caller's
 * thread.
 */
#include "engines/quality/AqcEngine.h"

#include <cstring>

#include "engines/quality/AqcContext.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

// The audio checker's process-wide creation block (see AqcEngine.h).
EngineInitParam* g_initBlock = nullptr;

bool IsGlobal(const AqcGlobal* global) { return global != nullptr && global->magic == kAqcGlobalMagic; }
bool IsInstance(const AqcInstance* instance) {
  return instance != nullptr && instance->magic == kAqcInstanceMagic;
}

// A null key equals no name, so while the instance runs AQCSetParam refuses it like a foreign key.
bool SameKey(const char* key, const char* name) { return key != nullptr && std::strcmp(key, name) == 0; }

// Built anew for the session's setup and again for each piece, so settings changed between AQCStop
// and the next AQCStart reach the input path although the session is not rebuilt.
AqcInputSettings InputSettings(const AqcParam& param) {
  AqcInputSettings settings{};
  settings.sampleRateHz = param.sampleRateHz;
  settings.maxFramesOnceAppend = param.maxFramesOnceAppend;
  settings.maxFramesTotalAppend = param.maxFramesTotalAppend;
  settings.frontCheckFrames = param.frontCheckFrames;
  settings.frontMinFrames = param.frontMinFrames;
  settings.tailCheckFrames = param.tailCheckFrames;
  settings.tailMinFrames = param.tailMinFrames;
  settings.useExternalVad = param.useExternalVad;
  settings.removeFrontZero = param.removeFrontZero;
  settings.removeFrontExp = param.removeFrontExp;
  settings.removeFrontMaxFrameCnt = param.removeFrontMaxFrameCnt;
  settings.highPass = param.highPass;
  return settings;
}

// The length limit keeps length + 1 inside the allocator's 32-bit size; UINT32_MAX characters
// would wrap it to 0. Too long a text and a failed allocation both answer null, which
// AQCInitialize reports as kRtNoMemory.
char* CopyText(EngineRuntime* runtime, const char* text) {
  const size_t length = std::strlen(text);
  if (length >= UINT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(RtAlloc(runtime, static_cast<uint32_t>(length + 1)));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// Records failures only: a success leaves the stored error as it is, so the callers test
// stickyError before they do any work.
int32_t Stick(AqcInstance* instance, int32_t code) {
  if (code != kRtOk) instance->stickyError = code;
  return code;
}

// The first start: context, audio state, result area, module chain. A
// failure leaves nothing of the session.
int32_t SessionCreate(AqcInstance* instance) {
  auto* context = static_cast<AqcContext*>(RtAlloc(instance->runtime, sizeof(AqcContext)));
  if (context == nullptr) return kRtNoMemory;
  std::memset(context, 0, sizeof *context);
  instance->stickyError = kRtOk;
  instance->param.runtime = instance->runtime;
  context->runtime = instance->runtime;
  context->param = &instance->param;
  context->audio = &instance->audio;
  context->results = &instance->results;
  context->shared = instance->shared;

  int32_t answer = AqcAudioStateSetup(&instance->audio, instance->runtime, InputSettings(instance->param));
  if (answer == kRtOk) {
    answer = AqcResultInit(&instance->results, instance->runtime);
    if (answer == kRtOk) {
      // The chain build is handed no context as an argument, so the chain must hold it before the
      // call.
      instance->chain.context = context;
      answer = AqcModChainBuild(&instance->chain, instance->param.modules, instance->models, kAqcModelImageCount);
    }
    // Reached with a failure only after the audio state was set up, which is why it is released
    // here and not when the setup itself failed.
    if (answer != kRtOk) AqcAudioStateRelease(&instance->audio);
  }
  if (answer != kRtOk) {
    instance->chain.context = nullptr;
    RtFree(instance->runtime, context);
    return answer;
  }
  // Stored last, so instance->context stays null until the whole session stands.
  instance->context = context;
  return kRtOk;
}

// The three resets run even when an earlier one fails, and the first failure is the answer. The
// time length is cleared because it belongs to one recording: the next one must set aqc_time_len
// again or goes without the rate and length check.
int32_t SessionStop(AqcInstance* instance) {
  int32_t answer = AqcAudioStateStop(&instance->audio);
  instance->param.timeLenMs = 0;
  const int32_t results = AqcResultReset(&instance->results);
  if (answer == kRtOk) answer = results;
  const int32_t chain = AqcModChainReset(&instance->chain);
  if (answer == kRtOk) answer = chain;
  return answer;
}

// Frees the whole session; answers the modules' release.
int32_t SessionDestroy(AqcInstance* instance) {
  AqcAudioStateRelease(&instance->audio);
  AqcResultRelease(&instance->results);
  const int32_t answer = AqcModChainFree(&instance->chain);
  instance->chain.context = nullptr;
  // Freed after the chain, because a module's destroy callback still finds the runtime through
  // this context.
  RtFree(instance->runtime, instance->context);
  instance->context = nullptr;
  return answer;
}

int32_t WritePiece(AqcInstance* instance, const uint8_t* data, uint32_t bytes, int32_t status) {
  AqcPiece piece{data, bytes, status};
  const int32_t written = AqcWriteAudio(&instance->audio.input, &piece, InputSettings(instance->param));
  if (written != kRtOk) return written;
  // The piece was passed by address, so its byte count is read back here; with nothing left there
  // is no new audio to run the modules on.
  if (piece.bytes == 0) return kRtOk;
  if (instance->param.useExternalVad != 0) return kRtOk;
  return AqcModChainRun(&instance->chain, status == kAqcPieceLast ? 1 : 0);
}

}  // namespace

void AqcSetInitBlock(EngineInitParam* block) { g_initBlock = block; }

EngineInitParam* AqcGetInitBlock() { return g_initBlock; }

int32_t AQCInitialize(AqcGlobal** out, const AqcModelImage* models, const char* config) {
  if (out == nullptr) return kRtBadArgument;
  EngineInitParam* block = g_initBlock;
  EngineRuntime* runtime = nullptr;
  // The runtime comes first because the global itself is allocated on it.
  const int32_t created = RtCreate(&runtime, block, kAqcMinPoolBytes);
  if (created != kRtOk) return created;
  // This runtime is the global's own, as an engine's runtime is marked.
  runtime->param.nRuntimeMark = -1;

  auto* global = static_cast<AqcGlobal*>(RtAlloc(runtime, sizeof(AqcGlobal)));
  if (global == nullptr) {
    RtDestroy(runtime);
    return kRtNoMemory;
  }
  std::memset(global, 0, sizeof *global);
  int32_t answer = AqcParamDefaults(&global->param);
  if (answer == kRtOk && config != nullptr) answer = AqcParamApplyText(&global->param, config);
  if (answer == kRtOk && config != nullptr) {
    global->configText = CopyText(runtime, config);
    if (global->configText == nullptr) answer = kRtNoMemory;
  }
  if (answer == kRtOk) {
    global->runtime = runtime;
    // With null models the views stay zero from the memset, and the model setup below is given
    // null instead of these empty views.
    if (models != nullptr) std::memcpy(global->models, models, sizeof global->models);
    global->magic = kAqcGlobalMagic;
    global->ownsRuntime = -1;
    answer = AqcModelsInit(&global->shared, block, runtime, models != nullptr ? global->models : nullptr,
                           &global->param);
  }
  // One exit for each failure after the allocation. The text and the global lie on the runtime, so
  // the runtime goes last; *out has not been written yet.
  if (answer != kRtOk) {
    RtFree(runtime, global->configText);
    RtFree(runtime, global);
    RtDestroy(runtime);
    return answer;
  }
  *out = global;
  return kRtOk;
}

int32_t AQCUninitialize(AqcGlobal* global) {
  if (global == nullptr) return kAqcNullGlobal;
  if (!IsGlobal(global)) return kRtBadArgument;
  // Kept in a local because the global is freed before its runtime. Unlike AQCDestoryInstance,
  // this goes through to the end even when releasing the models fails, and only then answers that
  // code.
  EngineRuntime* runtime = global->runtime;
  global->magic = 0;
  const int32_t answer = AqcModelsFree(&global->shared, runtime);
  RtFree(runtime, global->configText);
  RtFree(runtime, global);
  RtDestroy(runtime);
  return answer;
}

int32_t AQCCreateInstance(AqcGlobal* global, AqcInstance** out) {
  if (global == nullptr) return kAqcNullGlobal;
  if (out == nullptr || !IsGlobal(global)) return kRtBadArgument;
  auto* instance = static_cast<AqcInstance*>(RtAlloc(global->runtime, sizeof(AqcInstance)));
  if (instance == nullptr) return kRtNoMemory;
  std::memset(instance, 0, sizeof *instance);
  instance->runtime = global->runtime;
  std::memcpy(instance->models, global->models, sizeof instance->models);
  // The record holds its own module list, so the copy is independent.
  instance->param = global->param;
  // Points into the global, not at a copy: the global must outlive the instance.
  // AQCDestoryInstance also uses this address to recognise the owner.
  instance->shared = &global->shared;
  instance->magic = kAqcInstanceMagic;
  *out = instance;
  return kRtOk;
}

int32_t AQCDestoryInstance(AqcGlobal* global, AqcInstance* instance) {
  if (!IsGlobal(global) || !IsInstance(instance)) return kRtBadArgument;
  // Only an instance made on this global's runtime.
  if (instance->runtime != global->runtime || instance->shared != &global->shared) return kRtBadArgument;
  if (instance->built != 0) {
    // Both flags drop before the release, so that a second call after a failed one skips the
    // session and goes on to free the record.
    instance->built = 0;
    instance->running = 0;
    const int32_t destroyed = SessionDestroy(instance);
    if (destroyed != kRtOk) return destroyed;
  }
  instance->magic = 0;
  RtFree(global->runtime, instance);
  return kRtOk;
}

int32_t AQCSetParam(AqcInstance* instance, const char* key, const char* value) {
  if (!IsInstance(instance)) return kRtBadArgument;
  if (instance->stickyError != kRtOk) return instance->stickyError;
  // A refused key sticks: one wrong key during a recording makes later writes and results answer
  // kAqcKeyNotAllowed until AQCStop or AQCStart.
  if (instance->running != 0 && !SameKey(key, "aqc_time_len")) return Stick(instance, kAqcKeyNotAllowed);
  // The audio state was set up with the sample rate at the first start and is kept over stops, so
  // the rate stays fixed for the life of the session.
  if (instance->built != 0 && SameKey(key, "aqc_sample_rate")) return Stick(instance, kAqcKeyNotAllowed);
  return Stick(instance, AqcParamSet(&instance->param, key, value));
}

int32_t AQCStart(AqcInstance* instance) {
  if (!IsInstance(instance)) return kRtBadArgument;
  instance->stickyError = kRtOk;
  instance->carried = 0;
  // A session that was stopped before is taken up again as SessionStop left it. After a failed
  // build the flag is still 0, so the next start tries again.
  if (instance->built == 0) {
    const int32_t created = SessionCreate(instance);
    if (created != kRtOk) return Stick(instance, created);
  }
  instance->built = -1;
  instance->running = -1;
  return kRtOk;
}

int32_t AQCAudioWrite(AqcInstance* instance, const AqcAudioData* data) {
  if (!IsInstance(instance)) return kRtBadArgument;
  if (instance->stickyError != kRtOk) return instance->stickyError;
  if (instance->running == 0) return kAqcNotRunning;
  // A negative count is refused (compared unsigned it would run pieces over
  // the end of the data).
  if (data == nullptr || data->bytes < 0) return Stick(instance, kRtBadArgument);
  const auto* bytes = static_cast<const uint8_t*>(data->data);
  const auto total = static_cast<uint32_t>(data->bytes);
  const int32_t status = data->status;
  // Null data or no byte: the input path refuses the piece.
  if (bytes == nullptr || total == 0) return Stick(instance, WritePiece(instance, bytes, total, status));

  // The chunk continues the byte stream: a carried byte goes first, and an
  // odd byte at the end of a chunk that is not the last is carried on.
  const uint32_t carriedIn = instance->carried;
  // Cannot wrap, since total came from a non-negative int32. Example: one carried byte and 320 new
  // ones with status 1 give 321, so 320 are written and the last is held back.
  uint32_t length = carriedIn + total;
  uint32_t carriedOut = 0;
  if (status != kAqcPieceLast && length % 2 != 0) carriedOut = 1;
  length -= carriedOut;
  instance->carried = 0;
  // Bytes [from, from + count) of the stream: the carried byte is stream
  // byte 0, the chunk's byte k stream byte carriedIn + k.
  auto piece = [&](uint32_t from, uint32_t count, int32_t pieceStatus) {
    // Past the first piece the data is read in place: with a carried byte, stream position 256 is
    // chunk byte 255. Only the first piece is assembled in joined, and its count of at most
    // kAqcPieceBytes fits there.
    if (carriedIn == 0 || from > 0) return WritePiece(instance, bytes + from - carriedIn, count, pieceStatus);
    std::memcpy(instance->joined + 1, bytes, count - 1);
    return WritePiece(instance, instance->joined, count, pieceStatus);
  };

  int32_t written = kRtOk;
  // Happens when a lone byte arrives with none carried: it is only held back.
  if (length == 0) {
    written = kRtOk;
  } else if (length <= kAqcPieceBytes) {
    written = piece(0, length, status);
  } else if (status == kAqcPieceFirst || status == kAqcPieceMore || status == kAqcPieceLast) {
    const int32_t remainderStatus = status == kAqcPieceLast ? kAqcPieceLast : kAqcPieceMore;
    uint32_t at = 0;
    // Example with status 2: 600 bytes give 256 and 256 with status 1, then 88 with status 2. 512
    // bytes leave no remainder, so the second full piece must itself carry status 2.
    while (written == kRtOk && length - at >= kAqcPieceBytes) {
      int32_t pieceStatus = kAqcPieceMore;
      if (status == kAqcPieceFirst && at == 0) pieceStatus = kAqcPieceFirst;
      if (status == kAqcPieceLast && at + kAqcPieceBytes == length) pieceStatus = kAqcPieceLast;
      written = piece(at, kAqcPieceBytes, pieceStatus);
      at += kAqcPieceBytes;
    }
    if (written == kRtOk && at < length) written = piece(at, length - at, remainderStatus);
  } else {
    // A chunk of more than one piece with an unknown status is ignored.
    instance->carried = carriedIn;
    // joined[0] has not been touched, so the carried byte still leads the next chunk.
    return kRtOk;
  }
  if (written != kRtOk) return Stick(instance, written);
  if (carriedOut != 0) {
    // Only now may joined[0] be overwritten, since the first piece was read from it.
    instance->joined[0] = bytes[total - 1];
    instance->carried = 1;
  }
  return kRtOk;
}

int32_t AQCGetResult(AqcInstance* instance, AqcResult** out) {
  if (!IsInstance(instance)) return kRtBadArgument;
  // Tested before the sticky error, the reverse of AQCAudioWrite. Results must be fetched before
  // AQCStop, which resets the result area.
  if (instance->running == 0) return kAqcNotRunning;
  if (instance->stickyError != kRtOk) return instance->stickyError;
  if (out == nullptr) return Stick(instance, kRtBadArgument);
  return Stick(instance, AqcBuildResult(&instance->results, out));
}

int32_t AQCStop(AqcInstance* instance) {
  if (instance == nullptr) return kRtBadArgument;
  if (instance->magic != kAqcInstanceMagic) return kAqcStopBadMagic;
  if (instance->running == 0) return kAqcNotRunning;
  instance->stickyError = kRtOk;
  instance->carried = 0;
  const int32_t stopped = SessionStop(instance);
  // running stays set when a reset fails, so AQCStop can be called again.
  if (stopped != kRtOk) return Stick(instance, stopped);
  instance->running = 0;
  return kRtOk;
}

}  // namespace Corvane::Engines
