/*
 * Takes one utterance at a time from queued audio to feature vectors and status codes. Audio is
 * appended, the drain steps it frame by frame through the analyses, and the reader fetches vectors
 * by comparing featuresRead with framesDecided, so both sides meet in the record's counters and
 * flags. endOfAudio switches the drain from reporting as it goes to closing the utterance, and
 * finished lets the reader report the end. A reset clears all of these and has to come before each
 * further utterance.
 */
#include "evaluation/frontend/YatFront.h"

#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation {

static_assert(sizeof(YatFront) <= kYatFrontEndAreaBytes, "the front-end lives in the instance's area");

namespace {

// Samples 240..399 of successive windows cover the input once.
constexpr uint32_t kLevelFrom = 240;
constexpr uint32_t kLevelTo = 400;
constexpr int32_t kResponseFloorMs = 4000;
constexpr int32_t kResponseFloorFrames = 400;

// The counts run on across frames until the next reset, so the 20 samples need not be adjacent.
// The comparison is signed: only positive peaks count. A loud sample is also a voice sample and is
// counted as voice first, so lowVoice is already cleared when highVoice gets set.
void LevelCheck(YatFront* front) {
  if (front->highVoice != 0) return;
  for (uint32_t i = kLevelFrom; i < kLevelTo; ++i) {
    const int16_t x = front->queue.frame[i];
    if (x <= kYatVoiceLevel) continue;
    front->voiceCount += 1;
    if (front->voiceCount == kYatLevelCount) front->lowVoice = 0;
    if (x > kYatLoudLevel) {
      front->loudCount += 1;
      if (front->loudCount == kYatLevelCount) {
        front->highVoice = kYatFlagSet;
        return;
      }
    }
  }
}

}  // namespace

OrvuCode YatFrontCreate(YatFront* front, YatCore* heap, const uint8_t* config) {
  if (front == nullptr || heap == nullptr || config == nullptr) return qvORVU_ERR_ARGUMENT;
  *front = YatFront{};
  front->heap = heap;
  for (uint32_t i = 0; i < kYatFrontConfigBytes; ++i) front->config[i] = config[i];
  OrvuCode code = YatQueueCreate(&front->queue, heap);
  // The analysis keeps the pointer it is given, so it gets the record's own copy and the caller's
  // array may go away. For the same reason the record must stay at its address.
  if (code == qvORVU_OK) code = YatMfccCreate(&front->mfcc, heap, front->config);
  if (code == qvORVU_OK) code = YatVadCreate(&front->energyVad, heap);
  if (code == qvORVU_OK) {
    front->pitchWork = static_cast<uint8_t*>(YatHeapAlloc(heap, kYatPitchWorkBytes));
    code = front->pitchWork == nullptr ? qvORVU_ERR_MEMORY : YatPitchCreate(&front->pitch, front->pitchWork);
  }
  front->vadOn = kYatFlagSet;
  if (code == qvORVU_OK) code = YatFrontReset(front, nullptr, 0);
  if (code != qvORVU_OK) {
    YatFrontDestroy(front);
    *front = YatFront{};
  }
  return code;
}

void YatFrontDestroy(YatFront* front) {
  if (front == nullptr) return;
  if (front->pitchWork != nullptr) YatHeapFree(front->heap, front->pitchWork);
  front->pitchWork = nullptr;
  YatVadDestroy(&front->energyVad);
  YatMfccDestroy(&front->mfcc);
  YatQueueDestroy(&front->queue);
}

