// The grammar compile of a 64-word paper text (the first 64 words of
// tests/data/papers/morning-walk.txt, ended with a full stop), on a
// front-end over the committed CMU subset and letter-to-sound trees. The
// text is longer than the 256 bytes of one API append, so the block allows
// 512 bytes in its one append; the word budget is the API's 64. Goal: at
// most 20 ms a compile on one core.
//   BM_GrmCompileText: begin, append and compile (the front-end's reading
//                      of the text included);
//   BM_GrmCompileEnd:  the compile alone (begin and append untimed).
// Counters: the peak heap bytes of a run above the idle instance (every
// block comes from the allocator: the work area, the output block, the
// scratch blocks of the text words and the held copy, each with the heap's
// header and alignment slack), the compiled grammar's bytes, its words and
// its network's nodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/evaluation/YatGrmCompileKit.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "tools/cmulex/CmuImport.h"

namespace {

using namespace Corvane::Evaluation;

std::string PaperText() {
  std::ifstream in(AVU_PAPERS_DIR "/morning-walk.txt");
  std::string word, text;
  for (int n = 0; n < 64 && (in >> word); ++n) text += (text.empty() ? "" : " ") + word;
  while (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  return text + ".";
}

// What both benchmarks run on: the package (which the compiler's image
// points into, so it lives as long as the compiler), the paper text and its
// one append, and the instance with its layer.
struct Run {
  std::vector<uint8_t> package;
  std::string text;
  std::unique_ptr<YatGrmKit::Compiler> compiler;
  YatGrmBlock block = YatGrmKit::ReadTextBlock(512, 64);
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

bool Setup(benchmark::State& state, Run* run) {
  Corvane::Tools::CmuPackageReport report;
  std::string error, warning;
  if (!Corvane::Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &run->package, &report, &error,
                                                &warning)) {
    state.SkipWithError(("no package: " + error).c_str());
    return false;
  }
  run->text = PaperText();
  if (run->text.size() < 64 || run->text.size() > 512) {
    state.SkipWithError("the paper text is missing");
    return false;
  }
  run->compiler = std::make_unique<YatGrmKit::Compiler>(run->package);
  if (!run->compiler->ok) {
    state.SkipWithError("the instance could not be made");
    return false;
  }
  run->bytes = reinterpret_cast<const uint8_t*>(run->text.data());
  run->size = static_cast<uint32_t>(run->text.size());
  return true;
}

void Report(benchmark::State& state, YatGrmKit::Compiler& c, uint64_t peakAbove) {
  YatGrmView v;
  if (YatGrmValidate(c.layer.heldGrammar, c.layer.heldGrammarBytes, YatGrmLimits{YatGrmKit::kKitModels}, &v) !=
      qvORVU_OK) {
    state.SkipWithError("the compiled grammar is not valid");
    return;
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peakAbove);
  state.counters["grammar_bytes"] = v.totalSize;
  state.counters["words"] = v.wordCount;
  state.counters["nodes"] = v.nodeCount;
}

void BM_GrmCompileText(benchmark::State& state) {
  Run run;
  if (!Setup(state, &run)) return;
  YatGrmKit::Compiler& c = *run.compiler;
  uint64_t peakAbove = 0;
  for (auto _ : state) {
    const uint64_t idle = c.heap.liveBytes;
    c.heap.peakBytes = idle;
    const YatGrmKit::Compiler::Result r = c.Compile(run.bytes, run.size, run.block);
    if (r.end != qvORVU_OK) {
      state.SkipWithError(("compile failed: " + std::to_string(r.append) + "/" + std::to_string(r.end)).c_str());
      return;
    }
    if (c.heap.peakBytes - idle > peakAbove) peakAbove = c.heap.peakBytes - idle;
  }
  Report(state, c, peakAbove);
}

void BM_GrmCompileEnd(benchmark::State& state) {
  Run run;
  if (!Setup(state, &run)) return;
  YatGrmKit::Compiler& c = *run.compiler;
  uint64_t peakAbove = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t idle = c.heap.liveBytes;
    c.heap.peakBytes = idle;
    const OrvuCode begin = YatGrmBegin(&c.layer, &run.block);
    const OrvuCode append = YATGrammarAppend(&c.layer, run.bytes, run.size);
    state.ResumeTiming();
    const OrvuCode end = YatGrmEnd(&c.layer, &c.table, 0);
    if (begin != qvORVU_OK || append != qvORVU_OK || end != qvORVU_OK) {
      state.SkipWithError("compile failed");
      return;
    }
    if (c.heap.peakBytes - idle > peakAbove) peakAbove = c.heap.peakBytes - idle;
  }
  Report(state, c, peakAbove);
}

BENCHMARK(BM_GrmCompileText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrmCompileEnd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
