/*
 * Grows decision trees whose questions ask whether one feature's value lies in a set, and builds
 * the samples they are grown from. Aligned spellings or stressed phone strings become rows of
 * feature bytes with a class, appended to an LtsSamples. LtsTrainTree hands these to Grower, which
 * merges equal rows and then splits nodes recursively, searching a value set for each feature at
 * each node. The arities must match the feature layout of the samples. For stress they depend on
 * maxima gathered while adding words, so all words go in before LtsStressArities is called.
 */
#include "tools/cmulex/LtsTreeTrainer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "textfrontend/english/TfeLtsFeatures.h"
#include "textfrontend/english/TfeSyllabify.h"

namespace Corvane::Tools {

namespace {

using TextFrontEnd::kTfeLetterFeatureCount;
using TextFrontEnd::kTfeStressFeatureCount;
using TextFrontEnd::kTfeStressNoClass;

constexpr uint8_t kFirstVowel = 27;
constexpr uint8_t kLastVowel = 47;
// The split search's flip passes over a feature's values.
constexpr uint32_t kFlipPasses = 4;

bool IsVowel(uint8_t p) { return p >= kFirstVowel && p <= kLastVowel; }

// Sum over classes of count^2 / total: the larger, the purer.
double Purity(const uint32_t* counts, uint32_t classCount, uint64_t total) {
  if (total == 0) return 0.0;
  double sum = 0.0;
  for (uint32_t c = 0; c < classCount; ++c) sum += static_cast<double>(counts[c]) * counts[c];
  return sum / static_cast<double>(total);
}

// Good for one Grow() call, which fills the row lists and moves the tree out. It keeps references
// to the samples and arities, so both must outlive it.
class Grower {
 public:
  Grower(const LtsSamples& samples, const std::vector<uint32_t>& arities, uint32_t classCount,
         const LtsTrainOptions& options)
      : _samples(samples), _arities(arities), _classCount(classCount), _options(options) {}

  LtsTree Grow() {
    // Identical samples become one row with a weight, rows in byte order.
    const uint32_t f = _samples.featureCount;
    std::vector<uint32_t> order(_samples.Count());
    std::iota(order.begin(), order.end(), 0u);
    auto rowLess = [&](uint32_t a, uint32_t b) {
      const int32_t c = std::memcmp(&_samples.features[size_t(a) * f], &_samples.features[size_t(b) * f], f);
      if (c != 0) return c < 0;
      if (_samples.classes[a] != _samples.classes[b]) return _samples.classes[a] < _samples.classes[b];
      // The index settles ties, so the order is total and the sample kept for each merged row
      // doesn't depend on how std::sort treats equals.
      return a < b;
    };
    std::sort(order.begin(), order.end(), rowLess);
    for (size_t k = 0; k < order.size(); ++k) {
      const uint32_t s = order[k];
      // Sorting has put equal rows side by side, so comparing with the predecessor finds every
      // duplicate.
      if (k > 0) {
        const uint32_t p = order[k - 1];
        if (std::memcmp(&_samples.features[size_t(s) * f], &_samples.features[size_t(p) * f], f) == 0 &&
            _samples.classes[s] == _samples.classes[p]) {
          ++_weights.back();
          continue;
        }
      }
      _rows.push_back(s);
      _weights.push_back(1);
    }
    _tree.arities = _arities;
    std::vector<uint32_t> all(_rows.size());
    std::iota(all.begin(), all.end(), 0u);
    _tree.nodes.emplace_back();
    Split(0, all);
    return std::move(_tree);
  }

 private:
  uint8_t Feature(uint32_t row, uint32_t feature) const {
    return _samples.features[size_t(_rows[row]) * _samples.featureCount + feature];
  }
  uint8_t Class(uint32_t row) const { return _samples.classes[_rows[row]]; }

