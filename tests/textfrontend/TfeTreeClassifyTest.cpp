// The decision trees of the letter-to-sound models: trees assembled byte by
// byte for every node kind (with and without answers), the letter and
// stress feature vectors, the letter trees through TfeLtsPhones (the c of
// "cell" and "cat"), missing trees and crafted bad trees, which give no
// class without a crash and leave the status set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TfeLtsTestKit.h"
#include "textfrontend/english/TfeLtsFeatures.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfeTreeClassify.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

// Arities of the node tests: f0 letters (27), f1 three values, f2 two, f3
// numeric, f4 ten values, f5 twenty (a bitset of three bytes).
const std::vector<uint32_t> kArities = {27, 3, 2, 0, 10, 20};
constexpr uint8_t kNone = kTfeTreeNoClass;

struct Walk {
  uint8_t cls;
  uint8_t answer;
};

// Asks the tree (laid out as the stress model) with `features`, a vector of
// exactly F bytes on the heap so that a read past it is an ASan error.
Walk Ask(const TreeBytes& tree, std::vector<uint8_t> features, uint32_t* status = nullptr) {
  LtsHarness harness({{kTfeStressModelGuid, tree.Section()}});
  EXPECT_NE(harness.lexicon.models.stress.stream, nullptr);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[features.size()]);
  std::copy(features.begin(), features.end(), exact.get());
  Walk walk{0, 0};
  walk.cls = TfeTreeClassify(harness.env, &harness.lexicon.models.stress, exact.get(), &walk.answer);
  if (status != nullptr) *status = harness.env->status;
  return walk;
}

// The six features with `value` at feature `f`, others 0.
std::vector<uint8_t> With(uint32_t f, uint8_t value) {
  std::vector<uint8_t> v(kArities.size(), 0);
  v[f] = value;
  return v;
}

struct NodeCase {
  const char* name;
  std::function<TreeBytes(bool answers)> build;
  uint32_t feature;
  uint8_t value;
  uint8_t cls;
  // The answer with answers; without them every answer is 0xFF.
  uint8_t answer;
};

const std::vector<NodeCase>& NodeCases() {
  static const std::vector<NodeCase> cases = {
      {"leaf node", [](bool a) { return std::move(TreeBytes(a, kArities).Leaf(5, 0x77)); }, 0, 0, 5, 0x77},
      // 0x80: v in {4, 8, 24} -> leaf 3, else the next node (leaf 1). The
      // target is one byte without answers, so the next node moves.
      {"set holds v", [](bool a) { return std::move(TreeBytes(a, kArities).Raw({0x80}).Set(27, {4, 8, 24}).LeafTarget(3, 0x31).Leaf(1, 0x32)); }, 0, 8, 3, 0x31},
      {"set holds 24 (last byte)", [](bool a) { return std::move(TreeBytes(a, kArities).Raw({0x80}).Set(27, {4, 8, 24}).LeafTarget(3, 0x31).Leaf(1, 0x32)); }, 0, 24, 3, 0x31},
      {"set lacks v", [](bool a) { return std::move(TreeBytes(a, kArities).Raw({0x80}).Set(27, {4, 8, 24}).LeafTarget(3, 0x31).Leaf(1, 0x32)); }, 0, 5, 1, 0x32},
      // 0x80 over f5 (three bitset bytes) with a jump.
      {"set jumps", [](bool a) {
         TreeBytes t(a, kArities);
         const uint32_t far = t.Here() + 1 + 3 + 2 + (a ? 2 : 1);
         return std::move(t.Raw({0x85}).Set(20, {19}).JumpTarget(far).Leaf(2, 0x20).Leaf(7, 0x70));
       }, 5, 19, 7, 0x70},
      {"set does not jump", [](bool a) {
         TreeBytes t(a, kArities);
         const uint32_t far = t.Here() + 1 + 3 + 2 + (a ? 2 : 1);
         return std::move(t.Raw({0x85}).Set(20, {19}).JumpTarget(far).Leaf(2, 0x20).Leaf(7, 0x70));
       }, 5, 18, 2, 0x20},
  };
  return cases;
}

