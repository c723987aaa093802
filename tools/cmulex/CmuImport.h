// Turns the CMU pronouncing dictionary (CmuDict.h) into the English lexicon
// and exception list of the front-end (TfeLexiconWriter.h), and builds the
// whole dictionary package of the front-end around them.
//
// Import rules:
// - Spellings are lower-cased; a spelling keeps its first pronunciation
//   (later ones are counted and dropped).
// - The class is the ambiguity class holding the union of the tags of all
//   entries of the spelling: n -> NN, v, vl and v_p -> VB, j -> JJ,
//   dt -> DT. An entry with any other tag (nil, or a tag the mapping does
//   not know, which is counted) adds no tag. A spelling without any tag
//   takes class 36 (JJ NN VB), or 13 (NN VB) when it has 16 phones: class
//   36 needs the class escape, whose 7 bits leave room for 15 phones only.
//   A tagged spelling of 16 phones whose class needs the escape (classes
//   above 15) keeps only its NN and VB tags, whose classes a record names
//   directly (13 when it has neither); none of the CMU entries needs this.
// - Stress 1 -> y, 0 -> a per syllable. The word analysis reads only three
//   numbers of a stress pattern (0-63): the index of its first y, of its
//   second y and of its z (the CMU stress has no z). With at most two y the
//   pattern is one whose three numbers are the entry's ("exact"); when
//   none is, one whose first y is the entry's, with no second y and no z
//   ("first only"). With three or more y it is one whose first two y are
//   the entry's first two, with no z ("first two kept"), else first only.
//   Among the candidates the one of the entry's syllable count wins, then
//   the nearest count (the shorter on a tie), then the lower index. An
//   entry that none fits is skipped and counted.
// - Entries over 16 phones are skipped and counted; so are entries with a
//   phone outside the phone table.
// - Spellings with a byte outside a-z cannot be reached through the trie
//   (its walk ends at a non-letter), so they are left out and counted.
// - Every record gets the same score, kCmuImportScore.
// - The CMU spellings dont, wont, cant, youre, arent and oclock also enter
//   the exception list as don't, won't, can't, you're, aren't, o'clock
//   with their CMU record (they stay in the lexicon as well).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cmulex/CmuDict.h"
#include "tools/cmulex/LtsTreesFile.h"
#include "tools/dictkit/TfeLexiconWriter.h"

namespace Corvane::Tools {

// Score of every imported record (0-255, higher is cheaper): every CMU word
// is a real word, so lexicon pieces always beat rule pieces.
constexpr uint8_t kCmuImportScore = 255;

// Class of a spelling without tags, and its fallback for 16 phones.
constexpr uint8_t kCmuUntaggedClass = 36;
constexpr uint8_t kCmuUntaggedClass16 = 13;

// Tag bits of the mapping (a spelling's union of them).
constexpr uint8_t kCmuTagNN = 1;
constexpr uint8_t kCmuTagVB = 2;
constexpr uint8_t kCmuTagJJ = 4;
constexpr uint8_t kCmuTagDT = 8;

enum class CmuPatternFit : uint8_t { kExact, kFirstTwo, kFirstOnly, kNone };

struct CmuImportCounts {
  uint32_t badLines = 0;               // lines the parser left out
  uint32_t entries = 0;                // parsed entries
  uint32_t spellings = 0;              // distinct lower-cased spellings
  uint32_t droppedPronunciations = 0;  // later pronunciations of a spelling
  uint32_t unknownTags = 0;            // entries with a tag the mapping does not know
  uint32_t skippedLong = 0;            // spellings over 16 phones
  uint32_t skippedNonLetter = 0;       // spellings with a byte outside a-z
  uint32_t skippedPhone = 0;           // spellings with a phone outside the table
  uint32_t skippedPattern = 0;         // spellings no stress pattern fits
  uint32_t imported = 0;               // lexicon entries
  uint32_t exact = 0;                  // stress fits: all three numbers
  uint32_t firstTwo = 0;               // three or more y: first two kept
  uint32_t firstOnly = 0;              // first y only
  uint32_t untagged = 0;               // class 36
  uint32_t class13 = 0;                // untagged with 16 phones
  uint32_t tagged16Fallback = 0;       // tagged, escape class, 16 phones
  uint32_t exceptions = 0;             // exception-list entries
};

struct CmuImportResult {
  std::vector<TfeLexEntry> lexicon;     // sorted by spelling
  std::vector<TfeLexEntry> exceptions;  // in the order above
  CmuImportCounts counts;
};

// Tag bits of one CMU tag; `known` false (and 0) for a tag the mapping
// does not know. "nil" is known and gives 0.
uint8_t CmuTagBits(const std::string& tag, bool* known);

// The ambiguity class of a union of tag bits for an entry of `phoneCount`
// phones (rules above); 0 when no class holds the union.
uint8_t CmuClassOfTags(uint8_t tagBits, uint32_t phoneCount);

// The internal phone number of a CMU phone name; 0 when it has none.
uint8_t CmuPhoneNumber(const std::string& name);

// The stress pattern for per-syllable stresses (0 or 1; anything above 0
// counts as 1); `outPattern` is set unless the fit is kNone.
CmuPatternFit CmuChooseStressPattern(const std::vector<uint8_t>& stresses, uint8_t* outPattern);

// The exception spelling of a CMU spelling (don't for dont); empty when it
// has none.
std::string CmuExceptionSpelling(const std::string& lowerSpelling);

// Applies the import rules; `badLines` is the parser's count.
CmuImportResult CmuImport(const std::vector<CmuEntry>& entries, uint32_t badLines = 0);

struct CmuPackageReport {
  CmuImportCounts counts;
  TfeLexiconStats lexicon;
  uint64_t exceptionBytes = 0;
  uint32_t treeSections = 0;  // 0 or 27
  uint64_t packageBytes = 0;
};

// The package bytes of the front-end's dictionary: the "IsResV4" head,
// the main section and the mode-0 rule section (DictKit), the lexicon, the
// exception list and, when `trees` is given, its 27 model sections. False,
// with `error` set, when a section cannot be written (the record area past
// 2^20 u16); the report then holds the counts and the writer's figures.
bool CmuBuildPackage(const CmuImportResult& import, const std::vector<LtsTreeSection>* trees,
                     std::vector<uint8_t>* outPackage, CmuPackageReport* outReport, std::string* error);

// Reads the dictionary file and the trees file and builds the package. A
// trees file that cannot be read gives a package without trees and sets
// `warning`. False, with `error` set, when the dictionary cannot be read or
// the package cannot be built (the report as above).
bool CmuBuildPackageFromFiles(const std::string& dictPath, const std::string& treesPath,
                              std::vector<uint8_t>* outPackage, CmuPackageReport* outReport, std::string* error,
                              std::string* warning);

}  // namespace Corvane::Tools
