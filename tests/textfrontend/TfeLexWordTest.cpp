// Lexicon words with their affixes over a kit package holding chosen words
// (their phones and stress as the CMU dictionary gives them, unless said
// otherwise): the candidates of a run with their costs, the cap of 23, and
// the words added to the chunk with the prefix and suffix sound changes.
// Every expected pronunciation is worked out by hand from the stem's entry
// and the rules of the word analysis (commented per case).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TfeLtsTestKit.h"
#include "textfrontend/english/TfeLexWord.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfePhoneTable.h"
#include "textfrontend/english/TfeWordCandidates.h"
#include "tools/dictkit/TfeLexiconWriter.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Tools::TfeLexEntry;

// Stress patterns by index: 4 "y", 0 "ya", 5 "ay", 15 "zay".
constexpr uint8_t kY = 4;
constexpr uint8_t kYa = 0;
constexpr uint8_t kAy = 5;
constexpr uint8_t kZay = 15;
// Classes: 1 NN, 2 JJ, 4 NNS, 5 VB, 11 (the +ing class), 13 NN VB.
constexpr uint8_t kScore = 255;

uint8_t PhoneNumber(const std::string& name) {
  for (const TfePhoneName& p : kTfePhoneTable) {
    if (name == p.name) return p.number;
  }
  ADD_FAILURE() << "no phone " << name;
  return 0;
}

std::vector<uint8_t> Phones(const std::string& names) {
  std::vector<uint8_t> out;
  std::istringstream in(names);
  std::string name;
  while (in >> name) out.push_back(PhoneNumber(name));
  return out;
}

std::string Names(const uint8_t* phones, uint32_t n) {
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    std::string name = "?" + std::to_string(phones[i]);
    for (const TfePhoneName& p : kTfePhoneTable) {
      if (p.number == phones[i]) name = p.name;
    }
    out += (i == 0 ? "" : " ") + name;
  }
  return out;
}

TfeLexEntry Entry(const std::string& spelling, const std::string& phones, uint8_t pattern, uint8_t cls) {
  TfeLexEntry e;
  e.spelling = spelling;
  e.phones = Phones(phones);
  e.stressPattern = pattern;
  e.cls = cls;
  e.score = kScore;
  return e;
}

Bytes LexiconSection(const std::vector<TfeLexEntry>& entries) {
  Bytes section;
  std::string error;
  Tools::TfeLexiconStats stats;
  EXPECT_TRUE(Tools::TfeBuildLexiconSection(entries, &section, &stats, &error)) << error;
  return section;
}

// The stems, from their CMU entries (stress 1 -> y, 0 -> a).
std::vector<TfeLexEntry> Stems() {
  return {
      Entry("cat", "k ae t", kY, 1),                    // K AE1 T
      Entry("dog", "d ao g", kY, 1),                    // D AO1 G
      Entry("bee", "b iy", kY, 1),                      // B IY1
      Entry("bus", "b ah s", kY, 1),                    // B AH1 S
      Entry("walk", "w ao k", kY, 13),                  // W AO1 K
      Entry("play", "p l ey", kY, 13),                  // P L EY1
      Entry("want", "w aa n t", kY, 13),                // W AA1 N T
      Entry("build", "b ih l d", kY, 13),               // B IH1 L D
      Entry("arrange", "ax r ey n jh", kAy, 5),         // AH0 R EY1 N JH
      Entry("introduce", "ih n t r ax d uw s", kZay, 5),  // IH2 N T R AH0 D UW1 S
      Entry("make", "m ey k", kY, 13),                  // M EY1 K
      Entry("city", "s ih t iy", kYa, 1),               // S IH1 T IY0
      Entry("leaf", "l iy f", kY, 1),                   // L IY1 F
      Entry("knife", "n ay f", kY, 1),                  // N AY1 F
      Entry("act", "ae k t", kY, 13),                   // AE1 K T
      Entry("music", "m y uw z ih k", kYa, 1),          // M Y UW1 Z IH0 K
      Entry("discuss", "d ih s k ah s", kAy, 5),        // D IH0 S K AH1 S
      Entry("moist", "m oy s t", kY, 2),                // M OY1 S T
      Entry("arm", "aa r m", kY, 1),                    // AA1 R M
      Entry("tell", "t eh l", kY, 5),                   // T EH1 L
      Entry("view", "v y uw", kY, 13),                  // V Y UW1
      Entry("plant", "p l ae n t", kY, 13),             // P L AE1 N T
      Entry("care", "k eh r", kY, 13),                  // K EH1 R
      // A lexicon without the r after an r-coloured vowel.
      Entry("dare", "d ar", kY, 13),
      // The syllabic l of the phone set.
      Entry("angle", "ae ng g el", kYa, 13),            // AE1 NG G AH0 L
  };
}

