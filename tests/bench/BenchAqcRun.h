// What the benchmarks of the audio-quality engine share beside the speech
// recordings (BenchSpeechWav.h): the bytes of a model image and this
// process's CPU time (BenchCpuClock.h).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchCpuClock.h"

namespace BenchAqcRun {

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using BenchCpuClock::CpuSeconds;

}  // namespace BenchAqcRun
