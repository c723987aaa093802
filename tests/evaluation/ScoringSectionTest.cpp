// The whole scoring-resource section of the generator: read back through a
// bounded reader of the layout written here (header words, score block
// positions 6-9, threshold heads 6-8 with their record counts, candidate
// table), through the engine's candidate reader and through the package
// reader; the candidate lists against hand-worked ones and the rules of the
// vowel class and confusable tables; and the default score models against
// a double-precision model of the score mapping: the signs the scores need
// and no score reaching the cap of 100, so a better reading never ties a
// worse one there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatSteps.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatThresholds.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/ScoringSectionWriter.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Tools;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;

namespace {

// Bounded little-endian reads: a read past the end fails the test and
// gives 0.
struct Bytes {
  const std::vector<uint8_t>& b;
  uint32_t U16(uint64_t at) const {
    EXPECT_LE(at + 2, b.size()) << "u16 at " << at;
    if (at + 2 > b.size()) return 0;
    return b[at] | (uint32_t{b[at + 1]} << 8);
  }
  uint32_t U32(uint64_t at) const {
    EXPECT_LE(at + 4, b.size()) << "u32 at " << at;
    if (at + 4 > b.size()) return 0;
    return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
  }
  int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
};

// The terms of model m (1-4) of the table at score block position p.
std::vector<ScoreTerm> ReadModel(const Bytes& s, uint32_t p, uint32_t m) {
  const uint64_t block = s.U32(12);
  const uint64_t table = block + s.U16(block + 2 * p);
  const uint32_t count = s.U16(table + 4 * (m - 1));
  const uint64_t terms = table + s.U16(table + 4 * (m - 1) + 2);
  std::vector<ScoreTerm> out;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(s.U16(terms + 8 * i + 2), 0u);
    out.push_back({static_cast<uint16_t>(s.U16(terms + 8 * i)), s.I32(terms + 8 * i + 4)});
  }
  return out;
}

// The thresholds of table k (1-3) of the head at threshold block position p,
// bounded by the head's count.
std::vector<int32_t> ReadThresholds(const Bytes& s, uint32_t p, uint32_t k) {
  const uint64_t block = s.U32(16);
  const uint64_t head = block + s.U16(block + 2 * p);
  const uint32_t count = s.U16(head);
  const uint64_t table = head + s.U16(head + 2 * k);
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(s.U32(table + 8 * i), 0u);
    out.push_back(s.I32(table + 8 * i + 4));
  }
  return out;
}

// The candidate list of `code` in kind k (1-3) read from the layout.
std::vector<uint16_t> ReadCandidates(const Bytes& s, uint32_t k, uint32_t code) {
  const uint64_t t = s.U32(20);
  const uint32_t count = s.U16(t + 12 + 4 * (k - 1));
  if (code >= count) return {};
  const uint64_t record = t + s.U16(t + 14 + 4 * (k - 1)) + 8 * code;
  const uint64_t common = t + s.U16(t + 26);
  std::vector<uint16_t> out;
  const uint32_t n = s.U16(record + 2);
  for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<uint16_t>(s.U16(common + s.U16(record + 4) + 2 * i)));
  return out;
}

// Feature words 6-11 (index 0-5) in natural units: word 6 in frames, 7
// and 8 in frames per phone, 9-11 in nats.
using Features = std::array<double, 6>;

// s = bias + sum of weight x feature, in double precision, over the terms
// of a sentence model (kinds 6-11 and the bias only).
double ModelSum(const std::vector<ScoreTerm>& terms, const Features& f) {
  double s = 0.0;
  for (const ScoreTerm& t : terms) {
    const double w = t.weight / 8192.0;
    if (t.kind == kScoreBiasKind) {
      s += w;
    } else {
      EXPECT_GE(t.kind, 6u);
      EXPECT_LE(t.kind, 11u);
      if (t.kind >= 6 && t.kind <= 11) s += w * f[t.kind - 6];
    }
  }
  return s;
}

// The mapped score before rounding: 20 x (a s + b), with the sentence
// form's coefficients (oral (10779, -5389), the others (8192, 0)).
double Mapped(uint32_t model, double s) {
  const double a = model == 1 ? 10779.0 / 8192.0 : 1.0;
  const double b = model == 1 ? -5389.0 / 8192.0 : 0.0;
  return 20.0 * (a * s + b);
}

// The clamps of words 6-11 in natural units.
const Features kLow = {67700 / 8192.0, 0.0, 0.0, -22161 / 8192.0, -26526 / 8192.0, -26975 / 8192.0};
const Features kHigh = {223915 / 8192.0, 60855 / 8192.0, 40960 / 8192.0, -3911 / 8192.0, -1467 / 8192.0, 0.0};

