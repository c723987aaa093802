// The speech-at-the-edges module of the audio-quality chain
// ("AqcSpeechEvaMod"): does the recording begin and end inside speech?
//
// It takes the two copies that the input path keeps of the recording's
// first and last samples (AqcInput front and tail) once each is full, and
// for each copy:
//  1. writes it to a feature front-end instance of its own (on the global's
//     front-end, AqcShared::frontEnd): a first write of one window, 800 bytes
//     (400 at 8000 Hz), with status 0, then writes of one frame shift, 320
//     bytes (160 at 8000 Hz), with status 1, the last with status 2. With F
//     frames a copy holds exactly 800 + (F - 1) x 320 bytes (halved at
//     8000 Hz), so the front-end makes F frames of 13 values;
//  2. hands the pitch tracker the samples from each write's start, 160 of
//     them, or what is left of the copy there (the tracker pads a short hop
//     with zeros; at 8000 Hz the writes advance by 80 samples, so the last
//     call of a copy has only 80 samples left). At 16000 Hz the tracker thus
//     sees samples 0..159 and then, contiguously, the samples from 400 on;
//  3. reads the F frames (F x 26 bytes) and stops the front-end;
//  4. ends the pitch tracker, so that its callback has seen every frame: a
//     frame with a frequency above 0 and below 500 Hz counts in
//     frontPitchFrames or tailPitchFrames (AqcMeasures);
//  5. classifies every frame with the voice-activity model's fixed-point
//     mixtures (AqcShared::vadMixture, VadClassifyFrame; the 16 values of a
//     frame are its 13 and the next frame's first 3, the last frame's own
//     first 3 standing in) and stores the per cent of frames accepted as
//     speech, count x 100 / F (integer division), in frontSpeechPct or
//     tailSpeechPct.
// F = aqc_front_check_frames + aqc_front_min_frames for the front (20 with
// the presets: 3440 samples), aqc_tail_check_frames + aqc_tail_min_frames
// for the tail. Thresholds of the speech class over the best other class
// (Q13, 8192 per nat): front 4000 (6000 at 8000 Hz), tail 6000 (8000 at
// 8000 Hz).
//
// The front is measured by Process, once, as soon as the front copy is full;
// the tail by End (the recording's last piece), once. A recording shorter
// than a copy leaves that copy's results at 0. Without mixtures (a
// voice-activity model without a front-end) no frame is accepted.
//
// A copy of a single frame (F = 1) is one window: its first write is
// followed by an empty write with status 2, so that the front-end finishes
// the utterance; the tracker is not called for the empty write.
//
// Lifecycle: Init (the chain's build at the first start) allocates the two
// feature buffers on the instance's runtime, creates and starts the
// front-end instance and sets up the pitch tracker; Reset (every stop) starts
// the front-end afresh, sets up a fresh tracker in front mode and clears the
// positions, counts and flags; Release frees the buffers and the tracker,
// stops and destroys the front-end instance; Destroy frees the record.
//
// Answers: 0; 7 when a feature buffer (or the record) cannot be had; 10 for
// a missing audio state; the front-end's codes (3, 4, 6, 7) and the pitch
// tracker's (1) unchanged.
#pragma once

#include <cstdint>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/pitch/AqcPitchTracker.h"
#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;
struct VadMixtureModel;

// Feature values of one front-end frame and its bytes.
constexpr uint32_t kAqcEdgeFrameValues = 13;
constexpr uint32_t kAqcEdgeFrameBytes = 2 * kAqcEdgeFrameValues;

// Writes at 16000 Hz (bytes): one window of 400 samples first, then one
// frame shift of 160 samples; both halved at 8000 Hz.
constexpr uint32_t kAqcEdgeFirstWriteBytes = 800;
constexpr uint32_t kAqcEdgeStepWriteBytes = 320;

// Samples handed to the pitch tracker per write.
constexpr uint32_t kAqcEdgePitchSamples = 160;

// Pitch frames count when their frequency lies in (0, 500) Hz.
constexpr float kAqcEdgePitchCeilingHz = 500.0F;

// Thresholds of the speech class over the best other class, Q13.
constexpr int32_t kAqcEdgeFrontThreshold16k = 4000;
constexpr int32_t kAqcEdgeFrontThreshold8k = 6000;
constexpr int32_t kAqcEdgeTailThreshold16k = 6000;
constexpr int32_t kAqcEdgeTailThreshold8k = 8000;

// Mode of the pitch callback: which count a plausible frame goes to.
constexpr int32_t kAqcEdgePitchFront = -1;
constexpr int32_t kAqcEdgePitchTail = 0;

struct AqcSpeechEvaMod {
  int32_t frontDone;        // -1 once the front was measured
  int32_t tailDone;         // -1 once the tail was measured
  int32_t frontEndStarted;  // -1 while the front-end instance is started
  int32_t pitchActive;      // -1 while the tracker is set up and not ended
  // Bytes of the front / tail copy written to the front-end so far.
  uint32_t frontPosition;
  uint32_t tailPosition;
  FtrInstance* frontEnd;
  // Feature buffers: frontFrames / tailFrames frames of 13 values.
  int16_t* frontFeatures;
  int16_t* tailFeatures;
  uint32_t frontFrames;  // aqc_front_check_frames + aqc_front_min_frames
  uint32_t tailFrames;   // aqc_tail_check_frames + aqc_tail_min_frames
  const VadMixtureModel* model;
  // Frames of the front / tail copy accepted as speech.
  uint32_t frontSpeechFrames;
  uint32_t tailSpeechFrames;
  AqcPitchTracker tracker;
  int32_t pitchMode;  // kAqcEdgePitchFront or kAqcEdgePitchTail
  AqcModule header;
};

// The registrar: a record for `context` (null context or no memory: null).
AqcModule* AqcSpeechEvaModRegister(AqcContext* context);

// The module record behind a header made by AqcSpeechEvaModRegister.
AqcSpeechEvaMod* AqcSpeechEvaModOf(AqcModule* header);

}  // namespace Corvane::Engines
