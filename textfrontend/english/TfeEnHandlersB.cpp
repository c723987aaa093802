// The last five handlers of the English normalisation: abbreviations with a
// full stop, minus signs with ranges and scores, numbers with thousands
// separators or units, web addresses, and a year after "the" or "in".
// Words taken from the handlers' tables go out zero-terminated (table
// words); letters and words of the window go with their length.
#include "textfrontend/english/TfeEnglishHandlers.h"

namespace Corvane::TextFrontEnd {

namespace {

// ---- shared ----

bool IsIdeographicSpace(const TfeEnWindow* w, uint32_t k) { return TfeEnIsSymbol(w, k, kTfeEnSpace); }

bool IsSingleLetter(const TfeEnWindow* w, uint32_t k) { return TfeEnIsLetters(w, k) && TfeEnLength(w, k) == 1; }

// One letter run of exactly the letter `c` (lower case), any case.
bool IsLetter(const TfeEnWindow* w, uint32_t k, char c) {
  return IsSingleLetter(w, k) && TfeEnLower(TfeEnText(w, k)[0]) == static_cast<uint8_t>(c);
}

// A held run whose text is exactly the one digit `c`.
bool IsOneDigit(const TfeEnWindow* w, uint32_t k, char c) {
  return TfeEnIsDigits(w, k, 1) && TfeEnText(w, k)[0] == static_cast<uint8_t>(c);
}

// Letter run k, each letter as a word of its own.
void Spell(TfeEnWindow* w, uint32_t k) {
  const uint8_t* p = TfeEnText(w, k);
  const uint32_t n = TfeEnLength(w, k);
  for (uint32_t j = 0; j < n && TfeEnOk(w); ++j) {
    TfeEnPutText(w, p + j, 1);
  }
}

// ---- handler 6: abbreviations with a full stop ----

// Lower-case form and reading, 29 entries.
struct Abbreviation {
  const char* form;
  const char* reading;
};
constexpr Abbreviation kTfeAbbreviations[29] = {
    {"corp", "Corporation"}, {"dr", "Doctor"},   {"judg", "Judge"},    {"ken", "Ken"},       {"lab", "Lab"},
    {"ltd", "Limited"},      {"mgr", "Manager"}, {"mr", "Mister"},     {"mrs", "Mistress"},  {"ms", "Miss"},
    {"oxon", "Oxon"},        {"prof", "Professor"}, {"st", "ST"},      {"tex", "Tex"},       {"viz", "Viz"},
    {"pres", "President"},   {"yd", "Yard"},     {"jan", "January"},   {"feb", "February"},  {"mar", "March"},
    {"apr", "April"},        {"may", "May"},     {"jun", "June"},      {"jul", "July"},      {"aug", "August"},
    {"sep", "September"},    {"oct", "October"}, {"nov", "November"},  {"dec", "December"},
};

// Letters "Co" with the C in upper case (run k, two letters).
bool IsCo(const TfeEnWindow* w, uint32_t k) {
  return TfeEnLength(w, k) == 2 && TfeEnIsLetters(w, k) && TfeEnText(w, k)[0] == 'C' && TfeEnLower(TfeEnText(w, k)[1]) == 'o';
}

// One letter run "int'l" (any case): merging the apostrophe into the word
// makes Int, '＇' and l one run before any handler sees them.
bool IsMergedInternational(const TfeEnWindow* w) { return TfeEnLettersAre(w, 0, "int'l"); }

// Single letters each followed by '．' from the head: the number of pairs.
uint32_t InitialPairs(const TfeEnWindow* w) {
  uint32_t pairs = 0;
  while (IsSingleLetter(w, 2 * pairs) && TfeEnIsSymbol(w, 2 * pairs + 1, kTfeEnFullStop)) {
    ++pairs;
  }
  return pairs;
}

// Run 0 of 2 to 4 letters and run 1 '．'.
bool ShortWordWithFullStop(TfeEnWindow* w) {
  if (IsCo(w, 0)) {
    if (TfeEnIsSymbol(w, 2, kTfeEnComma)) {
      const uint32_t ltd = TfeEnSkipSpaces(w, 3);
      if (TfeEnLength(w, ltd) == 3 && TfeEnLettersAre(w, ltd, "ltd") && TfeEnText(w, ltd)[0] == 'L') {
        TfePutWord(w, "corporation");
        TfePutWord(w, "limited");
        w->step = TfeEnIsSymbol(w, ltd + 1, kTfeEnFullStop) ? ltd + 2 : ltd + 1;
        return true;
      }
    }
    TfePutWord(w, "company");
    w->step = 2;
    return true;
  }
  if (TfeEnLength(w, 0) == 2 && TfeEnText(w, 0)[0] == 'N' && TfeEnLower(TfeEnText(w, 0)[1]) == 'o') {
    const uint32_t digits = TfeEnSkipSpaces(w, 2);
    if (TfeEnIsDigits(w, digits)) {
      TfePutWord(w, "number");
      TfeEnPutRun(w, TfeRunKind::kNumber, digits);
      w->step = digits + 1;
      return true;
    }
  }
  for (const Abbreviation& a : kTfeAbbreviations) {
    if (TfeEnLettersAre(w, 0, a.form)) {
      TfePutWord(w, a.reading);
      w->step = 2;
      return true;
    }
  }
  return false;
}

// ---- handler 7: minus, ranges and scores ----

// A score side: a lone 0 reads "nil".
void PutScore(TfeEnWindow* w, uint32_t k) {
  if (IsOneDigit(w, k, '0')) {
    TfePutWord(w, "nil");
  } else {
    TfeEnPutRun(w, TfeRunKind::kNumber, k);
  }
}

bool FourDigitsFrom1Or2(const TfeEnWindow* w, uint32_t k) {
  if (!TfeEnIsDigits(w, k, 4) || TfeEnLength(w, k) != 4) {
    return false;
  }
  const uint8_t c = TfeEnText(w, k)[0];
  return c == '1' || c == '2';
}

// A month of 1 or 2 digits: 1-9, 01-09 or 10-12; the month 0-11, else -1.
int32_t MonthNumber(const TfeEnWindow* w, uint32_t k) {
  if (!TfeEnIsDigits(w, k, 2)) {
    return -1;
  }
  const uint32_t v = TfeEnValue(w, k);
  const bool twoDigitsBelow10 = TfeEnLength(w, k) == 2 && TfeEnText(w, k)[0] == '0';
  if (v >= 1 && v <= 9 && (TfeEnLength(w, k) == 1 || twoDigitsBelow10)) {
    return static_cast<int32_t>(v) - 1;
  }
  if (v >= 10 && v <= 12) {
    return static_cast<int32_t>(v) - 1;
  }
  return -1;
}

bool SameText(const TfeEnWindow* w, uint32_t a, uint32_t b) {
  const uint32_t n = TfeEnLength(w, a);
  return n == TfeEnLength(w, b) && std::memcmp(TfeEnText(w, a), TfeEnText(w, b), n) == 0;
}

// ---- handler 8: thousands and units ----

// Letters (lower case), singular (null: the form is not read), plural.
struct Unit {
  const char* letters;
  const char* singular;
  const char* plural;
};
constexpr Unit kTfeUnits[31] = {
    {"m", "meter", "meters"},
    {"l", "liter", "liters"},
    {"g", "gram", "grams"},
    {"v", "volt", "volt"},
    {"w", "watt", "watt"},
    {"n", "newton", "newton"},
    {"h", "hour", "hours"},
    {"km", "kilometer", "kilometers"},
    {"dm", "decimeter", "decimeters"},
    {"cm", "centimeter", "centimeters"},
    {"mm", "millimeter", "millimeters"},
    {"kg", "kilogram", "kilograms"},
    {"mg", "milligram", "milligrams"},
    {"kl", "kiloliter", "kiloliters"},
    {"ml", "milliliter", "milliliters"},
    {"kv", "kilovolt", "kilovolt"},
    {"kw", "kilowatt", "kilowatt"},
    {"hz", "Hertz", "Hertz"},
    {"pa", "Pascal", "Pascal"},
    {"pt", "Pint", "Pint"},
    {"oz", "Ounce", "Ounce"},
    {"in", "inch", "inches"},
    {"ft", "foot", "feet"},
    {"qt", "quart", "quart"},
    {"mol", "mol", "mol"},
    {"min", "minute", "minutes"},
    {"atm", "atmosphere", "atmosphere"},
    {"sec", "second", "seconds"},
    {"gal", "gallon", "gallons"},
    {"cal", "calorie", "calories"},
    {"secs", nullptr, "seconds"},
};

// Digits joined by the thousands form: at most 23 before a group of 3 is
// taken (26), and a decimal group only while the whole stays within 31.
constexpr uint32_t kJoinedBeforeGroup = 23;
constexpr uint32_t kJoinedMax = 31;

const Unit* UnitOf(const TfeEnWindow* w, uint32_t k) {
  for (const Unit& u : kTfeUnits) {
    if (TfeEnLettersAre(w, k, u.letters)) {
      return &u;
    }
  }
  return nullptr;
}

// The unit word after a number at run k - 1 (unit run k); the runs the unit
// takes (1, or 2 for "m" with a following 2 or 3), 0 when there is none or
// its reading is missing.
uint32_t PutUnit(TfeEnWindow* w, uint32_t k, bool singular, bool numberPut, uint32_t numberRun) {
  const Unit* u = UnitOf(w, k);
  if (u == nullptr || (singular && u->singular == nullptr)) {
    return 0;
  }
  const bool power = u->letters[0] == 'm' && u->letters[1] == '\0' && (IsOneDigit(w, k + 1, '2') || IsOneDigit(w, k + 1, '3'));
  if (!numberPut) {
    TfeEnPutRun(w, TfeRunKind::kNumber, numberRun);
  }
  if (power) {
    TfePutWord(w, TfeEnText(w, k + 1)[0] == '2' ? "square" : "cubic");
  }
  TfePutWord(w, singular ? u->singular : u->plural);
  return power ? 2u : 1u;
}

// The digits before the point of decimal run k.
uint32_t IntegerDigits(const TfeEnWindow* w, uint32_t k) {
  const uint8_t* p = TfeEnText(w, k);
  const uint32_t n = TfeEnLength(w, k);
  uint32_t j = 0;
  while (j < n && p[j] != '.') {
    ++j;
  }
  return j;
}

// The thousands form from the head: the joined number is put and the runs
// taken returned; 0 when there is no such form or it is not read (a group
// of digits that is not 3 long, a decimal group without 3 digits before its
// point or one that would pass 31 characters).
uint32_t Thousands(TfeEnWindow* w) {
  if (!TfeEnIsDigits(w, 0, 3) || !TfeEnIsSymbol(w, 1, kTfeEnComma)) {
    return 0;
  }
  uint8_t joined[kJoinedMax + 1];
  uint32_t n = TfeEnLength(w, 0);
  std::memcpy(joined, TfeEnText(w, 0), n);
  uint32_t k = 1;
  while (TfeEnIsSymbol(w, k, kTfeEnComma) && n <= kJoinedBeforeGroup) {
    const uint32_t g = k + 1;
    if (TfeEnIsDigits(w, g) && TfeEnLength(w, g) == 3) {
      std::memcpy(joined + n, TfeEnText(w, g), 3);
      n += 3;
      k += 2;
      continue;
    }
    if (TfeEnIsDecimal(w, g) && IntegerDigits(w, g) == 3) {
      const uint32_t m = TfeEnLength(w, g);
      if (n + m > kJoinedMax) {
        return 0;
      }
      std::memcpy(joined + n, TfeEnText(w, g), m);
      n += m;
      k += 2;
      break;
    }
    if (TfeEnIsDigits(w, g) || TfeEnIsDecimal(w, g)) {
      return 0;
    }
    // A comma not followed by a number ends the form before it.
    break;
  }
  if (k == 1) {
    return 0;
  }
  TfePutByKind(w, TfeRunKind::kNumber, joined, n);
  return k;
}

// ---- handler 9: web addresses ----

constexpr const char* kTfeSpelledWebWords[8] = {"edu", "xml", "asp", "htm", "bbs", "tens", "html", "shtml"};

// At most 2 letters, or 3 to 5 that begin one of the spelled words.
bool IsSpelledWebWord(const TfeEnWindow* w, uint32_t k) {
  const uint32_t n = TfeEnLength(w, k);
  if (n <= 2) {
    return true;
  }
  if (n > 5) {
    return false;
  }
  const uint8_t* p = TfeEnText(w, k);
  for (const char* word : kTfeSpelledWebWords) {
    if (std::strlen(word) < n) {
      continue;
    }
    uint32_t j = 0;
    while (j < n && TfeEnLower(p[j]) == static_cast<uint8_t>(word[j])) {
      ++j;
    }
    if (j == n) {
      return true;
    }
  }
  return false;
}

void PutWebWord(TfeEnWindow* w, uint32_t k) {
  if (IsSpelledWebWord(w, k)) {
    Spell(w, k);
  } else {
    TfeEnPutRun(w, TfeRunKind::kLatinWord, k);
  }
}

// A letter run that begins with exactly these bytes.
bool BeginsExactly(const TfeEnWindow* w, uint32_t k, const char* prefix) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(prefix));
  return TfeEnIsLetters(w, k) && TfeEnLength(w, k) >= n && std::memcmp(TfeEnText(w, k), prefix, n) == 0;
}

}  // namespace