class LexKit {
 public:
  explicit LexKit(const std::vector<TfeLexEntry>& entries)
      : harness_({{kTfeEnglishLexiconGuid, LexiconSection(entries)}}) {}

  std::vector<TfeWordCandidate> Candidates(const std::string& line, uint32_t letters = 0) {
    TfeWordCandidate out[kTfeMaxCandidates + 8];
    std::memset(out, 0xA5, sizeof(out));
    const uint32_t n = TfeWordCandidates(harness_.env, &harness_.lexicon, Text(line),
                                         static_cast<uint32_t>(line.size()),
                                         letters != 0 ? letters : static_cast<uint32_t>(line.size()), out);
    EXPECT_LE(n, kTfeMaxCandidates);
    // Nothing is written past the count returned... at least not past 23.
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(out + kTfeMaxCandidates);
    for (size_t i = 0; i < 8 * sizeof(TfeWordCandidate); ++i) EXPECT_EQ(tail[i], 0xA5) << line;
    return std::vector<TfeWordCandidate>(out, out + (n < kTfeMaxCandidates ? n : kTfeMaxCandidates));
  }
  std::vector<TfeLexMatch> Lookup(const std::string& text) {
    TfeLexMatch m[kTfeLexMaxMatches];
    const uint32_t n = TfeLexLookup(harness_.env, &harness_.lexicon, Text(text), static_cast<uint32_t>(text.size()), m);
    return std::vector<TfeLexMatch>(m, m + n);
  }
  uint32_t Add(TfePronWork* work, const std::string& line, const TfeWordCandidate& c) {
    return TfeLexWord(harness_.env, &harness_.lexicon, work, Text(line), &c);
  }
  ResEnv* env() { return harness_.env; }
  TfeEnglishLexicon* lexicon() { return &harness_.lexicon; }

