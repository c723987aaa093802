// The audio-quality engine's input path: 10 minutes of the benchmarks'
// speech signal through AQCAudioWrite in 3200-byte writes (as the audio
// checker writes), with one chain module that only marks the samples
// consumed, without and with the high-pass; beside it sox filtering the
// same audio from a WAV file with the same biquad. Goal: at least 5000 x
// real time on one core. All report "x_realtime": seconds of audio per
// second of CPU.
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
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcEngine.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/HeapEngineBlock.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"
#include "tools/vadimage/VadImageWriter.h"

namespace {

using namespace Corvane::Engines;

constexpr size_t kSeconds = 600;
constexpr size_t kSamples = 16000 * kSeconds;
// With 16-bit mono samples, 3200 bytes are 1600 samples or 100 ms at 16 kHz, so the 600 s take
// 6000 writes.
constexpr size_t kWriteBytes = 3200;

// Built on the first call and shared by both benchmarks, which call it before their timed loops,
// so making the signal is not measured.
const std::vector<uint8_t>& Pcm() {
  static const std::vector<uint8_t> pcm = BenchSignals::SpeechLikePcm(kSamples);
  return pcm;
}

// The one module of the chain: it marks every buffered sample consumed.
struct ConsumeModule {
  // Has to stay the first member: Destroy frees the header's address, which is the allocated block
  // only while the header sits at offset 0.
  AqcModule header;
};

int32_t Nothing(AqcModule*) { return 0; }
int32_t Consume(AqcModule* header) {
  AqcInput& input = header->context->audio->input;
  input.consumed = input.bufferedSamples;
  return 0;
}
int32_t Destroy(AqcModule* header) {
  RtFree(header->context->runtime, header);
  return 0;
}
// Returns null when the runtime cannot allocate. The block is zeroed first, so a field not set
// below reads as zero, and the hooks with nothing to do here get a no-op instead of a null
// pointer.
AqcModule* RegisterConsume(AqcContext* context) {
  auto* module = static_cast<ConsumeModule*>(RtAlloc(context->runtime, sizeof(ConsumeModule)));
  if (module == nullptr) return nullptr;
  std::memset(module, 0, sizeof *module);
  module->header.context = context;
  module->header.init = module->header.spare1 = module->header.spare2 = &Nothing;
  module->header.end = module->header.release = module->header.reset = &Nothing;
  module->header.process = &Consume;
  module->header.destroy = &Destroy;
  return &module->header;
}
const AqcRegistrar kRegistrars[kAqcModuleKinds] = {&RegisterConsume, nullptr, nullptr, nullptr,
                                                   nullptr,          nullptr, nullptr};

void BM_AqcAudioWrite(benchmark::State& state) {
  const bool highPass = state.range(0) != 0;
  EngineInitParam block = HeapEngineBlock::Block();
  AqcSetInitBlock(&block);
  const std::vector<uint8_t> vad =
      Corvane::Tools::WriteVadImage(Corvane::Tools::VadAnalyticSpec(Corvane::Tools::VadAnalyticDefaults()));
  const std::vector<uint8_t> modelSet = Corvane::Tools::WriteModelSet(Corvane::Tools::AnalyticModelSet());
  // The entries point into vad and modelSet and do not own the bytes, so both vectors must stay
  // alive while the engine reads them.
  const AqcModelImage images[kAqcModelImageCount] = {
      {vad.data(), vad.size()}, {modelSet.data(), modelSet.size()}, {nullptr, 0}, {nullptr, 0}};
  const std::string config = std::string("aqc_modules=AqcVadMod,aqc_high_pass=") + (highPass ? "1" : "0");
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
  // The || stops at the first failure, so AQCCreateInstance runs only with a global that was
  // initialised.
  if (AQCInitialize(&global, images, config.c_str()) != 0 || AQCCreateInstance(global, &instance) != 0) {
    state.SkipWithError("the engine did not start");
    return;
  }
  // The chain is part of the instance, so this follows AQCCreateInstance; it precedes the first
  // AQCStart so that the timed runs already use RegisterConsume.
  AqcModChainUseRegistrars(&instance->chain, kRegistrars);
  const std::vector<uint8_t>& pcm = Pcm();
  for (auto _ : state) {
    if (AQCStart(instance) != 0) {
      state.SkipWithError("AQCStart failed");
      break;
    }
    for (size_t at = 0; at < pcm.size(); at += kWriteBytes) {
      const auto n = static_cast<int32_t>(std::min(kWriteBytes, pcm.size() - at));
      // Status is 0 at offset 0, 2 when the piece reaches the end and 1 between: of 19,200,000
      // bytes, the piece at 19,196,800 gets 2. Offset 0 is tested first, so the signal must be
      // longer than one write for a 2 to be sent.
      const int32_t status = at == 0 ? 0 : (at + static_cast<size_t>(n) == pcm.size() ? 2 : 1);
      const AqcAudioData chunk{pcm.data() + at, n, 0, status};
      if (AQCAudioWrite(instance, &chunk) != 0) {
        state.SkipWithError("AQCAudioWrite failed");
        break;
      }
    }
    benchmark::DoNotOptimize(instance->audio.input.tail);
    AQCStop(instance);
  }
  // A rate counter is divided by the measured CPU time: 10 iterations are 6000 s of audio, and in
  // 1 s of CPU they give 6000.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  AQCDestoryInstance(global, instance);
  AQCUninitialize(global);
  // Cleared after the engine is torn down and before block, a local whose address was handed over,
  // goes out of scope.
  AqcSetInitBlock(nullptr);
}
BENCHMARK(BM_AqcAudioWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::string WriteWav(const std::string& folder) {
  const std::vector<uint8_t>& pcm = Pcm();
  const std::string path = folder + "/speech.wav";
  return BenchSpeechWav::Write16kMono(path, pcm.data(), pcm.size()) ? path : "";
}

// sox's own CPU time (its children's usage) per run, as manual time.
void BM_SoxBiquad(benchmark::State& state) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char folder[] = "/tmp/avu_bench_aqc_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string wav = WriteWav(folder);
  const std::string out = std::string(folder) + "/filtered.wav";
  // -D turns dithering off, which would add work the engine does not do. The numbers are b0 b1 b2
  // a0 a1 a2: the b values sum to 0, so a constant offset is removed, and at half the sample rate
  // the gain is 3.9448 / 3.9448 = 1.
  const std::vector<std::string> command = {"sox", "-D", wav, out, "biquad", "0.9862", "-1.9724",
                                            "0.9862", "1", "-1.9722", "0.9726"};
  for (auto _ : state) {
    const double before = BenchChildProcess::ChildCpuSeconds();
    if (!BenchChildProcess::RunQuiet(command)) {
      state.SkipWithError("sox failed or is not installed");
      break;
    }
    state.SetIterationTime(BenchChildProcess::ChildCpuSeconds() - before);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // rmdir removes only an empty folder, so both files go first.
  std::remove(wav.c_str());
  std::remove(out.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SoxBiquad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
