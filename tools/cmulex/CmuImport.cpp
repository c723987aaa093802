/*
 * Merges parsed dictionary entries into one record per lower-cased spelling and packs the records
 * into a dictionary package. The import first gathers every entry of a spelling, then converts
 * each spelling in sorted order: phones to numbers, stresses to a pattern index, the tag union to
 * a class. A spelling that fails a check is counted and left out. The package step writes the
 * lexicon and exception sections from that result, and stops before assembling anything if either
 * fails. The file-level entry point chains reading, import and packing, and treats missing trees
 * as a warning.
 */
#include "tools/cmulex/CmuImport.h"

#include <algorithm>
#include <map>

#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfePhoneTable.h"
#include "textfrontend/english/TfePosTags.h"
#include "textfrontend/english/TfeStressPatterns.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::Tools {
namespace {

namespace Tfe = Corvane::TextFrontEnd;

// Phones a record can carry and the largest class a lexicon record names
// without the escape (class field 0-14 = class 1-15).
constexpr uint32_t kMaxPhones = 16;
constexpr uint8_t kLargestDirectClass = 15;

struct TagName {
  const char* name;
  uint8_t bits;
};
constexpr TagName kTagNames[] = {
    {"nil", 0},         {"n", kCmuTagNN}, {"v", kCmuTagVB},  {"vl", kCmuTagVB},
    {"v_p", kCmuTagVB}, {"j", kCmuTagJJ}, {"dt", kCmuTagDT},
};

// The tag codes of a union of tag bits, in ascending code order.
std::vector<uint8_t> TagCodes(uint8_t bits) {
  std::vector<uint8_t> codes;
  if (bits & kCmuTagDT) codes.push_back(Tfe::kTfeTagDT);
  if (bits & kCmuTagJJ) codes.push_back(Tfe::kTfeTagJJ);
  if (bits & kCmuTagNN) codes.push_back(Tfe::kTfeTagNN);
  if (bits & kCmuTagVB) codes.push_back(Tfe::kTfeTagVB);
  // Sorted because the bits are tested in an order that need not match the numeric order of the
  // codes.
  std::sort(codes.begin(), codes.end());
  return codes;
}

// The class whose tag set is exactly `codes`; 0 when none is.
uint8_t ClassOfCodes(const std::vector<uint8_t>& codes) {
  // Equal size plus containment means equal sets, provided the codes are distinct. For NN and VB,
  // a class that also holds JJ has three members and is passed over. The search starts at 1
  // because 0 reports failure, and the lowest matching class wins.
  for (uint32_t cls = 1; cls < Tfe::kTfeClassCount; ++cls) {
    uint32_t members = 0;
    for (uint32_t tag = 1; tag <= Tfe::kTfeTagCount; ++tag)
      if (Tfe::TfeClassHasTag(static_cast<uint8_t>(cls), static_cast<uint8_t>(tag))) ++members;
    if (members != codes.size()) continue;
    bool all = true;
    for (uint8_t code : codes) all = all && Tfe::TfeClassHasTag(static_cast<uint8_t>(cls), code);
    if (all) return static_cast<uint8_t>(cls);
  }
  return 0;
}

// Indexes are 0-based syllable positions, with -1 for a stress that is absent.
struct Stresses {
  int32_t firstY = -1;
  int32_t secondY = -1;
  uint32_t yCount = 0;
};

Stresses StressNumbers(const std::vector<uint8_t>& stresses) {
  Stresses s;
  for (size_t i = 0; i < stresses.size(); ++i) {
    // Stresses 0 1 0 1 give firstY 1, secondY 3 and yCount 2; a further stress would raise just
    // yCount.
    if (stresses[i] == 0) continue;
    if (s.yCount == 0) s.firstY = static_cast<int32_t>(i);
    if (s.yCount == 1) s.secondY = static_cast<int32_t>(i);
    ++s.yCount;
  }
  return s;
}

// The best pattern with the given first y, second y and no z: the
// syllable count of the entry, then the nearest (shorter on a tie), then
// the lower index. False when none has these numbers.
bool BestPattern(int32_t firstY, int32_t secondY, uint32_t syllables, uint8_t* outPattern) {
  bool found = false;
  uint32_t bestDistance = 0;
  bool bestShorter = false;
  for (uint32_t i = 0; i < Tfe::kTfeStressPatternCount; ++i) {
    const Tfe::TfeStressPattern& p = Tfe::kTfeStressPatterns[i];
    // Passing -1 as secondY therefore demands a pattern without a second y; it is not a wildcard.
    if (p.firstY != firstY || p.secondY != secondY || p.z != -1) continue;
    uint32_t length = p.syllables;
    // Both lengths are unsigned, so the smaller is taken from the larger to avoid wrapping.
    uint32_t distance = length > syllables ? length - syllables : syllables - length;
    bool shorter = length < syllables;
    // For 4 syllables, patterns of 3 and 5 are both at distance 1 and the 3 wins, even if the 5
    // came first. A full tie replaces nothing, which keeps the lower index.
    if (!found || distance < bestDistance || (distance == bestDistance && shorter && !bestShorter)) {
      found = true;
      bestDistance = distance;
      bestShorter = shorter;
      *outPattern = static_cast<uint8_t>(i);
    }
  }
  return found;
}

// Changes ASCII capitals only, whatever the locale; other bytes pass through and are caught later
// by AllLetters.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects text that is already lower-cased: a capital counts as a non-letter here.
bool AllLetters(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < 'a' || c > 'z') return false;
  return true;
}

