// Shared by the tests over the real English front-end: the CMU package of
// the committed dictionary subset with the committed letter-to-sound trees,
// built once per test binary.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cmulex/CmuImport.h"

namespace Corvane::TextFrontEnd::Testing {

inline const std::vector<uint8_t>& SubsetPackage() {
  static std::vector<uint8_t> package;
  if (package.empty()) {
    const std::string source = AVU_SOURCE_DIR;
    Tools::CmuPackageReport report;
    std::string error;
    std::string warning;
    EXPECT_TRUE(Tools::CmuBuildPackageFromFiles(source + "/tests/data/tfe/cmudict-subset.out",
                                                source + "/tools/cmulex/data/english-lts.pkg", &package, &report,
                                                &error, &warning))
        << error;
  }
  return package;
}

}  // namespace Corvane::TextFrontEnd::Testing
