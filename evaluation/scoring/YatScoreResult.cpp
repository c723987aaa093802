/*
 * Produces the scores of a read sentence and of a whole chapter from aligned phones. Both entry
 * points check their arguments, open the grammar, measure features and send the coefficients and
 * features out through Notify before mapping them with YatScoreMap. The sentence path also
 * classifies the phones and clamps the features. A result of qvORVU_REJECT still comes with the
 * computed scores in *out, so it differs from an argument error.
 */
#include "evaluation/scoring/YatScoreResult.h"

#include "evaluation/YatSteps.h"
#include "evaluation/scoring/YatScoreTables.h"

namespace Corvane::Evaluation::Scoring {

namespace {

// Chapter form: word 0 (average frames per phone, Q13) outside 7 .. 15
// frames costs one point per half frame.
constexpr int32_t kChapterLongAbove = 122880;
constexpr int32_t kChapterShortBelow = 57344;

// Words 0 to 7 are scale and offset pairs for oral, correct, fluency and rate. The last three get
// 8192 and 0, which leaves the model sum unchanged. Words 14 and 15 are the lowest feature value
// and accuracy that escape rejection.
YatScoreCoefs Coefs(int32_t oralA, int32_t oralB, int32_t rejectScore) {
  YatScoreCoefs c{};
  c.word[0] = oralA;
  c.word[1] = oralB;
  for (uint32_t k = 2; k < 8; k += 2) c.word[k] = 8192;
  c.word[14] = rejectScore;
  c.word[15] = 4096;
  return c;
}

// score x the accuracy multiplier >> 13, limited to 0 .. 100.
uint16_t ScaleByAccuracy(uint16_t score, int32_t accuracy) {
  // A multiplier of 8192 keeps the score, and 4096 turns 81 into 40.
  int64_t v = (static_cast<int64_t>(score) * YatAccuracyMultiplier(accuracy)) >> 13;
  if (v < 0) v = 0;
  if (v > 100) v = 100;
  return static_cast<uint16_t>(v);
}

void Notify(YatSession* session, YatScoreCoefs* coefs, uint32_t featureArg, YatScoreFeatures* features) {
  if (session == nullptr) return;
  // The receiver gets pointers to the caller's local records, so changes it makes during the call
  // affect the scores computed afterwards. The pointers are no longer valid once the scoring
  // function returns.
  YatNotify(session, kYatScoreNotice, kYatScoreNoticeCoefs, coefs);
  YatNotify(session, kYatScoreNotice, featureArg, features);
}

}  // namespace

// A model sum of 4096 is scaled to 5389, which the offset cancels to a score of 0, while 32768
// reaches 92. The chapter values map 32768 to 80.
YatScoreCoefs YatSentenceCoefs() { return Coefs(10779, -5389, -23800); }
YatScoreCoefs YatChapterCoefs() { return Coefs(8192, 0, -40960); }

OrvuCode YatGetScoreRes(const YatScoreScratch* scratch, const YatScoreModelTable* model, const YatScoreUnit* unit,
                        const YatWordDpResult* words, const uint8_t* grammar, uint32_t grammarBytes, OrvuScore* out,
                        YatScoreFeatures* features) {
  if (unit == nullptr || words == nullptr || grammar == nullptr || model == nullptr || model->table == nullptr ||
      out == nullptr || (unit->align == nullptr && unit->count != 0)) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatScoreCoefs coefs = YatSentenceCoefs();
  YatScoreFeatures f{};
  // An empty unit succeeds with these four scores at 0, before the grammar or scratch is examined.
  // The other fields of *out keep their values.
  if (unit->count == 0) {
    out->nOralScore = 0;
    out->nCorrectScore = 0;
    out->nFluencyScore = 0;
    out->nRateScore = 0;
    if (features != nullptr) *features = f;
    return qvORVU_OK;
  }
  YatScoreGrammar g;
  if (scratch == nullptr || scratch->classes == nullptr || scratch->capacity < unit->count ||
      !YatScoreGrammarOpen(grammar, grammarBytes, &g)) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatClassifyPhones(g, scratch->classes, words, unit->align, unit->count);
  YatMeasureSentFeatures(g, scratch->classes, words, unit->align, unit->count, unit->sentence, &f);
  YatClampFeatures(&f);
  Notify(unit->session, &coefs, kYatScoreNoticeSentFeatures, &f);

  out->nOralScore = YatScoreMap(model, &f, 1, coefs.word[0], coefs.word[1]);
  out->nCorrectScore = YatScoreMap(model, &f, 2, coefs.word[2], coefs.word[3]);
  out->nFluencyScore = YatScoreMap(model, &f, 4, coefs.word[4], coefs.word[5]);
  const int32_t accuracy = words->accuracy;
  // Of the four mapped scores only the rate is scaled by accuracy here, whereas the chapter form
  // scales its oral score.
  out->nRateScore = ScaleByAccuracy(YatScoreMap(model, &f, 3, coefs.word[6], coefs.word[7]), accuracy);
  // -word 10 (1467 .. 26526 after the clamp), limited to 0 .. 32768 should
  // the notice receiver change the record.
  int64_t pitch = -static_cast<int64_t>(f.word[10]);
  if (pitch < 0) pitch = 0;
  if (pitch > 32768) pitch = 32768;
  out->nPitchDtwScore = static_cast<uint16_t>(pitch);
  out->nRateDtwScore = words->correctRatio;
  if (features != nullptr) *features = f;
  // The raw feature is compared, not the limited pitch value, so with the default coefficients
  // -24000 is rejected and -23800 passes.
  if (f.word[10] < coefs.word[14] || accuracy < coefs.word[15]) return qvORVU_REJECT;
  return qvORVU_OK;
}

OrvuCode YatGetChapterScoreRes(const uint8_t* grammar, uint32_t grammarBytes, const YatScoreUnit* unit,
                               int32_t accuracy, const YatScoreModelTable* model, OrvuScore* out,
                               YatScoreFeatures* features) {
  if (unit == nullptr || grammar == nullptr || model == nullptr || model->table == nullptr || out == nullptr ||
      (unit->align == nullptr && unit->count != 0)) {
    return qvORVU_ERR_ARGUMENT;
  }
  // Unlike the sentence form, an empty chapter returns its own code and leaves *out and features
  // untouched.
  if (unit->count == 0) return kYatScoreNoEntry;
  YatScoreGrammar g;
  if (!YatScoreGrammarOpen(grammar, grammarBytes, &g)) return qvORVU_ERR_ARGUMENT;
  YatScoreCoefs coefs = YatChapterCoefs();
  YatScoreFeatures f{};
  YatMeasureChapterFeatures(g, unit->align, unit->count, accuracy, &f);
  Notify(unit->session, &coefs, kYatScoreNoticeChapterFeatures, &f);

  uint16_t oral = ScaleByAccuracy(YatScoreMap(model, &f, 1, coefs.word[0], coefs.word[1]), accuracy);
  const int32_t x = f.word[0];
  int64_t p = 0;
  if (x > kChapterLongAbove) p = static_cast<int64_t>(x) - kChapterLongAbove;
  if (x < kChapterShortBelow) p = static_cast<int64_t>(kChapterShortBelow) - x;
  // 16 frames per phone is 131072, which is 8192 over the limit and costs 2 points. An excess
  // under 4096 costs nothing.
  p >>= 12;
  // The comparison keeps the unsigned score from wrapping when the penalty exceeds it.
  oral = p < oral ? static_cast<uint16_t>(oral - p) : 0;
  out->nOralScore = oral;
  out->nRhythmDtwScore = 0;
  out->nPitchDtwScore = 0;
  out->nRateDtwScore = 0;
  if (features != nullptr) *features = f;
  if (f.word[4] < coefs.word[14] || accuracy < coefs.word[15]) return qvORVU_REJECT;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation::Scoring