struct ExceptionName {
  const char* cmu;
  const char* spelling;
};
// The order of the rows is also the order of the finished exception list.
constexpr ExceptionName kExceptions[] = {
    {"dont", "don't"},   {"wont", "won't"},   {"cant", "can't"},
    {"youre", "you're"}, {"arent", "aren't"}, {"oclock", "o'clock"},
};

}  // namespace

uint8_t CmuTagBits(const std::string& tag, bool* known) {
  for (const TagName& t : kTagNames) {
    if (tag == t.name) {
      if (known) *known = true;
      return t.bits;
    }
  }
  if (known) *known = false;
  return 0;
}

uint8_t CmuClassOfTags(uint8_t tagBits, uint32_t phoneCount) {
  if (tagBits == 0) return phoneCount >= kMaxPhones ? kCmuUntaggedClass16 : kCmuUntaggedClass;
  uint8_t cls = ClassOfCodes(TagCodes(tagBits));
  // The class is worked out from the full union first, so a 16-phone spelling whose class is 15 or
  // lower keeps all its tags. A class of 0 (no match) also skips this branch and is returned as it
  // is.
  if (cls > kLargestDirectClass && phoneCount >= kMaxPhones) {
    // The escape takes the first 7 bits of the phone stream: keep the noun
    // and verb tags, which every direct class of them holds.
    uint8_t kept = static_cast<uint8_t>(tagBits & (kCmuTagNN | kCmuTagVB));
    // With JJ and NN in an escape class, NN alone is kept; with DT and JJ nothing is left, and the
    // untagged 16-phone class steps in.
    cls = kept == 0 ? kCmuUntaggedClass16 : ClassOfCodes(TagCodes(kept));
  }
  return cls;
}

uint8_t CmuPhoneNumber(const std::string& name) {
  for (const Tfe::TfePhoneName& p : Tfe::kTfePhoneTable)
    if (name == p.name) return p.number;
  // The importer takes 0 as "unknown phone", so no phone in the table may have the number 0.
  return 0;
}

