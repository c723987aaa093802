// Error detection against hand-worked expectations: a compiled grammar and
// a threshold section laid out byte by byte here (none of the code under
// test builds them), word alignments written out by hand or planted
// readings aligned by the word DP, and the expected entries derived from
// the detection rules by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/scoring/YatDetect.h"
#include "evaluation/scoring/YatThresholds.h"
#include "evaluation/scoring/YatWordDp.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Scoring;
using Corvane::Evaluation::Testing::EvalCoreInstance;

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

struct Variant {
  uint16_t word;
  uint16_t kind;
  uint16_t position;
};

// A compiled grammar with only what detection reads: the header's table
// offset (24), the table head's word, phone and unit area fields, 24-byte
// word records (first phone, phone count, first unit at 16, unit count at
// 18), 28-byte phone records (reference code at 12) and 12-byte unit
// records (kind at 8, position at 10).
std::vector<uint8_t> Grammar(const std::vector<std::vector<uint16_t>>& words, const std::vector<Variant>& variants = {}) {
  size_t phones = 0;
  for (const auto& w : words) phones += w.size();
  const size_t table = 24;
  const size_t wordAt = 364;
  const size_t phoneAt = wordAt + 24 * words.size();
  const size_t unitAt = phoneAt + 28 * phones;
  std::vector<uint8_t> b(table + unitAt + 12 * variants.size(), 0);
  Put32(b, 8, table);
  Put32(b, table + 332, wordAt);
  Put32(b, table + 336, 24 * words.size());
  Put32(b, table + 348, phoneAt);
  Put32(b, table + 352, 28 * phones);
  Put32(b, table + 356, unitAt);
  Put32(b, table + 360, 12 * variants.size());
  size_t p = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const size_t at = table + wordAt + 24 * w;
    Put16(b, at, p);
    Put16(b, at + 2, words[w].size());
    size_t first = variants.size();
    size_t count = 0;
    for (size_t v = 0; v < variants.size(); ++v) {
      if (variants[v].word != w) continue;
      if (first == variants.size()) first = v;
      ++count;
    }
    Put16(b, at + 16, count > 0 ? first : 0);
    Put16(b, at + 18, count);
    for (uint16_t code : words[w]) Put32(b, table + phoneAt + 28 * p++ + 12, code);
  }
  for (size_t v = 0; v < variants.size(); ++v) {
    Put16(b, table + unitAt + 12 * v + 8, variants[v].kind);
    Put16(b, table + unitAt + 12 * v + 10, variants[v].position);
  }
  return b;
}

// Phone codes 2 .. 51 (50 records) in every table; table k (1-3) gives
// every phone t = base[k], except for code 3, which gets special[k].
constexpr uint16_t kRecords = 50;
constexpr uint32_t kBlock = 32;
constexpr uint32_t kHead7 = 40;  // from the block
constexpr uint32_t kTablesAt = 16;  // first table, from the head
struct Section {
  std::vector<uint8_t> bytes;
  const uint8_t* Table(int k) const { return bytes.data() + kBlock + kHead7 + kTablesAt + (k - 1) * 8u * kRecords; }
};
Section ThresholdSection(const int32_t base[4], const int32_t special[4]) {
  Section s;
  s.bytes.assign(kBlock + kHead7 + kTablesAt + 3 * 8 * kRecords, 0);
  Put32(s.bytes, 16, kBlock);
  Put16(s.bytes, kBlock + 14, kHead7);
  const size_t head = kBlock + kHead7;
  Put16(s.bytes, head, kRecords);
  for (int k = 1; k <= 3; ++k) {
    const size_t tab = kTablesAt + (k - 1) * 8u * kRecords;
    Put16(s.bytes, head + 2 * k, tab);
    for (uint16_t code = 2; code < 2 + kRecords; ++code) {
      Put32(s.bytes, head + tab + 8 * (code - 2), 0xA5A5A5A5u);  // first i32: not read
      Put32(s.bytes, head + tab + 8 * (code - 2) + 4, static_cast<uint32_t>(code == 3 ? special[k] : base[k]));
    }
  }
  return s;
}

