// Splits a word's phones into syllables by five fixed passes over the joins
// between neighbouring phones, and adds them to the chunk.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

// The join flags of phones p[0 .. n-1]: outJoin[i] (i < n - 1) is 1 when
// p[i] and p[i+1] stay in one syllable. Every i with outJoin[i] = 0 ends a
// syllable after p[i].
void TfeSyllableJoins(const uint8_t* phones, uint32_t n, uint8_t* outJoin);

// Adds the n phones and their syllables to the chunk: each syllable's first
// phone, its text pointer `text`, mark 1 (the last 2), and as stress byte
// the code of its vowel from `vowelCodes` (one per phone; null gives 0). A
// one-phone word is one syllable with stress byte 1. The syllable count
// added, 0 when the phones or the syllables would not fit (nothing added).
uint32_t TfeSyllabify(TfePronWork* work, const uint8_t* phones, uint32_t n, const uint8_t* vowelCodes,
                      const uint8_t* text);

}  // namespace Corvane::TextFrontEnd
