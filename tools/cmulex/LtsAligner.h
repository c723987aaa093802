// Aligns the letters of a spelling with its phones for training the letter
// trees: each letter takes one entry of its output list (TfeLetterTables.h)
// so that the outputs, silent ones removed, spell the phones. The chance of
// each entry of each letter is re-estimated over the training words in
// rounds: expected counts over all fitting alignments (forward-backward),
// then the most likely alignment of each word.
//
// Two phones the lists lack are read as the list's nearest: a CMU aa that
// o spells is its oo, and a CMU iy that y spells is its ih.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "textfrontend/english/TfeLetterTables.h"

namespace Corvane::Tools {

// A spelling of lower-case letters a-z and its phones (internal numbers).
struct LtsWord {
  std::string letters;
  std::vector<uint8_t> phones;
};

// Whether output phone `outputPhone` of `letter` ('a'-'z') spells the
// dictionary's phone `phone`: the same, or o's oo for aa, or y's ih for iy.
bool LtsOutputSpells(char letter, uint8_t outputPhone, uint8_t phone);

// The output bytes of an alignment (one index per letter): a two-phone
// output gives two bytes, a silent one 48.
std::vector<uint8_t> LtsOutputBytes(const std::string& letters, const std::vector<uint8_t>& classes);
// The same with the silent bytes removed: the phones it spells.
std::vector<uint8_t> LtsOutputPhones(const std::string& letters, const std::vector<uint8_t>& classes);

class LtsAligner {
 public:
  // Every entry of every list equally likely.
  LtsAligner();

  // `rounds` rounds of expected counts over `words` (those no alignment
  // fits add nothing), each giving the chances of the next. The number of
  // words no alignment fits.
  uint32_t Train(const std::vector<LtsWord>& words, uint32_t rounds);

  // The most likely alignment: one index into its letter's list per
  // letter. False when none fits (or a byte is not a-z).
  bool Align(const LtsWord& word, std::vector<uint8_t>* outClasses) const;

  // The chance of entry k of letter l (0-25).
  double Chance(uint32_t letter, uint32_t k) const { return _chance[letter][k]; }

 private:
  std::array<std::array<double, TextFrontEnd::kTfeMaxLetterOutputs>, 26> _chance;
};

}  // namespace Corvane::Tools