CmuPatternFit CmuChooseStressPattern(const std::vector<uint8_t>& stresses, uint8_t* outPattern) {
  Stresses s = StressNumbers(stresses);
  uint32_t syllables = static_cast<uint32_t>(stresses.size());
  // Stresses 1 0 1 1 search for first y 0 and second y 2 and report kFirstTwo, since the third
  // stress is lost. An entry without any stress searches for -1 and -1, and a pattern without y
  // counts as exact.
  if (s.yCount >= 3) {
    if (BestPattern(s.firstY, s.secondY, syllables, outPattern)) return CmuPatternFit::kFirstTwo;
  } else if (BestPattern(s.firstY, s.secondY, syllables, outPattern)) {
    return CmuPatternFit::kExact;
  }
  // Reached when the search above found nothing. It can help only if there was a second y to drop;
  // with fewer than two, it repeats the same search and ends in kNone.
  if (BestPattern(s.firstY, -1, syllables, outPattern)) return CmuPatternFit::kFirstOnly;
  return CmuPatternFit::kNone;
}

std::string CmuExceptionSpelling(const std::string& lowerSpelling) {
  for (const ExceptionName& e : kExceptions)
    if (lowerSpelling == e.cmu) return e.spelling;
  return std::string();
}

CmuImportResult CmuImport(const std::vector<CmuEntry>& entries, uint32_t badLines) {
  CmuImportResult result;
  CmuImportCounts& counts = result.counts;
  counts.badLines = badLines;
  counts.entries = static_cast<uint32_t>(entries.size());

  // The first entry of each spelling and the union of the tags of all.
  struct Spelling {
    // Points into `entries`, which must stay unchanged while the map is in use.
    const CmuEntry* first = nullptr;
    uint8_t tagBits = 0;
  };
  // The ordered map is what makes the lexicon come out sorted by spelling.
  std::map<std::string, Spelling> spellings;
  for (const CmuEntry& e : entries) {
    bool known = false;
    uint8_t bits = CmuTagBits(e.tag, &known);
    if (!known) ++counts.unknownTags;
    // A new key starts with a null `first`, which marks the spelling as unseen.
    Spelling& s = spellings[Lower(e.spelling)];
    if (s.first == nullptr) {
      s.first = &e;
    } else {
      ++counts.droppedPronunciations;
    }
    // Tags are merged even from entries whose pronunciation is dropped: "Use" as n followed by
    // "use" as v gives one record with NN and VB.
    s.tagBits = static_cast<uint8_t>(s.tagBits | bits);
  }
  counts.spellings = static_cast<uint32_t>(spellings.size());

  std::map<std::string, TfeLexEntry> exceptions;
  for (const auto& [spelling, s] : spellings) {
    TfeLexEntry entry;
    entry.spelling = spelling;
    entry.score = kCmuImportScore;
    std::vector<uint8_t> stresses;
    bool phonesKnown = true;
    for (const CmuSyllable& syl : s.first->syllables) {
      stresses.push_back(syl.stress);
      for (const std::string& phone : syl.phones) {
        uint8_t number = CmuPhoneNumber(phone);
        if (number == 0) phonesKnown = false;
        // Unknown phones are stored as 0 too, so that the length check below sees the full phone
        // count.
        entry.phones.push_back(number);
      }
    }
    // The checks run in a fixed order and each leaves the loop, so a spelling lands in one skip
    // counter at most, and `imported` plus the four skip counters equals `spellings`. Reordering
    // them would shift counts between the counters.
    if (entry.phones.size() > kMaxPhones) {
      ++counts.skippedLong;
      continue;
    }
    if (!phonesKnown) {
      ++counts.skippedPhone;
      continue;
    }
    if (!AllLetters(spelling)) {
      ++counts.skippedNonLetter;
      continue;
    }
    CmuPatternFit fit = CmuChooseStressPattern(stresses, &entry.stressPattern);
    if (fit == CmuPatternFit::kNone) {
      ++counts.skippedPattern;
      continue;
    }
    uint32_t phoneCount = static_cast<uint32_t>(entry.phones.size());
    entry.cls = CmuClassOfTags(s.tagBits, phoneCount);
    if (s.tagBits == 0) {
      if (entry.cls == kCmuUntaggedClass16) {
        ++counts.class13;
      } else {
        ++counts.untagged;
      }
    } else if (phoneCount >= kMaxPhones && ClassOfCodes(TagCodes(s.tagBits)) > kLargestDirectClass) {
      ++counts.tagged16Fallback;
    }
    if (fit == CmuPatternFit::kExact) ++counts.exact;
    if (fit == CmuPatternFit::kFirstTwo) ++counts.firstTwo;
    if (fit == CmuPatternFit::kFirstOnly) ++counts.firstOnly;
    const std::string exception = CmuExceptionSpelling(spelling);
    if (!exception.empty()) {
      // The copy has to be made before `entry` is moved into the lexicon below.
      TfeLexEntry e = entry;
      e.spelling = exception;
      exceptions[spelling] = e;
    }
    result.lexicon.push_back(std::move(entry));
    ++counts.imported;
  }
  // Walks the table and not the map, whose alphabetical order would put arent first. A spelling
  // that was skipped above has no record here and is left out.
  for (const ExceptionName& e : kExceptions) {
    auto it = exceptions.find(e.cmu);
    if (it != exceptions.end()) result.exceptions.push_back(it->second);
  }
  counts.exceptions = static_cast<uint32_t>(result.exceptions.size());
  return result;
}

