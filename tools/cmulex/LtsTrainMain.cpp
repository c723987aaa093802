// avu_ltstrain DICT OUT
//   Trains the letter-to-sound trees of the English front-end from the CMU
//   dictionary DICT (festlex-cmu's cmudict-0.4.out) and writes the trees
//   file OUT. A seeded tenth of the spellings is held out of training; the
//   alignment counts and the held-out figures of the written trees are
//   printed.
// avu_ltstrain --check DICT TREES
//   Prints the held-out figures of the trees file TREES and fails when
//   fewer than 55 % of the held-out spellings are pronounced exactly right
//   or fewer than 80 % of the held-out words of two or more syllables get
//   every vowel's stress right.
//
// The same dictionary gives the same file byte for byte: the training has
// no threads and no unordered iteration.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfeLtsFeatures.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfePhoneClasses.h"
#include "textfrontend/english/TfePhoneTable.h"
#include "textfrontend/english/TfeRuleWord.h"
#include "tools/cmulex/CmuDict.h"
#include "tools/cmulex/LtsAligner.h"
#include "tools/cmulex/LtsTreeTrainer.h"
#include "tools/cmulex/LtsTreeWriter.h"
#include "tools/cmulex/LtsTreesFile.h"

namespace {

using namespace Corvane;
using namespace Corvane::Tools;
namespace Tfe = Corvane::TextFrontEnd;
namespace Ev = Corvane::Evaluation;

// The held-out share: a spelling whose seeded hash is 0 modulo 10.
constexpr uint64_t kHoldOutSeed = 0x4C545331u;
constexpr uint32_t kHoldOutModulus = 10;
// Rounds of expected counts of the aligner.
constexpr uint32_t kAlignRounds = 6;
// A split must lower the Gini impurity of its node, in samples, by more
// than one sample's worth: smaller gains mostly learn single words.
constexpr double kMinSplitGain = 1.0;
// The thresholds of --check.
constexpr double kMinWordsRight = 0.55;
constexpr double kMinStressRight = 0.80;

// One spelling of the dictionary with its first pronunciation.
struct DictWord {
  LtsWord word;
  // Each phone's stress (0/1) and the dictionary's syllable count.
  std::vector<uint8_t> stress;
  uint32_t syllables = 0;
  bool heldOut = false;
};

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

bool HeldOut(const std::string& spelling) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : spelling) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001B3ull;
  }
  return Mix(h ^ kHoldOutSeed) % kHoldOutModulus == 0;
}

int32_t PhoneNumber(const std::string& name) {
  for (const auto& p : Tfe::kTfePhoneTable) {
    if (name == p.name) return p.number;
  }
  return -1;
}

// Lower-cased spellings with their first pronunciation, in file order;
// spellings with a phone outside the table are counted in *badPhones.
bool ReadWords(const std::string& path, std::vector<DictWord>* out, uint32_t* badPhones) {
  std::vector<CmuEntry> entries;
  if (!ReadCmuDict(path, &entries)) return false;
  std::set<std::string> seen;
  *badPhones = 0;
  for (const CmuEntry& e : entries) {
    std::string spelling = e.spelling;
    for (char& c : spelling) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    if (!seen.insert(spelling).second) continue;
    DictWord w;
    w.word.letters = spelling;
    bool ok = true;
    for (const CmuSyllable& s : e.syllables) {
      for (const std::string& p : s.phones) {
        const int32_t number = PhoneNumber(p);
        ok = ok && number > 0;
        w.word.phones.push_back(static_cast<uint8_t>(number > 0 ? number : 0));
        w.stress.push_back(s.stress);
      }
    }
    w.syllables = static_cast<uint32_t>(e.syllables.size());
    if (!ok || w.word.phones.empty()) {
      ++*badPhones;
      continue;
    }
    w.heldOut = HeldOut(spelling);
    out->push_back(std::move(w));
  }
  return true;
}

