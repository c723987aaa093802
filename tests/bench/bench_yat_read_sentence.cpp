// The read-sentence mode (mode 1, the built-in mode table) end to end
// through the ORVU API on espeak-ng readings (the fixture of
// tools/fixtures/make-readsent-bench-fixture.sh, read slowly, sentence by
// sentence):
//   BM_YatReadSentence/0: a 10 s reading of 26 words;
//   BM_YatReadSentence/1: a 25 s reading of the 64-word text (the word
//                         budget of one compile).
// Model: a generated acoustic package of a trained model's size, 1400
// three-state models (4200 states of 8 mixtures each) drawn around the
// front-end's own features of the reading, the triphone table spreading
// the triphones over all models, and the generator's default scoring
// resources (score models, thresholds, candidate lists of at most 10
// codes). Dictionary: the CMU subset with the letter-to-sound trees.
// Measured on this process's CPU clock, per iteration on a fresh instance
// (create, compile and start outside the time): from the first 3200-byte
// audio block (steps until the front-end waits for more after each) to
// OrvuGetAllScore, and apart the time from OrvuEndAudio to the scores.
//   BM_PocketsphinxFsg/K: beside it, Debian's pocketsphinx_continuous with
//                         its en-us model and a JSGF grammar of the same
//                         text on the same audio (its CPU time, start-up
//                         included; its "TOTAL fsg" line has the decode
//                         alone), skipped as "not installed" without it.
// Goals: at least 10 x real time on one core, at most 0.5 s from
// OrvuEndAudio to the scores.
// Counters: x_realtime, end_to_scores_ms, the frames of audio, whether the
// session ended before the end of audio (it should not: the tail silence
// is shorter than the silence wait), whether the scoring rejected the
// reading, and the scores of the last run. The drawn model knows nothing
// of speech, so its scores mean nothing and the reject rule may well turn
// the reading down; every step still runs (a rejected scoring writes all
// its scores). A step error skips the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchCpuClock.h"
#include "BenchRandomModel.h"
#include "BenchSpeechWav.h"
#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/ScoringSectionWriter.h"
#include "tools/cmulex/CmuImport.h"
#include "tools/tonephone/ToneFrontRun.h"

namespace {

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;
namespace Tools = Corvane::Tools;

using BenchRandomModel::FrontScales;
using BenchRandomModel::kModels;
constexpr uint32_t kBlockSamples = 1600;  // 3200 bytes
constexpr uint32_t kStepGuard = 1000000;

struct Clip {
  const char* name;
  double seconds;
};
const Clip kClips[2] = {{"reading-26w-10s", 10.0}, {"reading-64w-25s", 25.0}};

std::string TextOf(const std::string& name) {
  std::ifstream in(std::string(AVU_READSENT_DATA_DIR) + "/" + name + ".txt");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("text: ", 0) == 0) return line.substr(6);
  return {};
}

// The front-end configuration of the model: every value taken whole.
// The benchmark model with the default scoring resources.
Tools::AcousticModelDescription MakeModel(const std::vector<int16_t>& features) {
  Tools::AcousticModelDescription d = BenchRandomModel::Make(features);
  Tools::UseScoringResources(&d, Tools::DefaultScoringResources());
  return d;
}

struct Fixture {
  std::string error;
  std::vector<int16_t> audio;
  std::string text;
  std::vector<uint8_t> acoustic;
  std::vector<uint8_t> dictionary;
};

const Fixture& Shared(uint32_t clip) {
  static Fixture fixtures[2];
  static bool made[2] = {false, false};
  Fixture& f = fixtures[clip];
  if (made[clip]) return f;
  made[clip] = true;
  const Clip& c = kClips[clip];
  f.audio = BenchSpeechWav::ReadSamples(std::string(AVU_READSENT_DATA_DIR) + "/" + c.name + ".wav");
  f.text = TextOf(c.name);
  if (f.audio.size() != static_cast<size_t>(c.seconds * 16000) || f.text.empty()) {
    f.error = std::string("the reading fixture ") + c.name + " is missing";
    return f;
  }
  Tools::AcousticModelDescription scales;
  FrontScales(&scales);
  std::vector<uint8_t> config = Tools::WriteModelSetSection(scales);
  config.resize(Tools::kAcousticHeaderBytes);
  Tools::ToneFrontResult front;
  if (!Tools::RunToneFront(config, f.audio, &front, &f.error) || front.frameCount == 0) {
    if (f.error.empty()) f.error = "no features";
    return f;
  }
  f.acoustic = Tools::WriteAcousticPackage(MakeModel(front.features));
  Tools::CmuPackageReport report;
  std::string warning;
  if (!Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &f.dictionary, &report, &f.error, &warning))
    f.error = "no dictionary: " + f.error;
  return f;
}