  // Grows node `at` over `rows` (indices into _rows).
  void Split(int32_t at, std::vector<uint32_t>& rows) {
    std::vector<uint32_t> totals(_classCount, 0);
    uint64_t n = 0;
    for (uint32_t r : rows) {
      totals[Class(r)] += _weights[r];
      n += _weights[r];
    }
    // Of equal counts the lower class stays.
    uint8_t majority = 0;
    for (uint32_t c = 1; c < _classCount; ++c) {
      if (totals[c] > totals[majority]) majority = static_cast<uint8_t>(c);
    }
    _tree.nodes[at].cls = majority;
    // n counts samples, not merged rows. A node too small or already of one class stays a leaf
    // with its majority class.
    if (n < _options.minSplit || totals[majority] == n) return;

    const double base = Purity(totals.data(), _classCount, n);
    // Starting at minGain makes it a strict lower bound. Of features with equal gain, the first
    // one stays.
    double bestGain = _options.minGain;
    int32_t bestFeature = -1;
    std::vector<uint8_t> bestSet;
    std::vector<uint8_t> set;
    for (uint32_t feature = 0; feature < _samples.featureCount; ++feature) {
      const double gain = BestSet(feature, rows, totals, n, base, &set);
      if (gain > bestGain) {
        bestGain = gain;
        bestFeature = static_cast<int32_t>(feature);
        bestSet = set;
      }
    }
    if (bestFeature < 0) return;

    std::vector<uint32_t> yesRows;
    std::vector<uint32_t> noRows;
    for (uint32_t r : rows) {
      // A value at or beyond the arity goes to the no side, which is also where BestSet counts it.
      const uint8_t v = Feature(r, static_cast<uint32_t>(bestFeature));
      (v < bestSet.size() && bestSet[v] != 0 ? yesRows : noRows).push_back(r);
    }
    // The caller's rows are given up here so that their memory isn't held through the whole
    // recursion below.
    rows.clear();
    rows.shrink_to_fit();
    const int32_t yes = static_cast<int32_t>(_tree.nodes.size());
    _tree.nodes.emplace_back();
    const int32_t no = static_cast<int32_t>(_tree.nodes.size());
    _tree.nodes.emplace_back();
    // Taken only after both children are appended, since growing the vector may move the nodes. It
    // must not be used after the Split calls below, which append more.
    LtsTreeNode& node = _tree.nodes[at];
    node.feature = static_cast<uint8_t>(bestFeature);
    node.set = bestSet;
    node.gain = bestGain;
    node.yes = yes;
    node.no = no;
    // The order fixes the node numbering: with the root 0, yes 1 and no 2, a split of the no side
    // takes 3 and 4 before the yes side gets any.
    Split(no, noRows);
    Split(yes, yesRows);
  }

