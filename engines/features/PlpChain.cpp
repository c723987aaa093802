#include "engines/features/PlpChain.h"

#include "engines/features/FeatureTables.h"
#include "engines/features/FixedMul.h"
#include "engines/runtime/FixLog.h"

namespace Corvane::Engines {

void PlpLoudness(const uint32_t* fbank, const int16_t* loudnessQ15, int32_t q, int32_t outA[26]) {
  const FeatureTables& t = FeatureTablesGet();
  for (uint32_t j = 0; j < kFtrChannels; ++j) {
    // The channel floor 2^q; q lies in -1..22 for the two rates.
    const uint64_t floorValue = q >= 0 ? (uint64_t{1} << q) : 1u;
    const uint64_t e = fbank[j] < floorValue ? floorValue : fbank[j];
    // Q-domain: (Qq * Q15) >> 15 = Qq, at most 2^32.
    auto u = static_cast<uint64_t>(MulQ15(static_cast<int64_t>(e), loudnessQ15[j]));
    int32_t counter = q;
    // A zero product (a tiny weight times the floor) would leave no leading
    // one to find; it counts as the smallest non-zero value.
    if (u == 0) u = 1;
    if (u < 256) {
      u <<= 8;
      counter += 8;
    }
    int32_t b = 8;
    while (b <= 30 && u >= (uint64_t{1} << b)) ++b;
    if (b > 30) b = 31;
    // u lies in [2^(b-1), 2^b) unless it is 2^31 or more (b = 31 then holds
    // up to 2^32): m is clamped to the table either way.
    uint64_t mantissa = (u >> (b - 9));
    if (mantissa > 511) mantissa = 511;
    const auto m = static_cast<uint32_t>(mantissa - 256);
    const uint32_t c = m >= 128 ? t.compressR[m] : (uint32_t{t.compressR[m]} + t.compressR[m + 1]) >> 1;
    int32_t k = b - counter;
    if (k > kFtrCompressHighK) k = kFtrCompressHighK;
    const uint32_t scale = k < kFtrCompressLowK ? 3u : t.compressE[k - kFtrCompressLowK];
    // Q-domain: Q9-like E times Q15 R, >> 12: the compressed value in Q12.
    outA[j + 1] = static_cast<int32_t>((scale * c) >> 12);
  }
  outA[0] = outA[1];
  outA[25] = outA[24];
}

void PlpAutocorr(const int32_t a[26], const int16_t* idftQ15, int64_t outR[13]) {
  for (uint32_t n = 0; n < 13; ++n) {
    int64_t sum = 0;
    for (uint32_t j = 0; j < kFtrChannelSlots; ++j) sum += MulQ15(a[j], idftQ15[n * kFtrChannelSlots + j]);
    outR[n] = sum;
  }
}

int64_t PlpDurbin(const int64_t r[13], int32_t outA[13]) {
  int64_t a[13] = {};
  int64_t err = r[0];
  for (uint32_t i = 1; i <= kPlpOrder && err > 0; ++i) {
    // Q-domain: Q12 * Q0 = Q12 (r in its own units).
    int64_t acc = 4096 * r[i];
    for (uint32_t m = 1; m < i; ++m) acc += a[m] * r[i - m];
    // The negated reflection coefficient, Q12.
    const int64_t p = acc / err;
    // Q-domain: (Q24 - Q12 * Q12) >> 12 = Q12, times err >> 12 = err units.
    const int64_t next = (((int64_t{1} << 24) - p * p) >> 12) * err >> 12;
    int64_t b[13] = {};
    b[i] = -4096 * p;  // Q24
    for (uint32_t m = 1; m < i; ++m) b[m] = 4096 * a[m] - p * a[i - m];
    for (uint32_t m = 1; m <= i; ++m) a[m] = b[m] >> 12;
    if (next <= 0) break;
    err = next;
  }
  for (uint32_t m = 0; m <= kPlpOrder; ++m) outA[m] = SaturateToInt32(a[m]);
  return err;
}

void PlpLpcToCep(const int32_t a[13], int32_t outC[13]) {
  int64_t c[13] = {};
  for (uint32_t n = 1; n <= kPlpOrder; ++n) {
    int64_t sum = 0;
    // Q-domain: Q0 * Q12 * Q12 >> 12 = Q12.
    for (uint32_t k = 1; k < n; ++k) sum += int64_t{n - k} * a[k] * c[n - k];
    c[n] = SaturateToInt32(-(a[n] + (sum >> 12) / static_cast<int64_t>(n)));
  }
  outC[0] = 0;
  for (uint32_t n = 1; n <= kPlpOrder; ++n) outC[n] = static_cast<int32_t>(c[n]);
}

int32_t PlpLogErrorQ12(int64_t err) {
  if (err < 1) err = 1;
  const uint32_t ratio = err > 0x80000000 ? 0u : static_cast<uint32_t>(0x80000000u / static_cast<uint64_t>(err));
  // Q-domain: ln(2^31 / err / 2^19) = ln(4096 / err) in Q22, >> 10 = Q12.
  return -(RtFixLog(ratio, 19) >> 10);
}

void PlpLifter(const int32_t c[13], int32_t logErrorQ12, const int16_t* lifter, bool lifterType1,
               int32_t outValues[13]) {
  const int64_t extra = lifterType1 ? 8 : 1;
  for (uint32_t n = 1; n <= kPlpOrder; ++n) {
    // Q-domain: (Q12 << 12) = Q24, mul by Q11 = Q20, times 4 = Q22.
    outValues[n - 1] = SaturateToInt32(4 * MulQ15(int64_t{c[n]} * 4096, lifter[n - 1]) * extra);
  }
  // Q-domain: Q24 mul Q11 lifter 2048 = Q20.
  outValues[12] = SaturateToInt32(MulQ15(int64_t{logErrorQ12} * 4096, lifter[12]) * extra);
}

}  // namespace Corvane::Engines
