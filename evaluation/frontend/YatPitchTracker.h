// The fixed-point pitch tracker of the evaluation front-end.
//
// Every 10 ms frame of the front-end hands in a 276-sample window of the
// signal at 8 kHz. The tracker finds up to four voiced candidates in the
// window's autocorrelation (normalised by the autocorrelation of its Hann
// window, peaks interpolated on a parabola), keeps them with the unvoiced
// candidate in a record per frame, and once 50 frames are recorded picks
// one candidate per frame by a Viterbi search (YatPitchPath.h) with octave,
// octave-jump and voiced/unvoiced costs. The chosen frequency of each frame
// (Hz, 0 = unvoiced) goes to the caller's contour. Blocks overlap by one
// frame: the last frame of a block is frame 0 of the next, so the contour
// behind the open block is final. Settings: voicing threshold 0.45, silence
// threshold 0.03, octave cost 0.01, octave-jump cost 0.35, voiced/unvoiced
// cost 0.14, lags 13..93 (about 86 to 615 Hz; the search treats anything
// above 600 Hz as unvoiced).
//
// The tracker owns no memory: its whole state but the fields below lives in
// the caller's 7800-byte work block, which must stay valid and 4-byte
// aligned while the tracker is used. It never fails on a window: a silent or
// weak one keeps only the unvoiced candidate.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatPitchWorkBytes = 7800;
constexpr uint32_t kYatPitchWindow = 276;       // samples at 8 kHz
constexpr uint32_t kYatPitchBlockFrames = 50;   // frames per path search
constexpr uint32_t kYatPitchCandidates = 5;     // per frame, 0 = unvoiced
constexpr uint32_t kYatPitchFftSize = 512;
constexpr uint32_t kYatPitchLags = 138;         // normalised lags 0..137
constexpr uint16_t kYatPitchReferencePeak = 29491;  // 0.9 of full scale

// One candidate: frequency in Hz (0 = unvoiced), strength in Q15.
struct YatPitchCandidate {
  uint16_t frequencyHz;
  uint16_t strengthQ15;
};

// The 24-byte record of a frame.
struct YatPitchRecord {
  uint16_t relativePeakQ13;  // 8192 = the reference peak
  uint16_t count;            // 1..5 candidates, candidate 0 unvoiced
  YatPitchCandidate candidate[kYatPitchCandidates];
};
static_assert(sizeof(YatPitchRecord) == 24, "a frame record is 24 bytes");

// The layout of the work block.
struct YatPitchWork {
  // Path scores in Q13 and back pointers of one search.
  int32_t score[kYatPitchBlockFrames][kYatPitchCandidates];
  int16_t back[kYatPitchBlockFrames][kYatPitchCandidates];
  // Transform input and the power spectrum (i32), and its outputs.
  int32_t fftBuf[kYatPitchFftSize];
  int16_t re[kYatPitchFftSize / 2 + 1];
  int16_t im[kYatPitchFftSize / 2 + 1];
  // Normalised autocorrelation n[0..137], Q15 (-32767..32767).
  int32_t normalised[kYatPitchLags];
  YatPitchRecord records[kYatPitchBlockFrames];
  // Constant after create: the Hann window h[i] = round(16384 (1 - cos(2 pi
  // (i + 1) / 277))), Q15, 1..32767; and c[k] = round(8192 / a(k)) with a(k)
  // the window's own normalised autocorrelation at lag k (c[0] = 8192).
  int16_t window[kYatPitchWindow];
  int32_t lagCorrection[kYatPitchLags];
};
static_assert(sizeof(YatPitchWork) <= kYatPitchWorkBytes, "pitch work must fit its block");

struct YatPitchTracker {
  uint8_t* work;          // the caller's block (kYatPitchWorkBytes)
  YatPitchWork* area;     // its layout, placement-constructed at create
  uint16_t* contour;      // caller's pitch array; null or length 0: off
  uint32_t contourLength;
  uint32_t contourBase;   // contour index of frame 0 of the open block
  uint16_t blockFrames;   // frames recorded in the open block (0..50)
  uint16_t lastChoice;    // candidate chosen for frame 0 of the open block
  uint16_t lastBlockFrames;
  uint16_t referencePeak; // kYatPitchReferencePeak
};

// Lays out and clears the work block; the tracker is off until a reset
// with a contour. qvORVU_ERR_ARGUMENT for a null tracker or work block, or
// a block not 4-byte aligned.
OrvuCode YatPitchCreate(YatPitchTracker* tracker, uint8_t* work);

// Starts an utterance writing to contour[0..length-1] (cleared here), or
// switches the tracker off (null contour or length 0).
void YatPitchReset(YatPitchTracker* tracker, uint16_t* contour, uint32_t length);

// Analyses one window of kYatPitchWindow samples at 8 kHz; decides a block
// when it is the 50th frame. Always qvORVU_OK; nothing while off.
OrvuCode YatPitchFrame(YatPitchTracker* tracker, const int16_t* win8k);

// Decides the open block at the end of the utterance. A second call, or a
// call with only the block's already decided first frame, writes nothing.
void YatPitchFinish(YatPitchTracker* tracker);

// The base-2 logarithm of the candidate costs, from the mantissa table of
// the engines' logarithm: (5888 T[i] + 133734420 (31 - z)) >> 12 with z the
// normalising shifts, i.e. 32650 units an octave (0.36 % short of Q15; the
// 5888 / 4096 that turns the Q15 ln table into log2 is scaled alike), up to
// 46 units low from the 10-bit mantissa. G(1) = 0, G(600) = 301320. Domain
// 1..65535 (0 is taken as 1); from 2^16 on the sum passes 2^31.
int32_t YatPitchLog2Q15(uint32_t x);

}  // namespace Corvane::Evaluation
