// The autocorrelation pitch tracker of the audio-quality modules. It
// analyses 16 kHz speech in double precision: every 10 ms a 550-sample
// frame gets a Hann-windowed autocorrelation normalised by the window's own
// autocorrelation, up to 14 voiced candidates (plus candidate 0 for
// "unvoiced"), and a Viterbi path through the candidates with octave,
// octave-jump and voiced/unvoiced costs picks one candidate per frame. Each
// frame's chosen frequency (Hz, 0 when unvoiced) and strength (the
// interpolated autocorrelation peak, 0.225..1; 0 when unvoiced) go through
// the delta ring (AqcDeltaRing.h) to the owner's callback.
//
// Fixed analysis settings: pitch floor 60 Hz, ceiling 600 Hz, silence
// threshold 0.03, voicing threshold 0.45, octave cost 0.01, octave-jump
// cost 0.35, voiced/unvoiced cost 0.14, window 550 samples, hop 160. Lags
// 1..184 are searched, so no frequency below 16000 / 184.5 = 86.7 Hz is
// ever reported. A chosen candidate above 600 Hz keeps its frequency.
//
// Timing: frame k covers input samples 160k .. 160k + 549 and is analysed
// once 1100 samples from 160k on have arrived, i.e. by the (k + 7)-th call
// of AqcPitchProcess. Frames are passed on in batches: whenever more than 50
// analysed frames wait, the path is searched and all of them are pushed; the
// ring delays each by four more frames. AqcPitchEnd appends six padding
// frames (frequency 0, strength exactly 1.0, standing for the audio still
// held in the buffer) and passes everything on, so after n >= 7 calls of
// AqcPitchProcess and the end the callback has run exactly n times (six
// times for n <= 6).
//
// Memory comes only from the tracker's runtime (RtAlloc/RtFree): the
// window tables, the 11550-sample input buffer, the transform workspace and
// plan, the frame records in blocks of 600 (264 bytes a frame, all kept
// until AqcPitchFree) and, for the length of each path search, its score
// table.
#pragma once

#include <cstdint>

#include "engines/pitch/AqcDeltaRing.h"

