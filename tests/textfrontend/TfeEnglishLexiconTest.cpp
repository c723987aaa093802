// The English lexicon: sections written by the lexicon writer and read back
// through the resource reader. Lookups are checked against a model of the
// writer's trie shape over the same word list (a walk over a std::set), the
// records against the fields they were written from and a bit layout worked
// out by hand; crafted sections hold every bad reference the reader must
// answer without reading past a section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/ResCache.h"
#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatArena.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfePosTags.h"
#include "textfrontend/english/TfeStressPatterns.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeLexiconWriter.h"

namespace Corvane::TextFrontEnd {
namespace {

using Bytes = std::vector<uint8_t>;
using Evaluation::YatGuid;
using Tools::TfeLexEntry;

constexpr uint32_t kBlockWords = 1u << 13;  // 64 KiB of arena

void AddU16(Bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void AddU32(Bytes* out, uint32_t v) {
  AddU16(out, v & 0xFFFFu);
  AddU16(out, v >> 16);
}

Bytes PackageOf(const std::vector<std::pair<YatGuid, Bytes>>& sections) {
  Tools::DictKit kit;
  kit.MainSection();
  for (const auto& s : sections) kit.Section(s.first, s.second);
  return kit.Build();
}

Bytes LexiconSection(const std::vector<TfeLexEntry>& entries, Tools::TfeLexiconStats* stats = nullptr) {
  Bytes section;
  std::string error;
  Tools::TfeLexiconStats local;
  EXPECT_TRUE(Tools::TfeBuildLexiconSection(entries, &section, stats != nullptr ? stats : &local, &error)) << error;
  return section;
}

Bytes ExceptionSection(const std::vector<TfeLexEntry>& entries) {
  Bytes section;
  std::string error;
  EXPECT_TRUE(Tools::TfeBuildExceptionSection(entries, &section, &error)) << error;
  return section;
}

// A lexicon section from raw cells and record-area words.
Bytes RawLexicon(const std::vector<uint32_t>& cells, const std::vector<uint16_t>& area) {
  Bytes s;
  AddU32(&s, static_cast<uint32_t>(cells.size()));
  for (uint32_t c : cells) AddU32(&s, c);
  for (uint16_t w : area) AddU16(&s, w);
  return s;
}

// A package opened the way the front-end opens it: an arena, the reader's
// cache record and the package set, then the lexicon handle.
class Opened {
 public:
  explicit Opened(Bytes bytes) : block(kBlockWords) {
    package.bytes = std::move(bytes);
    resource = package.Resource();
    env = Evaluation::YatArenaInit(block.data(), kBlockWords * 8);
    EXPECT_TRUE(Evaluation::ResCacheInit(&cache, &resource, 0));
    set = Evaluation::ResOpenStream(env, &cache);
    EXPECT_NE(set, nullptr);
    freeBefore = Evaluation::YatArenaFreeBytes(env->arena);
    opened = TfeEnglishLexiconOpen(env, &lexicon, set);
  }
  ~Opened() {
    if (opened) TfeEnglishLexiconClose(env, &lexicon);
    EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), freeBefore) << "stream records not all given back";
    Evaluation::ResCloseStream(env, set);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  std::vector<TfeLexMatch> Lookup(const std::string& text) {
    TfeLexMatch matches[kTfeLexMaxMatches + 1];
    const uint32_t n = TfeLexLookup(env, &lexicon, reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<uint32_t>(text.size()), matches);
    EXPECT_LE(n, kTfeLexMaxMatches);
    return std::vector<TfeLexMatch>(matches, matches + std::min(n, kTfeLexMaxMatches));
  }
  std::optional<TfeLexRecord> Decode(TfeLexRef ref) {
    TfeLexRecord record;
    if (!TfeLexDecode(env, &lexicon, ref, &record)) return std::nullopt;
    return record;
  }

  Evaluation::Testing::MemPackage package;
  std::vector<uint64_t> block;
  SoundUtility::OrvuResource resource{};
  Evaluation::ResCache cache{};
  Evaluation::ResEnv* env = nullptr;
  Evaluation::ResPackageSet* set = nullptr;
  uint32_t freeBefore = 0;
  bool opened = false;
  TfeEnglishLexicon lexicon{};
};

// The internal phone numbers a record can hold.
std::vector<uint8_t> ValidPhones() {
  std::vector<uint8_t> v;
  for (uint8_t p = 1; p <= 50; ++p)
    if (p != 48) v.push_back(p);
  return v;
}

// Word i's record: three phones that no other word of the list has.
TfeLexEntry UniqueEntry(const std::string& spelling, uint32_t i) {
  static const std::vector<uint8_t> phones = ValidPhones();
  const uint32_t n = static_cast<uint32_t>(phones.size());
  TfeLexEntry e;
  e.spelling = spelling;
  e.phones = {phones[i % n], phones[(i / n) % n], phones[(i / (n * n)) % n]};
  e.cls = static_cast<uint8_t>(1 + i % 142);
  e.score = static_cast<uint8_t>(i * 7);
  e.stressPattern = static_cast<uint8_t>(i % 64);
  return e;
}

bool SameRecord(const TfeLexRecord& r, const TfeLexEntry& e) {
  if (r.stressPattern != e.stressPattern || r.cls != e.cls || r.score != e.score) return false;
  if ((r.phonesStored != 0) != e.phonesStored) return false;
  if (!e.phonesStored) return r.phoneCount == 0;
  return std::vector<uint8_t>(r.phones, r.phones + r.phoneCount) == e.phones;
}

// The writer's trie shape, from the word list alone: a prefix is a node
// when it is the root, when two words or more start with it, or when the
// one word that does is the prefix itself or goes on more than 15 letters
// past it; an edge to a prefix that one word starts with and that is no
// node is a tail.
class TrieModel {
 public:
  struct Match {
    std::string word;
    uint32_t length;
    uint8_t kind;
    bool operator==(const Match& o) const {
      return std::tie(word, length, kind) == std::tie(o.word, o.length, o.kind);
    }
  };

