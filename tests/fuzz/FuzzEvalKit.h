// What the evaluation-engine fuzzers share: a failed check that names its
// line and aborts (which the fuzzer reports), and the dictionary package
// over the committed CMU subset with the committed letter-to-sound trees,
// built once (the target defines AVU_CMU_SUBSET and AVU_LTS_TREES).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cmulex/CmuImport.h"

namespace fuzzeval {

inline void Check(bool ok, int line) {
  if (!ok) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
  }
}

}  // namespace fuzzeval

#define Require(ok) ::fuzzeval::Check((ok), __LINE__)

namespace fuzzeval {

// The CMU-subset dictionary package; lives to the end of the process.
inline const std::vector<uint8_t>& CmuPackage() {
  static const std::vector<uint8_t> package = [] {
    std::vector<uint8_t> p;
    Corvane::Tools::CmuPackageReport report;
    std::string error, warning;
    Require(Corvane::Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &p, &report, &error, &warning));
    return p;
  }();
  return package;
}

}  // namespace fuzzeval