// 0xC0 over f4: {1, 2} -> leaf 4, {2, 3} -> leaf 5, {9} -> jump to leaf 8;
// none -> next node (leaf 6).
TreeBytes SetList(bool a) {
  TreeBytes probe(a, kArities);
  const uint32_t listBytes = 1 + 1 + 3 * 2 + (a ? 2 : 1) * 2 + 2;
  const uint32_t far = probe.Here() + listBytes + (a ? 2 : 1);
  TreeBytes t(a, kArities);
  t.Raw({0xC4, 3}).Set(10, {1, 2}).LeafTarget(4, 0x40).Set(10, {2, 3}).LeafTarget(5, 0x50).Set(10, {9}).JumpTarget(far);
  t.Leaf(6, 0x60).Leaf(8, 0x80);
  return t;
}

// 0xA0 over f1 (arity 3): v = 1 -> leaf 2, v = 2 -> jump to leaf 9, v = 0
// -> next node (leaf 4).
TreeBytes Indexed(bool a) {
  TreeBytes probe(a, kArities);
  const uint32_t far = probe.Here() + 1 + (a ? 2 : 1) + 2 + (a ? 2 : 1);
  TreeBytes t(a, kArities);
  t.Raw({0xA1}).LeafTarget(2, 0x21).JumpTarget(far).Leaf(4, 0x41).Leaf(9, 0x91);
  return t;
}

// 0xA0 over f2 (arity 2): a target of type 0xE0 is an inline leaf for v = 0
// (v = 1 goes on to the next node, leaf 6); one of type 0xC0 is the leaf of
// v = 1 (v = 0 -> next node).
TreeBytes InlineLeaf(bool a) { return std::move(TreeBytes(a, kArities).Raw({0xA2}).LeafTargetE0(3, 0x33).Leaf(6, 0x66)); }
TreeBytes BinaryLeaf(bool a) { return std::move(TreeBytes(a, kArities).Raw({0xA2}).LeafTarget(3, 0x33).Leaf(6, 0x66)); }

// Numeric f3: one value 10, the test 10 < v.
TreeBytes NumericC0(bool a) { return std::move(TreeBytes(a, kArities).Raw({0x23, 10}).LeafTarget(5, 0x55).Leaf(6, 0x66)); }
TreeBytes NumericE0(bool a) { return std::move(TreeBytes(a, kArities).Raw({0x23, 10}).LeafTargetE0(5, 0x55).Leaf(6, 0x66)); }
TreeBytes NumericJump(bool a) {
  TreeBytes probe(a, kArities);
  const uint32_t far = probe.Here() + 2 + 2 + (a ? 2 : 1);
  return std::move(TreeBytes(a, kArities).Raw({0x23, 10}).JumpTarget(far).Leaf(6, 0x66).Leaf(7, 0x77));
}
// Categorical f4 with three values {2, 5, 7} (type 0x60) and two {1, 9}.
TreeBytes Among3(bool a) { return std::move(TreeBytes(a, kArities).Raw({0x64, 2, 5, 7}).LeafTarget(1, 0x11).Leaf(0, 0x01)); }
TreeBytes Among2(bool a) { return std::move(TreeBytes(a, kArities).Raw({0x44, 1, 9}).LeafTarget(1, 0x11).Leaf(0, 0x01)); }

