/*
 * Takes each incoming piece through cuts that shorten it, then appends the rest to one sample
 * buffer and mirrors it into a fill-once front copy and a sliding tail copy. AqcInputSetup must
 * succeed before AqcWriteAudio, which knows a ready record by its non-null buffer. The stage flags
 * (0 still looking, -1 finished) and byte totals live in the record, so a removal can span several
 * pieces until ClearCounters rearms it. The modules set `consumed`, and the next append shifts the
 * buffer by that much, so a pointer into the buffer holds only until then.
 */
#include "engines/quality/AqcInput.h"

#include <cstdio>
#include <cstring>

#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcFrontTrim.h"
#include "engines/quality/AqcWavHead.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr uint32_t kBufferSecondsOwnVad = 2;
constexpr uint32_t kBufferSecondsExternalVad = 60;
// Samples of a 10-ms frame at 16 kHz, and the copies' margin in samples.
constexpr uint64_t kFrameSamples16k = 160;
constexpr uint64_t kCopyMarginSamples = 400;
// The largest buffer, in samples, whose byte size (with the spare sample)
// still fits 32 bits.
constexpr uint64_t kMaxBufferSamples = (uint64_t{1} << 31) - 2;

// Bytes of a front or tail copy: (check + min - 1) x 160 + 400 samples,
// halved at 8 kHz. `checkFrames` is at least 1 (its range rule).
uint64_t CopyBytes(uint32_t checkFrames, uint32_t minFrames, uint32_t rate) {
  const uint64_t frames = static_cast<uint64_t>(checkFrames) + minFrames;
  // With 30 check and 10 minimum frames this is 39 x 160 + 400 = 6640 samples, 13280 bytes at 16
  // kHz and 6640 at 8 kHz. The test for 0 keeps the unsigned subtraction from wrapping.
  uint64_t samples = (frames > 0 ? frames - 1 : 0) * kFrameSamples16k + kCopyMarginSamples;
  if (rate == 8000) samples /= 2;
  return samples * 2;
}

int16_t* AllocSamples(EngineRuntime* runtime, uint64_t bytes) {
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  return static_cast<int16_t*>(RtAlloc(runtime, static_cast<uint32_t>(bytes)));
}

void ClearCounters(AqcInput* input) {
  input->totalSamples = 0;
  input->curBytes = 0;
  input->curStatus = 0;
  input->headerRate = 0;
  // A buffer that has grown keeps its size here; only the write position returns to its start.
  input->writePtr = input->buffer;
  input->keptSamples = 0;
  input->bufferedSamples = 0;
  input->consumed = 0;
  input->droppedSamples = 0;
  input->frontSaved = 0;
  input->tailSaved = 0;
  input->headSniffed = 0;
  input->zeroDone = 0;
  input->expDone = 0;
  input->zeroRemovedBytes = 0;
  input->expRemovedBytes = 0;
  AqcHighPassReset(&input->highPass);
  if (input->front != nullptr) std::memset(input->front, 0, input->frontBytes);
  if (input->tail != nullptr) std::memset(input->tail, 0, input->tailBytes);
}

void CutFront(AqcPiece* piece, uint32_t bytes) {
  piece->data += bytes;
  piece->bytes -= bytes;
}

// Step 1: the WAV head at the very start.
int32_t SniffHead(AqcInput* input, AqcPiece* piece) {
  AqcWavHead head{};
  const int32_t sniffed = AqcSniffWavHead(piece->data, piece->bytes, &head);
  if (sniffed != kRtOk) return sniffed;
  if (head.notCommon) std::fputs("wav head is not common \n", stdout);
  CutFront(piece, head.headBytes);
  // Set only after the sniff succeeded, so a failed sniff leaves the next piece to be examined
  // again. A head refused below for its channels or width is already cut and marked as seen.
  input->headSniffed = -1;
  if (head.headBytes == 0) return kRtOk;
  if (head.channels != 1) return kAqcWavNotMono;
  if (head.sampleWidth != 16) return kAqcWavNot16Bit;
  if (head.sampleRateHz != input->rate) input->headerRate = head.sampleRateHz;
  return kRtOk;
}

// Step 2: leading zeros, up to removeFrontMaxFrameCnt x 160 samples.
void RemoveLeadingZeros(AqcInput* input, AqcPiece* piece, const AqcInputSettings& settings) {
  const uint64_t limitSamples = static_cast<uint64_t>(settings.removeFrontMaxFrameCnt) * kFrameSamples16k;
  const uint32_t samples = piece->bytes / 2;
  const uint32_t zeros = AqcLeadingZeroSamples(piece->data, samples, input->zeroRemovedBytes / 2, limitSamples);
  CutFront(piece, zeros * 2);
  input->zeroRemovedBytes += zeros * 2;
  // A limit of 10 frames is 1600 samples. For pieces of 128 zeros, twelve go whole (1536), then
  // the thirteenth loses 64 and ends the stage. A piece that is all zeros below the limit leaves
  // the stage open for the next one.
  if (zeros < samples || input->zeroRemovedBytes == limitSamples * 2) input->zeroDone = -1;
}