  static const uint8_t* Text(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

 private:
  LtsHarness harness_;
};

bool IsVowel(uint8_t p) { return p >= 27 && p <= 47; }

struct WordCase {
  const char* word;
  const char* phones;
  // Stress code of each vowel in order (one syllable per vowel).
  std::vector<uint8_t> vowelCodes;
  uint8_t cls;
  const char* why;
};

void CheckWord(LexKit& kit, const WordCase& c) {
  SCOPED_TRACE(c.word);
  const std::string line = c.word;
  const std::vector<TfeWordCandidate> candidates = kit.Candidates(line);
  // A stem with its affixes that covers the whole word is its only
  // candidate.
  ASSERT_EQ(candidates.size(), 1u);
  ASSERT_EQ(candidates[0].end, line.size());
  auto work = NewWork(line);
  ASSERT_EQ(kit.Add(work.get(), line, candidates[0]), 1u);
  ASSERT_EQ(work->wordCount, 1u);
  const uint32_t phoneCount = work->phoneCount - kTfePronOpenPhones;
  const std::vector<uint8_t> expected = Phones(c.phones);
  EXPECT_EQ(Names(work->phones + kTfePronOpenPhones, phoneCount), Names(expected.data(), static_cast<uint32_t>(expected.size())))
      << c.why;
  const TfePronWord& word = work->words[0];
  EXPECT_EQ(word.text, LexKit::Text(line));
  EXPECT_EQ(word.letterCount, line.size());
  EXPECT_EQ(int{word.cls}, int{c.cls});
  EXPECT_EQ(word.score, kScore);
  EXPECT_EQ(word.spelled, 0);
  EXPECT_EQ(word.firstSyllable, kTfePronOpenSyllables);
  EXPECT_EQ(word.refOrFlags, candidates[0].ref);
  ASSERT_EQ(word.syllableCount, c.vowelCodes.size());
  ASSERT_EQ(work->syllableCount, kTfePronOpenSyllables + c.vowelCodes.size());
  // Each syllable holds one vowel; its stress byte is that vowel's code.
  for (uint32_t s = 0; s < word.syllableCount; ++s) {
    const TfePronSyllable& syl = work->syllables[kTfePronOpenSyllables + s];
    const uint32_t end = s + 1 < word.syllableCount ? work->syllables[kTfePronOpenSyllables + s + 1].firstPhone
                                                    : work->phoneCount;
    uint32_t vowels = 0;
    for (uint32_t p = syl.firstPhone; p < end; ++p) vowels += IsVowel(work->phones[p]) ? 1 : 0;
    EXPECT_EQ(vowels, 1u) << "syllable " << s;
    EXPECT_EQ(int{syl.stress}, int{c.vowelCodes[s]}) << "syllable " << s << ": " << c.why;
    EXPECT_EQ(syl.mark, s + 1 == word.syllableCount ? kTfeMarkWordEnd : kTfeMarkInside);
    EXPECT_EQ(syl.text, LexKit::Text(line));
  }
}

TEST(TfeLexWordTest, SuffixAllomorphs) {
  LexKit kit(Stems());
  const WordCase cases[] = {
      // Plural: s after a voiceless consonant, z after a vowel or a voiced
      // one, ih z (the es row) after a sibilant. NN (class 1) -> 4.
      {"cats", "k ae t s", {10}, 4, "t is voiceless: s"},
      {"dogs", "d ao g z", {10}, 4, "g is voiced: z"},
      {"bees", "b iy z", {10}, 4, "after a vowel: z"},
      {"buses", "b ah s ih z", {10, 0}, 4, "es after s: its own ih z"},
      // Possessive: s unless the stem ends in s; NN -> the tag-0 pair's 2.
      {"dog's", "d ao g s", {10}, 2, "251 appends s"},
      {"bus's", "b ah s", {10}, 2, "251 after s adds nothing"},
      // Past: t after a voiceless consonant, d after a vowel, ih d after t
      // or d. Class 13 (NN VB): the NN pair comes first -> 2.
      {"walked", "w ao k t", {10}, 2, "k is voiceless: t"},
      {"played", "p l ey d", {10}, 2, "after a vowel: d"},
      {"wanted", "w aa n t ih d", {10, 0}, 2, "after t: ih d"},
      // make + ing: the lexicon finds make without its e; VB -> 11.
      {"making", "m ey k ih ng", {10, 0}, 11, "dropped e, then ih ng"},
      // city + ies: y to i, the row adds z after the stem's iy.
      {"cities", "s ih t iy z", {10, 0}, 4, "ya: ih 10, iy 0"},
      // leaf, knife + ves: 253 drops the f, then v z.
      {"leaves", "l iy v z", {10}, 4, "f dropped"},
      {"knives", "n ay v z", {10}, 4, "f dropped (fe to v)"},
      // Palatalisation: t -> sh before ion, s -> sh, k -> sh before ian,
      // t -> ch before the other 252 rows (ure).
      {"action", "ae k sh ax n", {10, 0}, 1, "t -> sh"},
      {"discussion", "d ih s k ah sh ax n", {0, 10, 0}, 1, "ay: s -> sh"},
      {"musician", "m y uw z ih sh ax n", {10, 0, 0}, 3, "k -> sh before ian; any -> 3"},
      {"moisture", "m oy s ch ax", {10, 0}, 1, "t -> ch before ure"},
      // A vowel-initial suffix: r after a stem whose last letter r lost its
      // phone; a final el becomes l.
      {"caring", "k eh r ih ng", {10, 0}, 11, "the stem ends in r already"},
      {"daring", "d ar r ih ng", {10, 0}, 11, "r inserted after ar"},
      {"angling", "ae ng g l ih ng", {10, 0}, 11, "el -> l"},
  };
  for (const WordCase& c : cases) CheckWord(kit, c);
}

TEST(TfeLexWordTest, PrefixPhones) {
  LexKit kit(Stems());
  const WordCase cases[] = {
      // re + a stem stressed on its first syllable: no stress on iy.
      {"rebuild", "r iy b ih l d", {0, 10}, 13, "build is y"},
      // re + a stem stressed first on its second syllable, no z: iy 9.
      {"rearrange", "r iy ax r ey n jh", {9, 0, 10}, 5, "arrange is ay"},
      // A stem with a secondary stress keeps the prefix unstressed.
      {"reintroduce", "r iy ih n t r ax d uw s", {0, 9, 0, 10}, 5, "introduce is zay"},
      // fore, inter: r before a vowel-initial stem; er -> eh r.
      {"forearm", "f ao r aa r m", {0, 10}, 1, "arm starts with aa"},
      {"foretell", "f ao t eh l", {0, 10}, 5, "tell starts with t: no r"},
      {"interact", "ih n t eh r ae k t", {0, 0, 10}, 13, "er -> eh r before ae"},
      {"interview", "ih n t er v y uw", {0, 0, 10}, 13, "before v: er stays, no r"},
      // trans: s -> z before ae (one of ae iy er ey ax ih ow).
      {"transact", "t r ae n z ae k t", {0, 10}, 13, "before ae: z"},
      {"transplant", "t r ae n s p l ae n t", {0, 10}, 13, "before p: s"},
      {"transarm", "t r ae n s aa r m", {0, 10}, 1, "aa is not in the list: s"},
      // A hyphen after the prefix belongs to the word.
      {"re-build", "r iy b ih l d", {0, 10}, 13, "the '-' is in the prefix"},
  };
  for (const WordCase& c : cases) CheckWord(kit, c);
}

TEST(TfeLexWordTest, PrefixConditionGivesTheClass) {
  // out: any -> 5; en: NN or JJ -> 5, a verb stem refused.
  std::vector<TfeLexEntry> entries = Stems();
  entries.push_back(Entry("large", "l aa r jh", kY, 2));  // L AA1 R JH
  LexKit kit(entries);
  CheckWord(kit, {"outplay", "aw t p l ey", {0, 10}, 5, "out gives 5"});
  CheckWord(kit, {"enlarge", "ax n l aa r jh", {0, 10}, 5, "JJ -> 5"});
  // entell: tell is VB only: the prefixed stem is refused, and no other
  // candidate exists.
  EXPECT_TRUE(kit.Candidates("entell").empty());
}

struct Expected {
  uint8_t prefix;
  uint8_t suffix;
  uint8_t isRule;
  uint8_t start;
  uint8_t stemLength;
  uint8_t suffixLength;
  uint8_t end;
  uint16_t cost;
};

void CheckCandidates(const std::vector<TfeWordCandidate>& got, const std::vector<Expected>& want,
                     const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].prefix, want[i].prefix) << i;
    EXPECT_EQ(got[i].suffix, want[i].suffix) << i;
    EXPECT_EQ(got[i].isRule, want[i].isRule) << i;
    EXPECT_EQ(got[i].start, want[i].start) << i;
    EXPECT_EQ(got[i].stemLength, want[i].stemLength) << i;
    EXPECT_EQ(got[i].suffixLength, want[i].suffixLength) << i;
    EXPECT_EQ(got[i].end, want[i].end) << i;
    EXPECT_EQ(got[i].cost, want[i].cost) << i;
  }
}

