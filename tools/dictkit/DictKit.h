// Builds dictionary packages of the text front-end for tests, on top of the
// package writer: the version-4 header ("IsResV4" and its NUL in bytes
// 0-7), the main section with its mark, dummies of the language sections
// and of the special section, and any other section a test needs.
// Later section writers add their own functions here.
#pragma once
#include <cstdint>
#include <vector>

#include "evaluation/core/YatGuid.h"
#include "tools/packagewriter/PackageWriter.h"

namespace Corvane::Tools {

class DictKit {
 public:
  DictKit();
  // The main section; `mark` is its byte at offset 8 (the front-end takes
  // only 'e'). `bytes` below 9 gives a section too short for the mark.
  DictKit& MainSection(uint8_t mark = 'e', uint32_t bytes = 16);
  // Dummy section of language `index` (0-25) in the table order of the
  // front-end. Never of size 0: an empty section counts as missing.
  DictKit& LanguageSection(uint32_t index);
  DictKit& SpecialSection();
  // The rule section of user mode 0 with one top-level node that tests run
  // 0 with the always-true test and puts that run as Chinese text (kind 3)
  // at priority 1: the smallest rule data that matches every head run.
  DictKit& ModeZeroRuleSection();
  DictKit& Section(const Evaluation::YatGuid& guid, std::vector<uint8_t> bytes);
  // Build adds the rule sections of user modes 0-2 (TfeRuleSections.h)
  // after every other section unless this is called: a package without the
  // mode-0 section is one that the front-end refuses at create.
  DictKit& WithoutRuleSections();
  // The first eight bytes: "IsResV4" and NUL unless `tag` replaces them.
  DictKit& Tag(const uint8_t (&tag)[8]);

  std::vector<uint8_t> Build() const;
  std::vector<uint8_t> Build(const PackageFaults& faults) const;
  // The writer as Build uses it, the rule sections included.
  PackageWriter Writer() const { return WithRules(); }

 private:
  std::vector<uint8_t> Finish(std::vector<uint8_t> bytes) const;

  PackageWriter WithRules() const;

  PackageWriter _writer;
  uint8_t _tag[8];
  bool _ruleSections = true;
};

// The section GUID of the rules of user mode 0.
Evaluation::YatGuid ModeZeroRuleGuid();
// Its bytes: the 4 header bytes, the node count, the node and its action
// list.
std::vector<uint8_t> ModeZeroRuleBytes();

// The smallest package that TfeCreate takes: header, main section and
// the rule sections that every build adds.
std::vector<uint8_t> MinimalDictionary();

}  // namespace Corvane::Tools
