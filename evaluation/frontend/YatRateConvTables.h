// The coefficient tables of the rate converter, written by the generator
// tools/rateconv (avu_rateconv_gen) into YatRateConvTables.cpp; a unit test
// reruns it against the committed file. Each is a Kaiser-windowed sinc with
// its -6 dB point midway between the passband and stopband edges, the
// stopband starting at the output rate less the passband edge so that
// aliases stay above the passband.
//
// Every decimator table is symmetric; table A sums to 32754 (just under
// 1.0 in Q15: a constant 1000 gives 999), the others to exactly 1.0. Every
// branch of a rational table sums to exactly 1.0 in its Q format, and the
// branches come in mirror-image pairs.
//
//  table                      Q   pass/stop edge (Hz)     stopband (dB)
//  A      16000->8000         15  3500 / 4500             >= 48
//         (32000->16000: the same values at 7000 / 9000)
//  D32    32000->8000         15  3000 / 5000             >= 48
//  D48    48000->8000         15  2800 / 5200             >= 40
//  D64    64000->8000         15  2500 / 5500             >= 38
//  B      44100->16000        13  7000 / 9036.36          >= 38
//         (22050->8000: the same values at half the frequencies)
//  C      22050->16000        12  7000 / 9036.36          >= 60
//         (11025->8000: the same values at half the frequencies)
//  R44    44100->8000         14  3000 / 5018.18          >= 38
// Passband ripple within +-0.2 dB for all.
//
// Branch b of a rational table is the one the converter uses for the output
// after it has taken steps[b - 1] inputs (see YatRateConvFilter); its delay
// in input samples is 24.5 plus an offset in steps of 1/L.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

extern const int16_t kYatRateConvTableA[50];       // Q15
extern const int16_t kYatRateConvTable32To8[50];   // Q15
extern const int16_t kYatRateConvTable48To8[50];   // Q15
extern const int16_t kYatRateConvTable64To8[50];   // Q15
extern const int16_t kYatRateConvTableB[4][50];    // Q13, 4 branches
extern const int16_t kYatRateConvTableC[8][50];    // Q12, 8 branches
extern const int16_t kYatRateConvTable44To8[2][50];  // Q14, 2 branches

}  // namespace Corvane::Evaluation