// One threshold table with t(code) = ts[code - 2].
struct Thresholds {
  std::vector<uint8_t> table;
  YatThresholdSet set{};
  explicit Thresholds(const std::vector<int32_t>& ts) : table(8 * ts.size(), 0) {
    for (size_t i = 0; i < ts.size(); ++i) Put32(table, 8 * i + 4, static_cast<uint32_t>(ts[i]));
    set = {static_cast<uint16_t>(ts.size()), table.data()};
  }
};

YatAlignEntry Phone(uint16_t code, uint16_t ref, int32_t score) { return {code, ref, 0, 3, score}; }
YatDetectEntry E(uint16_t level, uint16_t index, uint16_t type, uint32_t word = 0, uint32_t extra = 0) {
  return {level, index, type, 0, word, extra};
}
constexpr YatWordDpEntry M(uint16_t w) { return {kYatDpMatch, w, 0}; }
constexpr YatWordDpEntry S(uint16_t rec, uint16_t ref) { return {kYatDpSubstitution, rec, ref}; }
constexpr YatWordDpEntry D(uint16_t w) { return {kYatDpDeletion, w, 0}; }
constexpr YatWordDpEntry I(uint16_t rec) { return {kYatDpInsertion, rec, 0}; }

bool Same(const YatDetectEntry& a, const YatDetectEntry& b) {
  return a.level == b.level && a.index == b.index && a.errorType == b.errorType &&
         a.lowestPosition == b.lowestPosition && a.wordIndex == b.wordIndex && a.extra == b.extra;
}
std::string Show(const std::vector<YatDetectEntry>& v) {
  std::string s;
  for (const auto& e : v) {
    s += "{" + std::to_string(e.level) + "," + std::to_string(e.index) + "," + std::to_string(e.errorType) + "," +
         std::to_string(e.lowestPosition) + "," + std::to_string(e.wordIndex) + "," + std::to_string(e.extra) + "} ";
  }
  return s;
}

constexpr uint16_t kGuard = 0xBEEF;

// Runs the sentence form into a buffer of exactly `capacity` entries
// followed by guard entries.
struct SentRun {
  OrvuCode code;
  std::vector<YatDetectEntry> entries;
  bool guardKept;
};
SentRun RunSentence(const std::vector<uint8_t>& grammar, const std::vector<YatAlignEntry>& align,
                    std::vector<YatWordDpEntry> dp, const YatThresholdSet& set, uint32_t capacity) {
  YatWordDpResult result{0, 0, static_cast<uint16_t>(dp.size()), dp.data()};
  std::vector<YatDetectEntry> buf(capacity + 4, YatDetectEntry{kGuard, kGuard, kGuard, kGuard, kGuard, kGuard});
  uint16_t count = kGuard;
  SentRun run{};
  run.code = YatGetDetectRes(align.data(), static_cast<uint16_t>(align.size()), &result, grammar.data(),
                             static_cast<uint32_t>(grammar.size()), &set, buf.data(), capacity, &count);
  run.entries.assign(buf.begin(), buf.begin() + (count == kGuard ? 0 : count));
  run.guardKept = true;
  for (size_t i = capacity; i < buf.size(); ++i) run.guardKept = run.guardKept && buf[i].level == kGuard;
  return run;
}

// Three words: 0 = {10, 11} (phones 0-1), 1 = {3, 12, 13} (phones 2-4),
// 2 = {14} (phone 5); every threshold 4096 (-0.5 nat).
const std::vector<std::vector<uint16_t>> kWords = {{10, 11}, {3, 12, 13}, {14}};
constexpr uint32_t kPhones = 6;
std::vector<int32_t> Flat(int32_t t) { return std::vector<int32_t>(kRecords, t); }

