// The conversion of internal (GBK) text into Big5 through the front-end's
// special section, for the saved Big5 bytes that the Big5 reader copies
// back over the normalised text. Only the symbol rows A1-A3 and the hanzi
// rows B0-F7 are converted; every other byte stays.
//
// Section layout: 75 rows of 94 little-endian u16 entries (14100 bytes).
// Row A1-A3 is lead - 0xA1 (0-2), row B0-F7 is lead - 0xAD (3-74); the
// column is trail - 0xA1 (trail 0xA1-0xFE). An entry holds the Big5 code
// with its lead byte in the low half, so that writing it low byte first
// gives the Big5 bytes in text order; a code that has no Big5 form holds
// its own GBK bytes the same way and so stays as it is.
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeBig5Columns = 94;
constexpr uint32_t kTfeBig5Rows = 75;
constexpr uint32_t kTfeBig5Entries = kTfeBig5Rows * kTfeBig5Columns;  // 7050
constexpr uint32_t kTfeBig5SectionBytes = kTfeBig5Entries * 2;        // 14100
constexpr uint32_t kTfeBig5NoEntry = 0xFFFFFFFFu;

// The entry of the GBK code (lead, trail), or kTfeBig5NoEntry for a code
// outside the converted rows.
constexpr uint32_t TfeBig5SectionEntry(uint32_t lead, uint32_t trail) {
  if (trail < 0xA1 || trail > 0xFE) {
    return kTfeBig5NoEntry;
  }
  if (lead >= 0xA1 && lead <= 0xA3) {
    return (lead - 0xA1) * kTfeBig5Columns + (trail - 0xA1);
  }
  if (lead >= 0xB0 && lead <= 0xF7) {
    return (lead - 0xAD) * kTfeBig5Columns + (trail - 0xA1);
  }
  return kTfeBig5NoEntry;
}

// Converts `length` bytes of `text` in place: a byte below 0x80 is one
// character, a byte at or above 0x80 starts a two-byte code (a lead byte
// with no byte after it stays). With no section (null) the text stays as it
// is. False, with env->status 0, when an entry lies past the section or its
// read fails; the codes before it are converted.
bool TfeGbkToBig5(Evaluation::ResEnv* env, Evaluation::ResStream* section, uint8_t* text, uint32_t length);

}  // namespace Corvane::TextFrontEnd
