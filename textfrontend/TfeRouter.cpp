#include "textfrontend/TfeRouter.h"

#include <cstring>
#include <new>

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeSentence.h"
#include "textfrontend/TfeSymbolReadings.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kOn = 0xFFFFFFFFu;
constexpr uint8_t kChinese = 0;
constexpr uint8_t kEnglish = 1;
// The language byte while no "内部使用语种" has been heard.
constexpr uint8_t kNoLanguage = 0xFF;

// Positions in kTfeRouterRequests.
constexpr uint32_t kMarkupSlot = 0;
constexpr uint32_t kRequest2Slot = 1;
constexpr uint32_t kSymbolSlot = 2;
constexpr uint32_t kChineseSlot = 3;
constexpr uint32_t kEnglishSlot = 4;

constexpr uint8_t kNumberedLead = 0xA2;
// "。" and "．", put around a number with a full stop.
constexpr uint8_t kIdeographicFullStop[2] = {0xA1, 0xA3};
constexpr uint8_t kFullWidthFullStop[2] = {0xA3, 0xAE};
// The symbols whose readings depend on the settings.
constexpr uint16_t kHash = 0xA3A3;          // ＃
constexpr uint16_t kAsterisk = 0xA3AA;      // ＊
constexpr uint16_t kBackslash = 0xA3DC;     // ＼
constexpr uint16_t kVerticalLine = 0xA3FC;  // ｜
constexpr uint16_t kSlash = 0xA3AF;         // ／
constexpr uint16_t kTilde = 0xA1AB;         // ～

uint32_t Rounded(uint32_t size) {
  return (size + Evaluation::kYatArenaAlign - 1) / Evaluation::kYatArenaAlign * Evaluation::kYatArenaAlign;
}

// The page begins with the arena header of its own region; the rest up to
// the page's end serves the sessions (from the top) and the scratch block.
YatArena* PageRegion(const TfeRouter* router) { return reinterpret_cast<YatArena*>(router->pPage); }

// While linked, every top allocation of the arena (the sessions' own)
// comes from the page.
void LinkPage(ResEnv* env, const TfeRouter* router) { env->arena->nested = PageRegion(router); }
void UnlinkPage(ResEnv* env) { env->arena->nested = nullptr; }

uint8_t LanguageByte(const TfeRouter* router) {
  return router->pLanguage != nullptr ? router->pLanguage[0] : kNoLanguage;
}

bool Good(const ResEnv* env) { return env->status != 0; }

void SetOtherRunFlag(ResEnv* env) {
  auto* instance = static_cast<TfeInstance*>(env->ownerInstance);
  if (instance != nullptr) {
    instance->nRunFlags = static_cast<uint16_t>(instance->nRunFlags | kTfeRunFlagOtherRun);
  }
}

void Listen(ResEnv*, void* context, const char* key, TfeEventValue value) {
  auto* router = static_cast<TfeRouter*>(context);
  if (key == kTfeKeyInternalLanguage) {
    const auto* language = static_cast<const uint8_t*>(value.pointer);
    if (language != router->pLanguage) {
      router->languageChanged = kOn;
    }
    router->pLanguage = language;
  } else if (key == kTfeKeyTextRange) {
    router->textRange = value.number;
  } else if (key == kTfeKeyGivenProsody) {
    router->prosodyGiven = value.number != 0 ? kOn : 0;
  } else if (key == kTfeKeyUserMode) {
    router->userMode = value.number == 3 ? 0 : static_cast<uint8_t>(value.number);
  }
}

// Ends the current session; none is current afterwards. With `notice`, the
// end of any session but the markup session sends "TTS 禁用 L3" -1.
void EndCurrent(ResEnv* env, TfeRouter* router, bool notice) {
  const uint8_t ended = router->current;
  if (ended == kTfeRouterNoSession) {
    return;
  }
  router->current = kTfeRouterNoSession;
  TfeSession* session = router->aSessions[ended];
  session->ops->end(env, session);
  if (!Good(env)) {
    return;
  }
  if (notice && ended != router->aRequestSession[kMarkupSlot]) {
    TfeNotify(env, router->pChain, kTfeKeyDisableL3, TfeNumber(kOn));
  }
}

