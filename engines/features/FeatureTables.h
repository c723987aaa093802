// The constant tables of the fixed-point feature chain: windows, twiddles and
// bit reversals, mel filterbanks for the four bands and 25 warp rows, DCT
// and lifter tables, the PLP tables and the square-root table.
//
// They are computed from their formulas once, on the first call of
// FeatureTablesGet, in double precision, and never change afterwards; no
// frame computation writes to them. Every entry fits the type it is held in
// (the ranges are stated per table).
#pragma once

#include <cstdint>

namespace Corvane::Engines {

constexpr uint32_t kFtrChannels = 24;        // mel channels read
constexpr uint32_t kFtrChannelSlots = 26;    // with the two spill channels
constexpr uint32_t kFtrCepstra = 12;
constexpr uint32_t kFtrMaxBins = 255;        // bins 1..M-1 at 16 kHz
constexpr uint32_t kFtrWindowLengths = 4;    // 160, 200, 320, 400 samples
constexpr uint32_t kFtrSqrtEntries = 769;    // 768 intervals and the top one
constexpr int32_t kFtrCompressLowK = -22;    // first k of the E table
constexpr int32_t kFtrCompressHighK = 21;    // last k of the E table
constexpr uint8_t kFtrOutOfBand = 25;        // channel index of a bin outside the band
constexpr uint8_t kFtrWarpRowsTable = 25;    // warp rows, alpha 0.88 ... 1.12

struct FeatureTables {
  // Hamming windows in Q15 (0..32767) by window index (see WindowIndexOf);
  // entry 0 is 79 in every table (the first sample's pre-emphasis against
  // itself).
  int16_t hamming[kFtrWindowLengths][400];
  // The truncated 400-point window, and the 200-point window taken at the
  // 400-point window's even positions (ftr_isquimbo 1).
  int16_t hammingTruncated400[400];
  int16_t hammingEven200[200];

  // Twiddles, Q15. 8 kHz: round(32767 cos(2 pi i / 256)), 192 entries.
  // 16 kHz: 32768 cos(2 pi i / 512) truncated toward zero and held within
  // +-32767, 384 entries. The sine is read M/2 entries further on.
  int16_t twiddle8k[192];
  int16_t twiddle16k[384];
  // 2 x the 6-bit (8 kHz) and 7-bit (16 kHz) reversal of k.
  int16_t bitrev8k[64];
  int16_t bitrev16k[128];

  // Filterbank per band and warp row, by bin k - 1 (bins 1..M-1): the
  // channel index m (0..24, or 25 outside the band) and the Q15 weight
  // w = (c_(m+1) - mel(f)) / (c_(m+1) - c_m), 0..32768 (hence u16). The 8 kHz
  // bands use the first 127 entries.
  uint8_t melIndex[4][25][kFtrMaxBins];
  uint16_t melWeight[4][25][kFtrMaxBins];
  // 0~4000 with ftr_isquimbo 1: 32768 - w in every entry.
  uint16_t melWeightQuimbo[25][127];

  // DCT rows n = 1..12 (index n - 1) by channel j, lifter types 0 and 1,
  // rounded; and the lifter-0 table truncated toward zero. |entry| < 28400.
  int16_t dct[2][kFtrCepstra][kFtrChannels];
  int16_t dctTruncated[kFtrCepstra][kFtrChannels];

  // Lifters for n = 1..12, then the 13th value: type 0 in Q11, type 1 in Q8.
  int16_t lifter[2][13];

  // PLP: equal-loudness weights in Q15 by rate (0: 8 kHz on the 300~3400
  // centres, 1: 16 kHz on the 60~8000 centres), warp row and channel.
  int16_t loudness[2][25][kFtrChannels];
  // Inverse transform rows n = 0..12, columns j = 0..25, Q15.
  int16_t idft[13][kFtrChannelSlots];
  // Loudness compression for the power 0.33: R (Q15, 26102..32767) and E for
  // k = -22..21 (3..62433, hence u16; a copy of PlpCompressionTable.h).
  uint16_t compressR[256];
  uint16_t compressE[kFtrCompressHighK - kFtrCompressLowK + 1];

  // Square root in Q15 (0..32768): entry i is round(32768 sqrt(v / 2^32)) at
  // v = 0x3FE00001 + i 2^22 + 2^21. Entry 768 serves 0xFFE00001..0xFFFFFFFF,
  // which the index (v - 0x3FE00001) >> 22 reaches.
  uint16_t sqrtQ15[kFtrSqrtEntries];
};

// The tables, built on the first call.
const FeatureTables& FeatureTablesGet();

// Index into FeatureTables::hamming of a window length, -1 for another one.
int32_t WindowIndexOf(uint32_t windowSamples);

// The band edges and the warp cut-off U in Hz.
struct FtrBandEdges {
  double loHz;
  double hiHz;
  double cutoffHz;
};
FtrBandEdges BandEdgesOf(uint8_t bandIndex);

// The 26 mel points c_0..c_25 of a band, warped for row `warpIndex` (c_0 and
// c_25 unwarped), as the tables use them.
void WarpedMelPoints(uint8_t bandIndex, uint8_t warpIndex, double outPoints[26]);

// mel(f) = 1127 ln(1 + f / 700) and its inverse.
double MelOfHz(double hz);
double HzOfMel(double mel);

}  // namespace Corvane::Engines
