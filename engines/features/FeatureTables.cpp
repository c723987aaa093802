/*
 * Computes the chain's constant tables from closed formulas and converts them to fixed point.
 * Build starts from a zeroed FeatureTables and runs one builder per group; the builders do not
 * read each other's results, so their order is free. The filterbanks and the PLP loudness weights
 * share WarpedMelPoints, so a change to the band edges or the warp moves both. Rounding,
 * truncation and floor are chosen per table, and swapping one for another changes entries by one.
 */
#include "engines/features/FeatureTables.h"

#include <cmath>

#include "engines/features/PlpCompressionTable.h"

namespace Corvane::Engines {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kWindowLengths[kFtrWindowLengths] = {160, 200, 320, 400};
// Hamming's first value times 1 - 31785/32768: round(0.03 x 2621).
constexpr int16_t kWindowFirst = 79;

// The cast truncates, so callers round first. The limit matters at full scale: the 400-point
// window reaches 32767.53 at i = 199, which rounds to 32768 and is held at 32767.
int16_t HeldQ15(double value) {
  if (value > 32767.0) return 32767;
  if (value < -32767.0) return -32767;
  return static_cast<int16_t>(value);
}

void BuildWindows(FeatureTables* t) {
  for (uint32_t w = 0; w < kFtrWindowLengths; ++w) {
    const uint32_t n = kWindowLengths[w];
    t->hamming[w][0] = kWindowFirst;
    for (uint32_t i = 1; i < n; ++i) {
      const double h = 32768.0 * (0.54 - 0.46 * std::cos(2.0 * kPi * i / (n - 1)));
      t->hamming[w][i] = HeldQ15(std::round(h));
    }
  }
  t->hammingTruncated400[0] = kWindowFirst;
  t->hammingEven200[0] = kWindowFirst;
  for (uint32_t i = 1; i < 400; ++i) {
    t->hammingTruncated400[i] = HeldQ15(std::floor(32768.0 * (0.54 - 0.46 * std::cos(2.0 * kPi * i / 399))));
  }
  for (uint32_t i = 1; i < 200; ++i) {
    // The angle is that of position 2i in the 400-point window. The last entry, i = 199, reads
    // position 398 and not 399, so this window is not symmetric.
    t->hammingEven200[i] = HeldQ15(std::round(32768.0 * (0.54 - 0.46 * std::cos(4.0 * kPi * i / 399))));
  }
}

// Mirrors the low bits of k: Reverse(1, 6) is 32, so bitrev8k[1] becomes 64.
uint32_t Reverse(uint32_t k, uint32_t bits) {
  uint32_t r = 0;
  for (uint32_t b = 0; b < bits; ++b) r |= ((k >> b) & 1u) << (bits - 1 - b);
  return r;
}

void BuildTransformTables(FeatureTables* t) {
  // Both tables cover three quarters of a circle (192 of 256 steps, 384 of 512), because the sine
  // is read a quarter turn further on, where the cosine equals minus the sine.
  for (uint32_t i = 0; i < 192; ++i) t->twiddle8k[i] = HeldQ15(std::round(32767.0 * std::cos(2.0 * kPi * i / 256)));
  for (uint32_t i = 0; i < 384; ++i) t->twiddle16k[i] = HeldQ15(std::trunc(32768.0 * std::cos(2.0 * kPi * i / 512)));
  for (uint32_t k = 0; k < 64; ++k) t->bitrev8k[k] = static_cast<int16_t>(2 * Reverse(k, 6));
  for (uint32_t k = 0; k < 128; ++k) t->bitrev16k[k] = static_cast<int16_t>(2 * Reverse(k, 7));
}

// A warped centre frequency (Hz) for s = 1 / alpha.
double WarpHz(double f, double s, const FtrBandEdges& band) {
  // Two straight lines that meet at cu: slope s below it, then a line that ends at hiHz mapped to
  // itself. For s = 100/88 and a 3400 Hz cut-off, cu is about 3183 Hz and maps to about 3617 Hz,
  // still below the 4000 Hz edge.
  const double cu = 2.0 * band.cutoffHz / (1.0 + s);
  if (f <= cu) return f * s;
  return band.hiHz + (f - band.hiHz) * (band.hiHz - cu * s) / (band.hiHz - cu);
}

void BuildFilterbanks(FeatureTables* t) {
  for (uint8_t band = 0; band < 4; ++band) {
    const FtrBandEdges edges = BandEdgesOf(band);
    const double fs = band <= 1 ? 8000.0 : 16000.0;
    const uint32_t fftSize = band <= 1 ? 256 : 512;
    const uint32_t bins = fftSize / 2 - 1;
    const double df = fs / fftSize;
    // For 300~3400 Hz at 31.25 Hz per bin these give floor(11.1) = 11 and floor(109.3) - 1 = 108.
    const auto first = static_cast<uint32_t>(std::floor(edges.loHz / df + 1.5));
    const auto last = static_cast<uint32_t>(std::floor(edges.hiHz / df + 0.5)) - 1u;
    for (uint8_t row = 0; row < kFtrWarpRowsTable; ++row) {
      double c[26];
      WarpedMelPoints(band, row, c);
      for (uint32_t k = 1; k <= bins; ++k) {
        uint8_t index = kFtrOutOfBand;
        uint16_t weight = 0;
        const double mel = MelOfHz(k * df);
        if (k >= first && k <= last) {
          // Counts the points below the bin, so the bin lies between c[m] and c[m + 1]. The weight
          // falls from 32768 at c[m] to 0 at c[m + 1]. The test on m keeps c[m + 1] inside the
          // array.
          uint32_t m = 0;
          for (uint32_t j = 1; j <= 25; ++j) {
            if (c[j] < mel) ++m;
          }
          if (m <= 24) {
            index = static_cast<uint8_t>(m);
            weight = static_cast<uint16_t>(std::lround(32768.0 * (c[m + 1] - mel) / (c[m + 1] - c[m])));
          }
        }
        t->melIndex[band][row][k - 1] = index;
        t->melWeight[band][row][k - 1] = weight;
        if (band == 0) t->melWeightQuimbo[row][k - 1] = static_cast<uint16_t>(32768 - weight);
      }
      // The 8 kHz bands fill only 127 columns. The zeros from Build would name channel 0 here, so
      // the rest is marked out of band explicitly.
      for (uint32_t k = bins + 1; k <= kFtrMaxBins; ++k) {
        t->melIndex[band][row][k - 1] = kFtrOutOfBand;
        t->melWeight[band][row][k - 1] = 0;
      }
    }
  }
}

double Lifter0(uint32_t n) { return 1.0 + 11.0 * std::sin(kPi * n / 22.0); }
double Lifter1(uint32_t n) { return n * std::exp(n / 6.0); }

void BuildCepstrumTables(FeatureTables* t) {
  const double norm = std::sqrt(2.0 / 24.0);
  for (uint32_t n = 1; n <= kFtrCepstra; ++n) {
    for (uint32_t j = 0; j < kFtrChannels; ++j) {
      const double basis = 32768.0 * norm * std::cos(kPi * n * (j + 0.5) / 24.0);
      // The divisors keep the liftered rows within 16 bits: the basis peaks near 9459, which gives
      // at most about 28378 with lifter 0 (peak 12) and about 26200 with lifter 1 (peak 88.7).
      t->dct[0][n - 1][j] = static_cast<int16_t>(std::lround(basis * Lifter0(n) / 4.0));
      t->dct[1][n - 1][j] = static_cast<int16_t>(std::lround(basis * Lifter1(n) / 32.0));
      t->dctTruncated[n - 1][j] = static_cast<int16_t>(std::trunc(basis * Lifter0(n) / 4.0));
    }
    t->lifter[0][n - 1] = static_cast<int16_t>(std::lround(2048.0 * Lifter0(n)));
    t->lifter[1][n - 1] = static_cast<int16_t>(std::lround(256.0 * Lifter1(n)));
  }
  // Both are 1.0 in their Q format, so the 13th value is not scaled.
  t->lifter[0][12] = 2048;
  t->lifter[1][12] = 256;
}

void BuildPlpTables(FeatureTables* t) {
  for (uint32_t rate = 0; rate < 2; ++rate) {
    const uint8_t band = rate == 0 ? 1 : 3;  // 300~3400, 60~8000
    for (uint8_t row = 0; row < kFtrWarpRowsTable; ++row) {
      double c[26];
      WarpedMelPoints(band, row, c);
      for (uint32_t j = 0; j < kFtrChannels; ++j) {
        const double f2 = std::pow(HzOfMel(c[j + 1]), 2.0);
        const double ratio = f2 / (f2 + 1.6e5);
        const double weight = ratio * ratio * (f2 + 1.44e6) / (f2 + 9.61e6);
        t->loudness[rate][row][j] = HeldQ15(std::round(32768.0 * weight));
      }
    }
  }
  for (uint32_t n = 0; n < 13; ++n) {
    for (uint32_t j = 0; j < kFtrChannelSlots; ++j) {
      // The 26 points stand for a symmetric 50-point spectrum, in which the two end points occur
      // once and the others twice.
      const double scale = (j == 0 || j == 25) ? 1.0 / 50.0 : 2.0 / 50.0;
      t->idft[n][j] = static_cast<int16_t>(std::lround(32768.0 * scale * std::cos(kPi * n * j / 25.0)));
    }
  }
  for (uint32_t m = 0; m < 255; ++m) {
    t->compressR[m] = static_cast<uint16_t>(std::ceil(32768.0 * std::pow((257.0 + m) / 512.0, 0.33)));
  }
  t->compressR[255] = 32767;
  for (uint32_t i = 0; i < sizeof(kPlpCompressE) / sizeof(kPlpCompressE[0]); ++i) t->compressE[i] = kPlpCompressE[i];
}

void BuildSqrt(FeatureTables* t) {
  for (uint32_t i = 0; i < kFtrSqrtEntries; ++i) {
    // Each entry is taken at the middle of its 2^22-wide interval. Entry 0 sits at 2^30 + 1 and
    // gives 16384; entry 768 sits just past 2^32 and gives 32768, which needs the unsigned type.
    const double v = 1071644673.0 + i * 4194304.0 + 2097152.0;  // 0x3FE00001 + i 2^22 + 2^21
    t->sqrtQ15[i] = static_cast<uint16_t>(std::lround(32768.0 * std::sqrt(v / 4294967296.0)));
  }
}

FeatureTables Build() {
  FeatureTables t{};
  BuildWindows(&t);
  BuildTransformTables(&t);
  BuildFilterbanks(&t);
  BuildCepstrumTables(&t);
  BuildPlpTables(&t);
  BuildSqrt(&t);
  return t;
}

}  // namespace