// The module with the highest nonzero answer for `kind` (the first on a
// tie), or kTfeRouterNoSession.
uint8_t BestModule(ResEnv* env, TfeRouter* router, TfeRequestKind kind, uint32_t value) {
  uint8_t best = kTfeRouterNoSession;
  uint8_t bestPriority = 0;
  for (uint8_t i = 0; i < router->nModules; ++i) {
    TfeProcessingModule* module = router->pModules[i];
    const uint8_t priority = module->ops->canHandle(env, module, kind, value);
    if (!Good(env)) {
      return kTfeRouterNoSession;
    }
    if (priority > bestPriority) {
      bestPriority = priority;
      best = i;
    }
  }
  return best;
}

// The session of module `index`, opened when it has none yet. The page must
// be linked.
uint8_t SessionOf(ResEnv* env, TfeRouter* router, uint8_t index) {
  for (uint8_t i = 0; i < router->nSessions; ++i) {
    if (router->aSessionModule[i] == index) {
      return i;
    }
  }
  // One session per module and at most kTfeRouterMaxSessions modules: the
  // list cannot be full here; the check keeps the array safe regardless.
  if (router->nSessions >= kTfeRouterMaxSessions) {
    env->status = 0;
    return kTfeRouterNoSession;
  }
  TfeProcessingModule* module = router->pModules[index];
  TfeSession* session = module->ops->openSession(env, module);
  if (!Good(env)) {
    return kTfeRouterNoSession;
  }
  if (session == nullptr) {
    // A page too full for the session is a module failure, not a silent
    // loss of every run of its kinds.
    env->status = 0;
    return kTfeRouterNoSession;
  }
  const uint8_t added = router->nSessions++;
  router->aSessionModule[added] = index;
  router->aSessions[added] = session;
  return added;
}

void ClearIndices(TfeRouter* router) {
  for (uint8_t& slot : router->aRequestSession) {
    slot = kTfeRouterNoSession;
  }
  router->rangeSession = kTfeRouterNoSession;
  router->rangeSessionOpened = 0;
}

// Gives the scratch block back and drops a text-range session that the
// set-up opened.
void TearDown(ResEnv* env, TfeRouter* router) {
  LinkPage(env, router);
  if (router->pScratch != nullptr) {
    Evaluation::YatArenaReleaseTop(router->nScratchBytes, env->arena);
    router->pScratch = nullptr;
    router->nScratchBytes = 0;
  }
  if (router->rangeSessionOpened != 0) {
    // The set-up opened it after every other session, so it is the newest.
    const uint8_t last = static_cast<uint8_t>(router->nSessions - 1);
    TfeSession* session = router->aSessions[last];
    router->nSessions = last;
    router->rangeSession = kTfeRouterNoSession;
    router->rangeSessionOpened = 0;
    session->ops->release(env, session);
  }
  UnlinkPage(env);
}

// Asks for the text-range session when a range is set, then takes the rest
// of the page as the scratch block.
void SetUp(ResEnv* env, TfeRouter* router) {
  LinkPage(env, router);
  if (router->textRange != 0) {
    router->rangeSession = kTfeRouterNoSession;
    const uint8_t module = BestModule(env, router, TfeRequestKind::kTextRange, router->textRange);
    if (Good(env) && module != kTfeRouterNoSession) {
      const uint8_t before = router->nSessions;
      router->rangeSession = SessionOf(env, router, module);
      router->rangeSessionOpened = router->nSessions != before ? kOn : 0;
    }
  }
  if (Good(env)) {
    // Rounded down to the arena's alignment (the page's pointers already
    // are aligned, so nothing is lost).
    const uint32_t rest =
        Evaluation::YatArenaFreeBytes(PageRegion(router)) / Evaluation::kYatArenaAlign * Evaluation::kYatArenaAlign;
    if (rest != 0) {
      router->pScratch = static_cast<uint8_t*>(Evaluation::YatArenaAllocTop(rest, env->arena));
      router->nScratchBytes = router->pScratch != nullptr ? rest : 0;
    }
    router->setUpRange = router->textRange;
  }
  UnlinkPage(env);
}

