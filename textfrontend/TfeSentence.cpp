#include "textfrontend/TfeSentence.h"

namespace Corvane::TextFrontEnd {

void TfeSeedPhones(TfeSentence* record) {
  record->nPhoneCount = 1;
  record->anPhone[0] = kTfeBoundary;
}

void TfeFinishPhones(TfeSentence* record, uint8_t phoneSetFlag) {
  // A module may have left a count beyond the list; never walk past it.
  uint32_t count = record->nPhoneCount;
  if (count > kTfeMaxPhones) {
    count = kTfeMaxPhones;
  }
  if (count > 0 && record->anPhone[count - 1] == kTfeDroppedBreak) {
    // The slot is cleared too, so that no code stays behind the list.
    --count;
    record->anPhone[count] = 0;
  } else if (count == 0 || record->anPhone[count - 1] != kTfeBoundary) {
    // A full list keeps its last phone: the modules keep room for the
    // boundary, so this only happens after one of them overran its rule.
    if (count < kTfeMaxPhones) {
      record->anPhone[count] = kTfeBoundary;
      ++count;
    }
  }
  const uint16_t boundary = phoneSetFlag == 1 ? kTfeBoundaryOutFlag1 : kTfeBoundaryOutFlag0;
  const uint16_t dropped = phoneSetFlag == 1 ? kTfeBreakOutFlag1 : kTfeBreakOutFlag0;
  for (uint32_t i = 0; i < count; ++i) {
    if (record->anPhone[i] == kTfeBoundary) {
      record->anPhone[i] = boundary;
    } else if (record->anPhone[i] == kTfeDroppedBreak) {
      record->anPhone[i] = dropped;
    }
  }
  record->nPhoneCount = static_cast<uint16_t>(count);
}

}  // namespace Corvane::TextFrontEnd
