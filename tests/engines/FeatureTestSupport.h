// Signals, fixtures and double-precision models for the tests of the
// feature front-end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/features/FeatureChain.h"

namespace Corvane::Engines::Testing {

// The samples of a committed speech fixture (16 kHz mono 16-bit WAV) by
// file name, e.g. "clean-us-m.wav". Empty when it cannot be read.
std::vector<int16_t> ReadSpeechFixture(const std::string& name);
std::vector<std::string> SpeechFixtureNames();

// Every second sample of `x` after a 63-tap windowed-sinc low-pass at
// 3.6 kHz: a 16 kHz signal brought to 8 kHz.
std::vector<int16_t> HalveRate(const std::vector<int16_t>& x);

// `x` scaled so that its largest magnitude is `peakDbfs` (re 32767),
// rounded to the nearest sample value.
std::vector<int16_t> ScaleToPeak(const std::vector<int16_t>& x, double peakDbfs);

std::vector<int16_t> Tone(double hz, double rateHz, double peakDbfs, uint32_t samples, double phase = 0.0);
std::vector<int16_t> WhiteNoise(uint32_t seed, double peakDbfs, uint32_t samples);

// The double-precision model of one MFCC frame: truncated integer mean,
// pre-emphasis 31785/32768, the Q15 window and mel weights of the tables,
// an exact DFT and natural logarithms.
struct ModelFrame {
  double channel[24];     // filterbank sums (power or magnitude)
  double logChannel[24];  // ln of the above (-inf for 0)
  double cepstrum[12];    // C_n = sqrt(2/24) sum ln ch cos(pi n (j + 0.5) / 24)
  double c0;              // sqrt(2/24) sum ln ch
  double logEnergy;       // ln(E / 32768), E = sum floor(d^2 / 32768)
};
ModelFrame ModelMfccFrame(const int16_t* x, uint32_t n, uint32_t fftSize, const int16_t* window,
                          const uint8_t* melIndex, const uint16_t* melWeight, bool usePower);

// Double-precision Levinson-Durbin of order 12 on r[0..12] and the
// predictor-to-cepstrum recursion: outCep[1..12]; returns the final error.
double ModelDurbinCepstrum(const double r[13], double outCep[13]);

}  // namespace Corvane::Engines::Testing