// Handler 6: Int'l (one run or three), initials, Co./Ltd., No. N, the list,
// n/a, sq m.
bool TfeAbbreviationWords(TfeEnWindow* w) {
  if (IsMergedInternational(w)) {
    TfePutWord(w, "international");
    w->step = 1;
    return true;
  }
  if (!TfeEnIsLetters(w, 0) || TfeEnClass(w, 1) != kTfeClassSymbol) {
    return false;
  }
  const uint32_t letters = TfeEnLength(w, 0);
  if (TfeEnIsSymbol(w, 1, kTfeEnFullStop)) {
    if (letters == 1) {
      const uint32_t pairs = InitialPairs(w);
      if (pairs >= 2) {
        for (uint32_t j = 0; j < pairs && TfeEnOk(w); ++j) {
          TfeEnPutRun(w, TfeRunKind::kLatinWord, 2 * j);
        }
        w->step = 2 * pairs;
        return true;
      }
      if (IsIdeographicSpace(w, 2)) {
        TfeEnPutRun(w, TfeRunKind::kLatinWord, 0);
        w->step = 2;
        return true;
      }
    } else if (letters <= 4 && ShortWordWithFullStop(w)) {
      return true;
    }
  }
  if (TfeEnLettersAre(w, 0, "int") && TfeEnIsSymbol(w, 1, kTfeEnApostrophe) && IsLetter(w, 2, 'l')) {
    TfePutWord(w, "international");
    w->step = 3;
    return true;
  }
  if (IsLetter(w, 0, 'n') && TfeEnIsSymbol(w, 1, kTfeEnSlash) && IsLetter(w, 2, 'a')) {
    TfePutWord(w, "Not");
    TfePutWord(w, "Available");
    w->step = 3;
    return true;
  }
  if (TfeEnLettersAre(w, 0, "sq") && (TfeEnIsSymbol(w, 1, kTfeEnFullStop) || IsIdeographicSpace(w, 1)) &&
      IsLetter(w, 2, 'm')) {
    TfePutWord(w, "square");
    TfePutWord(w, "meter");
    w->step = 3;
    return true;
  }
  return false;
}

