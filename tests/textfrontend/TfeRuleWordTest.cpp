// Words pronounced by rule: the spell check's table of cases, spelled words
// with the letters' names (mode 1 one word per letter, w two syllables),
// rule words through the letter trees and the stress tree (or the first
// syllable without one), the 16-letter cut, the join with the previous rule
// word, and the room checks that leave the chunk as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TfeLtsTestKit.h"
#include "textfrontend/english/TfeLtsFeatures.h"
#include "textfrontend/english/TfeRuleWord.h"
#include "textfrontend/english/TfeSpellCheck.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

// Passes the length explicitly, so the check never depends on a terminating zero. Callers that
// give no mode get mode 0, the only one tested here in which the letters themselves decide.
bool Spelled(const std::string& word, uint8_t mode = kTfePronModeAuto) {
  return TfeSpellCheck(reinterpret_cast<const uint8_t*>(word.data()), static_cast<uint32_t>(word.size()), mode);
}

// Most limits appear as a pair of neighbours, one on each side. For consonant runs the word length
// matters too: in "asdfghj" the run s-d-f-g-h-j is 6 of 7 letters and is spelled, while one more
// vowel makes it 6 of 8 and it is not. "BCDFGH" is too long for the rule on capitals and is
// spelled for its consonants.
TEST(TfeSpellCheckTest, Mode0Cases) {
  const struct {
    const char* word;
    bool spelled;
    const char* why;
  } cases[] = {
      {"bababababababababababababab", true, "27 letters"},
      {"babababababababababababab", false, "26 letters, no other sign"},
      {"helllo", true, "the same letter three times in a row"},
      {"heLLlo", true, "three in a row in either case"},
      {"hello", false, "two in a row, a vowel and a lower-case letter"},
      {"angst", true, "a run of 4 consonants in 5 letters"},
      {"angsty", false, "a run of 4 in 6 letters (y is a vowel)"},
      {"asdfghj", true, "a run of 6 in 7 letters"},
      {"asdfghje", false, "a run of 6 in 8 letters"},
      {"asdfgha", false, "a run of 5 in 7 letters"},
      {"asdfghjkae", true, "a run of 7 in any word"},
      {"strengths", false, "runs of 3 and 5 in 9 letters"},
      {"BCDFGH", true, "six consonants"},
      {"rhythm", false, "y breaks the run: six letters"},
      {"abc", true, "inside the alphabet"},
      {"Def", true, "inside the alphabet, either case"},
      {"XYZ", true, "inside the alphabet at its end"},
      {"defghijklmnopq", true, "14 letters of the alphabet in a row"},
      {"abd", false, "not a stretch of the alphabet"},
      {"ba", false, "backwards is not inside the alphabet"},
      {"IBM", true, "capitals without a lower-case letter"},
      {"NASA", true, "capitals with vowels, no lower-case letter"},
      {"UK", true, "two capitals"},
      {"NATO", true, "four capitals"},
      {"RADAR", true, "five capitals"},
      {"UNICEF", false, "six letters or more are not spelled"},
      {"Nasa", false, "a lower-case letter and a vowel"},
      {"nth", true, "lower-case letters but no vowel"},
      {"Hz", true, "no vowel"},
      {"cab", false, "a vowel and lower-case letters"},
      {"a", false, "a"},
      {"A", false, "A"},
      {"I", true, "one letter other than a"},
      {"i", true, "one letter other than a"},
      {"x", true, "one letter other than a"},
      {"don't", false, "the apostrophe is neither a letter nor a vowel"},
  };
  for (const auto& c : cases) EXPECT_EQ(Spelled(c.word), c.spelled) << c.word << ": " << c.why;
}

// Each word here gets the opposite answer in the mode 0 table above, so a pass shows that the mode
// overrides the letter rules instead of agreeing with them by chance.
TEST(TfeSpellCheckTest, Modes1And2) {
  for (const char* word : {"hello", "a", "strengths", "cab"}) EXPECT_TRUE(Spelled(word, kTfePronModeSpell)) << word;
  for (const char* word : {"IBM", "abc", "I", "BCDFGH", "bababababababababababababab"}) {
    EXPECT_FALSE(Spelled(word, kTfePronModeNeverSpell)) << word;
  }
}