// The alignment of a reading of all three words, with pauses (code 50,
// whose reference index is 0 like word 0's first phone) around them and
// scores given per reference phone.
std::vector<YatAlignEntry> Reading(const int32_t scores[kPhones]) {
  return {Phone(0, 0, -900000), Phone(50, 0, -900000), Phone(10, 0, scores[0]), Phone(11, 1, scores[1]),
          Phone(50, 1, -900000),  Phone(3, 2, scores[2]),   Phone(12, 3, scores[3]), Phone(13, 4, scores[4]),
          Phone(14, 5, scores[5]), Phone(0, 5, -900000)};
}

TEST(YatDetectSentence, EdgeCasesOfTheWordWalk) {
  const auto grammar = Grammar(kWords);
  Thresholds th(Flat(4096));
  const int32_t good[kPhones] = {0, 0, 0, 0, 0, 0};
  const int32_t atT[kPhones] = {-4096, -4096, -4096, -4096, -4096, -4096};
  // Word 1's last phone (13, class 0) and first phone (3, class 1) fail.
  const int32_t bad1[kPhones] = {0, 0, -4097, -4096, -9000, 0};
  struct Case {
    const char* name;
    const int32_t* scores;
    std::vector<YatWordDpEntry> dp;
    std::vector<YatDetectEntry> expected;
  };
  const Case cases[] = {
      {"all matched, no phone below its threshold", good, {M(0), M(1), M(2)}, {}},
      {"scores of exactly -t are no error", atT, {M(0), M(1), M(2)}, {}},
      {"two insertions after one word give one entry", good, {M(0), I(7), I(8), M(1), M(2)}, {E(2, 0, 2)}},
      {"an insertion before any word", good, {I(7), M(0), M(1), M(2)}, {E(2, 0xFFFF, 2)}},
      {"insertions before and after the first word", good, {I(7), M(0), I(8), M(1), M(2)},
       {E(2, 0xFFFF, 2), E(2, 0, 2)}},
      {"a deletion followed by an insertion", good, {M(0), D(1), I(7), M(2)}, {E(2, 1, 1), E(2, 1, 2)}},
      {"a substitution names the reference word", good, {M(0), S(9, 1), M(2)}, {E(2, 1, 1)}},
      {"a last word left out", good, {M(0), M(1), D(2)}, {E(2, 2, 1)}},
      {"failed phones of a matched word, then its word entry", bad1, {M(0), M(1), M(2)},
       {E(4, 2, 7), E(4, 4, 5), E(2, 1, 1)}},
      {"an insertion after a word with failed phones", bad1, {M(0), M(1), I(7), I(8), M(2)},
       {E(4, 2, 7), E(4, 4, 5), E(2, 1, 1), E(2, 1, 2)}},
      {"a word entry already there is not repeated", good, {M(0), D(1), D(1), M(2)}, {E(2, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SentRun run = RunSentence(grammar, Reading(c.scores), c.dp, th.set, YatDetectCapacity(kPhones, 3));
    EXPECT_EQ(run.code, qvORVU_OK);
    ASSERT_EQ(run.entries.size(), c.expected.size()) << Show(run.entries);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(Same(run.entries[i], c.expected[i])) << Show(run.entries);
    EXPECT_TRUE(run.guardKept);
  }
}

TEST(YatDetectSentence, AlignmentsThatEndOrStartOddly) {
  const auto grammar = Grammar(kWords);
  Thresholds th(Flat(0));
  struct Case {
    const char* name;
    std::vector<YatAlignEntry> align;
    std::vector<YatDetectEntry> expected;
  };
  const Case cases[] = {
      // Pauses and silences carry reference index 0 and very low scores:
      // they are not word 0's first phone.
      {"pauses before the first phone are skipped",
       {Phone(0, 0, -50000), Phone(50, 0, -50000), Phone(10, 0, 0), Phone(11, 1, -1)},
       {E(4, 1, 5), E(2, 0, 1)}},
      // Word 0's first phone has no entry: its phones are not judged.
      {"a matched word without its first phone", {Phone(11, 1, -50000)}, {}},
      // The alignment ends inside word 1 (a partial last word): only the
      // filled entries are judged.
      {"a partial last word", {Phone(10, 0, 0), Phone(11, 1, 0), Phone(3, 2, 0), Phone(12, 3, -1)},
       {E(4, 3, 5), E(2, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The alignment lives in a buffer of exactly its size (ASan checks the
    // walk stays inside).
    const SentRun run = RunSentence(grammar, c.align, {M(0), M(1)}, th.set, YatDetectCapacity(kPhones, 3));
    EXPECT_EQ(run.code, qvORVU_OK);
    ASSERT_EQ(run.entries.size(), c.expected.size()) << Show(run.entries);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(Same(run.entries[i], c.expected[i])) << Show(run.entries);
  }
}

// The longest detection a reference can give: an insertion before the
// first word and, per word, every phone failed, its word entry and an
// insertion after it: phones + 2 x words + 1 entries, exactly the capacity.
TEST(YatDetectSentence, WorstCaseFillsTheCapacityExactly) {
  const auto grammar = Grammar(kWords);
  Thresholds th(Flat(0));
  const int32_t bad[kPhones] = {-1, -1, -1, -1, -1, -1};
  const std::vector<YatWordDpEntry> dp = {I(7), M(0), I(7), M(1), I(7), M(2), I(7)};
  const uint32_t capacity = YatDetectCapacity(kPhones, 3);
  ASSERT_EQ(capacity, 13u);
  SentRun run = RunSentence(grammar, Reading(bad), dp, th.set, capacity);
  EXPECT_EQ(run.code, qvORVU_OK);
  EXPECT_EQ(run.entries.size(), 13u) << Show(run.entries);
  EXPECT_TRUE(run.guardKept);
  // One entry less: refused, never written past the room.
  run = RunSentence(grammar, Reading(bad), dp, th.set, capacity - 1);
  EXPECT_EQ(run.code, qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(run.entries.size(), 12u);
  EXPECT_TRUE(run.guardKept);
}

TEST(YatDetectSentence, NullArgumentsAndWordsOutsideTheGrammar) {
  const auto grammar = Grammar(kWords);
  Thresholds th(Flat(0));
  const std::vector<YatAlignEntry> align = {Phone(10, 0, 0)};
  YatWordDpEntry entries[] = {M(0)};
  YatWordDpResult dp{0, 0, 1, entries};
  YatDetectEntry out[16];
  uint16_t count = 0;
  const uint32_t gb = static_cast<uint32_t>(grammar.size());
  EXPECT_EQ(YatGetDetectRes(nullptr, 1, &dp, grammar.data(), gb, &th.set, out, 16, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetDetectRes(align.data(), 1, nullptr, grammar.data(), gb, &th.set, out, 16, &count),
            qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetDetectRes(align.data(), 1, &dp, nullptr, gb, &th.set, out, 16, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetDetectRes(align.data(), 1, &dp, grammar.data(), gb, nullptr, out, 16, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetDetectRes(align.data(), 1, &dp, grammar.data(), gb, &th.set, nullptr, 16, &count),
            qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetDetectRes(align.data(), 1, &dp, grammar.data(), gb, &th.set, out, 16, nullptr),
            qvORVU_ERR_ARGUMENT);
  count = 0;
  EXPECT_EQ(YatDetectWordPhones(grammar.data(), gb, align.data(), 1, 3, &th.set, out, 16, &count),
            qvORVU_ERR_ARGUMENT);
  // A grammar cut inside the word table.
  EXPECT_EQ(YatDetectWordPhones(grammar.data(), 24 + 364 + 30, align.data(), 1, 1, &th.set, out, 16, &count),
            qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(count, 0u);
}

// Planted readings of a five-word sentence aligned by the word DP (plain
// mode, reference items = word indices, a foreign word = 99): the entry
// names the changed word with the expected type.
TEST(YatDetectSentence, PlantedReadingsNameTheChange) {
  EvalCoreInstance inst;
  const std::vector<std::vector<uint16_t>> words = {{10}, {11}, {12}, {13}, {14}};
  const auto grammar = Grammar(words);
  Thresholds th(Flat(0));
  const std::vector<uint16_t> ref = {0, 1, 2, 3, 4};
  for (uint16_t k = 0; k < 5; ++k) {
    for (int change = 0; change < 3; ++change) {
      SCOPED_TRACE("word " + std::to_string(k) + (change == 0 ? " replaced" : change == 1 ? " left out" : " repeated"));
      std::vector<uint16_t> rec;
      for (uint16_t w : ref) {
        if (w == k && change == 0) {
          rec.push_back(99);
        } else if (w == k && change == 1) {
          continue;
        } else {
          rec.push_back(w);
          if (w == k && change == 2) rec.push_back(w);
        }
      }
      std::vector<YatAlignEntry> align;
      for (uint16_t w : rec) {
        if (w < 5) align.push_back(Phone(words[w][0], w, 0));
      }
      const std::vector<int32_t> conf(rec.size(), 0);
      YatWordDpRequest request{ref.data(), 5, rec.data(), static_cast<uint32_t>(rec.size()), conf.data(), 0};
      std::vector<YatWordDpEntry> dpEntries(YatWordDpCapacity(request));
      YatWordDpResult dp{0, 0, 0, dpEntries.data()};
      ASSERT_EQ(YatWordDpAlign(&request, &dp, inst.core()), qvORVU_OK);
      const SentRun run = RunSentence(grammar, align, std::vector<YatWordDpEntry>(dpEntries.begin(), dpEntries.begin() + dp.count),
                                      th.set, YatDetectCapacity(5, 5));
      EXPECT_EQ(run.code, qvORVU_OK);
      ASSERT_EQ(run.entries.size(), 1u) << Show(run.entries);
      const YatDetectEntry& e = run.entries[0];
      EXPECT_EQ(e.level, kYatDetectWord);
      if (change < 2) {
        EXPECT_EQ(e.index, k);
        EXPECT_EQ(e.errorType, kYatErrWord);
      } else {
        // The extra copy is an insertion after the repeated word or after
        // the word before it (0xFFFF before word 0).
        EXPECT_EQ(e.errorType, kYatErrInserted);
        EXPECT_TRUE(e.index == k || e.index == static_cast<uint16_t>(k - 1)) << e.index;
      }
    }
  }
}

TEST(YatDetectTables, PhoneClassesAndConfusables) {
  const uint16_t class1[] = {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 22, 23, 24, 31, 32, 33, 42, 43, 44};
  for (uint32_t code = 0; code < 60; ++code) {
    bool expected = false;
    for (uint16_t c : class1) expected = expected || c == code;
    EXPECT_EQ(YatVowelClassOf(static_cast<uint16_t>(code)), expected ? 1u : 0u) << code;
  }
  struct Pair {
    uint16_t code, first, second;
  };
  const Pair pairs[] = {{3, 16, 4},  {4, 3, 0},   {13, 48, 0}, {16, 3, 18}, {18, 16, 22}, {22, 18, 0},
                        {27, 29, 0}, {29, 27, 30}, {30, 29, 0}, {36, 37, 39}, {37, 36, 0}, {39, 36, 0},
                        {45, 46, 0}, {46, 45, 0}, {47, 49, 0}, {48, 13, 0}, {49, 47, 0}};
  for (uint32_t code = 0; code < 56; ++code) {
    uint16_t first = 0, second = 0;
    for (const Pair& p : pairs) {
      if (p.code == code) first = p.first, second = p.second;
    }
    for (uint32_t other = 0; other < 56; ++other) {
      const bool expected = other != 0 && (other == first || other == second);
      EXPECT_EQ(YatIsConfusable(static_cast<uint16_t>(code), static_cast<uint16_t>(other)), expected)
          << code << " " << other;
    }
  }
}

TEST(YatDetectLevels, LevelSelectsTheTable) {
  // Code 3 (class 1) scores -3000: it fails with table 1 (t 2000), passes
  // with table 2 (t 3000, exactly -t) and table 3 (t 8000).
  const int32_t base[4] = {0, 100000, 100000, 100000};
  const int32_t special[4] = {0, 2000, 3000, 8000};
  const Section section = ThresholdSection(base, special);
  const auto grammar = Grammar({{3}});
  const std::vector<YatAlignEntry> align = {Phone(3, 0, -3000)};
  YatWordDpEntry entries[] = {M(0)};
  YatWordDpResult dp{0, 0, 1, entries};
  struct Step {
    uint32_t level;
    int table;  // expected selection (0: none)
    uint16_t entries;
  };
  // One session's sequence of levels: 7 keeps what was there before it.
  const Step steps[] = {{7, 0, 0}, {0, 1, 2}, {1, 1, 2}, {2, 2, 0}, {7, 2, 0}, {3, 3, 0}, {4, 3, 0}, {1, 1, 2}, {7, 1, 2}};
  YatThresholdSet set{0, nullptr};
  for (const Step& s : steps) {
    SCOPED_TRACE("level " + std::to_string(s.level));
    YatDetectEntry out[4] = {};
    uint16_t count = kGuard;
    YatSentDetectArgs args{align.data(), 1, &dp, grammar.data(), static_cast<uint32_t>(grammar.size()), &set,
                           out, 4, &count};
    ASSERT_EQ(YatSentErrorDetect(section.bytes.data(), static_cast<uint32_t>(section.bytes.size()), s.level, &args),
              qvORVU_OK);
    EXPECT_EQ(set.count, kRecords);
    EXPECT_EQ(set.table, s.table == 0 ? nullptr : section.Table(s.table));
    EXPECT_EQ(count, s.entries);
    if (s.entries == 2) {
      EXPECT_TRUE(Same(out[0], E(4, 0, 7)));
      EXPECT_TRUE(Same(out[1], E(2, 0, 1)));
    }
  }
}

TEST(YatThresholds, HeadReadIsBoundedBySectionAndCount) {
  const int32_t base[4] = {0, 11, 22, 33};
  const int32_t special[4] = {0, -5, -6, -7};
  const Section good = ThresholdSection(base, special);
  const uint32_t size = static_cast<uint32_t>(good.bytes.size());
  YatThresholdHead head{};
  ASSERT_EQ(YatReadThresholdHead(good.bytes.data(), size, 7, &head), qvORVU_OK);
  EXPECT_EQ(head.count, kRecords);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(head.tables[k - 1], good.Table(k));
  // The last table ends exactly at the section end: one byte less refuses.
  EXPECT_EQ(YatReadThresholdHead(good.bytes.data(), size - 1, 7, &head), qvORVU_ERR_RESOURCE);
  struct Bad {
    const char* name;
    size_t at;
    uint32_t value;
    bool wide;
  };
  const Bad bad[] = {
      {"block offset beyond the section", 16, 0xFFFFFFF0u, true},
      {"head offset beyond the section", kBlock + 14, 0xFFF0u, false},
      {"count larger than the tables", kBlock + kHead7, kRecords + 1, false},
      {"table offset beyond the section", kBlock + kHead7 + 6, 0xFFF0u, false},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Section s = good;
    if (b.wide) {
      Put32(s.bytes, b.at, b.value);
    } else {
      Put16(s.bytes, b.at, b.value);
    }
    YatThresholdHead h{7, {nullptr, nullptr, nullptr}};
    EXPECT_EQ(YatReadThresholdHead(s.bytes.data(), size, 7, &h), qvORVU_ERR_RESOURCE);
    EXPECT_EQ(h.count, 7u);  // untouched
  }
  // Too short for the block-offset word; a head position outside 6-8.
  EXPECT_EQ(YatReadThresholdHead(good.bytes.data(), 19, 7, &head), qvORVU_ERR_RESOURCE);
  EXPECT_EQ(YatReadThresholdHead(good.bytes.data(), size, 9, &head), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatReadThresholdHead(nullptr, size, 7, &head), qvORVU_ERR_ARGUMENT);

  // Lookups: code c reads record c - 2; codes 0, 1 and beyond count + 1 have none.
  YatThresholdSet set{kRecords, good.Table(2)};
  struct Look {
    uint16_t code;
    bool found;
    int32_t t;
  };
  const Look looks[] = {{0, false, 0}, {1, false, 0}, {2, true, 22}, {3, true, -6}, {51, true, 22}, {52, false, 0},
                        {0xFFFF, false, 0}};
  for (const Look& l : looks) {
    int32_t t = 12345;
    EXPECT_EQ(YatThresholdOf(&set, l.code, &t), l.found) << l.code;
    EXPECT_EQ(t, l.found ? l.t : 12345) << l.code;
  }
  // A smaller count bounds the same table.
  set.count = 2;
  int32_t t = 0;
  EXPECT_TRUE(YatThresholdOf(&set, 3, &t));
  EXPECT_FALSE(YatThresholdOf(&set, 4, &t));
}

// The read-word form: the word {3, 10, 13, 12} (phones 4-7 of a grammar
// whose word 0 is {14, 14, 14, 14}), thresholds 4096 (code 10: 8192).
struct WordRun {
  int32_t result;
  std::vector<YatDetectEntry> entries;
  uint16_t lowest;
};
WordRun RunWord(const std::vector<YatWordDpEntry>& dpIn, const std::vector<YatAlignEntry>& align,
                const std::vector<Variant>& variants = {}) {
  const auto grammar = Grammar({{14, 14, 14, 14}, {3, 10, 13, 12}}, variants);
  std::vector<int32_t> ts = Flat(4096);
  ts[10 - 2] = 8192;
  Thresholds th(ts);
  std::vector<YatWordDpEntry> dp = dpIn;
  YatWordDpResult result{0, 0, static_cast<uint16_t>(dp.size()), dp.data()};
  std::vector<YatDetectEntry> buf(12, YatDetectEntry{kGuard, kGuard, kGuard, kGuard, kGuard, kGuard});
  uint16_t n = kGuard;
  WordRun run{};
  run.result = YatGetDetectResWord(grammar.data(), static_cast<uint32_t>(grammar.size()), &result, align.data(),
                                   static_cast<uint16_t>(align.size()), 4, 1, &th.set, buf.data(), 8, &n);
  run.lowest = buf[0].lowestPosition;
  for (uint16_t i = 0; i < n && i < 8; ++i) {
    YatDetectEntry e = buf[i];
    e.lowestPosition = 0;
    run.entries.push_back(e);
  }
  EXPECT_EQ(n == kGuard ? 0 : n, run.entries.size());
  for (size_t i = 8; i < buf.size(); ++i) EXPECT_EQ(buf[i].level, kGuard);
  return run;
}

TEST(YatDetectReadWord, PhoneTypes) {
  constexpr YatWordDpEntry kM3 = {kYatDpMatch, 3, 0}, kM10 = {kYatDpMatch, 10, 0}, kM13 = {kYatDpMatch, 13, 0},
                           kM12 = {kYatDpMatch, 12, 0};
  struct Case {
    const char* name;
    std::vector<YatWordDpEntry> dp;
    std::vector<YatAlignEntry> align;
    std::vector<Variant> variants;
    std::vector<YatDetectEntry> expected;
    uint16_t lowest;
  };
  const Case cases[] = {
      {"all matched, scores exactly -t", {kM3, kM10, kM13, kM12},
       {Phone(3, 4, -4096), Phone(10, 5, -8192), Phone(13, 6, -4096), Phone(12, 7, 0)}, {}, {}, 1},
      {"matched phones one below -t", {kM3, kM10, kM13, kM12},
       {Phone(3, 4, -4097), Phone(10, 5, -8193), Phone(13, 6, 0), Phone(12, 7, 0)}, {},
       {E(4, 4, 7, 1), E(4, 5, 5, 1)}, 1},
      {"substitutions: confusable or not, by class", {{1, 16, 0}, {1, 11, 0}, {1, 48, 0}, {1, 47, 0}},
       {Phone(3, 4, -5000), Phone(10, 5, -9000), Phone(13, 6, -5000), Phone(12, 7, -5000)}, {},
       {E(4, 4, 6, 1), E(4, 5, 5, 1), E(4, 6, 4, 1), E(4, 7, 5, 1)}, 1},
      {"class-1 substitution to a non-confusable phone", {{1, 10, 0}, kM10, kM13, kM12},
       {Phone(3, 4, -5000), Phone(10, 5, 0), Phone(13, 6, 0), Phone(12, 7, 0)}, {}, {E(4, 4, 7, 1)}, 0},
      {"a substitution above its threshold is no error", {{1, 16, 0}, kM10, kM13, kM12},
       {Phone(3, 4, -4096), Phone(10, 5, 0), Phone(13, 6, 0), Phone(12, 7, 0)}, {}, {}, 0},
      {"missing phones: class 1, class 0 without variant", {{2, 3, 0}, {2, 10, 0}, kM13, kM12},
       {Phone(13, 6, 0), Phone(12, 7, -1)}, {}, {E(4, 4, 10, 1), E(4, 5, 9, 1)}, 1},
      {"missing class-0 phone where a kind-10 variant stands", {kM3, {2, 10, 0}, kM13, kM12},
       {Phone(3, 4, 0), Phone(13, 6, 0), Phone(12, 7, 0)}, {{1, 3, 0}, {1, 10, 1}}, {E(4, 5, 8, 1)}, 0},
      {"a kind-10 variant at another phone does not count", {kM3, {2, 10, 0}, kM13, kM12},
       {Phone(3, 4, 0), Phone(13, 6, 0), Phone(12, 7, 0)}, {{1, 10, 2}, {1, 9, 1}, {0, 10, 1}}, {E(4, 5, 9, 1)}, 0},
      // Two extra phones after phone 5: one entry; phone 6 is judged on
      // the entry that follows both extra phones (-5000 fails; the extra
      // phones' own lower scores take no part in the lowest score).
      {"two inserted phones", {kM3, kM10, {3, 40, 0}, {3, 41, 0}, kM13, kM12},
       {Phone(3, 4, 0), Phone(10, 5, 0), Phone(40, 5, -90000), Phone(41, 5, -80000), Phone(13, 6, -5000),
        Phone(12, 7, 0)},
       {}, {E(4, 5, 3, 1, 1), E(4, 6, 5, 1)}, 4},
      {"an extra phone before the first one", {{3, 40, 0}, kM3, kM10, kM13, kM12},
       {Phone(40, 0xFFFF, 0), Phone(3, 4, 0), Phone(10, 5, 0), Phone(13, 6, 0), Phone(12, 7, 0)}, {},
       {E(4, 0xFFFF, 3, 1, 1)}, 0},
      // The alignment stops early: the phones beyond it are not judged.
      {"alignment shorter than the phones", {kM3, kM10, kM13, kM12}, {Phone(3, 4, -5000)}, {}, {E(4, 4, 7, 1)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WordRun run = RunWord(c.dp, c.align, c.variants);
    EXPECT_EQ(run.result, c.expected.empty() ? 0 : -1);
    ASSERT_EQ(run.entries.size(), c.expected.size()) << Show(run.entries);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(Same(run.entries[i], c.expected[i])) << Show(run.entries);
    EXPECT_EQ(run.lowest, c.lowest);
  }
}

}  // namespace
