// The feature vectors that the letter trees and the stress tree are asked
// with. The models' trainer forms its vectors with these same functions, so
// a trained tree sees exactly what it was trained on.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeLetterFeatureCount = 12;
constexpr uint32_t kTfeStressFeatureCount = 23;
// A letter position beyond the word (and a non-letter inside a rule word).
constexpr uint8_t kTfeLetterBeyond = 26;
// The silent output of the letter lists.
constexpr uint8_t kTfePhoneSilent = 48;
// The stress class of a syllable before the first.
constexpr uint8_t kTfeStressNoClass = 3;
// A syllable without a vowel: a value no arity admits.
constexpr uint8_t kTfeStressNoVowel = 0xFF;

// The letter of `letters[i]` as a feature value: 'a'-'z' (either case)
// -> 0-25, anything else 26.
uint8_t TfeLetterValue(uint8_t letter);

// Features of letter i of the n letters:
//   0-3   the letters at i-4, i-3, i-2, i-1 (26 beyond the word)
//   4-7   the letters at i+1 ... i+4
//   8-10  the last three output bytes, oldest first (0 where none)
//   11    the last output byte that is not the silent value (0 where none)
// `outputs` are the bytes written for letters 0 .. i-1 (a two-phone output
// two bytes, a silent one 48), `outputCount` of them.
void TfeLetterFeatures(const uint8_t* letters, uint32_t n, uint32_t i, const uint8_t* outputs, uint32_t outputCount,
                       uint8_t* outFeatures);

// Features of one syllable of a rule word with phones p[0 .. n-1]:
//   0      the syllable's vowel - 27 (kTfeStressNoVowel without one)
//   1-4    the word's first four phones (0 beyond the word)
//   5-8    its last four phones, from the last backwards
//   9-13   the five phones before the vowel, from v-5 to v-1
//   14-18  the five phones after it, from v+1 to v+5
//   19     the class given to the previous syllable (3 when none)
//   20     the class of the one before that (3 when none)
//   21     the word's syllable count (capped at 255)
//   22     its phone count (capped at 255)
// `vowel` is the index of the syllable's vowel in p, or n when it has none.
void TfeStressFeatures(const uint8_t* phones, uint32_t n, uint32_t vowel, uint8_t previousClass, uint8_t beforeClass,
                       uint32_t syllableCount, uint8_t* outFeatures);

}  // namespace Corvane::TextFrontEnd
