// The feature chain's tables against every value their formulas are given
// with, and the filterbank's band and warp properties.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engines/features/FeatureTables.h"
#include "engines/features/FtrParam.h"

namespace Corvane::Engines {
namespace {

constexpr double kPi = 3.14159265358979323846;

// At i = 0 the formula would give 32768 * 0.08 = 2621, but the tables store 79 there. That entry
// is therefore checked on its own and the loops start at 1.
TEST(FeatureTables, WindowsBeginWith79AndStayBelowFullScale) {
  const FeatureTables& t = FeatureTablesGet();
  const uint32_t lengths[4] = {160, 200, 320, 400};
  for (uint32_t w = 0; w < 4; ++w) {
    const uint32_t n = lengths[w];
    EXPECT_EQ(WindowIndexOf(n), static_cast<int32_t>(w));
    EXPECT_EQ(t.hamming[w][0], 79);
    for (uint32_t i = 1; i < n; ++i) {
      const double h = 32768.0 * (0.54 - 0.46 * std::cos(2 * kPi * i / (n - 1)));
      // The cap matters at length 400: the two middle samples, 199 and 200, come to about
      // 32767.53, which rounds to 32768 and is held to 32767.
      EXPECT_EQ(t.hamming[w][i], std::min(32767L, std::lround(h))) << n << " " << i;
    }
  }
  EXPECT_EQ(WindowIndexOf(256), -1);
  EXPECT_EQ(t.hammingTruncated400[0], 79);
  EXPECT_EQ(t.hammingEven200[0], 79);
  for (uint32_t i = 1; i < 400; ++i) {
    // This variant rounds down instead of to nearest, so the 32767.53 peak becomes 32767 with no
    // cap.
    EXPECT_EQ(t.hammingTruncated400[i], static_cast<int16_t>(std::floor(32768.0 * (0.54 - 0.46 * std::cos(2 * kPi * i / 399)))));
  }
  // The even-position window does not end where it starts.
  EXPECT_NE(t.hammingEven200[1], t.hammingEven200[199]);
  for (uint32_t i = 1; i < 200; ++i) {
    // Entry i is position 2 * i of the 400-point window, hence 4 * pi instead of 2 * pi. Entry 199
    // is position 398, which mirrors position 1, while entry 1 is position 2; the two ends
    // therefore differ.
    EXPECT_EQ(t.hammingEven200[i], std::min(32767L, std::lround(32768.0 * (0.54 - 0.46 * std::cos(4 * kPi * i / 399)))));
  }
}

TEST(FeatureTables, TwiddlesAndBitReversal) {
  const FeatureTables& t = FeatureTablesGet();
  EXPECT_EQ(t.twiddle8k[0], 32767);
  // A full turn is 256 entries here, so 64 is a quarter turn and 128 a half. The 16 kHz table has
  // 512 entries to the turn and reaches the same angles at 128 and 256.
  EXPECT_EQ(t.twiddle8k[64], 0);
  EXPECT_EQ(t.twiddle8k[128], -32767);
  EXPECT_EQ(t.twiddle8k[32], std::lround(32767 * std::cos(kPi / 4)));
  EXPECT_EQ(t.twiddle16k[0], 32767);   // 32768 held
  EXPECT_EQ(t.twiddle16k[128], 0);
  EXPECT_EQ(t.twiddle16k[256], -32767);
  for (uint32_t i = 0; i < 384; ++i) {
    const double exact = 32768.0 * std::cos(2 * kPi * i / 512);
    EXPECT_LE(std::abs(t.twiddle16k[i]), std::abs(exact) + 1e-9) << i;  // toward zero
    // Cutting toward zero loses less than 1, but entries 0 and 256 are held at 32767 and -32767
    // against exact values of 32768 and -32768. Their error is exactly 1, so the strict comparison
    // needs the small slack.
    EXPECT_LT(std::abs(t.twiddle16k[i] - exact), 1.0 + 1e-9) << i;
  }
  EXPECT_EQ(t.bitrev8k[0], 0);
  EXPECT_EQ(t.bitrev8k[1], 64);
  // The 8 kHz table reverses 7 bits: 63 is 0111111 and becomes 1111110, or 126. The 16 kHz table
  // reverses 8 bits, so 1 becomes 128.
  EXPECT_EQ(t.bitrev8k[63], 126);
  EXPECT_EQ(t.bitrev16k[1], 128);
  EXPECT_EQ(t.bitrev16k[2], 64);
}

TEST(FeatureTables, LiftersDctAndInverseTransform) {
  const FeatureTables& t = FeatureTablesGet();
  const int16_t l1[12] = {302, 715, 1266, 1992, 2940, 4171, 5758, 7791, 10388, 13695, 17613, 22699};
  for (int n = 1; n <= 12; ++n) {
    // Row 1 is scaled by 256 and row 0 by 2048. For n = 1 row 1 holds 256 * 1.1814 = 302; row 0
    // peaks at n = 11 with 2048 * 12 = 24576.
    EXPECT_EQ(t.lifter[1][n - 1], std::lround(256 * n * std::exp(n / 6.0)));
    EXPECT_EQ(t.lifter[0][n - 1], std::lround(2048 * (1 + 11 * std::sin(kPi * n / 22))));
  }
  EXPECT_EQ(t.lifter[1][0], l1[0]);
  EXPECT_EQ(t.lifter[1][1], l1[1]);
  EXPECT_EQ(t.lifter[1][2], l1[2]);
  EXPECT_EQ(t.lifter[1][10], l1[10]);
  EXPECT_EQ(t.lifter[1][11], l1[11]);
  // Index 12 lies past the twelve cepstral terms and holds 1.0 in each row's own scale.
  EXPECT_EQ(t.lifter[0][12], 2048);
  EXPECT_EQ(t.lifter[1][12], 256);
  for (int n = 1; n <= 12; ++n) {
    for (int j = 0; j < 24; ++j) {
      const double basis = 32768 * std::sqrt(2.0 / 24) * std::cos(kPi * n * (j + 0.5) / 24);
      // The lifter is folded into the cosine basis, and the divisors keep the products within 16
      // bits. The basis reaches at most 9459, so row 0 is bounded by 9459 * 12 / 4, about 28378,
      // and row 1 by 9459 * 88.67 / 32, about 26211.
      EXPECT_NEAR(t.dct[0][n - 1][j], basis * (1 + 11 * std::sin(kPi * n / 22)) / 4, 2.0);
      EXPECT_NEAR(t.dct[1][n - 1][j], basis * n * std::exp(n / 6.0) / 32, 2.0);
      EXPECT_EQ(t.dctTruncated[n - 1][j], static_cast<int16_t>(std::trunc(basis * (1 + 11 * std::sin(kPi * n / 22)) / 4)));
    }
  }
  // The end columns weigh 1/50 (655.36) and the inner ones 2/50 (1310.72), as in a 50-point
  // inverse transform of a symmetric spectrum, where only the inner bins have a mirror image. In
  // row 1 the last column changes sign because cos(pi) is -1.
  EXPECT_EQ(t.idft[0][0], 655);
  EXPECT_EQ(t.idft[0][25], 655);
  EXPECT_EQ(t.idft[0][1], 1311);
  EXPECT_EQ(t.idft[1][25], -655);
}

TEST(FeatureTables, LoudnessCompressionTables) {
  const FeatureTables& t = FeatureTablesGet();
  EXPECT_EQ(t.compressR[0], 26102);
  EXPECT_EQ(t.compressR[1], 26136);
  EXPECT_EQ(t.compressR[2], 26169);
  EXPECT_EQ(t.compressR[254], 32747);
  EXPECT_EQ(t.compressR[255], 32767);
  // The literals pin the exact entries, while the formula below only has to agree within 1. Index
  // 22 is k = 0 and holds 512. The last entry, 62433, needs an unsigned 16-bit type, and one more
  // step would pass 65535.
  const uint16_t e[44] = {3,    4,    5,    7,    8,     10,    13,    17,    21,    26,    33,
                          41,   52,   65,   82,   103,   130,   163,   205,   258,   324,   407,
                          512,  644,  809,  1017, 1278,  1607,  2020,  2539,  3192,  4012,  5043,
                          6339, 7968, 10016, 12591, 15826, 19894, 25007, 31434, 39512, 49668, 62433};
  for (int i = 0; i < 44; ++i) {
    EXPECT_EQ(t.compressE[i], e[i]) << "k = " << i - 22;
    EXPECT_LE(std::abs(t.compressE[i] - 512 * std::pow(2.0, 0.33 * (i - 22))), 1.0) << "k = " << i - 22;
  }
}

TEST(FeatureTables, EqualLoudnessFollowsTheWarpedCentres) {
  const FeatureTables& t = FeatureTablesGet();
  struct Case {
    uint32_t rate;
    uint8_t band;
  };
  for (const Case c : {Case{0, kBand300To3400}, Case{1, kBand60To8000}}) {
    for (const uint8_t row : {uint8_t{0}, uint8_t{12}, uint8_t{24}}) {
      double points[26];
      WarpedMelPoints(c.band, row, points);
      for (int j = 0; j < 24; ++j) {
        // points[0] and points[25] are the band edges, so the centre of channel j is points[j +
        // 1]. A centre at 1000 Hz gives w = 0.1709, stored as 5600.
        const double f2 = std::pow(HzOfMel(points[j + 1]), 2);
        const double w = std::pow(f2 / (f2 + 1.6e5), 2) * (f2 + 1.44e6) / (f2 + 9.61e6);
        EXPECT_EQ(t.loudness[c.rate][row][j], std::min(32767L, std::lround(32768 * w)));
      }
    }
  }
}

TEST(FeatureTables, SquareRootTableHasItsTopEntry) {
  const FeatureTables& t = FeatureTablesGet();
  for (uint32_t i = 0; i < kFtrSqrtEntries; ++i) {
    // The constant is 2^30 - 2^21 + 1, so v is 2^30 + 1 + i * 2^22. Entry 0 is then the root of
    // about 1/4, or 16384, and entry 768 the root of about 1, or 32768, which a signed 16-bit type
    // could not hold. The sum is done in double because it passes 2^32 at the top.
    const double v = 0x3FE00001u + i * 4194304.0 + 2097152.0;
    EXPECT_EQ(t.sqrtQ15[i], std::lround(32768 * std::sqrt(v / 4294967296.0))) << i;
  }
  EXPECT_EQ(t.sqrtQ15[768], 32768);
}

// Row 12 is the plain filterbank; row 0 (alpha 0.88) moves every centre
// below the cut-off up by 1 / 0.88; out-of-band bins carry index 25.
TEST(FeatureTables, FilterbankBandsAndWarping) {
  const FeatureTables& t = FeatureTablesGet();
  for (uint8_t band = 0; band < 4; ++band) {
    const FtrBandEdges edges = BandEdgesOf(band);
    double plain[26];
    WarpedMelPoints(band, 12, plain);
    const double lo = MelOfHz(edges.loHz);
    const double hi = MelOfHz(edges.hiHz);
    for (int j = 0; j <= 25; ++j) EXPECT_DOUBLE_EQ(plain[j], lo + j * (hi - lo) / 25);
    double warped[26];
    WarpedMelPoints(band, 0, warped);
    // The scaling by 1 / 0.88 holds up to the frequency whose midpoint with its own image is the
    // cut-off. For a cut-off of 1000 Hz that is 936.2 Hz, which maps to 1063.8 Hz. Above it only
    // the order of the points and the fixed upper edge are checked.
    const double cu = 2 * edges.cutoffHz / (1 + 1 / 0.88);
    for (int j = 1; j < 25; ++j) {
      const double f = HzOfMel(plain[j]);
      if (f <= cu) { EXPECT_NEAR(HzOfMel(warped[j]), f / 0.88, 1e-6) << int{band} << " " << j; }
      EXPECT_GT(warped[j], warped[j - 1]);
    }
    EXPECT_DOUBLE_EQ(warped[25], hi);
    EXPECT_DOUBLE_EQ(warped[0], lo);
    // Row 12's bins from the plain points.
    const double fs = band <= 1 ? 8000.0 : 16000.0;
    const uint32_t m = band <= 1 ? 128 : 256;
    for (uint32_t k = 1; k < m; ++k) {
      // The tables leave out bin 0, so bin k is stored at k - 1.
      const uint8_t index = t.melIndex[band][12][k - 1];
      if (index == kFtrOutOfBand) continue;
      const double mel = MelOfHz(k * fs / (2 * m));
      EXPECT_LT(plain[index], mel + 1e-9);
      EXPECT_GE(plain[index + 1], mel - 1e-9);
      // The weight is the distance left to the upper point, as a share of the interval: 32768 at
      // the lower point and 0 at the upper. ModelMfccFrame gives this share to channel index - 1
      // and the rest to channel index.
      EXPECT_NEAR(t.melWeight[band][12][k - 1], 32768 * (plain[index + 1] - mel) / (plain[index + 1] - plain[index]), 0.5);
    }
  }
  // 300~3400 at 8 kHz: bins below 343.75 Hz (k < 11) and above 3375 Hz
  // (k > 108) are outside.
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint32_t k = 1; k < 128; ++k) {
      // Bins are 31.25 Hz apart. Bin 10, at 312.5 Hz, still counts as outside, and the limits are
      // the same for all 25 warp rows.
      const bool inside = k >= 11 && k <= 108;
      EXPECT_EQ(t.melIndex[kBand300To3400][row][k - 1] != kFtrOutOfBand, inside) << k;
      if (!inside) { EXPECT_EQ(t.melWeight[kBand300To3400][row][k - 1], 0); }
    }
  }
  // The 0~4000 variant holds 32768 - w.
  for (uint32_t k = 1; k < 128; ++k) EXPECT_EQ(t.melWeightQuimbo[5][k - 1], 32768 - t.melWeight[0][5][k - 1]);
}

}  // namespace
}  // namespace Corvane::Engines