class ScoringSection : public ::testing::Test {
 protected:
  ScoringSection() : section(WriteScoringResourceSection(DefaultScoringResources())), s{section} {}
  std::vector<uint8_t> section;
  Bytes s;
};

TEST_F(ScoringSection, HeaderAndBlocksLieInsideTheSectionInOrder) {
  EXPECT_EQ(s.U32(0) | s.U32(4) | s.U32(8), 0u);
  EXPECT_EQ(s.U32(20), kScoringHeaderBytes);
  const uint32_t score = s.U32(12);
  const uint32_t thresholds = s.U32(16);
  EXPECT_EQ(score % 4, 0u);
  EXPECT_EQ(thresholds % 4, 0u);
  EXPECT_GT(score, s.U32(20));
  EXPECT_GT(thresholds, score);
  EXPECT_LT(thresholds, section.size());
  for (uint32_t p = 0; p < 6; ++p) {
    EXPECT_EQ(s.U16(score + 2 * p), 0u) << p;
    EXPECT_EQ(s.U16(thresholds + 2 * p), 0u) << p;
  }
  // The last threshold table ends the section.
  const uint64_t head = thresholds + s.U16(thresholds + 16);
  EXPECT_EQ(head + s.U16(head + 6) + 8u * s.U16(head), section.size());
}

TEST_F(ScoringSection, ThresholdHeadsCountTheRecordsFromCodeTwo) {
  // Table k of every head: 48 records (codes 2-49), k = 1 4 nats, 2 3
  // nats, 3 2 nats.
  const std::array<int32_t, 3> nats = {32768, 24576, 16384};
  for (uint32_t p = 6; p <= 8; ++p) {
    const uint64_t head = s.U32(16) + s.U16(s.U32(16) + 2 * p);
    EXPECT_EQ(s.U16(head), 48u) << p;
    for (uint32_t k = 1; k <= 3; ++k) {
      const std::vector<int32_t> t = ReadThresholds(s, p, k);
      EXPECT_EQ(t, std::vector<int32_t>(48, nats[k - 1])) << "head " << p << " table " << k;
    }
  }
  // Levels 0/1 (table 1) flag fewer phones than level 3 (table 3).
  EXPECT_GT(nats[0], nats[2]);
}

TEST_F(ScoringSection, CandidateListsAsWorkedByHand) {
  struct Case {
    uint16_t code;
    std::vector<uint16_t> list;
  };
  // Vowels: 2-9, 16-18, 22-24, 31-33, 42-44.
  const Case cases[] = {
      {0, {0}},
      {1, {1}},
      {50, {50}},
      {2, {2, 3, 4, 5, 6, 7, 8, 9, 16, 17}},
      {3, {3, 16, 4, 2, 5, 6, 7, 8, 9, 17}},
      {13, {13, 48, 12, 14, 11, 15, 10, 19, 20, 21}},
      {22, {22, 18, 23, 24, 17, 16, 31, 32, 33, 9}},
      {49, {49, 47, 48, 46, 45, 41, 40, 39, 38, 37}},
  };
  for (uint32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(s.U16(s.U32(20) + 12 + 4 * (k - 1)), 51u) << k;
    for (const Case& c : cases) EXPECT_EQ(ReadCandidates(s, k, c.code), c.list) << "kind " << k << " code " << c.code;
  }
}

TEST_F(ScoringSection, EveryListHoldsItsPhoneItsConfusablesAndItsClassOnly) {
  for (uint16_t code = 2; code <= 49; ++code) {
    const std::vector<uint16_t> list = ReadCandidates(s, 1, code);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], code);
    EXPECT_EQ(list.size(), 10u) << code;
    std::vector<uint16_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << code;
    const std::array<uint16_t, 2> conf = ScoringConfusables(code);
    for (uint16_t c : conf) {
      if (c != 0) {
        EXPECT_NE(std::find(list.begin(), list.end(), c), list.end()) << code << " " << c;
      }
    }
    for (uint16_t c : list) {
      EXPECT_GE(c, 2u);
      EXPECT_LE(c, 49u);
      if (c != conf[0] && c != conf[1]) {
        EXPECT_EQ(ScoringPhoneClass(c), ScoringPhoneClass(code)) << code << " " << c;
      }
    }
    for (uint32_t k = 2; k <= 3; ++k) EXPECT_EQ(ReadCandidates(s, k, code), list);
  }
}

TEST_F(ScoringSection, TheEngineReadsTheCandidatesOfEveryKind) {
  for (uint16_t kind = 1; kind <= 3; ++kind) {
    YatHmmResRecord record{};
    record.section = section.data();
    record.sectionBytes = static_cast<uint32_t>(section.size());
    ASSERT_EQ(YatGetSubRes(&record, kind), qvORVU_OK) << kind;
    EXPECT_EQ(record.listCount, 51u);
    EXPECT_EQ(record.list, section.data() + s.U32(20) + s.U16(s.U32(20) + 14 + 4 * (kind - 1)));
  }
}

