// The CMU importer on crafted entries and on the committed subset of the
// dictionary: the parser, the class of a spelling's tags, the choice of the
// stress pattern, the exception spellings, the skipped entries, and the
// package built from the subset read back through the front-end's lexicon.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CmuImportChecks.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "tools/cmulex/CmuDict.h"
#include "tools/cmulex/CmuImport.h"
#include "tools/cmulex/LtsTreesFile.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Tools::CmuEntry;
using Tools::CmuImport;
using Tools::CmuImportResult;
using Tools::CmuPatternFit;
using Tools::CmuSyllable;

const std::string kSubset = std::string(AVU_SOURCE_DIR) + "/tests/data/tfe/cmudict-subset.out";

// An entry of one syllable per stress; every syllable holds `phonesEach`
// ax (so the stresses also give the phone count).
CmuEntry Entry(const std::string& spelling, const std::string& tag, std::vector<uint8_t> stresses,
               uint32_t phonesEach = 1, const std::string& phone = "ax") {
  CmuEntry e;
  e.spelling = spelling;
  e.tag = tag;
  for (uint8_t s : stresses) {
    CmuSyllable syl;
    syl.phones.assign(phonesEach, phone);
    syl.stress = s;
    e.syllables.push_back(syl);
  }
  return e;
}

const Tools::TfeLexEntry* Find(const CmuImportResult& r, const std::string& spelling) {
  for (const auto& e : r.lexicon)
    if (e.spelling == spelling) return &e;
  return nullptr;
}

TEST(CmuDictParse, LinesAndBadLines) {
  struct Case {
    const char* line;
    bool good;
  } cases[] = {
      {"(\"a\" dt (((ax) 0)))", true},
      {"(\"AWOL\" n (((ey) 1) ((w ao l) 0)))", true},
      {"(\"x\" nil (((eh k s) 1)))  ", true},
      {"(\"a\" dt (((ax) 0))", false},         // unclosed
      {"(\"a\" dt (((ax) 0))))", false},       // one ) too many
      {"(a dt (((ax) 0)))", false},            // unquoted spelling
      {"(\"\" nil (((ax) 0)))", false},        // empty spelling
      {"(\"a\" (((ax) 0)))", false},           // no tag
      {"(\"a\" nil ())", false},               // no syllable
      {"(\"a\" nil ((() 0)))", false},         // syllable without phones
      {"(\"a\" nil (((ax) x)))", false},       // stress not a digit
      {"(\"a\" nil (((ax))))", false},         // no stress
      {"(\"a\" nil (((AX) 0)))", false},       // phone not lower-case letters
      {"(\"a\" nil (((ax) 0))) junk", false},  // text after the entry
      {"MNCL", false},                         // the head anywhere but line 1
  };
  for (const Case& c : cases) {
    uint32_t bad = 99;
    const auto entries = Tools::ParseCmuDict(std::string("MNCL\n") + c.line + "\n", &bad);
    EXPECT_EQ(entries.size(), c.good ? 1u : 0u) << c.line;
    EXPECT_EQ(bad, c.good ? 0u : 1u) << c.line;
  }
  // Fields, line numbers, blank lines (neither entries nor bad) and CR LF.
  uint32_t bad = 0;
  const auto entries =
      Tools::ParseCmuDict("MNCL\r\n(\"AWOL\" n (((ey) 1) ((w ao l) 0)))\r\n\n(\"a\" dt (((ax) 0)))", &bad);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(entries[0].spelling, "AWOL");
  EXPECT_EQ(entries[0].tag, "n");
  EXPECT_EQ(entries[0].line, 2u);
  ASSERT_EQ(entries[0].syllables.size(), 2u);
  EXPECT_EQ(entries[0].syllables[1].phones, (std::vector<std::string>{"w", "ao", "l"}));
  EXPECT_EQ(entries[0].syllables[0].stress, 1);
  EXPECT_EQ(entries[1].line, 4u);
}

TEST(CmuDictParse, CommittedSubsetParsesWhole) {
  std::vector<CmuEntry> entries;
  uint32_t bad = 99;
  ASSERT_TRUE(Tools::ReadCmuDict(kSubset, &entries, &bad));
  EXPECT_EQ(bad, 0u);
  std::ifstream in(kSubset);
  uint32_t lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(entries.size() + 1, lines);  // every line but the head
  EXPECT_FALSE(Tools::ReadCmuDict(kSubset + ".missing", &entries));
}