TEST(TfeLexWordTest, CandidateCosts) {
  LexKit kit(Stems());
  // Score 255 everywhere; B = 1 without a prefix or with "prefix-", 80
  // with a prefix run on.
  // cat alone before the end: B - score + 255 = 1.
  CheckCandidates(kit.Candidates("cat"), {{0, 0, 0, 0, 3, 0, 3, 1}}, "cat");
  // cat before a space: the same single candidate.
  CheckCandidates(kit.Candidates("cat dog", 3), {{0, 0, 0, 0, 3, 0, 3, 1}}, "cat dog");
  // cats: suffix before a non-letter, the only one: B - score + 319 = 65.
  CheckCandidates(kit.Candidates("cats"), {{0, 1, 0, 0, 3, 1, 4, 65}}, "cats");
  // rearrange: 80 - 255 + 255 = 80; re-arrange: 1.
  CheckCandidates(kit.Candidates("rearrange"), {{18, 0, 0, 2, 7, 0, 9, 80}}, "rearrange");
  CheckCandidates(kit.Candidates("re-arrange"), {{18, 0, 0, 3, 7, 0, 10, 1}}, "re-arrange");
  // catdog (L = 6, q = 2): cat alone, end 3: 1 - 12 - 255 + 351 = 85, no
  // penalty (3 > q, 3 < L - q = 4); the rule candidate of all 6 letters.
  CheckCandidates(kit.Candidates("catdog"), {{0, 0, 0, 0, 3, 0, 3, 85}, {0, 0, 1, 0, 6, 0, 6, 255}}, "catdog");
  // catsdog (L = 7, q = 2, L - q = 5): cat + s before a letter: 65 +
  // 4 (24 - 4) = 145; cat alone 85; rules of 7 letters and of 3 (3 .. L-4).
  CheckCandidates(kit.Candidates("catsdog"),
                  {{0, 1, 0, 0, 3, 1, 4, 145},
                   {0, 0, 0, 0, 3, 0, 3, 85},
                   {0, 0, 1, 0, 7, 0, 7, 255},
                   {0, 0, 1, 0, 3, 0, 3, 255}},
                  "catsdog");
  // catxy (L = 5, q = 2, L - q = 3): cat ends at 3 >= 3: 85 + 4 (24 - 2).
  CheckCandidates(kit.Candidates("catxy"), {{0, 0, 0, 0, 3, 0, 3, 173}, {0, 0, 1, 0, 5, 0, 5, 255}}, "catxy");
  // 25 letters: only 24 are looked at (L = 24, q = 7): cat ends at 3 <= 7:
  // 85 + 4 (24 - 7) = 153; rules of 24 letters and of 3 .. 20.
  std::vector<Expected> long25 = {{0, 0, 0, 0, 3, 0, 3, 153}, {0, 0, 1, 0, 24, 0, 24, 255}};
  for (uint8_t n = 3; n <= 20; ++n) long25.push_back({0, 0, 1, 0, n, 0, n, 255});
  CheckCandidates(kit.Candidates("cat" + std::string(22, 'x')), long25, "25 letters");
  // No lexicon candidate: none at all (the rule word is the caller's).
  EXPECT_TRUE(kit.Candidates("xyzzy").empty());
}

