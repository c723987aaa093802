// English text end to end over the package of the whole fetched CMU
// dictionary (festlex-cmu, made by CmuBuildPackageFromFiles): the hand-
// worked sentences, the sample papers and a prose text with every word a
// whole lexicon word, and the peak of the 60000-byte block while the
// longest sentence of the tests is read with the trees. Fails when the
// dictionary was not fetched (scripts/install-packages).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "TfeEnglishPaperKit.h"
#include "tools/cmulex/CmuImport.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

const std::string kSource = AVU_SOURCE_DIR;

std::vector<std::string> PaperTexts() {
  std::vector<std::filesystem::path> papers;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/tests/data/papers")) {
    if (entry.path().extension() == ".txt") papers.push_back(entry.path());
  }
  std::sort(papers.begin(), papers.end());
  std::vector<std::string> texts;
  for (const auto& p : papers) texts.push_back(ReadTextFile(p.string()));
  return texts;
}

// The first paragraphs of the benchmark's prose text, about 2000 words.
std::string ProseSample() {
  const std::string text = ReadTextFile(kSource + "/tests/data/tfe/prose-20000.txt");
  size_t end = 0;
  for (uint32_t paragraphs = 0; paragraphs < 30 && end != std::string::npos; ++paragraphs) {
    end = text.find("\n\n", end + 1);
  }
  return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

// The longest sentence (up to its full stop) of the papers and the prose.
std::string LongestSentence(const std::vector<std::string>& texts) {
  std::string longest;
  for (const std::string& t : texts) {
    const std::string line = OneLine(t);
    size_t start = 0;
    while (start < line.size()) {
      size_t stop = line.find('.', start);
      stop = stop == std::string::npos ? line.size() : stop + 1;
      std::string s = line.substr(start, stop - start);
      while (!s.empty() && s.front() == ' ') s.erase(0, 1);
      if (s.size() > longest.size()) longest = s;
      start = stop;
    }
  }
  return longest;
}

class TfeEnglishFull : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model = new CmuModel;
    withTrees = new std::vector<uint8_t>;
    withoutTrees = new std::vector<uint8_t>;
    ASSERT_TRUE(model->Load(AVU_CMU_DICT)) << "no dictionary at " << AVU_CMU_DICT << " (run scripts/install-packages)";
    for (const bool trees : {true, false}) {
      Tools::CmuPackageReport report;
      std::string error;
      std::string warning;
      std::vector<uint8_t>& p = trees ? *withTrees : *withoutTrees;
      ASSERT_TRUE(Tools::CmuBuildPackageFromFiles(AVU_CMU_DICT, trees ? AVU_LTS_TREES : "", &p, &report, &error,
                                                  &warning))
          << error;
      ASSERT_EQ(report.treeSections, trees ? 27u : 0u) << warning;
    }
  }
  static void TearDownTestSuite() {
    delete model;
    delete withTrees;
    delete withoutTrees;
    model = nullptr;
    withTrees = nullptr;
    withoutTrees = nullptr;
  }

  static inline CmuModel* model = nullptr;
  static inline std::vector<uint8_t>* withTrees = nullptr;
  static inline std::vector<uint8_t>* withoutTrees = nullptr;
};

TEST_F(TfeEnglishFull, SentencesGiveTheirHandWorkedRecords) {
  EnglishFrontEnd fe;
  ASSERT_TRUE(fe.Make(*withTrees));
  ExpectHandCases(fe);
}

// Without trees a rule piece would show (TfeEnglishPaperKit.h); the whole
// dictionary holds more stems and affix splits than the subset, and still
// every word must come out whole.
TEST_F(TfeEnglishFull, PapersProseAndSentencesHaveEveryWordInTheLexicon) {
  EnglishFrontEnd fe;
  ASSERT_TRUE(fe.Make(*withoutTrees));
  std::vector<std::string> texts = PaperTexts();
  ASSERT_GE(texts.size(), 3u);
  texts.push_back(ProseSample());
  texts.push_back(kProseParagraph);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const EnglishFrontEnd::Read read = fe.ReadText(text);
    ExpectPlainRead(read, text);
    EXPECT_EQ(CheckWordsAgainstModel(read.records, *model), 0u);
  }
  for (const HandCase& c : HandCases()) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CheckWordsAgainstModel(fe.ReadText(c.input).records, *model), 0u);
  }
}

// The block still holds the front-end with the whole package, its trees
// and the longest sentence of these tests; the peak is printed. A line of
// words past the record's 200 text bytes is read as well (its flag 0x1
// set), so that the pronunciation module's line is full.
TEST_F(TfeEnglishFull, LongestSentenceFitsTheBlock) {
  std::vector<std::string> texts = PaperTexts();
  texts.push_back(ProseSample());
  texts.push_back(kProseParagraph);
  const std::string longest = LongestSentence(texts);
  ASSERT_GT(longest.size(), 100u);
  EnglishFrontEnd fe;
  fe.block.Fill();
  ASSERT_TRUE(fe.Make(*withTrees));
  const EnglishFrontEnd::Read read = fe.ReadText(longest);
  ExpectPlainRead(read, longest);
  EXPECT_EQ(CheckWordsAgainstModel(read.records, *model), 0u);
  std::string fullLine;
  while (fullLine.size() < 300) fullLine += "the baker walked slowly to the market ";
  const EnglishFrontEnd::Read full = fe.ReadText(fullLine);
  EXPECT_TRUE(full.ended);
  EXPECT_EQ(full.consumed, fullLine.size());
  ASSERT_FALSE(full.codes.empty());
  EXPECT_EQ(full.codes[0], kTfeRunFlagWordsFull);
  const uint32_t peak = fe.block.PeakUse();
  std::cout << "longest sentence (" << longest.size() << " bytes): \"" << longest << "\"\n"
            << "text front-end peak arena use with the full CMU package: " << peak << " of " << kTfeBlockBytes
            << " bytes\n";
  RecordProperty("peak_arena_bytes", static_cast<int>(peak));
  EXPECT_LT(peak, kTfeBlockBytes);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
