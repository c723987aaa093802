// The perceptual-linear-prediction path of the chain, in place of the
// logarithms and the DCT: equal-loudness weighting and cube-root-like
// compression of the 24 channels, the autocorrelation through a 13 x 26
// cosine table, a Levinson-Durbin recursion of order 12 in Q12, the
// conversion of the predictor to cepstra, and the lifter.
//
// Like the spectral chain it holds no state: tables and vectors are handed
// in. The recursion's products and sums are 64-bit, and it stops as soon as
// the prediction error reaches 0 or below (a pure tone or a flat, silent
// spectrum), keeping the coefficients found so far; otherwise it would
// divide by zero.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr uint32_t kPlpOrder = 12;

// Channels 0..23 into outA[1..24], with outA[0] = outA[1] and
// outA[25] = outA[24]. `q` is z + 14 - log2Half (z of the normalisation).
// A channel whose exponent k passes the E table's end (k >= 22, a very loud
// frame) takes the value of k = 21.
void PlpLoudness(const uint32_t* fbank, const int16_t* loudnessQ15, int32_t q, int32_t outA[26]);

// r_n = sum over j of mul(a[j], idft[n][j]), n = 0..12, into outR.
void PlpAutocorr(const int32_t a[26], const int16_t* idftQ15, int64_t outR[13]);

// Levinson-Durbin on r[0..12] into the predictor a[1..12] (Q12; a[0] is
// unused). Returns the final prediction error, or the last positive one
// when the recursion stopped early; r0 <= 0 gives r0 and all-zero
// coefficients.
int64_t PlpDurbin(const int64_t r[13], int32_t outA[13]);

// c_n for n = 1..12 (Q12) from the predictor a[1..12] (Q12), into
// outC[1..12].
void PlpLpcToCep(const int32_t a[13], int32_t outC[13]);

// ln(err / 4096) in Q12 from the recursion's final error, the unsigned
// 2^31 / err taken through the logarithm; err below 1 counts as 1.
int32_t PlpLogErrorQ12(int64_t err);

// The lifter: c_n (n = 1..12, Q12) become Q22 and the 13th value (Q12)
// becomes Q20; lifter type 1 (Q8) is scaled by 8 as well. Results held in
// 32 bits.
void PlpLifter(const int32_t c[13], int32_t logErrorQ12, const int16_t* lifter, bool lifterType1,
               int32_t outValues[13]);

}  // namespace Corvane::Engines
