// The audio-quality pitch tracker alone over ten minutes of the 16 kHz
// speech fixtures joined and looped: one utterance, 160-sample hops through
// AqcPitchProcess, then AqcPitchEnd, with a callback that counts voiced
// frames. Goal: at least 500 x real time on one core (the audio checker's
// 200 x must hold two tracker passes over its audio). Reports "x_realtime":
// seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engines/pitch/AqcPitchTracker.h"
#include "engines/runtime/EngineRuntime.h"

namespace {

using namespace Corvane::Engines;

constexpr size_t kSeconds = 600;
constexpr size_t kSamples = 16000 * kSeconds;

constexpr const char* kFixtures[] = {"clean-gb-slow.wav", "clean-us-f-fast.wav", "clean-us-m.wav",
                                     "clipped.wav",       "padded.wav",          "pink-snr10.wav",
                                     "quiet.wav",         "white-snr0.wav",      "white-snr20.wav"};

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// The samples of a 16-bit mono WAV file (its data chunk); empty when the
// file is missing or is not one.
std::vector<int16_t> ReadWav(const std::string& path) {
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
    const uint64_t size = Le32(bytes.data() + at + 4);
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

const std::vector<int16_t>& Audio() {
  static const std::vector<int16_t> audio = [] {
    std::vector<int16_t> joined;
    for (const char* name : kFixtures) {
      const std::vector<int16_t> one = ReadWav(std::string(AVU_SPEECH_DATA_DIR) + "/" + name);
      joined.insert(joined.end(), one.begin(), one.end());
    }
    std::vector<int16_t> out;
    if (joined.empty()) return out;
    out.reserve(kSamples);
    while (out.size() < kSamples) {
      const size_t n = std::min(joined.size(), kSamples - out.size());
      out.insert(out.end(), joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }();
  return audio;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* memory) { std::free(memory); }
void* Open(void*, const char*) { return nullptr; }
int32_t Close(void*, void*) { return 0; }
int32_t Read(void*, void*, void*, int32_t, uint32_t) { return 0; }

struct Counts {
  uint64_t frames = 0;
  uint64_t voiced = 0;
};

int32_t Count(const AqcDeltaSlot* slot, void* user) {
  auto* counts = static_cast<Counts*>(user);
  ++counts->frames;
  if (slot->staticValue[0] > 0.0f) ++counts->voiced;
  return 0;
}

void BM_AqcPitchTracker16k(benchmark::State& state) {
  const std::vector<int16_t>& audio = Audio();
  if (audio.empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  EngineInitParam block{};
  block.nSize = sizeof(block);
  block.nReserved2 = -1;
  block.pfnAlloc = Alloc;
  block.pfnFree = Free;
  block.pfnOpen = Open;
  block.pfnClose = Close;
  block.pfnRead = Read;
  EngineRuntime* runtime = nullptr;
  if (RtCreate(&runtime, &block, 0) != 0) {
    state.SkipWithError("no runtime");
    return;
  }
  Counts counts;
  double cpu = 0.0;
  for (auto _ : state) {
    counts = Counts{};
    const double before = CpuSeconds();
    AqcPitchTracker tracker{};
    tracker.runtime = runtime;
    if (AqcPitchReset(&tracker) != 0) {
      state.SkipWithError("tracker set-up failed");
      break;
    }
    AqcPitchInstallCallback(&tracker, Count, &counts);
    int32_t result = 0;
    for (size_t at = 0; at < audio.size() && result == 0; at += 160) {
      result = AqcPitchProcess(&tracker, audio.data() + at, static_cast<uint32_t>(std::min<size_t>(160, audio.size() - at)));
    }
    if (result == 0) result = AqcPitchEnd(&tracker);
    AqcPitchFree(&tracker);
    cpu += CpuSeconds() - before;
    if (result != 0) {
      state.SkipWithError("tracker failed");
      break;
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_realtime_cpu"] = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / cpu;
  state.counters["frames"] = static_cast<double>(counts.frames);
  state.counters["voiced_pct"] =
      counts.frames == 0 ? 0.0 : 100.0 * static_cast<double>(counts.voiced) / static_cast<double>(counts.frames);
  RtDestroy(runtime);
}
BENCHMARK(BM_AqcPitchTracker16k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
