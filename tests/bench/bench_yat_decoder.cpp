// The decoder over a 10-second reading of a 30-word sentence (the fixture
// of tools/fixtures/make-decoder-bench-fixture.sh), aligned against that
// sentence's compiled read-text network (kind 1) with a generated acoustic
// model of 1400 three-state models (4200 states of 8 mixtures each): the
// triphone table spreads the network's triphone nodes over all models.
// Beam 200 nats (1638400 Q13), maxActive 200, fallback on.
//   BM_YatDecoder/K:      the decoder alone (decoder kind K: 0 alignment,
//                         1 with reading tracking) over the features the
//                         front-end made of the audio beforehand;
//   BM_YatFrontDecoder/K: the front-end (16 kHz, endpoint detector off,
//                         100 ms appends) feeding the decoder frame by frame;
//   BM_PocketsphinxFsg:   when pocketsphinx_continuous and its en-us model
//                         are installed, it decodes the same audio with a
//                         one-sentence JSGF grammar; its "TOTAL fsg ...
//                         xRT" line and its CPU time are reported, else the
//                         run is skipped as "not installed".
// Goal: the decoder alone at least 20 x real time on one core.
// Counters: x_realtime (seconds of audio per second of CPU), the peak heap
// bytes of a stream above the idle instance with its model set loaded
// (every block comes from a counting allocator), the model set's bytes,
// the frames and segments decoded and the network's nodes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchCpuClock.h"
#include "BenchRandomModel.h"
#include "BenchSpeechWav.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/frontend/YatFront.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "tests/evaluation/YatGrmCompileKit.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/cmulex/CmuImport.h"

namespace {

using namespace Corvane::Evaluation;
namespace Tools = Corvane::Tools;

constexpr double kAudioSeconds = 10.0;
using BenchRandomModel::FrontScales;
using BenchRandomModel::kModels;
constexpr uint32_t kBlockSamples = 1600;

const char* const kSentence =
    "Every morning my grandmother takes a long walk near the river and carries a small bag of bread for the "
    "birds, and the ducks in the river know her well.";

// The front-end configuration of the model: every value taken whole
// (scale 32767 Q15, shift 17 as the front-end's own benchmark uses).
// The front-end's features of the audio (endpoint detector off).
bool RunFront(YatFront* front, const std::vector<int16_t>& audio, std::vector<uint16_t>* contour,
              std::vector<int16_t>* features, YatDecoder* decoder, OrvuCode* decodeCode) {
  YatFrontSetSampleRate(front, 16000);
  YatFrontSetVad(front, false);
  if (YatFrontReset(front, contour->data(), static_cast<uint32_t>(contour->size())) != qvORVU_OK) return false;
  YatFeatureOut out;
  auto take = [&]() {
    while (YatFrontReadFeature(front, &out) == qvORVU_OK) {
      if (features != nullptr) features->insert(features->end(), out.v, out.v + kYatFeatureDims);
      if (decoder != nullptr && *decodeCode == qvORVU_OK) *decodeCode = YatDecFtrAppend(out.v, decoder);
    }
  };
  for (size_t at = 0; at < audio.size(); at += kBlockSamples) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(kBlockSamples, audio.size() - at));
    if (YatFrontAppendAudio(front, audio.data() + at, n) != qvORVU_OK) return false;
    while (YatFrontDrain(front) != qvORVU_OK) {
    }
    take();
  }
  YatFrontEndAudio(front);
  while (YatFrontDrain(front) != qvORVU_DONE) {
  }
  take();
  return true;
}


// Everything the runs share, made once.
struct Fixture {
  std::string error;
  std::vector<int16_t> audio;
  std::vector<uint8_t> package;
  std::unique_ptr<YatGrmKit::Compiler> compiler;
  std::vector<uint8_t> grammar;
  std::vector<int16_t> features;
  YatModelSet* set = nullptr;
  uint8_t frontConfig[kYatFrontConfigBytes] = {};
  uint64_t setBytes = 0;
  uint32_t nodes = 0;
};

