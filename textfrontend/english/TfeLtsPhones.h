// Letter-to-sound by the letter trees: each letter's output is chosen from
// its constant output list (TfeLetterTables.h) by its tree, asked with the
// letter features of TfeLtsFeatures.h.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfeEnglishLexicon.h"

namespace Corvane::TextFrontEnd {

// Letters read at most; later ones are not pronounced.
constexpr uint32_t kTfeLtsMaxLetters = 32;
// Phone bytes one letter may give (a two-phone output).
constexpr uint32_t kTfeLtsPhonesPerLetter = 2;

// Pronounces letters[0 .. n-1] (either case; at most kTfeLtsMaxLetters are
// read). A letter whose list has one entry takes it; else its tree gives
// the class, an index into the list (a class past the list, no class or a
// missing tree: the list's first non-silent entry). A non-letter has no
// letter model: it is silent and reads as 26 in the features. Silent
// outputs are then removed. When nothing is left, repeated letters are
// collapsed and the shorter word is pronounced again; when that does not
// shorten it, each letter takes its first non-silent entry.
// `outPhones` holds kTfeLtsPhonesPerLetter x min(n, kTfeLtsMaxLetters)
// bytes. The phone count written; 0 for no letters or after a failed read
// (env->status 0).
uint32_t TfeLtsPhones(ResEnv* env, const TfeLtsModels* models, const uint8_t* letters, uint32_t n,
                      uint8_t* outPhones);

}  // namespace Corvane::TextFrontEnd
