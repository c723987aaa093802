#include "textfrontend/TfeReader.h"

#include "textfrontend/TfeInstance.h"

namespace Corvane::TextFrontEnd {

uint32_t TfeSourceGetPos(const TfeInstance* instance) { return instance->nTextReadOffset; }

void TfeSourceSeek(TfeInstance* instance, uint32_t offset) { instance->nTextReadOffset = offset; }

uint32_t TfeSourceNextChunk(const TfeInstance* instance, const uint8_t** chunk) {
  if (instance->pText == nullptr || instance->nTextReadOffset >= instance->nTextBytes) {
    *chunk = nullptr;
    return 0;
  }
  *chunk = instance->pText + instance->nTextReadOffset;
  return instance->nTextBytes - instance->nTextReadOffset;
}

void TfeSourceConsume(TfeInstance* instance, uint32_t n) { instance->nTextReadOffset += n; }

void TfeByteReaderInit(TfeByteReader* reader, const TfeReaderOps* ops, TfeInstance* source,
                       TfeClassContext* classes) {
  reader->base.ops = ops;
  reader->source = source;
  reader->classes = classes;
  reader->pendingUnit = 0;
  reader->pendingBytes = 0;
  reader->hasPending = 0;
}

uint32_t TfeByteReaderGetPos(ResEnv*, TfeReader* raw) {
  auto* reader = reinterpret_cast<TfeByteReader*>(raw);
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
  const uint32_t room = *count;
  *count = 0;
  if (env->status == 0) {
    return kTfeClassNone;
  }
  const uint8_t* chunk = nullptr;
  const uint32_t available = TfeSourceNextChunk(reader->source, &chunk);
  uint32_t used = 0;
  uint32_t written = 0;
  uint8_t runClass = kTfeClassNone;
  for (;;) {
    uint32_t unit = 0;
    uint8_t bytes = 0;
    bool complete = false;
    if (reader->hasPending != 0) {
      unit = reader->pendingUnit;
      bytes = reader->pendingBytes;
      reader->hasPending = 0;
      complete = true;
    }
    while (!complete && used < available) {
      complete = reader->feed(reader, chunk[used++], &unit, &bytes);
    }
    if (!complete) {
      break;
    }
    uint8_t internal[2] = {};
    const uint8_t charClass = reader->classify(env, reader, unit, internal);
    if (env->status == 0) {
      TfeSourceConsume(reader->source, used);
      return kTfeClassNone;
    }
    if (charClass == kTfeClassNone) {
      continue;
    }
    const uint32_t width = TfeClassWidth(charClass);
    if ((runClass != kTfeClassNone && charClass != runClass) || written + width > room) {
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
    if (charClass == kTfeClassSymbol || room - written < 2) {
      break;
    }
  }
  TfeSourceConsume(reader->source, used);
  *count = written;
  return written != 0 ? runClass : static_cast<uint8_t>(kTfeClassNone);
}

void TfeKeepInputText(ResEnv*, TfeReader*, uint8_t*, uint16_t*, uint32_t) {}

}  // namespace Corvane::TextFrontEnd
