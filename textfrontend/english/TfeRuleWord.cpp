/*
 * Adds one word to the chunk in TfePronWork, either as letter names or as phones predicted from
 * its letters. TfeRuleWord asks TfeSpellCheck first: spelled words go to SpellWord, the others
 * take phones from TfeLtsPhones, stress from TfeRuleStress and syllables from TfeSyllabify. The
 * shared state is the chunk's three counts, since entries are appended at them and setting them
 * back drops entries. Writing keeps one order: check the room, BeginWord, add the syllables,
 * EndWord.
 */
#include "textfrontend/english/TfeRuleWord.h"

#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfeLtsFeatures.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfePhoneClasses.h"
#include "textfrontend/english/TfeSpellCheck.h"
#include "textfrontend/english/TfeSyllabify.h"
#include "textfrontend/english/TfeTreeClassify.h"

namespace Corvane::TextFrontEnd {

namespace {

// Stress bytes.
constexpr uint8_t kStressNone = 0;
// Differs from kTfeStressPrimary (10): a word with a single syllable has nothing to contrast with.
// TfeSyllabify likewise writes 1 for a one-phone word.
constexpr uint8_t kStressOneSyllable = 1;
// Stress classes of the tree.
constexpr uint8_t kClassPrimary = 1;
constexpr uint8_t kClassSecondary = 2;

// Class and score of the two kinds of words.
constexpr uint8_t kSpelledClass = 3;
// JoinsPrevious also uses this class to recognise a word that may be taken back and extended.
constexpr uint8_t kRuleClass = 1;
constexpr uint8_t kWordScore = 1;

// Sizes the join and start arrays on the stack in TfeRuleStress, which returns 0 for more phones.
constexpr uint32_t kMaxStressPhones = 256;
// TfePronWord keeps its letter count in one byte, so a longer spelled word could not be recorded.
constexpr uint32_t kMaxSpelledLetters = 255;

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The counts of the chunk, kept to be put back when a joined word fails.
struct ChunkCounts {
  uint32_t words;
  uint32_t syllables;
  uint32_t phones;
};

ChunkCounts CountsOf(const TfePronWork* work) { return {work->wordCount, work->syllableCount, work->phoneCount}; }

// Entries past the counts stay in the arrays, so putting larger saved counts back revives them,
// provided nothing was written there in between.
void SetCounts(TfePronWork* work, const ChunkCounts& counts) {
  work->wordCount = counts.words;
  work->syllableCount = counts.syllables;
  work->phoneCount = counts.phones;
}

// Whether the letter after letters[0 .. n-1] inside the work's line is a
// letter.
bool LettersFollow(const TfePronWork* work, const uint8_t* letters, uint32_t n) {
  if (work->line == nullptr) {
    return false;
  }
  const uintptr_t line = reinterpret_cast<uintptr_t>(work->line);
  const uintptr_t at = reinterpret_cast<uintptr_t>(letters);
  // Compared as integers because `letters` may point outside the line; such a pointer counts as
  // having no letter after it.
  if (at < line || at - line > work->lineBytes) {
    return false;
  }
  // Summed in 64 bits so that a large n cannot wrap round to a position inside the line.
  const uint64_t after = uint64_t{at - line} + n;
  return after < work->lineBytes && IsLetter(work->line[after]);
}

// Whether the chunk's last word is a rule word that letters followed
// directly and that ends right where `letters` start.
bool JoinsPrevious(const TfePronWork* work, const uint8_t* letters, uint32_t n) {
  if (work->wordCount == 0) {
    return false;
  }
  const TfePronWord& prev = work->words[work->wordCount - 1];
  // The length test is on the sum: 10 letters followed by 6 give 16 and join, 10 followed by 7 do
  // not. A piece cut at 16 letters is therefore not joined to its remainder.
  return prev.text != nullptr && prev.spelled == 0 && prev.cls == kRuleClass && prev.score == kWordScore &&
         prev.refOrFlags == kTfeRuleWordLettersFollow && prev.text + prev.letterCount == letters &&
         prev.letterCount + n <= kTfeRuleMaxLetters && prev.firstSyllable < work->syllableCount;
}

uint32_t SpelledSyllables(uint8_t value) { return kTfeLetterNames[value].secondCount != 0 ? 2 : 1; }
uint32_t SpelledPhones(uint8_t value) {
  return uint32_t{kTfeLetterNames[value].firstCount} + kTfeLetterNames[value].secondCount;
}

// Does no room check, so callers must have passed TfePronRoom. The syllable is stored before its
// phones because its firstPhone is the phone count at that moment.
void AddSyllable(TfePronWork* work, uint8_t stress, const uint8_t* names, uint32_t count, const uint8_t* text) {
  work->syllables[work->syllableCount++] =
      TfePronSyllable{stress, kTfeMarkInside, static_cast<uint16_t>(work->phoneCount), text};
  for (uint32_t k = 0; k < count; ++k) {
    work->phones[work->phoneCount++] = names[k];
  }
}

// The letter's name syllables: stress 10, the second syllable of w 0.
void AddLetterName(TfePronWork* work, uint8_t value, const uint8_t* text) {
  const TfeLetterName& name = kTfeLetterNames[value];
  AddSyllable(work, kTfeStressPrimary, name.first, name.firstCount, text);
  if (name.secondCount != 0) {
    AddSyllable(work, kStressNone, name.second, name.secondCount, text);
  }
}

// Fills the slot at wordCount without counting it; EndWord does that. It must run before the
// word's syllables are added, as firstSyllable is the current syllable count.
void BeginWord(TfePronWork* work, const uint8_t* text, uint32_t letters, uint8_t cls, uint8_t spelled,
               uint32_t flags) {
  work->words[work->wordCount] = TfePronWord{text,
                                             static_cast<uint8_t>(letters),
                                             cls,
                                             kWordScore,
                                             0,
                                             spelled,
                                             static_cast<uint16_t>(work->syllableCount),
                                             flags};
}

// Needs at least one syllable added since BeginWord, because it marks the last syllable as the
// word's end.
void EndWord(TfePronWork* work) {
  TfePronWord& word = work->words[work->wordCount];
  word.syllableCount = static_cast<uint8_t>(work->syllableCount - word.firstSyllable);
  work->syllables[work->syllableCount - 1].mark = kTfeMarkWordEnd;
  ++work->wordCount;
}

// Spells the letters with their names: one word (mode 0), or one word per
// letter (mode 1). Non-letters are passed over.
uint32_t SpellWord(TfePronWork* work, const uint8_t* letters, uint32_t n) {
  if (n > kMaxSpelledLetters) {
    return 0;
  }
  uint32_t words = 0;
  uint32_t syllables = 0;
  uint32_t phones = 0;
  // A first pass only counts, so that a word that does not fit leaves the chunk untouched.
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t value = TfeLetterValue(letters[i]);
    if (value != kTfeLetterBeyond) {
      ++words;
      syllables += SpelledSyllables(value);
      phones += SpelledPhones(value);
    }
  }
  const bool perLetter = work->mode == kTfePronModeSpell;
  if (words == 0 || !TfePronRoom(work, perLetter ? words : 1, syllables, phones)) {
    return 0;
  }
  if (!perLetter) {
    BeginWord(work, letters, n, kSpelledClass, 1, 0);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t value = TfeLetterValue(letters[i]);
    if (value == kTfeLetterBeyond) {
      continue;
    }
    if (perLetter) {
      BeginWord(work, letters + i, 1, kSpelledClass, 1, 0);
    }
    AddLetterName(work, value, letters + i);
    if (perLetter) {
      EndWord(work);
    }
  }
  if (!perLetter) {
    EndWord(work);
  }
  // Passed-over non-letters count as taken too, so the caller moves on past the whole input.
  return n;
}

}  // namespace

