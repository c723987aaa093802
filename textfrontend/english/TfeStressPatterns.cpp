/*
 * Looks up a stress pattern by index, giving null from 64 on.
 */
#include "textfrontend/english/TfeStressPatterns.h"

namespace Corvane::TextFrontEnd {

const TfeStressPattern* TfeStressPatternAt(uint32_t index) {
  return index < kTfeStressPatternCount ? &kTfeStressPatterns[index] : nullptr;
}

}  // namespace Corvane::TextFrontEnd