bool CmuBuildPackage(const CmuImportResult& import, const std::vector<LtsTreeSection>* trees,
                     std::vector<uint8_t>* outPackage, CmuPackageReport* outReport, std::string* error) {
  CmuPackageReport report;
  // Filled in before anything can fail, so that a failed build still reports the import counts.
  report.counts = import.counts;
  std::vector<uint8_t> lexicon;
  std::vector<uint8_t> exceptions;
  // The exception section is not attempted once the lexicon has failed, so `error` comes from the
  // first failure.
  const bool built = TfeBuildLexiconSection(import.lexicon, &lexicon, &report.lexicon, error) &&
                     TfeBuildExceptionSection(import.exceptions, &exceptions, error);
  if (!built) {
    // The counts (and the writer's figures) still tell what failed.
    if (outReport) *outReport = report;
    return false;
  }
  // The size must be read here, before the vector is moved into the kit.
  report.exceptionBytes = exceptions.size();

  // The one-node rule tree of user mode 0, which the front-end needs to
  // create; the dictionary has no rules of the other user modes.
  DictKit kit;
  kit.MainSection().ModeZeroRuleSection().WithoutRuleSections();
  kit.Section(Tfe::kTfeEnglishLexiconGuid, std::move(lexicon));
  kit.Section(Tfe::kTfeExceptionListGuid, std::move(exceptions));
  if (trees) {
    for (const LtsTreeSection& section : *trees) kit.Section(section.guid, section.bytes);
    report.treeSections = static_cast<uint32_t>(trees->size());
  }
  *outPackage = kit.Build();
  report.packageBytes = outPackage->size();
  if (outReport) *outReport = report;
  return true;
}

bool CmuBuildPackageFromFiles(const std::string& dictPath, const std::string& treesPath,
                              std::vector<uint8_t>* outPackage, CmuPackageReport* outReport, std::string* error,
                              std::string* warning) {
  std::vector<CmuEntry> entries;
  uint32_t badLines = 0;
  // A failure here returns before any report is written, so the caller's report keeps its earlier
  // contents.
  if (!ReadCmuDict(dictPath, &entries, &badLines)) {
    *error = "cannot read the dictionary " + dictPath;
    return false;
  }
  std::vector<LtsTreeSection> trees;
  std::string treesError;
  bool haveTrees = LoadLtsTreeSections(treesPath, &trees, &treesError);
  // `warning` may be null, in which case the package is built without trees and without notice.
  // `error` is written without such a check and must point to a string.
  if (!haveTrees && warning) *warning = "no letter-to-sound trees (" + treesError + "): the package has none";
  CmuImportResult import = CmuImport(entries, badLines);
  return CmuBuildPackage(import, haveTrees ? &trees : nullptr, outPackage, outReport, error);
}

}  // namespace Corvane::Tools
