// The fixed-point spectral chain of one frame, steps 1 to 10 of the MFCC
// path: mean, log energy, pre-emphasis and window, block-floating-point
// normalisation, the half-size complex transform and its split into the
// spectrum of the real frame, the mel filterbank, the logarithms and the
// DCT with c0.
//
// The chain holds no state and allocates nothing: the caller hands in the
// tables and the work buffers. The same steps serve other front-ends with
// their own settings, so the choices that differ between them are the
// fields of FeatureChainSettings (the feature front-end's values are given
// with each field).
//
// Arithmetic is 32-bit with Q15 tables, as the chain is designed. Where a
// 32-bit step could overflow on extreme input (a sum of two full-scale
// values in the transform's first stage, an unscaled stage, a power
// spectrum bin of two -32768 parts, a channel summing several loud bins, a
// DCT sum), the value is formed wider and held at the end of its type, so
// the result is the 32-bit one wherever that one exists.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

// Which values the normalisation ORs together (always with 32768).
enum class ChainOrSpan : uint8_t {
  kWindowedSamples,  // samples 1..N-1 after pre-emphasis and window (front-end)
  kWholeBlock,       // every value of the caller's block
  kFirstValues,      // the first orCount values of the caller's block
};

enum class ChainLogOutput : uint8_t { kQ22, kQ15 };

enum class ChainC0 : uint8_t {
  kShiftedSum,       // S = sum(ch >> 2), S x 9459 / 32768 unrounded (front-end)
  kRoundedThenShift  // the rounded product of sum(ch), then >> 2
};

struct FeatureChainSettings {
  uint32_t fftSize;    // 256 or 512
  uint32_t log2Half;   // 7 or 8
  const int16_t* twiddle;   // 3M/2 entries, Q15
  const int16_t* bitrev;    // M/2 entries
  ChainOrSpan orSpan;       // kWindowedSamples
  uint32_t orCount;         // for kFirstValues
  const uint8_t* melIndex;  // M-1 entries
  const uint16_t* melWeight;  // M-1 entries, Q15
  bool usePower;            // ftr_userpower
  ChainLogOutput logOutput; // kQ22
  const int16_t* dct;       // 12 x 24
  bool dctRounded;          // false: mul truncates
  int32_t dctPostFactor;    // 4, 128 for lifter type 1, or 1
  ChainC0 c0;               // kShiftedSum
};

// The work buffers of one frame.
struct FeatureChainWork {
  int32_t* fftBuf;   // fftSize values
  int16_t* re;       // M + 1
  int16_t* im;       // M + 1
  uint32_t* fbank;   // 26 channels (24 read, 2 spill)
};

// Step 1: copies x[0..N-1] into fftBuf as i32, zeroes fftBuf[N..fftSize-1]
// and returns the mean (sum / N, truncated toward zero).
int32_t ChainLoadFrame(const int16_t* x, uint32_t n, uint32_t fftSize, int32_t* fftBuf);

// Step 2: ln(E / 32768) in Q20 with E = sum over n = 1..N-1 of
// mul(x_n - mean, x_n - mean), E = 0 taken as 1. The products are 64-bit:
// a sample more than 32768 from the mean would wrap the 32-bit form.
int32_t ChainLogEnergyQ20(const int32_t* fftBuf, uint32_t n, int32_t mean);

// Step 3 in place, from n = N-1 down to 1: pre-emphasis by 31785/32768 and
// the Q15 window; sample 0 becomes window[0] (x_0 - mean). Returns the OR of
// |y_n| for n = 1..N-1 and 32768.
uint32_t ChainPreEmphasisWindow(int32_t* fftBuf, uint32_t n, int32_t mean, const int16_t* window);

// The OR of 32768 and |v| over `count` values (the other two spans).
uint32_t ChainOrOf(const int32_t* values, uint32_t count);

// The OR that the settings' span names: `windowedOr` (from
// ChainPreEmphasisWindow) for kWindowedSamples, else the OR over the
// caller's block in fftBuf, whole or its first orCount values.
uint32_t ChainNormalisationOr(const FeatureChainSettings& s, const int32_t* fftBuf, uint32_t windowedOr);

// Steps 4 to 7 on fftBuf (fftSize i32 values) with the normalisation taken
// from `orValue`: re[0..M] and im[0..M] hold the spectrum of the real frame,
// bins 0..M, except that bin M/2 holds its conjugate (the split leaves it as
// the complex transform's value: same power and magnitude). Returns the
// final block exponent e: a stored value is the sample-unit value times 2^e.
int32_t ChainTransform(const FeatureChainSettings& s, uint32_t orValue, const FeatureChainWork& w);

// Step 8: channels 0..25 from bins 1..M-1, in power or magnitude mode.
void ChainFilterbank(const FeatureChainSettings& s, const FeatureChainWork& w);

// Step 9: the 24 log channels in Q22 (or Q15) into outLog.
void ChainLogChannels(const FeatureChainSettings& s, const uint32_t* fbank, int32_t exponent, int32_t outLog[24]);

// Step 10: c1..c12 (Q22 for Q22 channels) and c0 (Q20).
void ChainDct(const FeatureChainSettings& s, const int32_t log[24], int32_t outCepstra[12]);
int32_t ChainC0Of(const FeatureChainSettings& s, const int32_t log[24]);

// The square root of step 8's magnitude mode: sqrt(P + 1) in Q14 through
// the table (P + 1 normalised by an even shift).
uint32_t ChainMagnitudeQ14(uint32_t power);

// The table lookup itself for v >= 2^30: the entry at (v - 0x3FE00001) >> 22.
uint32_t ChainSqrtLookupQ15(uint32_t v);

}  // namespace Corvane::Engines
