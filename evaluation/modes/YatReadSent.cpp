/*
 * Carries a started read-sentence session to its end and answers questions about the outcome. Each
 * step goes to YatRunSentence; once that reports done, the pitch contour is cleaned and sent out
 * value by value, followed by a single result notice. All of it works on the data block behind the
 * session's modeData, which the getters also read, so they answer with a state error once the
 * block is released. The count and detail slots are thin wrappers round the getters.
 */
#include "evaluation/modes/YatReadSent.h"

#include <cstdint>

#include "evaluation/YatSteps.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/modes/YatPitchClean.h"
#include "evaluation/modes/YatReadSentStart.h"
#include "evaluation/modes/YatRunSentence.h"
#include "evaluation/modes/YatSentData.h"
#include "evaluation/network/YatGrammarTables.h"

namespace Corvane::Evaluation {

namespace {

// 600 frames x 2 values x 2 bytes = 2400. With a smaller area YatPitchClean would return without
// cleaning the longest contours.
static_assert(kYatReadSentPitchWorkBytes >= 2u * kYatPitchCleanMax * 2u, "a start and an end per frame");

constexpr uint32_t kScoreFull = 100;

YatSentData* DataOf(YatSession* session) { return static_cast<YatSentData*>(session->modeData); }

// The reference phone record `index` of the session's grammar.
bool PhoneRecord(const YatSession* session, uint16_t index, YatPhoneRec* out) {
  YatGrammarTables tables{};
  if (!YatSentGrammarTables(session, &tables) || index >= tables.phoneCount) return false;
  *out = YatGrammarPhone(tables, index);
  return true;
}

// The pitch contour: cleaned, normalised and reported.
OrvuCode ReportPitch(YatSession* session, YatSentData* data) {
  YatCore* core = YatCoreOf(session->pInstance);
  uint32_t n = data->pitchLink.count;
  // The count comes from the link, but the values end up in the block's own region, so it must not
  // exceed that region's capacity.
  if (n > data->pitchCapacity) n = data->pitchCapacity;
  const auto* source = reinterpret_cast<const uint16_t*>(data->pitchLink.values);
  // Start hands the block's own region to the front-end, in which case the values are already in
  // place and no copy is made. A null source counts as an empty contour, not as an error.
  if (source != nullptr && source != reinterpret_cast<const uint16_t*>(data->pitch)) {
    YatMemCopy(data->pitch, source, n * 2u);
  } else if (source == nullptr) {
    n = 0;
  }
  data->pitchCount = static_cast<uint16_t>(n);
  auto* work = static_cast<uint16_t*>(YatHeapAlloc(core, kYatReadSentPitchWorkBytes));
  if (work == nullptr) return YatStepError(session, qvORVU_ERR_MEMORY);
  YatMemZero(kYatReadSentPitchWorkBytes, work);
  // The size is passed in u16 values, 1200, not bytes. Above 600 frames this call changes nothing,
  // and the mean is then taken from the raw Hz values.
  YatPitchClean(n, work, kYatReadSentPitchWorkBytes / 2u, data->pitch);
  YatPitchNormalize(data->pitch, n);
  for (uint32_t k = 0; k < n; ++k) {
    // The signed widening keeps values below the mean negative. The receiver gets a number in the
    // pointer argument and must not dereference it.
    const intptr_t value = data->pitch[k];
    YatNotify(session, 0u, 0u, reinterpret_cast<void*>(value));
  }
  YatHeapFree(core, work);
  return qvORVU_OK;
}

}  // namespace

OrvuCode YatReadSentRunStep(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSentData* data = DataOf(session);
  if (data == nullptr) return qvORVU_ERR_STATE;
  const OrvuCode r = YatRunSentence(session, data);
  // The end flag lets the closing work run once; without it a later call would clean an already
  // normalised contour and send the result again.
  if (r != qvORVU_DONE || session->nEnd == -1) return r;
  const OrvuCode code = ReportPitch(session, data);
  if (code != qvORVU_OK) return code;
  // Set ahead of the notice, so the session already reads as finished when the notice goes out.
  // The score address in it points into the mode data block and is valid only as long as that
  // block.
  session->nEnd = -1;
  session->nLastStatus = qvORVU_DONE;
  YatNotify(session, kYatNoticeResult, session->nMode, &data->score);
  return qvORVU_DONE;
}

void YatModeRelease(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr) return;
  YatSentDataFree(YatCoreOf(session->pInstance), DataOf(session));
  session->modeData = nullptr;
  // The link points into the block just freed, so it has to go together with it.
  session->pPitchLink = nullptr;
  YatStepsRelease(session);
}