  explicit TrieModel(std::set<std::string> words) : _words(std::move(words)) {}

  // 0, 1 or 2 (two or more) words starting with `p`.
  uint32_t Count(const std::string& p) const {
    uint32_t n = 0;
    for (auto it = _words.lower_bound(p); it != _words.end() && it->compare(0, p.size(), p) == 0 && n < 2; ++it) ++n;
    return n;
  }
  const std::string& Only(const std::string& p) const { return *_words.lower_bound(p); }
  bool IsNode(const std::string& p) const {
    const uint32_t n = Count(p);
    return p.empty() || n >= 2 || (n == 1 && (Only(p).size() == p.size() || Only(p).size() - p.size() > 15));
  }
  bool IsTail(const std::string& p) const { return Count(p) == 1 && !IsNode(p); }
  // Nodes reached from the root through nodes.
  uint32_t NodeCount() const {
    std::set<std::string> nodes;
    for (const std::string& w : _words)
      for (size_t k = 0; k <= w.size() && IsNode(w.substr(0, k)); ++k) nodes.insert(w.substr(0, k));
    return static_cast<uint32_t>(nodes.size());
  }

  std::vector<Match> Lookup(const std::string& text) const {
    std::string t;
    for (char c : text) {
      if (t.size() == 24 || !std::isalpha(static_cast<unsigned char>(c))) break;
      t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::vector<Match> out;
    auto add = [&](const std::string& w, uint32_t length, uint8_t kind) {
      if (length == 0) return;
      if (out.size() < 16) {
        out.push_back({w, length, kind});
        return;
      }
      auto shortest = std::min_element(out.begin(), out.end(),
                                       [](const Match& a, const Match& b) { return a.length < b.length; });
      if (shortest->length >= length) return;
      out.erase(shortest);
      out.push_back({w, length, kind});
    };
    auto startsWith = [&](const std::string& s) { return s.size() <= t.size() && t.compare(0, s.size(), s) == 0; };
    // A tail's word w, reached at depth d: its stem without a final f, y,
    // e or fe, then the word itself; true when it replaced every match.
    auto entry = [&](const std::string& w, size_t d) {
      const char last = w.back();
      uint8_t kind = 0;
      size_t keep = w.size() - 1;
      if (last == 'f') kind = 8;
      if (last == 'y') kind = 4;
      if (last == 'e' && !(w.size() == d + 1 && d < 2)) {
        const bool fe = w.size() >= 2 && w[w.size() - 2] == 'f';
        kind = fe ? 16 : 2;
        keep = fe ? w.size() - 2 : w.size() - 1;
      }
      if (kind != 0 && startsWith(w.substr(0, keep))) add(w, static_cast<uint32_t>(keep), kind);
      if (startsWith(w)) {
        if (w.size() == t.size()) out.clear();
        add(w, static_cast<uint32_t>(w.size()), 1);
      }
    };
    std::string p;
    for (size_t d = 0;; ++d) {
      if (d > 0 && _words.count(p) != 0) add(p, static_cast<uint32_t>(d), 1);
      const char next = d < t.size() ? t[d] : 0;
      for (char x : {'f', 'y', 'e'}) {
        if (x != next && IsTail(p + x)) entry(Only(p + x), d);
      }
      if (d == t.size()) break;
      const std::string pc = p + next;
      if (Count(pc) == 0) break;
      if (IsTail(pc)) {
        entry(Only(pc), d);
        break;
      }
      p = pc;
    }
    return out;
  }

 private:
  std::set<std::string> _words;
};

std::ostream& operator<<(std::ostream& os, const TrieModel::Match& m) {
  return os << "{" << m.word << " " << m.length << " kind " << int(m.kind) << "}";
}

// The test's word list: words whose trie shapes hold every match kind
// (make, city, oleaf, knife in a tail of their own, knife's "e" behind the
// f that leads into it; leaf, cry, the ending at nodes), a chain of 20 nested
// words, a 24- and a 26-letter word, a word going on 20 letters past its
// last branch, and a seeded draw of generated words with shared prefixes
// and endings in y, e, f and fe.
std::vector<std::string> WordList() {
  std::vector<std::string> words = {
      "make", "mat", "male", "city", "civil", "leaf", "lean", "leap", "knife", "knit", "knight", "cry", "crab",
      "crane", "the", "that", "this", "he", "hat", "hip", "wife", "wifi", "bar", "barb", "barbarian", "don",
      "in", "inter", "internationalist", "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwxyz",
      "zyxwvutsrqponmlkjihgfedcb", "oleaf", "ocity", "omake", "oknife", "a", "i", "be", "bee", "beef", "beefy",
  };
  std::string chain;
  for (int32_t k = 0; k < 20; ++k) words.push_back(chain += 'q');
  std::mt19937 random(31);
  for (const char* head : {"st", "str", "pre", "con", "tr", "bl", "sh"}) {
    for (const char* vowel : {"a", "e", "i", "o", "u"}) {
      for (const char* tail : {"", "n", "nd", "ng", "p", "t", "ck", "ff", "y", "e", "fe", "f", "ly", "ves"}) {
        if (random() % 10 < 6) words.push_back(std::string(head) + vowel + tail);
      }
    }
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Texts for the lookups: every word, its inflected and extended forms, its
// cut forms, a capitalised form and the word with a non-letter after it.
std::vector<std::string> LookupTexts(const std::vector<std::string>& words) {
  std::vector<std::string> texts = {"making", "cities", "leaves", "knives", "cries", "thing", "hit", "wives",
                                    "wifs", "oleaves", "ocities", "omaking", "oknives", "beeves", "beefies",
                                    "barbarians", "don't", "abcdefghijklmnopqrstuvwxyzabc", "", "'s", "Q1",
                                    std::string(30, 'q'), "zyxwvutsrqponmlkjihgfedcbz", "MAKING", "LeAvEs"};
  for (const std::string& w : words) {
    texts.push_back(w);
    texts.push_back(w + "s");
    texts.push_back(w + "ing");
    texts.push_back(w + " x");
    texts.push_back(w.substr(0, w.size() - 1));
    texts.push_back(w.substr(0, w.size() - 1) + "ies");
    texts.push_back(w.substr(0, w.size() - 1) + "ing");
    if (w.size() >= 2) texts.push_back(w.substr(0, w.size() - 2) + "ves");
    std::string upper = w;
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    texts.push_back(upper + "-");
  }
  return texts;
}

class GeneratedLexicon : public ::testing::Test {
 protected:
  void SetUp() override {
    words = WordList();
    for (uint32_t i = 0; i < words.size(); ++i) entries.push_back(UniqueEntry(words[i], i));
    opened = std::make_unique<Opened>(PackageOf({{kTfeEnglishLexiconGuid, LexiconSection(entries, &stats)}}));
    ASSERT_TRUE(opened->opened);
    for (const TfeLexEntry& e : entries) bySpelling[e.spelling] = e;
  }

  // The reader's matches as {word, length, kind}: each record identifies
  // its word.
  std::vector<TrieModel::Match> Read(const std::string& text) {
    std::vector<TrieModel::Match> out;
    for (const TfeLexMatch& m : opened->Lookup(text)) {
      const std::optional<TfeLexRecord> record = opened->Decode(m.ref);
      EXPECT_TRUE(record.has_value()) << text;
      std::string word = "?";
      for (const TfeLexEntry& e : entries)
        if (record && SameRecord(*record, e)) word = e.spelling;
      out.push_back({word, m.length, m.kind});
    }
    return out;
  }

  std::vector<std::string> words;
  std::vector<TfeLexEntry> entries;
  std::map<std::string, TfeLexEntry> bySpelling;
  Tools::TfeLexiconStats stats;
  std::unique_ptr<Opened> opened;
};

TEST_F(GeneratedLexicon, EveryLookupAgreesWithTheModelOfTheTrie) {
  const TrieModel model(std::set<std::string>(words.begin(), words.end()));
  EXPECT_EQ(stats.nodeCount, model.NodeCount());
  EXPECT_EQ(stats.cellCount, 1 + 27 * stats.nodeCount);
  uint32_t kinds[17] = {};
  for (const std::string& text : LookupTexts(words)) {
    const std::vector<TrieModel::Match> expected = model.Lookup(text);
    ASSERT_EQ(Read(text), expected) << "text \"" << text << "\"";
    for (const auto& m : expected) ++kinds[m.kind];
  }
  EXPECT_EQ(opened->env->status, 1u);
  // The list reaches every kind.
  for (uint8_t kind : {1, 2, 4, 8, 16}) EXPECT_GT(kinds[kind], 0u) << int(kind);
}

TEST_F(GeneratedLexicon, InflectedStemsExactWordsAndCuts) {
  using M = TrieModel::Match;
  const struct {
    const char* text;
    std::vector<M> matches;
  } cases[] = {
      // Stems in a tail of their own (make after "ma", city after "ci").
      {"making", {{"make", 3, 2}}},
      {"cities", {{"city", 3, 4}}},
      {"omaking", {{"omake", 4, 2}}},
      {"ocities", {{"ocity", 4, 4}}},
      {"oleaves", {{"oleaf", 4, 8}}},
      {"oknives", {{"oknife", 4, 16}}},
      // The tail of the f that the word does not hold: knife after "kni".
      {"knives", {{"knife", 3, 16}}},
      // Stems that end at a node of their own (leaf after "lea", cry after
      // "cr", the after "th") are found only whole.
      {"leaves", {}},
      {"cries", {}},
      {"thing", {}},
      {"leaf", {{"leaf", 4, 1}}},
      // An exact word ends at the text's end and replaces the shorter ones.
      {"barbarian", {{"barbarian", 9, 1}}},
      {"barbarians", {{"bar", 3, 1}, {"barb", 4, 1}, {"barbarian", 9, 1}}},
      {"barbs", {{"bar", 3, 1}, {"barb", 4, 1}}},
      // A non-letter ends the word; either case.
      {"don't", {{"don", 3, 1}}},
      {"MAKE", {{"make", 4, 1}}},
      // 25 letters or more: the first 24 are looked up, and a word of 24
      // ends where the cut word ends.
      {"abcdefghijklmnopqrstuvwxyz", {{"a", 1, 1}, {"abcdefghijklmnopqrstuvwx", 24, 1}}},
      {"abcdefghijklmnopqrstuvwxyzabc", {{"a", 1, 1}, {"abcdefghijklmnopqrstuvwx", 24, 1}}},
      {"abcdefghijklmnopqrstuvw", {{"a", 1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.matches) << c.text;
}

TEST_F(GeneratedLexicon, OverSixteenMatchesTheLongestAreKept) {
  // q, qq, ... 20 q: 20 words are prefixes of a run of 30 q.
  const std::vector<TrieModel::Match> got = Read(std::string(30, 'q'));
  ASSERT_EQ(got.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(got[i].length, 5 + i);
  EXPECT_EQ(got.back().word, std::string(20, 'q'));
}

TEST(TfeStressPatterns, TheNumbersFollowFromTheTexts) {
  std::set<std::string> texts;
  for (uint32_t i = 0; i < kTfeStressPatternCount; ++i) {
    SCOPED_TRACE(i);
    const TfeStressPattern* p = TfeStressPatternAt(i);
    ASSERT_NE(p, nullptr);
    const std::string text = p->text;
    EXPECT_TRUE(texts.insert(text).second);
    EXPECT_EQ(text.find_first_not_of("ayz"), std::string::npos);
    EXPECT_EQ(p->syllables, text.size());
    EXPECT_LE(text.size(), kTfeStressPatternMaxSyllables);
    int32_t y[2] = {-1, -1};
    int32_t z = -1;
    uint32_t ys = 0;
    for (uint32_t k = 0; k < text.size(); ++k) {
      if (text[k] == 'y' && ys < 2) y[ys++] = static_cast<int32_t>(k);
      if (text[k] == 'z' && z < 0) z = static_cast<int32_t>(k);
    }
    EXPECT_LE(std::count(text.begin(), text.end(), 'y'), 2);
    EXPECT_LE(std::count(text.begin(), text.end(), 'z'), 1);
    EXPECT_EQ(p->firstY, y[0]);
    EXPECT_EQ(p->secondY, y[1]);
    EXPECT_EQ(p->z, z);
  }
  const struct {
    uint32_t index;
    const char* text;
  } spots[] = {{0, "ya"}, {3, "a"}, {7, "yy"}, {8, "zaya"}, {25, "yz"}, {52, "zaaayaa"}, {63, "azya"}};
  for (const auto& s : spots) EXPECT_STREQ(TfeStressPatternAt(s.index)->text, s.text);
  EXPECT_EQ(TfeStressPatternAt(64), nullptr);
}

TEST(TfeLexiconRecords, FieldsRoundTripThroughWriterAndReader) {
  auto phones = [](uint32_t n, uint8_t from) {
    std::vector<uint8_t> v;
    static const std::vector<uint8_t> valid = ValidPhones();
    for (uint32_t i = 0; i < n; ++i) v.push_back(valid[(from + 5 * i) % valid.size()]);
    return v;
  };
  const struct {
    const char* name;
    TfeLexEntry entry;
  } cases[] = {
      {"16 phones, direct class", {"", phones(16, 0), true, 63, 15, 255}},
      {"15 phones, class escape", {"", phones(15, 3), true, 17, 142, 0}},
      {"one phone, class 1", {"", {50}, true, 0, 1, 1}},
      {"highest phones", {"", {47, 49, 50, 1}, true, 44, 16, 128}},
      {"escape, one phone", {"", {25}, true, 36, 36, 77}},
      {"no phones stored", {"", {}, false, 5, 79, 200}},
      {"no phones, direct class", {"", {}, false, 5, 4, 3}},
  };
  std::vector<TfeLexEntry> lexicon;
  std::vector<TfeLexEntry> exceptions;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    TfeLexEntry e = cases[i].entry;
    e.spelling = std::string(1, static_cast<char>('a' + i)) + "w";
    lexicon.push_back(e);
    if (e.phones.size() <= 15) {
      e.spelling = std::string("x'") + static_cast<char>('a' + i);
      exceptions.push_back(e);
    }
  }
  // Exception records name classes up to 158 and hold up to 15 phones.
  exceptions.push_back({"x'158", phones(15, 1), true, 9, 158, 99});
  exceptions.push_back({"x'143", phones(14, 2), true, 9, 143, 98});
  exceptions.push_back({"x'31", phones(15, 4), true, 9, 31, 97});
  exceptions.push_back({"x'32", phones(1, 4), true, 9, 32, 96});
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, LexiconSection(lexicon)},
                      {kTfeExceptionListGuid, ExceptionSection(exceptions)}}));
  ASSERT_TRUE(o.opened);
  for (const TfeLexEntry& e : lexicon) {
    SCOPED_TRACE(e.spelling);
    const auto matches = o.Lookup(e.spelling);
    ASSERT_EQ(matches.size(), 1u);
    const auto record = o.Decode(matches[0].ref);
    ASSERT_TRUE(record);
    EXPECT_TRUE(SameRecord(*record, e));
  }
  for (const TfeLexEntry& e : exceptions) {
    SCOPED_TRACE(e.spelling);
    const auto matches = o.Lookup(e.spelling);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_NE(matches[0].ref & kTfeLexRefException, 0u);
    EXPECT_EQ(matches[0].length, e.spelling.size());
    const auto record = o.Decode(matches[0].ref);
    ASSERT_TRUE(record);
    EXPECT_TRUE(SameRecord(*record, e));
    if (e.cls > 142) {
      for (uint32_t tag = 0; tag <= kTfeTagCount; ++tag) EXPECT_FALSE(TfeClassHasTag(record->cls, tag));
    }
  }
  // 16 phones leave no room for the escape; exceptions hold 15 at most.
  uint16_t words[8];
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", phones(16, 0), true, 0, 16, 0}, false, words));
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", phones(16, 0), true, 0, 3, 0}, true, words));
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", phones(17, 0), true, 0, 3, 0}, false, words));
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", {1}, true, 0, 143, 0}, false, words));
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", {1}, true, 0, 159, 0}, true, words));
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", {1}, true, 64, 3, 0}, false, words));
  EXPECT_FALSE(Tools::TfeEncodeLexRecord({"x", {65}, true, 0, 3, 0}, false, words));
}

TEST(TfeLexiconRecords, BitLayoutWorkedOutByHand) {
  // Pattern 5, phones 1 2 3 (six-bit 0 1 2: 000000 000001 000010), score
  // 200 (0x6400 in word 1).
  const struct {
    const char* name;
    uint8_t cls;
    bool exceptionLayout;
    std::vector<uint16_t> words;
  } cases[] = {
      // Class 3: field 2; count - 1 = 2 in bits 10-13; 7 stream bits in word
      // 1 (all 0), the other 11 at the top of word 2.
      {"lexicon, class 3", 3, false, {0x0885, 0x6400, 0x0420, 0, 0, 0, 0, 0}},
      // Class 40: escape 15 with 25 in word 1; the stream starts in word 2.
      {"lexicon, class 40", 40, false, {0x0BC5, 0x6419, 0x0008, 0x2000, 0, 0, 0, 0}},
      // Exception layout: escape 31 with 9, count 3 in bits 11-14.
      {"exception, class 40", 40, true, {0x1FC5, 0x6409, 0x0008, 0x2000, 0, 0, 0, 0}},
      {"exception, class 31", 31, true, {0x1F85, 0x6400, 0x0420, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint16_t words[8];
    ASSERT_TRUE(Tools::TfeEncodeLexRecord({"x", {1, 2, 3}, true, 5, c.cls, 200}, c.exceptionLayout, words));
    EXPECT_EQ(std::vector<uint16_t>(words, words + 8), c.words) << c.name;
  }
}

TEST(TfeLexiconRecords, IdenticalRecordsAreSharedAndShortOnesOverlapTheNext) {
  // pa and pb end at nodes of their own with the same record; each record
  // of one phone uses 2 of its 8 words, so the next item starts inside
  // the 16 bytes the reader reads.
  std::vector<TfeLexEntry> entries;
  uint8_t phone = 1;
  for (const char* s : {"pa", "pab", "pac", "pb", "pba", "pbc", "pc", "pca", "pcb"}) {
    TfeLexEntry e{s, {phone++}, true, 1, 2, 3};
    if (std::string(s) == "pb") e.phones = entries[0].phones;
    entries.push_back(e);
  }
  Tools::TfeLexiconStats stats;
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, LexiconSection(entries, &stats)}}));
  EXPECT_EQ(stats.sharedRecords, 1u);
  const auto pa = o.Lookup("pa");
  const auto pb = o.Lookup("pb");
  const auto pc = o.Lookup("pc");
  ASSERT_EQ(pa.size(), 1u);
  ASSERT_EQ(pb.size(), 1u);
  ASSERT_EQ(pc.size(), 1u);
  EXPECT_EQ(pa[0].ref, pb[0].ref);
  uint32_t closest = 0xFFFFFFFFu;
  for (const TfeLexEntry& e : entries) {
    const auto m = o.Lookup(e.spelling);
    // pab: pa, then pab at a node of its own.
    ASSERT_EQ(m.size(), e.spelling.size() - 1) << e.spelling;
    const auto record = o.Decode(m.back().ref);
    ASSERT_TRUE(record);
    EXPECT_TRUE(SameRecord(*record, e)) << e.spelling;
    if (m.back().ref != pc[0].ref) {
      closest = std::min(closest, m.back().ref > pc[0].ref ? m.back().ref - pc[0].ref : pc[0].ref - m.back().ref);
    }
  }
  EXPECT_LT(closest, 16u) << "records are not packed";
}

TEST(TfeLexiconExceptions, TheExceptionListIsTheOnlyMatch) {
  std::vector<TfeLexEntry> lexicon;
  uint32_t i = 0;
  for (const char* s : {"don", "do", "barb", "bar", "barbarian", "oclock", "o"}) lexicon.push_back(UniqueEntry(s, i++));
  const std::vector<TfeLexEntry> exceptions = {UniqueEntry("don't", 40), UniqueEntry("o'clock", 41),
                                               UniqueEntry("barb", 42), UniqueEntry("bar", 43)};
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, LexiconSection(lexicon)},
                      {kTfeExceptionListGuid, ExceptionSection(exceptions)}}));
  const struct {
    const char* text;
    int32_t exception;  // index into exceptions; -1 none
    uint32_t length;
  } cases[] = {
      {"don't", 0, 5}, {"Don't go", 0, 5}, {"o'clock", 1, 7}, {"O'CLOCK.", 1, 7},
      // The first entry that starts the text wins over longer and shorter
      // trie words.
      {"barbarian", 2, 4}, {"bars", 3, 3}, {"don", -1, 0}, {"don'", -1, 0}, {"do", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = o.Lookup(c.text);
    if (c.exception < 0) {
      ASSERT_FALSE(m.empty());
      for (const auto& x : m) EXPECT_EQ(x.ref & kTfeLexRefException, 0u);
      continue;
    }
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].length, c.length);
    EXPECT_EQ(m[0].kind, kTfeMatchExact);
    const auto record = o.Decode(m[0].ref);
    ASSERT_TRUE(record);
    EXPECT_TRUE(SameRecord(*record, exceptions[c.exception]));
  }
}