uint32_t TfeRuleStress(ResEnv* env, const TfeLtsModel* stressModel, const uint8_t* phones, uint32_t n,
                       uint8_t* outStress) {
  if (env->status == 0 || phones == nullptr || n == 0 || n > kMaxStressPhones) {
    return 0;
  }
  uint8_t join[kMaxStressPhones];
  TfeSyllableJoins(phones, n, join);
  // The syllables' first phones.
  uint32_t starts[kMaxStressPhones];
  uint32_t syllables = 0;
  // Each join of 0 opens a syllable at the next phone: five phones with joins 1, 0, 1, 1 give
  // starts 0 and 2.
  starts[syllables++] = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    if (join[i] == 0) {
      starts[syllables++] = i + 1;
    }
  }
  if (syllables == 1) {
    outStress[0] = kStressOneSyllable;
    return 1;
  }
  if (stressModel == nullptr || stressModel->stream == nullptr) {
    // No stress model: the first syllable carries the stress.
    for (uint32_t s = 0; s < syllables; ++s) {
      outStress[s] = s == 0 ? kTfeStressPrimary : kStressNone;
    }
    return syllables;
  }
  uint8_t previous = kTfeStressNoClass;
  uint8_t before = kTfeStressNoClass;
  // As many bytes as a model may have features: past the 23, 0xFF.
  uint8_t features[kTfeTreeMaxFeatures];
  for (uint8_t& f : features) {
    f = 0xFF;
  }
  for (uint32_t s = 0; s < syllables; ++s) {
    const uint32_t end = s + 1 < syllables ? starts[s + 1] : n;
    // Stays n, which is no valid phone index, when the syllable has no vowel.
    uint32_t vowel = n;
    for (uint32_t k = starts[s]; k < end; ++k) {
      if (TfePhone::IsVowel(phones[k])) {
        vowel = k;
        break;
      }
    }
    TfeStressFeatures(phones, n, vowel, previous, before, syllables, features);
    const uint8_t cls = TfeTreeClassify(env, stressModel, features, nullptr);
    if (env->status == 0) {
      return 0;
    }
    outStress[s] =
        cls == kClassPrimary ? kTfeStressPrimary : cls == kClassSecondary ? kTfeStressSecondary : kStressNone;
    // The tree's own classes are passed on, not the stress bytes, and `before` must be updated
    // first to hold the class two syllables back.
    before = previous;
    previous = cls;
  }
  return syllables;
}

