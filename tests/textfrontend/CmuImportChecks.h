// Checks of an imported CMU lexicon against a model of the import rules
// written here, independently of the importer: the phone names through the
// phone table, the stress through the 64 pattern texts, the classes by
// their numbers in the class table. The package is opened with the
// front-end's own lexicon reader, and every imported spelling is looked up
// and decoded.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePhoneTable.h"
#include "tools/cmulex/CmuDict.h"
#include "tools/cmulex/CmuImport.h"

namespace Corvane::TextFrontEnd::Testing {

// The stress patterns by index, one letter per syllable.
inline const char* const kPatternTexts[64] = {
    "ya",     "aya",  "yaa",    "a",      "y",      "ay",     "ayaa",   "yy",      "zaya",    "yaya",   "yay",
    "yaaa",   "yya",  "aaya",   "zayaa",  "zay",    "ayaaa",  "aa",     "ayaya",   "zaaya",   "yayaa",  "azaya",
    "yza",    "yaz",  "aay",    "yz",     "yaaya",  "aayaa",  "ayay",   "yyaa",    "yaza",    "zaayaa", "aaaya",
    "yaay",   "ayy",  "yaaaa",  "zya",    "azayaa", "yayaaa", "yaayaa", "zaay",    "zy",      "azaaya", "zaaaya",
    "ayayaa", "aaay", "zayaaa", "aayaaa", "aaayaa", "ayya",   "yyaaa",  "yaaaya",  "zaaayaa", "ayaaya", "aaa",
    "aaaaya", "zyaa", "ayaaaa", "azay",   "yaaza",  "ayaz",   "ayaza",  "zaayaaa", "azya",
};

// The three numbers the word analysis reads of a stress text: first y,
// second y, z (-1 when absent).
struct StressTriple {
  int32_t firstY = -1;
  int32_t secondY = -1;
  int32_t z = -1;
  bool operator==(const StressTriple& o) const { return firstY == o.firstY && secondY == o.secondY && z == o.z; }
};

inline StressTriple TripleOf(const std::string& text) {
  StressTriple t;
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t at = static_cast<int32_t>(i);
    if (text[i] == 'y') {
      if (t.firstY < 0) {
        t.firstY = at;
      } else if (t.secondY < 0) {
        t.secondY = at;
      }
    }
    if (text[i] == 'z' && t.z < 0) t.z = at;
  }
  return t;
}

inline bool AnyPatternHas(const StressTriple& t) {
  for (const char* p : kPatternTexts)
    if (TripleOf(p) == t) return true;
  return false;
}
inline bool AnyPatternHas(const StressTriple& t, size_t syllables) {
  for (const char* p : kPatternTexts)
    if (TripleOf(p) == t && std::strlen(p) == syllables) return true;
  return false;
}

// What the rules ask of an entry's pattern: the triple it must carry and
// whether one of the entry's length exists. `kind` 0 exact, 1 first two
// kept, 2 first only, 3 none.
struct ExpectedStress {
  StressTriple triple;
  bool sameLength = false;
  int32_t kind = 3;
};

inline ExpectedStress ExpectStress(const std::vector<uint8_t>& stresses) {
  std::string text;
  uint32_t ys = 0;
  for (uint8_t s : stresses) {
    text += s != 0 ? 'y' : 'a';
    ys += s != 0 ? 1 : 0;
  }
  const StressTriple full = TripleOf(text);
  ExpectedStress e;
  if (AnyPatternHas(full)) {
    e.triple = full;
    e.kind = ys >= 3 ? 1 : 0;
  } else {
    StressTriple first;
    first.firstY = full.firstY;
    if (!AnyPatternHas(first)) return e;
    e.triple = first;
    e.kind = 2;
  }
  e.sameLength = AnyPatternHas(e.triple, text.size());
  return e;
}