const FeatureTables& FeatureTablesGet() {
  // Built once; C++ makes the first initialisation safe between threads.
  static const FeatureTables tables = Build();
  return tables;
}

int32_t WindowIndexOf(uint32_t windowSamples) {
  for (uint32_t w = 0; w < kFtrWindowLengths; ++w) {
    if (kWindowLengths[w] == windowSamples) return static_cast<int32_t>(w);
  }
  return -1;
}

FtrBandEdges BandEdgesOf(uint8_t bandIndex) {
  switch (bandIndex) {
    // Band 0 and any index above 3 take the default edges, 0~4000 Hz.
    case 1: return {300.0, 3400.0, 3000.0};
    case 2: return {0.0, 8000.0, 7000.0};
    case 3: return {60.0, 8000.0, 7000.0};
    default: return {0.0, 4000.0, 3400.0};
  }
}

double MelOfHz(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }
double HzOfMel(double mel) { return 700.0 * (std::exp(mel / 1127.0) - 1.0); }

void WarpedMelPoints(uint8_t bandIndex, uint8_t warpIndex, double outPoints[26]) {
  const FtrBandEdges edges = BandEdgesOf(bandIndex);
  const double lo = MelOfHz(edges.loHz);
  const double hi = MelOfHz(edges.hiHz);
  const double s = 100.0 / (88.0 + warpIndex);
  outPoints[0] = lo;
  for (uint32_t j = 1; j <= 25; ++j) {
    const double c = lo + j * (hi - lo) / 25.0;
    // Row 12 (alpha 1) and the top point stay exactly where they are.
    outPoints[j] = (warpIndex == 12 || j == 25) ? c : MelOfHz(WarpHz(HzOfMel(c), s, edges));
  }
}

}  // namespace Corvane::Engines