YatFront* NewFront(Fixture& x) {
  YatFront* front = new (x.compiler->instance->frontEndArea) YatFront;
  if (YatFrontCreate(front, &x.compiler->instance->core, x.frontConfig) != qvORVU_OK) return nullptr;
  return front;
}

Fixture& Shared() {
  static Fixture x = [] {
    Fixture f;
    f.audio = BenchSpeechWav::ReadSamples(AVU_DECODER_DATA_DIR "/reading-30w.wav");
    if (f.audio.size() != 160000) {
      f.error = "the reading fixture is missing";
      return f;
    }
    Tools::CmuPackageReport report;
    std::string error, warning;
    if (!Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &f.package, &report, &error, &warning)) {
      f.error = "no package: " + error;
      return f;
    }
    f.compiler = std::make_unique<YatGrmKit::Compiler>(f.package);
    if (!f.compiler->ok) {
      f.error = "no instance";
      return f;
    }
    // Features first with a placeholder configuration of the same scales.
    Tools::AcousticModelDescription probe;
    FrontScales(&probe);
    probe.models.resize(1);
    probe.states.resize(1);
    probe.mixtures.resize(1);
    std::vector<uint8_t> section = Tools::WriteModelSetSection(probe);
    std::memcpy(f.frontConfig, section.data(), kYatFrontConfigBytes);
    std::vector<uint16_t> contour(1100);
    YatFront* front = NewFront(f);
    OrvuCode unused = qvORVU_OK;
    if (front == nullptr || !RunFront(front, f.audio, &contour, &f.features, nullptr, &unused)) {
      f.error = "the front-end failed";
      return f;
    }
    YatFrontDestroy(front);

    const Tools::AcousticModelDescription model = BenchRandomModel::Make(f.features);
    section = Tools::WriteModelSetSection(model);
    std::memcpy(f.frontConfig, section.data(), kYatFrontConfigBytes);
    const uint64_t idle = f.compiler->heap.liveBytes;
    if (YatModelSetLoad(&f.compiler->instance->core, section.data(), static_cast<uint32_t>(section.size()), &f.set) !=
        qvORVU_OK) {
      f.error = "the model set was refused";
      return f;
    }
    f.setBytes = f.compiler->heap.liveBytes - idle;
    f.compiler->triphones = model.triphones;
    f.compiler->table.entries = f.compiler->triphones.data();
    f.compiler->table.modelCount = kModels;
    const YatGrmKit::Compiler::Result r =
        f.compiler->Compile(reinterpret_cast<const uint8_t*>(kSentence), static_cast<uint32_t>(std::strlen(kSentence)));
    if (r.end != qvORVU_OK) {
      f.error = "the sentence did not compile";
      return f;
    }
    const uint8_t* g = f.compiler->layer.heldGrammar;
    f.grammar.assign(g, g + f.compiler->layer.heldGrammarBytes);
    YatGrmView v;
    if (YatGrmValidate(f.grammar.data(), static_cast<uint32_t>(f.grammar.size()), YatGrmLimits{kModels}, &v) !=
        qvORVU_OK) {
      f.error = "the compiled grammar is not valid";
      return f;
    }
    f.nodes = v.nodeCount;
    return f;
  }();
  return x;
}

// The shared fixture, or null when it could not be built (the benchmark is
// then skipped with the reason).
Fixture* SharedOrSkip(benchmark::State& state) {
  Fixture& x = Shared();
  if (!x.error.empty()) {
    state.SkipWithError(x.error.c_str());
    return nullptr;
  }
  return &x;
}

// The frames of the precomputed feature store.
uint32_t StoreFrames(const Fixture& x) { return static_cast<uint32_t>(x.features.size() / kYatFeatureDims); }

