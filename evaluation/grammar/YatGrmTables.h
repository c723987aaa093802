// The table part of a compiled grammar: the appended text, the normalised
// text and the sentence, word, phone and unit tables laid out from the
// front-end's sentence records. Everything is written field by field,
// little-endian, into a zero-filled area, so every byte no step names is 0.
//
// Head (364 bytes, offsets from the start of the table part):
//     0 u32 table part size (a multiple of 4; written by the compile)
//     8 u16 code-page selector of the front-end (0)
//    12 u16 grammar mode
//   308/312 appended text offset (364) / size (rounded up to 4)
//   316/320 normalised text offset / size (sum of nNormTextLen, rounded up to 4)
//   324/328 sentence table offset / size (20 bytes each)
//   332/336 word table offset / size (24 bytes each)
//   348/352 phone table offset / size (28 bytes each)
//   356/360 unit table offset / size (12 bytes each)
// The six areas follow in this order, each at the next multiple of 4.
//
// Sentence record: u16 first word, u16 word count, u16 0xFFFF, u16 sentence
// index, u16 normalised-text offset, u16 its length, 4 bytes 0 (link),
// u16 appended-text offset, u16 appended-text length.
// Word record: u16 first phone, u16 phone count, u16 sentence index, u16
// position in the sentence, u16 text offset (normalised-text area), u16
// text length (at most 30), 4 bytes 0 (link), u16 first unit, u16 unit
// count, 4 bytes 0.
// Phone record: u32 0, u16 word index, u16 position in the word, u32
// modelled phone code, u32 reference phone code, 12 bytes 0.
// Unit record: u16 0, u16 0, u16 word position in the sentence, u16 unit
// position in the word, u16 unit info, u16 phone offset of the unit from
// the first phone of its word's first unit (in anPhone entries, boundaries
// and pauses included).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "textfrontend/TfeSentence.h"

namespace Corvane::Evaluation {

using TextFrontEnd::TfeSentence;

constexpr uint32_t kYatGrmHeadBytes = 364;
constexpr uint32_t kYatGrmSentenceBytes = 20;
constexpr uint32_t kYatGrmWordBytes = 24;
constexpr uint32_t kYatGrmPhoneBytes = 28;
constexpr uint32_t kYatGrmUnitBytes = 12;
// Longest first-unit text of a word record.
constexpr uint32_t kYatGrmMaxWordText = 30;

// Head fields.
constexpr uint32_t kYatGrmOffTableSize = 0;
constexpr uint32_t kYatGrmOffSelector = 8;
constexpr uint32_t kYatGrmOffMode = 12;
constexpr uint32_t kYatGrmOffTextOffset = 308;
constexpr uint32_t kYatGrmOffTextSize = 312;
constexpr uint32_t kYatGrmOffNormOffset = 316;
constexpr uint32_t kYatGrmOffNormSize = 320;
constexpr uint32_t kYatGrmOffSentOffset = 324;
constexpr uint32_t kYatGrmOffSentSize = 328;
constexpr uint32_t kYatGrmOffWordOffset = 332;
constexpr uint32_t kYatGrmOffWordSize = 336;
constexpr uint32_t kYatGrmOffPhoneOffset = 348;
constexpr uint32_t kYatGrmOffPhoneSize = 352;
constexpr uint32_t kYatGrmOffUnitOffset = 356;
constexpr uint32_t kYatGrmOffUnitSize = 360;

// Indexes of the six sizes.
constexpr uint32_t kYatGrmAreaText = 0;
constexpr uint32_t kYatGrmAreaNorm = 1;
constexpr uint32_t kYatGrmAreaSent = 2;
constexpr uint32_t kYatGrmAreaWord = 3;
constexpr uint32_t kYatGrmAreaPhone = 4;
constexpr uint32_t kYatGrmAreaUnit = 5;
constexpr uint32_t kYatGrmAreaCount = 6;

// Phone codes that are not speech: silence, short break, pause.
constexpr uint16_t kYatGrmPhoneSilence = 0;
constexpr uint16_t kYatGrmPhoneBreak = 1;
constexpr uint16_t kYatGrmPhonePause = 50;

// One node of the kept-record list: the record and the next node (null at
// the tail). The grammar layer places each node right behind its record.
struct YatGrmKeptNode {
  TfeSentence* record;
  YatGrmKeptNode* next;
};

// True for a phone code other than 0, 1 and 50.
bool YatGrmIsSpeechPhone(uint16_t code);

// The modelled and the reference code of a front-end phone code: the code
// itself, except for the unaspirated stops 201-204 (modelled 10/12/20/14,
// reference 34/38/26/40).
uint32_t YatGrmModelledPhone(uint16_t code);
uint32_t YatGrmReferencePhone(uint16_t code);

// The six area sizes of the kept records (`head`, null for none) and
// `appendedBytes` of appended text into `outSizes`, in area order (the text
// sizes rounded up to 4). Returns the unrounded table part size, 364 + the
// six sizes. Sums run in 64 bits; a size that would pass 32 bits gives
// 0xFFFFFFFF (which no output block holds, so the compile refuses it).
uint32_t YatGrmTableSizes(const YatGrmKeptNode* head, uint32_t appendedBytes, uint32_t outSizes[kYatGrmAreaCount]);

// Fills the table part at `table` (zero-filled, `capacity` bytes) from the
// kept records, the appended text (`text`, sizes[0] bytes readable) and the
// sizes of YatGrmTableSizes. `selector` and `mode` go to the head.
// Returns 0, or 0x80000003 when the word count is 0 or above `wordBudget`,
// when a word's first unit text is longer than 30 bytes (the fill stops
// there, what was written stays), when the layout does not fit `capacity`,
// or when a record's indexes leave its own arrays or a table index passes
// 16 bits. The table part's size word is not written here.
OrvuCode YatGrmFillTables(uint8_t* table, uint32_t capacity, const uint32_t sizes[kYatGrmAreaCount],
                          const YatGrmKeptNode* head, const uint8_t* text, uint16_t selector, uint16_t mode,
                          uint32_t wordBudget);

}  // namespace Corvane::Evaluation
