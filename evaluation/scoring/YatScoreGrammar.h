// Bounded reads of the compiled grammar's sentence, word and phone tables
// for the scoring modules (layout: evaluation/grammar/YatGrmTables.h; area
// offsets are taken from the table part's head and checked against its
// size, so a record outside its area reads as absent).
#pragma once

#include <cstdint>

namespace Corvane::Evaluation::Scoring {

struct YatScoreGrammar {
  // The table part and its size (0 when the grammar is unusable).
  const uint8_t* table;
  uint32_t tableSize;
  uint32_t sentenceOffset;
  uint32_t sentenceCount;
  uint32_t wordOffset;
  uint32_t wordCount;
  uint32_t phoneOffset;
  uint32_t phoneCount;
};

// Reads the head of the compiled grammar `grammar` (`bytes` long). False
// (and *out all zero) for a null pointer, a header or table part that does
// not fit, or an area that leaves the table part.
bool YatScoreGrammarOpen(const uint8_t* grammar, uint32_t bytes, YatScoreGrammar* out);

// Word record fields; false for a word outside the table.
struct YatScoreWord {
  uint16_t firstPhone;
  uint16_t phoneCount;
  uint16_t sentence;
  uint16_t position;
};
bool YatScoreGrammarWord(const YatScoreGrammar& g, uint32_t word, YatScoreWord* out);

// Phone record fields; false for a phone outside the table.
struct YatScorePhone {
  uint16_t word;
  uint16_t position;
};
bool YatScoreGrammarPhone(const YatScoreGrammar& g, uint32_t phone, YatScorePhone* out);

// Sentence record fields; false for a sentence outside the table.
struct YatScoreSentence {
  uint16_t firstWord;
  uint16_t wordCount;
};
bool YatScoreGrammarSentence(const YatScoreGrammar& g, uint32_t sentence, YatScoreSentence* out);

}  // namespace Corvane::Evaluation::Scoring
