// The benchmarks' WAV files: the speech fixtures (16 kHz, 16-bit mono)
// joined and looped to a given length (as samples or as bytes), and a 16 kHz mono WAV file written
// from 16-bit little-endian samples for the outside programs compared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "soundfile/ByteSource.h"

namespace BenchSpeechWav {

constexpr const char* kFixtures[] = {"clean-gb-slow.wav", "clean-us-f-fast.wav", "clean-us-m.wav",
                                     "clipped.wav",       "padded.wav",          "pink-snr10.wav",
                                     "quiet.wav",         "white-snr0.wav",      "white-snr20.wav"};

// The samples of a 16-bit mono WAV file (its data chunk); empty when the
// file is missing or is not one.
inline std::vector<int16_t> ReadSamples(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return {};
  }
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t size = Corvane::SoundUtility::LoadLE32(bytes.data() + at + 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - at - 8)) / 2;
      std::vector<int16_t> samples(count);
      std::memcpy(samples.data(), bytes.data() + at + 8, count * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// `samples` samples of the fixtures in `folder`, one after another, looped;
// empty when none could be read.
inline std::vector<int16_t> LoopedFixtures(const std::string& folder, size_t samples) {
  std::vector<int16_t> joined;
  for (const char* name : kFixtures) {
    const std::vector<int16_t> one = ReadSamples(folder + "/" + name);
    joined.insert(joined.end(), one.begin(), one.end());
  }
  std::vector<int16_t> out;
  if (joined.empty()) return out;
  out.reserve(samples);
  while (out.size() < samples) {
    const size_t n = std::min(joined.size(), samples - out.size());
    out.insert(out.end(), joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// The same as 16-bit little-endian bytes, as AQCAudioWrite and the
// recorders take them.
inline std::vector<uint8_t> LoopedFixtureBytes(const std::string& folder, size_t samples) {
  const std::vector<int16_t> looped = LoopedFixtures(folder, samples);
  std::vector<uint8_t> bytes(looped.size() * 2);
  for (size_t i = 0; i < looped.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(looped[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(looped[i]) >> 8) & 0xFF);
  }
  return bytes;
}

// `bytes` bytes of 16-bit little-endian 16 kHz mono samples as a WAV file
// with the canonical 44-byte header; false when it cannot be written.
inline bool Write16kMono(const std::string& path, const uint8_t* pcm, size_t bytes) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  Corvane::SoundUtility::StoreLE32(h + 4, static_cast<uint32_t>(bytes + 36));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Corvane::SoundUtility::StoreLE32(h + 16, 16);
  Corvane::SoundUtility::StoreLE16(h + 20, 1);
  Corvane::SoundUtility::StoreLE16(h + 22, 1);
  Corvane::SoundUtility::StoreLE32(h + 24, 16000);
  Corvane::SoundUtility::StoreLE32(h + 28, 32000);
  Corvane::SoundUtility::StoreLE16(h + 32, 2);
  Corvane::SoundUtility::StoreLE16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Corvane::SoundUtility::StoreLE32(h + 40, static_cast<uint32_t>(bytes));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(pcm, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && written;
}

}  // namespace BenchSpeechWav
