// The prefix and suffix tables of the word analysis: the class conditions
// of each kind, the longest prefix, and the suffix search with its match
// kinds, endings, doubling and e-merge. Expected rows and classes are read
// off the tables of the word analysis by hand (the classes' tags from the
// ambiguity-class list).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "textfrontend/english/TfeAffixes.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePosTags.h"

namespace Corvane::TextFrontEnd {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Classes used below and their tags.
constexpr uint8_t kNull = 0;     // no tag
constexpr uint8_t kNN = 1;       // NN
constexpr uint8_t kJJ = 2;       // JJ
constexpr uint8_t kNNP = 3;      // NNP
constexpr uint8_t kVB = 5;       // VB
constexpr uint8_t kRB = 7;       // RB
constexpr uint8_t kVbdVbn = 12;  // VBD VBN
constexpr uint8_t kNnVb = 13;    // NN VB
constexpr uint8_t kPRP = 29;     // PRP
constexpr uint8_t kVbVbdVbn = 66;
constexpr uint8_t kBeyond = 150;  // above 142: no tags

constexpr int32_t kRefused = -1;

TEST(TfeAffixes, ConditionsOfEachKind) {
  struct Case {
    const char* what;
    const uint8_t* condition;
    uint8_t cls;
    int32_t expected;  // new class, or kRefused
  };
  const uint8_t* plural = TfeSuffixAt(1)->condition;  // 11->4, 12->10, 26->9, other->1
  const uint8_t* en = TfePrefixAt(3)->condition;      // 11->5, 7->5
  const uint8_t* out = TfePrefixAt(4)->condition;     // any->5
  const uint8_t* ed = TfeSuffixAt(24)->condition;     // 12->2, 11->2, 26->6
  const uint8_t* possessive = TfeSuffixAt(2)->condition;  // 18->66, other->2
  const Case cases[] = {
      {"no condition keeps the class", nullptr, kNnVb, kNnVb},
      {"no condition keeps class 0", nullptr, kNull, kNull},
      {"n = 0 gives its class", out, kNnVb, 5},
      {"n = 0 accepts class 0", out, kNull, 5},
      {"n = 0 accepts a class without tags", out, kBeyond, 5},
      {"NN VB: the NN pair comes first", plural, kNnVb, 4},
      {"NNP", plural, kNNP, 10},
      {"VB", plural, kVB, 9},
      {"JJ falls to the tag-0 pair", plural, kJJ, 1},
      {"class 0 accepted by the tag-0 pair", plural, kNull, 1},
      {"class beyond 142 accepted by the tag-0 pair", plural, kBeyond, 1},
      {"tags only: NN", en, kNN, 5},
      {"tags only: JJ", en, kJJ, 5},
      {"tags only: VB refused", en, kVB, kRefused},
      {"tags only: class 0 refused", en, kNull, kRefused},
      {"tags only: class beyond 142 refused", en, kBeyond, kRefused},
      {"pairs in order: NN before VB", ed, kNnVb, 2},
      {"VB alone", ed, kVB, 6},
      {"RB refused", ed, kRB, kRefused},
      {"PRP", possessive, kPRP, kVbVbdVbn},
      {"other", possessive, kNN, 2},
  };
  for (const Case& c : cases) {
    uint8_t cls = 0xEE;
    const bool accepted = TfeConditionApply(c.condition, c.cls, &cls);
    EXPECT_EQ(accepted, c.expected != kRefused) << c.what;
    if (accepted && c.expected != kRefused) {
      EXPECT_EQ(int32_t{cls}, c.expected) << c.what;
    }
  }
}

TEST(TfeAffixes, TableShape) {
  EXPECT_EQ(TfePrefixAt(0), nullptr);
  EXPECT_EQ(TfePrefixAt(kTfePrefixCount + 1), nullptr);
  EXPECT_EQ(TfeSuffixAt(0), nullptr);
  EXPECT_EQ(TfeSuffixAt(kTfeSuffixCount + 1), nullptr);
  // Prefix phones are phones (1-47) except a last mark on fore, inter
  // (255) and trans (254); only en and out carry a condition.
  for (uint32_t r = 1; r <= kTfePrefixCount; ++r) {
    const TfePrefix* p = TfePrefixAt(r);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->phoneCount, 1);
    ASSERT_LE(p->phoneCount, kTfePrefixMaxPhones);
    const std::string text = p->text;
    uint8_t mark = 0;
    if (text == "fore" || text == "inter") mark = 255;
    if (text == "trans") mark = 254;
    for (uint32_t i = 0; i < p->phoneCount; ++i) {
      const bool last = i + 1 == p->phoneCount;
      if (last && mark != 0) {
        EXPECT_EQ(p->phones[i], mark) << text;
      } else {
        EXPECT_GE(p->phones[i], 1) << text;
        EXPECT_LE(p->phones[i], 47) << text;
      }
    }
    EXPECT_EQ(p->condition != nullptr, text == "en" || text == "out") << text;
  }
  // Suffix phones: a special code only first; every row has a condition
  // and a mask of the five match kinds.
  for (uint32_t r = 1; r <= kTfeSuffixCount; ++r) {
    const TfeSuffix* s = TfeSuffixAt(r);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->phoneCount, 1);
    ASSERT_LE(s->phoneCount, kTfeSuffixMaxPhones);
    for (uint32_t i = 1; i < s->phoneCount; ++i) EXPECT_LE(s->phones[i], 47) << r;
    EXPECT_NE(s->condition, nullptr) << r;
    EXPECT_NE(s->mask, 0) << r;
    EXPECT_EQ(s->mask & ~0x1F, 0) << r;
  }
  // The special first phones by the rows that carry them.
  EXPECT_EQ(TfeSuffixAt(1)->phones[0], kTfeSuffixPlural);
  EXPECT_EQ(TfeSuffixAt(2)->phones[0], kTfeSuffixPossessive);
  EXPECT_EQ(TfeSuffixAt(5)->phones[0], kTfeSuffixDropLast);
  EXPECT_EQ(TfeSuffixAt(24)->phones[0], kTfeSuffixPast);
  EXPECT_EQ(TfeSuffixAt(39)->phones[0], kTfeSuffixPalatalise);
  EXPECT_EQ(TfeSuffixAt(44)->phones[0], kTfeSuffixPalatalise);
  EXPECT_EQ(TfeSuffixAt(59)->phones[0], kTfeSuffixDropLast);
  EXPECT_EQ(TfeSuffixAt(66)->phones[0], kTfeSuffixPalatalise);
}

