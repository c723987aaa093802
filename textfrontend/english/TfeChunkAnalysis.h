// Cuts a line of English text into chunks of words, syllables and phones
// in the work record: letter runs become lexicon words (the cheapest cover
// by lexicon pieces and rule pieces), rule words or spelled words; a comma
// after a word becomes a pause; other punctuation ends the chunk.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

// Makes the next chunk from work->position of work->line (GBK bytes,
// ended by a zero byte or work->lineBytes). Nonzero when a chunk of at
// least one word was made; the read position then lies past it. 0 at the
// end of the line or after a failed read (env->status 0).
uint32_t TfeAnalyseChunk(ResEnv* env, const TfeEnglishLexicon* lexicon, TfePronWork* work);

}  // namespace Corvane::TextFrontEnd
