#include "textfrontend/TfeSymbolReadings.h"

#include <initializer_list>

namespace Corvane::TextFrontEnd {

namespace {

// The numbered ranges of row A2: first and last trail byte, and the value
// that the trail byte less this gives the number.
struct NumberedRange {
  uint8_t first;
  uint8_t last;
  uint8_t bias;
  bool fullStop;
  bool chineseNumber;
};

constexpr NumberedRange kNumberedRanges[] = {
    {0xA1, 0xAA, 0xA0, false, false},  // small Roman numerals 1-10
    {0xB1, 0xC4, 0xB0, true, false},   // 1. to 20.
    {0xC5, 0xD8, 0xC4, false, false},  // (1) to (20)
    {0xD9, 0xE2, 0xD8, false, false},  // circled 1 to 10
    {0xE5, 0xEE, 0xE4, false, true},   // parenthesised Chinese 1 to 10
    {0xF1, 0xFC, 0xF0, false, false},  // Roman numerals 1-12
};

constexpr uint8_t kGreekLead = 0xA6;
constexpr uint8_t kGreekCapitalFirst = 0xA1;
constexpr uint8_t kGreekSmallFirst = 0xC1;

}  // namespace

bool TfeFindNumberedSymbol(uint8_t trail, TfeNumberedSymbol* out) {
  for (const NumberedRange& range : kNumberedRanges) {
    if (trail >= range.first && trail <= range.last) {
      out->number = static_cast<uint8_t>(trail - range.bias);
      out->fullStop = range.fullStop;
      out->chineseNumber = range.chineseNumber;
      return true;
    }
  }
  return false;
}

const char* TfeGreekName(uint8_t lead, uint8_t trail) {
  if (lead != kGreekLead) {
    return nullptr;
  }
  for (const uint8_t first : {kGreekCapitalFirst, kGreekSmallFirst}) {
    if (trail >= first && trail < first + kTfeGreekLetterCount) {
      return kTfeGreekNames[trail - first];
    }
  }
  return nullptr;
}

bool TfeIsKana(uint8_t lead, uint8_t trail) {
  return (lead == 0xA4 && trail >= 0xA1 && trail <= 0xF3) || (lead == 0xA5 && trail >= 0xA1 && trail <= 0xF6);
}

const TfeSymbolReading* TfeFindSymbolReading(uint16_t code) {
  for (const TfeSymbolReading& row : kTfeSymbolReadings) {
    if (row.code == code) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace Corvane::TextFrontEnd
