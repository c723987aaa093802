// The training material of the voice-activity model: clean 16 kHz mono
// recordings, their speech labels from the clean signal's energy, and noisy
// copies made here with a fixed seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

// The samples of a 16 kHz, 16-bit mono PCM WAV file. False (and
// `outSamples` empty) when the file cannot be read or has another format.
bool VadTrainReadWav(const std::string& path, std::vector<int16_t>* outSamples);

// Frame labels of a clean recording: 10-ms frame k (samples 160 k to
// 160 k + 159) is speech when its RMS exceeds -50 dBFS (re 32768); every
// speech frame then marks its `dilateFrames` neighbours on both sides (5:
// 50 ms). One label per whole 10-ms frame, 1 speech, 0 non-speech.
std::vector<uint8_t> VadTrainEnergyLabels(const std::vector<int16_t>& clean, uint32_t dilateFrames);

// The label of feature frame i (window samples 160 i to 160 i + 399): that of
// the 10-ms frame at the window's centre, i + 1 (0 past the labels' end).
uint8_t VadTrainFeatureLabel(const std::vector<uint8_t>& labels, uint32_t featureFrame);

enum class VadTrainNoise { kWhite, kPink, kBrown };

// `clean` with noise mixed in at `snrDb` below the RMS of its speech frames
// (labels before dilation), rounded and held to 16 bits. The noise comes
// from a 32-bit Mersenne twister seeded with `seed` (its raw output): white
// is uniform, pink is white through three first-order low-passes summed with
// it (about -3 dB an octave from 50 Hz to 3 kHz at 16 kHz, flatter above),
// brown is white through a leaky integrator (pole 0.995, -6 dB an octave
// above about 13 Hz).
std::vector<int16_t> VadTrainAddNoise(const std::vector<int16_t>& clean, VadTrainNoise noise, double snrDb,
                                      uint32_t seed);

// `x` times 10^(gainDb / 20), rounded and held to 16 bits.
std::vector<int16_t> VadTrainScale(const std::vector<int16_t>& x, double gainDb);

}  // namespace Corvane::Tools
