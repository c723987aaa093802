#include "textfrontend/TfePunctuationModule.h"

#include <cstring>

#include "textfrontend/TfeGbkToBig5.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeSentence.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kTaken = 0xFFFFFFFFu;
constexpr uint32_t kStateSentenceClosed = 2;
constexpr uint16_t kBig5CodePage = 950;
constexpr uint32_t kSymbolBytes = 2;

enum class SymbolClass : uint8_t { kPlain, kSentenceEnd, kClauseEnd, kDash, kIgnored };

constexpr uint16_t kIgnoredCode = 0xDC87;
constexpr uint16_t kSentenceEnds[] = {0xA1A3, 0xA1AD, 0xA3A1, 0xA3AE, 0xA3BF};
constexpr uint16_t kClauseEnds[] = {0xA3AC, 0xA3BA, 0xA3BB, 0xA1C3, 0x2020};
constexpr uint16_t kDashes[] = {0xA1AA, 0xA3AD};

// Plain forms outside the full-width ASCII row.
constexpr uint16_t kIdeographicSpace = 0xA1A1;
constexpr uint16_t kDollar = 0xA1E7;
constexpr uint16_t kCodeA2E7 = 0xA2E7;
constexpr uint8_t kCodeA2E7Plain = 0x80;
constexpr uint8_t kFullWidthLead = 0xA3;
// Full-width ASCII: the trail byte XOR 0x80 in [0x20, 0x80] is the plain
// byte.
constexpr uint8_t kFullWidthXor = 0x80;
constexpr uint8_t kPlainFirst = 0x20;
constexpr uint8_t kPlainLast = 0x80;
// '／' keeps its plain form '/' and still sets the other-run flag.
constexpr uint16_t kFullWidthSlash = 0xA3AF;

struct Session {
  TfeSession base;
  TfePunctuationModule* module;
};

template <uint32_t N>
bool In(const uint16_t (&codes)[N], uint16_t code) {
  for (uint16_t c : codes) {
    if (c == code) {
      return true;
    }
  }
  return false;
}

SymbolClass Classify(uint16_t code) {
  if (code == kIgnoredCode) {
    return SymbolClass::kIgnored;
  }
  if (In(kSentenceEnds, code)) {
    return SymbolClass::kSentenceEnd;
  }
  if (In(kClauseEnds, code)) {
    return SymbolClass::kClauseEnd;
  }
  if (In(kDashes, code)) {
    return SymbolClass::kDash;
  }
  return SymbolClass::kPlain;
}

// The plain form of a symbol, or false when it has none.
bool PlainForm(uint16_t code, uint8_t* plain) {
  if (code == kIdeographicSpace) {
    *plain = ' ';
    return true;
  }
  if (code == kDollar) {
    *plain = '$';
    return true;
  }
  if (code == kCodeA2E7) {
    *plain = kCodeA2E7Plain;
    return true;
  }
  if ((code >> 8) == kFullWidthLead) {
    const auto b = static_cast<uint8_t>((code & 0xFF) ^ kFullWidthXor);
    if (b >= kPlainFirst && b <= kPlainLast) {
      *plain = b;
      return true;
    }
  }
  return false;
}

void SetFlags(TfeInstance* instance, uint16_t flags) {
  instance->nRunFlags = static_cast<uint16_t>(instance->nRunFlags | flags);
}

// A last 0xFF goes (the sentence mark takes its place); otherwise a
// boundary is appended unless one ends the list already.
void AddBoundary(TfeSentence* record) {
  if (record->nPhoneCount > kTfeMaxPhones) {
    return;
  }
  if (record->nPhoneCount != 0) {
    uint16_t& last = record->anPhone[record->nPhoneCount - 1];
    if (last == kTfeDroppedBreak) {
      last = 0;
      --record->nPhoneCount;
      return;
    }
    if (last == kTfeBoundary) {
      return;
    }
  }
  if (record->nPhoneCount < kTfeMaxPhones) {
    record->anPhone[record->nPhoneCount++] = kTfeBoundary;
  }
}

void AppendNormByte(TfeSentence* record, uint8_t byte, bool countChar) {
  record->abNormText[record->nNormTextLen++] = byte;
  if (countChar) {
    ++record->nNormTextChars;
  }
}

enum class Appended : uint8_t { kDone, kFull, kFailed };

// Past 200 bytes of abNormText nothing more is written: run flag 0x1 and
// the run is not taken. The rule holds with both phone sets, so that no run
// of symbols can pass the 264 bytes of abNormText (with the internal bytes
// a symbol adds two, with a quote's space two as well).
bool Full(TfeInstance* instance, const TfeSentence* record) {
  if (record->nNormTextLen + 1u > kTfePunctuationTextLimit) {
    SetFlags(instance, kTfeRunFlagWordsFull);
    return true;
  }
  return false;
}

