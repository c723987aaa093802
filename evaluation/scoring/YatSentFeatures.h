// The features of utterance scoring measured on the phone alignment and
// the word alignment, and their clamps.
//
// Feature words (YatScoreFeatures):
//   0  chapter: average frames per speech phone, Q13
//   1  chapter: speech frames / counted frames, Q13
//   2  chapter: share of speech phones scoring above -24576, Q13
//   3  chapter: word accuracy, Q13
//   4  chapter: average replacement score of the speech phones, Q13 nats
//   5  chapter: sum over pauses of frames x score per speech phone
//   6  sentence: average frames per phone of the read words, Q13, clamp 67700 .. 223915
//   7  sentence: frames of pauses and inserted words per reference phone, Q13, 0 .. 60855
//   8  sentence: frames of silence inside the speech per reference phone, Q13, 0 .. 40960
//   9  sentence: average duration log-likelihood per phone, Q13 nats, -22161 .. -3911
//   10 sentence: average replacement score of correctly read words' phones, -26526 .. -1467
//   11 sentence: frame-weighted score of pauses and inserted words per read frame, -26975 .. 0
//   12 .. 14 stay 0.
// Sums and products run in 64 bits; every quotient is saturated to 32 bits.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/scoring/YatScoreGrammar.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatSessionRecords.h"

namespace Corvane::Evaluation::Scoring {

// A missed or misread phone's duration term, Q13 nats (-3.0).
constexpr int32_t kYatMissedPhoneDuration = -24576;
// The cap of word 6 before the clamp (30 frames).
constexpr int32_t kYatWord6Cap = 245760;
constexpr int32_t kYatWord7Cap = 81920;
constexpr int32_t kYatWord8Cap = 40960;
// The whole text as the unit's sentence.
constexpr uint16_t kYatWholeText = 0xFFFF;

// The classification of one alignment entry: the word DP kind that claimed
// it (kYatPhoneUnclassified when none did), the word and the DP entry's
// reference word.
constexpr uint16_t kYatPhoneUnclassified = 0xFFFF;
struct YatPhoneClass {
  uint16_t kind;
  uint16_t word;
  uint16_t refWord;
  uint16_t spare;
};

// Applies the clamps of words 6 .. 11. A null record is left alone.
void YatClampFeatures(YatScoreFeatures* features);

// Fills classes[0 .. count) from the word DP result: every item starts
// unclassified; then, alignment position p = 0, for each DP entry in order
// the pause and silence entries (codes 0, 50) at p are passed; a match,
// substitution or insertion claims from p at most as many entries as the
// word of the reference phone at p has phones, while that word is the
// entry's word; a deletion claims none. Entries whose reference phone lies
// outside the grammar end a claim.
void YatClassifyPhones(const YatScoreGrammar& grammar, YatPhoneClass* classes, const YatWordDpResult* words,
                       const YatAlignEntry* align, uint32_t count);

// Start frame of the first entry whose code is neither 0 nor 50 (0 if none);
// end frame of the last such entry, scanning down to entry 1 (0 if none).
void YatSpeechStartFrame(const YatAlignEntry* align, uint32_t count, uint16_t* out);
void YatSpeechEndFrame(uint32_t count, const YatAlignEntry* align, uint16_t* out);

// Reference phones of the unit: every phone record for kYatWholeText, else
// the sum of the phone counts of the sentence's words (0 for a sentence
// outside the grammar).
uint32_t YatReferencePhones(const YatScoreGrammar& grammar, uint16_t sentence);

// Words 6 .. 11 of `out` (zeroed first, clamps not applied) from the
// alignment, its classification and the word DP result, for sentence
// `sentence` (kYatWholeText for all). An entry whose classification is
// unclassified is passed over alone; a word walk takes at most its phone
// count of entries and never passes `count`; an entry whose code has no
// duration model (above 49) adds no duration term. Missed words (DP
// deletions) add kYatMissedPhoneDuration per phone.
void YatMeasureSentFeatures(const YatScoreGrammar& grammar, const YatPhoneClass* classes, const YatWordDpResult* words,
                            const YatAlignEntry* align, uint32_t count, uint16_t sentence, YatScoreFeatures* out);

// Words 0 .. 5 of `out` (zeroed first) in the chapter form: the walk from
// the first to the last speech phone (codes other than 0, 1, 50) with the
// sentence-end mark; `accuracy` is word 3. False when no entry is a speech
// phone (the record then holds word 3 alone).
bool YatMeasureChapterFeatures(const YatScoreGrammar& grammar, const YatAlignEntry* align, uint32_t count,
                               int32_t accuracy, YatScoreFeatures* out);

}  // namespace Corvane::Evaluation::Scoring