// Handler 7: a minus sign, decimal ranges, year ranges, year and month,
// scores.
bool TfeMinusAndRanges(TfeEnWindow* w) {
  if (TfeEnIsSymbol(w, 0, kTfeEnHyphen) && (TfeEnIsDigits(w, 1) || TfeEnIsDecimal(w, 1))) {
    TfePutWord(w, "minus");
    w->step = 1;
    return true;
  }
  if (!TfeEnIsSymbol(w, 1, kTfeEnHyphen) || TfeEnIsSymbol(w, 3, kTfeEnEquals)) {
    return false;
  }
  if (TfeEnIsDecimal(w, 0) && TfeEnIsDecimal(w, 2)) {
    TfeEnPutRun(w, TfeRunKind::kNumber, 0);
    TfePutWord(w, "to");
    w->step = 2;
    return true;
  }
  if (FourDigitsFrom1Or2(w, 0) && TfeEnIsDigits(w, 2, 4) && TfeEnLength(w, 2) == 4) {
    TfeEnPutYear(w, 0);
    TfePutWord(w, "to");
    TfeEnPutYear(w, 2);
    w->step = 3;
    return true;
  }
  if (FourDigitsFrom1Or2(w, 0)) {
    const int32_t month = MonthNumber(w, 2);
    if (month >= 0) {
      TfeEnPutYear(w, 0);
      TfePutWord(w, kTfeMonthNames[month]);
      w->step = 3;
      return true;
    }
  }
  if (TfeEnIsDigits(w, 0, 3) && TfeEnIsDigits(w, 2, 3)) {
    PutScore(w, 0);
    if (SameText(w, 0, 2)) {
      TfePutWord(w, "all");
    } else {
      TfePutWord(w, "to");
      PutScore(w, 2);
    }
    w->step = 3;
    return true;
  }
  return false;
}