  // The set of `feature` with the largest gain over `rows`, and the gain
  // (0 when no split leaves minLeaf samples on each side).
  double BestSet(uint32_t feature, const std::vector<uint32_t>& rows, const std::vector<uint32_t>& totals,
                 uint64_t n, double base, std::vector<uint8_t>* outSet) {
    const uint32_t arity = _arities[feature];
    const uint32_t c = _classCount;
    _table.assign(size_t(arity) * c, 0);
    _valueTotals.assign(arity, 0);
    for (uint32_t r : rows) {
      const uint8_t v = Feature(r, feature);
      // Left out of the table but still part of `totals`, so these rows stay on the no side
      // whatever set is chosen.
      if (v >= arity) continue;
      _table[size_t(v) * c + Class(r)] += _weights[r];
      _valueTotals[v] += _weights[r];
    }
    outSet->assign(arity, 0);
    std::vector<uint32_t> yes(c, 0);
    std::vector<uint32_t> no(totals);
    std::vector<uint32_t> tryYes(c);
    std::vector<uint32_t> tryNo(c);
    uint64_t nYes = 0;
    auto score = [&](const uint32_t* y, const uint32_t* o, uint64_t ny) {
      return Purity(y, c, ny) + Purity(o, c, n - ny);
    };
    auto allowed = [&](uint64_t ny) { return ny >= _options.minLeaf && n - ny >= _options.minLeaf; };
    // The counts of both sides with value v moved to the yes side (or back
    // from it), in tryYes / tryNo.
    auto moved = [&](uint32_t v, bool toYes) {
      // Value v must be on the side it is moved from, or the unsigned subtraction would wrap.
      for (uint32_t k = 0; k < c; ++k) {
        const uint32_t t = _table[size_t(v) * c + k];
        tryYes[k] = toYes ? yes[k] + t : yes[k] - t;
        tryNo[k] = toYes ? no[k] - t : no[k] + t;
      }
    };
    // With the yes side empty the score is just the parent's purity, so `base` is the starting
    // point.
    double current = base;
    // Grow the set by the value that helps most while one helps.
    while (true) {
      double best = current;
      int32_t bestValue = -1;
      for (uint32_t v = 0; v < arity; ++v) {
        if ((*outSet)[v] != 0 || _valueTotals[v] == 0) continue;
        moved(v, true);
        const double s = score(tryYes.data(), tryNo.data(), nYes + _valueTotals[v]);
        if (s > best) {
          best = s;
          bestValue = static_cast<int32_t>(v);
        }
      }
      if (bestValue < 0) break;
      moved(static_cast<uint32_t>(bestValue), true);
      yes = tryYes;
      no = tryNo;
      nYes += _valueTotals[bestValue];
      (*outSet)[bestValue] = 1;
      current = best;
    }
    // Single flips, in value order, while they help.
    for (uint32_t pass = 0; pass < kFlipPasses; ++pass) {
      bool changed = false;
      for (uint32_t v = 0; v < arity; ++v) {
        if (_valueTotals[v] == 0) continue;
        const bool toYes = (*outSet)[v] == 0;
        moved(v, toYes);
        const uint64_t ny = toYes ? nYes + _valueTotals[v] : nYes - _valueTotals[v];
        const double s = score(tryYes.data(), tryNo.data(), ny);
        // A flip may take back a value the greedy growth added early. Neither side may become
        // empty, and the score must rise strictly.
        if (s > current && ny > 0 && ny < n) {
          yes = tryYes;
          no = tryNo;
          nYes = ny;
          (*outSet)[v] = toYes ? 1 : 0;
          current = s;
          changed = true;
        }
      }
      if (!changed) break;
    }
    // minLeaf is tested on the finished set only, so a feature whose set leaves a side too small
    // is dropped for this node.
    if (nYes == 0 || nYes == n || !allowed(nYes)) return 0.0;
    return current - base;
  }

  const LtsSamples& _samples;
  const std::vector<uint32_t>& _arities;
  uint32_t _classCount;
  LtsTrainOptions _options;
  // Entry r is the sample that stands for merged row r, and _weights[r] is how many samples it
  // stands for.
  std::vector<uint32_t> _rows;
  std::vector<uint32_t> _weights;
  // Samples per value and class, value * classCount + class. Scratch that each BestSet call
  // refills; Split is done with it before it recurses.
  std::vector<uint32_t> _table;
  std::vector<uint64_t> _valueTotals;
  LtsTree _tree;
};

}  // namespace

// Needs one arity per feature and every class below classCount, as classes index the count arrays
// directly.
LtsTree LtsTrainTree(const LtsSamples& samples, const std::vector<uint32_t>& arities, uint32_t classCount,
                     const LtsTrainOptions& options) {
  if (samples.Count() == 0) {
    LtsTree tree;
    tree.arities = arities;
    tree.nodes.emplace_back();
    return tree;
  }
  Grower grower(samples, arities, classCount, options);
  return grower.Grow();
}

std::vector<uint32_t> LtsLetterArities() {
  std::vector<uint32_t> arities(kTfeLetterFeatureCount, 27);
  // An arity is one more than the highest value a set can hold: 49 admits the silent output byte
  // 48, while 48 stops at 47.
  for (uint32_t f = 8; f < 11; ++f) arities[f] = 49;
  arities[11] = 48;
  return arities;
}

// Each occurrence of `letter` gives one sample: b in "bubble" gives three, at 0, 2 and 3.
// `classes` needs a valid list index for every letter, as Align returns.
void LtsAddLetterSamples(const std::string& letters, const std::vector<uint8_t>& classes, char letter,
                         LtsSamples* samples) {
  samples->featureCount = kTfeLetterFeatureCount;
  const std::vector<uint8_t> bytes = LtsOutputBytes(letters, classes);
  const auto* text = reinterpret_cast<const uint8_t*>(letters.data());
  const auto n = static_cast<uint32_t>(letters.size());
  // Output bytes of the letters before i, kept in step with LtsOutputBytes: a two-phone output
  // counts 2, a silent one still 1. After one of each, it is 3.
  uint32_t written = 0;
  uint8_t features[kTfeLetterFeatureCount];
  for (uint32_t i = 0; i < n; ++i) {
    const char l = letters[i];
    if (l == letter) {
      TextFrontEnd::TfeLetterFeatures(text, n, i, bytes.data(), written, features);
      samples->Add(features, classes[i]);
    }
    if (l >= 'a' && l <= 'z') {
      written += TextFrontEnd::kTfeLetterOutputs[l - 'a'].outputs[classes[i]].second != 0 ? 2 : 1;
    } else {
      written += 1;
    }
  }
}

// `starts` and `vowels` run in parallel. A zero join after phone i ends a syllable there, so joins
// 1, 0, 1 over four phones give starts 0 and 2. A syllable without a vowel gets the phone count as
// its vowel index.
LtsSyllables LtsSplitSyllables(const std::vector<uint8_t>& phones) {
  LtsSyllables s;
  const auto n = static_cast<uint32_t>(phones.size());
  if (n == 0) return s;
  std::vector<uint8_t> join(n, 0);
  TextFrontEnd::TfeSyllableJoins(phones.data(), n, join.data());
  uint32_t start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i + 1 == n || join[i] == 0) {
      uint32_t vowel = n;
      for (uint32_t k = start; k <= i; ++k) {
        if (IsVowel(phones[k])) {
          vowel = k;
          break;
        }
      }
      s.starts.push_back(start);
      s.vowels.push_back(vowel);
      start = i + 1;
    }
  }
  return s;
}