inline std::string LowerOf(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline uint8_t PhoneByName(const std::string& name) {
  for (const TfePhoneName& p : kTfePhoneTable)
    if (name == p.name) return p.number;
  return 0;
}

// The union of CMU tags as bits: NN 1, VB 2, JJ 4, DT 8 (nil and tags
// outside the mapping add none).
inline uint32_t TagKey(const std::set<std::string>& tags) {
  const bool nn = tags.count("n") != 0;
  const bool vb = tags.count("v") != 0 || tags.count("vl") != 0 || tags.count("v_p") != 0;
  const bool jj = tags.count("j") != 0;
  const bool dt = tags.count("dt") != 0;
  return (dt ? 8u : 0u) | (jj ? 4u : 0u) | (vb ? 2u : 0u) | (nn ? 1u : 0u);
}

// The class of a tag union by the class table: NN 1, JJ 2, VB 5, NN VB 13,
// JJ NN 17, JJ VB 32, JJ NN VB 36, DT 46, DT NN 85; no tag 36. With 16
// phones a class past 15 cannot be named (its escape takes phone bits):
// JJ and DT are then dropped, and nothing left (or no tag) gives NN VB
// (13). 0 for a union outside these.
inline uint8_t ExpectClass(uint32_t key, size_t phones) {
  // By key: the class, and the class with 16 phones.
  static constexpr uint8_t kClasses[16][2] = {
      {36, 13},  // no tag
      {1, 1},    // NN
      {5, 5},    // VB
      {13, 13},  // NN VB
      {2, 2},    // JJ
      {17, 1},   // JJ NN
      {32, 5},   // JJ VB
      {36, 13},  // JJ NN VB
      {46, 13},  // DT
      {85, 1},   // DT NN
  };
  return key < 16 ? kClasses[key][phones >= 16 ? 1 : 0] : 0;
}

// One spelling as the rules import it.
struct ExpectedWord {
  std::string spelling;
  std::vector<uint8_t> phones;
  ExpectedStress stress;
  uint8_t cls = 0;
  size_t syllables = 0;
};

struct ExpectedImport {
  std::vector<ExpectedWord> words;  // the ones the lexicon holds
  uint32_t skippedLong = 0;
  uint32_t skippedOther = 0;  // non-letter spellings, unknown phones, no pattern
  uint32_t exact = 0, firstTwo = 0, firstOnly = 0, class13 = 0, untagged = 0;
};

inline ExpectedImport ExpectImport(const std::vector<Tools::CmuEntry>& entries) {
  std::map<std::string, const Tools::CmuEntry*> first;
  std::map<std::string, std::set<std::string>> tags;
  for (const Tools::CmuEntry& e : entries) {
    const std::string s = LowerOf(e.spelling);
    if (first.count(s) == 0) first[s] = &e;
    tags[s].insert(e.tag);
  }
  ExpectedImport out;
  for (const auto& [spelling, entry] : first) {
    ExpectedWord w;
    w.spelling = spelling;
    w.syllables = entry->syllables.size();
    std::vector<uint8_t> stresses;
    bool known = true;
    for (const Tools::CmuSyllable& syl : entry->syllables) {
      stresses.push_back(syl.stress);
      for (const std::string& p : syl.phones) {
        w.phones.push_back(PhoneByName(p));
        known = known && w.phones.back() != 0;
      }
    }
    if (w.phones.size() > 16) {
      ++out.skippedLong;
      continue;
    }
    w.stress = ExpectStress(stresses);
    const bool letters = std::all_of(spelling.begin(), spelling.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!known || !letters || w.stress.kind == 3) {
      ++out.skippedOther;
      continue;
    }
    const uint32_t key = TagKey(tags[spelling]);
    w.cls = ExpectClass(key, w.phones.size());
    out.exact += w.stress.kind == 0 ? 1 : 0;
    out.firstTwo += w.stress.kind == 1 ? 1 : 0;
    out.firstOnly += w.stress.kind == 2 ? 1 : 0;
    if (key == 0) (w.cls == 13 ? out.class13 : out.untagged) += 1;
    out.words.push_back(w);
  }
  return out;
}

// A front-end instance over a package and the English lexicon opened from
// it.
class LexiconHarness {
 public:
  explicit LexiconHarness(std::vector<uint8_t> package) {
    package_.bytes = std::move(package);
    resource_ = package_.Resource();
    EXPECT_EQ(TfeCreate(&instance_, block_.data(), &resource_), kTfeOk);
    if (instance_ == nullptr) return;
    env = instance_->pEnv;
    std::memset(&lexicon, 0, sizeof(lexicon));
    opened = TfeEnglishLexiconOpen(env, &lexicon, instance_->pPackages);
  }
  ~LexiconHarness() {
    if (instance_ == nullptr) return;
    if (opened) TfeEnglishLexiconClose(env, &lexicon);
    TfeDestroy(instance_);
  }
  LexiconHarness(const LexiconHarness&) = delete;
  LexiconHarness& operator=(const LexiconHarness&) = delete;

  // The record of the exact match over all of `spelling` (followed by a
  // space), if any.
  bool LookUp(const std::string& spelling, TfeLexRecord* record, TfeLexRef* ref = nullptr) {
    const std::string line = spelling + " ";
    TfeLexMatch matches[kTfeLexMaxMatches];
    const uint32_t n = TfeLexLookup(env, &lexicon, reinterpret_cast<const uint8_t*>(line.data()),
                                    static_cast<uint32_t>(line.size()), matches);
    for (uint32_t i = 0; i < n && i < kTfeLexMaxMatches; ++i) {
      if (matches[i].length != spelling.size() || matches[i].kind != kTfeMatchExact) continue;
      if (ref) *ref = matches[i].ref;
      return TfeLexDecode(env, &lexicon, matches[i].ref, record);
    }
    return false;
  }

  TfeEnglishLexicon lexicon{};
  ResEnv* env = nullptr;
  bool opened = false;

 private:
  TfeBlock block_;
  Evaluation::Testing::MemPackage package_;
  SoundUtility::OrvuResource resource_{};
  TfeInstance* instance_ = nullptr;
};

// The importer's counts of imported and too-long spellings and of each way
// the stress and the class were taken, against the model's.
inline void ExpectCountsOfModel(const Tools::CmuImportCounts& c, const ExpectedImport& want) {
  EXPECT_EQ(c.imported, want.words.size());
  EXPECT_EQ(c.skippedLong, want.skippedLong);
  EXPECT_EQ(c.exact, want.exact);
  EXPECT_EQ(c.firstTwo, want.firstTwo);
  EXPECT_EQ(c.firstOnly, want.firstOnly);
  EXPECT_EQ(c.class13, want.class13);
  EXPECT_EQ(c.untagged, want.untagged);
}

// Every word of `expected` found over its full length and decoded to its
// phones, class, score and a pattern carrying the expected stress numbers
// (of the word's syllable count when the table has one). Failures are
// reported for the first few words only; the count of bad words is
// returned.
inline uint32_t CheckWords(LexiconHarness& h, const std::vector<ExpectedWord>& words, uint8_t score) {
  uint32_t bad = 0;
  for (const ExpectedWord& w : words) {
    TfeLexRecord r{};
    bool ok = h.LookUp(w.spelling, &r);
    std::vector<uint8_t> phones;
    if (ok) phones.assign(r.phones, r.phones + std::min<uint32_t>(r.phoneCount, kTfeLexMaxPhones));
    const char* pattern = ok && r.stressPattern < 64 ? kPatternTexts[r.stressPattern] : "";
    ok = ok && r.phonesStored != 0 && phones == w.phones && r.cls == w.cls && r.score == score &&
         TripleOf(pattern) == w.stress.triple && (!w.stress.sameLength || std::strlen(pattern) == w.syllables);
    if (!ok && ++bad <= 10) {
      ADD_FAILURE() << w.spelling << ": class " << int(r.cls) << " (want " << int(w.cls) << "), pattern " << pattern
                    << ", " << int(r.phoneCount) << " phones (want " << w.phones.size() << ")";
    }
  }
  return bad;
}

}  // namespace Corvane::TextFrontEnd::Testing
