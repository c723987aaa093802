// The feature front-end at 16 kHz with the default text (MFCC, 13
// dimensions, mean normalisation) on one minute of the benchmarks' speech
// signal, beside sphinx_fe (sphinxbase-utils) computing its MFCCs of the
// same audio from a WAV file. Goal: at least 500 x real time on one core.
// Both report "x_realtime": seconds of audio per second of CPU.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchSignals.h"
#include "BenchSpeechWav.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/features/FtrDefaultText.h"
#include "tests/HeapEngineBlock.h"

namespace {

using namespace Corvane::Engines;

constexpr size_t kSeconds = 60;
constexpr size_t kSamples = 16000 * kSeconds;

// Filled on the first call, before either timed loop begins, so both programs work on the same
// samples.
const std::vector<uint8_t>& Pcm() {
  static const std::vector<uint8_t> pcm = BenchSignals::SpeechLikePcm(kSamples);
  return pcm;
}

// Set-up and FtrStart happen once, outside the timing. Each iteration then feeds the whole minute
// to the same instance and drains the features after every write.
void BM_FeatureFrontEnd16k(benchmark::State& state) {
  EngineInitParam block = HeapEngineBlock::Block();
  FtrGlobal* global = nullptr;
  FtrInstance* instance = nullptr;
  if (FtrInitialize(&global, &block, kFtrDefaultText) != 0 || FtrCreateInstance(global, &instance) != 0 ||
      FtrStart(instance) != 0) {
    state.SkipWithError("front-end did not start");
    return;
  }
  const std::vector<uint8_t>& pcm = Pcm();
  // A frame is 26 bytes, the 13 dimensions at two bytes each, so this holds 200 frames, far more
  // than one 100 ms write covers.
  std::vector<uint8_t> features(26 * 200);
  size_t frames = 0;
  for (auto _ : state) {
    // Reset for each pass, so the reported count is that of the last pass and not a sum over the
    // iterations.
    frames = 0;
    for (size_t at = 0; at < pcm.size(); at += 3200) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(3200, pcm.size() - at));
      // The minute is 1,920,000 bytes or 600 writes: the first has status 0, the one at 1,916,800
      // has 2 and the others 1.
      const uint32_t status = at == 0 ? 0 : (at + n == pcm.size() ? 2 : 1);
      const FtrAudioData chunk{pcm.data() + at, n, 0, status};
      FtrAudioWrite(instance, &chunk);
      // Made anew for each write with a byte count of 0, so features is overwritten from its start
      // and its size is the full capacity.
      FtrFeatureBuf buf{features.data(), 0};
      FtrGetFeature(&buf, static_cast<int32_t>(features.size()), instance);
      // byteCount is what this call delivered: 260 bytes, for example, add 10 frames.
      frames += static_cast<size_t>(buf.byteCount) / 26;
    }
    benchmark::DoNotOptimize(features.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  // The instance goes before its global, and here it is the first argument, unlike in
  // AQCDestoryInstance.
  FtrDestroyInstance(instance, global);
  FtrUninitialize(global);
}
BENCHMARK(BM_FeatureFrontEnd16k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::string WriteWav(const std::string& folder) {
  const std::vector<uint8_t>& pcm = Pcm();
  const std::string path = folder + "/speech.wav";
  return BenchSpeechWav::Write16kMono(path, pcm.data(), pcm.size()) ? path : "";
}

// sphinx_fe's own CPU time (its children's usage) per run, as manual time.
void BM_SphinxFe16k(benchmark::State& state) {
  char folder[] = "/tmp/avu_bench_ftr_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string wav = WriteWav(folder);
  // -mswav makes sphinx_fe read the input as a WAV file. A window of 0.025 s is 400 samples at 16
  // kHz, which fits the 512-point transform.
  const std::vector<std::string> command = {"sphinx_fe", "-i", wav, "-o", std::string(folder) + "/speech.mfc",
                                            "-mswav", "yes", "-samprate", "16000", "-nfft", "512",
                                            "-wlen", "0.025"};
  for (auto _ : state) {
    const double before = BenchChildProcess::ChildCpuSeconds();
    if (!BenchChildProcess::RunQuiet(command)) {
      state.SkipWithError("sphinx_fe failed or is not installed (sphinxbase-utils)");
      break;
    }
    // The child CPU time is a running total, so the difference is this run's share; UseManualTime
    // needs it set in every iteration.
    state.SetIterationTime(BenchChildProcess::ChildCpuSeconds() - before);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::remove(wav.c_str());
  std::remove((std::string(folder) + "/speech.mfc").c_str());
  rmdir(folder);
}
// Five fixed runs make 300 s of audio, which x_realtime divides by the sum of the manual times.
BENCHMARK(BM_SphinxFe16k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