void BM_YatReadSentence(benchmark::State& state) {
  const uint32_t clip = static_cast<uint32_t>(state.range(0));
  const Fixture& x = Shared(clip);
  if (!x.error.empty()) {
    state.SkipWithError(x.error.c_str());
    return;
  }
  double endToScores = 0;
  bool endedEarly = false;
  OrvuScore score{};
  OrvuCode scoreCode = 0;
  uint32_t frames = 0;
  for (auto _ : state) {
    EvalTestHost host;
    MemPackage acoustic{x.acoustic};
    MemPackage dictionary{x.dictionary};
    OrvuResource resources[2] = {acoustic.Resource(), dictionary.Resource()};
    OrvuInitBlock block = host.Block(true, false);
    block.pResources = resources;
    OrvuInstance* h = nullptr;
    const void* grammar = nullptr;
    uint32_t grammarBytes = 0;
    if (OrvuCreate(&block, &h) != qvORVU_OK || OrvuGrmBegin(h) != qvORVU_OK ||
        OrvuGrmAppend(h, x.text.data(), static_cast<uint32_t>(x.text.size())) != qvORVU_OK ||
        OrvuGrmEnd(h, &grammar, &grammarBytes) != qvORVU_OK || OrvuStart(h, nullptr, 0) != qvORVU_OK) {
      if (h != nullptr) OrvuDestroy(h);
      state.SkipWithError("create, compile or start failed");
      break;
    }
    bool failed = false;
    auto stepUntilHungry = [&]() {
      for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
        const OrvuCode code = OrvuRunStep(h);
        if (code == qvORVU_BUFFEREMPTY) return;
        if ((code & 0x80000000u) != 0 && code != qvORVU_REJECT) {
          failed = true;
          return;
        }
      }
    };
    const double start = BenchCpuClock::CpuSeconds();
    const std::vector<int16_t>& s = x.audio;
    for (size_t at = 0; at < s.size() && h->nState != kOrvuStateResultReady && !failed; at += kBlockSamples) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlockSamples, s.size() - at));
      OrvuCode code = OrvuAppendAudio(h, s.data() + at, n);
      if (code == qvORVU_BUFFERFULL) {
        stepUntilHungry();
        code = OrvuAppendAudio(h, s.data() + at, n);
      }
      if (code != qvORVU_OK) failed = true;
      stepUntilHungry();
    }
    const double end = BenchCpuClock::CpuSeconds();
    endedEarly = h->nState == kOrvuStateResultReady;
    if (!endedEarly && OrvuEndAudio(h) != qvORVU_OK) failed = true;
    stepUntilHungry();
    const OrvuUnitIndex whole = {kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
    scoreCode = OrvuGetAllScore(h, &whole, &score);
    const double done = BenchCpuClock::CpuSeconds();
    state.SetIterationTime(done - start);
    endToScores = done - end;
    OrvuDestroy(h);
    if (failed || (scoreCode != qvORVU_OK && scoreCode != qvORVU_REJECT)) {
      state.SkipWithError(("the evaluation failed: score code " + std::to_string(scoreCode)).c_str());
      break;
    }
    frames = static_cast<uint32_t>(s.size() / 160);
  }
  const double seconds = kClips[clip].seconds;
  state.SetLabel(kClips[clip].name);
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["end_to_scores_ms"] = endToScores * 1000.0;
  state.counters["frames"] = frames;
  state.counters["ended_before_end_audio"] = endedEarly ? 1 : 0;
  state.counters["rejected"] = scoreCode == qvORVU_REJECT ? 1 : 0;
  state.counters["oral"] = score.nOralScore;
  state.counters["correct"] = score.nCorrectScore;
  state.counters["fluency"] = score.nFluencyScore;
  state.counters["rate"] = score.nRateScore;
  state.counters["rate_dtw"] = score.nRateDtwScore;
}
BENCHMARK(BM_YatReadSentence)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
  const uint32_t clip = static_cast<uint32_t>(state.range(0));
  const std::string model = PocketsphinxModel();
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
  char folder[] = "/tmp/avu_bench_yat_read_sentence_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string words;
  for (char c : TextOf(kClips[clip].name))
    if (c != ',' && c != '.') words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string jsgf = std::string(folder) + "/sentence.jsgf";
  const std::string log = std::string(folder) + "/log.txt";
  {
    std::ofstream g(jsgf);
    g << "#JSGF V1.0;\ngrammar sentence;\npublic <sentence> = " << words << ";\n";
  }
  const std::string wav = std::string(AVU_READSENT_DATA_DIR) + "/" + kClips[clip].name + ".wav";
  const std::vector<std::string> command = {"pocketsphinx_continuous", "-hmm", hmm, "-dict", dict,
                                            "-jsgf", jsgf, "-infile", wav};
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
  state.counters["x_realtime"] = benchmark::Counter(kClips[clip].seconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PocketsphinxFsg)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
