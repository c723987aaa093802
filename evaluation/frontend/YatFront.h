// The evaluation engine's audio front-end.
//
// Host audio is dithered and queued (YatAudioQueue), converted to 16 kHz
// when needed, and cut into 10 ms frames; each frame goes through the pitch
// tracker (on the 8 kHz window), the cepstral analysis and, when it is on,
// the energy endpoint detector, followed by a level check. Feature vectors
// are handed out four frames behind the newest decided frame, the right-hand
// context of the deltas. The record lives in the instance's front-end area
// and owns heap blocks (rings, detector history, cepstral buffers, pitch
// work block) until YatFrontDestroy.
//
// Flags are u32 words: 0 or 0xFFFFFFFF (-1).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatFeatureFormat.h"
#include "evaluation/frontend/YatAudioQueue.h"
#include "evaluation/frontend/YatEnergyVad.h"
#include "evaluation/frontend/YatMfcc.h"
#include "evaluation/frontend/YatPitchTracker.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatFlagSet = 0xFFFFFFFFu;
// Feature read-out stays this many frames behind the decided frames.
constexpr int64_t kYatReadOutLag = 4;
// Level check: samples above kYatVoiceLevel count as voice, above
// kYatLoudLevel also as loud; kYatLevelCount of either sets its flag.
constexpr int16_t kYatVoiceLevel = 3000;
constexpr int16_t kYatLoudLevel = 30000;
constexpr uint32_t kYatLevelCount = 20;

struct YatFeatureOut {
  int16_t v[kYatFeatureDims];
  // After the end: the pitch contour given at the reset (or null) and the
  // number of frames handed out.
  const uint16_t* contour;
  uint16_t frames;
};

struct YatFront {
  YatCore* heap;
  uint8_t config[kYatFrontConfigBytes];
  YatAudioQueue queue;
  YatEnergyVad energyVad;
  YatMfcc mfcc;
  YatPitchTracker pitch;
  // The pitch tracker's kYatPitchWorkBytes block from the heap.
  uint8_t* pitchWork;
  // The contour given at the last reset (null: none) and its length.
  uint16_t* pitchBuffer;
  uint32_t pitchBufferFrames;
  uint32_t frameCount;
  uint32_t featuresRead;
  uint32_t framesDecided;
  uint32_t vadOn;
  uint32_t endOfAudio;
  uint32_t finished;
  uint32_t lowVoice;
  uint32_t highVoice;
  uint32_t loudCount;
  uint32_t voiceCount;
  uint32_t startReported;
};

// Stores the heap, copies the configuration, creates the queue, the
// cepstral analysis, the detector and the pitch tracker (with its work
// block), sets vadOn and resets without a pitch buffer. Codes: 0;
// qvORVU_ERR_ARGUMENT for a null argument; the first failing part's code;
// qvORVU_ERR_MEMORY for the work block. After a failure nothing stays
// allocated and the record is zero.
OrvuCode YatFrontCreate(YatFront* front, YatCore* heap, const uint8_t* config);

// Frees every block of the front-end. Null is ignored; safe twice.
void YatFrontDestroy(YatFront* front);

// Starts an utterance: clears the counters and flags (lowVoice set), resets
// the queue, the cepstral analysis, the detector and the pitch tracker with
// the caller's contour of `pitchBufferFrames` entries (null or 0: no
// contour). Codes: 0; qvORVU_ERR_STATE without a front-end; the queue
// reset's code.
OrvuCode YatFrontReset(YatFront* front, uint16_t* pitchBuffer, uint32_t pitchBufferFrames);

// Input rate in Hz for the next reset (the reset checks it).
OrvuCode YatFrontSetSampleRate(YatFront* front, uint32_t hz);
// Endpoint detector on (every frame) or off.
OrvuCode YatFrontSetVad(YatFront* front, bool on);
// discard := inRate * ms / 1000, the product in 64 bits, saturated to u32.
// qvORVU_ERR_ARGUMENT for a missing front-end or a negative ms.
OrvuCode YatFrontSetDiscard(YatFront* front, int32_t ms);
// Response time-out: -1 none; 0..3999 ms 400 frames; from 4000 ms ms / 10
// frames; below -1 qvORVU_ERR_ARGUMENT.
OrvuCode YatFrontSetResponseTime(YatFront* front, int32_t ms);
// Silence that ends speech: (ms - 500) / 10 frames (detector's rule).
OrvuCode YatFrontSetSilWaitTime(YatFront* front, int32_t ms);

// Dithers the block while queueing it (the caller's samples stay as they
// are). Codes: 0; qvORVU_ERR_ARGUMENT (null, or count >= 81920);
// qvORVU_BUFFERFULL (17): nothing queued, the block may be given again.
OrvuCode YatFrontAppendAudio(YatFront* front, const int16_t* samples, uint32_t count);

// End of the host's audio: endOfAudio set, the dither table restarts. The
// queued audio stays and is analysed by the drain.
void YatFrontEndAudio(YatFront* front);

// Analyses one frame. Codes: qvORVU_ERR_ARGUMENT without a front-end;
// qvORVU_BUFFEREMPTY (19) without a window; a failing analysis's code;
// qvORVU_STARTSPEAKING (first onset), qvORVU_STOPSPEAKING,
// qvORVU_RESPONSETIMEOUT from the detector; else 0.
OrvuCode YatFrontStepFrame(YatFront* front);

// Runs frames until something is to be reported. Before the end of audio:
// 0 once the queue is used up, or the first non-zero status (a time-out
// also finishes). After it: qvORVU_DONE once finished, then once each
// qvORVU_HIGHVOICE and qvORVU_LOWVOICE, then the remaining frames up to
// the end of speech, the time-out or the end of the queue, the closing of
// the utterance's mean and qvORVU_DONE.
OrvuCode YatFrontDrain(YatFront* front);

// The next feature vector while fewer than framesDecided - 4 were read
// (0); qvORVU_BUFFEREMPTY when none is ready; after the end qvORVU_DONE
// with the contour (the pitch tracker's open block closed first) and the
// count read. qvORVU_ERR_STATE without a front-end, qvORVU_ERR_ARGUMENT
// without `out`.
OrvuCode YatFrontReadFeature(YatFront* front, YatFeatureOut* out);

}  // namespace Corvane::Evaluation
