// English text through the whole front-end -- TfeCreate over the CMU
// package of the committed subset with the committed letter-to-sound
// trees, TfeStart, TfeNext -- against values worked out by hand from the
// words' CMU entries (TfeEnglishPaperKit.h), and the sample papers and a
// paragraph of prose against the model of whole lexicon words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TfeEnglishPaperKit.h"
#include "tools/cmulex/CmuImport.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

const std::string kSource = AVU_SOURCE_DIR;
const std::string kSubset = kSource + "/tests/data/tfe/cmudict-subset.out";
const std::string kTrees = kSource + "/tools/cmulex/data/english-lts.pkg";

// Built once per choice: with the committed trees, or without any (a rule
// piece then shows in the model comparison).
const std::vector<uint8_t>& SubsetPackage(bool withTrees) {
  static std::vector<uint8_t> packages[2];
  std::vector<uint8_t>& p = packages[withTrees ? 1 : 0];
  if (p.empty()) {
    Tools::CmuPackageReport report;
    std::string error;
    std::string warning;
    EXPECT_TRUE(Tools::CmuBuildPackageFromFiles(kSubset, withTrees ? kTrees : "", &p, &report, &error, &warning))
        << error;
    EXPECT_EQ(report.treeSections, withTrees ? 27u : 0u) << warning;
  }
  return p;
}

class TfeEnglishEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fe.Make(SubsetPackage(true))); }
  EnglishFrontEnd fe;
};

// "Hello world." and sentences of the normalisation tables: the text,
// the words, the units and the phones of the one record each gives.
TEST_F(TfeEnglishEndToEnd, SentencesGiveTheirHandWorkedRecords) { ExpectHandCases(fe); }

// The grammar layer starts its texts with the phone-set flag 0; the text
// analysis sets the flag byte to the working language, English 1, so an
// English record has the boundaries 0 and 1 all the same, each word ending
// with 0xFE 0xFF.
TEST_F(TfeEnglishEndToEnd, EnglishTextStartedWithFlagZeroEndsWordsAsWithFlagOne) {
  const HandCase& c = HandCases()[0];
  const EnglishFrontEnd::Read read = fe.ReadText(c.input, 0);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.codes[0], 0);
  ExpectHandRecordEq(read.records[0], c, 1);
  // The layout worked out: 0 | hh ax l ow | 0 1 | w er l d | 0.
  EXPECT_EQ(ExpectHandRecord(c, 1).phones, (std::vector<uint16_t>{0, 21, 8, 27, 32, 0, 1, 46, 17, 27, 12, 0}));
}

// A quote left open at the end of one text does not carry into the next:
// the same text reads the same on every start (it alternated between
// "a ' ?" and "a' ?" when the toggles outlived their text).
TEST_F(TfeEnglishEndToEnd, QuoteLeftOpenDoesNotCarryIntoTheNextText) {
  for (const std::string text : {"a' ?", "say \"hi there.", "it's 'odd"}) {
    const EnglishFrontEnd::Read first = fe.ReadText(text);
    ASSERT_FALSE(first.records.empty()) << text;
    for (int run = 0; run < 3; ++run) {
      const EnglishFrontEnd::Read again = fe.ReadText(text);
      ASSERT_EQ(again.records.size(), first.records.size()) << text;
      for (size_t i = 0; i < first.records.size(); ++i) {
        EXPECT_EQ(NormText(again.records[i]), NormText(first.records[i])) << text << " run " << run;
      }
    }
  }
}

TEST_F(TfeEnglishEndToEnd, ParagraphOfProseRunsThroughWithoutAFlag) {
  CmuModel model;
  ASSERT_TRUE(model.Load(kSubset));
  const EnglishFrontEnd::Read read = fe.ReadText(kProseParagraph);
  ExpectPlainRead(read, kProseParagraph);
  EXPECT_GE(read.records.size(), 20u);  // a record per clause
  EXPECT_EQ(CheckWordsAgainstModel(read.records, model), 0u);
}

// The sample papers, over the subset without trees: every word is a whole
// lexicon word (a rule piece would take the letters' first outputs and no
// stress, which the model comparison shows).
TEST(TfeEnglishPapers, EveryWordOfThePapersIsFoundInTheLexicon) {
  CmuModel model;
  ASSERT_TRUE(model.Load(kSubset));
  EnglishFrontEnd fe;
  ASSERT_TRUE(fe.Make(SubsetPackage(false)));
  std::vector<std::filesystem::path> papers;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/tests/data/papers")) {
    if (entry.path().extension() == ".txt") papers.push_back(entry.path());
  }
  std::sort(papers.begin(), papers.end());
  ASSERT_GE(papers.size(), 3u);
  for (const auto& path : papers) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = ReadTextFile(path.string());
    ASSERT_FALSE(text.empty());
    const EnglishFrontEnd::Read read = fe.ReadText(text);
    ExpectPlainRead(read, text);
    EXPECT_EQ(CheckWordsAgainstModel(read.records, model), 0u);
  }
  // The hand-worked sentences too.
  for (const HandCase& c : HandCases()) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CheckWordsAgainstModel(fe.ReadText(c.input).records, model), 0u);
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