OrvuCode YatFrontReset(YatFront* front, uint16_t* pitchBuffer, uint32_t pitchBufferFrames) {
  if (front == nullptr) return qvORVU_ERR_STATE;
  front->frameCount = 0;
  front->featuresRead = 0;
  front->framesDecided = 0;
  front->endOfAudio = 0;
  front->finished = 0;
  front->highVoice = 0;
  front->loudCount = 0;
  front->voiceCount = 0;
  front->startReported = 0;
  front->lowVoice = kYatFlagSet;
  // A contour of length 0 (the recognition modes) means no contour.
  const bool contour = pitchBuffer != nullptr && pitchBufferFrames > 0;
  front->pitchBuffer = contour ? pitchBuffer : nullptr;
  front->pitchBufferFrames = contour ? pitchBufferFrames : 0;
  // The only step here that can fail. On failure the counters are already cleared, but the three
  // analyses below still hold their earlier state.
  const OrvuCode code = YatQueueReset(&front->queue);
  if (code != qvORVU_OK) return code;
  YatMfccReset(&front->mfcc);
  YatVadReset(&front->energyVad);
  YatPitchReset(&front->pitch, front->pitchBuffer, front->pitchBufferFrames);
  return qvORVU_OK;
}

OrvuCode YatFrontSetSampleRate(YatFront* front, uint32_t hz) {
  if (front == nullptr) return qvORVU_ERR_ARGUMENT;
  front->queue.inRate = hz;
  front->queue.outRate = kYatInternalRateHz;
  return qvORVU_OK;
}

OrvuCode YatFrontSetVad(YatFront* front, bool on) {
  if (front == nullptr) return qvORVU_ERR_ARGUMENT;
  front->vadOn = on ? kYatFlagSet : 0;
  return qvORVU_OK;
}

OrvuCode YatFrontSetDiscard(YatFront* front, int32_t ms) {
  if (front == nullptr || ms < 0) return qvORVU_ERR_ARGUMENT;
  // Rates up to 64000 Hz times ms up to 2^31 pass 32 bits: 64-bit product.
  const uint64_t samples = uint64_t{front->queue.inRate} * static_cast<uint64_t>(ms) / 1000;
  front->queue.discard = samples > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(samples);
  return qvORVU_OK;
}

OrvuCode YatFrontSetResponseTime(YatFront* front, int32_t ms) {
  if (front == nullptr || ms < -1) return qvORVU_ERR_ARGUMENT;
  if (ms == -1) {
    front->energyVad.responseFrames = -1;
  } else {
    // A frame is 10 ms, so 0 and 3999 both give 400 frames and 4019 gives 401. Zero is therefore a
    // short request raised to the floor, not a way to switch the time-out off.
    front->energyVad.responseFrames = ms < kResponseFloorMs ? kResponseFloorFrames : ms / 10;
  }
  return qvORVU_OK;
}

OrvuCode YatFrontSetSilWaitTime(YatFront* front, int32_t ms) {
  if (front == nullptr) return qvORVU_ERR_ARGUMENT;
  return YatVadSetSilWaitTime(&front->energyVad, ms);
}

OrvuCode YatFrontAppendAudio(YatFront* front, const int16_t* samples, uint32_t count) {
  if (front == nullptr || samples == nullptr) return qvORVU_ERR_ARGUMENT;
  return YatQueueAppendDithered(&front->queue, samples, count);
}

void YatFrontEndAudio(YatFront* front) {
  if (front == nullptr) return;
  front->endOfAudio = kYatFlagSet;
  front->queue.ditherPos = 0;
}

OrvuCode YatFrontStepFrame(YatFront* front) {
  if (front == nullptr) return qvORVU_ERR_ARGUMENT;
  if (!YatQueueNextFrame(&front->queue)) return qvORVU_BUFFEREMPTY;
  OrvuCode code = YatPitchFrame(&front->pitch, front->queue.win8k);
  if (code != qvORVU_OK) return code;
  code = YatMfccFrame(&front->mfcc, front->queue.frame);
  if (code != qvORVU_OK) return code;
  // Counted only after both analyses took the frame, which keeps frameCount in step with the
  // cepstral history.
  front->frameCount += 1;
  if (front->vadOn == kYatFlagSet) {
    int32_t decision = kYatVadNothing;
    code = YatVadProcess(&front->energyVad, front->queue.frame, &decision);
    if (code != qvORVU_OK) return code;
    front->framesDecided = front->frameCount;
    switch (decision) {
      case kYatVadSpeechStart:
        // A later onset in the same utterance is not reported again; it goes on to the level check
        // and returns 0.
        if (front->startReported == 0) {
          front->startReported = kYatFlagSet;
          return qvORVU_STARTSPEAKING;
        }
        break;
      case kYatVadInSpeech:
        return qvORVU_OK;
      case kYatVadSpeechEnd:
        return qvORVU_STOPSPEAKING;
      case kYatVadResponseTimeout:
        return qvORVU_RESPONSETIMEOUT;
      default:
        break;
    }
  } else {
    front->framesDecided = front->frameCount;
  }
  LevelCheck(front);
  return qvORVU_OK;
}

