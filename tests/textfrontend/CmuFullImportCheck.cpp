// The import of the whole fetched CMU dictionary (festlex-cmu 2.4-2) with
// the committed trees: every imported spelling looked up and decoded
// against the model of the import rules, the counts printed and compared
// with the model's and with the figures measured on that dictionary. Fails
// when the dictionary was not fetched (scripts/install-packages).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CmuImportChecks.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeLetterTables.h"
#include "tools/cmulex/CmuDict.h"
#include "tools/cmulex/CmuImport.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

TEST(CmuFullImport, EveryWordDecodesAndTheCountsHold) {
  std::vector<Tools::CmuEntry> entries;
  uint32_t bad = 0;
  ASSERT_TRUE(Tools::ReadCmuDict(AVU_CMU_DICT, &entries, &bad))
      << "no dictionary at " << AVU_CMU_DICT << " (run scripts/install-packages)";
  const Tools::CmuImportResult import = Tools::CmuImport(entries, bad);
  std::vector<Tools::LtsTreeSection> trees;
  std::string error;
  const bool haveTrees = Tools::LoadLtsTreeSections(AVU_LTS_TREES, &trees, &error);
  std::vector<uint8_t> package;
  Tools::CmuPackageReport report;
  ASSERT_TRUE(Tools::CmuBuildPackage(import, haveTrees ? &trees : nullptr, &package, &report, &error)) << error;

  const auto& c = import.counts;
  std::printf(
      "entries %u, spellings %u, bad lines %u, skipped over 16 phones %u, non-letter %u, phone %u, stress %u\n"
      "imported %u: stress exact %u, first two kept %u, first only %u; class 36 %u, class 13 %u; exceptions %u\n"
      "record area %u u16 (%.1f %% of 2^20), %u shared records, %u nodes, %u cells, lexicon section %llu "
      "bytes, package %llu bytes, tree sections %u\n",
      c.entries, c.spellings, c.badLines, c.skippedLong, c.skippedNonLetter, c.skippedPhone, c.skippedPattern,
      c.imported, c.exact, c.firstTwo, c.firstOnly, c.untagged, c.class13, c.exceptions, report.lexicon.recordAreaWords,
      100.0 * report.lexicon.recordAreaWords / (1u << 20), report.lexicon.sharedRecords, report.lexicon.nodeCount,
      report.lexicon.cellCount, static_cast<unsigned long long>(report.lexicon.sectionBytes),
      static_cast<unsigned long long>(report.packageBytes), report.treeSections);

  const ExpectedImport want = ExpectImport(entries);
  ExpectCountsOfModel(c, want);

  // Measured on festlex-cmu 2.4-2.
  EXPECT_EQ(c.entries, 105901u);
  EXPECT_EQ(c.spellings, 105664u);
  EXPECT_EQ(c.skippedLong, 22u);
  EXPECT_EQ(c.exact, 104993u);
  EXPECT_EQ(c.firstTwo, 600u);
  EXPECT_EQ(c.firstOnly, 49u);
  EXPECT_EQ(c.class13, 40u);
  EXPECT_EQ(c.exceptions, 6u);
  EXPECT_LE(report.lexicon.recordAreaWords, 1u << 20);

  LexiconHarness h(package);
  ASSERT_TRUE(h.opened);
  EXPECT_EQ(CheckWords(h, want.words, Tools::kCmuImportScore), 0u);
  // The committed models are all taken at open (F and arities in range).
  if (haveTrees) {
    EXPECT_EQ(report.treeSections, 27u);
    EXPECT_NE(h.lexicon.models.stress.stream, nullptr);
    for (uint32_t c = 0; c < kTfeLetterCount; ++c) {
      if (kTfeLetterOutputs[c].count > 1) {
        EXPECT_NE(h.lexicon.models.letters[c].model.stream, nullptr) << c;
      }
    }
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
