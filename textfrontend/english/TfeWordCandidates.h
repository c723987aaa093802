// The ways to cover the letters of a run from one position: lexicon stems
// with an optional prefix and suffix, and stretches pronounced by rule,
// each with the cost the path search adds up.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfeEnglishLexicon.h"

namespace Corvane::TextFrontEnd {

// At most this many candidates are kept: the lexicon candidates in the
// order they are found, then rule candidates in the room left.
constexpr uint32_t kTfeMaxCandidates = 23;
// Letters a candidate search looks at.
constexpr uint32_t kTfeCandidateMaxLetters = 24;

struct TfeWordCandidate {
  // Row of the prefix table (1-42) and of the suffix table (1-72); 0 none.
  uint8_t prefix;
  uint8_t suffix;
  // The stem's lexicon match kind (kTfeMatch*); 0 for a rule candidate.
  uint8_t kind;
  // Nonzero for a stretch pronounced by rule (no stem, no affixes).
  uint8_t isRule;
  TfeLexRef ref;
  // Positions inside the letters looked at (0 = the search position): the
  // stem's first letter (after the prefix and its '-'), the stem letters
  // present in the text, the suffix letters, and the position after the
  // candidate.
  uint8_t start;
  uint8_t stemLength;
  uint8_t suffixLength;
  uint8_t end;
  uint16_t cost;
};

// The candidates for the `letters` letters at `text` (`textBytes` to the
// end of the line, so that what follows the letters can be seen; at most
// kTfeCandidateMaxLetters are used). The count; 0 when the lexicon gives
// no candidate or a read failed (env->status 0).
uint32_t TfeWordCandidates(ResEnv* env, const TfeEnglishLexicon* lexicon, const uint8_t* text, uint32_t textBytes,
                           uint32_t letters, TfeWordCandidate* outCandidates);

}  // namespace Corvane::TextFrontEnd
