/*
 * Decodes UTF-8 one byte at a time for the shared byte reader. A lead byte sets how many
 * continuation bytes Feed expects, each of those adds six bits, and the last one hands out the
 * character with its byte count. Classify then filters out values beyond Unicode, so Feed itself
 * reports them like any other character.
 */
#include "textfrontend/TfeReaderUtf8.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kTooLarge = kMaxCodePoint + 1;

TfeUtf8Reader* Utf8(TfeByteReader* reader) { return reinterpret_cast<TfeUtf8Reader*>(reader); }

bool Feed(TfeByteReader* raw, uint8_t b, uint32_t* unit, uint8_t* bytes) {
  TfeUtf8Reader* reader = Utf8(raw);
  if (b < 0x80) {
    reader->readBytes = 0;
    reader->expected = 0;
    *unit = b;
    *bytes = 1;
    return true;
  }
  if (b >= 0xC0) {
    // Ones after the top bit before the first zero: 1 (110xxxxx) to 7 (0xFF).
    uint8_t ones = 0;
    // For E4 (11100100) this counts 2, and the mask 0x0F below keeps 4. With B8 and AD the value
    // grows to 0x138 and then 0x4E2D.
    while (ones < 7 && (b & (0x40u >> ones)) != 0) {
      ++ones;
    }
    reader->expected = ones;
    reader->readBytes = 1;
    reader->codePoint = ones < 7 ? (b & (0x3Fu >> ones)) : 0u;
    return false;
  }
  // No sequence is open, so the stray byte changes no state.
  if (reader->expected == 0) {
    return false;
  }
  // Six more bits; a value that would pass U+10FFFF stays at kTooLarge.
  if (reader->codePoint > (kMaxCodePoint >> 6)) {
    // The limit is exact: 0x43FF still takes six bits to reach 0x10FFFF, while 0x4400 would give
    // 0x110000. kTooLarge is itself above the limit, so later bytes leave it there.
    reader->codePoint = kTooLarge;
  } else {
    reader->codePoint = (reader->codePoint << 6) | (b & 0x3Fu);
  }
  ++reader->readBytes;
  if (--reader->expected != 0) {
    return false;
  }
  *unit = reader->codePoint;
  *bytes = reader->readBytes;
  // expected is already 0 here, and the next lead byte overwrites codePoint.
  reader->readBytes = 0;
  return true;
}

uint8_t Classify(ResEnv* env, TfeByteReader* raw, uint32_t unit, uint8_t* out) {
  // Catches the kTooLarge marker before any class lookup.
  if (unit > kMaxCodePoint) {
    return kTfeClassNone;
  }
  return TfeClassifyChar(env, raw->classes, unit, out);
}

// Counts the lead byte too; 0 when no character is unfinished.
uint32_t Partial(const TfeByteReader* raw) { return reinterpret_cast<const TfeUtf8Reader*>(raw)->readBytes; }

void Clear(TfeByteReader* raw) {
  TfeUtf8Reader* reader = Utf8(raw);
  reader->readBytes = 0;
  reader->expected = 0;
  reader->codePoint = 0;
}

void Release(ResEnv* env, TfeReader*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeUtf8Reader)), env->arena);
}

constexpr TfeReaderOps kOps = {Release, TfeByteReaderGetPos, TfeByteReaderSeek, TfeByteReaderReadRun,
                               TfeKeepInputText};
constexpr TfeByteDecoder kDecoder = {Feed, Classify, Partial, Clear};

}  // namespace

TfeReader* TfeUtf8ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes) {
  TfeByteReader* reader =
      TfeByteReaderCreate(env, static_cast<uint32_t>(sizeof(TfeUtf8Reader)), &kOps, kDecoder, source, classes);
  return reader != nullptr ? &reader->base : nullptr;
}

}  // namespace Corvane::TextFrontEnd
