// The linear score models of the scoring-resource section and their map to
// 0 .. 100.
//
// Section layout (little-endian, offsets from the section start): u32 at 12
// the offset B of the score block. At B + 14, B + 16, B + 18 (u16 positions
// 7, 8 and 9) the u16 offsets, from B, of three model tables:
//   kYatScoreTableSentence (7)  the read-sentence mode,
//   kYatScoreTableChapterSent (8) the chapter mode's per-sentence scores,
//   kYatScoreTableChapter (9)   the chapter mode's overall score.
// (Positions 0 .. 6 are the follow mode's and spare.) A model table starts
// with four pairs {u16 term count, u16 offset of the terms from the table
// start} for models 1 .. 4. A term is 8 bytes: u16 feature kind, u16 spare,
// i32 weight (Q13). Kinds: 0 -> feature word 0, 1 -> 1, 2 -> 4, 3 -> 2,
// 4 -> 5, 5 -> 3, 6 .. 11 -> words 6 .. 11, 15 a bias (weight added as it
// stands); 12 .. 14 and above 15 are ignored.
//
// Models feed the scores: 1 nOralScore, 2 nCorrectScore, 3 nRateScore,
// 4 nFluencyScore.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation::Scoring {

constexpr uint32_t kYatScoreBlockWord = 12;
constexpr uint16_t kYatScoreTableFollow = 6;
constexpr uint16_t kYatScoreTableSentence = 7;
constexpr uint16_t kYatScoreTableChapterSent = 8;
constexpr uint16_t kYatScoreTableChapter = 9;
constexpr uint32_t kYatScoreModelCount = 4;
constexpr uint32_t kYatScoreTermBytes = 8;
constexpr uint32_t kYatScoreTableHeadBytes = 16;
constexpr uint16_t kYatScoreKindBias = 15;

// The feature record: 15 i32 words (see YatSentFeatures.h for their
// meaning); 0 at the start of each scoring.
constexpr uint32_t kYatScoreFeatureWords = 15;
struct YatScoreFeatures {
  int32_t word[kYatScoreFeatureWords];
};

// A loaded model table: its bytes in the section (`bytes` readable from
// `table`, up to the section's end). Every model's terms lie inside them
// (checked at load).
struct YatScoreModelTable {
  const uint8_t* table;
  uint32_t bytes;
};

// Finds model table `which` (6 .. 9) of the section's score block. 0 and
// *out; qvORVU_ERR_ARGUMENT for a null argument or `which` outside 6 .. 9;
// qvORVU_ERR_RESOURCE when the score block, the table head or any model's
// terms (count x 8 bytes from its offset) do not lie inside `sectionBytes`.
// *out is left alone on failure.
OrvuCode YatScoreModelLoad(const uint8_t* section, uint32_t sectionBytes, uint16_t which, YatScoreModelTable* out);

// Feature word of a term kind, or -1 for the bias (15) and -2 for an
// ignored kind.
int32_t YatScoreKindWord(uint16_t kind);

// The model output s = sum over the terms of YatMulQ13(feature, weight)
// (bias terms adding their weight), summed in 64 bits and saturated to
// 32 bits; 0 for a null table or record, a model outside 1 .. 4, or terms
// that leave the table's bytes.
int32_t YatScoreModelSum(const YatScoreModelTable* table, const YatScoreFeatures* features, uint16_t model);

// The score 0 .. 100 of model `model` (1 .. 4): r = 20 x (YatMulQ13(s, a) +
// b), negative r counting as 0, score (r + 4096) >> 13 at most 100 (64-bit
// arithmetic). 0 for a null table or record or a model outside 1 .. 4.
uint16_t YatScoreMap(const YatScoreModelTable* table, const YatScoreFeatures* features, uint16_t model, int32_t a,
                     int32_t b);

}  // namespace Corvane::Evaluation::Scoring