namespace Corvane::Engines {

struct EngineRuntime;
struct AqcTransformPlan;

constexpr int32_t kAqcPitchHopSamples = 160;
constexpr int32_t kAqcPitchWindowSamples = 550;
constexpr int32_t kAqcPitchMaxCandidates = 15;
constexpr int32_t kAqcPitchPaddingFrames = 6;
constexpr int32_t kAqcPitchRecordsPerBlock = 600;

// Results.
constexpr int32_t kAqcPitchOk = 0;
constexpr int32_t kAqcPitchFailed = 1;
// Internal result of the analysis set-up without memory; callers see 1.
constexpr int32_t kAqcPitchNoMemory = 5;
constexpr int32_t kAqcPitchNullTracker = 10;

struct AqcPitchCandidate {
  double frequencyHz;  // 0 for the unvoiced candidate
  double strength;     // interpolated normalised autocorrelation, 0..1
};

// One analysed frame.
struct AqcPitchFrame {
  double intensity;  // local peak / 0.9, at most 1
  int32_t candidateCount;  // 1..15, candidate 0 is the unvoiced one
  AqcPitchCandidate candidates[kAqcPitchMaxCandidates];
  int32_t path;  // the candidate the path chose
};

struct AqcPitchRecordBlock {
  AqcPitchFrame records[kAqcPitchRecordsPerBlock];
};

// The analysis state. Set-up fills every field; AqcPitchFree releases the
// arrays and sets the pointers to null.
struct AqcPitchAnalysis {
  // Settings.
  double samplePeriodS;        // 6.25e-5
  double pitchFloorHz;         // 60
  double pitchCeilingHz;       // 600
  double periodsPerWindow;     // 3
  double silenceThreshold;     // 0.03
  double voicingThreshold;     // 0.45
  double octaveCost;           // 0.01 per octave
  double octaveJumpCost;       // 0.35 per octave
  double voicedUnvoicedCost;   // 0.14
  double referencePeak;        // 0.9
  double interpolationDepth;   // 0.5
  int32_t windowSamples;       // 550
  int32_t halfWindowSamples;   // 275
  int32_t hopSamples;          // 160
  int32_t floorPeriodSamples;  // 266
  int32_t halfFloorPeriod;     // 134
  int32_t lagLimit;            // 275: lags normalised
  int32_t largestLag;          // 185: lags searched stay below it
  int32_t transformLength;     // 1024
  int32_t maxCandidates;       // 15
  // Tables: the 550-point Hann window and its normalised autocorrelation
  // (windowR[0] = 1), lags 0..1023.
  double* window;
  double* windowR;
  // Input: 11000 f32 samples (full scale 1.0) plus 550 mirrored after them
  // so that a frame starting anywhere reads contiguously.
  float* buffer;
  int32_t writePosition;
  int32_t readPosition;
  // Transform workspace (1024) and the normalised autocorrelation r[-275..275]
  // stored at r[275 + lag].
  double* workspace;
  double* r;
  // Swaps and twiddle factors of the 1024-point transforms.
  AqcTransformPlan* plan;
  // The frame records: blocks[k] holds frames 600k .. 600k + 599.
  AqcPitchRecordBlock** blocks;
  uint32_t blockCount;
  uint32_t blockCapacity;
  // Frames whose path has been searched (0 .. searchedFrames - 1).
  uint32_t searchedFrames;
};

// Owned by its module. The owner sets `runtime` before AqcPitchReset.
struct AqcPitchTracker {
  EngineRuntime* runtime;
  AqcDeltaRing ring;
  AqcPitchAnalysis analysis;
  uint32_t analysedFrames;  // records, padding included
  uint32_t passedFrames;    // records pushed into the ring
  int32_t endFlag;          // set by every reset; nothing clears it
};

// Sets the end flag, clears both counts, sets up the delta ring (no
// callback) and the analysis state on tracker->runtime. Results: 0; 10 for a
// null tracker; 1 when a set-up step fails (no runtime, no memory), with
// nothing left allocated. The tracker's earlier state is not released: a
// tracker that was set up before must go through AqcPitchFree first (a
// never-used tracker must be zeroed, so that AqcPitchFree of it is safe).
int32_t AqcPitchReset(AqcPitchTracker* tracker);

// Installs the owner's callback and user pointer and clears the ring's four
// positions: what an owner does after every AqcPitchReset.
void AqcPitchInstallCallback(AqcPitchTracker* tracker, AqcDeltaCallback callback, void* user);

// Feeds one hop: `count` samples from `samples`, completed with zeros to
// 160. Callers give 160 samples from each frame start; where fewer remain
// (the last call over a chunk or a copy, or any call at 8000 Hz where frames
// advance by 80 while each call takes 160), they give what remains and the
// tracker reads no further: the hop is a scratch copy zero-padded past the
// end. A count above 160 uses the first 160; `samples` may be null when
// `count` is 0. Analyses the frames that became complete and, when more
// than 50 wait, searches the path and passes them on. Results: 0; 1 for a
// null tracker, a tracker that is not set up, or a failure (no memory for a
// record block or the search; the ring positions are cleared when passing
// on failed).
int32_t AqcPitchProcess(AqcPitchTracker* tracker, const int16_t* samples, uint32_t count);

// Finishes the utterance: while the end flag is set (always, after a
// reset), appends the six padding frames, searches the path and passes on
// every waiting frame; then flushes the ring, so the callback has seen every
// frame. 0, or 1 as for AqcPitchProcess.
int32_t AqcPitchEnd(AqcPitchTracker* tracker);

// Frees the records, the block list, the window tables, the buffer and the
// workspace, and sets their pointers to null. Null, or a tracker already
// freed, does nothing.
void AqcPitchFree(AqcPitchTracker* tracker);

}  // namespace Corvane::Engines
