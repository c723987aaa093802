#include "tools/dictkit/DictKit.h"

#include <cstring>

#include "textfrontend/TfeSectionGuids.h"
#include "tools/dictkit/TfeRuleSections.h"

namespace Corvane::Tools {

namespace {

constexpr uint8_t kVersion4Tag[8] = {'I', 's', 'R', 'e', 's', 'V', '4', 0};
constexpr uint32_t kDummySectionBytes = 4;

// The one rule node: run index + 1 in the high nibble, test 0 (always) in
// the low one; flags: operator 0, no children, no operand, an action.
constexpr uint8_t kNodeTargetAndTest = 0x10;
constexpr uint8_t kNodeFlagHasAction = 0x02;
constexpr uint8_t kNodePriority = 1;
// Header (4), node count (1), node (3 fixed bytes, priority, u16 offset).
constexpr uint16_t kActionListOffset = 4 + 1 + 3 + 1 + 2;
// Opcode 0 with argument 0: put run 0 as kind 3.
constexpr uint8_t kActionPutRunAsChinese = 0x00;

}  // namespace

Evaluation::YatGuid ModeZeroRuleGuid() { return TfeRuleSectionGuid(0); }

std::vector<uint8_t> ModeZeroRuleBytes() {
  return {0,
          0,
          0,
          0,
          1,
          kNodeTargetAndTest,
          kNodeFlagHasAction,
          0,
          kNodePriority,
          static_cast<uint8_t>(kActionListOffset & 0xFF),
          static_cast<uint8_t>(kActionListOffset >> 8),
          1,
          kActionPutRunAsChinese};
}

DictKit::DictKit() : _writer({kVersion4Tag[0], kVersion4Tag[1], kVersion4Tag[2], kVersion4Tag[3]}) {
  std::memcpy(_tag, kVersion4Tag, sizeof(_tag));
}

DictKit& DictKit::MainSection(uint8_t mark, uint32_t bytes) {
  std::vector<uint8_t> section(bytes, 0);
  if (bytes > TextFrontEnd::kTfeMainSectionMarkOffset) {
    section[TextFrontEnd::kTfeMainSectionMarkOffset] = mark;
  }
  _writer.AddSection(TextFrontEnd::kTfeMainSection, std::move(section));
  return *this;
}

DictKit& DictKit::LanguageSection(uint32_t index) {
  const uint8_t fill = static_cast<uint8_t>(index + 1);
  _writer.AddSection(TextFrontEnd::kTfeLanguageSections[index % TextFrontEnd::kTfeLanguageSectionCount],
                     std::vector<uint8_t>(kDummySectionBytes, fill));
  return *this;
}

DictKit& DictKit::SpecialSection() {
  _writer.AddSection(TextFrontEnd::kTfeSpecialSection, std::vector<uint8_t>(kDummySectionBytes, 0x5A));
  return *this;
}

DictKit& DictKit::ModeZeroRuleSection() {
  _writer.AddSection(ModeZeroRuleGuid(), ModeZeroRuleBytes());
  return *this;
}

DictKit& DictKit::Section(const Evaluation::YatGuid& guid, std::vector<uint8_t> bytes) {
  _writer.AddSection(guid, std::move(bytes));
  return *this;
}

DictKit& DictKit::Tag(const uint8_t (&tag)[8]) {
  std::memcpy(_tag, tag, sizeof(_tag));
  return *this;
}

std::vector<uint8_t> DictKit::Finish(std::vector<uint8_t> bytes) const {
  // The package writer lays out a 4-byte tag and zeros; the dictionary's
  // header carries the whole eight-byte version text.
  for (uint32_t i = 0; i < sizeof(_tag) && i < bytes.size(); ++i) {
    bytes[i] = _tag[i];
  }
  return bytes;
}

DictKit& DictKit::WithoutRuleSections() {
  _ruleSections = false;
  return *this;
}

PackageWriter DictKit::WithRules() const {
  PackageWriter writer = _writer;
  if (_ruleSections) {
    AddTfeRuleSections(writer);
  }
  return writer;
}

std::vector<uint8_t> DictKit::Build() const { return Finish(WithRules().Build()); }

std::vector<uint8_t> DictKit::Build(const PackageFaults& faults) const { return Finish(WithRules().Build(faults)); }

std::vector<uint8_t> MinimalDictionary() { return DictKit().MainSection().Build(); }

}  // namespace Corvane::Tools
