// Signals for the chunk-analysis and Speex-stream tests, made in code as
// 16-bit little-endian PCM bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace avutest {

inline void PutSample(std::vector<char>* pcm, int32_t value) {
  const auto bits = static_cast<uint16_t>(static_cast<int16_t>(value));
  pcm->push_back(static_cast<char>(bits & 0xff));
  pcm->push_back(static_cast<char>(bits >> 8));
}

inline int32_t SampleOf(const std::vector<char>& pcm, size_t index) {
  const auto lo = static_cast<uint8_t>(pcm[2 * index]);
  const auto hi = static_cast<uint8_t>(pcm[2 * index + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

inline std::vector<char> Constant(size_t samples, int32_t value) {
  std::vector<char> pcm;
  for (size_t i = 0; i < samples; ++i) PutSample(&pcm, value);
  return pcm;
}

inline std::vector<char> FromSamples(const std::vector<int32_t>& samples) {
  std::vector<char> pcm;
  for (int32_t s : samples) PutSample(&pcm, s);
  return pcm;
}

// A sine at 16 kHz sampling, rounded to the nearest integer.
inline std::vector<char> Sine(size_t samples, double amplitude, double frequencyHz, int32_t offset = 0) {
  const double pi = 3.14159265358979323846;
  std::vector<char> pcm;
  for (size_t i = 0; i < samples; ++i) {
    const double v = offset + amplitude * std::sin(2.0 * pi * frequencyHz * static_cast<double>(i) / 16000.0);
    PutSample(&pcm, static_cast<int32_t>(std::lround(v)));
  }
  return pcm;
}

// The 8000 Hz tone of the level-tone check: +a, -a, +a, ... (the filter
// passes it with gain 1).
inline std::vector<char> NyquistTone(size_t samples, int32_t amplitude, int32_t offset = 0) {
  std::vector<char> pcm;
  for (size_t i = 0; i < samples; ++i) PutSample(&pcm, offset + ((i % 2) ? -amplitude : amplitude));
  return pcm;
}

// "v|v|..." or "v$v$..." split into numbers.
inline std::vector<long> SplitNumbers(const std::string& text, char separator) {
  std::vector<long> values;
  if (text.empty()) return values;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    values.push_back(std::stol(text.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return values;
}

}  // namespace avutest
