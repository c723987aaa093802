// Grows the decision trees of the letter-to-sound models from feature
// vectors: binary questions "is feature f's value in this set", chosen by
// the largest fall of the Gini impurity (counts weighted by the samples),
// the set of each feature grown value by value and then improved by single
// flips. A value at or above its feature's arity (the stress model's
// syllable without a vowel) is in no set.
//
// The samples of the letter trees are formed by TfeLetterFeatures over an
// aligned word, its aligned outputs as the history (class: index into the
// letter's list); those of the stress tree by TfeStressFeatures over the
// syllables that TfeSyllableJoins makes of the dictionary's phones (class 1
// for a vowel of primary stress, else 0; the previous classes the true
// ones).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cmulex/LtsAligner.h"
#include "tools/cmulex/LtsTreeWriter.h"

namespace Corvane::Tools {

struct LtsSamples {
  uint32_t featureCount = 0;
  // featureCount bytes per sample.
  std::vector<uint8_t> features;
  std::vector<uint8_t> classes;
  size_t Count() const { return classes.size(); }
  void Add(const uint8_t* f, uint8_t cls) {
    features.insert(features.end(), f, f + featureCount);
    classes.push_back(cls);
  }
};

struct LtsTrainOptions {
  // A node with fewer samples is not split.
  uint32_t minSplit = 2;
  // A split must leave at least this many samples on each side.
  uint32_t minLeaf = 1;
  // And fall the impurity (in samples) by more than this.
  double minGain = 0.0;
};

// Grows a tree over the samples (classes below classCount, at most 32).
LtsTree LtsTrainTree(const LtsSamples& samples, const std::vector<uint32_t>& arities, uint32_t classCount,
                     const LtsTrainOptions& options);

// The arities of the 12 letter features: 27 letter values, 49 output bytes
// (0-48) and 48 for the last one that is not silent.
std::vector<uint32_t> LtsLetterArities();

// Adds the samples of letter `letter` ('a'-'z') of one aligned word.
void LtsAddLetterSamples(const std::string& letters, const std::vector<uint8_t>& classes, char letter,
                         LtsSamples* samples);

// One word's phones for the stress tree: internal numbers and each phone's
// dictionary stress (1 primary, 0 none).
struct LtsStressWord {
  std::vector<uint8_t> phones;
  std::vector<uint8_t> stress;
};

// The syllables of the phones as TfeSyllableJoins splits them: the first
// phone of each, and the index of its vowel (the first phone 27-47; the
// phone count when it has none).
struct LtsSyllables {
  std::vector<uint32_t> starts;
  std::vector<uint32_t> vowels;
};
LtsSyllables LtsSplitSyllables(const std::vector<uint8_t>& phones);

// The stress class of each syllable from the dictionary: 1 when its vowel
// has primary stress, else 0.
std::vector<uint8_t> LtsStressClasses(const LtsStressWord& word, const LtsSyllables& syllables);

// Adds the samples of one word's syllables (previous classes the true ones);
// raises *maxSyllables and *maxPhones to the counts seen (capped at 255).
void LtsAddStressSamples(const LtsStressWord& word, LtsSamples* samples, uint32_t* maxSyllables,
                         uint32_t* maxPhones);

// The arities of the 23 stress features: 21 vowels, 48 phone values (0-47),
// 4 classes, and the counts up to the largest seen.
std::vector<uint32_t> LtsStressArities(uint32_t maxSyllables, uint32_t maxPhones);

}  // namespace Corvane::Tools
