// TfeLexLookup over every spelling of the full CMU lexicon: the package is
// imported from the fetched dictionary (the path AVU_CMU_DICT, or the
// environment variable of that name), opened once, and each iteration looks
// up every lexicon and exception spelling. Goal: at least 200 000 lookups a
// second on one core. The counter gives the lookups per second, the label
// the spellings and the matches they found.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCmuPackage.h"
#include "BenchCpuClock.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "tests/fuzz/FuzzPackageImage.h"
#include "evaluation/core/YatArena.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "tools/cmulex/CmuImport.h"

namespace {

using namespace Corvane::TextFrontEnd;

void BM_TfeLexLookupCmu(benchmark::State& state) {
  const std::string dictPath = BenchCmuPackage::DictPath();
  std::vector<uint8_t> package;
  if (!BenchCmuPackage::Build(state, dictPath, "", &package)) return;
  std::vector<std::string> spellings;
  {
    std::vector<Corvane::Tools::CmuEntry> entries;
    uint32_t bad = 0;
    if (!Corvane::Tools::ReadCmuDict(dictPath, &entries, &bad)) {
      state.SkipWithError("the CMU dictionary cannot be read");
      return;
    }
    const Corvane::Tools::CmuImportResult import = Corvane::Tools::CmuImport(entries, bad);
    for (const auto& e : import.lexicon) spellings.push_back(e.spelling);
    for (const auto& e : import.exceptions) spellings.push_back(e.spelling);
  }

  fuzzimage::Image image{package.data(), package.size()};
  Corvane::SoundUtility::OrvuResource resource{};
  resource.hFile = &image;
  resource.pfnRead = fuzzimage::ReadImage;
  std::vector<uint64_t> block(1 << 13);
  Corvane::Evaluation::ResEnv* env = Corvane::Evaluation::YatArenaInit(block.data(), 8 * (1 << 13));
  Corvane::Evaluation::ResCache cache{};
  Corvane::Evaluation::ResCacheInit(&cache, &resource, 0);
  Corvane::Evaluation::ResPackageSet* set = Corvane::Evaluation::ResOpenStream(env, &cache);
  TfeEnglishLexicon lexicon{};
  if (set == nullptr || !TfeEnglishLexiconOpen(env, &lexicon, set) || lexicon.lexicon == nullptr) {
    state.SkipWithError("the imported package does not open");
    return;
  }
  uint64_t lookups = 0;
  uint64_t matches = 0;
  TfeLexMatch found[kTfeLexMaxMatches];
  const double cpuBefore = BenchCpuClock::CpuSeconds();
  for (auto _ : state) {
    for (const std::string& s : spellings) {
      matches += TfeLexLookup(env, &lexicon, reinterpret_cast<const uint8_t*>(s.data()),
                              static_cast<uint32_t>(s.size()), found);
    }
    lookups += spellings.size();
    benchmark::DoNotOptimize(found);
  }
  const double cpu = BenchCpuClock::CpuSeconds() - cpuBefore;
  TfeEnglishLexiconClose(env, &lexicon);
  Corvane::Evaluation::ResCloseStream(env, set);
  state.counters["lookups_per_s"] = benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate);
  const uint64_t passes = lookups / (spellings.empty() ? 1 : spellings.size());
  state.SetLabel(std::to_string(spellings.size()) + " spellings, " +
                 std::to_string(passes == 0 ? 0 : matches / passes) + " matches a pass");
  if (cpu > 0) std::printf("TfeLexLookup: %.0f lookups per CPU second (goal 200000)\n", lookups / cpu);
}

BENCHMARK(BM_TfeLexLookupCmu)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