// Handler 8: the thousands form, then a unit right after the number.
bool TfeUnits(TfeEnWindow* w) {
  const uint32_t taken = Thousands(w);
  if (taken != 0) {
    w->step = taken + PutUnit(w, taken, false, true, 0);
    return true;
  }
  if (!TfeEnIsDigits(w, 0) && !TfeEnIsDecimal(w, 0)) {
    return false;
  }
  const uint8_t* p = TfeEnText(w, 0);
  const bool singular = (TfeEnLength(w, 0) == 1 && p[0] == '1') || p[0] == '0';
  const uint32_t unit = PutUnit(w, 1, singular, false, 0);
  if (unit == 0) {
    return false;
  }
  w->step = 1 + unit;
  return true;
}

// Handler 9: http, www, a word before '．', and '．' before a word.
bool TfeWebAddress(TfeEnWindow* w) {
  if (TfeEnIsLetters(w, 0) && TfeEnLength(w, 0) <= 4 && TfeEnClass(w, 1) == kTfeClassSymbol) {
    if (TfeEnLettersAre(w, 0, "http")) {
      static constexpr uint8_t kColon[2] = {0xA3, 0xBA};
      Spell(w, 0);
      TfeEnPutText(w, kColon, 2);
      w->step = 2;
      return true;
    }
    if (TfeEnLettersBegin(w, 0, "www")) {
      TfePutWord(w, "triple");
      TfePutWord(w, "w");
      w->step = 1;
      return true;
    }
    if (TfeEnIsSymbol(w, 1, kTfeEnFullStop) && TfeEnIsLetters(w, 2)) {
      PutWebWord(w, 0);
      w->step = 1;
      return true;
    }
    return false;
  }
  if (TfeEnIsSymbol(w, 0, kTfeEnFullStop) && TfeEnIsLetters(w, 1) &&
      (BeginsExactly(w, 1, "com") || BeginsExactly(w, 1, "Net") || BeginsExactly(w, 1, "cn") ||
       TfeEnIsSymbol(w, 2, kTfeEnFullStop))) {
    TfePutWord(w, "dot");
    PutWebWord(w, 1);
    w->step = 2;
    return true;
  }
  return false;
}

// Handler 10: "the" or "in", the space, a year 1900-2050 not a decade.
bool TfeYearAfterWord(TfeEnWindow* w) {
  if (!(TfeEnLettersAre(w, 0, "the") || TfeEnLettersAre(w, 0, "in")) || !IsIdeographicSpace(w, 1) ||
      !TfeEnIsDigits(w, 2, 4) || TfeEnLength(w, 2) != 4 || IsLetter(w, 3, 's')) {
    return false;
  }
  const uint32_t year = TfeEnValue(w, 2);
  if (year < 1900 || year > 2050) {
    return false;
  }
  TfeEnPutRun(w, TfeRunKind::kLatinWord, 0);
  TfeEnPutYear(w, 2);
  w->step = 3;
  return true;
}

}  // namespace Corvane::TextFrontEnd
