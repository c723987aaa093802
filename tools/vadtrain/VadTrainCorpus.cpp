/*
 * Prepares labelled training audio: reads 16 kHz mono WAV files, marks speech by energy, adds
 * noise at a chosen ratio and changes the level. Labels and noise gain rest on the same per-frame
 * energy test of the clean signal, so the ratio refers to the frames that the test calls speech.
 * Random values come straight from a seeded twister, so a seed repeats the same noise sequence.
 * Mixed and scaled samples are rounded and held to 16 bits.
 */
#include "tools/vadtrain/VadTrainCorpus.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

namespace Corvane::Tools {

namespace {

constexpr uint32_t kLabelFrameSamples = 160;
// -50 dBFS as a mean square over a frame, re 32768^2.
const double kSpeechMeanSquare = 32768.0 * 32768.0 * std::pow(10.0, -50.0 / 10.0);

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

int16_t Hold16(double v) {
  const double r = std::nearbyint(v);
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

// Marks a frame whose mean square exceeds about 10737, an RMS near 104: a constant 100 (10000) is
// not speech, a constant 104 (10816) is. Samples after the last full frame get no label.
std::vector<uint8_t> RawSpeechFrames(const std::vector<int16_t>& clean) {
  std::vector<uint8_t> labels(clean.size() / kLabelFrameSamples, 0);
  for (size_t k = 0; k < labels.size(); ++k) {
    double sum = 0;
    for (size_t i = k * kLabelFrameSamples; i < (k + 1) * kLabelFrameSamples; ++i) {
      sum += static_cast<double>(clean[i]) * clean[i];
    }
    labels[k] = sum / kLabelFrameSamples > kSpeechMeanSquare ? 1 : 0;
  }
  return labels;
}

// A uniform value in [-1, 1) from the twister's raw 32-bit output (the
// standard library's distributions are not the same everywhere).
double Uniform(std::mt19937& rng) { return static_cast<double>(rng()) / 2147483648.0 - 1.0; }

}  // namespace

// Walks the RIFF chunks until it reaches the data. A file that can't be opened reads as no bytes
// and fails the size test, which must come before the header is sliced.
bool VadTrainReadWav(const std::string& path, std::vector<int16_t>* outSamples) {
  outSamples->clear();
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
    return false;
  }
  bool formatOk = false;
  // 64 bits wide, so adding a 32-bit chunk size can't wrap.
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const uint64_t size = Le32(&bytes[at + 4]);
    if (id == "fmt " && size >= 16 && at + 8 + 16 <= bytes.size()) {
      const uint8_t* f = &bytes[at + 8];
      // Accepts only PCM (format 1), one channel, 16000 Hz and 16 bits per sample.
      formatOk = Le16(f) == 1 && Le16(f + 2) == 1 && Le32(f + 4) == 16000 && Le16(f + 14) == 16;
    }
    if (id == "data") {
      // A data chunk is refused unless a suitable format chunk came before it.
      if (!formatOk) return false;
      // A declared size that runs past the end of the file is cut to the bytes present, and the
      // loop then drops an odd last byte.
      const uint64_t end = std::min<uint64_t>(bytes.size(), at + 8 + size);
      for (uint64_t i = at + 8; i + 1 < end; i += 2) {
        outSamples->push_back(static_cast<int16_t>(Le16(&bytes[i])));
      }
      return true;
    }
    // Chunks are padded to an even length: a size of 3 moves on by 8 + 3 + 1 = 12 bytes.
    at += 8 + size + (size & 1u);
  }
  return false;
}

std::vector<uint8_t> VadTrainEnergyLabels(const std::vector<int16_t>& clean, uint32_t dilateFrames) {
  const std::vector<uint8_t> raw = RawSpeechFrames(clean);
  // Kept apart from the raw labels, since widening in place would let freshly marked frames spread
  // further. With dilateFrames 2, a single speech frame 5 marks frames 3 to 7.
  std::vector<uint8_t> labels(raw.size(), 0);
  for (size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] == 0) continue;
    // Tested first because the unsigned subtraction would wrap near the start.
    const size_t from = k >= dilateFrames ? k - dilateFrames : 0;
    const size_t to = std::min(raw.size(), k + dilateFrames + 1);
    for (size_t j = from; j < to; ++j) labels[j] = 1;
  }
  return labels;
}

uint8_t VadTrainFeatureLabel(const std::vector<uint8_t>& labels, uint32_t featureFrame) {
  // A 400-sample window starting at 160 f has its centre at 160 f + 200, which lies in label frame
  // f + 1. Frames past the last label count as non-speech.
  const size_t centre = static_cast<size_t>(featureFrame) + 1;
  return centre < labels.size() ? labels[centre] : 0;
}

std::vector<int16_t> VadTrainAddNoise(const std::vector<int16_t>& clean, VadTrainNoise noise, double snrDb,
                                      uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> n(clean.size());
  // Pink: three first-order low-passes of the white noise (poles 0.99765,
  // 0.963, 0.57) summed with a share of it.
  double b0 = 0, b1 = 0, b2 = 0, brown = 0;
  for (auto& v : n) {
    // One draw per sample for each kind of noise, so the same seed shapes the same white sequence.
    const double white = Uniform(rng);
    switch (noise) {
      case VadTrainNoise::kWhite:
        v = white;
        break;
      case VadTrainNoise::kPink:
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        v = b0 + b1 + b2 + white * 0.1848;
        break;
      case VadTrainNoise::kBrown:
        // The factor below 1 makes the running sum leak, so it stays within 200 either way instead
        // of drifting off.
        brown = 0.995 * brown + white;
        v = brown;
        break;
    }
  }
  const std::vector<uint8_t> speech = RawSpeechFrames(clean);
  double speechSum = 0;
  size_t speechCount = 0;
  for (size_t k = 0; k < speech.size(); ++k) {
    if (speech[k] == 0) continue;
    for (size_t i = k * kLabelFrameSamples; i < (k + 1) * kLabelFrameSamples; ++i) {
      speechSum += static_cast<double>(clean[i]) * clean[i];
    }
    speechCount += kLabelFrameSamples;
  }
  double noiseSum = 0;
  for (double v : n) noiseSum += v * v;
  std::vector<int16_t> out(clean.size());
  // Without speech frames there is no level to refer to, and without noise energy the gain would
  // divide by zero, so the input comes back unchanged.
  if (speechCount == 0 || noiseSum == 0) return clean;
  const double speechMs = speechSum / static_cast<double>(speechCount);
  const double noiseMs = noiseSum / static_cast<double>(n.size());
  // Solves speechMs / (gain^2 * noiseMs) = 10^(snrDb / 10). At 20 dB, speech power 1000000 and
  // noise power 0.25 give gain 200, so the added noise has power 10000, a hundredth of the speech.
  const double gain = std::sqrt(speechMs / noiseMs * std::pow(10.0, -snrDb / 10.0));
  for (size_t i = 0; i < clean.size(); ++i) out[i] = Hold16(clean[i] + gain * n[i]);
  return out;
}

std::vector<int16_t> VadTrainScale(const std::vector<int16_t>& x, double gainDb) {
  // Divides by 20 because the gain applies to amplitude, not power: -20 dB multiplies samples by
  // 0.1.
  const double gain = std::pow(10.0, gainDb / 20.0);
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = Hold16(x[i] * gain);
  return out;
}

}  // namespace Corvane::Tools
