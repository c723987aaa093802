#include "engines/features/FeatureChain.h"

#include "engines/features/FeatureTables.h"
#include "engines/features/FixedMul.h"
#include "engines/runtime/FixLog.h"

namespace Corvane::Engines {

namespace {

// The 9459/32768 ~ sqrt(2/24) factor of c0, and its double for the high half.
constexpr int64_t kC0FactorQ15 = 9459;
constexpr int64_t kC0FactorHigh = 18918;
// 31785/32768 ~ 0.97, the pre-emphasis.
constexpr int64_t kPreEmphasisQ15 = 31785;

uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Rounding shift of the load: (value + 2^(shift-1)) >> shift, shift 2..17.
int16_t Loaded(int64_t value, uint32_t shift) {
  return SaturateToInt16((value + (int64_t{1} << (shift - 1))) >> shift);
}

// A twiddle product, Q-domain: (Q0 * Q15 + 2^14) >> 15 = Q0. Both products
// are at most 32768 x 32767, so the 32-bit sum cannot wrap.
int32_t Twiddle(int32_t a, int32_t c, int32_t b, int32_t s) { return (a * c - b * s + 16384) >> 15; }

int16_t Halved(int32_t v) { return SaturateToInt16((v + 1) >> 1); }

}  // namespace

int32_t ChainLoadFrame(const int16_t* x, uint32_t n, uint32_t fftSize, int32_t* fftBuf) {
  int32_t sum = 0;  // at most 400 x 32768 in magnitude
  for (uint32_t i = 0; i < n; ++i) {
    fftBuf[i] = x[i];
    sum += x[i];
  }
  for (uint32_t i = n; i < fftSize; ++i) fftBuf[i] = 0;
  return sum / static_cast<int32_t>(n);
}

int32_t ChainLogEnergyQ20(const int32_t* fftBuf, uint32_t n, int32_t mean) {
  // Each term is below 2^17, so the sum of 399 fits 32 bits.
  uint32_t energy = 0;
  for (uint32_t i = 1; i < n; ++i) {
    const int64_t d = int64_t{fftBuf[i]} - mean;
    energy += static_cast<uint32_t>(MulQ15(d, d));
  }
  if (energy == 0) energy = 1;
  // Q-domain: ln(E / 2^15) in Q22, >> 2 = Q20.
  return RtFixLog(energy, 15) >> 2;
}

uint32_t ChainPreEmphasisWindow(int32_t* fftBuf, uint32_t n, int32_t mean, const int16_t* window) {
  uint32_t orValue = 32768;
  for (uint32_t i = n - 1; i >= 1; --i) {
    // Q-domain: (Q0 << 15) - Q0 * Q15 = Q15. Samples lie within 65535 of each
    // other and of the mean, so |v| < 65535 x 32768 < 2^31.
    const int64_t v = (int64_t{fftBuf[i]} - mean) * 32768 - (int64_t{fftBuf[i - 1]} - mean) * kPreEmphasisQ15;
    // Q-domain: (Q15 * Q15) >> 15 = Q15.
    const int32_t y = SaturateToInt32(MulQ15(v, window[i]));
    fftBuf[i] = y;
    orValue |= Magnitude(y);
  }
  // Q-domain: Q15 window times Q0 sample = Q15.
  fftBuf[0] = window[0] * (fftBuf[0] - mean);
  return orValue;
}

uint32_t ChainOrOf(const int32_t* values, uint32_t count) {
  uint32_t orValue = 32768;
  for (uint32_t i = 0; i < count; ++i) orValue |= Magnitude(values[i]);
  return orValue;
}

uint32_t ChainNormalisationOr(const FeatureChainSettings& s, const int32_t* fftBuf, uint32_t windowedOr) {
  switch (s.orSpan) {
    case ChainOrSpan::kWholeBlock: return ChainOrOf(fftBuf, s.fftSize);
    case ChainOrSpan::kFirstValues: return ChainOrOf(fftBuf, s.orCount < s.fftSize ? s.orCount : s.fftSize);
    case ChainOrSpan::kWindowedSamples: break;
  }
  return windowedOr;
}

int32_t ChainTransform(const FeatureChainSettings& s, uint32_t orValue, const FeatureChainWork& w) {
  const uint32_t m = s.fftSize / 2;
  const int32_t* y = w.fftBuf;
  int16_t* re = w.re;
  int16_t* im = w.im;

  // Step 4: z left shifts bring the OR to 2^30 or above; 0 <= z <= 15
  // because the OR is at least 32768.
  uint32_t z = 0;
  while (z < 15 && (orValue << z) < (uint32_t{1} << 30)) ++z;
  if (orValue >= (uint32_t{1} << 30)) z = 0;
  const uint32_t shift = 17 - z;
  int32_t exponent = static_cast<int32_t>(z) - 2;

  // Step 5: load in bit-reversed order with the first (twiddle-free) stage.
  // The sums are formed in 64 bits: two full-scale values exceed 32.
  for (uint32_t k = 0; k < m; k += 2) {
    const uint32_t j = static_cast<uint32_t>(s.bitrev[k / 2]);
    re[k] = Loaded(int64_t{y[j]} + y[j + m], shift);
    re[k + 1] = Loaded(int64_t{y[j]} - y[j + m], shift);
    im[k] = Loaded(int64_t{y[j + 1]} + y[j + m + 1], shift);
    im[k + 1] = Loaded(int64_t{y[j + 1]} - y[j + m + 1], shift);
  }

  // Step 6: the remaining decimation-in-time stages. The twiddle index
  // i * M / h reads cos(2 pi i / 2h); its sine (negated) stands M/2 further.
  for (uint32_t h = 2; h <= m / 2; h *= 2) {
    const uint32_t step = m / h;
    const bool halves = step != 16;
    for (uint32_t g = 0; g < m; g += 2 * h) {
      for (uint32_t i = 0; i < h; ++i) {
        const int32_t c = s.twiddle[i * step];
        const int32_t sn = s.twiddle[i * step + m / 2];
        const uint32_t top = g + i;
        const uint32_t bottom = top + h;
        const int32_t tr = Twiddle(re[bottom], c, im[bottom], sn);
        const int32_t ti = Twiddle(im[bottom], c, -re[bottom], sn);
        const int32_t pr = re[top];
        const int32_t pi = im[top];
        if (halves) {
          re[top] = Halved(pr + tr);
          im[top] = Halved(pi + ti);
          re[bottom] = Halved(pr - tr);
          im[bottom] = Halved(pi - ti);
        } else {
          re[top] = SaturateToInt16(pr + tr);
          im[top] = SaturateToInt16(pi + ti);
          re[bottom] = SaturateToInt16(pr - tr);
          im[bottom] = SaturateToInt16(pi - ti);
        }
      }
    }
    if (halves) --exponent;
  }

  // Step 7: the split into the spectrum of the real frame, for k = 0..M/2-1.
  // With Z the complex transform, X[k] = Fe + W^k Fo and X[M-k] =
  // conj(Fe - W^k Fo), where Fe = (Z[k] + conj Z[M-k]) / 2 and Fo =
  // (Z[k] - conj Z[M-k]) / 2j are the halved sums and differences. X is the
  // true spectrum at the same exponent, so its own sums are not halved again
  // (held at the ends of 16 bits, which only a full-scale square wave comes
  // near). Bin M/2 maps onto itself and is left as Z[M/2]: X[M/2] is its
  // conjugate, with the same power and magnitude.
  re[m] = re[0];
  im[m] = im[0];
  for (uint32_t k = 0; k < m / 2; ++k) {
    const int32_t ar = re[k];
    const int32_t ai = im[k];
    const int32_t br = re[m - k];
    const int32_t bi = im[m - k];
    const int32_t feR = (ar + br + 1) >> 1;
    const int32_t feI = (ai - bi + 1) >> 1;
    const int32_t foR = (ai + bi + 1) >> 1;
    const int32_t foI = (br - ar + 1) >> 1;
    const int32_t c = s.twiddle[k];
    const int32_t sn = s.twiddle[k + m / 2];
    const int32_t tr = Twiddle(foR, c, foI, sn);
    const int32_t ti = Twiddle(foI, c, -foR, sn);
    re[k] = SaturateToInt16(feR + tr);
    im[k] = SaturateToInt16(feI + ti);
    re[m - k] = SaturateToInt16(feR - tr);
    im[m - k] = SaturateToInt16(ti - feI);
  }
  return exponent;
}

uint32_t ChainSqrtLookupQ15(uint32_t v) {
  return FeatureTablesGet().sqrtQ15[(v - 0x3FE00001u) >> 22];
}

uint32_t ChainMagnitudeQ14(uint32_t power) {
  // P is at most 2 x 32768^2, so P + 1 does not wrap.
  uint32_t v = power + 1;
  uint32_t s = 0;
  while (v < (uint32_t{1} << 30)) {
    v <<= 2;
    ++s;
  }
  // Q-domain: Q15 root of v / 2^32, times 2^15, >> s = sqrt(P + 1) in Q14.
  return (ChainSqrtLookupQ15(v) << 15) >> s;
}

void ChainFilterbank(const FeatureChainSettings& s, const FeatureChainWork& w) {
  const uint32_t m = s.fftSize / 2;
  // A channel may sum several bins near 2^31; it is held below 2^32 - 1 so
  // that the +1 of the logarithm stays in range.
  uint64_t channels[kFtrChannelSlots] = {};
  for (uint32_t k = 1; k < m; ++k) {
    const auto r2 = static_cast<uint32_t>(int32_t{w.re[k]} * w.re[k]);
    const auto i2 = static_cast<uint32_t>(int32_t{w.im[k]} * w.im[k]);
    uint32_t value = r2 + i2;  // at most 2^31
    if (value == 0) continue;
    if (!s.usePower) value = ChainMagnitudeQ14(value);
    const uint32_t index = s.melIndex[k - 1];
    const int64_t share = MulQ15(value, s.melWeight[k - 1]);
    channels[index] += value - static_cast<uint64_t>(share);
    if (index >= 1) channels[index - 1] += static_cast<uint64_t>(share);
  }
  for (uint32_t c = 0; c < kFtrChannelSlots; ++c) {
    w.fbank[c] = channels[c] > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(channels[c]);
  }
}

void ChainLogChannels(const FeatureChainSettings& s, const uint32_t* fbank, int32_t exponent, int32_t outLog[24]) {
  for (uint32_t c = 0; c < kFtrChannels; ++c) {
    int32_t value = 0;
    if (s.usePower) {
      // ln((ch + 1) / 2^(2e)): power carries twice the block exponent.
      value = RtFixLog(fbank[c] + 1, static_cast<int8_t>(2 * exponent));
    } else {
      // Magnitudes are Q14 relative to e; below one sample unit the channel
      // counts as exactly one, so its logarithm is never negative.
      const uint32_t floor = uint32_t{1} << (exponent + 14);
      const uint32_t v = fbank[c] < floor ? floor : fbank[c] + 1;
      value = RtFixLog(v, static_cast<int8_t>(exponent + 14));
    }
    // Q-domain: Q22 >> 7 = Q15 where a front-end keeps the smaller form.
    outLog[c] = s.logOutput == ChainLogOutput::kQ15 ? value >> 7 : value;
  }
}

void ChainDct(const FeatureChainSettings& s, const int32_t log[24], int32_t outCepstra[12]) {
  for (uint32_t n = 0; n < kFtrCepstra; ++n) {
    const int16_t* row = s.dct + n * kFtrChannels;
    int64_t sum = 0;
    for (uint32_t j = 0; j < kFtrChannels; ++j) {
      // Q-domain: (Q22 * Q15) >> 15 = Q22.
      sum += s.dctRounded ? MulQ15Rounded(log[j], row[j]) : MulQ15(log[j], row[j]);
    }
    outCepstra[n] = SaturateToInt32(sum * s.dctPostFactor);
  }
}

int32_t ChainC0Of(const FeatureChainSettings& s, const int32_t log[24]) {
  int64_t sum = 0;
  if (s.c0 == ChainC0::kShiftedSum) {
    // Q-domain: Q22 >> 2 = Q20, times the Q15 factor >> 15 = Q20.
    for (uint32_t j = 0; j < kFtrChannels; ++j) sum += log[j] >> 2;
    return SaturateToInt32((sum >> 16) * kC0FactorHigh + (((sum & 0xFFFF) * kC0FactorQ15) >> 15));
  }
  for (uint32_t j = 0; j < kFtrChannels; ++j) sum += log[j];
  return SaturateToInt32(((((sum & 0xFFFF) * kC0FactorQ15 + 16384) >> 15) + (sum >> 16) * kC0FactorHigh) >> 2);
}

}  // namespace Corvane::Engines
