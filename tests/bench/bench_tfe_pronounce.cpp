// English words per second through the whole front-end -- TfeStart and
// TfeNext over the package of the full CMU lexicon with the committed
// letter-to-sound trees -- on the committed prose text of about 20 000
// words (tests/data/tfe/prose-20000.txt, made by
// tools/fixtures/make-prose-text.py). The text is started in pieces of
// whole paragraphs below the 65535-byte limit of a start. Goal: at least
// 20 000 words per CPU second on one core. After the timed loop the same
// text is turned into phonemes by espeak-ng -q -x (a child process started
// without a shell, its CPU time from the children's usage), and both
// figures and their ratio are printed. The dictionary is the path
// AVU_CMU_DICT, or the environment variable of that name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchCmuPackage.h"
#include "BenchCpuClock.h"
#include "tests/fuzz/FuzzPackageImage.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"

namespace {

using namespace Corvane::TextFrontEnd;

constexpr char kTextPath[] = AVU_TFE_DATA_DIR "/prose-20000.txt";
constexpr size_t kPieceBytes = 60000;

std::string ReadText() {
  std::ifstream in(kTextPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t CountWords(const std::string& text) {
  std::istringstream in(text);
  std::string w;
  uint64_t n = 0;
  while (in >> w) ++n;
  return n;
}

// Whole paragraphs ("\n\n" ends one), each piece at most kPieceBytes.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    for (;;) {
      const size_t next = text.find("\n\n", end);
      const size_t stop = next == std::string::npos ? text.size() : next + 2;
      if (stop - start > kPieceBytes && end != start) break;
      end = stop;
      if (next == std::string::npos) break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

void BM_TfePronounceProse(benchmark::State& state) {
  std::vector<uint8_t> package;
  if (!BenchCmuPackage::Build(state, BenchCmuPackage::DictPath(), AVU_LTS_TREES, &package)) return;
  const std::string text = ReadText();
  if (text.empty()) {
    state.SkipWithError("tests/data/tfe/prose-20000.txt is missing");
    return;
  }
  const std::vector<std::string> pieces = Pieces(text);
  const uint64_t textWords = CountWords(text);

  fuzzimage::Image image{package.data(), package.size()};
  Corvane::SoundUtility::OrvuResource resource{};
  resource.hFile = &image;
  resource.pfnRead = fuzzimage::ReadImage;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kTfeBlockBytes]);
  TfeInstance* instance = nullptr;
  if (TfeCreate(&instance, block.get(), &resource) != 0 || TfeSetParam(instance, 256, 2) != 0) {
    state.SkipWithError("the front-end could not be made");
    return;
  }
  uint64_t words = 0;
  uint64_t recordWords = 0;
  uint16_t flags = 0;
  const double cpuBefore = BenchCpuClock::CpuSeconds();
  for (auto _ : state) {
    recordWords = 0;
    for (const std::string& piece : pieces) {
      // Selector 0: code page 936 (the text is ASCII).
      TfeStartParam start{0, 1, 0, reinterpret_cast<const uint8_t*>(piece.data()),
                          static_cast<uint16_t>(piece.size())};
      if (TfeStart(instance, &start) != 0) {
        state.SkipWithError("TfeStart failed");
        break;
      }
      for (;;) {
        TfeSentence record;
        const uint16_t code = TfeNext(instance, &record);
        if (code == kTfeEndOfText || code == kTfeNotRun) break;
        flags = static_cast<uint16_t>(flags | code);
        recordWords += record.nWordCount;
        benchmark::DoNotOptimize(record.anPhone);
      }
    }
    words += textWords;
  }
  const double cpu = BenchCpuClock::CpuSeconds() - cpuBefore;
  TfeDestroy(instance);
  state.counters["words_per_s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
  char flagText[8];
  std::snprintf(flagText, sizeof(flagText), "%04x", flags);
  state.SetLabel(std::to_string(textWords) + " words, " + std::to_string(recordWords) + " in the records, " +
                 std::to_string(pieces.size()) + " starts, run flags 0x" + flagText);
  const double ours = cpu > 0 ? static_cast<double>(words) / cpu : 0.0;
  // The library's first short run only sizes the iterations.
  if (state.iterations() == 1 && cpu < 1.0) return;

  // espeak-ng over the same file, its own CPU time.
  const double childBefore = BenchChildProcess::ChildCpuSeconds();
  const bool ran = BenchChildProcess::RunQuiet({"espeak-ng", "-q", "-x", "-f", kTextPath});
  const double childCpu = BenchChildProcess::ChildCpuSeconds() - childBefore;
  std::printf("front-end: %.0f English words per CPU second (goal 20000)\n", ours);
  if (ran && childCpu > 0) {
    const double theirs = static_cast<double>(textWords) / childCpu;
    std::printf("espeak-ng -q -x: %.0f words per CPU second; ratio front-end / espeak-ng: %.1f\n", theirs,
                ours / theirs);
  } else {
    std::printf("espeak-ng -q -x: not run (not installed or it failed)\n");
  }
}

BENCHMARK(BM_TfePronounceProse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