OrvuCode YatSentGetResultCount(YatSession* session, uint16_t* count) {
  if (session == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSentData* data = DataOf(session);
  if (data == nullptr) return qvORVU_ERR_STATE;
  if (count == nullptr) return qvORVU_ERR_ARGUMENT;
  // Clearing the kept count, not just the answer, makes YatSentGetResultDetail refuse every index
  // from then on.
  if (data->score.nOralScore >= kScoreFull) data->detectCount = 0;
  *count = data->detectCount;
  return qvORVU_OK;
}

OrvuCode YatSentGetResultDetail(YatSession* session, uint16_t index, OrvuUnitIndex* unit, uint16_t* errorType,
                                uint32_t* extra) {
  if (session == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSentData* data = DataOf(session);
  if (data == nullptr) return qvORVU_ERR_STATE;
  if (unit == nullptr || errorType == nullptr || extra == nullptr || index >= data->detectCount) {
    return qvORVU_ERR_ARGUMENT;
  }
  if (data->detect == nullptr) return qvORVU_ERR_STATE;
  const Scoring::YatDetectEntry& e = data->detect[index];
  *extra = 0;
  *unit = OrvuUnitIndex{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
  *errorType = e.errorType;
  if (e.level == Scoring::kYatDetectWord) {
    unit->sentence = e.index;
  } else if (e.index == kOrvuWholeUnit) {
    unit->sentence = static_cast<uint16_t>(e.wordIndex);
    *extra = e.extra;
  } else {
    YatPhoneRec phone{};
    // A phone record with word 2 and position 1 gives sentence 2, phone 1. On failure the outputs
    // already hold the defaults and the error type, so only the returned code tells whether they
    // count.
    if (!PhoneRecord(session, e.index, &phone)) return qvORVU_ERR_ARGUMENT;
    unit->sentence = phone.word;
    unit->phone = phone.position;
    if (e.errorType == 3u) *extra = e.extra;
  }
  return qvORVU_OK;
}

OrvuCode YatSentGetTotalScore(YatSession* session, const OrvuUnitIndex* unit, OrvuScore* out) {
  if (session == nullptr || unit == nullptr) return qvORVU_ERR_ARGUMENT;
  if (unit->sentence != kOrvuWholeUnit || unit->word != kOrvuWholeUnit || unit->phone != kOrvuWholeUnit) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatSentData* data = DataOf(session);
  if (data == nullptr || unit->chapter != kOrvuWholeUnit) return qvORVU_ERR_STATE;
  return YatGetTotalScore(session, &data->score, out);
}

OrvuCode YatSentCountSlot(YatSession* session, const OrvuUnitIndex* /*unit*/, uint16_t* count) {
  return YatSentGetResultCount(session, count);
}

OrvuCode YatSentDetailSlot(YatSession* session, const OrvuUnitIndex* /*unit*/, uint16_t item, YatUnitDetail* out) {
  if (out == nullptr) return qvORVU_ERR_ARGUMENT;
  uint16_t type = 0;
  uint32_t extra = 0;
  // The position is written straight into the caller's record and may have changed even when an
  // error comes back; kind and score are set only on success.
  const OrvuCode code = YatSentGetResultDetail(session, item, &out->position, &type, &extra);
  if (code != qvORVU_OK) return code;
  out->kind = type;
  out->score = static_cast<int32_t>(extra);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
