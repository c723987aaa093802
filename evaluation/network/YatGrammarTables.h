// The read-only view of a compiled grammar's table part that the network
// compiler builds from: the sentence, word and phone records, each read
// field by field through the bounded reader and checked once.
//
// Table part (all offsets from its start, little-endian):
//   324 u32 sentence table offset, 328 u32 its bytes (20-byte records)
//   332 u32 word table offset,     336 u32 its bytes (24-byte records)
//   348 u32 phone table offset,    352 u32 its bytes (28-byte records)
// Sentence record: u16 first word at 0, u16 word count at 2, u16 label at 6.
// Word record: u16 first phone at 0, u16 phone count at 2, u16 sentence at
// 4, u16 position in the sentence at 6.
// Phone record: u16 word at 4, u16 position in the word at 6, the low 16
// bits of the modelled phone code at 8.
// The build-time links that the records leave room for (bytes 12 of the
// sentence and word records, 24 of the phone record) are not written: the
// compiler keeps them in side arrays indexed by record number.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatSentenceRecordBytes = 20;
constexpr uint32_t kYatWordRecordBytes = 24;
constexpr uint32_t kYatPhoneRecordBytes = 28;
// Records are numbered by u16 and sub-unit numbers are i16 in connections:
// a table part with more records than this is refused.
constexpr uint32_t kYatMaxGrammarRecords = 16383;

struct YatSentenceRec {
  uint16_t firstWord = 0;
  uint16_t wordCount = 0;
  uint16_t label = 0;
};

struct YatWordRec {
  uint16_t firstPhone = 0;
  uint16_t phoneCount = 0;
  uint16_t sentence = 0;
  uint16_t position = 0;
};

struct YatPhoneRec {
  uint16_t word = 0;
  uint16_t position = 0;
  // Low 16 bits of the modelled phone code.
  uint16_t code = 0;
};

struct YatGrammarTables {
  const uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t sentenceOffset = 0;
  uint32_t sentenceBytes = 0;
  uint32_t wordOffset = 0;
  uint32_t wordBytes = 0;
  uint32_t phoneOffset = 0;
  uint32_t phoneBytes = 0;
  // Whole records of each table (bytes / record size).
  uint32_t sentenceCount = 0;
  uint32_t wordCount = 0;
  uint32_t phoneCount = 0;
};

// Reads the table part (`size` bytes at `base`) into `out`. 0, or
// qvORVU_ERR_ARGUMENT (out cleared) when the part is null or shorter than
// its head, a table does not lie inside it, a table has more than
// kYatMaxGrammarRecords records, or a record names what is not there: a
// sentence's words beyond the word table, a word's phones beyond the phone
// table, or a word with no phones. The checks make every later read of a
// record safe; the records' other fields are not judged.
OrvuCode YatGrammarTablesOpen(const uint8_t* base, uint32_t size, YatGrammarTables* out);

// Record i of a table opened by YatGrammarTablesOpen (i below its count;
// beyond it the record reads as zeros).
YatSentenceRec YatGrammarSentence(const YatGrammarTables& tables, uint32_t i);
YatWordRec YatGrammarWord(const YatGrammarTables& tables, uint32_t i);
YatPhoneRec YatGrammarPhone(const YatGrammarTables& tables, uint32_t i);

}  // namespace Corvane::Evaluation
