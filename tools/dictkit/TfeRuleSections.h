// The rule sections of the text analysis, one per user mode (0-2), for
// dictionary-kit packages. Every package the kit builds holds all three
// unless a test asks for none (the front-end fails to create without the
// section of mode 0). By default each holds the one-node rule tree: a
// 4-byte header, the rule-set count 1, one top-level node that tests run 0
// with the always-true test and has priority 1, and its action list of one
// action that puts run 0 as Chinese text (kind 3), so that every Chinese
// step takes one run.
#pragma once
#include <cstdint>
#include <vector>

#include "evaluation/core/YatGuid.h"
#include "tools/packagewriter/PackageWriter.h"

namespace Corvane::Tools {

constexpr uint32_t kTfeUserModes = 3;

// The section GUID of the rules of `mode` (0-2).
Evaluation::YatGuid TfeRuleSectionGuid(uint32_t mode);
// The one-node rule tree.
std::vector<uint8_t> TfeOneNodeRuleBytes();
// Adds the rule sections of modes 0, 1 and 2 with the one-node tree.
void AddTfeRuleSections(PackageWriter& writer);

}  // namespace Corvane::Tools
