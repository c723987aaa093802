// The front-end's GBK -> Big5 conversion section (the special section
// {BD007D38-3E20-4D8C-BCFE-9B127F844717}), generated from the C library's
// iconv when a package is written; the front-end itself never calls iconv.
//
// Layout (textfrontend/TfeGbkToBig5.h): 75 rows of 94 little-endian u16,
// rows A1-A3 and B0-F7, trail bytes A1-FE. Each entry holds the Big5 bytes
// of the character that iconv's GBK gives for the code, as iconv's CP950
// writes it (lead byte in the low half). A code that GBK does not map, or
// whose character CP950 cannot write in two bytes, holds its own GBK bytes,
// so that the front-end leaves it as it is.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/dictkit/DictKit.h"

namespace Corvane::Tools {

// The section bytes (14100), or none when the C library lacks GBK or CP950.
std::optional<std::vector<uint8_t>> GenerateTfeBig5Section();

// Writes `section` as the special section. A package takes it in the place
// of DictKit::SpecialSection(), never with it.
DictKit& AddTfeBig5Section(DictKit& kit, const std::vector<uint8_t>& section);

}  // namespace Corvane::Tools
