// Words pronounced by rule: every run of letters of the 1,000-word English
// text goes through TfeRuleWord (spell check, letter trees, syllables and
// the stress tree) into a chunk that is cleared whenever it is full. The
// models are the committed trained trees (tools/cmulex/data/english-lts.pkg)
// when they are there, else none (the label says which). Goal: at least
// 50,000 words a second on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/TfeImageInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePronWork.h"
#include "textfrontend/english/TfeRuleWord.h"
#include "tools/cmulex/LtsTreesFile.h"
#include "tools/dictkit/DictKit.h"

namespace {

using namespace Corvane::TextFrontEnd;

// A file that cannot be opened gives an empty string, which the caller tests for; binary mode
// keeps the bytes as they are on disk.
std::string ReadText() {
  std::ifstream in(AVU_TFE_DATA_DIR "/english-1000.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ASCII letters only, whatever the locale, so an apostrophe, a digit or a hyphen ends a word.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void BM_TfeRuleWord(benchmark::State& state) {
  const std::string text = ReadText();
  if (text.empty()) {
    state.SkipWithError("tests/data/tfe/english-1000.txt is missing");
    return;
  }
  // The runs of letters: {start, length}.
  std::vector<std::pair<uint32_t, uint32_t>> words;
  // Each pass either skips one non-letter or takes a whole run, so i always advances. For "It's 5"
  // the runs are {0, 2} and {3, 1}.
  for (uint32_t i = 0; i < text.size();) {
    if (!IsLetter(text[i])) {
      ++i;
      continue;
    }
    uint32_t end = i;
    while (end < text.size() && IsLetter(text[end])) ++end;
    words.emplace_back(i, end - i);
    i = end;
  }

  Corvane::Tools::DictKit kit;
  kit.MainSection();
  std::vector<Corvane::Tools::LtsTreeSection> trees;
  std::string error;
  // A failed load does not stop the benchmark: the error text goes into the label instead.
  const bool trained = Corvane::Tools::LoadLtsTreeSections(AVU_LTS_TREES, &trees, &error);
  for (const auto& section : trees) kit.Section(section.guid, section.bytes);
  const std::vector<uint8_t> package = kit.Build();
  tfeimage::Created created(package.data(), package.size());
  if (created.code != 0) {
    state.SkipWithError("the front-end could not be made");
    return;
  }
  TfeInstance* instance = created.instance;
  ResEnv* env = instance->pEnv;
  // The lexicon is opened on the instance's own environment and packages, so it has to be closed
  // before TfeDestroy.
  TfeEnglishLexicon lexicon{};
  if (!TfeEnglishLexiconOpen(env, &lexicon, instance->pPackages)) {
    TfeDestroy(instance);
    state.SkipWithError("the models could not be opened");
    return;
  }
  auto work = std::make_unique<TfePronWork>();
  std::memset(work.get(), 0, sizeof(TfePronWork));
  // The work area points into text without copying it, so text must stay alive and unchanged
  // through the timed loop.
  work->line = reinterpret_cast<const uint8_t*>(text.data());
  work->lineBytes = static_cast<uint32_t>(text.size());
  work->mode = kTfePronModeAuto;
  TfePronClearChunk(work.get());

  uint64_t spelled = 0;
  for (auto _ : state) {
    // Restarted each pass, so the label shows the count of one pass and not a sum over the
    // iterations.
    spelled = 0;
    for (const auto& w : words) {
      const uint8_t* letters = work->line + w.first;
      uint32_t taken = TfeRuleWord(env, &lexicon, work.get(), letters, w.second);
      if (taken == 0) {
        // Zero is first taken to mean a full chunk: clear it and try the same word once more. A
        // second zero cannot be for lack of room left by earlier words, so it ends the run.
        TfePronClearChunk(work.get());
        taken = TfeRuleWord(env, &lexicon, work.get(), letters, w.second);
      }
      if (taken == 0 || env->status == 0) {
        state.SkipWithError("a word did not fit an empty chunk");
        break;
      }
      // The word just added is the last entry, hence wordCount - 1.
      spelled += work->words[work->wordCount - 1].spelled;
    }
    benchmark::DoNotOptimize(work->phoneCount);
  }
  TfeEnglishLexiconClose(env, &lexicon);
  TfeDestroy(instance);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words.size()));
  // This counter takes the words of one pass and the library multiplies by the iterations: 1000
  // words over 50 passes in one second would show 50000. SetItemsProcessed above needs the total
  // instead.
  state.counters["words_per_s"] =
      benchmark::Counter(static_cast<double>(words.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::to_string(words.size()) + " words (" + std::to_string(spelled) + " spelled), " +
                 (trained ? "trained trees" : "no trees: " + error) + "; goal 50000 words/s");
}
BENCHMARK(BM_TfeRuleWord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
