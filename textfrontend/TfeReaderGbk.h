// The code page 936 reader (GBK, with GB18030's four-byte sequences).
//
// Two-byte table section: u16 code point for lead 0x81-0xFE and trail
// 0x40-0xFE at index (lead - 0x81) * 191 + (trail - 0x40). Four-byte table
// section (opened only with the two-byte table): u32 n, n u32 range starts
// in ascending order, n u32 offsets; a four-byte index at or above start i
// (and below start i + 1) maps to index + offset i, offset 0 meaning
// unmapped. An index below the first start is unmapped, and a table whose
// n passes its section is not used.
#pragma once
#include <cstdint>

#include "evaluation/core/YatGuid.h"
#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

inline constexpr Evaluation::YatGuid kTfeGbkTwoByteGuid = {
    0x79056E6E, 0xF29D, 0x430C, {0x9E, 0x74, 0x69, 0x97, 0x9A, 0x5B, 0x8E, 0x50}};
inline constexpr Evaluation::YatGuid kTfeGbkFourByteGuid = {
    0x611C81AA, 0xD141, 0x4BBC, {0xB1, 0x3E, 0x30, 0xA6, 0x50, 0x98, 0xCB, 0x30}};

// Entries of a two-byte table: 126 lead bytes x 191 trail bytes.
constexpr uint32_t kTfeTwoByteEntries = 126 * 191;

struct TfeGbkReader {
  TfeByteReader byte;
  Evaluation::ResStream* twoByte;
  Evaluation::ResStream* fourByte;
  // Range count of the four-byte table (checked against its section).
  uint32_t fourByteRanges;
  uint8_t firstByte;
  uint8_t secondByte;
  uint8_t hasFirstPair;
  uint8_t lead;
};

// The linear index of a four-byte sequence b1 b2 b3 b4 (b1, b3 0x81-0xFE,
// b2, b4 '0'-'9').
uint32_t TfeFourByteIndex(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);

// Carves the reader from the arena top and finds its tables (stored also
// in the class context). Null when the arena is full or a read failed.
TfeReader* TfeGbkReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes,
                              Evaluation::ResPackageSet* packages);

}  // namespace Corvane::TextFrontEnd