// Phones: s 1, b 18, d 19, k 8, m 21, l 23, y 25, ey 37, iy 44, ay 31,
// eh 36, ah 29, uw 47, ih 42 (first of a), dh 14 (first non-silent of t),
// oy 33 (first of o), n 22.
struct Syl {
  uint8_t stress;
  // In the expected values the last syllable of a word carries 2 and the ones before it 1, so a
  // word of one syllable has just a 2.
  uint8_t mark;
  std::vector<uint8_t> phones;
  bool operator==(const Syl& o) const { return stress == o.stress && mark == o.mark && phones == o.phones; }
};

// Lets gtest print a readable syllable when a comparison fails. The casts to int matter because a
// uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const Syl& s) {
  os << "{" << int(s.stress) << "," << int(s.mark) << ":";
  for (uint8_t p : s.phones) os << " " << int(p);
  return os << "}";
}

// The syllables of word w of the chunk.
std::vector<Syl> SyllablesOf(const TfePronWork& work, uint32_t w) {
  std::vector<Syl> out;
  const TfePronWord& word = work.words[w];
  for (uint32_t s = word.firstSyllable; s < uint32_t{word.firstSyllable} + word.syllableCount; ++s) {
    // A syllable stores only where its phones begin. They end where the next syllable of the chunk
    // begins, even if that one belongs to another word, and the chunk's last syllable runs up to
    // phoneCount.
    const uint32_t end = s + 1 < work.syllableCount ? work.syllables[s + 1].firstPhone : work.phoneCount;
    Syl syl{work.syllables[s].stress, work.syllables[s].mark, {}};
    for (uint32_t p = work.syllables[s].firstPhone; p < end; ++p) syl.phones.push_back(work.phones[p]);
    out.push_back(syl);
  }
  return out;
}

class TfeRuleWordTest : public ::testing::Test {
 protected:
  // Adds the word at `at` (n letters) of the work's line.
  uint32_t Add(LtsHarness& harness, TfePronWork* work, uint32_t at, uint32_t n) {
    // The result is the number of letters taken, which can be less than n, and 0 when nothing was
    // added. Tests rely on both meanings.
    return TfeRuleWord(harness.env, &harness.lexicon, work, work->line + at, n);
  }
  // A harness with no model sections, so letters and stress fall back to their defaults. gtest
  // builds a new fixture for each test, so changes to its env do not carry over.
  LtsHarness none{{}};
};

TEST_F(TfeRuleWordTest, CabInMode1GivesThreeSpelledWords) {
  const std::string line = "cab";
  auto work = NewWork(line, kTfePronModeSpell);
  ASSERT_EQ(Add(none, work.get(), 0, 3), 3u);
  ASSERT_EQ(work->wordCount, 3u);
  // The names are s iy for c, ey for a and b iy for b. Each letter is a whole word here, so each
  // syllable is the last of its word and has mark 2.
  const std::vector<std::vector<Syl>> names = {{{10, 2, {1, 44}}}, {{10, 2, {37}}}, {{10, 2, {18, 44}}}};
  for (uint32_t w = 0; w < 3; ++w) {
    const TfePronWord& word = work->words[w];
    EXPECT_EQ(word.text, work->line + w);
    EXPECT_EQ(word.letterCount, 1);
    EXPECT_EQ(word.cls, 3);
    EXPECT_EQ(word.score, 1);
    EXPECT_EQ(word.spelled, 1);
    EXPECT_EQ(SyllablesOf(*work, w), names[w]) << w;
    EXPECT_EQ(work->syllables[word.firstSyllable].text, work->line + w);
  }
  // A new chunk already holds its opening phones, so the count starts there. The three names add 2
  // + 1 + 2 = 5.
  EXPECT_EQ(work->phoneCount, kTfePronOpenPhones + 5);

  // Mode 2 (and mode 0) never spell cab: one rule word k ih b.
  for (uint8_t mode : {kTfePronModeNeverSpell, kTfePronModeAuto}) {
    auto rule = NewWork(line, mode);
    ASSERT_EQ(Add(none, rule.get(), 0, 3), 3u);
    ASSERT_EQ(rule->wordCount, 1u);
    EXPECT_EQ(rule->words[0].spelled, 0);
    EXPECT_EQ(rule->words[0].cls, 1);
    EXPECT_EQ(rule->words[0].score, 1);
    // Without letter trees each letter gets its default phone: c gives 8, a gives 42, b gives 18.
    // A single syllable has stress 1, not the 10 of a spelled letter.
    EXPECT_EQ(SyllablesOf(*rule, 0), (std::vector<Syl>{{1, 2, {8, 42, 18}}}));
  }
}