TEST(CmuImportRules, ClassOfTheUnionOfTags) {
  struct Case {
    std::vector<std::string> tags;  // one entry per tag, same spelling
    uint32_t phones;
    uint8_t cls;
  } cases[] = {
      {{"dt", "n"}, 1, 85},
      {{"nil"}, 1, 36},
      {{"nil"}, 15, 36},
      {{"nil"}, 16, 13},
      {{"n"}, 1, 1},
      {{"v"}, 1, 5},
      {{"vl"}, 1, 5},
      {{"v_p"}, 1, 5},
      {{"j"}, 1, 2},
      {{"dt"}, 1, 46},
      {{"n", "v"}, 1, 13},
      {{"j", "n"}, 1, 17},
      {{"j", "v"}, 1, 32},
      {{"j", "n", "v"}, 1, 36},
      {{"n", "nil"}, 1, 1},
      {{"nil", "v"}, 1, 5},
      {{"n", "v", "v_p"}, 1, 13},
      {{"b"}, 1, 36},
      {{"n", "y"}, 1, 1},
      {{"n"}, 16, 1},
      {{"j", "n", "v"}, 16, 13},
      {{"dt", "n"}, 16, 1},
      {{"j", "v"}, 16, 5},
  };
  for (const Case& c : cases) {
    std::vector<CmuEntry> entries;
    for (const std::string& t : c.tags) entries.push_back(Entry("word", t, {1}, c.phones));
    const CmuImportResult r = CmuImport(entries);
    const auto* e = Find(r, "word");
    ASSERT_NE(e, nullptr);
    std::set<std::string> tags(c.tags.begin(), c.tags.end());
    EXPECT_EQ(e->cls, c.cls) << c.tags.front() << " " << c.phones;
    EXPECT_EQ(e->cls, ExpectClass(TagKey(tags), c.phones));  // the model agrees with the table
    const uint32_t unknown = static_cast<uint32_t>(tags.count("b") + tags.count("y"));
    EXPECT_EQ(r.counts.unknownTags, unknown);
    EXPECT_EQ(r.counts.droppedPronunciations, c.tags.size() - 1);
  }
}

TEST(CmuImportRules, StressPatternChoice) {
  struct Case {
    std::vector<uint8_t> stresses;
    const char* pattern;  // nullptr: none fits
    CmuPatternFit fit;
  } cases[] = {
      {{1, 0}, "ya", CmuPatternFit::kExact},
      {{0}, "a", CmuPatternFit::kExact},
      {{0, 0, 0, 0}, "aaa", CmuPatternFit::kExact},        // nearest length
      {{0, 0, 0, 0, 1}, "aaaaya", CmuPatternFit::kExact},  // the only one without z
      {{0, 1, 0, 0, 1}, "ayaaya", CmuPatternFit::kExact},  // longer, same two y
      {{1, 1}, "yy", CmuPatternFit::kExact},
      {{1, 0, 1, 0, 1, 0}, "yayaaa", CmuPatternFit::kFirstTwo},  // same length wins
      {{1, 1, 1, 1}, "yyaa", CmuPatternFit::kFirstTwo},
      {{1, 0, 1, 0, 1, 0, 1}, "yayaaa", CmuPatternFit::kFirstTwo},
      {{0, 0, 1, 1}, "aaya", CmuPatternFit::kFirstOnly},  // no pattern has y at 2 and 3
      {{0, 1, 0, 0, 0, 0, 1}, "ayaaaa", CmuPatternFit::kFirstOnly},
      {{0, 0, 0, 0, 0, 0, 1, 0}, nullptr, CmuPatternFit::kNone},  // no pattern has a first y at 6
      {{2, 0}, "ya", CmuPatternFit::kExact},                      // any stress above 0 is y
  };
  for (const Case& c : cases) {
    uint8_t pattern = 0xFF;
    const CmuPatternFit fit = Tools::CmuChooseStressPattern(c.stresses, &pattern);
    EXPECT_EQ(static_cast<int>(fit), static_cast<int>(c.fit)) << (c.pattern ? c.pattern : "none");
    if (c.pattern != nullptr) {
      ASSERT_LT(pattern, 64) << c.pattern;
      EXPECT_STREQ(kPatternTexts[pattern], c.pattern);
    }
    // The model of the rules agrees on the kind and on the numbers.
    const ExpectedStress e = ExpectStress(c.stresses);
    EXPECT_EQ(e.kind, static_cast<int32_t>(c.fit));
    if (c.pattern != nullptr) {
      EXPECT_TRUE(TripleOf(c.pattern) == e.triple) << c.pattern;
    }
  }
}