// The trees file opened as the front-end opens its dictionary: a package in
// memory behind a resource record, read by the lexicon's open (which finds
// the models by GUID; the lexicon and exception sections are missing).
class EngineTrees {
 public:
  explicit EngineTrees(std::vector<uint8_t> package) : _package(std::move(package)), _block(1u << 20) {
    SoundUtility::OrvuResource resource{};
    resource.hFile = this;
    resource.pfnRead = &Read;
    resource.pfnMap = &Map;
    _env = Ev::YatArenaInit(_block.data(), static_cast<uint32_t>(_block.size()));
    std::memset(&_none, 0, sizeof(_none));
    for (uint32_t l = 0; l < 26; ++l) _none.letters[l].outputs = &Tfe::kTfeLetterOutputs[l];
    if (_env == nullptr || !Ev::ResCacheInit(&_cache, &resource, 0)) return;
    _set = Ev::ResOpenStream(_env, &_cache);
    if (_set == nullptr) return;
    _opened = Tfe::TfeEnglishLexiconOpen(_env, &_lexicon, _set);
  }
  ~EngineTrees() {
    if (_opened) Tfe::TfeEnglishLexiconClose(_env, &_lexicon);
    if (_set != nullptr) Ev::ResCloseStream(_env, _set);
  }
  EngineTrees(const EngineTrees&) = delete;
  EngineTrees& operator=(const EngineTrees&) = delete;

  Ev::ResEnv* env() { return _env; }
  const Tfe::TfeLtsModels* models() const { return &_lexicon.models; }
  // The same lists without any tree.
  const Tfe::TfeLtsModels* none() const { return &_none; }
  // Opened, with every tree found and read as good.
  bool ok() const {
    if (!_opened || _lexicon.models.stress.stream == nullptr) return false;
    for (uint32_t l = 0; l < 26; ++l) {
      if (Tfe::kTfeLetterOutputs[l].count > 1 && _lexicon.models.letters[l].model.stream == nullptr) return false;
    }
    return true;
  }

 private:
  static int32_t Read(void* file, void* buffer, int32_t offset, uint32_t count) {
    auto* self = static_cast<EngineTrees*>(file);
    if (offset < 0 || uint64_t(offset) + count > self->_package.size()) return 0;
    if (count != 0) std::memcpy(buffer, self->_package.data() + offset, count);
    return 1;
  }
  static const void* Map(void* file, int32_t offset, uint32_t size) {
    auto* self = static_cast<EngineTrees*>(file);
    if (offset < 0 || uint64_t(offset) + size > self->_package.size()) return nullptr;
    return self->_package.data() + offset;
  }

  std::vector<uint8_t> _package;
  std::vector<uint8_t> _block;
  Ev::ResEnv* _env = nullptr;
  Ev::ResCache _cache{};
  Ev::ResPackageSet* _set = nullptr;
  Tfe::TfeEnglishLexicon _lexicon{};
  bool _opened = false;
  Tfe::TfeLtsModels _none;
};

struct HeldOutFigures {
  uint32_t words = 0;
  uint32_t unaligned = 0;
  uint32_t right = 0;
  uint32_t fallbackRight = 0;
  uint32_t stressWords = 0;
  uint32_t stressRight = 0;
  uint32_t firstSyllableRight = 0;
  // Words whose syllables could be right at all: no syllable holds two
  // vowels of different stress.
  uint32_t stressReachable = 0;
};

// Whether the stress bytes of the syllables give every vowel its stress:
// primary (10, or 1 for a word of one syllable) exactly where the
// dictionary has 1.
bool StressRight(const DictWord& w, const std::vector<uint8_t>& bytes) {
  const LtsSyllables s = LtsSplitSyllables(w.word.phones);
  for (size_t k = 0; k < s.starts.size(); ++k) {
    const size_t end = k + 1 < s.starts.size() ? s.starts[k + 1] : w.word.phones.size();
    const bool primary = k < bytes.size() && (bytes[k] == 10 || bytes[k] == 1);
    for (size_t p = s.starts[k]; p < end; ++p) {
      if (TextFrontEnd::TfePhone::IsVowel(w.word.phones[p]) && (w.stress[p] == 1) != primary) return false;
    }
  }
  return true;
}

bool StressReachable(const DictWord& w) {
  const LtsSyllables s = LtsSplitSyllables(w.word.phones);
  for (size_t k = 0; k < s.starts.size(); ++k) {
    const size_t end = k + 1 < s.starts.size() ? s.starts[k + 1] : w.word.phones.size();
    for (size_t p = s.starts[k]; p < end; ++p) {
      if (TextFrontEnd::TfePhone::IsVowel(w.word.phones[p]) && s.vowels[k] < p && w.stress[p] != w.stress[s.vowels[k]]) {
        return false;
      }
    }
  }
  return true;
}

