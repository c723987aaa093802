// The test signal of the benchmarks: a voiced sound with a moving pitch, a
// few harmonics and syllable-rate loudness, plus a little noise. Close
// enough to speech for the encoders and the analysis, which all do more
// work on a busy signal than on silence. 16 kHz, 16-bit little-endian mono.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "soundfile/ByteSource.h"

namespace BenchSignals {

inline std::vector<uint8_t> SpeechLikePcm(size_t samples) {
  std::vector<uint8_t> out(samples * 2);
  const double pi = 3.14159265358979323846;
  double phase = 0;
  uint32_t noise = 1;
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    const double pitch = 140.0 + 30.0 * std::sin(2 * pi * 0.7 * t);
    phase += 2 * pi * pitch / 16000.0;
    const double envelope = 0.5 + 0.5 * std::sin(2 * pi * 4.0 * t);
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
    noise = noise * 1664525u + 1013904223u;
    v = 6000.0 * envelope * v + static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 64.0;
    const long s = std::lround(std::fmax(-32768.0, std::fmin(32767.0, v)));
    Corvane::SoundUtility::StoreLE16(out.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(s)));
  }
  return out;
}

}  // namespace BenchSignals
