// Reads the CMU pronouncing dictionary in the form of Debian's festlex-cmu
// ("cmudict-0.4.out"): after a first line "MNCL", one entry per line,
//   ("spelling" tag (((p h o n e s) stress) ((...) stress) ...))
// with tag nil, n, v, j, dt, ... and stress 0 or 1 per syllable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

struct CmuSyllable {
  std::vector<std::string> phones;
  uint8_t stress = 0;
};

struct CmuEntry {
  // As written (the importer lower-cases it).
  std::string spelling;
  std::string tag;
  std::vector<CmuSyllable> syllables;
  // 1-based line of the file, for messages.
  uint32_t line = 0;
};

// Parses the dictionary text. Lines that do not parse are counted in
// `badLines` (when given) and left out; the "MNCL" head is skipped.
std::vector<CmuEntry> ParseCmuDict(const std::string& text, uint32_t* badLines = nullptr);

// Reads and parses the file; false when it cannot be read.
bool ReadCmuDict(const std::string& path, std::vector<CmuEntry>* outEntries, uint32_t* badLines = nullptr);

}  // namespace Corvane::Tools
