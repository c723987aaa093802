// The file of trained letter-to-sound trees: a resource package holding the
// 26 letter models (a-z) and the stress model, each under its section GUID,
// in that order. Each section is a tree model as the front-end reads it
// (u32 has-answers, u32 feature count F, F arity bytes, the tree).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/core/YatGuid.h"

namespace Corvane::Tools {

constexpr uint32_t kLtsTreesSectionCount = 27;

struct LtsTrees {
  // The section bytes of the letter models, a-z.
  std::array<std::vector<uint8_t>, 26> letters;
  // The section bytes of the stress model.
  std::vector<uint8_t> stress;
};

// One section of the trees file with its GUID.
struct LtsTreeSection {
  Evaluation::YatGuid guid;
  std::vector<uint8_t> bytes;
};

// The 27 sections by GUID: the letters a-z, then the stress model.
std::vector<LtsTreeSection> LtsTreesSections(const LtsTrees& trees);

// The package bytes of the trees file.
std::vector<uint8_t> WriteLtsTreesFile(const LtsTrees& trees);

// Reads the package bytes back; false (with a message) when the bytes are
// not a package or a model's section is missing or given twice.
bool ReadLtsTreesFile(const std::vector<uint8_t>& bytes, LtsTrees* outTrees, std::string* outError);

// The same, reading from and writing to a file.
bool LoadLtsTreesFile(const std::string& path, LtsTrees* outTrees, std::string* outError);
bool SaveLtsTreesFile(const std::string& path, const LtsTrees& trees, std::string* outError);

// Reads the file and gives its 27 sections by GUID, in the order above, for
// the dictionary of the front-end; false (with a message) when it cannot.
bool LoadLtsTreeSections(const std::string& path, std::vector<LtsTreeSection>* outSections, std::string* outError);

}  // namespace Corvane::Tools
