// The English prefixes and suffixes that the word analysis splits off a
// lexicon stem: their spellings, phones, the class conditions on the stem
// and, for suffixes, the lexicon match kinds and stem endings they accept.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfePrefixCount = 42;
constexpr uint32_t kTfeSuffixCount = 72;
// Phone codes of one row at most (trans: five phones and its mark; iance:
// the drop code and four phones).
constexpr uint32_t kTfePrefixMaxPhones = 6;
constexpr uint32_t kTfeSuffixMaxPhones = 5;

// Last phone codes of a prefix row: 255 links an r before a vowel-initial
// stem (fore, inter); 254 voices the prefix's final s before some vowels
// (trans). Neither is a phone of its own.
constexpr uint8_t kTfePrefixLinkingR = 255;
constexpr uint8_t kTfePrefixVoicedS = 254;

// First phone codes of a suffix row that stand for a rule on the stem's
// last phone rather than a phone.
constexpr uint8_t kTfeSuffixPlural = 255;      // s / z / ih z
constexpr uint8_t kTfeSuffixPast = 254;        // t / d / ih d
constexpr uint8_t kTfeSuffixDropLast = 253;    // the stem's last phone goes
constexpr uint8_t kTfeSuffixPalatalise = 252;  // t, z, s, k become sh, ch, jh
constexpr uint8_t kTfeSuffixPossessive = 251;  // s unless the stem ends in s

// A class condition is a byte string: n, then n pairs {tag, new class}
// (tag 0 accepts any class); or 0 followed by one class byte, which
// accepts every class and gives that one. A null condition accepts every
// class and keeps it.
struct TfePrefix {
  const char* text;
  uint8_t phoneCount;
  uint8_t phones[kTfePrefixMaxPhones];
  const uint8_t* condition;
};

struct TfeSuffix {
  // Lower-case letters and apostrophes; a leading '+' allows a doubled
  // last consonant of the stem before them, a leading '#' that too or the
  // merge of the first letter with a stem-final e.
  const char* pattern;
  uint8_t phoneCount;
  uint8_t phones[kTfeSuffixMaxPhones];
  // The lexicon match kinds (kTfeMatch* bits) the row accepts.
  uint8_t mask;
  const uint8_t* condition;
  // Endings separated by spaces that the stem's letters must end with;
  // with a leading '!' that they must not end with. Null: no rule.
  const char* ending;
};

// Row `row` of the tables (1-based, as candidates name them); null outside
// 1-42 and 1-72.
const TfePrefix* TfePrefixAt(uint32_t row);
const TfeSuffix* TfeSuffixAt(uint32_t row);

// Applies `condition` to a stem of ambiguity class `cls`: true when it
// accepts the stem, *outClass then the new class (the same class for a
// null condition).
bool TfeConditionApply(const uint8_t* condition, uint8_t cls, uint8_t* outClass);

// The prefix row (1-42) whose text is the longest that starts the `bytes`
// bytes at `text` (case-insensitive); 0 when none. *outLength gets the
// bytes it covers, a '-' right after it included.
uint32_t TfeFindPrefix(const uint8_t* text, uint32_t bytes, uint32_t* outLength);

struct TfeSuffixMatch {
  uint8_t row;     // 1-72
  uint8_t length;  // bytes of the text taken, a doubled consonant included
  uint8_t cls;     // the class the row's condition gives
};

// The first suffix row that matches the `bytes` bytes at `text` (the text
// right after a stem): the stem's letters present in the text are
// stem[0 .. stemLength-1], found by a lexicon match of kind `kind`
// (kTfeMatch*) with ambiguity class `stemClass`. A doubled stem consonant
// is accepted before a '+' or '#' pattern of an exact match; a '#' pattern
// beginning with e also matches without that e after an exact stem ending
// in e. The row "an" is never taken after a stem of class 12. The row
// (1-72, *outMatch filled) or 0.
uint32_t TfeFindSuffix(const uint8_t* text, uint32_t bytes, const uint8_t* stem, uint32_t stemLength, uint8_t kind,
                       uint8_t stemClass, TfeSuffixMatch* outMatch);

}  // namespace Corvane::TextFrontEnd