TEST(TfeTreeClassifyTest, EveryNodeKindWithAndWithoutAnswers) {
  std::vector<NodeCase> cases = NodeCases();
  cases.push_back({"set list: first set holding v", SetList, 4, 2, 4, 0x40});
  cases.push_back({"set list: second set", SetList, 4, 3, 5, 0x50});
  cases.push_back({"set list: jump", SetList, 4, 9, 8, 0x80});
  cases.push_back({"set list: none", SetList, 4, 0, 6, 0x60});
  cases.push_back({"indexed: v = 0 next node", Indexed, 1, 0, 4, 0x41});
  cases.push_back({"indexed: v = 1 leaf", Indexed, 1, 1, 2, 0x21});
  cases.push_back({"indexed: v = 2 jump", Indexed, 1, 2, 9, 0x91});
  cases.push_back({"inline leaf: v = 0", InlineLeaf, 2, 0, 3, 0x33});
  cases.push_back({"inline leaf: v = 1 next node", InlineLeaf, 2, 1, 6, 0x66});
  cases.push_back({"binary leaf: v = 1", BinaryLeaf, 2, 1, 3, 0x33});
  cases.push_back({"binary leaf: v = 0 next node", BinaryLeaf, 2, 0, 6, 0x66});
  cases.push_back({"numeric 0xC0 leaf, test holds", NumericC0, 3, 11, 5, 0x55});
  cases.push_back({"numeric 0xC0 leaf, test fails", NumericC0, 3, 10, 6, 0x66});
  cases.push_back({"numeric 0xE0 leaf, test holds", NumericE0, 3, 200, 6, 0x66});
  cases.push_back({"numeric 0xE0 leaf, test fails", NumericE0, 3, 3, 5, 0x55});
  cases.push_back({"numeric jump, test holds", NumericJump, 3, 11, 7, 0x77});
  cases.push_back({"numeric jump, test fails", NumericJump, 3, 0, 6, 0x66});
  cases.push_back({"among three values", Among3, 4, 5, 1, 0x11});
  cases.push_back({"among three values: no", Among3, 4, 6, 0, 0x01});
  cases.push_back({"among two values", Among2, 4, 9, 1, 0x11});
  cases.push_back({"among two values: no", Among2, 4, 2, 0, 0x01});
  for (const NodeCase& c : cases) {
    for (bool answers : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (answers ? " (answers)" : " (no answers)"));
      uint32_t status = 0;
      const Walk walk = Ask(c.build(answers), With(c.feature, c.value), &status);
      EXPECT_EQ(walk.cls, c.cls);
      EXPECT_EQ(walk.answer, answers ? c.answer : 0xFF);
      EXPECT_NE(status, 0u);
    }
  }
}

// f0 of arity 256 with every bit of its set: leaf 3, else leaf 2.
TreeBytes AllOf256() {
  std::vector<uint32_t> arities = kArities;
  arities[0] = 256;
  TreeBytes t(false, arities);
  t.Raw({0x80});
  for (uint32_t k = 0; k < 32; ++k) t.Raw({0xFF});
  return std::move(t.LeafTarget(3).Leaf(2));
}

