// The scores of a read utterance (sentence form) and of a whole chapter
// (chapter form) from the features, the score models, the word accuracy
// and the reject rule.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatSentFeatures.h"

namespace Corvane::Evaluation {
struct YatSession;
}

namespace Corvane::Evaluation::Scoring {

// The coefficient block: pairs (a, b) of oral, correct, fluency and rate in
// words 0 .. 7, 8 .. 13 unused, 14 the reject score threshold (Q13 nats),
// 15 the reject accuracy threshold (Q13).
constexpr uint32_t kYatScoreCoefWords = 16;
struct YatScoreCoefs {
  int32_t word[kYatScoreCoefWords];
};
// Initial blocks: sentence oral (10779, -5389), chapter oral (8192, 0),
// the other pairs (8192, 0); reject score -23800 / -40960, accuracy 4096.
YatScoreCoefs YatSentenceCoefs();
YatScoreCoefs YatChapterCoefs();

// Notices of the scoring (code 267): the coefficient block (arg 9), then
// the feature record (arg 5 sentence form, 4 chapter form). The receiver
// may change both; scoring reads them again afterwards.
constexpr uint32_t kYatScoreNotice = 267;
constexpr uint32_t kYatScoreNoticeCoefs = 9;
constexpr uint32_t kYatScoreNoticeSentFeatures = 5;
constexpr uint32_t kYatScoreNoticeChapterFeatures = 4;
// The chapter form's result when the unit has no alignment entry.
constexpr OrvuCode kYatScoreNoEntry = 25;

// The request: the alignment, its count, the sentence (kYatWholeText for
// all) and the session whose notice callback gets the notices (null: none).
struct YatScoreUnit {
  const YatAlignEntry* align;
  uint16_t count;
  uint16_t sentence;
  YatSession* session;
};

// The scratch of the classification: `capacity` items, at least the unit's
// alignment count.
struct YatScoreScratch {
  YatPhoneClass* classes;
  uint32_t capacity;
};

// Sentence form. Writes nOralScore .. nRateScore, nPitchDtwScore (-word 10,
// limited to 0 .. 32768) and nRateDtwScore (the correct-word ratio); nRhythmDtwScore
// is not written. An empty unit writes four zero scores and gives 0.
// Codes: 0; qvORVU_REJECT (word 10 below the reject score or the accuracy
// below the reject accuracy; every score written); qvORVU_ERR_ARGUMENT for
// a null unit, word result, grammar, model table or output, a null
// alignment with a non-zero count, a scratch smaller than the count, or a
// grammar whose tables cannot be read. The notices go out only after the
// features are measured and clamped (see kYatScoreNotice).
// `features` (may be null) receives the clamped feature record.
OrvuCode YatGetScoreRes(const YatScoreScratch* scratch, const YatScoreModelTable* model, const YatScoreUnit* unit,
                        const YatWordDpResult* words, const uint8_t* grammar, uint32_t grammarBytes, OrvuScore* out,
                        YatScoreFeatures* features);

// Chapter form: nOralScore from model 1, scaled by the accuracy and lowered
// by the duration penalty (one point per half frame of word 0 above 15 or
// below 7 frames); the last three fields 0; the second to fourth untouched.
// Codes: 0; kYatScoreNoEntry (no alignment entry, nothing written);
// qvORVU_REJECT (word 4 below -40960 or the accuracy below 4096);
// qvORVU_ERR_ARGUMENT for a null unit, grammar, model or output, a null
// alignment with a non-zero count, or a grammar whose tables cannot be read.
OrvuCode YatGetChapterScoreRes(const uint8_t* grammar, uint32_t grammarBytes, const YatScoreUnit* unit,
                               int32_t accuracy, const YatScoreModelTable* model, OrvuScore* out,
                               YatScoreFeatures* features);

}  // namespace Corvane::Evaluation::Scoring
