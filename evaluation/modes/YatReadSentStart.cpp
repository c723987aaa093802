/*
 * Makes a session ready for reading a sentence. Parameters and the decoder's start record are
 * settled first, then a fresh data block is built and linked, and only then do the common start
 * and the front-end reset run. The session owns the block from the moment it is linked.
 */
#include "evaluation/modes/YatReadSentStart.h"

#include "evaluation/YatSteps.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecodeParams.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/frontend/YatFront.h"
#include "evaluation/modes/YatSentData.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint32_t kSilenceWaitUnset = 0xFFFFFFFFu;

void FillDecodePart(YatDecodeParams* start) {
  start->kind = kYatDecodeAlign;
  start->maxActive = kYatReadSentMaxActive;
  start->resultSlots = 0;
  start->beam = kYatBeamDefault;
  start->endRatio = 0;
  start->endTarget = 0;
  start->fallback = -1;
}

}  // namespace

OrvuCode YatReadSentStart(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr || session->pParams == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatCoreOf(session->pInstance);
  OrvuParamBlock* params = session->pParams;
  // The limit is written back into the session's parameter block, so the value found there before
  // is lost.
  if (params->maxSpeechSeconds == 0u || params->maxSpeechSeconds > kYatMaxSpeechSeconds) {
    params->maxSpeechSeconds = kYatMaxSpeechSeconds;
  }
  if (params->silenceWaitMs == kSilenceWaitUnset) params->silenceWaitMs = kYatReadSentSilenceWaitMs;
  FillDecodePart(&session->decStart);

  YatSentDataFree(core, static_cast<YatSentData*>(session->modeData));
  // Both pointers are cleared before the new block is built, so a failing InitSentData leaves no
  // link to freed memory.
  session->modeData = nullptr;
  session->pPitchLink = nullptr;
  YatSentData* data = nullptr;
  const OrvuCode init = InitSentData(session, &data);
  if (init != qvORVU_OK) {
    YatLog(core, "ERROR:\tYatReadSentStart::InitSentData Return Error\n");
    return init;
  }
  // Linked before YatStart: if that fails, the block stays with the session until YatModeRelease
  // or the next start frees it.
  session->modeData = data;
  data->pitchLink.values = nullptr;
  data->pitchLink.count = 0;
  session->pPitchLink = &data->pitchLink;
  if (session->pDecoder != nullptr) session->pDecoder->commandCheck = 0;

  const OrvuCode code = YatStart(session);
  if (code != qvORVU_OK) return code;
  // The front-end writes its pitch contour into the block's pitch region.
  if (session->pFront != nullptr) {
    // Done after YatStart so that the region given here is the one in force; ReportPitch then
    // finds the contour already in place.
    return YatFrontReset(session->pFront, reinterpret_cast<uint16_t*>(data->pitch), data->pitchCapacity);
  }
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