// A crafted lexicon: the root (base 1) and a node at base 28; record area
// word 0 is a flag word and words 1-8 a record of class 3 and phone 1.
struct Crafted {
  std::vector<uint32_t> cells = std::vector<uint32_t>(55, 0xFFFFFFFFu);
  std::vector<uint16_t> area = {0, 0x00 | (2 << 6), 200 << 7, 0, 0, 0, 0, 0, 0};
  uint32_t& Cell(uint32_t base, char c) { return cells[base + static_cast<uint32_t>(c - 'a') + 1]; }
};

uint32_t Tail(uint32_t index, uint32_t words) { return 0x80000000u | (index << 11) | words; }

TEST(TfeLexiconLookup, TheLetterLeadingIntoAnEmptyTail) {
  // Nodes: root 1, l 28, le 55, lea 82, h 109, hf 136. Tail 0 has one
  // entry of no letters; tail 10 one entry "e".
  std::vector<uint32_t> cells(163, 0xFFFFFFFFu);
  auto cell = [&](uint32_t base, char c) -> uint32_t& { return cells[base + static_cast<uint32_t>(c - 'a') + 1]; };
  cell(1, 'l') = 28 << 5;
  cell(28, 'e') = 55 << 5;
  cell(55, 'a') = 82 << 5;
  cell(1, 'h') = 109 << 5;
  cell(109, 'f') = 136 << 5;
  for (char c : {'f', 'y', 'e'}) cell(82, c) = Tail(0, 10);
  cell(55, 'f') = Tail(10, 10);
  cell(109, 'e') = Tail(0, 10);
  cell(136, 'e') = Tail(0, 10);
  std::vector<uint16_t> area = {1, 0};
  for (int32_t k = 0; k < 8; ++k) area.push_back(0x8000);
  area.push_back(1);
  area.push_back((1 << 10) | (4 << 5));
  for (int32_t k = 0; k < 8; ++k) area.push_back(0x8000);
  area.insert(area.end(), 7, 0);
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, RawLexicon(cells, area)}}));
  using K = std::vector<std::pair<uint32_t, uint8_t>>;
  const struct {
    const char* text;
    K matches;  // {length, kind}
  } cases[] = {
      // At "le" the f + "e" (lefe) gives kind 16; at "lea" the tails of f,
      // y and e give kinds 8, 4 and 2.
      {"leaves", {{2, 16}, {3, 8}, {3, 4}, {3, 2}}},
      // Led into by the word's own f: the stem, then the whole word, which
      // ends there and replaces every match.
      {"leaf", {{4, 1}}},
      {"leafs", {{2, 16}, {3, 4}, {3, 2}, {3, 8}, {4, 1}}},
      // f + "e" after "le": knife in knives.
      {"lev", {{2, 16}}},
      // e after one letter gives nothing; after f it is kind 16.
      {"hx", {}},
      {"hfx", {{1, 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    K got;
    for (const auto& m : o.Lookup(c.text)) got.push_back({m.length, m.kind});
    EXPECT_EQ(got, c.matches);
  }
}

TEST(TfeLexiconFaults, BadReferencesAreNoRecordAndNeverReadPastTheSection) {
  const struct {
    const char* name;
    void (*craft)(Crafted*);
    const char* text;
    uint32_t matches;
  } cases[] = {
      {"good word end", [](Crafted* c) { c->Cell(1, 'a') = 28 << 5; c->cells[28] = 0; }, "a", 1},
      {"child past the cells", [](Crafted* c) { c->Cell(1, 'a') = 5000u << 5; }, "ab", 0},
      {"child whose cells pass N", [](Crafted* c) { c->Cell(1, 'a') = 50u << 5; }, "ab", 0},
      {"loop back to the root", [](Crafted* c) { c->Cell(1, 'a') = 1u << 5; c->cells[1] = 0; },
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 16},
      {"flag word past the area", [](Crafted* c) { c->Cell(1, 'a') = 28 << 5; c->cells[28] = 9u << 11; }, "a", 0},
      {"flag index at 2^20 - 1",
       [](Crafted* c) { c->Cell(1, 'a') = 28 << 5; c->cells[28] = 0xFFFFFu << 11; }, "a", 0},
      {"record in the area's last two words",
       [](Crafted* c) { c->Cell(1, 'a') = 28 << 5; c->cells[28] = 6u << 11; }, "a", 1},
      {"record on the area's last word",
       [](Crafted* c) { c->Cell(1, 'a') = 28 << 5; c->cells[28] = 7u << 11; }, "a", 0},
      {"extra word, record past the area",
       [](Crafted* c) {
         c->area[0] = 0x4000;
         c->area[1] = 0xFFFF;
         c->Cell(1, 'a') = 28 << 5;
         c->cells[28] = 0;
       },
       "a", 0},
      {"extra word inside the area",
       [](Crafted* c) {
         c->area.assign(12, 0);
         c->area[0] = 0x4000;
         c->area[1] = 0;  // skip count 0x801: the record starts after e
         c->area[2] = 2 << 6;
         c->Cell(1, 'a') = 28 << 5;
         c->cells[28] = 0;
       },
       "a", 1},
      {"tail past the area", [](Crafted* c) { c->Cell(1, 'a') = Tail(3, 100); }, "ab", 0},
      {"tail at index 2^20 - 1", [](Crafted* c) { c->Cell(1, 'a') = Tail(0xFFFFF, 2047); }, "ab", 0},
      {"tail of one word", [](Crafted* c) { c->Cell(1, 'a') = Tail(0, 1); }, "ab", 0},
      {"tail whose count is 0", [](Crafted* c) { c->Cell(1, 'a') = Tail(0, 9); }, "ab", 0},
      {"tail entry with letters beyond z",
       [](Crafted* c) {
         c->area = {1, (1 << 10) | (31 << 5), 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
         c->Cell(1, 'a') = Tail(0, 10);
       },
       "ab", 0},
      {"tail entry whose letters pass the list",
       [](Crafted* c) {
         c->area = {1, (15 << 10) | (1 << 5) | 2};
         c->Cell(1, 'a') = Tail(0, 2);
       },
       "abcdefghijklmnopq", 0},
      {"tail entry whose record passes the area",
       [](Crafted* c) {
         c->area = {1, (1 << 10) | (1 << 5)};
         c->Cell(1, 'a') = Tail(0, 2);
       },
       "ab", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crafted crafted;
    c.craft(&crafted);
    Opened o(PackageOf({{kTfeEnglishLexiconGuid, RawLexicon(crafted.cells, crafted.area)}}));
    ASSERT_TRUE(o.opened);
    const auto m = o.Lookup(c.text);
    EXPECT_EQ(m.size(), c.matches);
    for (const auto& x : m) EXPECT_TRUE(o.Decode(x.ref).has_value());
    EXPECT_EQ(o.env->status, 1u) << "a bad reference is no failed read";
  }
}

TEST(TfeLexiconFaults, DecodeRefusesReferencesOutsideTheRecords) {
  Crafted crafted;
  crafted.Cell(1, 'a') = 28 << 5;
  crafted.cells[28] = 0;
  const Bytes section = RawLexicon(crafted.cells, crafted.area);
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, section}}));
  const uint32_t recordOffset = 4 + 4 * 55;
  const struct {
    const char* name;
    TfeLexRef ref;
    bool record;
  } cases[] = {
      {"the record", recordOffset + 2, true},
      {"inside the cells", 8, false},
      {"odd offset", recordOffset + 3, false},
      {"last word of the section", static_cast<TfeLexRef>(section.size() - 2), false},
      {"past the section", static_cast<TfeLexRef>(section.size() + 100), false},
      {"skip reference past the section", kTfeLexRefSkip | 0x7FFFF, false},
      {"exception without a list", kTfeLexRefException | 2, false},
      {"all bits", 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(o.Decode(c.ref).has_value(), c.record) << c.name;
    EXPECT_EQ(o.env->status, 1u) << c.name;
  }
}

TEST(TfeLexiconFaults, PhonesOutsideThePhoneSetMeanPhonesNotStored) {
  const struct {
    uint8_t phone;
    bool stored;
  } cases[] = {{1, true}, {47, true}, {48, false}, {49, true}, {50, true}, {51, false}, {64, false}};
  std::vector<TfeLexEntry> entries;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    entries.push_back({std::string(1, static_cast<char>('a' + i)), {10, cases[i].phone, 12}, true, 0, 3, 9});
  }
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, LexiconSection(entries)}}));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(int(cases[i].phone));
    const auto m = o.Lookup(entries[i].spelling);
    ASSERT_EQ(m.size(), 1u);
    const auto record = o.Decode(m[0].ref);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->phonesStored != 0, cases[i].stored);
    EXPECT_EQ(record->phoneCount, cases[i].stored ? 3 : 0);
    EXPECT_EQ(record->cls, 3);
    EXPECT_EQ(record->score, 9);
  }
}