uint32_t TfeRuleWord(ResEnv* env, const TfeEnglishLexicon* lexicon, TfePronWork* work, const uint8_t* letters,
                     uint32_t n) {
  if (env->status == 0 || work == nullptr || letters == nullptr || n == 0) {
    return 0;
  }
  // Judges only the new letters, so a piece that is to be spelled is not joined to an earlier rule
  // word.
  if (TfeSpellCheck(letters, n, work->mode)) {
    return SpellWord(work, letters, n);
  }
  const uint32_t taken = n < kTfeRuleMaxLetters ? n : kTfeRuleMaxLetters;
  const ChunkCounts saved = CountsOf(work);
  const uint8_t* text = letters;
  uint32_t count = taken;
  if (JoinsPrevious(work, letters, taken)) {
    // The previous rule word is taken back and pronounced with this one.
    const TfePronWord& prev = work->words[work->wordCount - 1];
    text = prev.text;
    count = prev.letterCount + taken;
    // Setting the counts back to where the previous word began lets the joined word overwrite it.
    // `prev` is still readable, as nothing is written to the arrays before BeginWord.
    SetCounts(work, {work->wordCount - 1, prev.firstSyllable, work->syllables[prev.firstSyllable].firstPhone});
  }
  uint8_t phones[kTfeRuleMaxLetters * kTfeLtsPhonesPerLetter];
  uint32_t phoneCount = 0;
  uint8_t stress[kTfeRuleMaxLetters * kTfeLtsPhonesPerLetter];
  uint32_t syllables = 0;
  const TfeLtsModels* models = lexicon != nullptr ? &lexicon->models : nullptr;
  // A rough check before the trees are read: 10 letters need room for 60 phones. The exact
  // syllable and phone counts are checked below.
  if (TfePronRoom(work, 1, 0, kTfeRulePhonesPerLetter * count)) {
    phoneCount = TfeLtsPhones(env, models, text, count, phones);
    if (phoneCount > 0) {
      syllables = TfeRuleStress(env, models != nullptr ? &models->stress : nullptr, phones, phoneCount, stress);
    }
  }
  if (env->status == 0 || syllables == 0 || !TfePronRoom(work, 1, syllables, phoneCount)) {
    // Brings back a previous word that was taken off for joining, its entries being still
    // unchanged.
    SetCounts(work, saved);
    return 0;
  }
  BeginWord(work, text, count, kRuleClass, 0, LettersFollow(work, text, count) ? kTfeRuleWordLettersFollow : 0);
  const uint32_t first = work->syllableCount;
  // Splits with the same TfeSyllableJoins as TfeRuleStress, so stress[s] belongs to syllable first
  // + s. Without vowel codes it supplies no tree stress, hence the loop that follows.
  const uint32_t added = TfeSyllabify(work, phones, phoneCount, nullptr, text);
  for (uint32_t s = 0; s < added; ++s) {
    work->syllables[first + s].stress = stress[s];
  }
  EndWord(work);
  // Not `count`: the letters of a joined previous word were already reported by an earlier call. A
  // 20-letter word returns 16, leaving 4 to the caller.
  return taken;
}

}  // namespace Corvane::TextFrontEnd
