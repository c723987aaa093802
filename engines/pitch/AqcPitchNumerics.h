// Numerical helpers of the audio-quality pitch tracker, all in double
// precision: the radix-2 transforms that give the frame autocorrelation and
// the windowed-sinc interpolation of the normalised autocorrelation.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

// The single-precision value of 2 pi, from which every angle step of the
// transforms is computed (6.2831854820251465).
constexpr double kAqcTwoPiSingle = static_cast<double>(6.2831853071795864769f);

// Largest real transform length.
constexpr uint32_t kAqcTransformMaxPoints = 1024;

// What a real transform of one length needs besides the data: the
// bit-reversal order and, for each direction, the twiddle factors of every
// stage and of the real-to-complex untangling, taken from the trigonometric
// recurrence w += w * (wp - 1), wp - 1 = (-2 sin^2(theta / 2), sin theta),
// exactly as a transform computing them on the fly would, in the same order.
// Computing them once keeps the recurrence's serial chain out of every
// frame; the results are the same bits.
struct AqcTransformPlan {
  uint32_t points;  // n, a power of two, 4..1024
  // order[p]: the complex pair (0 .. n/2 - 1) that the bit-reversal
  // permutation brings to position p.
  uint16_t order[kAqcTransformMaxPoints / 2];
  // [0] forward, [1] inverse: real and imaginary parts, stage after stage
  // (the stage of h butterflies per group at h - 1 .. 2h - 2: n/2 - 1 in
  // all).
  double stageRe[2][kAqcTransformMaxPoints / 2];
  double stageIm[2][kAqcTransformMaxPoints / 2];
  // [0] forward, [1] inverse: re/im pairs for bins 1 .. n/4 - 1.
  double realTwiddles[2][kAqcTransformMaxPoints / 2];
};

// Fills `plan` for real transforms of `n` points (a power of two, 4..1024).
void AqcTransformPlanInit(AqcTransformPlan* plan, uint32_t n);

// In-place real transform of plan->points points.
// Forward (`sign` +1): unscaled, packed result: data[0] the DC term,
// data[1] the Nyquist term, data[2k], data[2k+1] the real and imaginary
// part of bin k (1..n/2-1), exp(+i...) convention. Inverse (`sign` -1)
// takes that layout back to n real points scaled by n/2 (the 2/n factor is
// left out). The radix-2 complex transform inside runs on n/2 points, on
// separate real and imaginary arrays on the stack (8 KB).
void AqcRealTransformPlanned(const AqcTransformPlan& plan, double* data, int32_t sign);

// The same with a plan made for the call (about 25 KB more of stack).
void AqcRealTransform(double* data, uint32_t n, int32_t sign);

// The value of the sampled function table[0..count-1] at the fractional
// index `position`, by windowed sinc interpolation of depth up to
// `maxDepth`:
//  - outside 0..count-1 the nearest end value, at an integer position the
//    table value;
//  - otherwise depth = min(maxDepth, samples available on either side):
//    depth 0 the nearest value, 1 linear, 2 the parabola through the three
//    nearest samples, more: the sum over the 2 * depth nearest samples of
//    sinc(d) * (1 + cos(pi d / (depth + 0.5))) / 2, d = position - index.
double AqcSincInterpolate(const double* table, int32_t count, double position, int32_t maxDepth);

}  // namespace Corvane::Engines