// The search of one run: decoder kind state.range(0) over every frame of
// the precomputed feature store (the store the modes read).
YatDecodeParams Settings(benchmark::State& state, Fixture& x) {
  YatDecodeParams p{};
  p.kind = static_cast<uint16_t>(state.range(0));
  p.maxActive = 200;
  p.beam = kYatBeamDefault;
  p.maxFrames = StoreFrames(x);
  p.fallback = 1;
  p.features = x.features.data();
  p.models = x.set;
  return p;
}

void Report(benchmark::State& state, Fixture& x, uint64_t peak, uint32_t frames, uint32_t segments, double cpu) {
  state.counters["x_realtime"] = kAudioSeconds * static_cast<double>(state.iterations()) / cpu;
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["model_set_bytes"] = static_cast<double>(x.setBytes);
  state.counters["frames"] = frames;
  state.counters["segments"] = segments;
  state.counters["nodes"] = x.nodes;
}

void BM_YatDecoder(benchmark::State& state) {
  Fixture* shared = SharedOrSkip(state);
  if (shared == nullptr) return;
  Fixture& x = *shared;
  const uint32_t frames = StoreFrames(x);
  YatDecoder d{};
  if (YatDecCreate(&d, &x.compiler->instance->core) != qvORVU_OK) {
    state.SkipWithError("no decoder");
    return;
  }
  const YatDecodeParams p = Settings(state, x);
  uint64_t peak = 0;
  uint32_t decoded = 0;
  double cpu = 0;
  uint64_t active = 0;
  for (auto _ : state) {
    active = 0;
    const uint64_t idle = x.compiler->heap.liveBytes;
    x.compiler->heap.peakBytes = idle;
    const double start = BenchCpuClock::CpuSeconds();
    OrvuCode code = YatDecFtrBegin(&d, x.grammar.data(), static_cast<uint32_t>(x.grammar.size()), &p);
    decoded = 0;
    for (uint32_t f = 0; f < frames && code == qvORVU_OK; ++f) {
      code = YatDecFtrAppend(x.features.data() + static_cast<size_t>(f) * kYatFeatureDims, &d);
      if (code == qvORVU_OK) ++decoded;
      active += d.search->instances.activeCount;
    }
    const OrvuCode end = YatDecFtrEnd(&d);
    cpu += BenchCpuClock::CpuSeconds() - start;
    if (code != qvORVU_OK || end != qvORVU_OK) {
      state.SkipWithError(("decoding failed: " + std::to_string(code) + "/" + std::to_string(end)).c_str());
      break;
    }
    peak = std::max<uint64_t>(peak, x.compiler->heap.peakBytes - idle);
  }
  Report(state, x, peak, decoded, d.resultCount, cpu);
  // The network's distinct models (each of 3 states) and the active nodes
  // of a frame on average (the last stream).
  std::vector<bool> seen(kModels, false);
  uint32_t models = 0;
  for (uint32_t n = 0; n < d.search->nodeCount; ++n) {
    const int16_t m = d.search->nodes[n].model;
    if (m >= 0 && !seen[static_cast<uint32_t>(m)]) {
      seen[static_cast<uint32_t>(m)] = true;
      ++models;
    }
  }
  state.counters["network_models"] = models;
  state.counters["mean_active"] = decoded == 0 ? 0.0 : static_cast<double>(active) / decoded;
  YatDecDestroy(&d);
}
BENCHMARK(BM_YatDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_YatFrontDecoder(benchmark::State& state) {
  Fixture* shared = SharedOrSkip(state);
  if (shared == nullptr) return;
  Fixture& x = *shared;
  YatDecoder d{};
  YatFront* front = NewFront(x);
  if (front == nullptr || YatDecCreate(&d, &x.compiler->instance->core) != qvORVU_OK) {
    state.SkipWithError("no front-end or decoder");
    return;
  }
  std::vector<uint16_t> contour(1100);
  // The store the modes read: the precomputed features (the same values).
  const YatDecodeParams p = Settings(state, x);
  uint64_t peak = 0;
  double cpu = 0;
  uint32_t decoded = 0;
  for (auto _ : state) {
    const uint64_t idle = x.compiler->heap.liveBytes;
    x.compiler->heap.peakBytes = idle;
    const double start = BenchCpuClock::CpuSeconds();
    OrvuCode code = YatDecFtrBegin(&d, x.grammar.data(), static_cast<uint32_t>(x.grammar.size()), &p);
    const bool ran = code == qvORVU_OK && RunFront(front, x.audio, &contour, nullptr, &d, &code);
    const OrvuCode end = YatDecFtrEnd(&d);
    cpu += BenchCpuClock::CpuSeconds() - start;
    if (!ran || code != qvORVU_OK || end != qvORVU_OK) {
      state.SkipWithError(("decoding failed: " + std::to_string(code) + "/" + std::to_string(end)).c_str());
      break;
    }
    decoded = d.search->frame;
    peak = std::max<uint64_t>(peak, x.compiler->heap.peakBytes - idle);
  }
  Report(state, x, peak, decoded, d.resultCount, cpu);
  YatDecDestroy(&d);
  YatFrontDestroy(front);
}
BENCHMARK(BM_YatFrontDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The installed en-us model of Debian's pocketsphinx-en-us, if any.
std::string PocketsphinxModel() {
  for (const char* dir : {"/usr/share/pocketsphinx/model/en-us", "/usr/share/pocketsphinx/model/en-us/en-us"}) {
    const std::string hmm = std::string(dir) + "/en-us";
    if (access((hmm + "/mdef").c_str(), R_OK) == 0) return dir;
    if (access((std::string(dir) + "/mdef").c_str(), R_OK) == 0) return std::string(dir) + "|flat";
  }
  return {};
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

void BM_PocketsphinxFsg(benchmark::State& state) {
  std::string model = PocketsphinxModel();
  if (!OnPath("pocketsphinx_continuous") || model.empty()) {
    std::printf("pocketsphinx_continuous with the en-us model: not installed\n");
    state.SkipWithError("pocketsphinx_continuous or its en-us model: not installed");
    return;
  }
  std::string hmm, dict;
  const size_t bar = model.find('|');
  if (bar == std::string::npos) {
    hmm = model + "/en-us";
    dict = model + "/cmudict-en-us.dict";
  } else {
    hmm = model.substr(0, bar);
    dict = hmm + "/../cmudict-en-us.dict";
  }
  char folder[] = "/tmp/avu_bench_yat_decoder_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string words;
  for (const char* c = kSentence; *c != 0; ++c)
    if (*c != ',' && *c != '.') words += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  const std::string jsgf = std::string(folder) + "/sentence.jsgf";
  const std::string log = std::string(folder) + "/log.txt";
  {
    std::ofstream g(jsgf);
    g << "#JSGF V1.0;\ngrammar sentence;\npublic <sentence> = " << words << ";\n";
  }
  const std::vector<std::string> command = {"pocketsphinx_continuous", "-hmm", hmm, "-dict", dict, "-jsgf", jsgf,
                                            "-infile", AVU_DECODER_DATA_DIR "/reading-30w.wav"};
  std::string total;
  for (auto _ : state) {
    const double before = BenchChildProcess::ChildCpuSeconds();
    if (!BenchChildProcess::Run(command, log)) {
      state.SkipWithError("pocketsphinx_continuous failed");
      break;
    }
    state.SetIterationTime(BenchChildProcess::ChildCpuSeconds() - before);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
      if (line.find("TOTAL fsg") != std::string::npos) total = line;
  }
  std::printf("pocketsphinx: %s\n", total.empty() ? "(no TOTAL fsg line)" : total.c_str());
  state.SetLabel(total);
  state.counters["x_realtime"] = benchmark::Counter(kAudioSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  std::remove(jsgf.c_str());
  std::remove(log.c_str());
  rmdir(folder);
}
BENCHMARK(BM_PocketsphinxFsg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
