// The whole text front-end over a 1,000-word English text that mixes plain
// prose with the normalisation's forms (dates, times, money, ranges,
// scores, units, abbreviations, web addresses, years): the instance is
// made once over a dictionary with the generated code tables, then each
// iteration is TfeStart and TfeNext to the end of the text. Goal: under
// 10 ms a text on one core. The label gives the sentences read and the
// input bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/TfeImageInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace {

using namespace Corvane::TextFrontEnd;

std::string ReadText() {
  std::ifstream in(AVU_TFE_DATA_DIR "/english-1000.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_TfeEnglishText(benchmark::State& state) {
  const std::optional<Corvane::Tools::TfeCodeTables> tables = Corvane::Tools::GenerateTfeCodeTables();
  if (!tables) {
    state.SkipWithError("the C library's iconv lacks GBK");
    return;
  }
  Corvane::Tools::DictKit kit;
  kit.MainSection();
  Corvane::Tools::AddTfeCodeTables(kit, *tables);
  const std::vector<uint8_t> package = kit.Build();
  const std::string text = ReadText();
  if (text.empty() || text.size() > 0xFFFF) {
    state.SkipWithError("tests/data/tfe/english-1000.txt is missing or too long");
    return;
  }
  tfeimage::Created created(package.data(), package.size());
  TfeInstance* instance = created.instance;
  if (created.code != 0 || TfeSetParam(instance, 256, 2) != 0) {
    state.SkipWithError("the front-end could not be made");
    return;
  }
  uint32_t sentences = 0;
  for (auto _ : state) {
    // Selector 1: UTF-8 (the text is ASCII).
    TfeStartParam start{1, 0, 0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())};
    if (TfeStart(instance, &start) != 0) {
      state.SkipWithError("TfeStart failed");
      break;
    }
    sentences = 0;
    uint32_t consumed = 0;
    for (;;) {
      TfeSentence record;
      const uint16_t code = TfeNext(instance, &record);
      if (code == kTfeEndOfText || code == kTfeNotRun) {
        break;
      }
      consumed += record.nTextLen;
      ++sentences;
      benchmark::DoNotOptimize(record.nWordCount);
    }
    if (consumed != text.size()) {
      state.SkipWithError("the records do not account for the text");
      break;
    }
  }
  TfeDestroy(instance);
  state.SetLabel(std::to_string(sentences) + " sentences, " + std::to_string(text.size()) + " bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TfeEnglishText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