TEST_F(TfeRuleWordTest, SpelledWordsInMode0) {
  // IBM: one word of three letter syllables, stress 10 each, the last mark 2.
  const std::string line = "IBM";
  auto work = NewWork(line);
  ASSERT_EQ(Add(none, work.get(), 0, 3), 3u);
  ASSERT_EQ(work->wordCount, 1u);
  EXPECT_EQ(work->words[0].letterCount, 3);
  EXPECT_EQ(work->words[0].cls, 3);
  EXPECT_EQ(work->words[0].score, 1);
  EXPECT_EQ(work->words[0].spelled, 1);
  EXPECT_EQ(SyllablesOf(*work, 0), (std::vector<Syl>{{10, 1, {31}}, {10, 1, {18, 44}}, {10, 2, {36, 21}}}));
  // Although the three letters share one word, each syllable still points at its own letter in the
  // line. The word's syllables start after the chunk's opening ones.
  for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(work->syllables[kTfePronOpenSyllables + s].text, work->line + s);

  // w has two syllables: d ah b with 10, l y uw with 0.
  const std::string w = "WWW";
  auto www = NewWork(w);
  ASSERT_EQ(Add(none, www.get(), 0, 3), 3u);
  const Syl first{10, 1, {19, 29, 18}};
  const Syl second{0, 1, {23, 25, 47}};
  Syl last = second;
  last.mark = 2;
  // Three letters give six syllables. Mark 2 belongs to the end of the word, not of each letter,
  // so only the sixth syllable has it.
  EXPECT_EQ(SyllablesOf(*www, 0), (std::vector<Syl>{first, second, first, second, first, last}));
  const std::string single = "w";
  auto one = NewWork(single);
  ASSERT_EQ(Add(none, one.get(), 0, 1), 1u);
  // A lone w is spelled because it is one letter other than a. Its second syllable ends the word
  // and so takes mark 2.
  EXPECT_EQ(SyllablesOf(*one, 0), (std::vector<Syl>{first, Syl{0, 2, {23, 25, 47}}}));
}

TEST_F(TfeRuleWordTest, RuleWordsWithoutTreesOrStressModel) {
  const struct {
    const char* word;
    std::vector<Syl> syllables;
    const char* why;
  } cases[] = {
      {"bat", {{1, 2, {18, 42, 14}}}, "one syllable: stress 1"},
      {"don't", {{1, 2, {19, 33, 22, 14}}}, "the apostrophe is silent"},
      {"bada", {{10, 1, {18, 42}}, {0, 2, {19, 42}}}, "no stress model: the first syllable"},
      {"badada", {{10, 1, {18, 42}}, {0, 1, {19, 42}}, {0, 2, {19, 42}}}, "no stress model: the first syllable"},
  };
  for (const auto& c : cases) {
    const std::string line = c.word;
    auto work = NewWork(line);
    ASSERT_EQ(Add(none, work.get(), 0, static_cast<uint32_t>(line.size())), line.size()) << c.word;
    ASSERT_EQ(work->wordCount, 1u);
    // The count covers the characters taken, not the phones made: "don't" counts 5 although its
    // apostrophe adds no phone.
    EXPECT_EQ(work->words[0].letterCount, line.size());
    EXPECT_EQ(work->words[0].cls, 1);
    EXPECT_EQ(work->words[0].score, 1);
    EXPECT_EQ(work->words[0].spelled, 0);
    EXPECT_EQ(work->words[0].refOrFlags, 0u) << "nothing follows";
    EXPECT_EQ(SyllablesOf(*work, 0), c.syllables) << c.word << ": " << c.why;
  }
}