// Releases every session, newest first (whatever the status: each gives
// its memory back).
void DropSessions(ResEnv* env, TfeRouter* router) {
  LinkPage(env, router);
  while (router->nSessions != 0) {
    const uint8_t last = static_cast<uint8_t>(router->nSessions - 1);
    TfeSession* session = router->aSessions[last];
    router->nSessions = last;
    session->ops->release(env, session);
  }
  UnlinkPage(env);
  ClearIndices(router);
  router->current = kTfeRouterNoSession;
}

// One session per request kind, each from the module with the highest
// priority; a module keeps one session for all the kinds it takes.
void OpenSessions(ResEnv* env, TfeRouter* router) {
  LinkPage(env, router);
  for (uint32_t slot = 0; slot < kTfeRouterRequestCount && Good(env); ++slot) {
    const uint8_t module = BestModule(env, router, kTfeRouterRequests[slot], 0);
    if (Good(env) && module != kTfeRouterNoSession) {
      router->aRequestSession[slot] = SessionOf(env, router, module);
    }
  }
  UnlinkPage(env);
}

// The session for a run of `kind` in the current language and range.
uint8_t ChooseSession(ResEnv* env, const TfeRouter* router, TfeRunKind kind) {
  const bool ranged = router->textRange != 0;
  const uint8_t language = LanguageByte(router);
  switch (kind) {
    case TfeRunKind::kMarkup:
      return router->aRequestSession[kMarkupSlot];
    case TfeRunKind::kSymbol:
      return router->aRequestSession[kSymbolSlot];
    case TfeRunKind::kRequest2Run:
      return router->aRequestSession[kRequest2Slot];
    case TfeRunKind::kChinese:
    case TfeRunKind::kPinyin:
    case TfeRunKind::kKana:
      if (ranged) {
        return router->rangeSession;
      }
      if (language == kEnglish) {
        SetOtherRunFlag(env);
        return kTfeRouterNoSession;
      }
      return router->aRequestSession[kChineseSlot];
    case TfeRunKind::kLatinWord:
    case TfeRunKind::kPhonetic:
    case TfeRunKind::kTableWord:
      if (ranged) {
        return router->rangeSession;
      }
      if (language == kChinese) {
        SetOtherRunFlag(env);
        return router->aRequestSession[kChineseSlot];
      }
      // Neither Chinese nor English: no module reads the word.
      return language == kEnglish ? router->aRequestSession[kEnglishSlot] : kTfeRouterNoSession;
    case TfeRunKind::kDigits:
    case TfeRunKind::kDigitString:
    case TfeRunKind::kNumber:
    case TfeRunKind::kLeadingZeros:
      if (ranged) {
        return router->rangeSession;
      }
      if (language == kChinese) {
        return router->aRequestSession[kChineseSlot];
      }
      return language == kEnglish ? router->aRequestSession[kEnglishSlot] : kTfeRouterNoSession;
    default:
      // Ordinals are read out before the router; any other kind has no
      // session.
      return kTfeRouterNoSession;
  }
}

