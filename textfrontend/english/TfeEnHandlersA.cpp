// The first six handlers of the English normalisation: special words,
// money, decades, ordinals, dates and times, with the month and ordinal
// tests that later handlers share.
#include "textfrontend/english/TfeEnglishHandlers.h"

namespace Corvane::TextFrontEnd {

// Turns special words, sums of money, decades, ordinals, dates and clock times at the head of the
// window into spoken words. A form is tested to its end before its first word goes out, because a
// false return must leave nothing put for the next handler to trip over. Tests and puts share the
// window and address runs by index from its head; the step a form sets is the index just past its
// last run. Where forms overlap, the order of trying decides, so the longer month and range forms
// run ahead of the plain dates.
const char* const kTfeMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

namespace {

// Same order as kTfeMonthNames, since an index found here picks the name spoken from there. The
// entries must stay lower case: the comparisons lower only the window's letters.
constexpr const char* kMonthsLower[12] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};

// Decade words by the tens digit 0-9.
constexpr const char* kDecades[10] = {"hundreds", "tens",    "twenties", "thirties",  "forties",
                                      "fifties",  "sixties", "seventies", "eighties", "nineties"};

// Each entry serves both as the pattern to match and as the word spoken, so "millions" does not
// match.
constexpr const char* kScaleWords[4] = {"hundred", "thousand", "million", "billion"};

// A run that is the ideographic space itself (not the line-break mark).
bool IsIdeographicSpace(const TfeEnWindow* w, uint32_t k) { return TfeEnIsSymbol(w, k, kTfeEnSpace); }

// One letter run of exactly the letter `c` (lower case), any case.
bool IsLetter(const TfeEnWindow* w, uint32_t k, char c) {
  // The length test comes before the text is read, because TfeEnText does not check k against the
  // runs held.
  return TfeEnIsLetters(w, k) && TfeEnLength(w, k) == 1 && TfeEnLower(TfeEnText(w, k)[0]) == static_cast<uint8_t>(c);
}

// Neither k nor j is checked here; callers first establish that the run is held and long enough.
uint8_t Digit(const TfeEnWindow* w, uint32_t k, uint32_t j) { return TfeEnText(w, k)[j]; }

// Reads three bytes without looking at the length, so the caller must already know that the run
// has them.
bool ThreeLettersOf(const TfeEnWindow* w, uint32_t k, const char* name) {
  const uint8_t* p = TfeEnText(w, k);
  for (uint32_t j = 0; j < 3; ++j) {
    if (TfeEnLower(p[j]) != static_cast<uint8_t>(name[j])) {
      return false;
    }
  }
  return true;
}

// The decade word of a digit byte; digit runs hold ASCII digits, and any
// other byte reads nothing.
void PutDecade(TfeEnWindow* w, uint8_t digit) {
  // Digit 0 gives "hundreds", which completes a century: 1900s becomes nineteen, then "hundreds".
  if (digit >= '0' && digit <= '9') {
    TfePutWord(w, kDecades[digit - '0']);
  }
}

// The month is an index from 0 to 11. The -1 of TfeMonthOf must be turned away before this call,
// or the table is read out of bounds.
void PutMonth(TfeEnWindow* w, int32_t month) { TfePutWord(w, kTfeMonthNames[month]); }

// ---- handler 1 forms ----

// month, space, 4 digits: "May 1998".
bool MonthYear(TfeEnWindow* w, int32_t month) {
  // Exactly four digits are required, so that "May 12" is not taken for a year and stays available
  // to DateFormA.
  if (!IsIdeographicSpace(w, 1) || !TfeEnIsDigits(w, 2, 4) || TfeEnLength(w, 2) != 4) {
    return false;
  }
  PutMonth(w, month);
  TfePutWord(w, "of");
  TfeEnPutYear(w, 2);
  w->step = 3;
  return true;
}

// month, space, of..., space, year of at most 4 digits: "May of 1998".
bool MonthOfYear(TfeEnWindow* w, int32_t month) {
  // With "of" in between, the number cannot be a day, so shorter years of one to three digits are
  // accepted as well.
  if (!IsIdeographicSpace(w, 1) || !TfeEnLettersBegin(w, 2, "of") || !IsIdeographicSpace(w, 3) ||
      !TfeEnIsDigits(w, 4, 4)) {
    return false;
  }
  PutMonth(w, month);
  TfePutWord(w, "of");
  TfeEnPutYear(w, 4);
  w->step = 5;
  return true;
}

// month, space, day, '－', day, space or '，' (and a space), year.
bool MonthDayRange(TfeEnWindow* w, int32_t month) {
  if (!IsIdeographicSpace(w, 1) || !TfeEnIsDigits(w, 2, 2) || !TfeEnIsSymbol(w, 3, kTfeEnHyphen) ||
      !TfeEnIsDigits(w, 4, 2)) {
    return false;
  }
  // This holds the run index of the year, not its value. In "May 5-8, 1998" the comma is run 5 and
  // the space run 6, so the year is run 7 and the step 8.
  uint32_t year = 0;
  if (IsIdeographicSpace(w, 5) && TfeEnIsDigits(w, 6, 4)) {
    year = 6;
  } else if (TfeEnIsSymbol(w, 5, kTfeEnComma) && TfeEnIsDigits(w, 6, 4)) {
    year = 6;
  } else if (TfeEnIsSymbol(w, 5, kTfeEnComma) && IsIdeographicSpace(w, 6) && TfeEnIsDigits(w, 7, 4)) {
    year = 7;
  } else {
    // A range without a year is refused here before anything is put; DateFormA can then still read
    // its month and first day.
    return false;
  }
  PutMonth(w, month);
  TfeEnPutRun(w, TfeRunKind::kOrdinal, 2);
  TfePutWord(w, "to");
  PutMonth(w, month);
  TfeEnPutRun(w, TfeRunKind::kOrdinal, 4);
  TfeEnPutComma(w);
  TfeEnPutYear(w, year);
  w->step = year + 1;
  return true;
}

// p, '．', space, digits: "page N".
bool PageNumber(TfeEnWindow* w) {
  // This has to be tried before TfeAbbreviationWords, which would read a single letter, full stop
  // and space as just the letter.
  if (!IsLetter(w, 0, 'p') || !TfeEnIsSymbol(w, 1, kTfeEnFullStop) || !IsIdeographicSpace(w, 2) ||
      !TfeEnIsDigits(w, 3)) {
    return false;
  }
  TfePutWord(w, "page");
  TfeEnPutRun(w, TfeRunKind::kNumber, 3);
  w->step = 4;
  return true;
}

// a．d．, space, year, '－', year.
bool AnnoDomini(TfeEnWindow* w) {
  // Only the range of two years matches. A plain "a.d." falls through to TfeAbbreviationWords,
  // which reads it as initials.
  if (!IsLetter(w, 0, 'a') || !TfeEnIsSymbol(w, 1, kTfeEnFullStop) || !IsLetter(w, 2, 'd') ||
      !TfeEnIsSymbol(w, 3, kTfeEnFullStop) || !IsIdeographicSpace(w, 4) || !TfeEnIsDigits(w, 5, 4) ||
      !TfeEnIsSymbol(w, 6, kTfeEnHyphen) || !TfeEnIsDigits(w, 7, 4)) {
    return false;
  }
  TfePutWord(w, "Anno");
  TfePutWord(w, "Domini");
  TfeEnPutYear(w, 5);
  TfePutWord(w, "to");
  TfeEnPutYear(w, 7);
  w->step = 8;
  return true;
}

// ---- handler 5 forms ----

// Where the day of a date form A ends: the day run, and its suffix when it
// has one. 0 when run k is no day.
uint32_t DayEnd(const TfeEnWindow* w, uint32_t k) {
  if (!TfeEnIsDigits(w, k, 2)) {
    return 0;
  }
  // A suffix that does not fit its number, as in "2th", is not counted, so the day ends right
  // after its digits.
  return TfeHasOrdinalSuffix(w, k) ? k + 2 : k + 1;
}

bool DateFormA(TfeEnWindow* w) {
  const int32_t month = TfeMonthOf(w, 0);
  if (month < 0) {
    return false;
  }
  // Full stop, comma and spaces are each optional. In "Jan. 5, 1998" k moves from 1 over the full
  // stop and the space to the day at run 3; the day ends at 4, the year is run 6 and the step 7.
  uint32_t k = 1;
  if (TfeEnIsSymbol(w, k, kTfeEnFullStop)) {
    ++k;
  }
  if (TfeEnIsSymbol(w, k, kTfeEnComma)) {
    ++k;
  }
  k = TfeEnSkipSpaces(w, k);
  const uint32_t day = k;
  const uint32_t dayEnd = DayEnd(w, day);
  if (dayEnd == 0) {
    return false;
  }
  uint32_t y = dayEnd;
  if (TfeEnIsSymbol(w, y, kTfeEnComma)) {
    ++y;
  }
  y = TfeEnSkipSpaces(w, y);
  const bool hasYear = TfeEnIsDigits(w, y, 4);
  PutMonth(w, month);
  TfePutWord(w, "the");
  TfeEnPutRun(w, TfeRunKind::kOrdinal, day);
  if (hasYear) {
    TfeEnPutComma(w);
    TfeEnPutYear(w, y);
    w->step = y + 1;
  } else {
    // Without a year the step stops right after the day, so a comma or spaces looked past in the
    // search stay in the window for the next step.
    w->step = dayEnd;
  }
  return true;
}

bool DateFormB(TfeEnWindow* w) {
  if (!TfeEnIsDigits(w, 0, 2) || !TfeEnIsSymbol(w, 1, kTfeEnSlash) || !TfeEnIsDigits(w, 2, 2) ||
      !TfeEnIsSymbol(w, 3, kTfeEnSlash) || !TfeEnIsDigits(w, 4, 4) || TfeEnLength(w, 4) < 2) {
    return false;
  }
  // Here first, second and month are values, while day is the index of the run to read. A first
  // number up to 12 is taken as the month, so 3/4/98 is March the fourth; 25/12/1998 cannot be
  // read that way and becomes December with the day at run 0.
  const uint32_t first = TfeEnValue(w, 0);
  const uint32_t second = TfeEnValue(w, 2);
  uint32_t month = 0;
  uint32_t day = 0;
  if (first >= 1 && first <= 12 && second < 32) {
    month = first;
    day = 2;
  } else if (first >= 13 && first <= 31 && second >= 1 && second <= 12) {
    month = second;
    day = 0;
  } else {
    return false;
  }
  // The month counts from 1 up to this point, and the name table from 0.
  PutMonth(w, static_cast<int32_t>(month - 1));
  TfePutWord(w, "the");
  TfeEnPutRun(w, TfeRunKind::kOrdinal, day);
  TfeEnPutComma(w);
  TfeEnPutYear(w, 4);
  w->step = 5;
  return true;
}

// ---- handler 6 forms ----

bool IsTimeSeparator(const TfeEnWindow* w, uint32_t k) {
  const uint16_t s = TfeEnSymbol(w, k);
  return s == kTfeEnColon || s == kTfeEnRatio;
}

bool IsTwoDigits(const TfeEnWindow* w, uint32_t k) { return TfeEnIsDigits(w, k, 2) && TfeEnLength(w, k) == 2; }

// Needs a run of at least two digits, which IsTwoDigits has established for minutes and seconds.
bool IsZeroZero(const TfeEnWindow* w, uint32_t k) { return Digit(w, k, 0) == '0' && Digit(w, k, 1) == '0'; }

// A time at run k: where it ends (past its am/pm when it has one), or 0.
struct Time {
  // The fields are run indices, not clock values. Zero can stand for "none" because seconds and
  // meridiem always lie behind the hour, at run 3 or later.
  uint32_t hour;
  uint32_t seconds;  // 0: none
  uint32_t meridiem; // 0: none
  uint32_t end;
};

bool ParseTime(const TfeEnWindow* w, uint32_t k, Time* t) {
  // Minutes need two digits while the hour may have one, so "9:05" is a time and "3:2" is left to
  // the other handlers.
  if (!TfeEnIsDigits(w, k, 2) || !IsTimeSeparator(w, k + 1) || !IsTwoDigits(w, k + 2)) {
    return false;
  }
  t->hour = k;
  t->seconds = 0;
  t->meridiem = 0;
  t->end = k + 3;
  if (IsTimeSeparator(w, k + 3) && IsTwoDigits(w, k + 4)) {
    t->seconds = k + 4;
    t->end = k + 5;
  }
  // Spaces before the am or pm are only looked past. The end moves over them when the letters are
  // found and otherwise stays right behind the digits.
  const uint32_t m = TfeEnSkipSpaces(w, t->end);
  if (TfeEnIsLetters(w, m) && TfeEnLength(w, m) >= 2) {
    const uint8_t* p = TfeEnText(w, m);
    const uint8_t first = TfeEnLower(p[0]);
    if ((first == 'a' || first == 'p') && TfeEnLower(p[1]) == 'm') {
      t->meridiem = m;
      t->end = m + 1;
    }
  }
  return true;
}

void SayTime(TfeEnWindow* w, const Time& t) {
  TfeEnPutRun(w, TfeRunKind::kNumber, t.hour);
  const uint32_t minutes = t.hour + 2;
  // "10:00" and "10:00:00" are read with "o'clock", but "10:00:30" needs all its numbers spoken,
  // so nonzero seconds rule the short form out.
  if (IsZeroZero(w, minutes) && (t.seconds == 0 || IsZeroZero(w, t.seconds))) {
    TfePutWord(w, "o'clock");
  } else {
    TfeEnPutRun(w, TfeRunKind::kNumber, minutes);
    if (t.seconds != 0) {
      TfeEnPutRun(w, TfeRunKind::kNumber, t.seconds);
    }
  }
  if (t.meridiem != 0) {
    // The first letter goes out from the window in its own case and "m" follows as a separate
    // word, so the two are spelled.
    TfeEnPutText(w, TfeEnText(w, t.meridiem), 1);
    TfePutWord(w, "m");
  }
}

bool IsTimeDash(const TfeEnWindow* w, uint32_t k) {
  const uint16_t s = TfeEnSymbol(w, k);
  return s == kTfeEnEmDash || s == kTfeEnHyphen || s == kTfeEnBar || s == kTfeEnTilde;
}

}  // namespace