TEST_F(ScoringSection, TheEngineReadsTheThresholdsAndTheScoreModels) {
  const uint32_t size = static_cast<uint32_t>(section.size());
  // {detection level, threshold in nats}: levels 0/1 table 1, 2 table 2,
  // 3 table 3, 7 keeps the table selected before (level 2 here).
  const struct {
    uint32_t level;
    int32_t t;
  } levels[] = {{0, 32768}, {1, 32768}, {2, 24576}, {7, 24576}, {3, 16384}};
  for (uint16_t p = 6; p <= 8; ++p) {
    Scoring::YatThresholdHead head{};
    ASSERT_EQ(Scoring::YatReadThresholdHead(section.data(), size, p, &head), qvORVU_OK) << p;
    EXPECT_EQ(head.count, 48u);
    Scoring::YatThresholdSet set{0, nullptr};
    for (const auto& l : levels) {
      Scoring::YatSelectThresholds(&head, l.level, &set);
      for (uint16_t code : {2, 27, 49}) {
        int32_t t = 0;
        EXPECT_TRUE(Scoring::YatThresholdOf(&set, code, &t)) << code;
        EXPECT_EQ(t, l.t) << "head " << p << " level " << l.level << " code " << code;
      }
      int32_t t = 0;
      EXPECT_FALSE(Scoring::YatThresholdOf(&set, 50, &t));
      EXPECT_FALSE(Scoring::YatThresholdOf(&set, 1, &t));
    }
  }
  // The model sums over a feature record: the double-precision sum of the
  // terms read here, each product truncated by at most one unit.
  Scoring::YatScoreFeatures f{};
  const int32_t words[6] = {81920, 12288, 4096, -6000, -1467, -2048};
  for (uint32_t w = 0; w < 6; ++w) f.word[6 + w] = words[w];
  for (uint16_t p = 6; p <= 8; ++p) {
    Scoring::YatScoreModelTable table{};
    ASSERT_EQ(Scoring::YatScoreModelLoad(section.data(), size, p, &table), qvORVU_OK) << p;
    for (uint16_t m = 1; m <= 4; ++m) {
      Features natural{};
      for (uint32_t w = 0; w < 6; ++w) natural[w] = words[w] / 8192.0;
      const std::vector<ScoreTerm> terms = ReadModel(s, p, m);
      const double expected = 8192.0 * ModelSum(terms, natural);
      EXPECT_NEAR(Scoring::YatScoreModelSum(&table, &f, m), expected, static_cast<double>(terms.size()))
          << p << " " << m;
    }
  }
  Scoring::YatScoreModelTable chapter{};
  EXPECT_EQ(Scoring::YatScoreModelLoad(section.data(), size, 9, &chapter), qvORVU_OK);
}

TEST_F(ScoringSection, TheSectionTravelsWholeInThePackage) {
  EvalTestHost host;
  OrvuInstance* instance = nullptr;
  OrvuInitBlock block = host.Block(true, false);
  ASSERT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
  AcousticModelDescription d;
  d.candidates = AllAgainstAll({2, 3});
  UseScoringResources(&d, DefaultScoringResources());
  EXPECT_FALSE(d.candidates.has_value());
  MemPackage package{WriteAcousticPackage(d)};
  OrvuResource r = package.Resource();
  uint32_t size = 0;
  ASSERT_EQ(qvReadResource(&instance->core, &r, &kScoringGuid, nullptr, &size), qvORVU_OK);
  std::vector<uint8_t> read(size, 0);
  void* data = read.data();
  ASSERT_EQ(qvReadResource(&instance->core, &r, &kScoringGuid, &data, &size), qvORVU_OK);
  EXPECT_EQ(read, section);
  YatCoreDestroy(instance);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
}