// A stress tree over the previous syllable's class (feature 19, arity 4):
// none (3) -> class 0, 0 -> class 1, else class 2.
Bytes StressTree() {
  // Traced for "badada": the first syllable has no predecessor, so feature 19 is 3 and the class
  // is 0. The second sees class 0 before it and gets class 1. The third sees class 1, matches
  // neither test and falls to the last leaf, class 2. Each answer feeds the next question, so the
  // syllables must be decided from left to right.
  std::vector<uint32_t> arities(kTfeStressFeatureCount, 0);
  arities[0] = 21;
  arities[19] = 4;
  arities[20] = 4;
  TreeBytes t(false, arities);
  t.Raw({0x80 | 19}).Set(4, {3}).LeafTarget(0).Raw({0x80 | 19}).Set(4, {0}).LeafTarget(1).Leaf(2);
  return t.Section();
}

TEST_F(TfeRuleWordTest, StressTreeGivesEachSyllableItsByte) {
  LtsHarness harness({{kTfeStressModelGuid, StressTree()}});
  // Stops here if the section was not loaded, since the results below would then come from the
  // first-syllable fallback and not from the tree.
  ASSERT_NE(harness.lexicon.models.stress.stream, nullptr);
  const std::string line = "badada";
  auto work = NewWork(line);
  ASSERT_EQ(Add(harness, work.get(), 0, 6), 6u);
  // Classes 0, 1, 2 -> 0, 10, 9.
  EXPECT_EQ(SyllablesOf(*work, 0), (std::vector<Syl>{{0, 1, {18, 42}}, {10, 1, {19, 42}}, {9, 2, {19, 42}}}));
  // One syllable keeps 1 whatever the tree says.
  const std::string batLine = "bat";
  auto bat = NewWork(batLine);
  ASSERT_EQ(Add(harness, bat.get(), 0, 3), 3u);
  // The tree would answer class 0 for a syllable without a predecessor, which means stress 0.
  // Getting 1 shows that words of one syllable do not take the tree's answer.
  EXPECT_EQ(SyllablesOf(*bat, 0), (std::vector<Syl>{{1, 2, {18, 42, 14}}}));

  // Classes 3 and past the four give 0.
  for (uint8_t cls : {3, 7}) {
    // The tree is a single leaf and asks about no feature, so every syllable gets the same class
    // and all arities can be 0.
    LtsHarness flat({{kTfeStressModelGuid, TreeBytes(false, std::vector<uint32_t>(23, 0)).Leaf(cls).Section()}});
    const std::string badaLine = "bada";
    auto bada = NewWork(badaLine);
    ASSERT_EQ(Add(flat, bada.get(), 0, 4), 4u);
    // With a model present, a word may end up with no stressed syllable at all: the first-syllable
    // fallback does not step in to replace the zeros.
    EXPECT_EQ(SyllablesOf(*bada, 0), (std::vector<Syl>{{0, 1, {18, 42}}, {0, 2, {19, 42}}})) << int(cls);
  }
  // TfeRuleStress alone, as the trainer asks it.
  const uint8_t phones[] = {18, 42, 19, 42, 19, 42};
  // One byte per phone is ample room, as the six phones form only three syllables.
  uint8_t stress[6] = {};
  EXPECT_EQ(TfeRuleStress(harness.env, &harness.lexicon.models.stress, phones, 6, stress), 3u);
  EXPECT_EQ(std::vector<uint8_t>(stress, stress + 3), (std::vector<uint8_t>{0, 10, 9}));
  // A null model is allowed and selects the first-syllable rule. The buffer still holds 0, 10, 9
  // from the call before, so the expected 10, 0, 0 also shows that the zeros are really written.
  EXPECT_EQ(TfeRuleStress(harness.env, nullptr, phones, 6, stress), 3u);
  EXPECT_EQ(std::vector<uint8_t>(stress, stress + 3), (std::vector<uint8_t>{10, 0, 0}));
}

TEST_F(TfeRuleWordTest, SixteenLettersByRule) {
  // 25 letters, not spelled: the first 16 by rule, a letter follows them.
  const std::string line = "babababababababababababab";
  auto work = NewWork(line);
  // Only 16 of the 25 letters are taken. A caller has to go by the returned count and come back
  // for the other 9.
  ASSERT_EQ(Add(none, work.get(), 0, 25), 16u);
  ASSERT_EQ(work->wordCount, 1u);
  EXPECT_EQ(work->words[0].letterCount, 16);
  EXPECT_EQ(work->words[0].refOrFlags, kTfeRuleWordLettersFollow);
  // Each of the 16 letters gives one phone, and the 8 vowels among them give the 8 syllables
  // checked next.
  EXPECT_EQ(work->phoneCount, kTfePronOpenPhones + 16);
  EXPECT_EQ(work->words[0].syllableCount, 8);
}