int32_t TfeMonthOf(const TfeEnWindow* w, uint32_t k) {
  const uint32_t n = TfeEnLength(w, k);
  // Nine is the length of "september", the longest name; longer runs could not match anyway.
  // "Sept" gives -1, being neither a full name nor three letters.
  if (!TfeEnIsLetters(w, k) || n > 9) {
    return -1;
  }
  for (int32_t month = 0; month < 12; ++month) {
    if (TfeEnLettersAre(w, k, kMonthsLower[month])) {
      return month;
    }
    // Three letters: the name's first three ("Sep", "dec").
    if (n == 3 && ThreeLettersOf(w, k, kMonthsLower[month])) {
      return month;
    }
  }
  return -1;
}

bool TfeHasOrdinalSuffix(const TfeEnWindow* w, uint32_t k) {
  if (!TfeEnIsDigits(w, k) || !TfeEnIsLetters(w, k + 1) || TfeEnLength(w, k + 1) != 2) {
    return false;
  }
  const uint32_t n = TfeEnLength(w, k);
  const uint8_t last = Digit(w, k, n - 1);
  // A single digit counts as having tens digit 0. A tens digit of 1 forces "th": 11th, 12th and
  // 113th match, while 21st takes "st" from its last digit.
  const uint8_t tens = n >= 2 ? Digit(w, k, n - 2) : '0';
  const char* suffix = "th";
  if (tens != '1' && last == '1') {
    suffix = "st";
  } else if (tens != '1' && last == '2') {
    suffix = "nd";
  } else if (tens != '1' && last == '3') {
    suffix = "rd";
  }
  return TfeEnLettersAre(w, k + 1, suffix);
}