void RouteRun(ResEnv* env, TfeRouter* router, TfeRunKind kind, const uint8_t* text, uint32_t length) {
  if (!Good(env) || length == 0) {
    return;
  }
  if (router->languageChanged != 0) {
    EndCurrent(env, router, false);
    if (!Good(env)) {
      return;
    }
    TearDown(env, router);
    DropSessions(env, router);
    if (Good(env)) {
      OpenSessions(env, router);
    }
    if (Good(env)) {
      SetUp(env, router);
    }
    if (!Good(env)) {
      return;
    }
    router->languageChanged = 0;
  } else if (router->textRange != 0 && router->textRange != router->setUpRange) {
    // A run that arrives with a changed range is not offered to the current
    // session.
    if (router->current != kTfeRouterNoSession && router->current == router->rangeSession) {
      EndCurrent(env, router, false);
      if (!Good(env)) {
        return;
      }
    }
    TearDown(env, router);
    if (Good(env)) {
      SetUp(env, router);
    }
    if (!Good(env)) {
      return;
    }
  } else if (router->current != kTfeRouterNoSession) {
    TfeSession* session = router->aSessions[router->current];
    const uint32_t taken = session->ops->process(env, session, kind, text, length);
    if (taken != 0 || !Good(env)) {
      return;
    }
  }

  const uint8_t chosen = ChooseSession(env, router, kind);
  if (chosen != router->current) {
    EndCurrent(env, router, true);
    if (!Good(env) || chosen == kTfeRouterNoSession) {
      return;
    }
    router->current = chosen;
    TfeSession* session = router->aSessions[chosen];
    session->ops->begin(env, session, router->pScratch, router->nScratchBytes);
    if (!Good(env)) {
      return;
    }
  }
  if (chosen == kTfeRouterNoSession) {
    return;
  }
  TfeSession* session = router->aSessions[chosen];
  session->ops->process(env, session, kind, text, length);
}

void RouteWord(ResEnv* env, TfeRouter* router, TfeRunKind kind, const char* word) {
  RouteRun(env, router, kind, reinterpret_cast<const uint8_t*>(word), static_cast<uint32_t>(std::strlen(word)));
}

bool ReadingMisses(const TfeRouter* router, uint16_t code, uint8_t language) {
  if ((code == kHash || code == kAsterisk) && router->prosodyGiven != 0) {
    return true;
  }
  if (language == kEnglish) {
    return false;
  }
  if (router->userMode == 1 && (code == kBackslash || code == kVerticalLine || code == kSlash)) {
    return true;
  }
  return router->userMode == 2 && code == kTilde;
}

// A symbol of two bytes: a numbered symbol, kana, a Greek letter or a
// symbol with a reading goes on as its words; any other symbol unchanged.
void PutSymbol(ResEnv* env, TfeRouter* router, const uint8_t* text) {
  const uint8_t lead = text[0];
  const uint8_t trail = text[1];
  const uint8_t language = LanguageByte(router);
  TfeNumberedSymbol numbered{};
  if (lead == kNumberedLead && TfeFindNumberedSymbol(trail, &numbered)) {
    if (numbered.fullStop) {
      RouteRun(env, router, TfeRunKind::kSymbol, kIdeographicFullStop, 2);
    }
    if (language == kEnglish && !numbered.chineseNumber) {
      RouteWord(env, router, TfeRunKind::kLatinWord, kTfeOrdinalWords[numbered.number - 1]);
    } else {
      uint8_t digits[2];
      uint32_t count = 0;
      if (numbered.number >= 10) {
        digits[count++] = static_cast<uint8_t>('0' + numbered.number / 10);
      }
      digits[count++] = static_cast<uint8_t>('0' + numbered.number % 10);
      RouteRun(env, router, TfeRunKind::kNumber, digits, count);
    }
    if (numbered.fullStop) {
      RouteRun(env, router, TfeRunKind::kSymbol, kFullWidthFullStop, 2);
    }
    return;
  }
  if (TfeIsKana(lead, trail)) {
    RouteRun(env, router, TfeRunKind::kKana, text, 2);
    return;
  }
  if (const char* name = TfeGreekName(lead, trail); name != nullptr) {
    RouteWord(env, router, TfeRunKind::kLatinWord, name);
    return;
  }
  const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
  const TfeSymbolReading* reading = ReadingMisses(router, code, language) ? nullptr : TfeFindSymbolReading(code);
  if (reading == nullptr) {
    RouteRun(env, router, TfeRunKind::kSymbol, text, 2);
    return;
  }
  // Every word of the reading is a run of its own: a Latin word when it
  // begins with an ASCII byte, Chinese text otherwise.
  const auto* word = reinterpret_cast<const uint8_t*>(language == kEnglish ? reading->english : reading->chinese);
  while (*word != 0 && Good(env)) {
    uint32_t length = 0;
    while (word[length] != 0 && word[length] != ' ') {
      ++length;
    }
    const TfeRunKind kind = word[0] < 0x80 ? TfeRunKind::kLatinWord : TfeRunKind::kChinese;
    RouteRun(env, router, kind, word, length);
    word += length;
    if (*word == ' ') {
      ++word;
    }
  }
}

