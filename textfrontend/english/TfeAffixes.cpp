/*
 * Recognises English prefixes and suffixes in letters and supplies the phones and word class each
 * one contributes. Two constant tables hold the affixes; the searches return a 1-based row number,
 * 0 meaning none, which the At functions turn back into a table entry. The prefix search takes the
 * longest match, so its table order does not affect the choice, while the suffix search takes the
 * first row that passes its kind, spelling, class and stem-ending tests, so there the order is
 * part of the rules. A suffix match also reports the bytes taken and the class of the derived
 * word. The code keeps no state between calls.
 */
#include "textfrontend/english/TfeAffixes.h"

#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePhoneClasses.h"
#include "textfrontend/english/TfePosTags.h"

namespace Corvane::TextFrontEnd {

namespace {

using namespace TfePhone;

// These aliases are markers that stand among the phones in the tables below and are included in a
// row's phone count: "trans" says 6 for five phones and kVoiceS. The searches never look at them,
// so a reader of the phone list has to tell them from phones.
constexpr uint8_t kLinkR = kTfePrefixLinkingR;
constexpr uint8_t kVoiceS = kTfePrefixVoicedS;
constexpr uint8_t kPlural = kTfeSuffixPlural;
constexpr uint8_t kPast = kTfeSuffixPast;
constexpr uint8_t kDrop = kTfeSuffixDropLast;
constexpr uint8_t kPalatal = kTfeSuffixPalatalise;
constexpr uint8_t kPossessive = kTfeSuffixPossessive;

// Class conditions (tag codes and classes of TfePosTags.h).
constexpr uint8_t kCondEn[] = {2, kTfeTagNN, 5, kTfeTagJJ, 5};
// A leading 0 means there are no pairs to test: the next byte, 5, is the result for any stem
// class.
constexpr uint8_t kCondOut[] = {0, 5};
// Plural and third person: NN -> NNS, NNP -> NNPS, VB -> VBZ, else NN.
constexpr uint8_t kCondPlural[] = {4, kTfeTagNN, 4, kTfeTagNNP, 10, kTfeTagVB, 9, 0, 1};
// A class with the PRP tag becomes 66; the closing pair with tag 0 gives 2 to everything else.
constexpr uint8_t kCondPossessive[] = {2, kTfeTagPRP, 66, 0, 2};
// Nouns give 2 and the remaining classes 7, so no stem is refused on account of its class.
constexpr uint8_t kCondLy[] = {2, kTfeTagNN, 2, 0, 7};
// Without a closing tag-0 pair, a stem that has none of these tags is refused. The order matters
// for a class with several tags: one that has both NN and VB gets 2, because NN is tested before
// VB.
constexpr uint8_t kCondEd[] = {3, kTfeTagNNP, 2, kTfeTagNN, 2, kTfeTagVB, 6};
// Both pairs give 7, so the list serves only to refuse stems that are neither NN nor JJ.
constexpr uint8_t kCondWard[] = {2, kTfeTagNN, 7, kTfeTagJJ, 7};
// Same result as for "ward", but plural noun stems are let through as well.
constexpr uint8_t kCondWise[] = {3, kTfeTagNN, 7, kTfeTagJJ, 7, kTfeTagNNS, 7};
// Adjective stems give 15; the rest fall to the closing pair and give 1.
constexpr uint8_t kCondEr[] = {2, kTfeTagJJ, 15, 0, 1};
// A single pair, so "est" is refused after a stem without the JJ tag.
constexpr uint8_t kCondEst[] = {1, kTfeTagJJ, 20};
// Verb stems give 11; the rest fall to the closing pair and give 1.
constexpr uint8_t kCondIng[] = {2, kTfeTagVB, 11, 0, 1};
// The kAny lists have a pair count of 0, so they accept any stem class and set the class in their
// second byte.
constexpr uint8_t kAny1[] = {0, 1};
constexpr uint8_t kAny2[] = {0, 2};
constexpr uint8_t kAny3[] = {0, 3};
constexpr uint8_t kAny4[] = {0, 4};
constexpr uint8_t kAny5[] = {0, 5};

// Columns: letters, phone count, phones and markers, class condition. A null condition leaves the
// stem's class as it is. The letters must be lower case, since only the input is folded. A row's
// position is its public number, so inserting or moving a row renumbers those after it.
constexpr TfePrefix kPrefixes[kTfePrefixCount] = {
    {"uni", 4, {kY, kUw, kN, kIh}, nullptr},                // 1
    {"un", 2, {kAh, kN}, nullptr},                          // 2
    {"en", 2, {kAx, kN}, kCondEn},                          // 3
    {"out", 2, {kAw, kT}, kCondOut},                        // 4
    {"dis", 3, {kD, kIh, kS}, nullptr},                     // 5
    {"in", 2, {kIh, kN}, nullptr},                          // 6
    {"im", 2, {kIh, kM}, nullptr},                          // 7
    {"non", 3, {kN, kOo, kN}, nullptr},                     // 8
    {"de", 2, {kD, kIh}, nullptr},                          // 9
    {"fore", 3, {kF, kAo, kLinkR}, nullptr},                // 10
    {"super", 5, {kS, kY, kUw, kP, kAx}, nullptr},          // 11
    {"inter", 5, {kIh, kN, kT, kEr, kLinkR}, nullptr},      // 12
    {"trans", 6, {kT, kR, kAe, kN, kS, kVoiceS}, nullptr},  // 13
    {"arch", 2, {kAa, kCh}, nullptr},                       // 14
    {"hyper", 4, {kHh, kAy, kP, kEr}, nullptr},             // 15
    {"vice", 3, {kV, kAy, kS}, nullptr},                    // 16
    {"mis", 3, {kM, kIh, kS}, nullptr},                     // 17
    {"re", 2, {kR, kIy}, nullptr},                          // 18
    {"counter", 5, {kK, kAw, kN, kT, kAx}, nullptr},        // 19
    {"co", 2, {kK, kOw}, nullptr},                          // 20
    {"anti", 4, {kAe, kN, kT, kIh}, nullptr},               // 21
    {"pro", 3, {kP, kR, kOw}, nullptr},                     // 22
    {"over", 3, {kOw, kV, kAx}, nullptr},                   // 23
    {"under", 4, {kAh, kN, kD, kAx}, nullptr},              // 24
    {"ex", 3, {kEh, kK, kS}, nullptr},                      // 25
    {"pre", 3, {kP, kR, kIh}, nullptr},                     // 26
    {"post", 4, {kP, kOw, kS, kT}, nullptr},                // 27
    {"self", 4, {kS, kEh, kL, kF}, nullptr},                // 28
    {"mal", 3, {kM, kAe, kL}, nullptr},                     // 29
    {"sub", 3, {kS, kAh, kB}, nullptr},                     // 30
    {"tele", 4, {kT, kEh, kL, kEh}, nullptr},               // 31
    {"micro", 5, {kM, kAy, kK, kR, kOw}, nullptr},          // 32
    {"mini", 4, {kM, kIh, kN, kIh}, nullptr},               // 33
    {"ultra", 5, {kAh, kL, kT, kR, kAx}, nullptr},          // 34
    {"semi", 4, {kS, kEh, kM, kIh}, nullptr},               // 35
    {"mono", 4, {kM, kOo, kN, kAx}, nullptr},               // 36
    {"bi", 2, {kB, kAy}, nullptr},                          // 37
    {"tri", 3, {kT, kR, kAy}, nullptr},                     // 38
    {"multi", 5, {kM, kAh, kL, kT, kIh}, nullptr},          // 39
    {"poly", 4, {kP, kOo, kL, kIh}, nullptr},               // 40
    {"auto", 3, {kAo, kT, kAx}, nullptr},                   // 41
    {"neo", 3, {kN, kIy, kOw}, nullptr},                    // 42
};

// Columns: pattern, phone count, phones, mask of match kinds, class condition, allowed stem
// endings. Rows with the same letters run from special to general: for "ity", kind 2 takes row 53
// after a stem in "r" and row 54 otherwise, while kind 1 reaches row 55. Swapping 53 and 54 would
// leave 53 unreachable. A leading '+' or '#' is a spelling rule read by PatternLength, not a
// letter to match.
constexpr TfeSuffix kSuffixes[kTfeSuffixCount] = {
    {"s", 1, {kPlural}, 1, kCondPlural, "!s x ch sh"},        // 1
    {"'s", 1, {kPossessive}, 1, kCondPossessive, nullptr},    // 2
    {"es", 2, {kIh, kZ}, 1, kCondPlural, "s x ch sh"},        // 3
    {"ies", 1, {kZ}, 4, kCondPlural, nullptr},                // 4
    {"ves", 3, {kDrop, kV, kZ}, 24, kCondPlural, nullptr},    // 5
    {"ment", 4, {kM, kAx, kN, kT}, 3, kAny1, nullptr},        // 6
    {"ful", 3, {kF, kUh, kL}, 1, kAny2, nullptr},             // 7
    {"less", 3, {kL, kIh, kS}, 1, kAny2, nullptr},            // 8
    {"ish", 2, {kIh, kSh}, 1, kAny2, nullptr},                // 9
    {"ive", 2, {kIh, kV}, 1, kAny2, nullptr},                 // 10
    {"ous", 2, {kAx, kS}, 1, kAny2, nullptr},                 // 11
    {"able", 4, {kAx, kB, kAx, kL}, 1, kAny2, nullptr},       // 12
    {"ible", 4, {kIh, kB, kAx, kL}, 1, kAny2, nullptr},       // 13
    {"ic", 2, {kIh, kK}, 1, kAny2, nullptr},                  // 14
    {"ant", 3, {kAx, kN, kT}, 1, kAny2, nullptr},             // 15
    {"ly", 2, {kL, kIh}, 1, kCondLy, nullptr},                // 16
    {"y", 1, {kIh}, 1, kAny1, nullptr},                       // 17
    {"al", 2, {kAx, kL}, 1, kAny2, nullptr},                  // 18
    {"ent", 3, {kAx, kN, kT}, 1, kAny1, nullptr},             // 19
    {"ary", 3, {kAx, kR, kIh}, 1, kAny2, nullptr},            // 20
    {"some", 3, {kS, kAx, kM}, 1, kAny2, nullptr},            // 21
    {"like", 3, {kL, kAy, kK}, 1, kAny2, nullptr},            // 22
    {"en", 2, {kAx, kN}, 1, kAny2, nullptr},                  // 23
    {"#ed", 1, {kPast}, 3, kCondEd, nullptr},                 // 24
    {"ate", 2, {kIh, kT}, 1, kAny1, nullptr},                 // 25
    {"an", 2, {kAx, kN}, 1, kAny2, nullptr},                  // 26
    {"ize", 2, {kAy, kZ}, 1, kAny5, nullptr},                 // 27
    {"ify", 3, {kIh, kF, kAy}, 1, kAny5, nullptr},            // 28
    {"ward", 3, {kW, kAx, kD}, 1, kCondWard, nullptr},        // 29
    {"wise", 3, {kW, kAy, kZ}, 1, kCondWise, nullptr},        // 30
    {"or", 1, {kAx}, 1, kAny1, nullptr},                      // 31
    {"eer", 1, {kIr}, 1, kAny1, nullptr},                     // 32
    {"er", 1, {kIr}, 1, kAny1, "e"},                          // 33
    {"er", 1, {kAx}, 1, kCondEr, nullptr},                    // 34
    {"#est", 3, {kIh, kS, kT}, 3, kCondEst, nullptr},         // 35
    {"ist", 3, {kIh, kS, kT}, 1, kAny3, nullptr},             // 36
    {"ee", 1, {kIy}, 1, kAny3, nullptr},                      // 37
    {"ess", 2, {kIh, kS}, 1, kAny1, nullptr},                 // 38
    {"ian", 3, {kPalatal, kAx, kN}, 1, kAny3, nullptr},       // 39
    {"ese", 2, {kIy, kZ}, 1, kAny4, nullptr},                 // 40
    {"ism", 4, {kIh, kZ, kAx, kM}, 1, kAny1, nullptr},        // 41
    {"ness", 3, {kN, kIh, kS}, 1, kAny1, nullptr},            // 42
    {"iness", 3, {kN, kIh, kS}, 1, kAny1, nullptr},           // 43
    {"ion", 3, {kPalatal, kAx, kN}, 1, kAny1, "t s"},         // 44
    {"tion", 3, {kSh, kAx, kN}, 1, kAny1, nullptr},           // 45
    {"+ing", 2, {kIh, kNg}, 3, kCondIng, nullptr},            // 46
    {"ship", 3, {kSh, kIh, kP}, 1, kAny1, nullptr},           // 47
    {"hood", 3, {kHh, kUh, kD}, 1, kAny1, nullptr},           // 48
    {"age", 2, {kIh, kJh}, 1, kAny1, nullptr},                // 49
    {"iage", 1, {kJh}, 4, kAny1, nullptr},                    // 50
    {"dom", 3, {kD, kAx, kM}, 1, kAny1, nullptr},             // 51
    {"ty", 2, {kT, kIh}, 1, kAny1, nullptr},                  // 52
    {"ity", 4, {kR, kIh, kT, kIh}, 2, kAny1, "r"},            // 53
    {"ity", 2, {kT, kIh}, 2, kAny1, nullptr},                 // 54
    {"ity", 3, {kIh, kT, kIh}, 1, kAny1, nullptr},            // 55
    {"th", 1, {kTh}, 1, kAny1, nullptr},                      // 56
    {"ial", 2, {kAx, kL}, 4, kAny2, nullptr},                 // 57
    {"ance", 3, {kAx, kN, kS}, 1, kAny1, nullptr},            // 58
    {"iance", 5, {kDrop, kIr, kAx, kN, kS}, 4, kAny1, "r"},   // 59
    {"iance", 2, {kN, kS}, 4, kAny1, nullptr},                // 60
    {"ence", 3, {kAx, kN, kS}, 1, kAny1, nullptr},            // 61
    {"ry", 2, {kR, kIh}, 1, kAny1, nullptr},                  // 62
    {"ette", 2, {kEh, kT}, 1, kAny1, nullptr},                // 63
    {"tte", 2, {kEh, kT}, 1, kAny1, "e"},                     // 64
    {"let", 3, {kL, kIh, kT}, 1, kAny1, nullptr},             // 65
    {"ure", 2, {kPalatal, kAx}, 3, kAny1, "t z s"},           // 66
    {"ure", 2, {kY, kUr}, 1, kAny1, nullptr},                 // 67
    {"'re", 1, {kAa}, 1, kAny5, nullptr},                     // 68
    {"'ve", 1, {kV}, 1, kAny5, nullptr},                      // 69
    {"'ll", 1, {kL}, 1, kAny5, nullptr},                      // 70
    {"'d", 1, {kD}, 1, kAny5, nullptr},                       // 71
    {"n't", 2, {kN, kT}, 1, kAny5, nullptr},                  // 72
};

// The suffix "an" is never taken after a stem of this class (past tense
// and participle forms).
constexpr uint32_t kAnSuffixRow = 26;
// Compared with the whole class code, not tag by tag. The row number above must follow "an"
// whenever rows are inserted before it, or the refusal would hit another suffix.
constexpr uint8_t kAnRefusedClass = 12;

// Folds ASCII letters only; apostrophes, hyphens and bytes of 0x80 and above come back unchanged.
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The letter y counts as a consonant here; non-letters are excluded by the IsLetter test.
bool IsConsonantLetter(uint8_t c) {
  const uint8_t l = Lower(c);
  return IsLetter(c) && l != 'a' && l != 'e' && l != 'i' && l != 'o' && l != 'u';
}

// Counts bytes up to the terminating zero, so the argument must not be null.
uint32_t Length(const char* s) {
  uint32_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Whether the `n` bytes of `pattern` equal the first bytes at `text`
// (`bytes` of them), letters compared case-insensitively.
bool SameStart(const uint8_t* text, uint32_t bytes, const char* pattern, uint32_t n) {
  // Checked first so that the loop never reads past the input; a pattern longer than what is left
  // simply fails.
  if (n > bytes) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // Only the input side is folded, so a capital letter in a pattern could never match.
    if (Lower(text[i]) != static_cast<uint8_t>(pattern[i])) return false;
  }
  return true;
}

// Whether the stem's letters end with one of the space-separated endings
// in `list` (without its '!').
bool EndsWithOneOf(const uint8_t* stem, uint32_t stemLength, const char* list) {
  // With "s x ch sh" and the stem "church", "s" and "x" fail, then "ch" has n = 2 and is compared
  // with the stem's last two bytes, which match.
  uint32_t i = 0;
  while (list[i] != '\0') {
    while (list[i] == ' ') ++i;
    uint32_t n = 0;
    while (list[i + n] != '\0' && list[i + n] != ' ') ++n;
    // The n > 0 test keeps trailing spaces in a list from counting as an empty ending that fits
    // every stem; n <= stemLength keeps the pointer from moving before the stem.
    if (n > 0 && n <= stemLength && SameStart(stem + stemLength - n, n, list + i, n)) return true;
    i += n;
  }
  return false;
}

// Null accepts any stem, and a leading '!' turns the whole list round. So "s" with "!s x ch sh" is
// accepted after "cat" but refused after "box", where "es" with the same endings unnegated is
// accepted.
bool EndingHolds(const char* ending, const uint8_t* stem, uint32_t stemLength) {
  if (ending == nullptr) return true;
  if (ending[0] == '!') return !EndsWithOneOf(stem, stemLength, ending + 1);
  return EndsWithOneOf(stem, stemLength, ending);
}

// The bytes of `text` that a row's pattern takes after the stem; 0 when it
// does not match.
uint32_t PatternLength(const char* pattern, const uint8_t* text, uint32_t bytes, const uint8_t* stem,
                       uint32_t stemLength, uint8_t kind) {
  // The lead selects the spelling changes allowed: '+' permits a doubled consonant, '#' permits
  // that and a shared e. Neither character is part of the matched text.
  const char lead = pattern[0];
  const bool mayDouble = lead == '+' || lead == '#';
  const char* body = mayDouble ? pattern + 1 : pattern;
  const uint32_t n = Length(body);
  // The plain spelling is tried first, for any kind. Only the start of the text has to match, so
  // the result may be less than `bytes`.
  if (SameStart(text, bytes, body, n)) return n;
  // The spelling changes need the stem's last letter, so an empty stem stops here, as does any
  // kind but the exact match.
  if (!mayDouble || kind != kTfeMatchExact || stemLength == 0) return 0;
  const uint8_t last = stem[stemLength - 1];
  // running: run + n + ing.
  if (IsConsonantLetter(last) && bytes >= 1 && Lower(text[0]) == Lower(last) && SameStart(text + 1, bytes - 1, body, n)) {
    // The extra byte is the doubled consonant: stem "run" and text "ning" give 3 + 1 = 4.
    return n + 1;
  }
  // baked: bake + (e)d, the stem's e standing for the pattern's first one.
  if (lead == '#' && n >= 2 && body[0] == 'e' && Lower(last) == 'e' && SameStart(text, bytes, body + 1, n - 1)) {
    // The stem already holds the e, so it is not counted again: stem "bake" and text "d" give 2 -
    // 1 = 1, and "nice" with "st" gives 3 - 1 = 2.
    return n - 1;
  }
  return 0;
}

}  // namespace

// Rows count from 1, so the 0 that TfeFindPrefix returns for no match gives null here, as does a
// number past the table.
const TfePrefix* TfePrefixAt(uint32_t row) {
  return row >= 1 && row <= kTfePrefixCount ? &kPrefixes[row - 1] : nullptr;
}

// Same numbering as for prefixes; the row number stored in a TfeSuffixMatch can be passed straight
// in.
const TfeSuffix* TfeSuffixAt(uint32_t row) {
  return row >= 1 && row <= kTfeSuffixCount ? &kSuffixes[row - 1] : nullptr;
}

// Returns false when the affix may not join a stem of class `cls`; *outClass is then left
// untouched, so the caller must test the result before using it.
bool TfeConditionApply(const uint8_t* condition, uint8_t cls, uint8_t* outClass) {
  if (condition == nullptr) {
    *outClass = cls;
    return true;
  }
  // Byte 0 is the number of pairs; pair i has its tag at 1 + 2i and its result class at 2 + 2i.
  const uint8_t n = condition[0];
  if (n == 0) {
    *outClass = condition[1];
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t tag = condition[1 + 2 * i];
    // The first fitting pair decides, so the catch-all tag must come last or the pairs after it
    // are never reached. For the plural list, a class with both NN and VB gets 4 from the first
    // pair, not 9.
    if (tag == kTfeTagNone || TfeClassHasTag(cls, tag)) {
      *outClass = condition[2 + 2 * i];
      return true;
    }
  }
  return false;
}

// Gives the row of the longest prefix at the start of `text` and the bytes it takes, or 0 and
// length 0. The row's class condition is not tested here; that is left to the caller.
uint32_t TfeFindPrefix(const uint8_t* text, uint32_t bytes, uint32_t* outLength) {
  uint32_t best = 0;
  uint32_t bestLength = 0;
  if (text == nullptr) {
    *outLength = 0;
    return 0;
  }
  for (uint32_t r = 0; r < kTfePrefixCount; ++r) {
    const uint32_t n = Length(kPrefixes[r].text);
    // Demanding a longer match than the best so far makes the result independent of row order: for
    // "under", "un" is found first with 2 bytes, then replaced by "under" with 5.
    if (n > bestLength && SameStart(text, bytes, kPrefixes[r].text, n)) {
      best = r + 1;
      bestLength = n;
    }
  }
  // One hyphen after the prefix is taken with it, so "co-op" gives row 20 and length 3. The bound
  // is tested before the byte is read, for a text that ends with the prefix.
  if (best != 0 && bestLength < bytes && text[bestLength] == '-') ++bestLength;
  *outLength = bestLength;
  return best;
}

// Looks for a suffix at the start of `text`, which follows the stem. `kind` is a bit tested
// against each row's mask. *outMatch is written only on success, and its length may leave bytes of
// the text over.
uint32_t TfeFindSuffix(const uint8_t* text, uint32_t bytes, const uint8_t* stem, uint32_t stemLength, uint8_t kind,
                       uint8_t stemClass, TfeSuffixMatch* outMatch) {
  if (text == nullptr || bytes == 0) return 0;
  // The first row that passes all tests wins, even if a later one would take more bytes. That is
  // why "eer" stands before "er" and "ee", which begin or share its letters.
  for (uint32_t r = 0; r < kTfeSuffixCount; ++r) {
    const TfeSuffix& row = kSuffixes[r];
    // A mask may name several kinds: the 24 of "ves" admits kinds 8 and 16, and the 3 of "#ed"
    // admits 1 and 2.
    if ((row.mask & kind) == 0) continue;
    if (r + 1 == kAnSuffixRow && stemClass == kAnRefusedClass) continue;
    const uint32_t length = PatternLength(row.pattern, text, bytes, stem, stemLength, kind);
    if (length == 0) continue;
    uint8_t cls = 0;
    // A refused class moves the search on to the next row instead of ending it, so a later row
    // with the same letters can still match.
    if (!TfeConditionApply(row.condition, stemClass, &cls)) continue;
    // Stem endings separate rows with equal letters: "er" after a stem in "e" stops at row 33, and
    // other stems go on to row 34.
    if (!EndingHolds(row.ending, stem, stemLength)) continue;
    *outMatch = {static_cast<uint8_t>(r + 1), static_cast<uint8_t>(length), cls};
    return r + 1;
  }
  return 0;
}

}  // namespace Corvane::TextFrontEnd