TEST(CmuImportRules, SkipsAreCountedAndFirstPronunciationKept) {
  std::vector<CmuEntry> entries = {
      Entry("seventeen", "nil", {1}, 17),              // 17 phones
      Entry("sixteen", "nil", {1, 0}, 8),              // 16 phones: kept
      Entry("x-ray", "nil", {1, 0}),                   // not a-z
      Entry("o'neil", "n", {0, 1}),                    // not a-z
      Entry("odd", "nil", {1}, 1, "qq"),               // no such phone
      Entry("late", "nil", {0, 0, 0, 0, 0, 0, 1, 0}),  // no pattern
      Entry("Read", "v", {1}, 1, "iy"),                // lower-cased; first kept
      Entry("read", "n", {1}, 1, "eh"),
  };
  const CmuImportResult r = CmuImport(entries, 3);
  EXPECT_EQ(r.counts.badLines, 3u);
  EXPECT_EQ(r.counts.entries, 8u);
  EXPECT_EQ(r.counts.spellings, 7u);
  EXPECT_EQ(r.counts.droppedPronunciations, 1u);
  EXPECT_EQ(r.counts.skippedLong, 1u);
  EXPECT_EQ(r.counts.skippedNonLetter, 2u);
  EXPECT_EQ(r.counts.skippedPhone, 1u);
  EXPECT_EQ(r.counts.skippedPattern, 1u);
  EXPECT_EQ(r.counts.imported, 2u);
  ASSERT_EQ(r.lexicon.size(), 2u);
  EXPECT_EQ(Find(r, "seventeen"), nullptr);
  const auto* sixteen = Find(r, "sixteen");
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen->phones.size(), 16u);
  EXPECT_EQ(sixteen->cls, 13);
  EXPECT_EQ(r.counts.class13, 1u);
  const auto* read = Find(r, "read");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->phones, (std::vector<uint8_t>{PhoneByName("iy")}));
  EXPECT_EQ(read->cls, 13);  // n + v of both entries
  EXPECT_EQ(read->score, Tools::kCmuImportScore);
}

TEST(CmuImportRules, ExceptionSpellings) {
  const char* const pairs[][2] = {{"dont", "don't"},   {"wont", "won't"},   {"cant", "can't"},
                                  {"youre", "you're"}, {"arent", "aren't"}, {"oclock", "o'clock"}};
  std::vector<CmuEntry> entries;
  // Given in reverse: the list keeps its own order.
  for (int32_t i = 5; i >= 0; --i) entries.push_back(Entry(pairs[i][0], "nil", {1}, 2 + i));
  entries.push_back(Entry("dont", "nil", {1}, 1, "eh"));  // a later pronunciation
  entries.push_back(Entry("donts", "nil", {1}));
  const CmuImportResult r = CmuImport(entries);
  ASSERT_EQ(r.exceptions.size(), 6u);
  EXPECT_EQ(r.counts.exceptions, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r.exceptions[i].spelling, pairs[i][1]);
    EXPECT_EQ(r.exceptions[i].phones.size(), 2 + i);  // the first pronunciation
    EXPECT_EQ(Tools::CmuExceptionSpelling(pairs[i][0]), pairs[i][1]);
    EXPECT_NE(Find(r, pairs[i][0]), nullptr);  // the CMU spelling stays in the lexicon
  }
  EXPECT_EQ(Tools::CmuExceptionSpelling("donts"), "");
  const CmuImportResult few = CmuImport({Entry("wont", "nil", {1})});
  ASSERT_EQ(few.exceptions.size(), 1u);
  EXPECT_EQ(few.exceptions[0].spelling, "won't");
}

class CmuSubsetPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t bad = 0;
    ASSERT_TRUE(Tools::ReadCmuDict(kSubset, &entries, &bad));
    import = CmuImport(entries, bad);
    std::string error;
    ASSERT_TRUE(Tools::CmuBuildPackage(import, nullptr, &package, &report, &error)) << error;
  }
  std::vector<CmuEntry> entries;
  CmuImportResult import;
  std::vector<uint8_t> package;
  Tools::CmuPackageReport report;
};

TEST_F(CmuSubsetPackage, EveryWordDecodesToItsCmuPhonesAndStress) {
  const ExpectedImport want = ExpectImport(entries);
  ASSERT_GT(want.words.size(), 400u);
  LexiconHarness h(package);
  ASSERT_TRUE(h.opened);
  ASSERT_NE(h.lexicon.lexicon, nullptr);
  ASSERT_NE(h.lexicon.exceptions, nullptr);
  EXPECT_EQ(h.lexicon.models.stress.stream, nullptr);  // built without trees
  EXPECT_EQ(CheckWords(h, want.words, Tools::kCmuImportScore), 0u);

  const auto& c = import.counts;
  ExpectCountsOfModel(c, want);
  EXPECT_EQ(c.skippedLong, 4u);  // the four long words of the list
  EXPECT_EQ(c.skippedNonLetter + c.skippedPhone + c.skippedPattern, want.skippedOther);
  EXPECT_GE(c.firstTwo, 5u);
  EXPECT_GE(c.firstOnly, 3u);
  EXPECT_GE(c.class13, 4u);
  EXPECT_EQ(report.treeSections, 0u);
  EXPECT_EQ(report.packageBytes, package.size());

  // Skipped words are not found over their full length.
  TfeLexRecord r{};
  for (const char* w : {"antidiscrimination", "chlorofluorocarbons", "electrocardiogram"})
    EXPECT_FALSE(h.LookUp(w, &r)) << w;

  // "a": the first pronunciation (ax), unstressed, class DT NN.
  ASSERT_TRUE(h.LookUp("a", &r));
  EXPECT_EQ(r.cls, 85);
  ASSERT_EQ(r.phoneCount, 1);
  EXPECT_EQ(r.phones[0], PhoneByName("ax"));
  EXPECT_STREQ(kPatternTexts[r.stressPattern], "a");
}