// The internal bytes, and their Big5 form in the saved Big5 bytes while
// the default input code page is 950. Only what fits the 254 saved bytes is
// copied and counted; a cut sets run flag 0x1 (the symbol itself is still
// written).
Appended AppendInternal(ResEnv* env, TfeInstance* instance, TfeSentence* record, const uint8_t* symbol) {
  if (Full(instance, record)) {
    return Appended::kFull;
  }
  AppendNormByte(record, symbol[0], false);
  AppendNormByte(record, symbol[1], false);
  if (instance->nDefaultCodePage != kBig5CodePage) {
    return Appended::kDone;
  }
  const uint32_t count = instance->big5Count < kTfeMaxBig5Bytes ? instance->big5Count : kTfeMaxBig5Bytes;
  const uint32_t room = kTfeMaxBig5Bytes - count;
  const uint32_t copied = room < kSymbolBytes ? room : kSymbolBytes;
  if (copied < kSymbolBytes) {
    SetFlags(instance, kTfeRunFlagWordsFull);
  }
  if (copied == 0) {
    return Appended::kDone;
  }
  // The symbol is turned into Big5 before the copy, so that a cut keeps the
  // Big5 lead byte.
  uint8_t big5[kSymbolBytes] = {symbol[0], symbol[1]};
  if (!TfeGbkToBig5(env, instance->pSpecialSection, big5, kSymbolBytes)) {
    return Appended::kFailed;
  }
  std::memcpy(instance->big5Bytes + count, big5, copied);
  instance->big5Count = static_cast<uint8_t>(count + copied);
  return Appended::kDone;
}

// The plain form with the English phone set. False when the record is full.
bool AppendPlain(TfeInstance* instance, TfeSentence* record, uint16_t code) {
  if (Full(instance, record)) {
    return false;
  }
  uint8_t plain = 0;
  if (!PlainForm(code, &plain)) {
    SetFlags(instance, kTfeRunFlagOtherRun);
    return true;
  }
  if (code == kFullWidthSlash) {
    SetFlags(instance, kTfeRunFlagOtherRun);
  }
  uint8_t* open = plain == '"' ? &instance->openDoubleQuote : plain == '\'' ? &instance->openSingleQuote : nullptr;
  if (open != nullptr) {
    *open = *open == 0 ? 1 : 0;
    if (*open != 0 && record->nNormTextLen != 0) {
      AppendNormByte(record, ' ', true);
    }
  }
  AppendNormByte(record, plain, true);
  return true;
}

uint32_t Process(ResEnv* env, TfeSession* session, TfeRunKind kind, const uint8_t* text, uint32_t length) {
  if (kind != TfeRunKind::kSymbol || text == nullptr || length < kSymbolBytes) {
    return 0;
  }
  auto* instance = static_cast<TfeInstance*>(env->ownerInstance);
  if (instance == nullptr || instance->pRecord == nullptr) {
    return 0;
  }
  TfeSentence* record = instance->pRecord;
  const auto code = static_cast<uint16_t>((text[0] << 8) | text[1]);
  const SymbolClass symbolClass = Classify(code);
  if (symbolClass == SymbolClass::kIgnored) {
    return kTaken;
  }
  if (symbolClass == SymbolClass::kSentenceEnd || symbolClass == SymbolClass::kClauseEnd) {
    if (symbolClass == SymbolClass::kClauseEnd) {
      record->bContinued = 1;
    }
    TfeNotify(env, reinterpret_cast<Session*>(session)->module->pChain, kTfeKeyState,
              TfeNumber(kStateSentenceClosed));
    if (env->status == 0) {
      return 0;
    }
  }
  if (symbolClass != SymbolClass::kPlain) {
    AddBoundary(record);
  }
  if (env->ownerBytes[kTfeEnvPhoneSetFlagByte] == 0) {
    return AppendInternal(env, instance, record, text) == Appended::kDone ? kTaken : 0;
  }
  return AppendPlain(instance, record, code) ? kTaken : 0;
}

void ReleaseSession(ResEnv* env, TfeSession*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(Session)), env->arena);
}

void Begin(ResEnv*, TfeSession*, uint8_t*, uint32_t) {}
void End(ResEnv*, TfeSession*) {}

const TfeSessionOps kSessionOps = {ReleaseSession, Begin, Process, End};

uint8_t CanHandle(ResEnv*, TfeProcessingModule*, TfeRequestKind kind, uint32_t) {
  return kind == TfeRequestKind::kSymbol ? kTfePunctuationPriority : 0;
}

TfeSession* OpenSession(ResEnv* env, TfeProcessingModule* module) {
  auto* session =
      static_cast<Session*>(Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(Session)), env->arena));
  if (session == nullptr) {
    return nullptr;
  }
  session->base.ops = &kSessionOps;
  session->module = reinterpret_cast<TfePunctuationModule*>(module);
  return &session->base;
}

void ReleaseModule(ResEnv* env, TfeProcessingModule*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePunctuationModule)), env->arena);
}

const TfeProcessingModuleOps kModuleOps = {ReleaseModule, CanHandle, OpenSession};

}  // namespace

TfePunctuationModule* TfePunctuationModuleCreate(ResEnv* env, TfeListener** chain) {
  auto* module = static_cast<TfePunctuationModule*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfePunctuationModule)), env->arena));
  if (module == nullptr) {
    env->status = 0;
    return nullptr;
  }
  std::memset(static_cast<void*>(module), 0, sizeof(TfePunctuationModule));
  module->base.ops = &kModuleOps;
  module->pChain = chain;
  return module;
}

void TfePunctuationModuleRelease(ResEnv* env, TfePunctuationModule* module) {
  if (module != nullptr) {
    module->base.ops->release(env, &module->base);
  }
}

}  // namespace Corvane::TextFrontEnd