HeldOutFigures Evaluate(const std::vector<DictWord>& words, const LtsAligner& aligner, EngineTrees* trees) {
  HeldOutFigures f;
  std::vector<uint8_t> classes;
  std::vector<uint8_t> out;
  for (const DictWord& w : words) {
    if (!w.heldOut) continue;
    ++f.words;
    const auto* letters = reinterpret_cast<const uint8_t*>(w.word.letters.data());
    const auto n = static_cast<uint32_t>(w.word.letters.size());
    if (!aligner.Align(w.word, &classes)) {
      ++f.unaligned;
    } else {
      const std::vector<uint8_t> reference = LtsOutputPhones(w.word.letters, classes);
      out.assign(Tfe::kTfeLtsPhonesPerLetter * (n < Tfe::kTfeLtsMaxLetters ? n : Tfe::kTfeLtsMaxLetters) + 1, 0);
      uint32_t count = Tfe::TfeLtsPhones(trees->env(), trees->models(), letters, n, out.data());
      if (std::vector<uint8_t>(out.begin(), out.begin() + count) == reference) ++f.right;
      count = Tfe::TfeLtsPhones(trees->env(), trees->none(), letters, n, out.data());
      if (std::vector<uint8_t>(out.begin(), out.begin() + count) == reference) ++f.fallbackRight;
    }
    if (w.syllables >= 2) {
      ++f.stressWords;
      const auto m = static_cast<uint32_t>(w.word.phones.size());
      std::vector<uint8_t> bytes(m + 1, 0);
      uint32_t s = Tfe::TfeRuleStress(trees->env(), &trees->models()->stress, w.word.phones.data(), m, bytes.data());
      bytes.resize(s);
      if (StressRight(w, bytes)) ++f.stressRight;
      bytes.assign(m + 1, 0);
      s = Tfe::TfeRuleStress(trees->env(), nullptr, w.word.phones.data(), m, bytes.data());
      bytes.resize(s);
      if (StressRight(w, bytes)) ++f.firstSyllableRight;
      if (StressReachable(w)) ++f.stressReachable;
    }
  }
  return f;
}

double Share(uint32_t a, uint32_t b) { return b == 0 ? 0.0 : static_cast<double>(a) / b; }

void PrintFigures(const HeldOutFigures& f) {
  std::printf("held out           %u spellings (%u unaligned, counted wrong)\n", f.words, f.unaligned);
  std::printf("letters right      %u (%.1f %%; the first sounding entries alone %.1f %%)\n", f.right,
              100.0 * Share(f.right, f.words), 100.0 * Share(f.fallbackRight, f.words));
  std::printf("stress right       %u of %u words of 2+ syllables (%.1f %%; first-syllable rule %.1f %%)\n",
              f.stressRight, f.stressWords, 100.0 * Share(f.stressRight, f.stressWords),
              100.0 * Share(f.firstSyllableRight, f.stressWords));
  std::printf("  (%.1f %% of them have no syllable with two vowels of different stress)\n",
              100.0 * Share(f.stressReachable, f.stressWords));
}

LtsAligner TrainAligner(const std::vector<DictWord>& words) {
  std::vector<LtsWord> training;
  for (const DictWord& w : words) {
    if (!w.heldOut) training.push_back(w.word);
  }
  LtsAligner aligner;
  aligner.Train(training, kAlignRounds);
  return aligner;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + got);
  std::fclose(f);
  return true;
}

