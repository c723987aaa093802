// The trainer of the letter-to-sound trees: the aligner on hand cases, the
// layout of hand trees against bytes written out here and the engine's tree
// walk, training that learns a small set exactly, the trees file, and the
// pruning that keeps every jump target below 0xC000.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfeTreeClassify.h"
#include "tools/cmulex/LtsAligner.h"
#include "tools/cmulex/LtsTreeTrainer.h"
#include "tools/cmulex/LtsTreeWriter.h"
#include "tools/cmulex/LtsTreesFile.h"
#include "tools/packagewriter/PackageWriter.h"

namespace Corvane::Tools {
namespace {

namespace Tfe = TextFrontEnd;
using Bytes = std::vector<uint8_t>;

// Internal phone numbers the cases use.
constexpr uint8_t kS = 1, kK = 8, kHh = 9, kM = 21, kN = 22, kL = 23, kW = 26, kT = 7, kP = 6, kB = 18, kR = 10, kV = 17;
constexpr uint8_t kAa = 28, kAh = 29, kAy = 31, kOo = 32, kAe = 35, kEh = 36, kEy = 37, kAx = 39, kEr = 41;
constexpr uint8_t kIh = 42, kIy = 44;

// A package opened as the front-end opens its dictionary: the trees found
// by GUID through the resource reader.
class OpenedPackage {
 public:
  explicit OpenedPackage(Bytes bytes) : _block(1u << 20) {
    _package.bytes = std::move(bytes);
    _resource = _package.Resource();
    _env = Evaluation::YatArenaInit(_block.data(), static_cast<uint32_t>(_block.size()));
    EXPECT_NE(_env, nullptr);
    EXPECT_TRUE(Evaluation::ResCacheInit(&_cache, &_resource, 0));
    _set = Evaluation::ResOpenStream(_env, &_cache);
    EXPECT_NE(_set, nullptr);
    _opened = Tfe::TfeEnglishLexiconOpen(_env, &_lexicon, _set);
    EXPECT_TRUE(_opened);
  }
  ~OpenedPackage() {
    if (_opened) Tfe::TfeEnglishLexiconClose(_env, &_lexicon);
    if (_set != nullptr) Evaluation::ResCloseStream(_env, _set);
  }
  Evaluation::ResEnv* env() { return _env; }
  const Tfe::TfeLtsModels& models() const { return _lexicon.models; }

