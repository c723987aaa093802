// Error detection: which words were missed, misread or inserted, and which
// phones scored below their threshold, as YatDetectEntry items.
//
//  - YatSentErrorDetect selects the threshold set of the read-sentence
//    mode by detection level and runs the sentence form;
//  - YatGetDetectRes (sentence form) walks the word alignment and checks
//    the phones of each matched word with YatDetectWordPhones (the chapter
//    mode calls it too);
//  - YatGetDetectResWord (read-word form) classifies the phones of one
//    word from its phone alignment.
//
// Error types: word level (2): 1 word missed, misread or with failed
// phones; 2 words inserted after this word (index 0xFFFF: before the first
// word). Phone level (4): 3 extra phone after this phone (extra 1);
// 4 / 6 a class-0 / class-1 phone recognised as one of its confusable
// phones, below threshold; 5 / 7 a class-0 / class-1 phone below
// threshold; 8 a class-0 phone missing where a kind-10 variant of the word
// stands; 9 a class-0 phone missing otherwise; 10 a class-1 phone missing.
//
// The compiled grammar is read through bounded reads of its grammarBytes
// bytes: word records (24 bytes: u16 first phone, u16 phone count, ...,
// u16 first unit at 16, u16 unit count at 18), phone records (28 bytes,
// reference code u32 at 12) and unit records (12 bytes, u16 variant kind
// at 8, u16 phone position in the word at 10).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/scoring/YatSessionRecords.h"
#include "evaluation/scoring/YatThresholds.h"

namespace Corvane::Evaluation::Scoring {

// Error types.
constexpr uint16_t kYatErrWord = 1;
constexpr uint16_t kYatErrInserted = 2;
constexpr uint16_t kYatErrExtraPhone = 3;
constexpr uint16_t kYatErrConfused0 = 4;
constexpr uint16_t kYatErrLow0 = 5;
constexpr uint16_t kYatErrConfused1 = 6;
constexpr uint16_t kYatErrLow1 = 7;
constexpr uint16_t kYatErrMissingVariant0 = 8;
constexpr uint16_t kYatErrMissing0 = 9;
constexpr uint16_t kYatErrMissing1 = 10;
// The variant kind that makes a missing class-0 phone type 8.
constexpr uint16_t kYatVariantKindOptional = 10;

// Class of a phone code: 1 for the vowel-like codes 2-9, 16-18, 22-24,
// 31-33, 42-44; 0 for every other code (also beyond 51).
uint16_t YatVowelClassOf(uint16_t code);
// True when `other` is one of code's (at most two) confusable phones;
// codes beyond 49 have none, and 0 never is one.
bool YatIsConfusable(uint16_t code, uint16_t other);

// Entries the sentence form may write: one per reference phone, and per
// reference word one type-1 entry and one type-2 entry, plus the type-2
// entry before the first word.
inline uint32_t YatDetectCapacity(uint32_t phones, uint32_t words) { return phones + 2u * words + 1u; }

// The inputs of the sentence form.
struct YatSentDetectArgs {
  // Scored alignment (phone, reference phone index, frames, score).
  const YatAlignEntry* align;
  uint16_t alignCount;
  const YatWordDpResult* wordDp;
  const uint8_t* grammar;
  uint32_t grammarBytes;
  // The session's set: selected here by level, kept across utterances.
  YatThresholdSet* thresholds;
  // Room for capacity entries (YatDetectCapacity of the reference).
  YatDetectEntry* detect;
  uint32_t capacity;
  uint16_t* detectCount;
};

// Reads the read-sentence head (position 7) of the scoring section,
// selects its table by `level` (parameter word 0, default 3) and runs the
// sentence form. Codes: those of YatReadThresholdHead (the set untouched),
// then those of YatGetDetectRes.
OrvuCode YatSentErrorDetect(const uint8_t* section, uint32_t sectionBytes, uint32_t level,
                            const YatSentDetectArgs* args);

// Sentence form. From n = 0 and lastWord = 0xFFFF, for each word DP entry:
//  - insertion (kind 3, 4): {2, lastWord, 2}, unless the previous entry is
//    a type-2 entry for lastWord (so runs of insertions give one entry and
//    a deleted word followed by an insertion gives {2, w, 1}, {2, w, 2});
//  - substitution (1) / deletion (2): {2, w, 1} with w the reference word
//    (refWord / word), unless the previous entry is a word entry for w;
//    lastWord := w;
//  - match (0): unless the previous entry is a word entry for it,
//    lastWord := its word and YatDetectWordPhones checks the word.
// *detectCount := entries written. Codes: 0; qvORVU_ERR_ARGUMENT for a null
// pointer (nothing written), and from YatDetectWordPhones (the entries so
// far counted).
OrvuCode YatGetDetectRes(const YatAlignEntry* align, uint16_t alignCount, const YatWordDpResult* wordDp,
                         const uint8_t* grammar, uint32_t grammarBytes, const YatThresholdSet* thresholds,
                         YatDetectEntry* detect, uint32_t capacity, uint16_t* detectCount);

// Checks the phones of word `word`: from the first alignment entry whose
// code is neither 0 nor 50 and whose reference index is the word's first
// phone f, the word's phones are the consecutive entries p = 0, 1, ...
// (no further than alignCount); each with score < -t(code) gives
// {4, f + p, 7 for class 1 else 5}; when any was written, {2, word, 1}
// follows. A word whose first phone has no alignment entry gives no entry
// here (its word entry alone comes from the word alignment). Entries are
// appended at detect[*detectCount] and the count advanced. Codes: 0;
// qvORVU_ERR_ARGUMENT for a null pointer, a word outside the grammar's word
// table, or more entries than capacity (those beyond are dropped).
OrvuCode YatDetectWordPhones(const uint8_t* grammar, uint32_t grammarBytes, const YatAlignEntry* align,
                             uint16_t alignCount, uint16_t word, const YatThresholdSet* thresholds,
                             YatDetectEntry* detect, uint32_t capacity, uint16_t* detectCount);

// Read-word form over the phone alignment phoneDp (entries: kind, phone
// code in `word`) of word `word`, whose first reference phone is
// firstPhone, against the second-pass alignment align (alignCount
// entries, one per matched, substituted or extra phone). Entries go to
// detect[0 ..] (the first free entry, room for capacity; those beyond are
// dropped), all with wordIndex = word; *newCount := entries written; the
// lowestPosition of detect[0] (written or not, when capacity > 0) := the
// alignment position of the lowest score below 0 (0 when none). A
// phone whose alignment entry lies beyond alignCount is not judged.
// Returns -1 when it wrote an entry, else 0 (also for a null pointer).
int32_t YatGetDetectResWord(const uint8_t* grammar, uint32_t grammarBytes, const YatWordDpResult* phoneDp,
                            const YatAlignEntry* align, uint16_t alignCount, uint16_t firstPhone, uint16_t word,
                            const YatThresholdSet* thresholds, YatDetectEntry* detect, uint32_t capacity,
                            uint16_t* newCount);

}  // namespace Corvane::Evaluation::Scoring
