// The audio-quality chain so far, "aqc_modules" = "AqcVadMod#AqcPropCalcMod"
// with the trained voice-activity model, over ten minutes of the 16 kHz
// speech fixtures joined and looped, written through AQCAudioWrite in
// 3200-byte writes. Goal: at least 400 x real time on one core. Beside it,
// in the same run, "sox FILE -n stats" over the same audio as a WAV file.
//
// Reported: "x_realtime" (seconds of audio per second; CPU time in
// "x_realtime_cpu"), and the chain's comparable measures: the mean frame
// energy in dB less 95.155 ("frame_dbfs", truncated per-frame values, so it
// sits below an RMS level), the reference peak magnitude of the clipping
// detector ("peak") and the clipped samples ("clipped"); sox's "RMS lev dB",
// "Pk lev dB" and "Pk count" ("sox_rms_db", "sox_pk_db", "sox_pk_count").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchAqcRun.h"
#include "BenchChildProcess.h"
#include "BenchSpeechWav.h"
#include "engines/quality/AqcEngine.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/HeapEngineBlock.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace {

using namespace Corvane::Engines;
using BenchAqcRun::CpuSeconds;
using BenchAqcRun::ReadFile;

constexpr size_t kSeconds = 600;
constexpr size_t kSamples = 16000 * kSeconds;
constexpr size_t kWriteBytes = 3200;

const std::vector<uint8_t>& Pcm() {
  static const std::vector<uint8_t> pcm = BenchSpeechWav::LoopedFixtureBytes(AVU_SPEECH_DATA_DIR, kSamples);
  return pcm;
}

void BM_AqcChainVadProp(benchmark::State& state) {
  const std::vector<uint8_t>& pcm = Pcm();
  if (pcm.empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  EngineInitParam block = HeapEngineBlock::Block();
  AqcSetInitBlock(&block);
  const std::vector<uint8_t> vad = ReadFile(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin");
  const std::vector<uint8_t> modelSet = Corvane::Tools::WriteModelSet(Corvane::Tools::AnalyticModelSet());
  const AqcModelImage images[kAqcModelImageCount] = {
      {vad.data(), vad.size()}, {modelSet.data(), modelSet.size()}, {nullptr, 0}, {nullptr, 0}};
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
  if (AQCInitialize(&global, images, "aqc_modules=AqcVadMod#AqcPropCalcMod") != 0 ||
      AQCCreateInstance(global, &instance) != 0) {
    state.SkipWithError("the engine did not start");
    AqcSetInitBlock(nullptr);
    return;
  }
  AqcMeasures last{};
  double cpu = 0.0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    if (AQCStart(instance) != 0) {
      state.SkipWithError("AQCStart failed");
      break;
    }
    bool failed = false;
    for (size_t at = 0; at < pcm.size() && !failed; at += kWriteBytes) {
      const auto n = static_cast<int32_t>(std::min(kWriteBytes, pcm.size() - at));
      const int32_t status = at == 0 ? 0 : (at + static_cast<size_t>(n) == pcm.size() ? 2 : 1);
      const AqcAudioData chunk{pcm.data() + at, n, 0, status};
      failed = AQCAudioWrite(instance, &chunk) != 0;
    }
    last = instance->audio.measures;
    AQCStop(instance);
    cpu += CpuSeconds() - before;
    if (failed) {
      state.SkipWithError("AQCAudioWrite failed");
      break;
    }
  }
  const double audio = static_cast<double>(kSeconds) * static_cast<double>(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["x_realtime_cpu"] = cpu > 0.0 ? audio / cpu : 0.0;
  state.counters["frame_dbfs"] =
      last.allFrames > 0 ? static_cast<double>(last.frameDbSum) / last.allFrames - 95.155 : 0.0;
  const int32_t peak = std::max({static_cast<int32_t>(last.speechPeak), -static_cast<int32_t>(last.speechTrough),
                                 static_cast<int32_t>(last.nonSpeechPeak), -static_cast<int32_t>(last.nonSpeechTrough)});
  state.counters["peak"] = peak;
  state.counters["clipped"] = static_cast<double>(last.speechClipped) + last.nonSpeechClipped;
  state.counters["speech_frames"] = last.speechFrames;
  state.counters["voiced_frames"] = last.voicedFrames;
  AQCDestoryInstance(global, instance);
  AQCUninitialize(global);
  AqcSetInitBlock(nullptr);
}
BENCHMARK(BM_AqcChainVadProp)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A value of sox's stats, with its "k" or "M" suffix applied.
double StatsValue(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str() + at + std::strlen(key), &end);
  if (end != nullptr && *end == 'k') return value * 1e3;
  if (end != nullptr && *end == 'M') return value * 1e6;
  return value;
}

// sox's own CPU time (its children's usage) per run, as manual time.
void BM_SoxStats(benchmark::State& state) {
  const std::vector<uint8_t>& pcm = Pcm();
  char folder[] = "/tmp/avu_bench_aqc_chain_XXXXXX";
  if (pcm.empty() || mkdtemp(folder) == nullptr) {
    state.SkipWithError("no audio or no temporary folder");
    return;
  }
  const std::string wav = std::string(folder) + "/speech.wav";
  const std::string err = std::string(folder) + "/stats.txt";
  if (!BenchSpeechWav::Write16kMono(wav, pcm.data(), pcm.size())) {
    state.SkipWithError("cannot write the WAV file");
    rmdir(folder);
    return;
  }
  for (auto _ : state) {
    const double before = BenchChildProcess::ChildCpuSeconds();
    if (!BenchChildProcess::Run({"sox", wav, "-n", "stats"}, err)) {
      state.SkipWithError("sox failed or is not installed");
      break;
    }
    state.SetIterationTime(BenchChildProcess::ChildCpuSeconds() - before);
  }
  const std::vector<uint8_t> text = ReadFile(err);
  const std::string stats(text.begin(), text.end());
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["sox_rms_db"] = StatsValue(stats, "RMS lev dB");
  state.counters["sox_pk_db"] = StatsValue(stats, "Pk lev dB");
  state.counters["sox_pk_count"] = StatsValue(stats, "Pk count");
  std::remove(wav.c_str());
  std::remove(err.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SoxStats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
