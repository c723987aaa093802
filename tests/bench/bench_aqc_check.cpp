// The whole audio check through the AQC API: AQCInitialize with the four
// shipped images (voice-activity model, model set, SVM model, network) and
// the loose preset, one instance, then per recording AQCStart, 3200-byte
// AQCAudioWrite calls (status 0 first, 2 for the last piece), AQCGetResult
// and AQCStop. The recordings are 60 s and 10 min of the 16 kHz speech
// fixtures joined and looped. Goal: at least 250 x real time on one core
// (the engine starts no threads; this runs on the benchmark's one).
//
// Reported: "x_realtime" (seconds of audio per wall-clock second),
// "x_realtime_cpu" (per second of this process's CPU time), "items" and
// "failed" (result items and those with a code other than 1000), and
// "network_shipped" (1 with resource/DNNModel_F.bin, 0 when that file is
// missing and a stand-in network of the same shape with zero weights is
// used). The result items of each recording's last run are printed at the
// end. Set-up and tear-down of the global and instance, outside the timed
// runs, are timed on their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchAqcRun.h"
#include "BenchSpeechWav.h"
#include "engines/quality/AqcEngine.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/HeapEngineBlock.h"
#include "tools/aqcmodels/AqcDnnWriter.h"
#include "workers/AqcPresetTexts.h"

namespace {

using namespace Corvane::Engines;
using BenchAqcRun::CpuSeconds;
using BenchAqcRun::ReadFile;

constexpr size_t kWriteBytes = 3200;

const std::vector<uint8_t>& Pcm(size_t seconds) {
  static std::map<size_t, std::vector<uint8_t>> cache;
  std::vector<uint8_t>& bytes = cache[seconds];
  if (bytes.empty()) bytes = BenchSpeechWav::LoopedFixtureBytes(AVU_SPEECH_DATA_DIR, 16000 * seconds);
  return bytes;
}

// The result items of each recording's last run, printed at the end.
std::map<size_t, std::vector<AqcResultItem>>& LastCodes() {
  static std::map<size_t, std::vector<AqcResultItem>> codes;
  return codes;
}

struct Images {
  std::vector<uint8_t> vad, modelSet, svm, network;
  bool networkShipped = false;
};

Images LoadImages() {
  const std::string resource = std::string(AVU_SOURCE_DIR) + "/resource/";
  Images im;
  im.vad = ReadFile(resource + "AccousticModel_16k.bin");
  im.modelSet = ReadFile(resource + "hmmset_complex.or");
  im.svm = ReadFile(resource + "svmmodel.bin");
  im.network = ReadFile(resource + "DNNModel_F.bin");
  im.networkShipped = !im.network.empty();
  if (!im.networkShipped) {
    // 16-bit form, 10 frames of 39 values, layers of 32, 16 and 3 units.
    im.network = Corvane::Tools::WriteDnnImage(Corvane::Tools::DnnShapedSpec(0, 10, 39, {32, 16, 3}, 12, 20));
  }
  return im;
}

// The four images as the engine takes them.
struct Views {
  explicit Views(const Images& im)
      : images{{im.vad.data(), im.vad.size()},
               {im.modelSet.data(), im.modelSet.size()},
               {im.svm.data(), im.svm.size()},
               {im.network.data(), im.network.size()}} {}
  AqcModelImage images[kAqcModelImageCount];
};

// AQCInitialize with the loose preset and AQCCreateInstance; false, with
// nothing left to free, when either fails.
bool StartLoose(const Views& views, AqcGlobal** global, AqcInstance** instance) {
  *global = nullptr;
  *instance = nullptr;
  if (AQCInitialize(global, views.images, Corvane::SoundUtility::kAqcPresetLoose) == 0 &&
      AQCCreateInstance(*global, instance) == 0) {
    return true;
  }
  if (*global != nullptr) AQCUninitialize(*global);
  *global = nullptr;
  return false;
}

void BM_AqcCheckLoose(benchmark::State& state) {
  const auto seconds = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t>& pcm = Pcm(seconds);
  if (pcm.empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  const Images im = LoadImages();
  if (im.vad.empty() || im.modelSet.empty() || im.svm.empty()) {
    state.SkipWithError("a shipped image is missing from " AVU_SOURCE_DIR "/resource");
    return;
  }
  EngineInitParam block = HeapEngineBlock::Block();
  AqcSetInitBlock(&block);
  const Views views(im);
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
  if (!StartLoose(views, &global, &instance)) {
    state.SkipWithError("the engine did not start");
    AqcSetInitBlock(nullptr);
    return;
  }
  std::vector<AqcResultItem> last;
  double cpu = 0.0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    int32_t failedCall = AQCStart(instance);
    for (size_t at = 0; at < pcm.size() && failedCall == 0; at += kWriteBytes) {
      const auto n = static_cast<int32_t>(std::min(kWriteBytes, pcm.size() - at));
      const int32_t status = at == 0 ? 0 : (at + static_cast<size_t>(n) == pcm.size() ? 2 : 1);
      const AqcAudioData chunk{pcm.data() + at, n, 0, status};
      failedCall = AQCAudioWrite(instance, &chunk);
    }
    AqcResult* result = nullptr;
    if (failedCall == 0) failedCall = AQCGetResult(instance, &result);
    last.clear();
    if (failedCall == 0 && result != nullptr) {
      for (uint16_t i = 0; i < result->nCnt; ++i) last.push_back(*result->items[i]);
    }
    AQCStop(instance);
    cpu += CpuSeconds() - before;
    if (failedCall != 0) {
      state.SkipWithError(("an AQC call failed with " + std::to_string(failedCall)).c_str());
      break;
    }
  }
  const double audio = static_cast<double>(seconds) * static_cast<double>(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["x_realtime_cpu"] = cpu > 0.0 ? audio / cpu : 0.0;
  state.counters["items"] = static_cast<double>(last.size());
  state.counters["failed"] = static_cast<double>(
      std::count_if(last.begin(), last.end(), [](const AqcResultItem& r) { return r.code != kAqcCheckPassed; }));
  state.counters["network_shipped"] = im.networkShipped ? 1 : 0;
  LastCodes()[seconds] = last;
  AQCDestoryInstance(global, instance);
  AQCUninitialize(global);
  AqcSetInitBlock(nullptr);
}
BENCHMARK(BM_AqcCheckLoose)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// What the runs above leave out: AQCInitialize with the four images and the
// loose preset, AQCCreateInstance, AQCDestoryInstance and AQCUninitialize.
void BM_AqcSetUpAndTearDown(benchmark::State& state) {
  const Images im = LoadImages();
  EngineInitParam block = HeapEngineBlock::Block();
  AqcSetInitBlock(&block);
  const Views views(im);
  for (auto _ : state) {
    AqcGlobal* global = nullptr;
    AqcInstance* instance = nullptr;
    if (!StartLoose(views, &global, &instance)) {
      state.SkipWithError("the engine did not start");
      break;
    }
    AQCDestoryInstance(global, instance);
    AQCUninitialize(global);
  }
  AqcSetInitBlock(nullptr);
}
BENCHMARK(BM_AqcSetUpAndTearDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [seconds, items] : LastCodes()) {
    std::printf("[ result ] %zu s:", seconds);
    for (const AqcResultItem& r : items) std::printf(" slot %d code %d (%d, %d);", r.slot, r.code, r.value, r.value2);
    std::printf("\n");
  }
  return 0;
}
