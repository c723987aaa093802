/*
 * Treats each byte as a complete character, so the shared run loop needs no table and no decoder
 * state here.
 */
#include "textfrontend/TfeReaderCp437.h"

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

// With no sequence to hold, the position falls behind the source by a pending character at most.
uint32_t Partial(const TfeByteReader*) { return 0; }

void Clear(TfeByteReader*) {}

void Release(ResEnv* env, TfeReader*) {
  // The size must match the one passed at creation, because the arena gives back that many bytes
  // from its top.
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeCp437Reader)), env->arena);
}

constexpr TfeReaderOps kOps = {Release, TfeByteReaderGetPos, TfeByteReaderSeek, TfeByteReaderReadRun,
                               TfeKeepInputText};
constexpr TfeByteDecoder kDecoder = {Feed, Classify, Partial, Clear};

}  // namespace

TfeReader* TfeCp437ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes) {
  TfeByteReader* reader =
      TfeByteReaderCreate(env, static_cast<uint32_t>(sizeof(TfeCp437Reader)), &kOps, kDecoder, source, classes);
  return reader != nullptr ? &reader->base : nullptr;
}

}  // namespace Corvane::TextFrontEnd