// Step 4: makes room for `samples` behind the unconsumed ones.
int32_t MakeRoom(AqcInput* input, uint64_t kept, uint64_t samples, const AqcInputSettings& settings) {
  // Consumed samples do not count against the capacity, because Append removes them before it
  // writes.
  if (kept + samples <= input->capacity) return kRtOk;
  if (settings.useExternalVad != 1) return kAqcBufferFull;
  uint64_t capacity = input->capacity;
  while (capacity < kept + samples) capacity *= 2;
  // The limit keeps (capacity + 1) x 2 within 32 bits: at 2^31 - 2 samples it is 2^32 - 2 bytes.
  if (capacity > kMaxBufferSamples) return kAqcNoBufferMemory;
  int16_t* grown = AllocSamples(input->runtime, (capacity + 1) * 2);
  if (grown == nullptr) return kAqcNoBufferMemory;
  // The consumed samples are copied too, since Append still shifts by `consumed` afterwards. The
  // old buffer is freed only after this copy, so a failed allocation leaves the samples in place.
  std::memcpy(grown, input->buffer, static_cast<size_t>(input->bufferedSamples) * 2);
  RtFree(input->runtime, input->buffer);
  input->buffer = grown;
  input->writePtr = grown + input->keptSamples;
  input->capacity = static_cast<uint32_t>(capacity);
  return kRtOk;
}

int32_t Append(AqcInput* input, const AqcPiece& piece, const AqcInputSettings& settings) {
  // A consumed mark beyond the buffered samples would wrap the unsigned subtraction that gives
  // `kept`.
  if (piece.bytes == 0 || piece.bytes > input->maxPieceBytes || input->consumed > input->bufferedSamples) {
    return kRtBadArgument;
  }
  const uint32_t kept = input->bufferedSamples - input->consumed;
  const uint32_t samples = piece.bytes / 2;
  input->curBytes = piece.bytes;
  input->curStatus = piece.status;
  // Room is secured before any sample moves. A refusal leaves the buffered samples and `consumed`
  // as they were, though curBytes and curStatus already describe the refused piece.
  const int32_t room = MakeRoom(input, kept, samples, settings);
  if (room != kRtOk) return room;
  if (input->consumed > 0) {
    // The ranges may overlap, hence memmove. With 1000 buffered, 600 consumed and 128 new samples,
    // 400 move to the start, the piece goes in at 400 and 528 are buffered.
    std::memmove(input->buffer, input->buffer + input->consumed, static_cast<size_t>(kept) * 2);
    input->droppedSamples += input->consumed;
  }
  input->keptSamples = kept;
  input->writePtr = input->buffer + kept;
  // All bytes, the odd one too (it lands in the spare sample at worst).
  std::memcpy(input->writePtr, piece.data, piece.bytes);
  input->bufferedSamples = kept + samples;
  input->totalSamples += samples;
  input->consumed = 0;
  return kRtOk;
}

void SaveFront(AqcInput* input, const uint8_t* bytes, uint32_t count) {
  // Once full, the front copy stays unchanged until the counters are cleared.
  if (input->frontSaved >= input->frontBytes) return;
  const uint32_t room = input->frontBytes - input->frontSaved;
  const uint32_t take = count < room ? count : room;
  std::memcpy(reinterpret_cast<uint8_t*>(input->front) + input->frontSaved, bytes, take);
  input->frontSaved += take;
}

void SaveTail(AqcInput* input, const uint8_t* bytes, uint32_t count) {
  auto* tail = reinterpret_cast<uint8_t*>(input->tail);
  const uint32_t window = input->tailBytes;
  if (count >= window) {
    std::memcpy(tail, bytes + (count - window), window);
    input->tailSaved = window;
    return;
  }
  // Drops just enough of the oldest bytes: with a window of 1000, 900 saved and 256 new, 156 go,
  // 744 move down and the window is full again. As count is below the window here, the drop is
  // less than tailSaved.
  if (input->tailSaved + count > window) {
    const uint32_t drop = input->tailSaved + count - window;
    std::memmove(tail, tail + drop, input->tailSaved - drop);
    input->tailSaved -= drop;
  }
  std::memcpy(tail + input->tailSaved, bytes, count);
  input->tailSaved += count;
}

}  // namespace

int32_t AqcInputSetup(AqcInput* input, EngineRuntime* runtime, const AqcInputSettings& settings) {
  if (input == nullptr) return kAqcMissingRecord;
  // Overwrites any buffer pointers in the record, so a record already set up must be released
  // first.
  std::memset(input, 0, sizeof *input);
  if (runtime == nullptr || settings.maxFramesTotalAppend == 0 || settings.maxFramesOnceAppend == 0) {
    return kRtBadArgument;
  }
  input->runtime = runtime;
  input->rate = settings.sampleRateHz;
  const uint64_t seconds = settings.useExternalVad == 1 ? kBufferSecondsExternalVad : kBufferSecondsOwnVad;
  const uint64_t capacity = static_cast<uint64_t>(settings.sampleRateHz) * seconds;
  // The division comes first and drops the remainder: 250 frames give 2 x 16000 = 32000 bytes, and
  // a value below 100 gives 0, which makes Append refuse every piece.
  const uint64_t maxPiece = static_cast<uint64_t>(settings.maxFramesOnceAppend / 100) * settings.sampleRateHz;
  const uint64_t frontBytes = CopyBytes(settings.frontCheckFrames, settings.frontMinFrames, settings.sampleRateHz);
  const uint64_t tailBytes = CopyBytes(settings.tailCheckFrames, settings.tailMinFrames, settings.sampleRateHz);
  if (capacity == 0 || capacity > kMaxBufferSamples || maxPiece > UINT32_MAX) return kAqcNoBufferMemory;
  if (frontBytes > UINT32_MAX || tailBytes > UINT32_MAX) return kRtNoMemory;
  input->capacity = static_cast<uint32_t>(capacity);
  input->maxPieceBytes = static_cast<uint32_t>(maxPiece);
  input->buffer = AllocSamples(runtime, (capacity + 1) * 2);
  if (input->buffer == nullptr) return kAqcNoBufferMemory;
  input->frontBytes = static_cast<uint32_t>(frontBytes);
  input->tailBytes = static_cast<uint32_t>(tailBytes);
  input->front = AllocSamples(runtime, frontBytes);
  input->tail = AllocSamples(runtime, tailBytes);
  if (input->front == nullptr || input->tail == nullptr) {
    AqcInputRelease(input);
    return kRtNoMemory;
  }
  ClearCounters(input);
  return kRtOk;
}

void AqcInputReset(AqcInput* input) {
  if (input == nullptr) return;
  ClearCounters(input);
}

void AqcInputRelease(AqcInput* input) {
  if (input == nullptr) return;
  RtFree(input->runtime, input->buffer);
  RtFree(input->runtime, input->front);
  RtFree(input->runtime, input->tail);
  // The null buffer makes a later AqcWriteAudio answer kAqcMissingRecord until the next set-up.
  input->buffer = nullptr;
  input->writePtr = nullptr;
  input->front = nullptr;
  input->tail = nullptr;
  input->frontSaved = 0;
  input->tailSaved = 0;
  input->bufferedSamples = 0;
  input->keptSamples = 0;
  input->consumed = 0;
}

int32_t AqcWriteAudio(AqcInput* input, AqcPiece* inoutPiece, const AqcInputSettings& settings) {
  if (input == nullptr || input->buffer == nullptr) return kAqcMissingRecord;
  if (inoutPiece == nullptr || inoutPiece->data == nullptr) return kRtBadArgument;
  AqcPiece& piece = *inoutPiece;

  // The flag is needed beside the sample count: pieces dropped whole by the removals leave
  // totalSamples at 0, and later ones must not be searched for a head again.
  if (input->totalSamples == 0 && input->headSniffed == 0) {
    const int32_t head = SniffHead(input, &piece);
    if (head != kRtOk) return head;
  }

  if (settings.removeFrontZero == 1 && input->zeroDone == 0) {
    RemoveLeadingZeros(input, &piece, settings);
    if (piece.bytes == 0) return kRtOk;
  }

  if (settings.removeFrontExp == 1 && input->expDone == 0) {
    // Judges what the zero removal left of the piece.
    if (AqcFrontPieceAbnormal(piece.data, piece.bytes / 2, settings.removeFrontZero == 1)) {
      input->expRemovedBytes += piece.bytes;
      // The piece that crosses the limit is still dropped: with 256-byte pieces, 17 make 4352
      // bytes, the 18th makes 4608 and ends the removal, and the 19th passes.
      if (input->expRemovedBytes > kAqcMaxFrontExpBytes) input->expDone = -1;
      piece.bytes = 0;
      return kRtOk;
    }
    input->expDone = -1;
  }

  // A failure here does not undo the cuts, flags and removed totals of the earlier steps.
  const int32_t appended = Append(input, piece, settings);
  if (appended != kRtOk) return appended;

  // Runs after the append because it works in the buffer at writePtr, and before the copies so
  // that they match what the modules read.
  if (settings.highPass == 1) AqcHighPassRun(&input->highPass, input->writePtr, piece.bytes / 2);

  // The copies take the samples as appended (filtered when the filter is
  // on).
  const auto* appendedBytes = reinterpret_cast<const uint8_t*>(input->writePtr);
  SaveFront(input, appendedBytes, piece.bytes);
  SaveTail(input, appendedBytes, piece.bytes);
  return kRtOk;
}

}  // namespace Corvane::Engines