// A lexicon whose entries are all the starts of one long spelling, so that
// both passes find many matches: "re" + C and every start of C.
const std::string kC = "bcdfgjklmnpqvwxz";

std::vector<TfeLexEntry> Ladder() {
  std::vector<TfeLexEntry> entries;
  const std::string s = "re" + kC;
  for (size_t n = 2; n <= s.size(); ++n) entries.push_back(Entry(s.substr(0, n), "b iy", kY, 1));
  for (size_t n = 1; n <= kC.size(); ++n) entries.push_back(Entry(kC.substr(0, n), "b iy", kY, 1));
  return entries;
}

// The expected candidates of a word made of "re" + C's start + more
// letters: pass 1's stems alone in the lexicon's match order, then pass
// 2's behind the prefix re (B = 80), then the rules, at most 23 in all.
std::vector<Expected> LadderModel(LexKit& kit, const std::string& word) {
  const int32_t L = static_cast<int32_t>(word.size());
  const int32_t q = L / 4 + 1;
  std::vector<Expected> want;
  auto stemAlone = [&](uint8_t prefix, uint8_t start, uint8_t length, int32_t base) {
    const int32_t end = start + length;
    int32_t cost = length == 1 ? base + 200 : base - 4 * end - 255 + 351;
    if (end <= q || end >= L - q) cost += 4 * (24 - q);
    if (want.size() < kTfeMaxCandidates) {
      want.push_back({prefix, 0, 0, start, length, 0, static_cast<uint8_t>(end), static_cast<uint16_t>(cost)});
    }
  };
  for (const TfeLexMatch& m : kit.Lookup(word)) stemAlone(0, 0, m.length, 1);
  for (const TfeLexMatch& m : kit.Lookup(word.substr(2))) stemAlone(18, 2, m.length, 80);
  auto rule = [&](int32_t n) {
    if (want.size() < kTfeMaxCandidates) {
      want.push_back({0, 0, 1, 0, static_cast<uint8_t>(n), 0, static_cast<uint8_t>(n), 255});
    }
  };
  rule(L);
  if (L > 6) {
    for (int32_t n = 3; n <= L - 4; ++n) rule(n);
  }
  return want;
}

TEST(TfeLexWordTest, AtMost23CandidatesLexiconFirst) {
  LexKit kit(Ladder());
  // 20 letters: pass 1 finds 17 starts and keeps the 16 longest, pass 2
  // finds 16: 32 stems alone, of which the first 23 stay; no room for
  // rule candidates.
  const std::string full = "re" + kC + "bb";
  ASSERT_EQ(kit.Lookup(full).size(), kTfeLexMaxMatches);
  ASSERT_EQ(kit.Lookup(full.substr(2)).size(), kTfeLexMaxMatches);
  const std::vector<Expected> want = LadderModel(kit, full);
  ASSERT_EQ(want.size(), kTfeMaxCandidates);
  EXPECT_EQ(want.back().isRule, 0);
  CheckCandidates(kit.Candidates(full), want, full);
  // 12 letters: 9 + 8 stems alone, then rules in the 6 places left: all
  // 12 letters, then 3 .. 7 (8 finds no room).
  const std::string part = "re" + kC.substr(0, 8) + "bb";
  const std::vector<Expected> wantPart = LadderModel(kit, part);
  ASSERT_EQ(wantPart.size(), kTfeMaxCandidates);
  EXPECT_EQ(wantPart[17].isRule, 1);
  EXPECT_EQ(wantPart[17].end, 12);
  EXPECT_EQ(wantPart.back().end, 7);
  CheckCandidates(kit.Candidates(part), wantPart, part);
}

