/*
 * Decodes Big5 input for the shared run loop. Feed joins lead and trail bytes into a tagged pair,
 * and Classify turns the pair into a code point through the main table, then the exception table,
 * before asking for its class. The lead byte lives in the reader, so a pair may be split between
 * two runs. In the other direction, ToInputText copies back Big5 bytes saved in the instance and
 * converts nothing.
 */
#include "textfrontend/TfeReaderBig5.h"

#include <cstring>

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

namespace {

// Lies above the 16 bits of a pair, so a pair cannot be taken for a single byte: A4 40 becomes
// 0x0100A440.
constexpr uint32_t kPairTag = 1u << 24;

TfeBig5Reader* Big5(TfeByteReader* reader) { return reinterpret_cast<TfeBig5Reader*>(reader); }

bool Feed(TfeByteReader* raw, uint8_t b, uint32_t* unit, uint8_t* bytes) {
  TfeBig5Reader* reader = Big5(raw);
  if (reader->lead != 0) {
    const uint8_t lead = reader->lead;
    reader->lead = 0;
    if (b >= 0x40 && b <= 0xFE) {
      *unit = kPairTag | (static_cast<uint32_t>(lead) << 8) | b;
      *bytes = 2;
      return true;
    }
    // Neither the lead nor this byte gives a unit.
    return false;
  }
  if (b >= 0x81 && b <= 0xFE) {
    reader->lead = b;
    return false;
  }
  *unit = b;
  *bytes = 1;
  return true;
}

uint32_t PairCodePoint(ResEnv* env, TfeBig5Reader* reader, uint8_t lead, uint8_t trail) {
  if (reader->main == nullptr) {
    return 0;
  }
  // For A4 40 this is 35 * 191 + 0 = 6685, read at byte 13370. Feed's ranges keep the index within
  // 0 to 24065.
  const uint32_t index = (lead - 0x81u) * 191u + (trail - 0x40u);
  const uint16_t codePoint = TfeSectionU16(env, reader->main, 2 * index);
  // A zero from a failed read must not be taken for an unmapped pair, hence the status test before
  // the exceptions.
  if (codePoint != 0 || env->status == 0 || reader->exceptions == nullptr) {
    return codePoint;
  }
  const uint32_t n = reader->exceptionCount;
  const uint16_t key = static_cast<uint16_t>(lead | (trail << 8));
  for (uint32_t i = 0; i < n; ++i) {
    // The keys follow the code points: with n = 3, key 1 is at byte 18 and its code point at byte
    // 8.
    if (TfeSectionU16(env, reader->exceptions, 4 + 4 * n + 2 * i) == key) {
      return TfeSectionU32(env, reader->exceptions, 4 + 4 * i);
    }
    if (env->status == 0) {
      return 0;
    }
  }
  return 0;
}

uint8_t Classify(ResEnv* env, TfeByteReader* raw, uint32_t unit, uint8_t* out) {
  if ((unit & kPairTag) == 0) {
    return TfeClassifyChar(env, raw->classes, unit, out);
  }
  const uint32_t codePoint = PairCodePoint(env, Big5(raw), static_cast<uint8_t>((unit >> 8) & 0xFF),
                                           static_cast<uint8_t>(unit & 0xFF));
  if (codePoint == 0 || env->status == 0) {
    return kTfeClassNone;
  }
  return TfeClassifyChar(env, raw->classes, codePoint, out);
}

uint32_t Partial(const TfeByteReader* raw) {
  return reinterpret_cast<const TfeBig5Reader*>(raw)->lead != 0 ? 1u : 0u;
}

void Clear(TfeByteReader* raw) { Big5(raw)->lead = 0; }

void Release(ResEnv* env, TfeReader* raw) {
  auto* reader = reinterpret_cast<TfeBig5Reader*>(raw);
  // Create also calls this for a half-built reader, so either section may be null.
  if (reader->exceptions != nullptr) {
    Evaluation::ResFreeStream(env, reader->exceptions);
  }
  if (reader->main != nullptr) {
    Evaluation::ResFreeStream(env, reader->main);
  }
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeBig5Reader)), env->arena);
}

// The saved Big5 bytes of the sentence go over the start of the text.
void ToInputText(ResEnv* env, TfeReader* raw, uint8_t* text, uint16_t*, uint32_t room) {
  auto* reader = reinterpret_cast<TfeBig5Reader*>(raw);
  const TfeInstance* instance = reader->byte.source;
  (void)env;
  uint32_t n = instance->big5Count;
  // Both limits apply before the copy: the saved bytes' maximum, then the caller's room.
  if (n > kTfeMaxBig5Bytes) {
    n = kTfeMaxBig5Bytes;
  }
  if (n > room) {
    n = room;
  }
  std::memcpy(text, instance->big5Bytes, n);
}

constexpr TfeReaderOps kOps = {Release, TfeByteReaderGetPos, TfeByteReaderSeek, TfeByteReaderReadRun, ToInputText};
constexpr TfeByteDecoder kDecoder = {Feed, Classify, Partial, Clear};

}  // namespace

TfeReader* TfeBig5ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes,
                               Evaluation::ResPackageSet* packages) {
  auto* reader = reinterpret_cast<TfeBig5Reader*>(
      TfeByteReaderCreate(env, static_cast<uint32_t>(sizeof(TfeBig5Reader)), &kOps, kDecoder, source, classes));
  if (reader == nullptr) {
    return nullptr;
  }
  reader->main = Evaluation::ResFindSection(packages, env, kTfeBig5MainGuid);
  if (reader->main != nullptr) {
    // n code points and n keys.
    reader->exceptions = TfeOpenCountedTable(env, packages, kTfeBig5ExceptionGuid, 6, &reader->exceptionCount);
  }
  // Success depends on env->status and not on the tables: without a main table the reader still
  // works, but its pairs get no class.
  if (env->status == 0) {
    Release(env, &reader->byte.base);
    return nullptr;
  }
  return &reader->byte.base;
}

}  // namespace Corvane::TextFrontEnd