bool TfeEnglishSpecialWords(TfeEnWindow* w) {
  if (!TfeEnIsLetters(w, 0)) {
    return false;
  }
  if (TfeEnLettersBegin(w, 0, "ieee")) {
    TfePutWord(w, "I");
    TfePutWord(w, "triple");
    TfePutWord(w, "E");
    w->step = 1;
    return true;
  }
  const int32_t month = TfeMonthOf(w, 0);
  // Both forms put nothing when they fail, so they can be tried in a row on the same window.
  if (month >= 0 && (MonthYear(w, month) || MonthOfYear(w, month))) {
    return true;
  }
  if (PageNumber(w)) {
    return true;
  }
  if (month >= 0 && MonthDayRange(w, month)) {
    return true;
  }
  return AnnoDomini(w);
}

bool TfeMoney(TfeEnWindow* w) {
  const char* singular = nullptr;
  const char* plural = nullptr;
  // Run index of the amount: 1 after a currency symbol, 2 after "US$".
  uint32_t amount = 1;
  bool us = false;
  switch (TfeEnSymbol(w, 0)) {
    case kTfeEnDollar:
      singular = "dollar";
      plural = "dollars";
      break;
    case kTfeEnPound:
      singular = "pound";
      plural = "pounds";
      break;
    case kTfeEnYuan:
      singular = "yuan";
      plural = "yuan";
      break;
    case kTfeEnEuro:
      singular = "Eurodollar";
      plural = "Eurodollars";
      break;
    default:
      if (!TfeEnLettersAre(w, 0, "us") || !TfeEnIsSymbol(w, 1, kTfeEnDollar)) {
        return false;
      }
      singular = "dollar";
      plural = "dollars";
      amount = 2;
      us = true;
      break;
  }
  // A symbol with no amount after it is no money form.
  bool single = false;
  if (TfeEnIsDecimal(w, amount)) {
    // A decimal that starts with 0 takes the singular, so 0.5 is read with "dollar" and 1.5 with
    // "dollars".
    single = TfeEnText(w, amount)[0] == '0';
  } else if (TfeEnIsDigits(w, amount)) {
    // An amount with thousands separators is refused whole; otherwise "$1,234" would be read as
    // one dollar and the rest left behind.
    if (TfeEnIsSymbol(w, amount + 1, kTfeEnComma) &&
        (TfeEnIsDigits(w, amount + 2) || TfeEnIsDecimal(w, amount + 2))) {
      return false;
    }
    single = TfeEnLength(w, amount) == 1 && TfeEnText(w, amount)[0] == '1';
  } else {
    return false;
  }
  TfeEnPutRun(w, TfeRunKind::kNumber, amount);
  w->step = amount + 1;
  if (IsIdeographicSpace(w, amount + 1)) {
    for (const char* scale : kScaleWords) {
      if (TfeEnLettersAre(w, amount + 2, scale)) {
        TfePutWord(w, scale);
        // A scale word makes the unit plural again: "$1 million" ends in "million dollars".
        // Without a scale word the step stays before the space.
        single = false;
        w->step = amount + 3;
        break;
      }
    }
  }
  if (us) {
    TfePutWord(w, "U");
    TfePutWord(w, "S");
  }
  TfePutWord(w, single ? singular : plural);
  return true;
}

