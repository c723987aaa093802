#include "engines/quality/AqcVadProMod.h"

#include <cstddef>
#include <cstring>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr uint64_t kChunkPieces = 2;
// Bytes of a 10-ms frame: 16-bit samples at 16 kHz, and at 8 kHz.
constexpr int64_t kFrameBytes16k = 320;
constexpr int64_t kFrameBytes8k = 160;

EngineRuntime* RuntimeOf(const AqcVadProMod* module) { return module->header.context->runtime; }

AqcAudioState* AudioOf(const AqcVadProMod* module) { return module->header.context->audio; }

// Byte `frame` x fb of the recording as a position in the sample buffer,
// whose first sample is sample droppedSamples of the recording; clamped to
// the buffered bytes [0, 2 x bufferedSamples]. 64-bit: frame x fb and the
// dropped bytes of a long recording exceed 32 bits.
uint32_t BufferPosition(const AqcInput& input, int64_t frame, int64_t frameBytes) {
  const int64_t buffered = int64_t{input.bufferedSamples} * 2;
  const int64_t dropped = static_cast<int64_t>(input.droppedSamples) * 2;
  int64_t at = frame * frameBytes - dropped;
  if (at < 0) at = 0;
  if (at > buffered) at = buffered;
  return static_cast<uint32_t>(at);
}

// Copies buffer bytes [begin, end) into chunks of at most chunkBytes and
// appends them to `list`. A chunk without a node is freed (7).
int32_t CutInto(AqcVadProMod* module, AqcChunkList* list, uint32_t begin, uint32_t end) {
  EngineRuntime* runtime = RuntimeOf(module);
  const auto* bytes = reinterpret_cast<const uint8_t*>(AudioOf(module)->input.buffer);
  if (begin < end && module->chunkBytes == 0) return kRtBadArgument;
  while (begin < end) {
    const uint32_t left = end - begin;
    const uint32_t size = left < module->chunkBytes ? left : module->chunkBytes;
    AqcChunk* chunk = AqcChunkNew(runtime, size);
    if (chunk == nullptr) return kRtNoMemory;
    std::memcpy(chunk->data, bytes + begin, size);
    const int32_t appended = AqcChunkListAppendOrDelete(runtime, list, chunk);
    if (appended != kRtOk) return appended;
    begin += size;
  }
  return kRtOk;
}

int32_t InitLists(AqcVadProMod* module) {
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  AqcAudioStateInitLists(audio, RuntimeOf(module));
  return kRtOk;
}

void FreeLists(AqcVadProMod* module) {
  AqcAudioState* audio = AudioOf(module);
  if (audio != nullptr) AqcAudioStateFreeLists(audio);
}

void FreeBuffer(AqcVadProMod* module) {
  RtFree(RuntimeOf(module), module->buffer.data);
  module->buffer.data = nullptr;
  module->buffer.bytes = 0;
}

int32_t Init(AqcModule* header) {
  AqcVadProMod* module = AqcVadProModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  const uint64_t chunk = uint64_t{audio->input.maxPieceBytes} * kChunkPieces;
  if (chunk > INT32_MAX) return kRtBadArgument;
  module->chunkBytes = static_cast<uint32_t>(chunk);
  if (module->buffer.data == nullptr) {
    module->buffer.data = static_cast<uint8_t*>(RtAlloc(RuntimeOf(module), chunk > 0 ? module->chunkBytes : 1));
    if (module->buffer.data == nullptr) return kRtNoMemory;
  }
  module->buffer.bytes = module->chunkBytes;
  std::memset(module->buffer.data, 0, module->buffer.bytes);
  const int32_t lists = InitLists(module);
  if (lists != kRtOk) return lists;
  module->cutSegments = 0;
  return kRtOk;
}

int32_t Process(AqcModule* header) {
  AqcVadProMod* module = AqcVadProModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  AqcInput& input = audio->input;
  const int64_t frameBytes = input.rate == 8000 ? kFrameBytes8k : kFrameBytes16k;

  // Skip the segments cut before; `previous` is the last of them.
  const AqcSegment* previous = nullptr;
  const AqcSegment* segment = audio->segments.head;
  uint32_t index = 0;
  while (segment != nullptr && index < module->cutSegments) {
    previous = segment;
    segment = segment->next;
    ++index;
  }
  if (segment == nullptr) {
    // The list holds no segment beyond those cut (it may have been emptied).
    module->cutSegments = index;
    return kRtOk;
  }
  uint32_t cutEnd = 0;
  for (; segment != nullptr; previous = segment, segment = segment->next) {
    const int64_t gapFrame = previous == nullptr ? 0 : int64_t{previous->lastFrame} + 1;
    const uint32_t gapBegin = BufferPosition(input, gapFrame, frameBytes);
    const uint32_t speechBegin = BufferPosition(input, segment->firstFrame, frameBytes);
    const uint32_t speechEnd = BufferPosition(input, int64_t{segment->lastFrame} + 1, frameBytes);
    const int32_t gap = CutInto(module, &audio->nonSpeech, gapBegin, speechBegin);
    if (gap != kRtOk) return gap;
    const int32_t speech = CutInto(module, &audio->speech, speechBegin, speechEnd);
    if (speech != kRtOk) return speech;
    cutEnd = speechEnd;
    ++module->cutSegments;
  }
  // The samples up to the end of the last cut segment are done with.
  input.consumed = cutEnd / 2;
  return kRtOk;
}

int32_t Release(AqcModule* header) {
  AqcVadProMod* module = AqcVadProModOf(header);
  FreeBuffer(module);
  FreeLists(module);
  return kRtOk;
}

int32_t Reset(AqcModule* header) {
  AqcVadProMod* module = AqcVadProModOf(header);
  if (module->buffer.data != nullptr) std::memset(module->buffer.data, 0, module->buffer.bytes);
  FreeLists(module);
  module->cutSegments = 0;
  return InitLists(module);
}

int32_t Destroy(AqcModule* header) {
  AqcVadProMod* module = AqcVadProModOf(header);
  FreeBuffer(module);
  RtFree(RuntimeOf(module), module);
  return kRtOk;
}

}  // namespace

AqcVadProMod* AqcVadProModOf(AqcModule* header) {
  return reinterpret_cast<AqcVadProMod*>(reinterpret_cast<uint8_t*>(header) - offsetof(AqcVadProMod, header));
}

AqcModule* AqcVadProModRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* module = static_cast<AqcVadProMod*>(RtAlloc(context->runtime, sizeof(AqcVadProMod)));
  if (module == nullptr) return nullptr;
  std::memset(module, 0, sizeof *module);
  AqcModuleFillHeader(&module->header, context, {&Init, &Process, &AqcModuleNothing, &Release, &Reset, &Destroy});
  return &module->header;
}

}  // namespace Corvane::Engines
