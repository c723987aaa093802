// The words of the tone-phone fixture and their kit dictionary: eleven
// phones, each of which the fixture sounds as its own steady tone complex
// (ToneSynth.h), and twelve invented one-syllable words made of them. The
// reference text of the tests (ToneModelEstimator.h) uses the first eight
// phones only; the last two words are made of the other three, so a word
// read in their place cannot be explained by re-reading the text. The
// dictionary package holds just these words (lexicon records with the
// stress of one stressed syllable), so every word of a text has the phones
// chosen here and nothing else.
//
// Phones are named by their front-end names; the phone code that a compiled
// grammar carries for a name is the front-end's output code of it
// (textfrontend/english/TfePhoneTable.h), which TonePhoneCode looks up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

// The tone phones in fixture order (index 0-10).
constexpr uint32_t kTonePhoneCount = 11;
inline constexpr const char* kTonePhoneNames[kTonePhoneCount] = {"aa", "iy", "uw", "eh", "ow", "m",
                                                                 "n",  "l",  "ae", "oy", "ng"};

struct ToneWord {
  const char* spelling;
  // Fixture phone indexes (0-10).
  std::vector<uint32_t> phones;
};

// The twelve words, index 0-11.
const std::vector<ToneWord>& ToneWords();

// The grammar's phone code of fixture phone `index` (2-49), 0 when the
// name has none.
uint16_t TonePhoneCode(uint32_t index);
// The fixture index of a phone code, -1 for a code that is no tone phone.
int32_t ToneIndexOfCode(uint16_t code);

// The dictionary package of the words. False, with `error` set, when a
// section cannot be written.
bool BuildToneDictionary(std::vector<uint8_t>* outPackage, std::string* error);

// The text of a word sequence: spellings separated by one space, a full
// stop at the end.
std::string ToneText(const std::vector<uint32_t>& words);

}  // namespace Corvane::Tools