TEST(TfeTreeClassifyTest, BadTreesGiveNoClassOrTheNextNodeWithoutClearingTheStatus) {
  struct BadCase {
    const char* name;
    std::function<TreeBytes()> build;
    std::vector<uint8_t> features;
    uint8_t cls;
  };
  const std::vector<BadCase> cases = {
      // F = 6: feature 7 is not in any set; a bitset over it has no bytes.
      {"set over a feature >= F", [] { return std::move(TreeBytes(false, kArities).Raw({0x87}).LeafTarget(3).Leaf(2)); },
       With(0, 0), 2},
      {"numeric test over a feature >= F fails",
       [] { return std::move(TreeBytes(false, kArities).Raw({0x29, 0}).LeafTarget(4).Leaf(1)); }, With(0, 0), 1},
      {"indexed over a feature >= F", [] { return std::move(TreeBytes(false, kArities).Raw({0xA9}).Leaf(1)); },
       With(0, 0), 1},
      // A value past the arity is not in the set, even where the bitset's
      // bits are all set.
      {"set: value >= arity", [] { return std::move(TreeBytes(false, kArities).Raw({0x80, 0xFF, 0xFF, 0xFF, 0xFF}).LeafTarget(3).Leaf(2)); },
       With(0, 30), 2},
      {"set: a value of 2 over arity 2", [] { return std::move(TreeBytes(false, kArities).Raw({0x82, 0xFF}).LeafTarget(3).Leaf(2)); },
       With(2, 2), 2},
      {"indexed: value >= arity", [] { return std::move(TreeBytes(false, kArities).Raw({0xA1}).LeafTarget(2).LeafTarget(3).Leaf(4)); },
       With(1, 3), 4},
      {"among values: value >= arity", [] { return std::move(TreeBytes(false, kArities).Raw({0x24, 12}).LeafTarget(2).Leaf(4)); },
       With(4, 12), 4},
      {"no-vowel stress value (0xFF)", [] { return std::move(TreeBytes(false, kArities).Raw({0x80, 0xFF, 0xFF, 0xFF, 0x07}).LeafTarget(3).Leaf(2)); },
       With(0, kTfeStressNoVowel), 2},
      // Under an arity of 256 every byte but 0xFF is a value; 0xFF (no
      // vowel, no class) never is.
      {"arity 256: 0xFE is in the set", [] { return AllOf256(); }, With(0, 0xFE), 3},
      {"arity 256: 0xFF is not", [] { return AllOf256(); }, With(0, 0xFF), 2},
      {"jump past the section", [] { return std::move(TreeBytes(false, kArities).Raw({0x80}).Set(27, {1}).JumpTarget(0x1234).Leaf(2)); },
       With(0, 1), kNone},
      {"jump to the last byte's end", [] {
         TreeBytes t(false, kArities);
         const uint32_t end = t.Here() + 1 + 4 + 2 + 1;
         return std::move(t.Raw({0x80}).Set(27, {1}).JumpTarget(end).Leaf(2));
       }, With(0, 1), kNone},
      {"bitset past the section", [] { return std::move(TreeBytes(false, kArities).Raw({0x85, 0xFF})); }, With(5, 1), kNone},
      {"set list past the section", [] { return std::move(TreeBytes(false, kArities).Raw({0xC4, 200}).Set(10, {1}).LeafTarget(1)); },
       With(4, 5), kNone},
      {"leaf without its answer", [] { return std::move(TreeBytes(true, kArities).Raw({0xE3})); }, With(0, 0), kNone},
      {"target cut after one byte", [] { return std::move(TreeBytes(false, kArities).Raw({0x80}).Set(27, {1}).Raw({0x00})); },
       With(0, 1), kNone},
      {"the tree runs off the end", [] { return std::move(TreeBytes(false, kArities).Raw({0x80}).Set(27, {1}).LeafTarget(1)); },
       With(0, 2), kNone},
      {"empty tree", [] { return TreeBytes(false, kArities); }, With(0, 0), kNone},
      // A jump to itself: the visit cap ends the walk.
      {"loop", [] {
         TreeBytes t(false, kArities);
         const uint32_t self = t.Here();
         return std::move(t.Raw({0x80}).Set(27, {0}).JumpTarget(self));
       }, With(0, 0), kNone},
      // A class up to 31 comes back as it is (TfeLtsPhones judges the list).
      {"class 31", [] { return std::move(TreeBytes(false, kArities).Raw({0x80}).Set(27, {0}).LeafTarget(31)); }, With(0, 0), 31},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t status = 0;
    const Walk walk = Ask(c.build(), c.features, &status);
    EXPECT_EQ(walk.cls, c.cls);
    EXPECT_NE(status, 0u) << "a bounded miss is not a failed read";
  }
}

