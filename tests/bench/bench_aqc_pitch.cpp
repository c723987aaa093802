// The audio-quality pitch tracker alone over ten minutes of the 16 kHz
// speech fixtures joined and looped: one utterance, 160-sample hops through
// AqcPitchProcess, then AqcPitchEnd, with a callback that counts voiced
// frames. Goal: at least 500 x real time on one core (the audio checker's
// 200 x must hold two tracker passes over its audio). Reports "x_realtime":
// seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "BenchCpuClock.h"
#include "BenchSpeechWav.h"
#include "engines/pitch/AqcPitchTracker.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/HeapEngineBlock.h"

namespace {

using namespace Corvane::Engines;

constexpr size_t kSeconds = 600;
constexpr size_t kSamples = 16000 * kSeconds;

const std::vector<int16_t>& Audio() {
  static const std::vector<int16_t> audio = BenchSpeechWav::LoopedFixtures(AVU_SPEECH_DATA_DIR, kSamples);
  return audio;
}

using BenchCpuClock::CpuSeconds;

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
  EngineInitParam block = HeapEngineBlock::Block();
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
