// Adds a lexicon word (prefix, stem and suffix of one candidate) to the
// chunk: its phones with the stress codes of the stem's pattern, the
// prefix and suffix phones with their sound changes, and its syllables.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePronWork.h"
#include "textfrontend/english/TfeWordCandidates.h"

namespace Corvane::TextFrontEnd {

// Adds the word that `candidate` covers of the letters at `text` (inside
// work->line). Nonzero when the word was added; 0 when it does not fit in
// the chunk (nothing written), the record cannot be decoded or a read
// failed (env->status 0).
uint32_t TfeLexWord(ResEnv* env, const TfeEnglishLexicon* lexicon, TfePronWork* work, const uint8_t* text,
                    const TfeWordCandidate* candidate);

}  // namespace Corvane::TextFrontEnd
