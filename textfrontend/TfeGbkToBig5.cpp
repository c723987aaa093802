/*
 * Walks GBK text and overwrites each converted code in place, two bytes for two, so the length
 * stays the same.
 */
#include "textfrontend/TfeGbkToBig5.h"

#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

bool TfeGbkToBig5(Evaluation::ResEnv* env, Evaluation::ResStream* section, uint8_t* text, uint32_t length) {
  if (section == nullptr || text == nullptr) {
    return true;
  }
  uint32_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    if (i + 1 >= length) {
      break;
    }
    const uint32_t entry = TfeBig5SectionEntry(text[i], text[i + 1]);
    if (entry != kTfeBig5NoEntry) {
      uint8_t bytes[2] = {};
      // Entries are two bytes wide: 0xB0 0xA1 is entry 3 * 94 = 282, read at byte 564.
      if (!TfeSectionRead(env, section, entry * 2, bytes, sizeof(bytes))) {
        return false;
      }
      text[i] = bytes[0];
      text[i + 1] = bytes[1];
    }
    i += 2;
  }
  return true;
}

}  // namespace Corvane::TextFrontEnd
