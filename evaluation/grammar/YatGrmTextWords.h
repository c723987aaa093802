// Text words: the words of the reference text as the learner sees them.
// The plain text of each sentence record is split into text words, each
// text word is run through the front-end to learn how many of its words it
// gives, and those front-end word records are merged into one.
//
// Word characters: ASCII letters and digits, every byte 0x81-0xFF, '@',
// '$' and '|'. A text word starts at a word character (or at the very
// start of the text) and runs to a stop character (YatGrmWordLen); what
// lies between one word and the next word character is skipped. A zero
// byte in a record's plain text ends that record's words.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/grammar/YatGrmTables.h"
#include "textfrontend/TfeInstance.h"

namespace Corvane::Evaluation {

// Most phones of one text word; above it YatGrmTextWords gives 15.
constexpr uint32_t kYatGrmMaxTextWordPhones = 60;

bool YatGrmIsWordChar(uint8_t c);

// Writes the plain 8-bit text of the record's abSrcText (nSrcTextLen bytes,
// at most 528) to `out` from `*position` on, moving `*position` behind what
// was written; never writes at or past `outBytes` (the record's source
// length + 1 always fits: no form writes more bytes than it consumes).
// Two-byte forms: A1AA and A1EB as they are, A1AB '~', A1AE nothing, A1E7
// '$', other A1xx ' ', A2xx 0x80, A3A4 as it is, other A3xx xx-0x80, DCxx
// '\n'; every other byte as it is. Returns 0.
OrvuCode YatGrmPlainText(const TfeSentence* record, uint8_t* out, uint32_t outBytes, uint32_t* position);

// Length of the text word at `*position` (bytes before `length`); moves
// `*position` to its end (the stop character, or `length`).
uint32_t YatGrmWordLen(const uint8_t* text, uint32_t* position, uint32_t length);

// 0 when the dot at `dot` stays in the word that starts at `wordStart`,
// -1 when it ends it.
int32_t YatGrmKeepDot(const uint8_t* text, uint32_t wordStart, uint32_t dot, uint32_t length);

// From `position`, the first position holding a word character or a zero
// byte, or `length`.
uint32_t YatGrmSkipToWord(const uint8_t* text, uint32_t position, uint32_t length);

// Number of text words in the first `length` bytes; the count stops at the
// first zero byte.
uint32_t YatGrmCountWords(const uint8_t* text, uint32_t length);

// Runs the word (`length` bytes) through the front-end (selector 0,
// phone-set flag 0) into `record` and adds the nWordCount of every record
// to `*count`; every record is read into the same area (only the count is
// used). Returns 0; 30 when a record has only high-byte flags set;
// 0x80000003 when TfeStart refuses the word or a record has a low-byte
// flag (`*count` then holds the words of the records read before).
OrvuCode YatGrmWordRun(const uint8_t* word, uint32_t length, TextFrontEnd::TfeInstance* frontEnd,
                       TfeSentence* record, uint32_t* count);

// Rebuilds the word table of the filled table part (`capacity` bytes) as
// text words: the new records take the first phone, sentence, text offset
// and first unit of their first front-end word, the sums of phone and unit
// counts, the text lengths + k - 1; phone records get their new word and
// position; sentence records their first text word and text-word count.
// Scratch blocks come from `core`'s heap and are freed before the return.
// A text word for which the front-end gives no word makes no record.
// Returns 0; 15 when a text word has more than 60 phones (the rebuild goes
// on); 0x80000003 when the text has more text words than front-end words
// (before anything is written), when a text word takes more front-end
// words than are left, when front-end words are left that no text word
// took (their phones would name words that no longer exist; "&" read as
// "and" is one), or when the head does not match the area; 0x80000004
// when a scratch block cannot be taken (the table part is then unchanged).
// After a refusal in the word walk the phone and sentence records written
// so far stay: the compile then fails.
OrvuCode YatGrmTextWords(const YatGrmKeptNode* head, uint8_t* table, uint32_t capacity,
                         TextFrontEnd::TfeInstance* frontEnd, YatCore* core);

}  // namespace Corvane::Evaluation
