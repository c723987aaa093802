// avu_score_fit --package <acoustic .qrf> --dict <dictionary .qrf>
//               --corpus <C> [--threads N] [--section <file>]
// Scores the corpus readings with the package (its default scoring), fits
// the scoring resources (ScoreFitter.h) and prints the report; --section
// writes the fitted scoring-resource section's bytes. The trainer calls
// the fitter itself when it writes a package; this program looks at a fit
// on its own.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/acoustic/ScoreFitter.h"

namespace {

bool ReadBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !out->empty();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Corvane::Tools;
  ScoreFitInput input;
  std::string package;
  std::string dictionary;
  std::string section;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--package") {
      package = value;
    } else if (key == "--dict") {
      dictionary = value;
    } else if (key == "--corpus") {
      input.corpusDir = value;
    } else if (key == "--threads") {
      input.threads = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "--section") {
      section = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (package.empty() || dictionary.empty() || input.corpusDir.empty()) {
    std::fprintf(stderr, "usage: avu_score_fit --package P --dict D --corpus C [--threads N] [--section F]\n");
    return 2;
  }
  if (!ReadBytes(package, &input.acousticPackage) || !ReadBytes(dictionary, &input.dictionaryPackage)) {
    std::fprintf(stderr, "cannot read the packages\n");
    return 1;
  }
  ScoringResources fitted;
  ScoreFitReport report;
  std::string error;
  if (!FitScoringResources(input, &fitted, &report, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  if (!section.empty()) {
    const std::vector<uint8_t> bytes = WriteScoringResourceSection(fitted);
    std::ofstream out(section, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", section.c_str());
      return 1;
    }
  }
  return 0;
}
