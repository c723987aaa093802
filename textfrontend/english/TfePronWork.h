// The work record of one chunk of the English pronunciation: the words,
// syllables and phones that the chunk analysis, the lexicon words and the
// rule words add, and the line they come from.
//
// Every add checks the capacities below, less the sentinels that close the
// chunk (two syllables, and the phones 253 and 0), before it writes; a word
// that does not fit is not added at all and the chunk ends before it.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfePronMaxWords = 95;
constexpr uint32_t kTfePronMaxSyllables = 254;
constexpr uint32_t kTfePronMaxPhones = 783;
// Sentinels: three syllables and two phones open the lists, two syllables
// and two phones (253, 0) close them.
constexpr uint32_t kTfePronOpenSyllables = 3;
constexpr uint32_t kTfePronOpenPhones = 2;
constexpr uint32_t kTfePronCloseSyllables = 2;
constexpr uint32_t kTfePronClosePhones = 2;
constexpr uint32_t kTfePronSearchBytes = 2304;

// Phone bytes besides the internal numbers.
constexpr uint8_t kTfePhonePause = 254;
constexpr uint8_t kTfePhoneChunkEnd = 253;
constexpr uint8_t kTfePhoneDeleted = 251;

// Syllable marks.
constexpr uint8_t kTfeMarkInside = 1;
constexpr uint8_t kTfeMarkWordEnd = 2;
constexpr uint8_t kTfeMarkHash = 4;
constexpr uint8_t kTfeMarkPause = 8;
constexpr uint8_t kTfeMarkChunkEnd = 10;

// Stress codes of a syllable (TfePronSyllable::stress).
constexpr uint8_t kTfeStressPrimary = 10;
constexpr uint8_t kTfeStressSecondary = 9;

// Word flag of a rule word directly followed by letters.
constexpr uint32_t kTfeRuleWordLettersFollow = 0x20000000u;

// Word-pronunciation modes.
constexpr uint8_t kTfePronModeAuto = 0;
constexpr uint8_t kTfePronModeSpell = 1;
constexpr uint8_t kTfePronModeNeverSpell = 2;

struct TfePronWord {
  // Into the line; null for a pause entry.
  const uint8_t* text;
  uint8_t letterCount;
  // Ambiguity class and score: a spelled word has 3 and 1, a rule word 1
  // and 1.
  uint8_t cls;
  uint8_t score;
  uint8_t syllableCount;
  uint8_t spelled;
  uint16_t firstSyllable;
  // The lexicon reference of a lexicon word, the flags of a rule word.
  uint32_t refOrFlags;
};

struct TfePronSyllable {
  // 10 primary, 9 secondary, 1 first vowel of a word without primary
  // stress, 0 none.
  uint8_t stress;
  uint8_t mark;
  uint16_t firstPhone;
  const uint8_t* text;
};

struct TfePronWork {
  TfePronWord words[kTfePronMaxWords];
  uint32_t wordCount;
  TfePronSyllable syllables[kTfePronMaxSyllables];
  uint32_t syllableCount;
  uint8_t phones[kTfePronMaxPhones];
  uint32_t phoneCount;
  // The line (GBK bytes) and the read position in it.
  const uint8_t* line;
  uint32_t lineBytes;
  uint32_t position;
  uint8_t mode;
  uint8_t search[kTfePronSearchBytes];
};

// Whether `words` words, `syllables` syllables and `phones` phones still
// fit beside what the chunk holds and its closing sentinels.
bool TfePronRoom(const TfePronWork* work, uint32_t words, uint32_t syllables, uint32_t phones);

// Clears the chunk's lists and writes the opening sentinels (three
// syllables of stress 0 and mark 0 at phone 0, two phones 0); the line,
// the position and the mode are kept.
void TfePronClearChunk(TfePronWork* work);

}  // namespace Corvane::TextFrontEnd