std::vector<uint8_t> LtsStressClasses(const LtsStressWord& word, const LtsSyllables& syllables) {
  std::vector<uint8_t> classes;
  for (uint32_t v : syllables.vowels) {
    // The bound check also turns the index of a vowelless syllable into class 0.
    classes.push_back(v < word.stress.size() && word.stress[v] == 1 ? 1 : 0);
  }
  return classes;
}

// The maxima only grow, so the caller sets them to 0 once and passes the same two for every word.
// They are capped at 255, the largest value a feature byte holds.
void LtsAddStressSamples(const LtsStressWord& word, LtsSamples* samples, uint32_t* maxSyllables,
                         uint32_t* maxPhones) {
  samples->featureCount = kTfeStressFeatureCount;
  const LtsSyllables syllables = LtsSplitSyllables(word.phones);
  const std::vector<uint8_t> classes = LtsStressClasses(word, syllables);
  const auto n = static_cast<uint32_t>(word.phones.size());
  const auto count = static_cast<uint32_t>(syllables.vowels.size());
  *maxSyllables = std::max(*maxSyllables, std::min<uint32_t>(count, 255));
  *maxPhones = std::max(*maxPhones, std::min<uint32_t>(n, 255));
  uint8_t features[kTfeStressFeatureCount];
  for (uint32_t s = 0; s < count; ++s) {
    // The preceding classes come from the dictionary's stress, not from a tree's answers. The
    // first syllable has neither, the second only `previous`.
    const uint8_t previous = s >= 1 ? classes[s - 1] : kTfeStressNoClass;
    const uint8_t before = s >= 2 ? classes[s - 2] : kTfeStressNoClass;
    TextFrontEnd::TfeStressFeatures(word.phones.data(), n, syllables.vowels[s], previous, before, count, features);
    samples->Add(features, classes[s]);
  }
}

std::vector<uint32_t> LtsStressArities(uint32_t maxSyllables, uint32_t maxPhones) {
  std::vector<uint32_t> arities(kTfeStressFeatureCount, 48);
  // One value per vowel number from 27 to 47, 21 in all.
  arities[0] = kLastVowel - kFirstVowel + 1;
  arities[19] = 4;
  arities[20] = 4;
  // Counts run from 0 to the maximum, so at most 12 syllables need 13 values.
  arities[21] = std::min<uint32_t>(maxSyllables + 1, 256);
  arities[22] = std::min<uint32_t>(maxPhones + 1, 256);
  return arities;
}

}  // namespace Corvane::Tools
