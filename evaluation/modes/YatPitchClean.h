// The pitch clean-up of the read-sentence mode: the front-end's contour
// (Hz per 10 ms frame, 0 unvoiced) becomes a log contour in Q12
// (4096 = 1 nat) with octave jumps folded back and short voiced runs
// removed, then loses its mean over the voiced frames.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

// Longest contour that is cleaned; a longer one is only normalised.
constexpr uint32_t kYatPitchCleanMax = 600;
// A jump above this (Q12, ln 1.414) between neighbours splits a run.
constexpr int32_t kYatPitchJump = 1419;
// One octave, ln 2 in Q12.
constexpr int32_t kYatPitchOctave = 2839;
// Voiced runs shorter than this many frames are zeroed.
constexpr uint32_t kYatPitchMinRun = 5;
// u16 values of work area the clean-up of n values needs: a start and an
// end per possible run (a run per frame at most).
inline uint32_t YatPitchWorkValues(uint32_t n) { return 2u * n; }

// Cleans the n values of c in place when n <= kYatPitchCleanMax and the
// work area (workValues u16) holds YatPitchWorkValues(n); otherwise leaves
// c alone. Steps:
//  1. each value v (read as u16 Hz) becomes ln(max(v, 1)) in Q12 (the
//     engine's Q22 logarithm >> 10, at most 32767);
//  2. voiced runs: a 0 closes the open run; a neighbour difference above
//     kYatPitchJump closes it and opens the next at the same frame; a
//     value > 0 outside a run opens one; a run open after the last value
//     is not counted (its length reads end - start with end 0);
//  3. with at least two counted runs, each inner run m (1 .. r - 1) no
//     longer than both neighbours is moved down (up) one octave when both
//     its edge differences a = first(m) - last(m - 1) and
//     b = last(m) - first(m + 1) lie nearer to +octave (-octave) than to 0;
//     then every counted run shorter than kYatPitchMinRun is zeroed.
void YatPitchClean(uint32_t n, uint16_t* work, uint32_t workValues, int16_t* c);

// Subtracts the truncated mean of the values > 0 from each of them; values
// <= 0 stay. Nothing happens without a value > 0.
void YatPitchNormalize(int16_t* c, uint32_t n);

}  // namespace Corvane::Evaluation