OrvuCode YatFrontDrain(YatFront* front) {
  if (front == nullptr) return qvORVU_ERR_ARGUMENT;
  if (front->endOfAudio == 0) {
    for (;;) {
      const OrvuCode code = YatFrontStepFrame(front);
      if (code == qvORVU_OK) continue;
      if (code == qvORVU_BUFFEREMPTY) return qvORVU_OK;
      if (code == qvORVU_RESPONSETIMEOUT) front->finished = kYatFlagSet;
      return code;
    }
  }
  if (front->finished != 0) return qvORVU_DONE;
  if (front->highVoice != 0) {
    // Clearing the flag makes the report one-time, so the caller's next call moves on to the
    // remaining frames.
    front->highVoice = 0;
    return qvORVU_HIGHVOICE;
  }
  if (front->lowVoice != 0) {
    front->lowVoice = 0;
    return qvORVU_LOWVOICE;
  }
  // A speech onset does not stop this loop; the queue is worked off without reporting it.
  for (;;) {
    const OrvuCode code = YatFrontStepFrame(front);
    if (code == qvORVU_RESPONSETIMEOUT) {
      front->finished = kYatFlagSet;
      return code;
    }
    if (code == qvORVU_BUFFEREMPTY || code == qvORVU_STOPSPEAKING) break;
  }
  // Must precede the last reads: an open utterance withholds vectors whose context is not
  // normalised. With 30 frames, below the 50 needed for running subtraction, nothing is readable
  // until this call; afterwards vectors 0 to 25 are.
  const OrvuCode code = YatMfccEndUtterance(&front->mfcc);
  if (code != qvORVU_OK) return code;
  front->finished = kYatFlagSet;
  return qvORVU_DONE;
}

OrvuCode YatFrontReadFeature(YatFront* front, YatFeatureOut* out) {
  if (front == nullptr) return qvORVU_ERR_STATE;
  if (out == nullptr) return qvORVU_ERR_ARGUMENT;
  // Signed 64-bit arithmetic keeps the limit negative for the first frames: 2 decided frames give
  // -2, where unsigned subtraction would wrap to a huge limit.
  if (int64_t{front->featuresRead} < int64_t{front->framesDecided} - kYatReadOutLag) {
    out->contour = nullptr;
    out->frames = 0;
    const OrvuCode code =
        YatMfccFeature(&front->mfcc, static_cast<int32_t>(front->featuresRead), out->v);
    if (code == qvORVU_OK) {
      front->featuresRead += 1;
      return qvORVU_OK;
    }
    // The cepstral side can hold back longer than the lag above. With 60 frames normalised and the
    // utterance open, the lag admits vector 55 but only those up to 52 are served. featuresRead
    // stays put, so the next call asks for the same vector.
    if (code == qvORVU_BUFFEREMPTY || code == kOrvuErrNoProgress) return qvORVU_BUFFEREMPTY;
    return code;
  }
  if (front->finished == 0) return qvORVU_BUFFEREMPTY;
  if (front->pitchBuffer != nullptr) {
    YatPitchFinish(&front->pitch);
    out->contour = front->pitchBuffer;
    // The count is held at 65535, about 655 seconds of 10 ms frames, instead of wrapping.
    out->frames = front->featuresRead > UINT16_MAX ? uint16_t{UINT16_MAX}
                                                   : static_cast<uint16_t>(front->featuresRead);
  } else {
    out->contour = nullptr;
    out->frames = 0;
  }
  return qvORVU_DONE;
}

}  // namespace Corvane::Evaluation
