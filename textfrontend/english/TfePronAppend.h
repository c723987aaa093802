// Appends one analysed chunk of English words to the sentence record: the
// three phone rules (r-colouring, affricates, unaspirated stops) on the
// chunk's phone bytes, then the words into abNormText, one unit per
// syllable with its stress, text span and phones, and the word boundaries,
// the phones turned into their output codes.
//
// Chunk layout read here (TfePronWork): word w's syllables are
// syllables[firstSyllable .. firstSyllable + syllableCount - 1]; syllable s
// owns the phone bytes phones[syllables[s].firstPhone ..
// syllables[s + 1].firstPhone - 1], so the syllable after the chunk's last
// word syllable (the end sentinel, which TfePronCloseChunk sets) must start
// at the end of the word phones. Phone byte 251 is a deleted phone.
#pragma once
#include <cstdint>

#include "textfrontend/TfeSentence.h"
#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

// Mark byte of the opening sentinel and of the chunk's last word syllable.
constexpr uint8_t kTfePronCloseMark = 10;
// First phone of the syllable after the end sentinel.
constexpr uint16_t kTfePronAfterEndPhone = 0xFF;

// Closes the syllable list of a chunk that TfeAnalyseChunk made: the end
// sentinel (the syllable after the last word syllable) starts at the end of
// the word phones (before the closing phones 253 0 when the chunk holds
// them), the syllable after it at 0xFF, and the third syllable and the last
// word syllable get mark 10. Nothing is written past the syllable array.
void TfePronCloseChunk(TfePronWork* work);

// Appends the chunk in `work` to `record` with the front-end's phone-set
// flag `phoneSetFlag` (1: each word ends with 0xFE 0xFF, else with 0xFF).
// Before anything is written the chunk is measured: the words that have a
// text and at least one syllable (a word without units is never written),
// their units, and the exact phone entries (a leading 0xFE, el as two
// entries, the boundaries) plus one entry kept for the boundary that
// TfeNext appends. When the words would pass 128 (kTfeRunFlagWordsFull),
// the units 128 (kTfeRunFlagUnitsFull) or the phones that room
// (kTfeRunFlagPhonesFull), the bit is set in `*runFlags` and nothing is
// written. A word whose letters would bring abNormText past 200 bytes sets
// kTfeRunFlagWordsFull and ends the append; the words before it stay.
// The phone rules change work->phones in place. Nonzero when the whole
// chunk was written; 0 when the record is full.
uint32_t TfePronAppendChunk(TfePronWork* work, TfeSentence* record, uint16_t* runFlags, uint8_t phoneSetFlag);

}  // namespace Corvane::TextFrontEnd
