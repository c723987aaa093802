// The path search of the pitch tracker: a Viterbi search over the candidate
// records of one block of frames, with scores in Q13 (8192 = 1.0).
//
// Local score of a candidate: the unvoiced one (frequency 0, or above
// 600 Hz) max(2 - 48.3 p, 0) + 0.45 with p the frame's relative peak (the
// silence threshold 0.03 over 1 + the voicing threshold 0.45); a voiced one
// its strength less 0.01 log2(600 / f). Transition cost between frames:
// 0.14 when exactly one of the two frequencies is voiced (1..599 Hz), 0
// between two unvoiced, 0.35 |log2(a / b)| between two voiced.
#pragma once

#include <cstdint>

#include "evaluation/frontend/YatPitchTracker.h"

namespace Corvane::Evaluation {

// Q13 score below every reachable one: each search starts from it.
constexpr int32_t kYatPitchWorstScore = -81920;

// Local score of candidate `c` of `record`, Q13.
int32_t YatPitchLocalScore(const YatPitchRecord& record, uint32_t c);

// Transition cost from frequency `fromHz` (the earlier frame) to `toHz`, Q13.
int32_t YatPitchTransitionCost(uint16_t fromHz, uint16_t toHz);

// Decides the open block of `blockFrames` frames (records 0..blockFrames-1)
// and writes its frequencies to the contour. The trace starts at the best
// cell of the block's last frame and covers only the block's frames; that
// cell becomes lastChoice, and contourBase moves to the last frame. A block
// of one frame that continues a decided block writes nothing.
void YatPitchPathSearch(YatPitchTracker* tracker);

}  // namespace Corvane::Evaluation
