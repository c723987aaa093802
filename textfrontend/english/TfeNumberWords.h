// English number words: strings of ASCII digits from the window read out as
// English words, each word put to the router. Words go with their length,
// so they reach the processing modules as Latin words (kind 4); only the
// group marks of the digit-by-digit reading go zero-terminated, as table
// words (kind 14), so that the reading pauses between groups.
//
// Every routine stops as soon as env->status is cleared (a listener or a
// session failed); it then puts nothing more.
#pragma once
#include <cstdint>

#include "textfrontend/TfeRouter.h"

namespace Corvane::TextFrontEnd {

// One entry of the number-word table: the cardinal and the ordinal word.
struct TfeNumberWord {
  const char* cardinal;
  const char* ordinal;
};

// Indices of the scale words in kTfeNumberWords, after 0-19 and the tens.
constexpr uint8_t kTfeNumberWordHundred = 28;
constexpr uint8_t kTfeNumberWordThousand = 29;
constexpr uint8_t kTfeNumberWordMillion = 30;
constexpr uint8_t kTfeNumberWordBillion = 31;
constexpr uint8_t kTfeNumberWordCount = 32;

// 0-19 at their value, then 20, 30 ... 90 at 18 + tens digit, then hundred,
// thousand, million, billion.
extern const TfeNumberWord kTfeNumberWords[kTfeNumberWordCount];

// A cardinal number of `length` ASCII bytes that may hold one '.':
// leading zeros are skipped; an empty integer part reads "zero"; the digits
// after the point (a trailing '.' still gives "point") are read one by one
// with 0 as "zero".
void TfeSayNumber(ResEnv* env, const uint8_t* digits, uint32_t length, TfeRouter* router);

// `length` ASCII digits (no point) read in groups of three: cardinal words
// when `ordinal` is 0, else the last word in its ordinal form ("twenty",
// "first"). An empty or all-zero string reads "zero" ("zeroth").
void TfeSayInteger(ResEnv* env, const uint8_t* digits, uint32_t length, TfeRouter* router, uint32_t ordinal);

// One word per digit; 0 reads "zero" when `zeroAsZero` is nonzero, else "O".
// The 4th, 7th, 10th ... digit starts a new group when at least 3 digits
// remain counting itself; its word is put zero-terminated (a group mark).
void TfeSayDigits(ResEnv* env, const uint8_t* digits, uint32_t zeroAsZero, uint32_t length, TfeRouter* router);

// A year: a run of other than 4 digits, or with a second digit of 0, reads
// as a number;
// otherwise the first two digits as a number, then "hundred" (third and
// fourth digits 0), "O" and the fourth digit (third digit 0), or the last
// two digits as a number (1998: nineteen ninety eight).
void TfeReadYear(ResEnv* env, const uint8_t* digits, uint32_t length, TfeRouter* router);

}  // namespace Corvane::TextFrontEnd