TEST_F(CmuSubsetPackage, ExceptionSpellingsAreTheOnlyMatch) {
  LexiconHarness h(package);
  ASSERT_TRUE(h.opened);
  // dont is tagged v in the dictionary (VB, 5), oclock n (NN, 1); the
  // others have no tag (36, past the exception list's direct classes).
  struct Case {
    const char* text;
    std::vector<const char*> phones;
    uint8_t cls;
  } cases[] = {
      {"don't", {"d", "ow", "n", "t"}, 5},         {"won't", {"w", "ow", "n", "t"}, 36},
      {"can't", {"k", "ae", "n", "t"}, 36},        {"you're", {"y", "ao", "r"}, 36},
      {"aren't", {"aa", "r", "ax", "n", "t"}, 36}, {"o'clock", {"ax", "k", "l", "aa", "k"}, 1},
  };
  for (const Case& c : cases) {
    const std::string line = std::string(c.text) + " now";
    TfeLexMatch m[kTfeLexMaxMatches];
    const uint32_t n = TfeLexLookup(h.env, &h.lexicon, reinterpret_cast<const uint8_t*>(line.data()),
                                    static_cast<uint32_t>(line.size()), m);
    ASSERT_EQ(n, 1u) << c.text;
    EXPECT_NE(m[0].ref & kTfeLexRefException, 0u) << c.text;
    EXPECT_EQ(m[0].length, std::strlen(c.text));
    TfeLexRecord r{};
    ASSERT_TRUE(TfeLexDecode(h.env, &h.lexicon, m[0].ref, &r)) << c.text;
    std::vector<uint8_t> want;
    for (const char* p : c.phones) want.push_back(PhoneByName(p));
    EXPECT_EQ(std::vector<uint8_t>(r.phones, r.phones + r.phoneCount), want) << c.text;
    EXPECT_EQ(r.score, Tools::kCmuImportScore);
    EXPECT_EQ(r.cls, c.cls) << c.text;
  }
  TfeLexRecord r{};
  TfeLexRef ref = 0;
  ASSERT_TRUE(h.LookUp("dont", &r, &ref));
  EXPECT_EQ(ref & kTfeLexRefException, 0u);
  EXPECT_EQ(r.cls, 5);
}

TEST(CmuImportFiles, TreesFileOrItsAbsence) {
  // A trees file of one-leaf models (F = 0), written by the trees-file
  // writer.
  Tools::LtsTrees trees;
  const std::vector<uint8_t> leaf = {0, 0, 0, 0, 0, 0, 0, 0, 0xE0};
  for (auto& l : trees.letters) l = leaf;
  trees.stress = leaf;
  const std::string path = ::testing::TempDir() + "cmu-import-trees.pkg";
  std::string error;
  ASSERT_TRUE(Tools::SaveLtsTreesFile(path, trees, &error)) << error;

  std::vector<uint8_t> package;
  Tools::CmuPackageReport report;
  std::string warning;
  ASSERT_TRUE(Tools::CmuBuildPackageFromFiles(kSubset, path, &package, &report, &error, &warning)) << error;
  EXPECT_EQ(warning, "");
  EXPECT_EQ(report.treeSections, 27u);
  {
    LexiconHarness h(package);
    ASSERT_TRUE(h.opened);
    EXPECT_NE(h.lexicon.models.stress.stream, nullptr);
    EXPECT_NE(h.lexicon.models.letters[2].model.stream, nullptr);  // c has several outputs
    TfeLexRecord r{};
    EXPECT_TRUE(h.LookUp("apple", &r));
  }
  std::remove(path.c_str());

  ASSERT_TRUE(Tools::CmuBuildPackageFromFiles(kSubset, path, &package, &report, &error, &warning)) << error;
  EXPECT_NE(warning, "");
  EXPECT_EQ(report.treeSections, 0u);
  EXPECT_FALSE(Tools::CmuBuildPackageFromFiles(kSubset + ".missing", path, &package, &report, &error, &warning));
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
