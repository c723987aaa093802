/*
 * Turns the finished alignment and word DP result into the sentence's scores. The model table is
 * loaded on each call, a temporary class array is lent to the scoring, and four of the resulting
 * scores are then raised and capped. A rejection is recorded in the session but still counts as
 * success for the caller.
 */
#include "evaluation/modes/YatSentScore.h"

#include "evaluation/core/YatCore.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatScoreResult.h"
#include "evaluation/scoring/YatSentFeatures.h"

namespace Corvane::Evaluation {

namespace {

// Rescale factor of the first four scores, Q13 (1.05).
constexpr uint32_t kRescaleQ13 = 8602;
constexpr uint32_t kScoreMax = 100;

}  // namespace

uint16_t YatSentRescale(uint16_t v) {
  // 50 gives 430100 >> 13 = 52, 95 gives 99 and 96 gives 100. The product of the largest uint16_t
  // value still fits in 32 bits.
  const uint32_t r = (static_cast<uint32_t>(v) * kRescaleQ13) >> 13;
  return static_cast<uint16_t>(r > kScoreMax ? kScoreMax : r);
}

OrvuCode YatSentScore(YatSession* session, YatSentData* data) {
  if (session == nullptr || data == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(session->pInstance);
  Scoring::YatScoreModelTable model{};
  OrvuCode code =
      Scoring::YatScoreModelLoad(session->hmm.section, session->hmm.sectionBytes, Scoring::kYatScoreTableSentence, &model);
  if (code != qvORVU_OK) return code == qvORVU_ERR_ARGUMENT ? qvORVU_ERR_RESOURCE : code;

  // An empty alignment still asks for one record, so the allocation is never for zero bytes.
  const uint32_t capacity = data->alignCount != 0u ? data->alignCount : 1u;
  auto* classes = static_cast<Scoring::YatPhoneClass*>(
      YatHeapAlloc(core, capacity * static_cast<uint32_t>(sizeof(Scoring::YatPhoneClass))));
  if (classes == nullptr) return qvORVU_ERR_MEMORY;
  const Scoring::YatScoreScratch scratch{classes, capacity};
  const Scoring::YatScoreUnit unit{data->align, data->alignCount, Scoring::kYatWholeText, session};
  code = Scoring::YatGetScoreRes(&scratch, &model, &unit, &data->wordDp, session->pGrammar, session->nGrammarBytes,
                                 &data->score, nullptr);
  // Freed before the code is looked at, so the failure return below does not leak the array.
  YatHeapFree(core, classes);
  if (code != qvORVU_OK && code != qvORVU_REJECT) return code;

  // Must run once per fresh scoring, because the rescale adds up: 80 becomes 84, and a second pass
  // would make it 88.
  data->score.nOralScore = YatSentRescale(data->score.nOralScore);
  data->score.nCorrectScore = YatSentRescale(data->score.nCorrectScore);
  data->score.nFluencyScore = YatSentRescale(data->score.nFluencyScore);
  data->score.nRateScore = YatSentRescale(data->score.nRateScore);
  if (code == qvORVU_REJECT) session->nReject = -1;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
