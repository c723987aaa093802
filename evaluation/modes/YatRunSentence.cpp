/*
 * Moves a read sentence forward by one stage per call. The first flag found clear picks the stage,
 * so the caller has to call again until qvORVU_DONE or an error comes back. Progress is held in
 * the session's flags and in those of YatSentData, and each stage leaves in that block what the
 * next one reads: the alignment record feeds recognition, and the closing step passes its entries
 * through word DP, detection and scoring. Stage failures mostly leave through YatStepError, while
 * a rejected alignment ends as an ordinary finish.
 */
#include "evaluation/modes/YatRunSentence.h"

#include "evaluation/YatSteps.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/modes/YatSentScore.h"
#include "evaluation/scoring/YatDetect.h"

namespace Corvane::Evaluation {

namespace {

YatCore* CoreOf(const YatSession* session) { return YatCoreOf(session->pInstance); }

OrvuCode LogAndStop(YatSession* session, const char* text, OrvuCode code) {
  YatLog(CoreOf(session), text);
  return YatStepError(session, code);
}

// Copies the scored entries into the alignment region (at most its
// capacity: one entry per frame).
void KeepAlignment(YatSentData* data) {
  // A record without entries counts as empty whatever its entryCount says. The copy is skipped for
  // zero, but alignCount is still written, so no count from an earlier run survives.
  uint32_t n = data->rec.entries != nullptr ? data->rec.entryCount : 0u;
  if (n > data->alignCapacity) n = data->alignCapacity;
  if (n != 0u) {
    YatMemCopy(data->align, data->rec.entries, n * static_cast<uint32_t>(sizeof(Scoring::YatAlignEntry)));
  }
  data->alignCount = static_cast<uint16_t>(n);
}

OrvuCode ClosingStep(YatSession* session, YatSentData* data) {
  // The copy has to come first: detection and scoring read data->align, not the record's own
  // entries. YatDPWord works from the record and fills wordDp, which both later calls take as
  // input.
  KeepAlignment(data);
  OrvuCode code = YatDPWord(session, &data->rec, &data->wordDp);
  if (code != qvORVU_OK) return LogAndStop(session, "ERROR:\tYatRunSentence::YatDPWord Return Error!\n", code);
  code = YatSentErrorDetect(session, data);
  if (code != qvORVU_OK) {
    return LogAndStop(session, "ERROR:\tYatRunSentence::YatSentErrorDetect Return Error!\n", code);
  }
  code = YatSentScore(session, data);
  if (code != qvORVU_OK) return YatStepError(session, code);
  // No line here sets nEnd, so another call with the same flags would run the closing step again.
  return qvORVU_DONE;
}

}  // namespace

OrvuCode YatSentErrorDetect(YatSession* session, YatSentData* data) {
  if (session == nullptr || data == nullptr || session->pParams == nullptr) return qvORVU_ERR_ARGUMENT;
  // Detection gets only a pointer to this count, so it is cleared first and a repeated closing
  // step starts from zero.
  data->detectCount = 0;
  Scoring::YatSentDetectArgs args{};
  args.align = data->align;
  args.alignCount = data->alignCount;
  args.wordDp = &data->wordDp;
  args.grammar = session->pGrammar;
  args.grammarBytes = session->nGrammarBytes;
  args.thresholds = &data->thresholds;
  args.detect = data->detect;
  args.capacity = data->detectCapacity;
  args.detectCount = &data->detectCount;
  return Scoring::YatSentErrorDetect(session->hmm.section, session->hmm.sectionBytes, session->pParams->modeWord0,
                                     &args);
}

OrvuCode YatRunSentence(YatSession* session, YatSentData* data) {
  if (session == nullptr || data == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;
  // 1. Ended.
  if (session->nEnd == -1) return qvORVU_DONE;
  // 2. Audio.
  if (session->bFeaturesDone == 0) return YatProcessFtr(session, 0, -1);
  // 3. Forced alignment.
  if (data->alignDone == 0) {
    const OrvuCode code = YatGetFaResult(session, &data->rec);
    if (code == qvORVU_OK) {
      data->alignDone = -1;
      // These links are made only once the alignment has succeeded, because the byte count comes
      // from the record that YatGetFaResult was given.
      data->features = session->pFrameStore;
      data->featureBytes = data->rec.frameStoreBytes;
      return qvORVU_OK;
    }
    if (code == qvORVU_REJECT) {
      YatLog(CoreOf(session), "ERROR:\tYatRunSentence::YatGetFaResult Return Error!\n");
      // The session fields are set before the notice goes out, so its receiver finds the end
      // already marked.
      session->nEnd = -1;
      session->nLastStatus = qvORVU_DONE;
      session->nReject = -1;
      YatNotify(session, kYatNoticeResult, session->nMode, &data->score);
      return qvORVU_DONE;
    }
    return YatStepError(session, code);
  }
  // 4. Scoring resources.
  if (data->resourcesLoaded == 0) {
    const OrvuCode code = YatCreatResource(session);
    if (code != qvORVU_OK) return LogAndStop(session, "ERROR:\tYatRunSentence::YatCreatResource Return Error!\n", code);
    data->rec.kind = 1;
    data->leftContext = 0;
    data->rightContext = 0;
    // Set last, after the load has succeeded; on a failure the flag stays 0 and the stage is not
    // counted as done.
    data->resourcesLoaded = -1;
    return qvORVU_OK;
  }
  // 5. One phone's replacement score.
  if (session->bRecDone == 0) {
    data->rec.floor = kYatReplacerFloor;
    const OrvuCode code = YatGetRecResult(session, &data->rec);
    // Failures before the first phone return without ending the session.
    if ((code & 0x80000000u) != 0u && session->nEnd != -1) return YatStepError(session, code);
    return code;
  }
  // 6. Word alignment, detection, scoring.
  return ClosingStep(session, data);
}

}  // namespace Corvane::Evaluation