bool TfeDecades(TfeEnWindow* w) {
  const uint32_t n = TfeEnLength(w, 0);
  if (TfeEnIsDigits(w, 0, 4) && n >= 3 && Digit(w, 0, n - 1) == '0') {
    uint32_t step = 0;
    if (IsLetter(w, 1, 's')) {
      step = 2;
    } else if (TfeEnIsSymbol(w, 1, kTfeEnApostrophe) && TfeEnLettersBegin(w, 2, "s")) {
      step = 3;
    }
    if (step != 0) {
      // For 1980s the first two digits are read as the number 19 and the digit before the last, 8,
      // gives "eighties".
      TfePutByKind(w, TfeRunKind::kNumber, TfeEnText(w, 0), 2);
      PutDecade(w, Digit(w, 0, n - 2));
      w->step = step;
      return true;
    }
    return false;
  }
  if (TfeEnClass(w, 0) == kTfeClassSymbol && TfeEnIsDigits(w, 1, 2) && TfeEnLength(w, 1) == 2 &&
      Digit(w, 1, 1) == '0' && IsLetter(w, 2, 's')) {
    PutDecade(w, Digit(w, 1, 0));
    w->step = 3;
    return true;
  }
  return false;
}

bool TfeOrdinals(TfeEnWindow* w) {
  if (!TfeHasOrdinalSuffix(w, 0)) {
    return false;
  }
  // The suffix is only checked, not put, since the ordinal reading of the digits already expresses
  // it; the step covers both runs.
  TfeEnPutRun(w, TfeRunKind::kOrdinal, 0);
  w->step = 2;
  return true;
}

// Form A starts with letters and form B with digits, so at most one of them can match.
bool TfeDates(TfeEnWindow* w) { return DateFormA(w) || DateFormB(w); }

bool TfeTimes(TfeEnWindow* w) {
  Time first{};
  if (!ParseTime(w, 0, &first)) {
    return false;
  }
  const uint32_t dash = TfeEnSkipSpaces(w, first.end);
  Time second{};
  // The dash counts only when a complete second time follows. In "9:00-10:30" the first time ends
  // at run 3, the dash is there, the second time starts at 4 and the step is 7. Otherwise the
  // first time is read alone and the dash stays in the window.
  if (IsTimeDash(w, dash) && ParseTime(w, TfeEnSkipSpaces(w, dash + 1), &second)) {
    TfePutWord(w, "from");
    SayTime(w, first);
    TfePutWord(w, "to");
    SayTime(w, second);
    w->step = second.end;
    return true;
  }
  SayTime(w, first);
  w->step = first.end;
  return true;
}

}  // namespace Corvane::TextFrontEnd
