// The package of the full CMU lexicon for the English benchmarks, imported
// from the fetched dictionary: the path in the environment variable
// AVU_CMU_DICT, else the one the build gives in the macro of that name.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cmulex/CmuImport.h"

namespace BenchCmuPackage {

// The dictionary's path: the environment variable AVU_CMU_DICT, else the
// build's AVU_CMU_DICT.
inline std::string DictPath() {
  const char* fromEnv = std::getenv("AVU_CMU_DICT");
  return fromEnv != nullptr ? fromEnv : AVU_CMU_DICT;
}

// Imports the dictionary at dictPath with the letter-to-sound trees file
// ltsTrees ("" for none) into outPackage. When that fails the benchmark
// is skipped with the importer's message and false returned.
inline bool Build(benchmark::State& state, const std::string& dictPath, const std::string& ltsTrees,
                  std::vector<uint8_t>* outPackage) {
  Corvane::Tools::CmuPackageReport report;
  std::string error;
  std::string warning;
  if (!Corvane::Tools::CmuBuildPackageFromFiles(dictPath, ltsTrees, outPackage, &report, &error, &warning)) {
    state.SkipWithError(("no CMU lexicon (scripts/install-packages fetches it): " + error).c_str());
    return false;
  }
  return true;
}

}  // namespace BenchCmuPackage