TEST(TfeAffixes, LongestPrefix) {
  struct Case {
    const char* text;
    uint32_t bytes;  // 0: the whole text
    uint32_t row;
    uint32_t length;
  };
  const Case cases[] = {
      {"rebuild", 0, 18, 2},
      {"interact", 0, 12, 5},    // inter, not in
      {"Transact", 0, 13, 5},    // case-insensitive
      {"re-enter", 0, 18, 3},    // the '-' belongs to the prefix
      {"unicycle", 0, 1, 3},     // uni, not un
      {"undo", 0, 2, 2},
      {"counterpart", 0, 19, 7},  // counter, not co
      {"interact", 3, 6, 2},     // only "int" to look at: in
      {"re-", 2, 18, 2},         // the '-' lies past the bytes
      {"cat", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const uint32_t bytes = c.bytes != 0 ? c.bytes : static_cast<uint32_t>(text.size());
    uint32_t length = 99;
    EXPECT_EQ(TfeFindPrefix(Bytes(text), bytes, &length), c.row) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(TfeAffixes, SuffixSearch) {
  constexpr uint8_t kExact = kTfeMatchExact;
  constexpr uint8_t kE = kTfeMatchDroppedE;
  constexpr uint8_t kYi = kTfeMatchYToI;
  constexpr uint8_t kFv = kTfeMatchFToV;
  constexpr uint8_t kFev = kTfeMatchFeToV;
  struct Case {
    const char* what;
    const char* stem;   // the stem's letters in the text
    const char* after;  // the text after them
    uint8_t kind;
    uint8_t cls;
    uint32_t row;  // 0: no row
    uint32_t length;
    uint8_t newClass;
  };
  const Case cases[] = {
      // s after anything but s x ch sh; es after them.
      {"cat+s", "cat", "s", kExact, kNN, 1, 1, 4},
      {"13 + s gives 4", "walk", "s", kExact, kNnVb, 1, 1, 4},
      {"bus+s refused by the ending", "bus", "s", kExact, kNN, 0, 0, 0},
      {"match+s refused (ch)", "match", "s", kExact, kNN, 0, 0, 0},
      {"dish+s refused (sh)", "dish", "s", kExact, kNN, 0, 0, 0},
      {"box+s refused (x)", "box", "s", kExact, kNN, 0, 0, 0},
      {"bus+es", "bus", "es", kExact, kNN, 3, 2, 4},
      {"box+es", "box", "es", kExact, kVB, 3, 2, 9},
      {"church+es", "church", "es", kExact, kNN, 3, 2, 4},
      {"dish+es", "dish", "es", kExact, kNN, 3, 2, 4},
      {"dog+es refused by the ending", "dog", "es", kExact, kNN, 0, 0, 0},
      {"s with case", "CAT", "S", kExact, kNN, 1, 1, 4},
      // Match kinds.
      {"cit+ies (y to i)", "cit", "ies", kYi, kNN, 4, 3, 4},
      {"ies needs y to i", "cit", "ies", kExact, kNN, 0, 0, 0},
      {"lea+ves (f to v)", "lea", "ves", kFv, kNN, 5, 3, 4},
      {"kni+ves (fe to v)", "kni", "ves", kFev, kNN, 5, 3, 4},
      {"ves needs f to v", "lea", "ves", kExact, kNN, 0, 0, 0},
      {"mak+ing (dropped e)", "mak", "ing", kE, kVB, 46, 3, 11},
      {"MAK+ING", "MAK", "ING", kE, kVB, 46, 3, 11},
      {"sincer+ity with r (dropped e)", "sincer", "ity", kE, kJJ, 53, 3, 1},
      {"activ+ity (dropped e, no r)", "activ", "ity", kE, kJJ, 54, 3, 1},
      {"sincer+ity exact", "sincer", "ity", kExact, kJJ, 55, 3, 1},
      {"ful refuses dropped e", "hop", "ful", kE, kNN, 0, 0, 0},
      // Doubling before + and #.
      {"run+n+ing", "run", "ning", kExact, kVB, 46, 4, 11},
      {"stop+p+ed", "stop", "ped", kExact, kVB, 24, 3, 6},
      {"no doubling of a vowel", "see", "eing", kExact, kVB, 0, 0, 0},
      {"no doubling after a dropped e", "mak", "king", kE, kVB, 0, 0, 0},
      {"no doubling without + or #", "cat", "tish", kExact, kNN, 0, 0, 0},
      // e-merge for #.
      {"bake+(e)d", "bake", "d", kExact, kVB, 24, 1, 6},
      {"bak+ed (dropped e)", "bak", "ed", kE, kVB, 24, 2, 6},
      {"walk+ed, NN VB: NN pair first", "walk", "ed", kExact, kNnVb, 24, 2, 2},
      {"fin+est (dropped e)", "fin", "est", kE, kJJ, 35, 3, 20},
      // The first matching row wins: s matches the start of "st" after fine.
      {"fine+st: s comes first", "fine", "st", kExact, kJJ, 1, 1, 1},
      {"#est refuses a noun", "long", "est", kExact, kNN, 0, 0, 0},
      {"no merge without #", "bake", "r", kExact, kNN, 0, 0, 0},
      // Ending rules.
      {"er after e (ir)", "free", "er", kExact, kJJ, 33, 2, 1},
      {"er after another letter (ax), JJ", "teach", "er", kExact, kJJ, 34, 2, 15},
      {"er after another letter (ax), other", "teach", "er", kExact, kNnVb, 34, 2, 1},
      {"act+ion", "act", "ion", kExact, kNN, 44, 3, 1},
      {"discuss+ion", "discuss", "ion", kExact, kVB, 44, 3, 1},
      {"opin+ion refused by the ending", "opin", "ion", kExact, kNN, 0, 0, 0},
      {"clos+ure (t z s, dropped e)", "clos", "ure", kE, kVB, 66, 3, 1},
      {"fail+ure", "fail", "ure", kExact, kVB, 67, 3, 1},
      // an: never after class 12; 66 holds the same tags and passes.
      {"an after class 12", "urb", "an", kExact, kVbdVbn, 0, 0, 0},
      {"an after class 1", "urb", "an", kExact, kNN, 26, 2, 2},
      {"an after class 66", "urb", "an", kExact, kVbVbdVbn, 26, 2, 2},
      // Conditions that refuse.
      {"ward after a noun", "home", "ward", kExact, kNN, 29, 4, 7},
      {"ward after a verb refused", "home", "ward", kExact, kVB, 0, 0, 0},
      {"'s after PRP", "it", "'s", kExact, kPRP, 2, 2, kVbVbdVbn},
      {"n't", "do", "n't", kExact, kVB, 72, 3, 5},
      {"ness", "kind", "ness", kExact, kJJ, 42, 4, 1},
  };
  for (const Case& c : cases) {
    const std::string stem = c.stem;
    const std::string after = c.after;
    TfeSuffixMatch match{0xEE, 0xEE, 0xEE};
    const uint32_t row = TfeFindSuffix(Bytes(after), static_cast<uint32_t>(after.size()), Bytes(stem),
                                       static_cast<uint32_t>(stem.size()), c.kind, c.cls, &match);
    EXPECT_EQ(row, c.row) << c.what;
    if (row != 0 && row == c.row) {
      EXPECT_EQ(uint32_t{match.row}, c.row) << c.what;
      EXPECT_EQ(uint32_t{match.length}, c.length) << c.what;
      EXPECT_EQ(int{match.cls}, int{c.newClass}) << c.what;
    }
  }
}

TEST(TfeAffixes, SuffixSearchStaysInsideItsBytes) {
  // "ing" with only two bytes to look at is no match; a pattern is never
  // read past the bytes given.
  const std::string after = "ing";
  const std::string stem = "mak";
  TfeSuffixMatch match{};
  EXPECT_EQ(TfeFindSuffix(Bytes(after), 2, Bytes(stem), 3, kTfeMatchDroppedE, kVB, &match), 0u);
  EXPECT_EQ(TfeFindSuffix(Bytes(after), 0, Bytes(stem), 3, kTfeMatchDroppedE, kVB, &match), 0u);
  // Doubling needs the doubled letter and the whole pattern.
  const std::string doubled = "nin";
  EXPECT_EQ(TfeFindSuffix(Bytes(doubled), 3, Bytes(std::string("run")), 3, kTfeMatchExact, kVB, &match), 0u);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd
