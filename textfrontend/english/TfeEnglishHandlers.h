// The handlers of the English normalisation and the window helpers they
// share. A handler looks at the runs at the head of the text-analysis
// window; when it recognises its form it puts the words a reader says and
// sets the step length (the runs the form covers), and returns true. When
// it does not, it puts nothing, leaves the step at 0 and returns false, so
// that the next handler may try.
//
// Every run test is bounded by the runs the window holds: a run index at or
// past `count` is no run (class 0, no text), so a form cut short by the end
// of the window simply does not match. When env->status is cleared in the
// middle of a form (a listener or a session failed) every put after it does
// nothing and the handler still returns true; the caller then sees the
// status and abandons the step with the rest of the sentence.
//
// Symbols are compared on their internal two bytes (GBK): '$' is A1E7,
// '.' A3AE, ',' A3AC, ':' A3BA, '-' A3AD, '/' A3AF, '\'' A3A7, the space
// A1A1.
#pragma once
#include <cstdint>
#include <cstring>

#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/english/TfeNumberWords.h"

namespace Corvane::TextFrontEnd {

// Internal codes of the symbols the handlers compare.
constexpr uint16_t kTfeEnSpace = 0xA1A1;      // ideographic space
constexpr uint16_t kTfeEnLineBreak = 0xDC87;  // line-break mark, a space too
constexpr uint16_t kTfeEnFullStop = 0xA3AE;   // ．
constexpr uint16_t kTfeEnComma = 0xA3AC;      // ，
constexpr uint16_t kTfeEnColon = 0xA3BA;      // ：
constexpr uint16_t kTfeEnRatio = 0xA1C3;      // ∶
constexpr uint16_t kTfeEnHyphen = 0xA3AD;     // －
constexpr uint16_t kTfeEnSlash = 0xA3AF;      // ／
constexpr uint16_t kTfeEnApostrophe = 0xA3A7; // ＇
constexpr uint16_t kTfeEnEquals = 0xA3BD;     // ＝
constexpr uint16_t kTfeEnDollar = 0xA1E7;     // ＄
constexpr uint16_t kTfeEnPound = 0xA1EA;      // ￡
constexpr uint16_t kTfeEnYuan = 0xA3A4;       // ￥
constexpr uint16_t kTfeEnEuro = 0xA2E3;       // euro sign
constexpr uint16_t kTfeEnEmDash = 0xA1AA;     // —
constexpr uint16_t kTfeEnBar = 0xA844;        // ―
constexpr uint16_t kTfeEnTilde = 0xA1AB;      // ～

// What a handler sees of the window, and what it hands back.
struct TfeEnWindow {
  ResEnv* env;
  TfeRouter* router;  // may be null: words then go nowhere
  const uint8_t* text;
  // The run arrays, indexed from the head: run k is entry head + k.
  const uint8_t* runClass;
  const uint16_t* start;
  const uint16_t* length;
  uint32_t head;
  // Runs held from the head (at least 1 when a handler is called).
  uint32_t count;
  // Nonzero: 0 in a digit-by-digit reading is read "O".
  uint8_t zeroReading;
  // Set by the handler that took the step: the runs it covers.
  uint32_t step;
  // Set when the step put its own "，" (kind 2).
  uint8_t putComma;
};

// ---- run tests (k counts from the head; k >= count is no run) ----

inline uint32_t TfeEnClass(const TfeEnWindow* w, uint32_t k) { return k < w->count ? w->runClass[w->head + k] : 0u; }

inline uint32_t TfeEnLength(const TfeEnWindow* w, uint32_t k) { return k < w->count ? w->length[w->head + k] : 0u; }

inline const uint8_t* TfeEnText(const TfeEnWindow* w, uint32_t k) { return w->text + w->start[w->head + k]; }

// The two bytes of a one-symbol run, 0 for any other run or no run.
inline uint16_t TfeEnSymbol(const TfeEnWindow* w, uint32_t k) {
  if (TfeEnClass(w, k) != kTfeClassSymbol || TfeEnLength(w, k) != 2) {
    return 0;
  }
  const uint8_t* p = TfeEnText(w, k);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline bool TfeEnIsSymbol(const TfeEnWindow* w, uint32_t k, uint16_t symbol) { return TfeEnSymbol(w, k) == symbol; }

// The ideographic space or the line-break mark.
inline bool TfeEnIsSpace(const TfeEnWindow* w, uint32_t k) {
  const uint16_t s = TfeEnSymbol(w, k);
  return s == kTfeEnSpace || s == kTfeEnLineBreak;
}

// The first run at or after k that is no space.
inline uint32_t TfeEnSkipSpaces(const TfeEnWindow* w, uint32_t k) {
  while (k < w->count && TfeEnIsSpace(w, k)) {
    ++k;
  }
  return k;
}

inline bool TfeEnIsLetters(const TfeEnWindow* w, uint32_t k) {
  return TfeEnClass(w, k) == kTfeClassLatin && TfeEnLength(w, k) > 0;
}

// A digit run (class 3) of 1 to maxDigits digits.
inline bool TfeEnIsDigits(const TfeEnWindow* w, uint32_t k, uint32_t maxDigits = 0xFFFFu) {
  const uint32_t n = TfeEnLength(w, k);
  return TfeEnClass(w, k) == kTfeClassDigit && n > 0 && n <= maxDigits;
}

// A decimal-number run (class 4).
inline bool TfeEnIsDecimal(const TfeEnWindow* w, uint32_t k) {
  return TfeEnClass(w, k) == kTfeClassNumber && TfeEnLength(w, k) > 0;
}

inline uint8_t TfeEnLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// A letter run that equals `word` (lower case ASCII), ignoring case.
inline bool TfeEnLettersAre(const TfeEnWindow* w, uint32_t k, const char* word) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(word));
  if (!TfeEnIsLetters(w, k) || TfeEnLength(w, k) != n) {
    return false;
  }
  const uint8_t* p = TfeEnText(w, k);
  for (uint32_t j = 0; j < n; ++j) {
    if (TfeEnLower(p[j]) != static_cast<uint8_t>(word[j])) {
      return false;
    }
  }
  return true;
}

