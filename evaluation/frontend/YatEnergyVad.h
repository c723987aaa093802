// The energy endpoint detector of the audio front-end: a six-state machine
// over the energies of 10 ms frames (400 samples at 16 kHz, frames 160
// samples apart) that finds the start and the end of speech and the
// response time-out.
//
// Frame numbers count the frames given to the detector since its reset.
// Energies are at least 390 (the floor added to every frame) and at most
// about 2.1e8 (a full-scale square wave). The noise estimate N is the mean energy
// of three frames; from L = ln(1024 N) in Q8 (256 = 1 nat) come three
// thresholds, in energy units:
//   T0 = ((60 N) / (L - 1024)) << 8                     onset, staying in speech
//   T1 = ((1200 N) / (((L - 2816)(L - 1024)) >> 8)) << 8  keeps speech after a dip
//   T2 = ((1300 N) / (((L - 2560)(L - 1024)) >> 8)) << 8  confirms an onset
// with truncating division. Above about -21 dBFS of noise the products
// 60 N, 1200 N and 1300 N pass 32 bits: they are formed in 64 bits and each
// threshold is saturated to the int32_t range. Since N >= 390 gives
// ln(1024 N) > 12.9, every divisor is positive.
//
// States: 0 waiting for speech, 1 confirming an onset, 2 in speech,
// 3 possible end, 4 after a provisional end, 5 ended (until the next
// reset). Decisions of YatVadProcess: 0 nothing, 1 speech started, 2 in
// speech, 3 provisional end, 4 speech ended, 6 response time-out.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

// Samples per frame and entries of the energy ring.
constexpr int32_t kYatVadFrameLength = 400;
constexpr int32_t kYatVadHistorySize = 400;
// Response time-out and silence that ends speech, in frames, at creation.
constexpr int32_t kYatVadDefaultResponseFrames = 400;
constexpr int32_t kYatVadDefaultSilenceFrames = 250;
// Added to every frame energy; the smallest energy there is.
constexpr int32_t kYatVadEnergyFloor = 390;

// Decisions of YatVadProcess.
constexpr int32_t kYatVadNothing = 0;
constexpr int32_t kYatVadSpeechStart = 1;
constexpr int32_t kYatVadInSpeech = 2;
constexpr int32_t kYatVadProvisionalEnd = 3;
constexpr int32_t kYatVadSpeechEnd = 4;
constexpr int32_t kYatVadResponseTimeout = 6;

struct YatEnergyVad {
  // Engine heap of the history.
  YatCore* heap;
  // Noise energy estimate N; 0 means estimate again before the next step.
  int32_t noise;
  // T0, T1 and T2 (energy units).
  int32_t startThreshold;
  int32_t endThreshold;
  int32_t confirmThreshold;
  // Samples per frame (400).
  int32_t frameLength;
  // Ring of historySize frame energies, frame f at f mod historySize; null
  // without a detector.
  int32_t* history;
  int32_t historySize;
  // Next frame to be decided; frames received.
  int32_t decided;
  int32_t received;
  // First frame of the onset under confirmation.
  int32_t candidate;
  // Provisional end of speech.
  int32_t endFrame;
  // First frame of the next run search.
  int32_t scan;
  // 0 to 5.
  int32_t state;
  // Response time-out in frames, -1 none.
  int32_t responseFrames;
  // Frames of silence after endFrame that end speech.
  int32_t silenceFrames;
  // -1 from the reset until speech is confirmed, then 0.
  int32_t noSpeechYet;
  // 0 from the reset; -1 once a provisional end has been found.
  int32_t endSeen;
};

// Allocates the history from `heap` and sets frameLength and historySize
// to 400, responseFrames to 400, silenceFrames to 250 and every other field
// to 0. Codes: 0; qvORVU_ERR_STATE for a null detector or heap;
// qvORVU_ERR_MEMORY when the history cannot be allocated (nothing stays
// allocated, history is null).
OrvuCode YatVadCreate(YatEnergyVad* vad, YatCore* heap);

// Gives the history back and sets it to null. Null, or a detector without
// history, does nothing.
void YatVadDestroy(YatEnergyVad* vad);

// Starts a new utterance: noise, the thresholds, decided, received,
// candidate, endFrame, scan, state and endSeen to 0, noSpeechYet to -1;
// responseFrames and silenceFrames keep their values. Null does nothing.
void YatVadReset(YatEnergyVad* vad);

// silenceFrames := (ms - 500) / 10, truncated toward zero (so 491-509 ms
// give 0). A negative result leaves silenceFrames unchanged and gives
// qvORVU_ERR_ARGUMENT; a null detector gives qvORVU_ERR_STATE.
OrvuCode YatVadSetSilWaitTime(YatEnergyVad* vad, int32_t ms);

// Stores the energy of samples[0..399] at history[received mod 400], adds
// one to received and runs the decision steps; the decision goes to
// `*decision`. Codes: 0; qvORVU_ERR_STATE for a null detector or one
// without history; qvORVU_ERR_ARGUMENT for null samples or decision.
OrvuCode YatVadProcess(YatEnergyVad* vad, const int16_t* samples, int32_t* decision);

// The energy of a 400-sample frame: m = (sum of the 400 samples) / 400,
// truncated toward zero; E = (sum over samples 1..399 of
// (((x - m)^2 + 512) >> 10)) >> 1, plus 390. Sample 0 counts in the mean
// only. (x - m)^2 reaches 2^32 and is formed in 64 bits; E is at least 390
// and below 836738503 (399 terms of at most 4194176, halved, plus 390).
int32_t YatVadFrameEnergy(const int16_t* samples);

// The thresholds of a noise estimate as the detector computes them: T0, T1
// and T2 above, 64-bit, saturated to int32_t. Estimates are at least 390;
// a smaller `noise` is taken as 390, which keeps every divisor positive.
int32_t YatVadStartThreshold(int32_t noise);
int32_t YatVadEndThreshold(int32_t noise);
int32_t YatVadConfirmThreshold(int32_t noise);

}  // namespace Corvane::Evaluation
