#include "engines/quality/AqcVadMod.h"

#include <cstddef>
#include <cstring>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcModels.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VoiceActivity.h"

namespace Corvane::Engines {

namespace {

// Chunk and read sizes in pieces of the input path.
constexpr uint64_t kChunkPieces = 10;
constexpr uint64_t kReadPieces = 2;
// The kind of every segment: speech.
constexpr int32_t kSegmentSpeech = 1;
// A read descriptor's status once its stream is drained.
constexpr int32_t kStreamDrained = 2;

EngineRuntime* RuntimeOf(const AqcVadMod* module) { return module->header.context->runtime; }

AqcAudioState* AudioOf(const AqcVadMod* module) { return module->header.context->audio; }

VadGlobal* VadGlobalOf(const AqcVadMod* module) {
  const AqcShared* shared = module->header.context->shared;
  return shared != nullptr ? shared->vad : nullptr;
}

void ResetFill(AqcChunkFill* fill, uint32_t chunkBytes) {
  fill->chunk = nullptr;
  fill->position = 0;
  fill->room = chunkBytes;
}

void DropFill(EngineRuntime* runtime, AqcChunkFill* fill, uint32_t chunkBytes) {
  AqcChunkDelete(runtime, fill->chunk);
  ResetFill(fill, chunkBytes);
}

// Appends `count` bytes of a stream: full chunks of chunkBytes go to the list
// as they fill, the rest stays in the chunk being filled.
int32_t AppendStream(AqcVadMod* module, AqcChunkFill* fill, AqcChunkList* list, const uint8_t* bytes,
                     uint32_t count) {
  EngineRuntime* runtime = RuntimeOf(module);
  if (module->chunkBytes == 0) return kRtBadArgument;
  while (count > 0) {
    if (fill->chunk == nullptr) {
      fill->chunk = AqcChunkNew(runtime, module->chunkBytes);
      if (fill->chunk == nullptr) return kRtNoMemory;
      fill->position = 0;
      fill->room = module->chunkBytes;
    }
    if (count < fill->room) {
      std::memcpy(fill->chunk->data + fill->position, bytes, count);
      fill->position += count;
      fill->room -= count;
      return kRtOk;
    }
    const uint32_t take = fill->room;
    std::memcpy(fill->chunk->data + fill->position, bytes, take);
    AqcChunk* full = fill->chunk;
    full->bytes = module->chunkBytes;
    ResetFill(fill, module->chunkBytes);
    const int32_t linked = AqcChunkListAppendOrDelete(runtime, list, full);
    if (linked != kRtOk) return linked;
    bytes += take;
    count -= take;
  }
  return kRtOk;
}

// The pending chunk of a stream at the end: appended with its bytes, or
// freed when empty.
int32_t FlushFill(AqcVadMod* module, AqcChunkFill* fill, AqcChunkList* list) {
  EngineRuntime* runtime = RuntimeOf(module);
  AqcChunk* chunk = fill->chunk;
  const uint32_t filled = fill->position;
  ResetFill(fill, module->chunkBytes);
  if (chunk == nullptr) return kRtOk;
  if (filled == 0) {
    AqcChunkDelete(runtime, chunk);
    return kRtOk;
  }
  chunk->bytes = filled;
  return AqcChunkListAppendOrDelete(runtime, list, chunk);
}

// Reads one stream into its chunks until it is drained. The engine answers
// reads only in its writing state (2); any other answer, and a read of no
// bytes, ends the loop without failing the piece.
int32_t ReadStream(AqcVadMod* module, int16_t stream, AqcChunkFill* fill, AqcChunkList* list) {
  VadReadDesc* read = module->read;
  // The engine never clears the drained mark; each pass starts unmarked.
  read->status = 0;
  do {
    read->bytes = 0;
    const int32_t answer = scVADReadData(module->vad, read, static_cast<int32_t>(module->readBytes), stream);
    if (answer != kRtOk || read->bytes <= 0) break;
    const int32_t appended =
        AppendStream(module, fill, list, static_cast<const uint8_t*>(read->buffer), static_cast<uint32_t>(read->bytes));
    if (appended != kRtOk) return appended;
  } while (read->status != kStreamDrained);
  return kRtOk;
}

// The read descriptor and its buffer, allocated when missing (7), else
// cleared.
int32_t PrepareRead(AqcVadMod* module) {
  EngineRuntime* runtime = RuntimeOf(module);
  if (module->read == nullptr) {
    module->read = static_cast<VadReadDesc*>(RtAlloc(runtime, sizeof(VadReadDesc)));
    if (module->read == nullptr) return kRtNoMemory;
    std::memset(module->read, 0, sizeof *module->read);
  }
  if (module->read->buffer == nullptr) {
    module->read->buffer = RtAlloc(runtime, module->readBytes > 0 ? module->readBytes : 1);
    if (module->read->buffer == nullptr) return kRtNoMemory;
  }
  std::memset(module->read->buffer, 0, module->readBytes);
  module->read->bytes = static_cast<int32_t>(module->readBytes);
  module->read->reserved = 0;
  module->read->status = 0;
  return kRtOk;
}

void FreeRead(AqcVadMod* module) {
  if (module->read == nullptr) return;
  EngineRuntime* runtime = RuntimeOf(module);
  RtFree(runtime, module->read->buffer);
  RtFree(runtime, module->read);
  module->read = nullptr;
}

int32_t InitLists(AqcVadMod* module) {
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  AqcAudioStateInitLists(audio, RuntimeOf(module));
  return kRtOk;
}

void FreeLists(AqcVadMod* module) {
  AqcAudioState* audio = AudioOf(module);
  if (audio != nullptr) AqcAudioStateFreeLists(audio);
}

void FreeFills(AqcVadMod* module) {
  DropFill(RuntimeOf(module), &module->speechFill, module->chunkBytes);
  DropFill(RuntimeOf(module), &module->nonSpeechFill, module->chunkBytes);
}

void StartFrames(AqcVadMod* module) {
  module->nextFrame = 0;
  module->lastStatus = 0;
  module->segmentKind = kSegmentSpeech;
  module->segmentFirst = 0;
  module->segmentLast = 0;
}

// The decisions of the frames from nextFrame on, as far as the engine has
// made them. A segment is appended when its first non-speech frame comes,
// or at the end of the input when the input ends in speech.
int32_t WalkDecisions(AqcVadMod* module) {
  AqcSegmentList* segments = &AudioOf(module)->segments;
  for (;;) {
    int16_t decision = 0;
    const int32_t answer = scVADGetStatus(module->vad, module->nextFrame, &decision);
    if (answer == kVadNoMoreStatus) {
      // Every frame has its decision and the input is closed: a segment
      // still open ends at the last frame. It is closed once only (later
      // walks of the same input find the segment already listed).
      if (module->lastStatus == 1) {
        module->segmentLast = module->nextFrame - 1;
        module->lastStatus = 0;
        return AqcSegmentListAppend(segments, kSegmentSpeech, module->segmentFirst, module->segmentLast);
      }
      return kRtOk;
    }
    // Not decided yet (3), or no status to read: the walk goes on at the
    // next piece.
    if (answer != kRtOk) return kRtOk;
    const auto status = static_cast<uint16_t>(decision == 1 ? 1 : 0);
    if (status != module->lastStatus) {
      if (status == 1) {
        module->segmentFirst = module->nextFrame;
      } else {
        module->segmentLast = module->nextFrame - 1;
        const int32_t appended =
            AqcSegmentListAppend(segments, kSegmentSpeech, module->segmentFirst, module->segmentLast);
        if (appended != kRtOk) return appended;
      }
    }
    module->lastStatus = status;
    ++module->nextFrame;
  }
}

int32_t Init(AqcModule* header) {
  AqcVadMod* module = AqcVadModOf(header);
  const AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  // maxPieceBytes is at most 655 x 16000 bytes, so both sizes fit 32 bits
  // and the read size the engine's signed count. It is 0 when
  // aqc_max_frames_once_append is below 100; the input path then refuses
  // every piece, and the module never reads.
  const uint64_t piece = audio->input.maxPieceBytes;
  if (piece * kChunkPieces > INT32_MAX) return kRtBadArgument;
  module->readBytes = static_cast<uint32_t>(piece * kReadPieces);
  module->chunkBytes = static_cast<uint32_t>(piece * kChunkPieces);
  const int32_t read = PrepareRead(module);
  if (read != kRtOk) return read;
  ResetFill(&module->speechFill, module->chunkBytes);
  ResetFill(&module->nonSpeechFill, module->chunkBytes);

  // The instance runs at the rate of the global's voice-activity text.
  VadGlobal* global = VadGlobalOf(module);
  if (global == nullptr) return kRtBadArgument;
  const int32_t created = scVADCreateInstance(global, &module->vad);
  if (created != kRtOk) {
    module->vad = nullptr;
    return created;
  }
  const int32_t lists = InitLists(module);
  if (lists != kRtOk) return lists;
  const int32_t started = scVADStart(module->vad);
  if (started != kRtOk) return started;
  module->started = -1;
  StartFrames(module);
  return kRtOk;
}

int32_t Process(AqcModule* header) {
  AqcVadMod* module = AqcVadModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  const AqcInput& input = audio->input;
  // The piece's own status (0 first, 1 more, 2 last) reaches the engine.
  const VadAudioData piece{input.writePtr, static_cast<int32_t>(input.curBytes), 0, input.curStatus};
  VadWriteResult result{};
  const int32_t written = scVADWriteData(module->vad, &piece, &result);
  if (written != kRtOk) return written;

  const int32_t walked = WalkDecisions(module);
  if (walked != kRtOk) return walked;

  const int32_t read = PrepareRead(module);
  if (read != kRtOk) return read;
  const int32_t speech = ReadStream(module, kVadStreamSpeech, &module->speechFill, &audio->speech);
  if (speech != kRtOk) return speech;
  return ReadStream(module, kVadStreamNonSpeech, &module->nonSpeechFill, &audio->nonSpeech);
}

int32_t End(AqcModule* header) {
  AqcVadMod* module = AqcVadModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  int32_t answer = kRtOk;
  if (module->started != 0) {
    answer = FlushFill(module, &module->speechFill, &audio->speech);
    const int32_t nonSpeech = FlushFill(module, &module->nonSpeechFill, &audio->nonSpeech);
    if (answer == kRtOk) answer = nonSpeech;
  }
  const int32_t stopped = module->vad != nullptr ? scVADStop(module->vad) : kRtBadArgument;
  module->started = 0;
  return answer != kRtOk ? answer : stopped;
}

int32_t Reset(AqcModule* header) {
  AqcVadMod* module = AqcVadModOf(header);
  if (module->read != nullptr && module->read->buffer != nullptr) {
    std::memset(module->read->buffer, 0, module->readBytes);
  }
  if (module->vad == nullptr) return kRtBadArgument;
  if (module->started != 0) {
    const int32_t stopped = scVADStop(module->vad);
    if (stopped != kRtOk) return stopped;
    module->started = 0;
  }
  FreeLists(module);
  FreeFills(module);
  StartFrames(module);
  const int32_t lists = InitLists(module);
  if (lists != kRtOk) return lists;
  const int32_t started = scVADStart(module->vad);
  if (started != kRtOk) return started;
  module->started = -1;
  return kRtOk;
}

int32_t Release(AqcModule* header) {
  AqcVadMod* module = AqcVadModOf(header);
  FreeRead(module);
  FreeLists(module);
  FreeFills(module);
  VadGlobal* global = VadGlobalOf(module);
  if (global == nullptr || module->vad == nullptr) return kRtBadArgument;
  const int32_t destroyed = scVADDestroyInstance(global, module->vad);
  if (destroyed == kRtOk) {
    module->vad = nullptr;
    module->started = 0;
  }
  return destroyed;
}

int32_t Destroy(AqcModule* header) {
  AqcVadMod* module = AqcVadModOf(header);
  EngineRuntime* runtime = RuntimeOf(module);
  FreeRead(module);
  FreeFills(module);
  RtFree(runtime, module);
  return kRtOk;
}

}  // namespace

AqcVadMod* AqcVadModOf(AqcModule* header) {
  return reinterpret_cast<AqcVadMod*>(reinterpret_cast<uint8_t*>(header) - offsetof(AqcVadMod, header));
}

AqcModule* AqcVadModRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* module = static_cast<AqcVadMod*>(RtAlloc(context->runtime, sizeof(AqcVadMod)));
  if (module == nullptr) return nullptr;
  std::memset(module, 0, sizeof *module);
  AqcModuleFillHeader(&module->header, context, {&Init, &Process, &End, &Release, &Reset, &Destroy});
  return &module->header;
}

}  // namespace Corvane::Engines
