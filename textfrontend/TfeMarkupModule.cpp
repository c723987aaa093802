/*
 * Turns one markup run into settings by sending events down a listener chain. The router works
 * through two operation tables: the module's accepts requests and opens sessions, and the
 * session's passes each markup run to the tag table. Both objects are arena blocks given back by
 * size alone, so a session must be released before its module, and whatever lies above either must
 * go first.
 */
#include "textfrontend/TfeMarkupModule.h"

#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kOn = 0xFFFFFFFFu;
constexpr uint32_t kTaken = 0xFFFFFFFFu;
// '［' letter digit '］'.
constexpr uint32_t kLetterDigitBytes = 6;
// '［' letter '］'.
constexpr uint32_t kLetterBytes = 5;
// CanHandle's answer for markup runs.
constexpr uint8_t kMarkupPriority = 2;

// `base` must stay the first member: OpenSession hands out its address and Process casts that back
// to the whole session.
struct MarkupSession {
  TfeSession base;
  TfeMarkupModule* module;
};

// One event of a tag: the key and the value for each N from 0 to count - 1.
struct TagEvent {
  uint8_t letter;
  uint8_t count;
  const char* key;
  // Indexed by N; entries from `count` on are not read. [o0] sends 1 and [o1] sends 0.
  uint32_t values[4];
};

// The tags that send one number; [d], [g] and [w] are handled apart.
constexpr TagEvent kTagEvents[] = {
    {'b', 2, kTfeKeyReadPunctuation, {0, kOn, 0, 0}},
    {'f', 3, kTfeKeyStyle, {0, 1, 2, 0}},
    {'h', 3, kTfeKeyWordPronunciation, {0, 1, 2, 0}},
    {'j', 2, kTfeKeyTaiwanRules, {0, kOn, 0, 0}},
    {'k', 4, kTfeKeyUserMode, {0, 1, 2, 3}},
    {'n', 3, kTfeKeyNumberStrategy, {0, 1, 2, 0}},
    {'o', 2, kTfeKeyEnglishZero, {1, 0, 0, 0}},
    {'r', 2, kTfeKeyNameReading, {0, kOn, 0, 0}},
    {'y', 2, kTfeKeyChineseOne, {0, 1, 0, 0}},
    {'z', 2, kTfeKeyGivenProsody, {0, kOn, 0, 0}},
};

constexpr uint8_t kLanguageTags = 4;

bool Send(ResEnv* env, TfeListener* const* chain, const char* key, TfeEventValue value) {
  TfeNotify(env, chain, key, value);
  return env->status != 0;
}

TfeMarkupModule* ModuleOf(TfeProcessingModule* module) { return reinterpret_cast<TfeMarkupModule*>(module); }

void ReleaseModule(ResEnv* env, TfeProcessingModule*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeMarkupModule)), env->arena);
}

uint8_t CanHandle(ResEnv*, TfeProcessingModule*, TfeRequestKind kind, uint32_t) {
  return kind == TfeRequestKind::kMarkup ? kMarkupPriority : 0;
}

void ReleaseSession(ResEnv* env, TfeSession*) {
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(MarkupSession)), env->arena);
}

void Begin(ResEnv*, TfeSession*, uint8_t*, uint32_t) {}

void End(ResEnv*, TfeSession*) {}

uint32_t Process(ResEnv* env, TfeSession* session, TfeRunKind kind, const uint8_t* text, uint32_t length) {
  if (kind != TfeRunKind::kMarkup) {
    return 0;
  }
  const TfeMarkupModule* module = reinterpret_cast<MarkupSession*>(session)->module;
  // The mode byte is read through the pointer for each run, so [d] sends its present value.
  return TfeMarkupSendTagEvents(env, module->pListeners, *module->pDefaultUserMode, text, length);
}

constexpr TfeSessionOps kSessionOps = {ReleaseSession, Begin, Process, End};

TfeSession* OpenSession(ResEnv* env, TfeProcessingModule* module) {
  auto* session = static_cast<MarkupSession*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(MarkupSession)), env->arena));
  if (session == nullptr) {
    return nullptr;
  }
  session->base.ops = &kSessionOps;
  session->module = ModuleOf(module);
  return &session->base;
}

constexpr TfeProcessingModuleOps kModuleOps = {ReleaseModule, CanHandle, OpenSession};

}  // namespace

uint32_t TfeMarkupSendTagEvents(ResEnv* env, TfeListener* const* chain, uint8_t defaultUserMode, const uint8_t* text,
                                uint32_t length) {
  // A shorter run has no letter between the two-byte brackets; past this check text[2] and text[3]
  // can be read.
  if (length < kLetterBytes) {
    return kTaken;
  }
  const uint8_t letter = text[2];
  if (letter == 'd') {
    // Style goes back to 1, user mode to the instance's default and the others to 0. When a
    // listener clears the status partway, the events already sent are not undone.
    const struct {
      const char* key;
      uint32_t value;
    } resets[] = {
        {kTfeKeyReadPunctuation, 0}, {kTfeKeyStyle, 1},           {kTfeKeyNumberStrategy, 0},
        {kTfeKeyNameReading, 0},     {kTfeKeyGivenProsody, 0},    {kTfeKeyWordPronunciation, 0},
        {kTfeKeyUserMode, defaultUserMode},
    };
    for (const auto& reset : resets) {
      if (!Send(env, chain, reset.key, TfeNumber(reset.value))) {
        return 0;
      }
    }
    return kTaken;
  }
  if (letter == 'w') {
    if (length == kLetterBytes && !Send(env, chain, kTfeKeyDisableL3, TfeNumber(0))) {
      return 0;
    }
    return kTaken;
  }
  // The tags below need exactly one byte between the letter and '］', so text[3] is that byte and
  // not part of the bracket.
  if (length != kLetterDigitBytes) {
    return kTaken;
  }
  // '2' is 0x32 and gives 2. N can reach 15, so its range is checked before it indexes a table.
  const uint32_t n = text[3] & 0x0Fu;
  if (letter == 'g') {
    if (n >= kLanguageTags) {
      return kTaken;
    }
    if (!Send(env, chain, kTfeKeyLanguage, TfePointer(kTfeLanguageVectors[n]))) {
      return 0;
    }
    // [g0] sends no internal-language event; [g1] to [g3] send the same vector under both keys.
    if (n >= 1 && !Send(env, chain, kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[n]))) {
      return 0;
    }
    return kTaken;
  }
  for (const TagEvent& event : kTagEvents) {
    if (event.letter == letter) {
      // A known letter with N out of range is taken without an event: for [f3], 3 < 3 fails and
      // the loop ends.
      if (n < event.count && !Send(env, chain, event.key, TfeNumber(event.values[n]))) {
        return 0;
      }
      break;
    }
  }
  return kTaken;
}

TfeProcessingModule* TfeMarkupModuleCreate(ResEnv* env, TfeListener* const* chain, const uint8_t* defaultUserMode) {
  auto* module = static_cast<TfeMarkupModule*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfeMarkupModule)), env->arena));
  if (module == nullptr) {
    env->status = 0;
    return nullptr;
  }
  module->base.ops = &kModuleOps;
  // Both pointers are kept, so the chain head and the mode byte must outlive the module.
  module->pListeners = chain;
  module->pDefaultUserMode = defaultUserMode;
  return &module->base;
}

}  // namespace Corvane::TextFrontEnd
