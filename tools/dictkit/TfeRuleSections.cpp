#include "tools/dictkit/TfeRuleSections.h"

#include "textfrontend/TfeTextAnalysis.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::Tools {

Evaluation::YatGuid TfeRuleSectionGuid(uint32_t mode) {
  return TextFrontEnd::kTfeRuleSections[mode % kTfeUserModes];
}

// The same bytes as the kit's mode-0 section of the older tests.
std::vector<uint8_t> TfeOneNodeRuleBytes() { return ModeZeroRuleBytes(); }

void AddTfeRuleSections(PackageWriter& writer) {
  for (uint32_t mode = 0; mode < kTfeUserModes; ++mode) {
    writer.AddSection(TfeRuleSectionGuid(mode), TfeOneNodeRuleBytes());
  }
}

}  // namespace Corvane::Tools
