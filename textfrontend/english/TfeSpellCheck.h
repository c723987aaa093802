// Whether a word is spelled letter by letter with the letters' names.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

// Mode 1 (kTfePronModeSpell): always; mode 2 (kTfePronModeNeverSpell):
// never; mode 0 (and any other): when the word looks like an abbreviation
// -- 27 letters or more, the same letter three times in a row, a run of
// consonants (letters outside "aeiouy") of 4 in a word of at most 5
// letters, 6 in one of at most 7 or 7 in any, or a word of two letters or
// more found inside "abcdefghijklmnopqrstuvwxyz" (case-insensitive); else a
// word of 6 letters or more is not spelled, a one-letter word is spelled
// unless it is a or A, and a word of 2-5 letters is spelled unless it holds
// a lower-case letter and a vowel of "aeiouy" (either case).
bool TfeSpellCheck(const uint8_t* letters, uint32_t n, uint8_t mode);

}  // namespace Corvane::TextFrontEnd