TEST_F(TfeRuleWordTest, JoinWithThePreviousRuleWord) {
  // "bada" then "dab" right after it: one word of 7 letters, pronounced as
  // the whole would be.
  const std::string line = "badadab";
  auto joined = NewWork(line);
  ASSERT_EQ(Add(none, joined.get(), 0, 4), 4u);
  // The flag is set because a d comes straight after "bada" in the line. It marks the word as one
  // that the next call may extend.
  EXPECT_EQ(joined->words[0].refOrFlags, kTfeRuleWordLettersFollow);
  // Returns only the 3 new letters, although the word grows to 7, so a caller can go on adding up
  // the results to find its place in the line.
  ASSERT_EQ(Add(none, joined.get(), 4, 3), 3u);
  auto whole = NewWork(line);
  ASSERT_EQ(Add(none, whole.get(), 0, 7), 7u);
  ASSERT_EQ(joined->wordCount, 1u);
  EXPECT_EQ(joined->words[0].letterCount, 7);
  EXPECT_EQ(joined->words[0].text, joined->line);
  // The flag is worked out again for the longer word: nothing follows "badadab", so the value left
  // by "bada" must not survive.
  EXPECT_EQ(joined->words[0].refOrFlags, 0u);
  EXPECT_EQ(SyllablesOf(*joined, 0), SyllablesOf(*whole, 0));
  // Equal totals show that the syllables and phones of "bada" were replaced. Had the joined word
  // been appended after them, its own syllables could still match while the chunk's counts would
  // be too high.
  EXPECT_EQ(joined->syllableCount, whole->syllableCount);
  EXPECT_EQ(joined->phoneCount, whole->phoneCount);

  const struct {
    const char* line;
    uint32_t first;
    uint32_t second;
    uint32_t words;
    const char* why;
  } cases[] = {
      {"baba baba", 4, 4, 2, "a space follows the first: no letters follow it"},
      {"IBMbaba", 3, 4, 2, "the first is spelled"},
      {"bababababadabada", 10, 6, 1, "10 + 6 letters stay within 16"},
      {"bababababadabadab", 10, 7, 2, "10 + 7 letters would pass 16"},
      {"bababababababababa", 16, 2, 2, "the first already has 16 letters"},
  };
  for (const auto& c : cases) {
    const std::string text = c.line;
    auto work = NewWork(text);
    ASSERT_EQ(Add(none, work.get(), 0, c.first), c.first) << c.line;
    // Steps over the space where there is one. The second word then does not touch the first,
    // which is what keeps the two apart.
    const uint32_t at = c.first + (text[c.first] == ' ' ? 1 : 0);
    ASSERT_EQ(Add(none, work.get(), at, c.second), c.second) << c.line;
    EXPECT_EQ(work->wordCount, c.words) << c.line << ": " << c.why;
    if (c.words == 1) {
      EXPECT_EQ(work->words[0].letterCount, c.first + c.second);
    }
  }
}

// A work record compared whole before and after a word that does not fit.
void ExpectUnchanged(const TfePronWork& before, const TfePronWork& after, const char* what) {
  // Compares every byte of the record, including array entries beyond the current counts. A failed
  // call may therefore not leave half-written data there, even if it never raises a count.
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(TfePronWork))) << what;
}

