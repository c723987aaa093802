// Lookups in the English phone set, and the reader of the phonetic
// transcriptions that the text may carry.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

// The internal number of the phone named by `length` bytes at `name`, or 0
// when the name is not in the table: a halving search of the sorted table
// that compares the bytes of the name up to its end.
uint8_t TfeFindPhoneName(const char* name, uint32_t length);

// The output code of internal phone `number` (or of an allophone code
// 201-204), 0 when it has none ("el", 48, anything else).
uint16_t TfePhoneOutCode(uint16_t number);

constexpr uint32_t kTfeTranscriptionMaxPhones = 64;
constexpr uint32_t kTfeTranscriptionMaxSyllables = 32;
// At most this many letters of a phone name are kept.
constexpr uint32_t kTfeTranscriptionNameBytes = 4;

// One word read from a transcription: its phones (internal numbers, 0 for
// an unknown name) and its syllables, each with its first phone, its phone
// count and its stress digit (0, 1 or 2; 0 while a syllable is left open).
struct TfeTranscription {
  uint8_t phones[kTfeTranscriptionMaxPhones];
  uint32_t phoneCount;
  uint8_t syllableFirstPhone[kTfeTranscriptionMaxSyllables];
  uint8_t syllablePhoneCount[kTfeTranscriptionMaxSyllables];
  uint8_t syllableStress[kTfeTranscriptionMaxSyllables];
  uint32_t syllableCount;
};

// Reads the transcription that starts with "[=" at `position` of the GBK
// `line` (`lineBytes` long) into `out` and returns the bytes consumed, up
// to and including the closing ']' (to the end of the line when there is
// none). A syllable opens with A3A8 A3A8 and closes with A3A9, a stress
// digit 0-2, A3A9; inside it each run of ASCII letters is a phone name.
// Phones outside a syllable, and phones and syllables beyond the record's
// room, are passed over. 0 when no "[=" is at `position`.
uint32_t TfeReadTranscription(const uint8_t* line, uint32_t lineBytes, uint32_t position, TfeTranscription* out);

}  // namespace Corvane::TextFrontEnd