// A letter run whose first letters are `prefix` (lower case), ignoring case.
inline bool TfeEnLettersBegin(const TfeEnWindow* w, uint32_t k, const char* prefix) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(prefix));
  if (!TfeEnIsLetters(w, k) || TfeEnLength(w, k) < n) {
    return false;
  }
  const uint8_t* p = TfeEnText(w, k);
  for (uint32_t j = 0; j < n; ++j) {
    if (TfeEnLower(p[j]) != static_cast<uint8_t>(prefix[j])) {
      return false;
    }
  }
  return true;
}

// The value of a digit run of at most 9 digits (larger runs: 0xFFFFFFFF).
inline uint32_t TfeEnValue(const TfeEnWindow* w, uint32_t k) {
  const uint32_t n = TfeEnLength(w, k);
  if (n > 9) {
    return 0xFFFFFFFFu;
  }
  const uint8_t* p = TfeEnText(w, k);
  uint32_t v = 0;
  for (uint32_t j = 0; j < n; ++j) {
    v = v * 10u + static_cast<uint32_t>(p[j] - '0');
  }
  return v;
}

inline bool TfeEnOk(const TfeEnWindow* w) { return w->env->status != 0; }

// ---- output ----

// A word of known length (kind 4).
inline void TfeEnPutText(TfeEnWindow* w, const uint8_t* text, uint32_t length) {
  if (w->router != nullptr && TfeEnOk(w)) {
    TfeRouterPut(w->env, w->router, TfeRunKind::kLatinWord, text, length);
  }
}

// A zero-terminated word from a table (kind 14).
inline void TfePutWord(TfeEnWindow* w, const char* word) {
  if (w->router != nullptr && TfeEnOk(w)) {
    TfeRouterPut(w->env, w->router, TfeRunKind::kTableWord, reinterpret_cast<const uint8_t*>(word),
                 kTfeZeroTerminated);
  }
}

// Kinds 5 (digits), 7 (number) and 8 (ordinal) are read out by the number
// words; any other kind goes to the router as it stands.
inline void TfePutByKind(TfeEnWindow* w, TfeRunKind kind, const uint8_t* text, uint32_t length) {
  if (!TfeEnOk(w)) {
    return;
  }
  switch (kind) {
    case TfeRunKind::kDigits:
      TfeSayDigits(w->env, text, w->zeroReading != 0 ? 0u : 1u, length, w->router);
      break;
    case TfeRunKind::kNumber:
      TfeSayNumber(w->env, text, length, w->router);
      break;
    case TfeRunKind::kOrdinal:
      TfeSayInteger(w->env, text, length, w->router, 1);
      break;
    default:
      if (w->router != nullptr) {
        TfeRouterPut(w->env, w->router, kind, text, length);
      }
      break;
  }
}

// Run k by kind (k must be held).
inline void TfeEnPutRun(TfeEnWindow* w, TfeRunKind kind, uint32_t k) {
  TfePutByKind(w, kind, TfeEnText(w, k), TfeEnLength(w, k));
}

// The year reading of digit run k.
inline void TfeEnPutYear(TfeEnWindow* w, uint32_t k) {
  if (TfeEnOk(w)) {
    TfeReadYear(w->env, TfeEnText(w, k), TfeEnLength(w, k), w->router);
  }
}

// The handler's own "，" (kind 2); marks the step for the caller.
inline void TfeEnPutComma(TfeEnWindow* w) {
  static constexpr uint8_t kComma[2] = {0xA3, 0xAC};
  w->putComma = 1;
  TfePutByKind(w, TfeRunKind::kSymbol, kComma, 2);
}

// ---- shared tests of the forms ----

// Month of a letter run, 0-11, or -1: at most 9 letters that are a month's
// full name, or 3 letters that are its first three.
int32_t TfeMonthOf(const TfeEnWindow* w, uint32_t k);
// Digit run k followed by a 2-letter run (k + 1) that is its suffix.
bool TfeHasOrdinalSuffix(const TfeEnWindow* w, uint32_t k);
// The month names, capitalised, 0-11.
extern const char* const kTfeMonthNames[12];

// ---- the handlers, in the order tried ----

bool TfeEnglishSpecialWords(TfeEnWindow* w);  // 1: IEEE, month + year, p. N, date ranges, a.d.
bool TfeMoney(TfeEnWindow* w);                // 2
bool TfeDecades(TfeEnWindow* w);              // 3
bool TfeOrdinals(TfeEnWindow* w);             // 4
bool TfeDates(TfeEnWindow* w);                // 5
bool TfeTimes(TfeEnWindow* w);                // 6
bool TfeAbbreviationWords(TfeEnWindow* w);    // 7
bool TfeMinusAndRanges(TfeEnWindow* w);       // 8
bool TfeUnits(TfeEnWindow* w);                // 9
bool TfeWebAddress(TfeEnWindow* w);           // 10
bool TfeYearAfterWord(TfeEnWindow* w);        // 11

}  // namespace Corvane::TextFrontEnd