TEST(TfeLexiconFaults, ATailOfTwoThousandEntriesIsSearchedWithinItsStack) {
  // 2046 one-word entries of no letters after a: each is a prefix of the
  // rest of "ab", so the search visits every one; the 16 kept are of
  // length 1. An entry "b" among them ends at the word's end and replaces
  // them all.
  for (bool withB : {false, true}) {
    Crafted crafted;
    crafted.area.assign(2047 + 8, 0);
    crafted.area[0] = 1;
    if (withB) crafted.area[1500] = (1 << 10) | (1 << 5);
    crafted.Cell(1, 'a') = Tail(0, 2047);
    Opened o(PackageOf({{kTfeEnglishLexiconGuid, RawLexicon(crafted.cells, crafted.area)}}));
    const auto m = o.Lookup("ab");
    if (withB) {
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0].length, 2);
    } else {
      ASSERT_EQ(m.size(), 16u);
      for (const auto& x : m) EXPECT_EQ(x.length, 1);
    }
    EXPECT_EQ(o.env->status, 1u);
  }
}

TEST(TfeLexiconFaults, SortedTailEntriesAreFoundByTheBinarySearch) {
  // One tail after "t" holding 40 sorted entries; every prefix of the rest
  // of the word is found.
  std::vector<std::string> rests;
  for (const char* r : {"", "a", "ab", "abc", "abd", "b", "ba", "bab", "c", "ca", "cab", "cabd", "d"}) rests.push_back(r);
  for (char x = 'e'; x <= 'z'; ++x) rests.push_back(std::string(1, x) + "q");
  std::sort(rests.begin(), rests.end());
  Crafted crafted;
  crafted.area = {static_cast<uint16_t>(rests.size())};
  for (uint32_t i = 0; i < rests.size(); ++i) {
    const std::string& r = rests[i];
    auto letter = [&](size_t k) -> uint16_t { return k < r.size() ? static_cast<uint16_t>(r[k] - 'a') : 0; };
    crafted.area.push_back(static_cast<uint16_t>((r.size() << 10) | (letter(0) << 5) | letter(1)));
    for (size_t k = 2; k < r.size(); k += 3) {
      crafted.area.push_back(static_cast<uint16_t>(0x8000 | (letter(k) << 10) | (letter(k + 1) << 5) | letter(k + 2)));
    }
    // The record: class field 0 (class 1), score i.
    crafted.area.push_back(0x8000);
    crafted.area.push_back(static_cast<uint16_t>(0x8000 | (i << 7)));
    for (int32_t k = 0; k < 6; ++k) crafted.area.push_back(0x8000);
  }
  const uint32_t words = static_cast<uint32_t>(crafted.area.size());
  crafted.area.insert(crafted.area.end(), 7, 0);
  crafted.Cell(1, 't') = Tail(0, words);
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, RawLexicon(crafted.cells, crafted.area)}}));
  for (const char* text : {"tabc", "tabdx", "tcabdx", "tbabab", "tz", "tzq", "tq"}) {
    SCOPED_TRACE(text);
    const std::string rest = std::string(text).substr(1);
    std::multiset<uint32_t> expected;
    bool whole = false;
    for (const std::string& r : rests) {
      if (rest.compare(0, r.size(), r) == 0 && r.size() <= rest.size()) {
        expected.insert(1 + static_cast<uint32_t>(r.size()));
        whole = whole || r.size() == rest.size();
      }
    }
    if (whole) expected = {1 + static_cast<uint32_t>(rest.size())};
    std::multiset<uint32_t> got;
    for (const auto& m : o.Lookup(text)) {
      if (m.kind == kTfeMatchExact) got.insert(m.length);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(TfeLexiconOpen, BadModelsCountAsMissingAndStreamsAreGivenBack) {
  auto model = [](uint32_t flag, std::vector<uint32_t> arities, uint32_t f, uint32_t cut = 0) {
    Bytes s;
    AddU32(&s, flag);
    AddU32(&s, f);
    for (uint32_t a : arities) AddU32(&s, a);
    s.resize(s.size() - cut);
    s.push_back(0xE0);
    return s;
  };
  const Bytes good = model(1, {27, 27, 0}, 3);
  Opened o(PackageOf({
      {kTfeLetterModelGuids[0], good},                                              // a
      {kTfeLetterModelGuids[1], model(0, std::vector<uint32_t>(33, 2), 33)},        // b: F > 32
      {kTfeLetterModelGuids[2], model(0, {2, 257}, 2)},                             // c: arity > 256
      {kTfeLetterModelGuids[3], model(0, {2, 2, 2}, 3, 5)},                         // d: cut short
      {kTfeLetterModelGuids[4], model(0, std::vector<uint32_t>(32, 256), 32)},      // e: at the limits
      {kTfeLetterModelGuids[9], good},                                              // j: one output
      {kTfeStressModelGuid, model(0, {}, 0)},
      {kTfeExceptionListGuid, ExceptionSection({UniqueEntry("x'y", 1)})},
      {kTfeEnglishLexiconGuid, Bytes{1, 0, 0}},  // too short for N: missing
  }));
  ASSERT_TRUE(o.opened);
  const TfeLtsModels& m = o.lexicon.models;
  ASSERT_NE(m.letters[0].model.stream, nullptr);
  EXPECT_EQ(m.letters[0].model.hasAnswers, 1u);
  EXPECT_EQ(m.letters[0].model.featureCount, 3u);
  EXPECT_EQ(m.letters[0].model.treeStart, 20u);
  EXPECT_EQ(m.letters[0].model.arities[0], 27);
  EXPECT_EQ(m.letters[0].model.arities[2], 0);
  EXPECT_EQ(m.letters[1].model.stream, nullptr);
  EXPECT_EQ(m.letters[2].model.stream, nullptr);
  EXPECT_EQ(m.letters[3].model.stream, nullptr);
  ASSERT_NE(m.letters[4].model.stream, nullptr);
  EXPECT_EQ(m.letters[4].model.treeStart, 8u + 128u);
  EXPECT_EQ(m.letters[9].model.stream, nullptr);
  EXPECT_EQ(m.letters[5].model.stream, nullptr);
  ASSERT_NE(m.stress.stream, nullptr);
  EXPECT_EQ(m.stress.treeStart, 8u);
  for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(m.letters[i].outputs, &kTfeLetterOutputs[i]);
  EXPECT_EQ(o.lexicon.lexicon, nullptr);
  EXPECT_TRUE(o.Lookup("apple").empty());
  EXPECT_EQ(o.Lookup("x'y").size(), 1u);
}

TEST(TfeLexiconOpen, CellsPastTheSectionMakeTheLexiconMissing) {
  Bytes section;
  AddU32(&section, 1000);
  AddU32(&section, 0);
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, section}}));
  ASSERT_TRUE(o.opened);
  EXPECT_EQ(o.lexicon.lexicon, nullptr);
  EXPECT_TRUE(o.Lookup("a").empty());
  EXPECT_EQ(o.env->status, 1u);
}

TEST(TfeLexiconOpen, AFailedReadStopsEveryOperation) {
  std::vector<TfeLexEntry> entries = {UniqueEntry("cat", 1), UniqueEntry("car", 2)};
  Opened o(PackageOf({{kTfeEnglishLexiconGuid, LexiconSection(entries)}}));
  ASSERT_TRUE(o.opened);
  const auto m = o.Lookup("cat");
  ASSERT_EQ(m.size(), 1u);
  // The host's file loses its end: the next read fails.
  o.package.bytes.resize(64);
  EXPECT_TRUE(o.Lookup("cat").empty());
  EXPECT_EQ(o.env->status, 0u);
  EXPECT_FALSE(o.Decode(m[0].ref).has_value());
}

}  // namespace
}  // namespace Corvane::TextFrontEnd