void ReleaseRecords(ResEnv* env, TfeRouter* router, bool page, bool list) {
  YatArena* arena = env->arena;
  if (page) {
    Evaluation::YatArenaReleaseTop(Evaluation::kYatArenaPageBytes, arena);
  }
  if (list) {
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(router->nModules * sizeof(TfeProcessingModule*)), arena);
  }
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeRouter)), arena);
}

}  // namespace

TfeRouter* TfeRouterCreate(ResEnv* env, TfeProcessingModule* const* modules, uint8_t count, TfeListener** chain) {
  YatArena* arena = env->arena;
  if (count > kTfeRouterMaxSessions || (count != 0 && modules == nullptr) || chain == nullptr) {
    env->status = 0;
    return nullptr;
  }
  auto* router = static_cast<TfeRouter*>(Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfeRouter)), arena));
  if (router == nullptr) {
    env->status = 0;
    return nullptr;
  }
  new (router) TfeRouter{};
  router->nModules = count;
  router->pChain = chain;
  router->current = kTfeRouterNoSession;
  ClearIndices(router);

  router->pModules = static_cast<TfeProcessingModule**>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(count * sizeof(TfeProcessingModule*)), arena));
  if (router->pModules == nullptr) {
    ReleaseRecords(env, router, false, false);
    env->status = 0;
    return nullptr;
  }
  for (uint8_t i = 0; i < count; ++i) {
    router->pModules[i] = modules[i];
  }

  router->pPage = static_cast<uint8_t*>(Evaluation::YatArenaAllocPage(arena));
  if (router->pPage == nullptr) {
    ReleaseRecords(env, router, false, true);
    env->status = 0;
    return nullptr;
  }
  // The page's second word holds its end; the region's header then covers
  // the page's first words.
  uint8_t* end = nullptr;
  std::memcpy(&end, router->pPage + sizeof(uint8_t*), sizeof(end));
  auto* region = new (router->pPage) YatArena{};
  region->nested = nullptr;
  region->low = router->pPage + Rounded(static_cast<uint32_t>(sizeof(YatArena)));
  region->high = end;

  TfeAddListener(env, chain, Listen, router);
  if (!Good(env)) {
    ReleaseRecords(env, router, true, true);
    return nullptr;
  }
  return router;
}

void TfeRouterRelease(ResEnv* env, TfeRouter* router) {
  if (router == nullptr) {
    return;
  }
  // Memory goes back whatever the status.
  TearDown(env, router);
  DropSessions(env, router);
  for (TfeListener** link = router->pChain; *link != nullptr; link = &(*link)->next) {
    if ((*link)->function == Listen && (*link)->context == router) {
      *link = (*link)->next;
      break;
    }
  }
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeListener)), env->arena);
  ReleaseRecords(env, router, true, true);
}

void TfeRouterReset(ResEnv* env, TfeRouter* router) {
  TfeNotify(env, router->pChain, kTfeKeyDisableL3, TfeNumber(kOn));
  router->current = kTfeRouterNoSession;
}

void TfeRouterFlush(ResEnv* env, TfeRouter* router) { EndCurrent(env, router, false); }

void TfeRouterPut(ResEnv* env, TfeRouter* router, TfeRunKind kind, const uint8_t* text, uint32_t length) {
  if (length == 0 || !Good(env)) {
    return;
  }
  if (length == kTfeZeroTerminated) {
    length = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(text)));
  }
  if (kind == TfeRunKind::kSymbol && length == 2) {
    PutSymbol(env, router, text);
    return;
  }
  RouteRun(env, router, kind, text, length);
}

}  // namespace Corvane::TextFrontEnd
