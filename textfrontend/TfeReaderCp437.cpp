#include "textfrontend/TfeReaderCp437.h"

#include <cstring>

namespace Corvane::TextFrontEnd {

namespace {

bool Feed(TfeByteReader*, uint8_t b, uint32_t* unit, uint8_t* bytes) {
  *unit = b;
  *bytes = 1;
  return true;
}

uint8_t Classify(ResEnv*, TfeByteReader*, uint32_t unit, uint8_t* out) {
  return TfeAsciiClass(static_cast<uint8_t>(unit), out);
}

uint32_t Partial(const TfeByteReader*) { return 0; }

void Clear(TfeByteReader*) {}

void Release(ResEnv* env, TfeReader*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeCp437Reader)), env->arena);
}

constexpr TfeReaderOps kOps = {Release, TfeByteReaderGetPos, TfeByteReaderSeek, TfeByteReaderReadRun,
                               TfeKeepInputText};

}  // namespace

TfeReader* TfeCp437ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes) {
  auto* reader = static_cast<TfeCp437Reader*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfeCp437Reader)), env->arena));
  if (reader == nullptr) {
    env->status = 0;
    return nullptr;
  }
  std::memset(static_cast<void*>(reader), 0, sizeof(TfeCp437Reader));
  TfeByteReaderInit(&reader->byte, &kOps, source, classes);
  reader->byte.feed = Feed;
  reader->byte.classify = Classify;
  reader->byte.partialBytes = Partial;
  reader->byte.clearPartial = Clear;
  return &reader->byte.base;
}

}  // namespace Corvane::TextFrontEnd
