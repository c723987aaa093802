#include "textfrontend/english/TfeSpellCheck.h"

#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kAlwaysSpelledLetters = 27;
constexpr uint32_t kNeverSpelledFrom = 6;
constexpr uint32_t kShortWordLetters = 5;

bool IsLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(uint8_t c) { return IsLower(c) || IsUpper(c); }
uint8_t Lower(uint8_t c) { return IsUpper(c) ? static_cast<uint8_t>(c + 32) : c; }
bool IsVowel(uint8_t c) {
  const uint8_t l = Lower(c);
  return l == 'a' || l == 'e' || l == 'i' || l == 'o' || l == 'u' || l == 'y';
}

// The longest run of consonants (letters outside "aeiouy"); a non-letter
// ends a run.
uint32_t LongestConsonantRun(const uint8_t* letters, uint32_t n) {
  uint32_t longest = 0;
  uint32_t run = 0;
  for (uint32_t i = 0; i < n; ++i) {
    run = IsLetter(letters[i]) && !IsVowel(letters[i]) ? run + 1 : 0;
    longest = run > longest ? run : longest;
  }
  return longest;
}

bool ThreeInARow(const uint8_t* letters, uint32_t n) {
  for (uint32_t i = 2; i < n; ++i) {
    const uint8_t c = Lower(letters[i]);
    if (IsLetter(c) && Lower(letters[i - 1]) == c && Lower(letters[i - 2]) == c) {
      return true;
    }
  }
  return false;
}

// Whether the lower-cased word is a stretch of the alphabet ("abc", "xyz").
bool InsideAlphabet(const uint8_t* letters, uint32_t n) {
  if (n > 26) {
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!IsLetter(letters[i])) {
      return false;
    }
    if (i > 0 && Lower(letters[i]) != Lower(letters[i - 1]) + 1) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TfeSpellCheck(const uint8_t* letters, uint32_t n, uint8_t mode) {
  if (mode == kTfePronModeSpell) {
    return true;
  }
  if (mode == kTfePronModeNeverSpell || n == 0 || letters == nullptr) {
    return false;
  }
  if (n >= kAlwaysSpelledLetters || ThreeInARow(letters, n)) {
    return true;
  }
  const uint32_t run = LongestConsonantRun(letters, n);
  if ((run >= 4 && n <= 5) || (run >= 6 && n <= 7) || run >= 7) {
    return true;
  }
  // A one-letter word is a stretch of the alphabet too; it is left to the
  // one-letter rule below so that "a" stays a word.
  if (n >= 2 && InsideAlphabet(letters, n)) {
    return true;
  }
  if (n >= kNeverSpelledFrom) {
    return false;
  }
  if (n == 1) {
    return letters[0] != 'a' && letters[0] != 'A';
  }
  bool lower = false;
  bool vowel = false;
  for (uint32_t i = 0; i < n && n <= kShortWordLetters; ++i) {
    lower = lower || IsLower(letters[i]);
    vowel = vowel || IsVowel(letters[i]);
    if (lower && vowel) {
      return false;
    }
  }
  return true;
}

}  // namespace Corvane::TextFrontEnd
