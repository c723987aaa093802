// Words that the lexicon does not cover: spelled with the letters' names
// when they look like abbreviations, else pronounced by the letter trees,
// split into syllables and stressed by the stress tree.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

// Letters a rule word is pronounced on at most (a longer word is cut).
constexpr uint32_t kTfeRuleMaxLetters = 16;
// Phones allowed for per letter when the room of a rule word is checked.
constexpr uint32_t kTfeRulePhonesPerLetter = 6;

// Stress bytes of a rule word's syllables, phones p[0 .. n-1] split as
// TfeSyllableJoins splits them: the stress tree's class per syllable (1 ->
// 10, 2 -> 9, others 0), the previous classes as the tree gave them. One
// syllable gets 1; without a stress model a word of two or more syllables
// gets 10 on its first syllable and 0 on the rest. `outStress` holds n
// bytes. The syllable count; 0 for no phones or after a failed read.
uint32_t TfeRuleStress(ResEnv* env, const TfeLtsModel* stressModel, const uint8_t* phones, uint32_t n,
                       uint8_t* outStress);

// Adds the word of letters[0 .. n-1] (inside work->line) to the chunk in
// work->mode: spelled (TfeSpellCheck) as one word with a syllable per
// letter name (class 3, score 1; in mode 1 one word per letter), or by rule
// (class 1, score 1, at most kTfeRuleMaxLetters letters; flag
// kTfeRuleWordLettersFollow when a letter follows in the line). A rule word
// directly after a previous rule word that letters followed is joined to it
// when the two stay within kTfeRuleMaxLetters. Nothing is written unless
// the words, syllables and phones fit. The letters of `letters` taken
// (nonzero when added); 0 when it did not fit or a read failed.
uint32_t TfeRuleWord(ResEnv* env, const TfeEnglishLexicon* lexicon, TfePronWork* work, const uint8_t* letters,
                     uint32_t n);

}  // namespace Corvane::TextFrontEnd