 private:
  Evaluation::Testing::MemPackage _package;
  SoundUtility::OrvuResource _resource{};
  Bytes _block;
  Evaluation::ResEnv* _env = nullptr;
  Evaluation::ResCache _cache{};
  Evaluation::ResPackageSet* _set = nullptr;
  Tfe::TfeEnglishLexicon _lexicon{};
  bool _opened = false;
};

// A trees file whose sections are all the one-leaf tree of class 0 except
// the letter model `letter`, which is `section`.
Bytes PackageWithLetterTree(char letter, const Bytes& section) {
  LtsTree leaf;
  leaf.arities = LtsLetterArities();
  leaf.nodes.emplace_back();
  LtsTrees trees;
  for (auto& t : trees.letters) t = LtsWriteTree(leaf);
  trees.stress = LtsWriteTree(leaf);
  trees.letters[letter - 'a'] = section;
  return WriteLtsTreesFile(trees);
}

void AddU32(Bytes* out, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The head of a letter model without answers: flag 0, F 12, the arities.
Bytes LetterHead() {
  Bytes b;
  AddU32(&b, 0);
  AddU32(&b, 12);
  for (uint32_t f = 0; f < 8; ++f) AddU32(&b, 27);
  for (uint32_t f = 8; f < 11; ++f) AddU32(&b, 49);
  AddU32(&b, 48);
  return b;
}

LtsTreeNode Question(uint8_t feature, uint32_t arity, std::vector<uint8_t> values, int32_t yes, int32_t no) {
  LtsTreeNode n;
  n.feature = feature;
  n.set.assign(arity, 0);
  for (uint8_t v : values) n.set[v] = 1;
  n.yes = yes;
  n.no = no;
  return n;
}

LtsTreeNode Leaf(uint8_t cls) {
  LtsTreeNode n;
  n.cls = cls;
  return n;
}

// ---------------------------------------------------------------- aligner

struct AlignCase {
  const char* letters;
  std::vector<uint8_t> phones;
  // Expected index into each letter's list; empty: no alignment fits.
  std::vector<uint8_t> classes;
};

TEST(LtsAligner, HandCasesFitTheLettersToTheirPhones) {
  const std::vector<AlignCase> cases = {
      // x spells k+s (its entry 1), o's oo stands for aa.
      {"box", {kB, kAa, kK, kS}, {1, 4, 1}},
      // A silent final e (e's entry 8).
      {"make", {kM, kEy, kK}, {2, 8, 1, 8}},
      // o as w+ah, final e silent.
      {"one", {kW, kAh, kN}, {9, 1, 8}},
      // y's ih stands for iy; the second p is silent or the first: only
      // the y is asked below.
      {"city", {kS, kIh, kT, kIy}, {3, 0, 5, 1}},
      // l spells ax+l before a silent e.
      {"able", {kEy, kB, kAx, kL}, {8, 1, 1, 8}},
      // f has no v.
      {"of", {kAh, kV}, {}},
      // A phone left over that no letter spells.
      {"hat", {kHh, kAe, kT, kS}, {}},
  };
  LtsAligner aligner;
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.letters);
    std::vector<uint8_t> classes;
    const bool fits = aligner.Align(LtsWord{c.letters, c.phones}, &classes);
    ASSERT_EQ(fits, !c.classes.empty());
    if (!fits) continue;
    EXPECT_EQ(classes, c.classes);
  }
  // Letters fall silent wherever the phones allow it: colonel fits several
  // ways, each spelling its phones.
  std::vector<uint8_t> classes;
  ASSERT_TRUE(aligner.Align(LtsWord{"colonel", {kK, kEr, kN, kAx, kL}}, &classes));
  EXPECT_EQ(LtsOutputPhones("colonel", classes), (Bytes{kK, kEr, kN, kAx, kL}));
}

TEST(LtsAligner, TheReferenceSpellsTheVowelsOfTheLists) {
  // o's aa becomes oo and y's iy ih; the same phones of other letters stay.
  LtsAligner aligner;
  std::vector<uint8_t> classes;
  ASSERT_TRUE(aligner.Align(LtsWord{"happy", {kHh, kAe, kP, kIy}}, &classes));
  EXPECT_EQ(LtsOutputPhones("happy", classes), (Bytes{kHh, kAe, kP, kIh}));
  ASSERT_TRUE(aligner.Align(LtsWord{"cot", {kK, kAa, kT}}, &classes));
  EXPECT_EQ(LtsOutputPhones("cot", classes), (Bytes{kK, kOo, kT}));
  ASSERT_TRUE(aligner.Align(LtsWord{"car", {kK, kAa, kR}}, &classes));
  EXPECT_EQ(LtsOutputPhones("car", classes), (Bytes{kK, kAa, kR}));
  // A two-phone output writes two bytes, a silent one 48.
  ASSERT_TRUE(aligner.Align(LtsWord{"axe", {kAe, kK, kS}}, &classes));
  EXPECT_EQ(LtsOutputBytes("axe", classes), (Bytes{kAe, kK, kS, 48}));
}

TEST(LtsAligner, RoundsCountUnalignedWordsAndFavourWhatTheWordsShow) {
  const std::vector<LtsWord> words = {
      {"make", {kM, kEy, kK}}, {"take", {kT, kEy, kK}}, {"bake", {kB, kEy, kK}},
      {"of", {kAh, kV}},                // no alignment fits
      {"hat", {kHh, kAe, kT, kS}},      // nor here
  };
  LtsAligner aligner;
  EXPECT_EQ(aligner.Train(words, 3), 2u);
  // Every e was silent: its chance is now the largest of e's list, far
  // above the 1/12 of the start.
  const uint32_t e = 'e' - 'a';
  for (uint32_t k = 0; k < Tfe::kTfeLetterOutputs[e].count; ++k) {
    if (k != 8) {
      EXPECT_LT(aligner.Chance(e, k), aligner.Chance(e, 8));
    }
  }
  EXPECT_GT(aligner.Chance(e, 8), 0.5);
  // Chances of each letter add up to one.
  double sum = 0.0;
  for (uint32_t k = 0; k < Tfe::kTfeLetterOutputs[e].count; ++k) sum += aligner.Chance(e, k);
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(LtsAligner, TrainedChancesChooseBetweenFittingAlignments) {
  // "soup" fits both o:uw u:- and o:- u:uw; words where u alone spells uw
  // and o is silent before it decide.
  LtsAligner aligner;
  const std::vector<LtsWord> words = {
      {"rule", {kR, 47, kL}}, {"tube", {kT, 47, kB}}, {"lute", {kL, 47, kT}}, {"soup", {kS, 47, kP}}};
  aligner.Train(words, 4);
  std::vector<uint8_t> classes;
  ASSERT_TRUE(aligner.Align(LtsWord{"soup", {kS, 47, kP}}, &classes));
  EXPECT_EQ(classes[1], 8);  // o silent
  EXPECT_EQ(classes[2], 3);  // u: uw
}

// ----------------------------------------------------------------- writer

TEST(LtsTreeWriter, HandTreesGiveTheirBytesAndTheEnginesWalkAgrees) {
  // c: the next letter in {e, i, y} -> s (class 3), else k (class 1).
  LtsTree c;
  c.arities = LtsLetterArities();
  c.nodes = {Question(4, 27, {'e' - 'a', 'i' - 'a', 'y' - 'a'}, 1, 2), Leaf(3), Leaf(1)};
  Bytes cBytes = LetterHead();
  for (uint8_t b : {0x84, 0x10, 0x01, 0x00, 0x01, 0xC3, 0xE1}) cBytes.push_back(b);
  EXPECT_EQ(LtsWriteTree(c), cBytes);

  // A question whose yes side is a question: a jump past the no side.
  LtsTree deep;
  deep.arities = LtsLetterArities();
  deep.nodes = {Question(0, 27, {0}, 1, 2), Question(1, 27, {1}, 3, 4), Leaf(0), Leaf(2), Leaf(3)};
  Bytes deepBytes = LetterHead();
  for (uint8_t b : {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0xE0,  // root at 56, jump to 64, leaf 0
                    0x81, 0x02, 0x00, 0x00, 0x00, 0xC2, 0xE3}) {
    deepBytes.push_back(b);
  }
  EXPECT_EQ(LtsWriteTree(deep), deepBytes);

  OpenedPackage cPackage(PackageWithLetterTree('c', cBytes));
  OpenedPackage deepPackage(PackageWithLetterTree('d', deepBytes));
  const auto& cModel = cPackage.models().letters['c' - 'a'].model;
  const auto& dModel = deepPackage.models().letters['d' - 'a'].model;
  ASSERT_NE(cModel.stream, nullptr);
  ASSERT_NE(dModel.stream, nullptr);
  for (uint32_t next = 0; next <= 27; ++next) {
    uint8_t f[12] = {26, 26, 26, 26, static_cast<uint8_t>(next), 26, 26, 26, 0, 0, 0, 0};
    const bool soft = next == 'e' - 'a' || next == 'i' - 'a' || next == 'y' - 'a';
    EXPECT_EQ(Tfe::TfeTreeClassify(cPackage.env(), &cModel, f, nullptr), soft ? 3 : 1) << next;
    EXPECT_EQ(LtsTreeClass(c, f), soft ? 3 : 1);
  }
  // Values 27 and 200 lie past the arity: in no set.
  for (uint8_t a : {0, 1, 26, 27, 200}) {
    for (uint8_t b : {0, 1, 2, 200}) {
      uint8_t f[12] = {a, b, 26, 26, 26, 26, 26, 26, 0, 0, 0, 0};
      const uint8_t expected = a != 0 ? 0 : b == 1 ? 2 : 3;
      EXPECT_EQ(Tfe::TfeTreeClassify(deepPackage.env(), &dModel, f, nullptr), expected);
      EXPECT_EQ(LtsTreeClass(deep, f), expected);
    }
  }
}

TEST(LtsTreeWriter, MalformedTreesGiveNoBytes) {
  LtsTree noArities;
  noArities.nodes.emplace_back();
  EXPECT_TRUE(LtsWriteTree(noArities).empty());
  LtsTree badFeature;
  badFeature.arities = {4};
  badFeature.nodes = {Question(1, 4, {0}, 1, 2), Leaf(0), Leaf(1)};
  EXPECT_TRUE(LtsWriteTree(badFeature).empty());
  LtsTree badClass;
  badClass.arities = {4};
  badClass.nodes = {Leaf(32)};
  EXPECT_TRUE(LtsWriteTree(badClass).empty());
}

// Walks a written tree independently of the writer: every node reachable
// from the tree start, by both branches. Fails the test on a node or
// target outside the section; collects the jump targets.
void WalkSection(const Bytes& s, std::vector<uint32_t>* jumps, uint32_t* leaves) {
  const uint32_t f = s[4];
  std::vector<uint32_t> arity(f);
  for (uint32_t k = 0; k < f; ++k) arity[k] = s[8 + 4 * k] | s[9 + 4 * k] << 8;
  std::vector<uint32_t> stack{8 + 4 * f};
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    ASSERT_LT(at, s.size());
    const uint8_t b = s[at];
    if ((b & 0xE0) == 0xE0) {
      ++*leaves;
      continue;
    }
    ASSERT_EQ(b & 0xE0, 0x80);
    ASSERT_LT(uint32_t(b & 0x1F), f);
    const uint32_t target = at + 1 + (arity[b & 0x1F] + 7) / 8;
    ASSERT_LT(target, s.size());
    if (s[target] >= 0xC0) {
      ++*leaves;
      stack.push_back(target + 1);
    } else {
      ASSERT_LT(target + 1, s.size());
      const uint32_t jump = s[target] << 8 | s[target + 1];
      jumps->push_back(jump);
      stack.push_back(jump);
      stack.push_back(target + 2);
    }
  }
}

TEST(LtsTreeWriter, PruningKeepsEveryJumpTargetBelowC000) {
  // A full tree of depth 12 over one feature of arity 256: 4095 questions
  // of 34-35 bytes, three times the room.
  LtsTree tree;
  tree.arities = {256, 256};
  const uint32_t questions = 4095;
  for (uint32_t i = 0; i < questions; ++i) {
    LtsTreeNode q = Question(static_cast<uint8_t>(i & 1), 256, {static_cast<uint8_t>(i * 37)}, 2 * i + 1,
                             2 * i + 2);
    q.cls = static_cast<uint8_t>(i % 5);
    q.gain = static_cast<double>((i * 7919u) % 1000u);
    tree.nodes.push_back(q);
  }
  for (uint32_t i = 0; i < questions + 1; ++i) tree.nodes.push_back(Leaf(static_cast<uint8_t>(i % 7)));
  EXPECT_TRUE(LtsWriteTree(tree).empty());
  const uint32_t removed = LtsPruneToFit(&tree);
  EXPECT_GT(removed, 0u);
  EXPECT_EQ(LtsCountQuestions(tree), questions - removed);
  const Bytes bytes = LtsWriteTree(tree);
  ASSERT_FALSE(bytes.empty());
  std::vector<uint32_t> jumps;
  uint32_t leaves = 0;
  WalkSection(bytes, &jumps, &leaves);
  EXPECT_EQ(leaves, questions - removed + 1);
  EXPECT_FALSE(jumps.empty());
  for (uint32_t j : jumps) EXPECT_LT(j, 0xC000u);
  // Pruned no further than needed: the questions left fill most of the room.
  EXPECT_GT((questions - removed) * 35u, 0xC000u * 3 / 4);

  // The engine walks the pruned tree as the tree itself says.
  OpenedPackage package([&] {
    LtsTrees trees;
    LtsTree leaf;
    leaf.arities = {2};
    leaf.nodes.emplace_back();
    for (auto& t : trees.letters) t = LtsWriteTree(leaf);
    trees.stress = bytes;
    return WriteLtsTreesFile(trees);
  }());
  ASSERT_NE(package.models().stress.stream, nullptr);
  for (uint32_t a = 0; a < 256; a += 3) {
    for (uint32_t b = 0; b < 256; b += 5) {
      uint8_t f[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
      ASSERT_EQ(Tfe::TfeTreeClassify(package.env(), &package.models().stress, f, nullptr), LtsTreeClass(tree, f));
    }
  }
}

// ---------------------------------------------------------------- trainer

TEST(LtsTreeTrainer, LearnsASmallRuleExactly) {
  // Class (a + 2b) mod 3 over every pair of values 0-5; a third feature is
  // noise the tree must not need.
  LtsSamples samples;
  samples.featureCount = 3;
  for (uint8_t a = 0; a < 6; ++a) {
    for (uint8_t b = 0; b < 6; ++b) {
      const uint8_t f[3] = {a, b, static_cast<uint8_t>((a * 5 + b) % 4)};
      samples.Add(f, static_cast<uint8_t>((a + 2 * b) % 3));
    }
  }
  LtsTrainOptions options;
  const LtsTree tree = LtsTrainTree(samples, {6, 6, 4}, 3, options);
  for (size_t k = 0; k < samples.Count(); ++k) {
    EXPECT_EQ(LtsTreeClass(tree, &samples.features[3 * k]), samples.classes[k]) << k;
  }
  // A pure set gives one leaf.
  LtsSamples pure;
  pure.featureCount = 1;
  for (uint8_t v = 0; v < 4; ++v) pure.Add(&v, 2);
  EXPECT_EQ(LtsCountQuestions(LtsTrainTree(pure, {4}, 3, options)), 0u);
  EXPECT_EQ(LtsTrainTree(pure, {4}, 3, options).nodes[0].cls, 2);
}

TEST(LtsTreeTrainer, WordsOfATinySetArePronouncedAsTrained) {
  const std::vector<LtsWord> words = {
      {"cat", {kK, kAe, kT}},         {"cent", {kS, kEh, kN, kT}},      {"city", {kS, kIh, kT, kIy}},
      {"cot", {kK, kAa, kT}},         {"ace", {kEy, kS}},               {"cycle", {kS, kAy, kK, kAx, kL}},
      {"tame", {kT, kEy, kM}},        {"came", {kK, kEy, kM}},          {"mace", {kM, kEy, kS}},
  };
  LtsAligner aligner;
  ASSERT_EQ(aligner.Train(words, 3), 0u);
  std::vector<std::vector<uint8_t>> alignments(words.size());
  for (size_t w = 0; w < words.size(); ++w) ASSERT_TRUE(aligner.Align(words[w], &alignments[w]));
  LtsTrees trees;
  LtsTrainOptions options;
  for (uint32_t l = 0; l < 26; ++l) {
    LtsSamples samples;
    samples.featureCount = 12;
    for (size_t w = 0; w < words.size(); ++w) {
      LtsAddLetterSamples(words[w].letters, alignments[w], static_cast<char>('a' + l), &samples);
    }
    LtsTree tree = LtsTrainTree(samples, LtsLetterArities(), Tfe::kTfeLetterOutputs[l].count, options);
    trees.letters[l] = LtsWriteTree(tree);
    ASSERT_FALSE(trees.letters[l].empty());
  }
  LtsTree leaf;
  leaf.arities = LtsStressArities(4, 8);
  leaf.nodes.emplace_back();
  trees.stress = LtsWriteTree(leaf);
  OpenedPackage package(WriteLtsTreesFile(trees));
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& s = words[w].letters;
    uint8_t out[2 * 32];
    const uint32_t n = Tfe::TfeLtsPhones(package.env(), &package.models(),
                                         reinterpret_cast<const uint8_t*>(s.data()),
                                         static_cast<uint32_t>(s.size()), out);
    EXPECT_EQ(Bytes(out, out + n), LtsOutputPhones(s, alignments[w])) << s;
  }
}

TEST(LtsTreeTrainer, StressSamplesFollowTheSyllablesAndTheTrueClasses) {
  // "about": ax | b aw t, the second syllable stressed.
  const LtsStressWord about{{kAx, kB, 30, kT}, {0, 1, 1, 1}};
  const LtsSyllables s = LtsSplitSyllables(about.phones);
  ASSERT_EQ(s.starts, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(s.vowels, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(LtsStressClasses(about, s), (Bytes{0, 1}));
  LtsSamples samples;
  uint32_t syllables = 0;
  uint32_t phones = 0;
  LtsAddStressSamples(about, &samples, &syllables, &phones);
  ASSERT_EQ(samples.Count(), 2u);
  EXPECT_EQ(syllables, 2u);
  EXPECT_EQ(phones, 4u);
  // Vowel - 27, the previous classes (3 = none; then the true class 0),
  // the counts.
  EXPECT_EQ(samples.features[0], kAx - 27);
  EXPECT_EQ(samples.features[19], 3);
  EXPECT_EQ(samples.features[20], 3);
  EXPECT_EQ(samples.features[23 + 0], 30 - 27);
  EXPECT_EQ(samples.features[23 + 19], 0);
  EXPECT_EQ(samples.features[23 + 20], 3);
  EXPECT_EQ(samples.features[23 + 21], 2);
  EXPECT_EQ(samples.features[23 + 22], 4);
  EXPECT_EQ(samples.classes, (Bytes{0, 1}));
  // The count features admit the largest counts seen.
  const std::vector<uint32_t> arities = LtsStressArities(syllables, phones);
  EXPECT_EQ(arities[21], 3u);
  EXPECT_EQ(arities[22], 5u);
  EXPECT_EQ(arities[0], 21u);
  EXPECT_EQ(arities[19], 4u);
}

// ------------------------------------------------------------- trees file

TEST(LtsTreesFile, RoundTripAndSectionsByGuid) {
  LtsTrees trees;
  for (uint32_t l = 0; l < 26; ++l) trees.letters[l] = Bytes(3 + l, static_cast<uint8_t>(l));
  trees.stress = Bytes{9, 8, 7};
  const Bytes file = WriteLtsTreesFile(trees);
  LtsTrees back;
  std::string error;
  ASSERT_TRUE(ReadLtsTreesFile(file, &back, &error)) << error;
  EXPECT_EQ(back.letters, trees.letters);
  EXPECT_EQ(back.stress, trees.stress);

  // The sections, in letter order then stress, each found by its GUID by
  // the resource reader.
  const std::vector<LtsTreeSection> sections = LtsTreesSections(trees);
  ASSERT_EQ(sections.size(), 27u);
  for (uint32_t i = 0; i < 27; ++i) {
    const auto& guid = i < 26 ? Tfe::kTfeLetterModelGuids[i] : Tfe::kTfeStressModelGuid;
    EXPECT_EQ(std::memcmp(&sections[i].guid, &guid, sizeof(guid)), 0) << i;
    EXPECT_EQ(sections[i].bytes, i < 26 ? trees.letters[i] : trees.stress);
  }
  Evaluation::Testing::MemPackage package{file};
  SoundUtility::OrvuResource resource = package.Resource();
  Bytes block(1 << 16);
  Evaluation::ResEnv* env = Evaluation::YatArenaInit(block.data(), static_cast<uint32_t>(block.size()));
  Evaluation::ResCache cache{};
  ASSERT_TRUE(Evaluation::ResCacheInit(&cache, &resource, 0));
  Evaluation::ResPackageSet* set = Evaluation::ResOpenStream(env, &cache);
  ASSERT_NE(set, nullptr);
  for (uint32_t i = 0; i < 27; ++i) {
    Evaluation::ResStream* stream = Evaluation::ResFindSection(set, env, sections[i].guid);
    ASSERT_NE(stream, nullptr);
    Bytes read(stream->end - stream->start);
    ASSERT_TRUE(Evaluation::ResReadBytes(env, stream, read.data(), static_cast<uint32_t>(read.size())));
    EXPECT_EQ(read, sections[i].bytes);
    Evaluation::ResFreeStream(env, stream);
  }
  Evaluation::ResCloseStream(env, set);

  // Through a file.
  const std::string path = ::testing::TempDir() + "/lts-trees-roundtrip.pkg";
  ASSERT_TRUE(SaveLtsTreesFile(path, trees, &error)) << error;
  std::vector<LtsTreeSection> loaded;
  ASSERT_TRUE(LoadLtsTreeSections(path, &loaded, &error)) << error;
  ASSERT_EQ(loaded.size(), 27u);
  for (uint32_t i = 0; i < 27; ++i) EXPECT_EQ(loaded[i].bytes, sections[i].bytes);
  EXPECT_FALSE(LoadLtsTreesFile(path + ".missing", &back, &error));
}

TEST(LtsTreesFile, IncompleteOrDoubledFilesAreRefused) {
  LtsTrees trees;
  trees.stress = Bytes{1};
  const std::vector<LtsTreeSection> sections = LtsTreesSections(trees);
  std::string error;
  LtsTrees back;
  {
    PackageWriter w;  // no stress model
    for (uint32_t i = 0; i < 26; ++i) w.AddSection(sections[i].guid, sections[i].bytes);
    EXPECT_FALSE(ReadLtsTreesFile(w.Build(), &back, &error));
    EXPECT_NE(error.find("stress"), std::string::npos);
  }
  {
    PackageWriter w;  // letter a twice
    for (const auto& s : sections) w.AddSection(s.guid, s.bytes);
    w.AddSection(sections[0].guid, Bytes{2});
    EXPECT_FALSE(ReadLtsTreesFile(w.Build(), &back, &error));
  }
  {
    Bytes file = WriteLtsTreesFile(trees);
    file.resize(file.size() - 1);  // the stated length passes the bytes
    EXPECT_FALSE(ReadLtsTreesFile(file, &back, &error));
    EXPECT_FALSE(ReadLtsTreesFile(Bytes(10, 0), &back, &error));
  }
}

}  // namespace
}  // namespace Corvane::Tools
