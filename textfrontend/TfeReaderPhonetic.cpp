/*
 * Reads phonetic input by mapping each byte through a fixed table, with a run loop of its own. One
 * byte gives at most one output byte and nothing is held between calls, so the position is simply
 * the source offset and a seek has no state to clear. No class context is needed, because its runs
 * have a single class.
 */
#include "textfrontend/TfeReaderPhonetic.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint8_t kFirst = 0x28;
// Has to agree with the table's length, as TfePhoneticByte takes its upper bound from it: 0x28 +
// 121 = 0xA1 is the first byte refused.
constexpr uint32_t kEntries = 121;

// Indexed by (byte - 0x28), for 0x28-0xA0.
constexpr uint8_t kMap[kEntries] = {
    // ( ) * + , - . /
    '(', ')', 0, 0, ',', '-', '.', '/',
    // 0-9
    0, 0, 0, 0, 0xCF, 0xCD, '!', 0xCE, '?', 0xCE,
    // : ; < = > ? @
    0xCF, ';', 0, 0, 0, 'U', 'S',
    // A-Z
    0xE6, 'a', 0xC3, 0, 0xC1, 0xC5, 0, 0, 'i', 'u', 0, 0, 0, 0xC0, 0, 0xCC, 0xC6, 0xC3, 0xC3, 0xF0, 'u', 0xC7,
    0xCC, 0, 0xC4, 0xC4,
    // [ \ ] ^ _ `
    0xC1, 0, 0, 'g', 0, 0xCD,
    // a-z
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
    'w', 'x', 'y', 'z',
    // { | } ~ 0x7F
    '-', '|', '\\', 0, 0,
    // 0x80
    0,
    // 0x81-0x84 0x85-0x88 0x89-0x8C 0x8D-0x90
    'a', 'a', 'a', 'a', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i', 'o', 'o', 'o', 'o',
    // 0x91-0x98
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u',
    // 0x99-0x9C 0x9D-0xA0
    'm', 'm', 'm', 'm', 'n', 'n', 'n', 'n',
};

uint32_t GetPos(ResEnv*, TfeReader* raw) {
  return TfeSourceGetPos(reinterpret_cast<TfePhoneticReader*>(raw)->source);
}

void Seek(ResEnv*, TfeReader* raw, uint32_t offset) {
  TfeSourceSeek(reinterpret_cast<TfePhoneticReader*>(raw)->source, offset);
}

uint8_t ReadRun(ResEnv* env, TfeReader* raw, uint8_t* out, uint32_t* count) {
  auto* reader = reinterpret_cast<TfePhoneticReader*>(raw);
  TfeRunInput input{};
  if (!TfeRunBegin(env, reader->source, count, &input)) {
    return kTfeClassNone;
  }
  uint32_t written = 0;
  // The room is tested before a byte is taken, so no mapped byte is consumed without being stored.
  while (input.used < input.available && written < input.room) {
    const uint8_t mapped = TfePhoneticByte(input.chunk[input.used++]);
    if (mapped == 0) {
      // Unmapped bytes before the run are skipped; one after it is consumed too. Unmapped, two
      // mapped, unmapped uses 4 bytes and writes 2.
      if (written != 0) {
        break;
      }
      continue;
    }
    out[written++] = mapped;
  }
  return TfeRunEnd(reader->source, input, written, count, kTfeClassPhonetic);
}

void Release(ResEnv* env, TfeReader*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePhoneticReader)), env->arena);
}

constexpr TfeReaderOps kOps = {Release, GetPos, Seek, ReadRun, TfeKeepInputText};

}  // namespace

uint8_t TfePhoneticByte(uint8_t input) {
  if (input < kFirst || input >= kFirst + kEntries) {
    return 0;
  }
  return kMap[input - kFirst];
}

TfeReader* TfePhoneticReaderCreate(ResEnv* env, TfeInstance* source) {
  auto* reader = static_cast<TfePhoneticReader*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfePhoneticReader)), env->arena));
  if (reader == nullptr) {
    env->status = 0;
    return nullptr;
  }
  // The record is not zeroed on this path, so each of its fields has to be set here.
  reader->base.ops = &kOps;
  reader->source = source;
  return &reader->base;
}

}  // namespace Corvane::TextFrontEnd