TEST(TfeTreeClassifyTest, MissingModelAndFailedStatus) {
  LtsHarness harness({});
  const uint8_t features[kTfeLetterFeatureCount] = {};
  uint8_t answer = 0;
  EXPECT_EQ(harness.lexicon.models.letters[2].model.stream, nullptr);
  EXPECT_EQ(TfeTreeClassify(harness.env, &harness.lexicon.models.letters[2].model, features, &answer), kNone);
  EXPECT_EQ(answer, 0xFF);
  EXPECT_EQ(TfeTreeClassify(harness.env, nullptr, features, nullptr), kNone);
  EXPECT_NE(harness.env->status, 0u);

  LtsHarness withTree({{kTfeStressModelGuid, TreeBytes(false, kArities).Leaf(4).Section()}});
  EXPECT_EQ(TfeTreeClassify(withTree.env, &withTree.lexicon.models.stress, features, nullptr), 4);
  const uint32_t status = withTree.env->status;
  withTree.env->status = 0;
  EXPECT_EQ(TfeTreeClassify(withTree.env, &withTree.lexicon.models.stress, features, nullptr), kNone);
  withTree.env->status = status;
}

TEST(TfeLtsFeaturesTest, LetterFeatures) {
  const std::string word = "Abc'de";
  const auto* letters = reinterpret_cast<const uint8_t*>(word.data());
  struct Case {
    uint32_t i;
    std::vector<uint8_t> outputs;
    std::vector<uint8_t> expected;
  };
  // letters - 'a' (either case), 26 past the word and for the apostrophe;
  // the last three outputs oldest first (0 where none); the last output
  // that is not silent (48).
  const std::vector<Case> cases = {
      {0, {}, {26, 26, 26, 26, 1, 2, 26, 3, 0, 0, 0, 0}},
      {3, {5, 48, 7}, {26, 0, 1, 2, 3, 4, 26, 26, 5, 48, 7, 7}},
      {3, {9, 48, 48}, {26, 0, 1, 2, 3, 4, 26, 26, 9, 48, 48, 9}},
      {4, {1, 2, 3, 48}, {0, 1, 2, 26, 4, 26, 26, 26, 2, 3, 48, 3}},
      {5, {48}, {1, 2, 26, 3, 26, 26, 26, 26, 0, 0, 48, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    std::vector<uint8_t> features(kTfeLetterFeatureCount, 0xEE);
    TfeLetterFeatures(letters, 6, c.i, c.outputs.data(), static_cast<uint32_t>(c.outputs.size()), features.data());
    EXPECT_EQ(features, c.expected);
  }
  EXPECT_EQ(TfeLetterValue('z'), 25);
  EXPECT_EQ(TfeLetterValue('Z'), 25);
  EXPECT_EQ(TfeLetterValue('['), 26);
  EXPECT_EQ(TfeLetterValue('@'), 26);
}

TEST(TfeLtsFeaturesTest, StressFeatures) {
  // k ae t ax n, the syllable of ax (index 3).
  const std::vector<uint8_t> p = {8, 35, 7, 39, 22};
  std::vector<uint8_t> f(kTfeStressFeatureCount, 0xEE);
  TfeStressFeatures(p.data(), 5, 3, 1, 3, 2, f.data());
  const std::vector<uint8_t> expected = {39 - 27, 8, 35, 7, 39, 22, 39, 7, 35, 0, 0, 8, 35, 7,
                                         22, 0, 0, 0, 0, 1, 3, 2, 5};
  EXPECT_EQ(f, expected);
  // The first vowel: nothing before it but k.
  TfeStressFeatures(p.data(), 5, 1, 3, 3, 2, f.data());
  const std::vector<uint8_t> first = {35 - 27, 8, 35, 7, 39, 22, 39, 7, 35, 0, 0, 0, 0, 8,
                                      7, 39, 22, 0, 0, 3, 3, 2, 5};
  EXPECT_EQ(f, first);
  // A syllable without a vowel; short words pad with 0.
  const std::vector<uint8_t> s = {1, 7};
  TfeStressFeatures(s.data(), 2, 2, 3, 3, 1, f.data());
  EXPECT_EQ(f[0], kTfeStressNoVowel);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1, f.begin() + 9), (std::vector<uint8_t>{1, 7, 0, 0, 7, 1, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 9, f.begin() + 19),
            (std::vector<uint8_t>{0, 0, 0, 1, 7, 0, 0, 0, 0, 0}));
}

// Letter trees through TfeLtsPhones.
using Phones = std::vector<uint8_t>;

Phones Pronounce(const LtsHarness& harness, const std::string& word) {
  Phones out(kTfeLtsPhonesPerLetter * word.size() + 1, 0xEE);
  const uint32_t n = TfeLtsPhones(harness.env, &harness.lexicon.models,
                                  reinterpret_cast<const uint8_t*>(word.data()), static_cast<uint32_t>(word.size()),
                                  out.data());
  EXPECT_EQ(out[kTfeLtsPhonesPerLetter * word.size()], 0xEE) << "written past the room";
  out.resize(n);
  return out;
}

// c: the next letter (feature 4) in {e, i, y} -> s (class 3), else k (1).
Bytes CTree(bool answers) {
  return TreeBytes(answers, LetterArities()).Raw({0x84}).Set(27, {'e' - 'a', 'i' - 'a', 'y' - 'a'}).LeafTarget(3, 9).Leaf(1, 9).Section();
}

// Phones: s 1, k 8, ih 42 (first of a, e), ay 31 (first of y), dh 14 (first
// non-silent of t), b 18.
TEST(TfeLtsPhonesTest, TheCOfCellAndCat) {
  for (bool answers : {false, true}) {
    SCOPED_TRACE(answers);
    LtsHarness harness({{kTfeLetterModelGuids[2], CTree(answers)}});
    ASSERT_NE(harness.lexicon.models.letters[2].model.stream, nullptr);
    const struct {
      const char* word;
      Phones phones;
    } cases[] = {
        {"ce", {1, 42}}, {"ci", {1, 42}}, {"cy", {1, 31}}, {"CE", {1, 42}},
        {"ca", {8, 42}}, {"c", {8}},      {"cc", {8, 8}},  {"cce", {8, 1, 42}},
        {"ct", {8, 14}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pronounce(harness, c.word), c.phones) << c.word;
  }
}

TEST(TfeLtsPhonesTest, MissingTreesAndClassesPastTheList) {
  // No trees: every letter takes its list's first non-silent entry; x and
  // the two-phone entries write two bytes (k sh), j and v have one entry.
  LtsHarness none({});
  EXPECT_EQ(Pronounce(none, "cell"), (Phones{8, 42, 39, 23, 39, 23}));
  EXPECT_EQ(Pronounce(none, "xjv"), (Phones{8, 3, 16, 17}));
  EXPECT_EQ(Pronounce(none, "Qt"), (Phones{8, 14}));
  // Class 9 of c's five outputs and class 31: the first non-silent, k.
  for (uint8_t cls : {5, 9, 31}) {
    LtsHarness past({{kTfeLetterModelGuids[2], TreeBytes(false, LetterArities()).Leaf(cls).Section()}});
    EXPECT_EQ(Pronounce(past, "c"), Phones{8}) << int(cls);
  }
  // A bad c tree (a loop): no class, the first non-silent, status kept.
  TreeBytes loop(false, LetterArities());
  const uint32_t self = loop.Here();
  loop.Raw({0x84}).Set(27, {26}).JumpTarget(self).Leaf(3);
  LtsHarness looping({{kTfeLetterModelGuids[2], loop.Section()}});
  EXPECT_EQ(Pronounce(looping, "c"), Phones{8});
  EXPECT_NE(looping.env->status, 0u);
  // A c tree of 20 features asks feature 15, which the 12 letter features
  // do not have: not in the set, so the next node (k).
  TreeBytes wide(false, std::vector<uint32_t>(20, 27));
  wide.Raw({0x8F, 0xFF, 0xFF, 0xFF, 0xFF}).LeafTarget(3).Leaf(1);
  LtsHarness wideTree({{kTfeLetterModelGuids[2], wide.Section()}});
  ASSERT_NE(wideTree.lexicon.models.letters[2].model.stream, nullptr);
  EXPECT_EQ(Pronounce(wideTree, "ce"), (Phones{8, 42}));
  // x class 2: g z.
  LtsHarness x({{kTfeLetterModelGuids[23], TreeBytes(false, LetterArities()).Leaf(2).Section()}});
  EXPECT_EQ(Pronounce(x, "x"), (Phones{20, 15}));
}

TEST(TfeLtsPhonesTest, SilentOutputsCollapseAndNonLetters) {
  // b silent (class 0) everywhere: "ab" keeps a's ih; "b" and "bb" have
  // nothing left, "bb" collapses to "b", still silent, so its letters take
  // their first non-silent entry: one b.
  LtsHarness silent({{kTfeLetterModelGuids[1], TreeBytes(false, LetterArities()).Leaf(0).Section()}});
  EXPECT_EQ(Pronounce(silent, "ab"), Phones{42});
  EXPECT_EQ(Pronounce(silent, "b"), Phones{18});
  EXPECT_EQ(Pronounce(silent, "bb"), Phones{18});
  EXPECT_EQ(Pronounce(silent, "bBb"), Phones{18});

  // c silent next to another c (features 3 and 4), else s: "cc" is all
  // silent, collapses to "c" and is pronounced again: s, where the
  // first non-silent entry would be k.
  TreeBytes cc(false, LetterArities());
  cc.Raw({0x84}).Set(27, {2}).LeafTarget(0).Raw({0x83}).Set(27, {2}).LeafTarget(0).Leaf(3);
  LtsHarness twin({{kTfeLetterModelGuids[2], cc.Section()}});
  EXPECT_EQ(Pronounce(twin, "cc"), Phones{1});
  EXPECT_EQ(Pronounce(twin, "ccc"), Phones{1});
  EXPECT_EQ(Pronounce(twin, "c"), Phones{1});

  // b sounds only before the word's end (feature 4 = 26): a non-letter
  // after it reads as 26 and is silent itself.
  TreeBytes end(false, LetterArities());
  end.Raw({0x84}).Set(27, {26}).LeafTarget(1).Leaf(0);
  LtsHarness atEnd({{kTfeLetterModelGuids[1], end.Section()}});
  EXPECT_EQ(Pronounce(atEnd, "b'"), Phones{18});
  EXPECT_EQ(Pronounce(atEnd, "ba"), Phones{42});
  EXPECT_EQ(Pronounce(atEnd, "b'b"), (Phones{18, 18}));
  EXPECT_EQ(Pronounce(atEnd, "'"), Phones{});

  // The outputs so far reach the tree: t (numeric features 10, the last
  // output byte, and 11, the last non-silent one) is th (class 3) when
  // 0 < feature 11, else t (5). After s (1) it is th; after a silent b it
  // is t, though the last output byte is then 48.
  TreeBytes t(false, LetterArities());
  t.Raw({0x2B, 0}).LeafTarget(3).Leaf(5);
  LtsHarness tAfter({{kTfeLetterModelGuids[19], t.Section()},
                     {kTfeLetterModelGuids[1], TreeBytes(false, LetterArities()).Leaf(0).Section()}});
  EXPECT_EQ(Pronounce(tAfter, "t"), Phones{7});
  EXPECT_EQ(Pronounce(tAfter, "st"), (Phones{1, 4}));
  EXPECT_EQ(Pronounce(tAfter, "bt"), Phones{7});
  // The same on feature 10 sees the silent 48.
  TreeBytes t10(false, LetterArities());
  t10.Raw({0x2A, 0}).LeafTarget(3).Leaf(5);
  LtsHarness t10After({{kTfeLetterModelGuids[19], t10.Section()},
                       {kTfeLetterModelGuids[1], TreeBytes(false, LetterArities()).Leaf(0).Section()}});
  EXPECT_EQ(Pronounce(t10After, "bt"), Phones{4});
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
