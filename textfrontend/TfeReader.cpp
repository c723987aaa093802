/*
 * Holds the text source's cursor and the run loop that byte-oriented readers share. A run takes
 * the unread bytes in TfeRunBegin, passes them one at a time to the decoder's feed, hands
 * completed units to classify, and advances the source in TfeRunEnd. The source offset can
 * therefore be ahead of what was handed out: a partial sequence stays in the decoder and a
 * character that did not fit its run stays pending. GetPos subtracts both, and Seek discards both.
 */
#include "textfrontend/TfeReader.h"

#include <cstring>

#include "textfrontend/TfeInstance.h"

namespace Corvane::TextFrontEnd {

uint32_t TfeSourceGetPos(const TfeInstance* instance) { return instance->nTextReadOffset; }

void TfeSourceSeek(TfeInstance* instance, uint32_t offset) { instance->nTextReadOffset = offset; }

uint32_t TfeSourceNextChunk(const TfeInstance* instance, const uint8_t** chunk) {
  // The offset is tested before the subtraction below, which would wrap if a seek went past the
  // end.
  if (instance->pText == nullptr || instance->nTextReadOffset >= instance->nTextBytes) {
    *chunk = nullptr;
    return 0;
  }
  *chunk = instance->pText + instance->nTextReadOffset;
  return instance->nTextBytes - instance->nTextReadOffset;
}

void TfeSourceConsume(TfeInstance* instance, uint32_t n) { instance->nTextReadOffset += n; }

bool TfeRunBegin(ResEnv* env, const TfeInstance* source, uint32_t* count, TfeRunInput* input) {
  // *count is both input and output, so the room has to be read before it is cleared.
  input->room = *count;
  *count = 0;
  input->used = 0;
  input->chunk = nullptr;
  input->available = 0;
  if (env->status == 0) {
    return false;
  }
  input->available = TfeSourceNextChunk(source, &input->chunk);
  return true;
}

uint8_t TfeRunEnd(TfeInstance* source, const TfeRunInput& input, uint32_t written, uint32_t* count,
                  uint8_t runClass) {
  TfeSourceConsume(source, input.used);
  *count = written;
  return written != 0 ? runClass : static_cast<uint8_t>(kTfeClassNone);
}

TfeByteReader* TfeByteReaderCreate(ResEnv* env, uint32_t recordBytes, const TfeReaderOps* ops,
                                   const TfeByteDecoder& decoder, TfeInstance* source, TfeClassContext* classes) {
  auto* reader = static_cast<TfeByteReader*>(Evaluation::YatArenaAllocTop(recordBytes, env->arena));
  if (reader == nullptr) {
    env->status = 0;
    return nullptr;
  }
  // Clears the whole derived record, so a decoder's lead byte and table pointers start at zero.
  std::memset(static_cast<void*>(reader), 0, recordBytes);
  reader->base.ops = ops;
  reader->source = source;
  reader->classes = classes;
  reader->feed = decoder.feed;
  reader->classify = decoder.classify;
  reader->partialBytes = decoder.partialBytes;
  reader->clearPartial = decoder.clearPartial;
  return reader;
}

uint32_t TfeByteReaderGetPos(ResEnv*, TfeReader* raw) {
  auto* reader = reinterpret_cast<TfeByteReader*>(raw);
  // With the source at 5 and a two-byte character pending, held is 2 and the position is 3.
  const uint32_t held = reader->partialBytes(reader) + (reader->hasPending != 0 ? reader->pendingBytes : 0u);
  const uint32_t offset = TfeSourceGetPos(reader->source);
  return offset >= held ? offset - held : 0;
}

void TfeByteReaderSeek(ResEnv*, TfeReader* raw, uint32_t offset) {
  auto* reader = reinterpret_cast<TfeByteReader*>(raw);
  TfeSourceSeek(reader->source, offset);
  reader->clearPartial(reader);
  reader->hasPending = 0;
  reader->pendingBytes = 0;
  reader->pendingUnit = 0;
}

uint8_t TfeByteReaderReadRun(ResEnv* env, TfeReader* raw, uint8_t* out, uint32_t* count) {
  auto* reader = reinterpret_cast<TfeByteReader*>(raw);
  TfeRunInput input{};
  if (!TfeRunBegin(env, reader->source, count, &input)) {
    return kTfeClassNone;
  }
  uint32_t written = 0;
  uint8_t runClass = kTfeClassNone;
  for (;;) {
    uint32_t unit = 0;
    uint8_t bytes = 0;
    bool complete = false;
    // The pending character's bytes were consumed by an earlier run, so input.used does not move
    // for it.
    if (reader->hasPending != 0) {
      unit = reader->pendingUnit;
      bytes = reader->pendingBytes;
      reader->hasPending = 0;
      complete = true;
    }
    while (!complete && input.used < input.available) {
      complete = reader->feed(reader, input.chunk[input.used++], &unit, &bytes);
    }
    // The input ended, perhaps inside a sequence, which the decoder keeps for the next call.
    if (!complete) {
      break;
    }
    uint8_t internal[2] = {};
    const uint8_t charClass = reader->classify(env, reader, unit, internal);
    if (env->status == 0) {
      return TfeRunEnd(reader->source, input, 0, count, kTfeClassNone);
    }
    // A character without a class is skipped and does not split the run.
    if (charClass == kTfeClassNone) {
      continue;
    }
    const uint32_t width = TfeClassWidth(charClass);
    if ((runClass != kTfeClassNone && charClass != runClass) || written + width > input.room) {
      // Kept for the next run; GetPos counts it as not read.
      reader->pendingUnit = unit;
      reader->pendingBytes = bytes;
      reader->hasPending = 1;
      break;
    }
    runClass = charClass;
    for (uint32_t i = 0; i < width; ++i) {
      out[written + i] = internal[i];
    }
    written += width;
    // A symbol ends its run at once, so a symbol run holds one character. Otherwise stopping below
    // 2 free bytes leaves space for either width: two-byte characters in a room of 5 stop at 4.
    if (charClass == kTfeClassSymbol || input.room - written < 2) {
      break;
    }
  }
  return TfeRunEnd(reader->source, input, written, count, runClass);
}

void TfeKeepInputText(ResEnv*, TfeReader*, uint8_t*, uint16_t*, uint32_t) {}

}  // namespace Corvane::TextFrontEnd
