// The input router: it takes the runs of internal text that the text
// analysis hands on, reads symbols out as words, and passes each run to the
// session of the processing module that takes its kind (markup,
// punctuation, Chinese word analysis, English pronunciation). It keeps one
// session per module, made inside its own work page of the arena whenever
// the working language (or the text range) changes, and one scratch block
// on the rest of that page, which every session gets at Begin.
//
// Two numberings meet here and overlap in value: the run kinds that the
// text analysis puts (TfeRunKind, 1-14) and the request kinds that the
// router asks the modules for (TfeRequestKind). They are distinct types so
// that one cannot stand for the other.
#pragma once
#include <cstdint>

#include "evaluation/core/YatArena.h"
#include "textfrontend/TfeEvents.h"

namespace Corvane::TextFrontEnd {

using Evaluation::YatArena;

// What a run of internal text is, as the text analysis puts it.
enum class TfeRunKind : uint8_t {
  kMarkup = 1,         // a markup tag
  kSymbol = 2,         // one symbol or punctuation mark, two bytes
  kChinese = 3,        // Chinese text
  kLatinWord = 4,      // a Latin word (with its length)
  kDigits = 5,         // digits read one by one
  kDigitString = 6,    // a digit string
  kNumber = 7,         // a number read as a value
  kOrdinal = 8,        // an ordinal; the English normalisation reads it out before the router
  kPinyin = 9,         // letters followed by a tone digit
  kPhonetic = 10,      // phonetic notation
  kRequest2Run = 11,   // the run of request kind 2; nothing in the front-end puts it
  kLeadingZeros = 12,  // a number whose leading zeros are read as digits
  kKana = 13,          // hiragana or katakana
  kTableWord = 14,     // a zero-terminated word from a table (a group mark)
};

// What the router asks a module to take.
enum class TfeRequestKind : uint8_t {
  kMarkup = 1,
  kRequest2 = 2,
  kSymbol = 3,
  kTextRange = 11,  // asked with the range value
  kChinese = 12,
  kEnglish = 13,
};

struct TfeSession;
struct TfeProcessingModule;

// A session's operations, in slot order. Begin hands over the scratch
// block that all sessions share; Process answers nonzero (all ones) when
// it took the run, 0 when not. A failure leaves env->status at 0.
struct TfeSessionOps {
  void (*release)(ResEnv* env, TfeSession* session);
  void (*begin)(ResEnv* env, TfeSession* session, uint8_t* scratch, uint32_t scratchBytes);
  uint32_t (*process)(ResEnv* env, TfeSession* session, TfeRunKind kind, const uint8_t* text, uint32_t length);
  void (*end)(ResEnv* env, TfeSession* session);
};

// The first member of every session record.
struct TfeSession {
  const TfeSessionOps* ops;
};

// A processing module's operations, in slot order. CanHandle answers the
// priority with which the module takes a request kind (0 = not at all);
// OpenSession makes the module's session on the arena top (the router links
// its work page in first) and gives null when it cannot.
struct TfeProcessingModuleOps {
  void (*release)(ResEnv* env, TfeProcessingModule* module);
  uint8_t (*canHandle)(ResEnv* env, TfeProcessingModule* module, TfeRequestKind kind, uint32_t value);
  TfeSession* (*openSession)(ResEnv* env, TfeProcessingModule* module);
};

// The first member of every processing module record.
struct TfeProcessingModule {
  const TfeProcessingModuleOps* ops;
};

// A module list longer than this is refused at create, so that one session
// per module always fits the active list.
constexpr uint8_t kTfeRouterMaxSessions = 6;
constexpr uint8_t kTfeRouterNoSession = 0xFF;
// The request kinds that a change of language asks for, in this order.
constexpr uint32_t kTfeRouterRequestCount = 5;
inline constexpr TfeRequestKind kTfeRouterRequests[kTfeRouterRequestCount] = {
    TfeRequestKind::kMarkup, TfeRequestKind::kRequest2, TfeRequestKind::kSymbol, TfeRequestKind::kChinese,
    TfeRequestKind::kEnglish};
// The length with which Put takes a zero-terminated text.
constexpr uint32_t kTfeZeroTerminated = 0xFFFFFFFFu;

struct TfeRouter {
  uint8_t* pPage;
  TfeProcessingModule** pModules;
  uint8_t nModules;
  TfeListener** pChain;
  // Set by "内部使用语种" with another vector than the last; the next Put
  // opens the sessions again.
  uint32_t languageChanged;
  // The text range that the current set-up was made for (0 = none).
  uint32_t setUpRange;
  // The internal language vector; byte 0 is 0 for Chinese, 1 for English.
  // Null until the first "内部使用语种".
  const uint8_t* pLanguage;
  uint32_t textRange;
  uint8_t aSessionModule[kTfeRouterMaxSessions];
  TfeSession* aSessions[kTfeRouterMaxSessions];
  uint8_t nSessions;
  uint32_t prosodyGiven;
  // 0-2; mode 3 is kept as 0.
  uint8_t userMode;
  // Indices into aSessions per request kind of kTfeRouterRequests, and for
  // the text range; kTfeRouterNoSession where no module takes the kind.
  uint8_t aRequestSession[kTfeRouterRequestCount];
  uint8_t rangeSession;
  uint8_t current;
  // Nonzero when the set-up opened the text-range session itself (and so
  // the tear-down drops it).
  uint32_t rangeSessionOpened;
  uint8_t* pScratch;
  uint32_t nScratchBytes;
};

// Makes the router over `modules` (copied; at most kTfeRouterMaxSessions),
// its work page, and its listener on `chain`, all from the arena top in
// that order. Null (env->status 0) when the arena has no room or the list is
// too long; whatever was taken is given back.
TfeRouter* TfeRouterCreate(ResEnv* env, TfeProcessingModule* const* modules, uint8_t count, TfeListener** chain);

// Drops the sessions, unlinks the listener and gives back the listener
// record, the page, the module list and the router. They must be the newest
// allocations at the arena top, as create left them.
void TfeRouterRelease(ResEnv* env, TfeRouter* router);

// Sends "TTS 禁用 L3" with -1 to the whole chain; no session is current
// afterwards (none is ended).
void TfeRouterReset(ResEnv* env, TfeRouter* router);

// Ends the current session; none is current afterwards.
void TfeRouterFlush(ResEnv* env, TfeRouter* router);

// Puts one run. A length of 0 does nothing; kTfeZeroTerminated takes the
// text up to its zero byte. A symbol (two bytes) may go on as words; a run
// that no session takes is dropped.
void TfeRouterPut(ResEnv* env, TfeRouter* router, TfeRunKind kind, const uint8_t* text, uint32_t length);

}  // namespace Corvane::TextFrontEnd