// The cases come in pairs around each limit. For rule words the phone check uses 6 per letter and
// not the real number: "baba" needs 4 phones, but 4 x 6 = 24 must be free besides the closing two.
TEST_F(TfeRuleWordTest, AWordThatDoesNotFitLeavesTheChunkUnchanged) {
  const struct {
    const char* word;
    uint8_t mode;
    uint32_t words;
    uint32_t syllables;
    uint32_t phones;
    bool fits;
    const char* why;
  } cases[] = {
      {"baba", 0, kTfePronMaxWords - 1, 10, 10, true, "the 95th word"},
      {"baba", 0, kTfePronMaxWords, 10, 10, false, "a 96th word"},
      {"IBM", 0, kTfePronMaxWords, 10, 10, false, "a 96th word, spelled"},
      {"cab", 1, kTfePronMaxWords - 3, 10, 10, true, "mode 1: words 93-95"},
      {"cab", 1, kTfePronMaxWords - 2, 10, 10, false, "mode 1: three words past 95"},
      // IBM: 3 syllables, 5 phones; room less the closing two of each.
      {"IBM", 0, 0, kTfePronMaxSyllables - 2 - 3, 10, true, "IBM's syllables at the limit"},
      {"IBM", 0, 0, kTfePronMaxSyllables - 2 - 2, 10, false, "IBM's syllables one past"},
      {"IBM", 0, 0, 10, kTfePronMaxPhones - 2 - 5, true, "IBM's phones at the limit"},
      {"IBM", 0, 0, 10, kTfePronMaxPhones - 2 - 4, false, "IBM's phones one past"},
      // baba: 2 syllables, 4 phones, but 6 per letter are allowed for.
      {"baba", 0, 0, kTfePronMaxSyllables - 2 - 2, 10, true, "baba's syllables at the limit"},
      {"baba", 0, 0, kTfePronMaxSyllables - 2 - 1, 10, false, "baba's syllables one past"},
      {"baba", 0, 0, 10, kTfePronMaxPhones - 2 - 24, true, "24 phones allowed for"},
      {"baba", 0, 0, 10, kTfePronMaxPhones - 2 - 23, false, "24 phones allowed for, 4 used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + ": " + c.why);
    const std::string line = c.word;
    auto work = NewWork(line, c.mode);
    // Filler words, syllables and phones (their content does not matter).
    work->wordCount = c.words;
    work->syllableCount = c.syllables;
    work->phoneCount = c.phones;
    auto before = std::make_unique<TfePronWork>();
    // A byte copy also carries over any padding, which memcmp looks at. Member-wise assignment
    // need not preserve it.
    std::memcpy(before.get(), work.get(), sizeof(TfePronWork));
    const uint32_t added = Add(none, work.get(), 0, static_cast<uint32_t>(line.size()));
    // When the word fits, only the non-zero result is checked. The contents of such words are
    // covered by the tests above.
    EXPECT_EQ(added != 0, c.fits);
    if (!c.fits) ExpectUnchanged(*before, *work, c.why);
  }
}

TEST_F(TfeRuleWordTest, AJoinThatDoesNotFitKeepsThePreviousWord) {
  // bada allows for 24 phones, badadab for 42: with 740 filler phones the
  // first fits (740 + 24 + 2 <= 783), the joined word does not.
  const std::string line = "badadab";
  auto work = NewWork(line);
  // Gives 783 - 2 - 42 + 1 = 740. The joined word would need 740 + 42 + 2 = 784, one more than the
  // limit, even if the phones of "bada" were given back first.
  work->phoneCount = kTfePronMaxPhones - kTfePronClosePhones - 42 + 1;
  ASSERT_EQ(Add(none, work.get(), 0, 4), 4u);
  // Taken after the first word went in, so the comparison demands that "bada" stays complete, with
  // its letter count, flag and phones, when the longer word is refused.
  auto before = std::make_unique<TfePronWork>();
  std::memcpy(before.get(), work.get(), sizeof(TfePronWork));
  EXPECT_EQ(Add(none, work.get(), 4, 3), 0u);
  ExpectUnchanged(*before, *work, "the join failed");
}

TEST_F(TfeRuleWordTest, AFailedStatusAddsNothing) {
  const std::string line = "baba";
  auto work = NewWork(line);
  auto before = std::make_unique<TfePronWork>();
  std::memcpy(before.get(), work.get(), sizeof(TfePronWork));
  const uint32_t status = none.env->status;
  // A status of 0 in the env counts as failure. The chunk has plenty of room for "baba", so the
  // status alone must cause the 0 result.
  none.env->status = 0;
  EXPECT_EQ(Add(none, work.get(), 0, 4), 0u);
  none.env->status = status;
  ExpectUnchanged(*before, *work, "status 0");
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