int Train(const std::string& dictPath, const std::string& outPath) {
  std::vector<DictWord> words;
  uint32_t badPhones = 0;
  if (!ReadWords(dictPath, &words, &badPhones)) {
    std::fprintf(stderr, "avu_ltstrain: cannot read %s\n", dictPath.c_str());
    return 1;
  }
  const LtsAligner aligner = TrainAligner(words);
  // Aligned training words.
  std::vector<std::vector<uint8_t>> alignments(words.size());
  std::vector<uint8_t> aligned(words.size(), 0);
  uint32_t training = 0;
  uint32_t trainingUnaligned = 0;
  uint32_t unalignedAll = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool ok = aligner.Align(words[i].word, &alignments[i]);
    aligned[i] = ok ? 1 : 0;
    unalignedAll += ok ? 0 : 1;
    if (!words[i].heldOut) {
      ++training;
      trainingUnaligned += ok ? 0 : 1;
    }
  }
  std::printf("spellings          %zu (%u with a phone outside the table left out)\n", words.size(), badPhones);
  std::printf("unaligned          %u (%.1f %%), of the training spellings %u of %u\n", unalignedAll,
              100.0 * Share(unalignedAll, static_cast<uint32_t>(words.size())), trainingUnaligned, training);

  LtsTrees trees;
  LtsTrainOptions options;
  options.minGain = kMinSplitGain;
  for (uint32_t l = 0; l < 26; ++l) {
    const char letter = static_cast<char>('a' + l);
    LtsSamples samples;
    samples.featureCount = Tfe::kTfeLetterFeatureCount;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].heldOut || aligned[i] == 0) continue;
      if (words[i].word.letters.find(letter) == std::string::npos) continue;
      LtsAddLetterSamples(words[i].word.letters, alignments[i], letter, &samples);
    }
    LtsTree tree = LtsTrainTree(samples, LtsLetterArities(), Tfe::kTfeLetterOutputs[l].count, options);
    const uint32_t grown = LtsCountQuestions(tree);
    const uint32_t pruned = LtsPruneToFit(&tree);
    trees.letters[l] = LtsWriteTree(tree);
    std::printf("tree %c             %zu samples, %u questions grown, %u pruned, %zu bytes\n", letter, samples.Count(),
                grown, pruned, trees.letters[l].size());
  }
  {
    LtsSamples samples;
    samples.featureCount = Tfe::kTfeStressFeatureCount;
    uint32_t maxSyllables = 0;
    uint32_t maxPhones = 0;
    for (const DictWord& w : words) {
      if (w.heldOut) continue;
      LtsAddStressSamples(LtsStressWord{w.word.phones, w.stress}, &samples, &maxSyllables, &maxPhones);
    }
    LtsTree tree = LtsTrainTree(samples, LtsStressArities(maxSyllables, maxPhones), 2, options);
    const uint32_t grown = LtsCountQuestions(tree);
    const uint32_t pruned = LtsPruneToFit(&tree);
    trees.stress = LtsWriteTree(tree);
    std::printf("tree stress        %zu samples, %u questions grown, %u pruned, %zu bytes\n", samples.Count(), grown,
                pruned, trees.stress.size());
  }
  std::string error;
  if (!SaveLtsTreesFile(outPath, trees, &error)) {
    std::fprintf(stderr, "avu_ltstrain: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> package = WriteLtsTreesFile(trees);
  std::printf("trees file         %zu bytes\n", package.size());
  EngineTrees engine(package);
  if (!engine.ok()) {
    std::fprintf(stderr, "avu_ltstrain: the written trees do not open\n");
    return 1;
  }
  PrintFigures(Evaluate(words, aligner, &engine));
  return 0;
}

int Check(const std::string& dictPath, const std::string& treesPath) {
  std::vector<DictWord> words;
  uint32_t badPhones = 0;
  if (!ReadWords(dictPath, &words, &badPhones)) {
    std::fprintf(stderr, "avu_ltstrain: cannot read %s\n", dictPath.c_str());
    return 1;
  }
  std::vector<uint8_t> package;
  LtsTrees trees;
  std::string error;
  if (!ReadFile(treesPath, &package) || !ReadLtsTreesFile(package, &trees, &error)) {
    std::fprintf(stderr, "avu_ltstrain: cannot read the trees file %s %s\n", treesPath.c_str(), error.c_str());
    return 1;
  }
  EngineTrees engine(package);
  if (!engine.ok()) {
    std::fprintf(stderr, "avu_ltstrain: the trees do not open\n");
    return 1;
  }
  const HeldOutFigures f = Evaluate(words, TrainAligner(words), &engine);
  PrintFigures(f);
  bool pass = true;
  if (Share(f.right, f.words) < kMinWordsRight) {
    std::fprintf(stderr, "avu_ltstrain: fewer than %.0f %% of the held-out spellings right\n", 100 * kMinWordsRight);
    pass = false;
  }
  if (Share(f.stressRight, f.stressWords) < kMinStressRight) {
    std::fprintf(stderr, "avu_ltstrain: fewer than %.0f %% of the held-out stresses right\n", 100 * kMinStressRight);
    pass = false;
  }
  return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2], argv[3]);
  if (argc == 3) return Train(argv[1], argv[2]);
  std::fprintf(stderr, "usage: avu_ltstrain DICT OUT | avu_ltstrain --check DICT TREES\n");
  return 2;
}
