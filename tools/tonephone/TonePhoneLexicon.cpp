/*
 * Defines the fixture's words and turns their phone indexes into the two numberings of the text
 * front-end. A phone index leads to a name, the name to an internal number, which the dictionary
 * records store, and that number to the output code used by the acoustic model.
 * BuildToneDictionary makes one lexicon record for each word and passes them to the CMU package
 * builder.
 */
#include "tools/tonephone/TonePhoneLexicon.h"

#include <algorithm>
#include <cstring>

#include "textfrontend/english/TfePhoneTable.h"
#include "tools/cmulex/CmuImport.h"

namespace Corvane::Tools {

namespace Tfe = Corvane::TextFrontEnd;

namespace {

// Exact, case-sensitive match; 0 means that the name is unknown.
uint8_t InternalNumber(const char* name) {
  for (const Tfe::TfePhoneName& p : Tfe::kTfePhoneTable)
    if (std::strcmp(p.name, name) == 0) return p.number;
  return 0;
}

}  // namespace

// The position in this list is the word's identity: training texts are drawn as indexes below its
// size, so reordering or adding words changes the training data.
const std::vector<ToneWord>& ToneWords() {
  // Phones: 0 aa, 1 iy, 2 uw, 3 eh, 4 ow, 5 m, 6 n, 7 l, 8 ae, 9 oy, 10 ng.
  static const std::vector<ToneWord> words = {
      {"mee", {5, 1}},     {"noo", {6, 2}},     {"lah", {7, 0}},     {"mow", {5, 4}},
      {"nell", {6, 3, 7}}, {"loam", {7, 4, 5}}, {"neem", {6, 1, 5}}, {"moon", {5, 2, 6}},
      {"lee", {7, 1}},     {"mah", {5, 0}},     {"ngoy", {10, 9}},   {"yang", {8, 10}},
  };
  return words;
}

uint16_t TonePhoneCode(uint32_t index) {
  if (index >= kTonePhoneCount) return 0;
  const uint8_t number = InternalNumber(kTonePhoneNames[index]);
  for (const Tfe::TfePhoneOutPair& pair : Tfe::kTfePhoneOutMap)
    if (pair.number == number) return pair.outCode;
  return 0;
}

// Code 0 is excluded because TonePhoneCode returns it for a missing phone, which would otherwise
// count as a match.
int32_t ToneIndexOfCode(uint16_t code) {
  for (uint32_t i = 0; i < kTonePhoneCount; ++i)
    if (code != 0 && TonePhoneCode(i) == code) return static_cast<int32_t>(i);
  return -1;
}

bool BuildToneDictionary(std::vector<uint8_t>* outPackage, std::string* error) {
  CmuImportResult import;
  for (const ToneWord& w : ToneWords()) {
    TfeLexEntry entry;
    entry.spelling = w.spelling;
    for (uint32_t p : w.phones) {
      const uint8_t number = InternalNumber(kTonePhoneNames[p]);
      if (number == 0) {
        *error = std::string("no phone named ") + kTonePhoneNames[p];
        return false;
      }
      entry.phones.push_back(number);
    }
    // One stressed syllable, untagged: the importer's rules for such a word.
    if (CmuChooseStressPattern({1}, &entry.stressPattern) == CmuPatternFit::kNone) {
      *error = "no stress pattern for one stressed syllable";
      return false;
    }
    entry.cls = CmuClassOfTags(0, static_cast<uint32_t>(entry.phones.size()));
    entry.score = kCmuImportScore;
    import.lexicon.push_back(entry);
  }
  // Package order is by spelling, not by word index: "lah", word 2, comes first.
  std::sort(import.lexicon.begin(), import.lexicon.end(),
            [](const TfeLexEntry& a, const TfeLexEntry& b) { return a.spelling < b.spelling; });
  import.counts.entries = static_cast<uint32_t>(import.lexicon.size());
  import.counts.spellings = import.counts.entries;
  import.counts.imported = import.counts.entries;
  CmuPackageReport report;
  return CmuBuildPackage(import, nullptr, outPackage, &report, error);
}

// Words {0, 1} give "mee noo." and an empty list gives just "."; each index must be below the size
// of ToneWords().
std::string ToneText(const std::vector<uint32_t>& words) {
  std::string text;
  for (uint32_t w : words) {
    if (!text.empty()) text += ' ';
    text += ToneWords()[w].spelling;
  }
  return text + ".";
}

}  // namespace Corvane::Tools