TEST_F(ScoringSection, ScoreModelsHaveTheSignsEveryReadingErrorNeeds) {
  // {position, model, feature kind, sign of its weight (0: no term)}.
  struct Case {
    uint32_t model;
    uint16_t kind;
    int32_t sign;
  };
  const Case cases[] = {
      // correct: words 10 and 9 up, 7 down, nothing else.
      {2, 10, 1}, {2, 9, 1}, {2, 7, -1}, {2, 6, 0}, {2, 8, 0}, {2, 11, 0},
      // fluency: 7 and 8 down, 11 up.
      {4, 7, -1}, {4, 8, -1}, {4, 11, 1}, {4, 6, 0}, {4, 9, 0}, {4, 10, 0},
      // rate: word 6 only.
      {3, 6, -1}, {3, 7, 0}, {3, 8, 0}, {3, 9, 0}, {3, 10, 0}, {3, 11, 0},
      // oral: every sentence word with the direction of the others.
      {1, 6, -1}, {1, 7, -1}, {1, 8, -1}, {1, 9, 1}, {1, 10, 1}, {1, 11, 1},
  };
  for (uint32_t p = 6; p <= 8; ++p) {
    for (const Case& c : cases) {
      int32_t sign = 0;
      uint32_t terms = 0;
      for (const ScoreTerm& t : ReadModel(s, p, c.model)) {
        if (t.kind != c.kind) continue;
        ++terms;
        sign = t.weight > 0 ? 1 : (t.weight < 0 ? -1 : 0);
      }
      EXPECT_LE(terms, 1u);
      EXPECT_EQ(sign, c.sign) << "table " << p << " model " << c.model << " kind " << c.kind;
    }
    for (uint32_t m = 1; m <= 4; ++m) {
      uint32_t bias = 0;
      for (const ScoreTerm& t : ReadModel(s, p, m)) bias += t.kind == kScoreBiasKind ? 1u : 0u;
      EXPECT_EQ(bias, 1u) << p << " " << m;
    }
  }
}

TEST_F(ScoringSection, NoSentenceScoreReachesTheCapAndTheWorstReachesZero) {
  for (uint32_t p = 6; p <= 8; ++p) {
    for (uint32_t m = 1; m <= 4; ++m) {
      const std::vector<ScoreTerm> terms = ReadModel(s, p, m);
      // Each sum is linear: its extremes lie at the corners chosen term by
      // term.
      Features best{}, worst{};
      for (uint32_t w = 0; w < 6; ++w) {
        double weight = 0.0;
        for (const ScoreTerm& t : terms) weight += t.kind == w + 6 ? t.weight : 0;
        best[w] = weight >= 0 ? kHigh[w] : kLow[w];
        worst[w] = weight >= 0 ? kLow[w] : kHigh[w];
      }
      // Below 99.5: the rounded score stays below 100.
      EXPECT_LT(Mapped(m, ModelSum(terms, best)), 99.5) << p << " " << m;
      EXPECT_LT(Mapped(m, ModelSum(terms, worst)), 0.5) << p << " " << m;
    }
  }
}

TEST_F(ScoringSection, SingleReadingErrorsLowerCorrectAndOralByAPointOrMore) {
  // A reading of 8 words of 3 phones (R = 24), 10 frames per phone, phones
  // scoring -0.18 nats, duration log-likelihood -0.5 nats, no pauses.
  const Features good = {10.0, 0.0, 0.0, -0.5, -1467 / 8192.0, 0.0};
  struct Case {
    const char* name;
    Features f;
  };
  const Case cases[] = {
      // A word left out: 3 of 24 duration terms at -3 nats.
      {"left out", {10.0, 0.0, 0.0, (21 * -0.5 + 3 * -3.0) / 24, -1467 / 8192.0, 0.0}},
      // A word replaced and force-matched: 3 of 24 phones at -3.24 nats.
      {"replaced", {10.0, 0.0, 0.0, -0.5, (21 * (-1467 / 8192.0) + 3 * -3.24) / 24, 0.0}},
      // A word repeated: 30 inserted frames over 24 phones.
      {"repeated", {10.0, 30.0 / 24, 0.0, -0.5, -1467 / 8192.0, -1.0}},
  };
  for (uint32_t m : {1u, 2u}) {
    const std::vector<ScoreTerm> terms = ReadModel(s, 7, m);
    const double base = Mapped(m, ModelSum(terms, good));
    EXPECT_GT(base, 50.0) << m;
    for (const Case& c : cases) EXPECT_GE(base - Mapped(m, ModelSum(terms, c.f)), 1.0) << c.name << " model " << m;
  }
}

TEST_F(ScoringSection, ChapterOverallModelUsesTheChapterWords) {
  // Word 1 speech share, 2 good share, 3 accuracy (kinds 1, 3, 5) up; the
  // mean and pause scores (kinds 2, 4, both <= 0) up; no bias, at most 4.5.
  const std::vector<ScoreTerm> terms = ReadModel(s, 9, 1);
  double top = 0.0;
  for (const ScoreTerm& t : terms) {
    EXPECT_GE(t.kind, 1u);
    EXPECT_LE(t.kind, 5u);
    EXPECT_GT(t.weight, 0);
    if (t.kind == 1 || t.kind == 3 || t.kind == 5) top += t.weight / 8192.0;
  }
  EXPECT_EQ(terms.size(), 5u);
  EXPECT_LT(20.0 * top, 99.5);
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_TRUE(ReadModel(s, 9, m).empty()) << m;
}

}  // namespace
