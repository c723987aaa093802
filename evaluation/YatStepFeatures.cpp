// The feature step of a session: queued audio through the front-end into
// the decoder, and what they detect as step statuses and notices.
#include "evaluation/YatSteps.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/core/YatSesState.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatPositionTracker.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/frontend/YatFront.h"

namespace Corvane::Evaluation {

namespace {

// Turns queued audio into feature frames and feeds them to the session's decoder, or to its list
// of decoders. YatProcessFtr lets DrainPhase move audio into the front-end first and returns at
// once when that detects an event. Otherwise it reads and decodes frames until the audio runs out,
// the features end or something has to be reported. Progress is kept in the session (bNeedAudio,
// nFrameCount, nFramesDecoded, bFeaturesDone), so a later call goes on where the last one stopped.
void Log(YatSession* session, const char* text) { YatLog(YatStepCore(session), text); }

// The drain phase. Returns true with *status when the step ends here.
bool DrainPhase(YatSession* session, int32_t reportVad, OrvuCode* status) {
  // Draining is needed only after a read ran out of audio, or right after the start. While
  // bNeedAudio is 0 the front-end may still hold frames, and these are read first.
  if (session->bAllDrained != 0 || session->bNeedAudio == 0) return false;
  const OrvuCode drained = YatFrontDrain(session->pFront);
  switch (drained) {
    case qvORVU_RESPONSETIMEOUT:
      YatNotify(session, kYatNoticeSpeech, kYatSpeechTimeOut, nullptr);
      Log(session, "Error:\tYatProcessFtr Response Time Out\n");
      *status = YatStepError(session, qvORVU_RESPONSETIMEOUT);
      return true;
    case qvORVU_STARTSPEAKING:
      session->bSpeechStarted = -1;
      // The start of speech is recorded in bSpeechStarted whether or not it is reported. With
      // reportVad 0 the step still ends here, but as a plain qvORVU_OK.
      if (reportVad != 0) {
        YatNotify(session, kYatNoticeSpeech, kYatSpeechStart, nullptr);
        Log(session, "Info:\tYatProcessFtr Start Speaking Checked By VAD\n");
        *status = qvORVU_STARTSPEAKING;
      } else {
        *status = qvORVU_OK;
      }
      return true;
    case qvORVU_STOPSPEAKING:
      // A repeated stop must not end the step again, so it falls through and the remaining frames
      // are still read.
      if (session->bStopReported != 0) return false;
      session->bStopReported = -1;
      if (reportVad != 0) {
        YatNotify(session, kYatNoticeSpeech, kYatSpeechEnd, nullptr);
        Log(session, "Info:\tYatProcessFtr Stop Speaking Checked By VAD\n");
        *status = qvORVU_STOPSPEAKING;
      } else {
        *status = qvORVU_OK;
      }
      return true;
    case qvORVU_HIGHVOICE:
      YatNotify(session, kYatNoticeLevel, kYatLevelHigh, nullptr);
      session->bHighLevel = -1;
      *status = qvORVU_HIGHVOICE;
      return true;
    case qvORVU_LOWVOICE:
      YatNotify(session, kYatNoticeLevel, kYatLevelLow, nullptr);
      session->bLowLevel = -1;
      *status = qvORVU_LOWVOICE;
      return true;
    case qvORVU_BUFFEREMPTY:
      YatNotify(session, kYatNoticeLevel, kYatLevelEmpty, nullptr);
      *status = qvORVU_BUFFEREMPTY;
      return true;
    case qvORVU_DONE:
      // Done here means that the queue is used up, not that the features are finished. Returning
      // false lets the read loop collect the frames still in the front-end, and later calls skip
      // draining.
      session->bAllDrained = -1;
      return false;
    default:
      return false;
  }
}

// The end of the features: pitch contour, adapted means.
OrvuCode FinishFeatures(YatSession* session, int32_t cmnSet, const YatFeatureOut& out) {
  // Only the contour's address and frame count are handed over, so the values stay in the memory
  // that the last read pointed at.
  if (session->pPitchLink != nullptr) {
    session->pPitchLink->values = out.contour;
    session->pPitchLink->count = out.frames;
  }
  YatMfccMeanRecord means{};
  const OrvuCode code = YatFrontGetCMN(&session->pFront->mfcc, &means);
  // A failure here leaves bFeaturesDone at 0 and the adapted state untouched.
  if (code != qvORVU_OK) {
    Log(session, "ERROR:\tYatProcessFtr::YatDecFtrBegin Return Error\n");
    return code;
  }
  // Only the mean words change; the other fields of aCmn keep what they held before. The whole
  // record is then copied to the instance's adapted state, into aCmn for cmnSet 0 and into aCmn2
  // for any other value.
  for (uint32_t k = 0; k < kYatCepstra; ++k) session->aCmn.mean[k] = means.mean[k];
  YatSesState* adapted = session->pInstance->adaptedState;
  if (adapted != nullptr) {
    if (cmnSet == 0) {
      adapted->aCmn = session->aCmn;
    } else {
      adapted->aCmn2 = session->aCmn;
    }
  }
  session->bFeaturesDone = -1;
  return qvORVU_OK;
}

// Feeds every frame not decoded yet to each decoder of the list (from the
// frame store; the newest frame from `latest` when there is no store).
OrvuCode DecodeList(YatSession* session, const int16_t* latest) {
  // With nFramesDecoded 4 and nFrameCount 5 only frame 4 is fed. Frames that the store does not
  // hold can be fed only if they are the newest, because `latest` carries a single frame; older
  // ones are skipped.
  for (uint32_t f = session->nFramesDecoded; f < session->nFrameCount; ++f) {
    const int16_t* feature = latest;
    if (session->pFrameStore != nullptr && f < session->nFrameStoreFrames) {
      feature = session->pFrameStore + static_cast<uint64_t>(f) * kYatFeatureDims;
    } else if (f + 1u != session->nFrameCount) {
      continue;
    }
    // Each frame goes to the whole list before the next one, which keeps the decoders in step. An
    // error returns before nFramesDecoded is moved on.
    for (uint16_t d = 0; d < session->nDecoderCount; ++d) {
      const OrvuCode code = YatDecFtrAppend(feature, session->pDecoderList[d]);
      if (code != qvORVU_OK) {
        Log(session, "ERROR:\tYatProcessFtr::YatDecFtrAppend Return Error\n");
        return YatStepError(session, code);
      }
    }
  }
  session->nFramesDecoded = session->nFrameCount;
  return qvORVU_OK;
}

OrvuCode DecodeOne(YatSession* session, const int16_t* feature) {
  YatDecoder* decoder = session->pDecoder;
  OrvuCode code = YatDecFtrAppend(feature, decoder);
  if (code != qvORVU_OK) {
    Log(session, "ERROR:\tYatProcessFtr::YatDecFtrAppend Return Error\n");
    return YatStepError(session, code);
  }
  session->nFramesDecoded = session->nFrameCount;
  // Track results are looked up only for the track and resync decoder kinds, and only while
  // trackReady is not yet -1.
  const bool tracking = session->decStart.kind == kYatDecodeTrack || session->decStart.kind == kYatDecodeResync;
  if (!tracking || decoder->trackReady != -1 || decoder->search == nullptr) return qvORVU_OK;
  YatSearch* search = decoder->search;
  const YatTrackItem* list = nullptr;
  uint32_t count = 0;
  code = YatDecGetTrackResult(&search->tracker, search->trace, search->traceCount, &list, &count);
  if (code != qvORVU_OK) {
    Log(session, "ERROR:\tYatProcessFtr::YatDecGetTrackResult Return Error\n");
    return YatStepError(session, code);
  }
  if (count != 0u) {
    YatNotify(session, kYatNoticeTrack, count, const_cast<YatTrackItem*>(list));
    YatNotify(session, kYatNoticeProgress, kYatProgressFrames, &session->nFrameCount);
  }
  return qvORVU_OK;
}

}  // namespace

// cmnSet only chooses where FinishFeatures stores the means. reportVad only governs the speech
// start and stop found while draining; a speech end found by the decoder is reported regardless.
OrvuCode YatProcessFtr(YatSession* session, int32_t cmnSet, int32_t reportVad) {
  if (session == nullptr) return qvORVU_ERR_ARGUMENT;
  if (session->pFront == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;

  OrvuCode status = qvORVU_OK;
  if (DrainPhase(session, reportVad, &status)) return status;

  const uint32_t limit = YatSpeechFrames(session->pParams);
  while (session->bFeaturesDone == 0) {
    // Cleared before each read, so a step that ends on an event leaves it at 0 and the next call
    // goes straight on reading.
    session->bNeedAudio = 0;
    YatFeatureOut out{};
    const OrvuCode read = YatFrontReadFeature(session->pFront, &out);
    if (read == qvORVU_BUFFEREMPTY) {
      session->bNeedAudio = -1;
      return qvORVU_BUFFEREMPTY;
    }
    if (read == qvORVU_DONE) return FinishFeatures(session, cmnSet, out);
    if (read != qvORVU_OK) return read;

    // Frames beyond the store's room are not kept, but they are still counted and decoded from
    // out.v.
    if (session->pFrameStore != nullptr && session->nFrameCount < session->nFrameStoreFrames) {
      YatMemCopy(session->pFrameStore + static_cast<uint64_t>(session->nFrameCount) * kYatFeatureDims, out.v,
                 kYatFeatureBytes);
    }
    session->nFrameCount = static_cast<uint16_t>(session->nFrameCount + 1u);
    // With a limit of 100 this stops at frame count 99. That last frame is counted, and stored if
    // there is room, but not decoded, since the return comes before the decoders.
    if (static_cast<uint32_t>(session->nFrameCount) + 1u == limit) {
      YatNotify(session, kYatNoticeSpeech, kYatSpeechTooLong, nullptr);
      session->bFeaturesDone = -1;
      Log(session, "WARNING:\tYatProcessFtr Too Much Audio Has Been Inputed\n");
      return qvORVU_OVERTIMESPEAKING;
    }

    const OrvuCode code = session->nDecoderCount != 0u && session->pDecoderList != nullptr ? DecodeList(session, out.v)
                                                                                           : DecodeOne(session, out.v);
    if (code != qvORVU_OK) return code;

    if (session->bStopReported == 0 && session->pDecoder != nullptr && session->pDecoder->utteranceEnd == -1) {
      YatNotifySpeechEnd(session);
      Log(session, "INFO:\tYatProcessFtr Stop Speaking Checked By Enhanced VAD\n");
      return qvORVU_STOPSPEAKING;
    }
  }
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