TEST(TfeLexWordTest, StemPronouncedByTheLetterTrees) {
  // A record without phones: the stem's letters go to the letter trees,
  // the e that the match left out of "bak" included.
  std::vector<TfeLexEntry> entries = Stems();
  TfeLexEntry bake = Entry("bake", "", kY, 13);
  bake.phonesStored = false;
  entries.push_back(bake);
  LexKit kit(entries);
  const std::string line = "baking";
  const std::vector<TfeWordCandidate> c = kit.Candidates(line);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].kind, kTfeMatchDroppedE);
  EXPECT_EQ(c[0].suffix, 46);
  auto work = NewWork(line);
  ASSERT_EQ(kit.Add(work.get(), line, c[0]), 1u);
  uint8_t lts[2 * 8];
  const std::string stem = "bake";
  const uint32_t n = TfeLtsPhones(kit.env(), &kit.lexicon()->models, LexKit::Text(stem), 4, lts);
  ASSERT_GT(n, 0u);
  std::vector<uint8_t> want(lts, lts + n);
  want.push_back(PhoneNumber("ih"));
  want.push_back(PhoneNumber("ng"));
  EXPECT_EQ(Names(work->phones + kTfePronOpenPhones, work->phoneCount - kTfePronOpenPhones),
            Names(want.data(), static_cast<uint32_t>(want.size())));
}

TEST(TfeLexWordTest, AWordThatDoesNotFitWritesNothing) {
  LexKit kit(Stems());
  // buses: one word, two syllables (b ah | s ih z), five phones.
  const std::string line = "buses";
  const std::vector<TfeWordCandidate> c = kit.Candidates(line);
  ASSERT_EQ(c.size(), 1u);
  struct Case {
    const char* what;
    uint32_t words;
    uint32_t syllables;
    uint32_t phones;
    bool fits;
  };
  const uint32_t closeS = kTfePronCloseSyllables;
  const uint32_t closeP = kTfePronClosePhones;
  const Case cases[] = {
      {"95 words", kTfePronMaxWords, 3, 2, false},
      {"94 words", kTfePronMaxWords - 1, 3, 2, true},
      {"one syllable of room", 0, kTfePronMaxSyllables - closeS - 1, 2, false},
      {"two syllables of room", 0, kTfePronMaxSyllables - closeS - 2, 2, true},
      {"four phones of room", 0, 3, kTfePronMaxPhones - closeP - 4, false},
      {"five phones of room", 0, 3, kTfePronMaxPhones - closeP - 5, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto work = NewWork(line);
    work->wordCount = k.words;
    work->syllableCount = k.syllables;
    work->phoneCount = k.phones;
    auto before = std::make_unique<TfePronWork>();
    std::memcpy(before.get(), work.get(), sizeof(TfePronWork));
    const uint32_t added = kit.Add(work.get(), line, c[0]);
    EXPECT_EQ(added, k.fits ? 1u : 0u);
    if (!k.fits) {
      EXPECT_EQ(std::memcmp(before.get(), work.get(), sizeof(TfePronWork)), 0) << "the chunk changed";
    } else {
      EXPECT_EQ(work->wordCount, k.words + 1);
      EXPECT_EQ(work->syllableCount, k.syllables + 2);
      EXPECT_EQ(work->phoneCount, k.phones + 5);
      EXPECT_LE(work->syllableCount + closeS, kTfePronMaxSyllables);
      EXPECT_LE(work->phoneCount + closeP, kTfePronMaxPhones);
    }
  }
}

TEST(TfeLexWordTest, FailedReadAddsNothing) {
  LexKit kit(Stems());
  const std::string line = "cats";
  const std::vector<TfeWordCandidate> c = kit.Candidates(line);
  ASSERT_EQ(c.size(), 1u);
  auto work = NewWork(line);
  const uint32_t status = kit.env()->status;
  kit.env()->status = 0;
  EXPECT_EQ(kit.Add(work.get(), line, c[0]), 0u);
  EXPECT_EQ(work->wordCount, 0u);
  TfeWordCandidate out[kTfeMaxCandidates];
  EXPECT_EQ(TfeWordCandidates(kit.env(), kit.lexicon(), LexKit::Text(line), 4, 4, out), 0u);
  kit.env()->status = status;
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
