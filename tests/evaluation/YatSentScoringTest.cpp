// Utterance scoring: the built-in tables against double precision, the
// features of hand-built alignments where each value is obvious, the clamps
// and caps, the score models' map, the accuracy multiplier of the rate, the
// reject rule, the chapter form with its duration penalty, and the 64-bit
// sums that long badly scoring phones and pauses need.
//
// The grammars and score sections are laid out here byte by byte at their
// documented offsets; the expected values are worked out in the test
// (double-precision models, or integer models of the documented steps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatSession.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatScoreResult.h"
#include "evaluation/scoring/YatScoreTables.h"
#include "evaluation/scoring/YatSentFeatures.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Scoring;

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A compiled grammar's header and table part (no network: scoring reads
// the tables only): sentences[s] lists the phone counts of its words.
std::vector<uint8_t> Grammar(const std::vector<std::vector<uint32_t>>& sentences) {
  uint32_t words = 0;
  uint32_t phones = 0;
  for (const auto& s : sentences)
    for (uint32_t n : s) {
      ++words;
      phones += n;
    }
  const uint32_t sentOff = 364;
  const uint32_t wordOff = sentOff + 20 * static_cast<uint32_t>(sentences.size());
  const uint32_t phoneOff = wordOff + 24 * words;
  const uint32_t tableSize = phoneOff + 28 * phones;
  std::vector<uint8_t> b(24 + tableSize, 0);
  Put32(b, 0, 24 + tableSize);
  Put32(b, 4, 0x0132DC49u);
  Put32(b, 8, 24);
  Put32(b, 12, tableSize);
  Put32(b, 16, 24 + tableSize);
  const size_t t = 24;
  Put32(b, t, tableSize);
  Put32(b, t + 324, sentOff);
  Put32(b, t + 328, 20 * static_cast<uint32_t>(sentences.size()));
  Put32(b, t + 332, wordOff);
  Put32(b, t + 336, 24 * words);
  Put32(b, t + 348, phoneOff);
  Put32(b, t + 352, 28 * phones);
  uint32_t w = 0;
  uint32_t p = 0;
  for (uint32_t s = 0; s < sentences.size(); ++s) {
    Put16(b, t + sentOff + 20 * s, w);
    Put16(b, t + sentOff + 20 * s + 2, static_cast<uint32_t>(sentences[s].size()));
    Put16(b, t + sentOff + 20 * s + 6, s);
    for (uint32_t pos = 0; pos < sentences[s].size(); ++pos, ++w) {
      const uint32_t n = sentences[s][pos];
      Put16(b, t + wordOff + 24 * w, p);
      Put16(b, t + wordOff + 24 * w + 2, n);
      Put16(b, t + wordOff + 24 * w + 4, s);
      Put16(b, t + wordOff + 24 * w + 6, pos);
      for (uint32_t k = 0; k < n; ++k, ++p) {
        Put16(b, t + phoneOff + 28 * p + 4, w);
        Put16(b, t + phoneOff + 28 * p + 6, k);
      }
    }
  }
  return b;
}

struct Term {
  uint16_t kind;
  int32_t weight;
};

// A scoring section whose score block holds model table `which` with the
// four models' terms.
std::vector<uint8_t> Section(uint16_t which, const std::vector<Term> (&models)[4]) {
  const size_t block = 32;
  const size_t table = 64;  // from the block
  size_t terms = 0;
  for (const auto& m : models) terms += m.size();
  std::vector<uint8_t> b(block + table + 16 + 8 * terms, 0);
  Put32(b, 12, block);
  Put16(b, block + 2 * which, table);
  size_t at = 16;
  for (uint32_t m = 0; m < 4; ++m) {
    Put16(b, block + table + 4 * m, static_cast<uint32_t>(models[m].size()));
    Put16(b, block + table + 4 * m + 2, static_cast<uint32_t>(at));
    for (const Term& term : models[m]) {
      Put16(b, block + table + at, term.kind);
      Put32(b, block + table + at + 4, static_cast<uint32_t>(term.weight));
      at += 8;
    }
  }
  return b;
}

YatScoreModelTable Load(const std::vector<uint8_t>& section, uint16_t which) {
  YatScoreModelTable t{};
  EXPECT_EQ(YatScoreModelLoad(section.data(), static_cast<uint32_t>(section.size()), which, &t), qvORVU_OK);
  return t;
}

Scoring::YatAlignEntry Phone(uint16_t code, uint16_t ref, uint16_t start, uint16_t frames, int32_t score = 0) {
  return Scoring::YatAlignEntry{code, ref, start, static_cast<uint16_t>(start + frames), score};
}

// An alignment built from a list of (code, ref, frames, score) laid end to end.
struct Seg {
  uint16_t code;
  uint16_t ref;
  uint16_t frames;
  int32_t score;
};
std::vector<Scoring::YatAlignEntry> Align(const std::vector<Seg>& segs) {
  std::vector<Scoring::YatAlignEntry> a;
  uint16_t at = 0;
  for (const Seg& s : segs) {
    a.push_back(Phone(s.code, s.ref, at, s.frames, s.score));
    at = static_cast<uint16_t>(at + s.frames);
  }
  return a;
}

struct Dp {
  std::vector<YatWordDpEntry> entries;
  YatWordDpResult result{};
  Dp(std::vector<YatWordDpEntry> e, int32_t accuracy = 8192, uint16_t ratio = 8192) : entries(std::move(e)) {
    result.accuracy = accuracy;
    result.correctRatio = ratio;
    result.count = static_cast<uint16_t>(entries.size());
    result.entries = entries.data();
  }
};

// The raw (unclamped) sentence features.
YatScoreFeatures Measure(const std::vector<uint8_t>& grammar, const std::vector<Scoring::YatAlignEntry>& align, const Dp& dp,
                         uint16_t sentence = kYatWholeText) {
  YatScoreGrammar g;
  EXPECT_TRUE(YatScoreGrammarOpen(grammar.data(), static_cast<uint32_t>(grammar.size()), &g));
  std::vector<YatPhoneClass> classes(align.size() + 1);
  YatClassifyPhones(g, classes.data(), &dp.result, align.data(), static_cast<uint32_t>(align.size()));
  YatScoreFeatures f;
  YatMeasureSentFeatures(g, classes.data(), &dp.result, align.data(), static_cast<uint32_t>(align.size()), sentence,
                         &f);
  return f;
}

// Double-precision duration log-likelihood of d frames for a phone's table
// values (nats): c - lambda (ln d - mu)^2 / 2.
double DurationNats(const YatDurationModel& m, double d) {
  const double x = std::log(d) - m.mu / 8192.0;
  return m.c / 8192.0 - (m.lambda / 8192.0) * x * x / 2.0;
}

// Integer model of the documented steps: ln by halving with a table of
// round(ln d x 8192), then the two truncating Q13 products on magnitudes
// (64-bit), the halving an arithmetic shift.
int64_t DurationModel(const YatDurationModel& m, uint32_t d) {
  if (d > 500) d = 500;
  int64_t ln = 0;
  while (d > 128) {
    d >>= 1;
    ln += 5678;
  }
  ln += static_cast<int64_t>(std::llround(std::log(static_cast<double>(d)) * 8192.0));
  const int64_t x = ln - m.mu;
  const int64_t xx = (x * x) / 8192;  // x * x >= 0
  const int64_t q = (xx * m.lambda) / 8192;
  return m.c - (q >> 1);
}

// ---- Built-in tables -------------------------------------------------------

TEST(YatScoreTables, LogarithmAndAccuracyTablesAgainstDoublePrecision) {
  EXPECT_EQ(kYatLnTable[0], 0);
  for (uint32_t d = 1; d <= 128; ++d) {
    EXPECT_EQ(kYatLnTable[d], std::llround(std::log(static_cast<double>(d)) * 8192.0)) << d;
  }
  for (uint32_t k = 0; k <= 101; ++k) {
    EXPECT_EQ(kYatAccuracyTable[k], std::llround(8192.0 * std::sqrt(0.2 + k / 128.0))) << k;
  }
  EXPECT_EQ(kYatAccuracyTable[102], 8192);
}

TEST(YatScoreTables, DurationConstantIsHalfLogOfTwoPiOverPrecision) {
  // c = -ln(2 pi / lambda) / 2 rounded: a transcription error in c or lambda
  // of any phone shows here. A few rows are pinned as printed.
  for (uint16_t code = 0; code < kYatDurationModels; ++code) {
    const YatDurationModel& m = kYatDurationTable[code];
    const double c = -0.5 * std::log(2.0 * std::acos(-1.0) / (m.lambda / 8192.0)) * 8192.0;
    EXPECT_NEAR(m.c, c, 1.0) << code;
  }
  const struct {
    uint16_t code;
    YatDurationModel m;
  } rows[] = {{0, {32768, 16384, -4689}}, {7, {22638, 51515, 3}}, {33, {24640, 52193, 57}},
              {37, {22413, 88033, 2198}}, {49, {19253, 24413, -3055}}};
  for (const auto& r : rows) {
    EXPECT_EQ(kYatDurationTable[r.code].mu, r.m.mu) << r.code;
    EXPECT_EQ(kYatDurationTable[r.code].lambda, r.m.lambda) << r.code;
    EXPECT_EQ(kYatDurationTable[r.code].c, r.m.c) << r.code;
  }
}

TEST(YatScoreTables, LnFramesHalvesAboveTheTableAndStopsAt500) {
  auto ln = [](double d) { return static_cast<int32_t>(std::llround(std::log(d) * 8192.0)); };
  const struct {
    uint16_t d;
    int32_t expect;
  } cases[] = {{0, 0},
               {1, 0},
               {128, ln(128)},
               {129, 5678 + ln(64)},
               {257, 2 * 5678 + ln(64)},
               {500, 2 * 5678 + ln(125)},
               {501, 2 * 5678 + ln(125)},
               {65535, 2 * 5678 + ln(125)}};
  for (const auto& c : cases) {
    EXPECT_EQ(YatLnFrames(c.d), c.expect) << c.d;
  }
  // Exact halvings stay within rounding of the true logarithm.
  for (uint16_t d : {130, 200, 256, 300, 400, 500}) {
    EXPECT_NEAR(YatLnFrames(d), std::log(static_cast<double>(d)) * 8192.0, 2.0) << d;
  }
}

// ---- Sentence features -----------------------------------------------------

// One word of `n` phones, each matched for `frames` frames.
struct OneWord {
  std::vector<uint8_t> grammar;
  std::vector<Scoring::YatAlignEntry> align;
  Dp dp{{{kYatDpMatch, 0, 0}}};
  OneWord(uint32_t n, uint16_t frames, uint16_t code = 20, int32_t score = 0) : grammar(Grammar({{n}})) {
    std::vector<Seg> segs;
    for (uint32_t k = 0; k < n; ++k) segs.push_back({code, static_cast<uint16_t>(k), frames, score});
    align = Align(segs);
  }
};

TEST(YatSentFeatures, PhoneDurationsGiveWord6WithItsCapAndClamp) {
  const struct {
    uint16_t frames;
    int32_t raw;
    int32_t clamped;
  } cases[] = {
      {10, 81920, 81920},    // 10 frames per phone
      {8, 65536, 67700},     // raised to the lower clamp
      {27, 221184, 221184},  // inside
      {30, 245760, 223915},  // capped at 30 frames, then clamped
      {40, 245760, 223915},
  };
  for (const auto& c : cases) {
    OneWord w(3, c.frames);
    YatScoreFeatures f = Measure(w.grammar, w.align, w.dp);
    EXPECT_EQ(f.word[6], c.raw) << c.frames;
    YatClampFeatures(&f);
    EXPECT_EQ(f.word[6], c.clamped) << c.frames;
  }
}

TEST(YatSentFeatures, PauseFramesPerReferencePhoneGiveWord7) {
  // Two words of 3 and 2 phones (R = 5), a pause of d frames between them.
  const std::vector<uint8_t> g = Grammar({{3, 2}});
  const Dp dp({{kYatDpMatch, 0, 0}, {kYatDpMatch, 1, 0}});
  for (uint16_t d : {1, 7, 13, 40, 49}) {
    const std::vector<Scoring::YatAlignEntry> a =
        Align({{20, 0, 10, 0}, {21, 1, 10, 0}, {22, 2, 10, 0}, {50, 0, d, -8192}, {23, 3, 10, 0}, {24, 4, 10, 0}});
    const YatScoreFeatures f = Measure(g, a, dp);
    EXPECT_EQ(f.word[7], (static_cast<int32_t>(d) << 13) / 5) << d;
    EXPECT_EQ(f.word[6], 81920) << d;  // the pause is not a phone of a read word
    // The pause's score weighted by its frames over the read words' frames.
    EXPECT_EQ(f.word[11], (static_cast<int32_t>(d) * -8192) / 50) << d;
  }
}

TEST(YatSentFeatures, DurationTermWithin16UnitsOfDoublePrecision) {
  // One phone of d frames in a matched word: word 9 is its duration term.
  for (uint16_t code = 2; code < kYatDurationModels; ++code) {
    for (uint16_t d = 1; d <= 128; ++d) {
      OneWord w(1, d, code);
      const YatScoreFeatures f = Measure(w.grammar, w.align, w.dp);
      ASSERT_NEAR(f.word[9], DurationNats(kYatDurationTable[code], d) * 8192.0, 16.0) << code << " " << d;
    }
  }
}

TEST(YatSentFeatures, LongPhonesDurationTermWithoutOverflow) {
  // Beyond about 2 s the 32-bit product of the magnitudes would wrap; the
  // term follows the documented integer steps (64 bits) and keeps falling.
  for (uint16_t code : {2, 11, 37}) {
    int32_t previous = 0;
    for (uint16_t d : {129, 200, 250, 300, 400, 500, 600, 3000}) {
      OneWord w(1, d, code);
      const YatScoreFeatures f = Measure(w.grammar, w.align, w.dp);
      EXPECT_EQ(f.word[9], DurationModel(kYatDurationTable[code], d)) << code << " " << d;
      if (d <= 500) {
        EXPECT_LT(f.word[9], previous) << code << " " << d;
      }
      previous = f.word[9];
    }
  }
}

TEST(YatSentFeatures, SilenceInsideTheSpeechGivesWord8) {
  // sil(5) p p sil(d) p sil(7): only the inner silence counts; R = 3.
  const std::vector<uint8_t> g = Grammar({{2, 1}});
  const Dp dp({{kYatDpMatch, 0, 0}, {kYatDpMatch, 1, 0}});
  for (uint16_t d : {3, 12}) {
    const auto a = Align({{0, 0, 5, 0}, {20, 0, 10, 0}, {21, 1, 10, 0}, {0, 0, d, 0}, {22, 2, 10, 0}, {0, 0, 7, 0}});
    const YatScoreFeatures f = Measure(g, a, dp);
    EXPECT_EQ(f.word[8], (static_cast<int32_t>(d) << 13) / 3) << d;
    EXPECT_EQ(f.word[7], 0);
  }
}

TEST(YatSentFeatures, WordKindsByHand) {
  // Sentence of three words: 2, 2 and 1 phones (R = 5); all phones 10 frames.
  const std::vector<uint8_t> g = Grammar({{2, 2, 1}});
  const int32_t s = -4096;
  struct Case {
    const char* name;
    std::vector<Seg> segs;
    std::vector<YatWordDpEntry> dp;
    int32_t w6, w7, w9, w10, w11;
  };
  // Duration term of a 10-frame phone of code 20, by the integer model.
  const int32_t t = static_cast<int32_t>(DurationModel(kYatDurationTable[20], 10));
  const Case cases[] = {
      {"all matched",
       {{20, 0, 10, s}, {20, 1, 10, s}, {20, 2, 10, s}, {20, 3, 10, s}, {20, 4, 10, s}},
       {{kYatDpMatch, 0, 0}, {kYatDpMatch, 1, 0}, {kYatDpMatch, 2, 0}},
       81920, 0, t, s, 0},
      {"middle word left out",  // its 2 phones cost -24576 each in word 9
       {{20, 0, 10, s}, {20, 1, 10, s}, {20, 4, 10, s}},
       {{kYatDpMatch, 0, 0}, {kYatDpDeletion, 1, 0}, {kYatDpMatch, 2, 0}},
       81920, 0, (3 * t + 2 * -24576) / 5, s, 0},
      {"middle word substituted",  // recognised as word 1 with a bad fit
       {{20, 0, 10, s}, {20, 1, 10, s}, {20, 2, 10, -40960}, {20, 3, 10, -40960}, {20, 4, 10, s}},
       {{kYatDpMatch, 0, 0}, {kYatDpSubstitution, 1, 1}, {kYatDpMatch, 2, 0}},
       81920, 0, (3 * t + 2 * -24576) / 5, s, 0},
      {"substituted word before a pause counts one phone",
       {{20, 0, 10, s}, {20, 1, 10, s}, {20, 2, 10, s}, {20, 3, 10, s}, {50, 0, 20, 0}, {20, 4, 10, s}},
       {{kYatDpMatch, 0, 0}, {kYatDpSubstitution, 1, 1}, {kYatDpMatch, 2, 0}},
       (50 << 13) / 4, (20 << 13) / 5, (3 * t + 2 * -24576) / 5, s, 0},
      {"first word repeated",  // an insertion of word 0's phones
       {{20, 0, 10, s}, {20, 1, 10, s}, {20, 0, 10, -8192}, {20, 1, 10, -8192}, {20, 2, 10, s}, {20, 3, 10, s},
        {20, 4, 10, s}},
       {{kYatDpMatch, 0, 0}, {kYatDpInsertion, 0, 0}, {kYatDpMatch, 1, 0}, {kYatDpMatch, 2, 0}},
       81920, (20 << 13) / 5, t, s, (-8192 * 20) / 70},
  };
  for (const Case& c : cases) {
    const Dp dp(c.dp);
    const YatScoreFeatures f = Measure(g, Align(c.segs), dp);
    EXPECT_EQ(f.word[6], c.w6) << c.name;
    EXPECT_EQ(f.word[7], c.w7) << c.name;
    EXPECT_EQ(f.word[9], c.w9) << c.name;
    EXPECT_EQ(f.word[10], c.w10) << c.name;
    EXPECT_EQ(f.word[11], c.w11) << c.name;
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(f.word[k], 0) << c.name;
    for (uint32_t k = 12; k < 15; ++k) EXPECT_EQ(f.word[k], 0) << c.name;
  }
}

TEST(YatSentFeatures, UnclassifiedEntriesArePassedOverAlone) {
  // The DP claims word 0 only; entries of word 1 stay unclassified and are
  // passed over one by one, so the later pause still counts (and nothing of
  // word 1 reads as a correct word 0).
  const std::vector<uint8_t> g = Grammar({{2, 2}});
  const Dp dp({{kYatDpMatch, 0, 0}});
  const auto a = Align({{20, 0, 10, -4096}, {20, 1, 10, -4096}, {20, 2, 10, -81920}, {20, 3, 10, -81920},
                        {50, 0, 8, 0}});
  YatScoreGrammar gv;
  ASSERT_TRUE(YatScoreGrammarOpen(g.data(), static_cast<uint32_t>(g.size()), &gv));
  std::vector<YatPhoneClass> classes(a.size(), YatPhoneClass{kYatDpMatch, 0, 0, 0});  // stale content
  YatClassifyPhones(gv, classes.data(), &dp.result, a.data(), static_cast<uint32_t>(a.size()));
  const uint16_t kinds[] = {kYatDpMatch, kYatDpMatch, kYatPhoneUnclassified, kYatPhoneUnclassified,
                            kYatPhoneUnclassified};
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(classes[i].kind, kinds[i]) << i;
  const YatScoreFeatures f = Measure(g, a, dp);
  EXPECT_EQ(f.word[10], -4096);
  EXPECT_EQ(f.word[7], (8 << 13) / 4);
}

TEST(YatSentFeatures, ReferencePhonesOfOneSentenceOrTheWholeText) {
  // Two sentences, 3 + 2 and 4 phones; a pause of 9 frames in sentence 1's
  // unit, after its word. Whole text R = 9; sentence 1 R = 4; sentence 0 R = 5.
  const std::vector<uint8_t> g = Grammar({{3, 2}, {4}});
  const Dp dp({{kYatDpMatch, 2, 0}});
  const auto a = Align({{20, 5, 10, 0}, {20, 6, 10, 0}, {20, 7, 10, 0}, {20, 8, 10, 0}, {50, 0, 9, 0}});
  const struct {
    uint16_t sentence;
    int32_t r;
  } cases[] = {{kYatWholeText, 9}, {1, 4}, {0, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(Measure(g, a, dp, c.sentence).word[7], (9 << 13) / c.r) << c.sentence;
  }
  YatScoreGrammar gv;
  ASSERT_TRUE(YatScoreGrammarOpen(g.data(), static_cast<uint32_t>(g.size()), &gv));
  EXPECT_EQ(YatReferencePhones(gv, kYatWholeText), 9u);
  EXPECT_EQ(YatReferencePhones(gv, 2), 0u);  // no such sentence
}

TEST(YatSentFeatures, ClampsOfWords6To11) {
  const struct {
    uint32_t word;
    int32_t in, out;
  } cases[] = {
      {6, 0, 67700},       {6, 67700, 67700},   {6, 300000, 223915}, {7, -5, 0},           {7, 81920, 60855},
      {7, 60855, 60855},   {8, 50000, 40960},   {8, -1, 0},          {9, -30000, -22161},  {9, 0, -3911},
      {9, -3911, -3911},   {10, 0, -1467},      {10, -30000, -26526}, {10, -1467, -1467}, {11, 5, 0},
      {11, -30000, -26975}, {11, -26975, -26975},
  };
  for (const auto& c : cases) {
    YatScoreFeatures f{};
    f.word[6] = 100000;
    f.word[9] = -10000;
    f.word[10] = -10000;
    f.word[11] = -10;
    f.word[c.word] = c.in;
    f.word[3] = 1234;  // chapter words are left alone
    YatClampFeatures(&f);
    EXPECT_EQ(f.word[c.word], c.out) << c.word << " " << c.in;
    EXPECT_EQ(f.word[3], 1234);
  }
}

TEST(YatSentFeatures, LongBadPausesSumIn64Bits) {
  // A 3000-frame pause at the replacement floor (-100 nats): 3000 x -819200
  // passes 32 bits; word 11 stays negative and clamps at its low end.
  OneWord w(2, 10);
  std::vector<Scoring::YatAlignEntry> a = w.align;
  a.push_back(Phone(50, 0, 20, 3000, -819200));
  YatScoreFeatures f = Measure(w.grammar, a, w.dp);
  EXPECT_EQ(f.word[11], static_cast<int32_t>((3000LL * -819200) / 20));
  YatClampFeatures(&f);
  EXPECT_EQ(f.word[11], -26975);
}

// ---- Score models ----------------------------------------------------------

TEST(YatScoreModels, KindsSelectTheirFeatureWords) {
  // Feature word k holds 8192 x (k + 1); each kind's single term of weight
  // 8192 gives the word it selects; ignored kinds give 0.
  YatScoreFeatures f{};
  for (uint32_t k = 0; k < kYatScoreFeatureWords; ++k) f.word[k] = 8192 * static_cast<int32_t>(k + 1);
  const struct {
    uint16_t kind;
    int32_t sum;
  } cases[] = {{0, 8192}, {1, 16384}, {2, 40960}, {3, 24576}, {4, 49152}, {5, 32768}, {6, 57344}, {9, 81920},
               {11, 98304}, {12, 0}, {13, 0}, {14, 0}, {15, 8192}, {16, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) {
    const std::vector<Term> models[4] = {{{c.kind, 8192}}, {}, {}, {}};
    const auto section = Section(kYatScoreTableSentence, models);
    const YatScoreModelTable t = Load(section, kYatScoreTableSentence);
    EXPECT_EQ(YatScoreModelSum(&t, &f, 1), c.sum) << c.kind;
  }
}

TEST(YatScoreModels, MapToZeroToHundred) {
  // (20 x (YatMulQ13(s, a) + b) + 4096) >> 13, at least 0, at most 100.
  YatScoreFeatures f{};
  f.word[6] = 123456;  // a bias ignores the features
  const struct {
    int32_t bias;
    int32_t a, b;
    uint16_t score;
  } cases[] = {
      {8192, 8192, 0, 20},        // a kind-15 term of 1.0 adds 1.0
      {40796, 8192, 0, 100},      // 4.98 -> (20 x 40796 + 4096) >> 13 = 100
      {40550, 8192, 0, 99},       // (811000 + 4096) >> 13
      {20480, 8192, 0, 50},       // 2.5
      {-8192, 8192, 0, 0},        // negative output
      {81920, 8192, 0, 100},      // capped
      {8192, 10779, -5389, 13},   // (20 x (10779 - 5389) + 4096) >> 13 = 13.66
      {0x7FFFFFFF, 8192, 0, 100}, // saturated, no wrap
  };
  for (const auto& c : cases) {
    const std::vector<Term> models[4] = {{{15, c.bias}}, {}, {}, {}};
    const auto section = Section(kYatScoreTableSentence, models);
    const YatScoreModelTable t = Load(section, kYatScoreTableSentence);
    EXPECT_EQ(YatScoreMap(&t, &f, 1, c.a, c.b), c.score) << c.bias;
    const double r = 20.0 * (std::trunc(c.bias / 8192.0 * c.a) + c.b);
    if (c.bias != 0x7FFFFFFF) {
      EXPECT_EQ(c.score, std::min(100.0, std::floor((std::max(0.0, r) + 4096) / 8192)));
    }
  }
}

TEST(YatScoreModels, FeatureTimesLargeWeightSaturates) {
  // 223915 x 3.0 passes 32 bits on the magnitudes; two such terms pass the
  // i32 sum: the sum saturates (positive), the score is 100.
  YatScoreFeatures f{};
  f.word[6] = 223915;
  const std::vector<Term> models[4] = {{{6, 24576 * 2000}, {6, 24576 * 2000}}, {}, {}, {}};
  const auto section = Section(kYatScoreTableSentence, models);
  const YatScoreModelTable t = Load(section, kYatScoreTableSentence);
  EXPECT_EQ(YatScoreModelSum(&t, &f, 1), INT32_MAX);
  EXPECT_EQ(YatScoreMap(&t, &f, 1, 8192, 0), 100);
}

TEST(YatScoreModels, NullsAndModelNumbers) {
  const std::vector<Term> models[4] = {{{15, 40960}}, {{15, 40960}}, {{15, 40960}}, {{15, 40960}}};
  const auto section = Section(kYatScoreTableSentence, models);
  const YatScoreModelTable t = Load(section, kYatScoreTableSentence);
  YatScoreFeatures f{};
  for (uint16_t m = 1; m <= 4; ++m) EXPECT_EQ(YatScoreMap(&t, &f, m, 8192, 0), 100) << m;
  EXPECT_EQ(YatScoreMap(&t, &f, 0, 8192, 0), 0);
  EXPECT_EQ(YatScoreMap(&t, &f, 5, 8192, 0), 0);
  EXPECT_EQ(YatScoreMap(nullptr, &f, 1, 8192, 0), 0);
  EXPECT_EQ(YatScoreMap(&t, nullptr, 1, 8192, 0), 0);
}

TEST(YatScoreModels, LoaderBoundsTheBlockTablesAndTerms) {
  const std::vector<Term> models[4] = {{{15, 1}, {6, 2}}, {{7, 3}}, {}, {{11, 4}}};
  const auto good = Section(kYatScoreTableChapter, models);
  YatScoreModelTable t{};
  EXPECT_EQ(YatScoreModelLoad(good.data(), static_cast<uint32_t>(good.size()), kYatScoreTableChapter, &t), qvORVU_OK);
  // Every shorter section cuts a term, the table head or the block.
  for (size_t n = 0; n < good.size(); ++n) {
    t = YatScoreModelTable{};
    EXPECT_EQ(YatScoreModelLoad(good.data(), static_cast<uint32_t>(n), kYatScoreTableChapter, &t),
              qvORVU_ERR_RESOURCE)
        << n;
    EXPECT_EQ(t.table, nullptr);
  }
  auto bad = good;
  Put16(bad, 32 + 64 + 4 * 3, 2);  // model 4 claims a term past the end
  EXPECT_EQ(YatScoreModelLoad(bad.data(), static_cast<uint32_t>(bad.size()), kYatScoreTableChapter, &t),
            qvORVU_ERR_RESOURCE);
  bad = good;
  Put32(bad, 12, 0xFFFFFFF0u);  // block offset far outside
  EXPECT_EQ(YatScoreModelLoad(bad.data(), static_cast<uint32_t>(bad.size()), kYatScoreTableChapter, &t),
            qvORVU_ERR_RESOURCE);
  EXPECT_EQ(YatScoreModelLoad(good.data(), static_cast<uint32_t>(good.size()), 5, &t), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatScoreModelLoad(good.data(), static_cast<uint32_t>(good.size()), 10, &t), qvORVU_ERR_ARGUMENT);
}

// ---- Sentence form ---------------------------------------------------------

// Models: 1 oral, 2 correct, 3 rate, 4 fluency, each a bias giving the
// stated 0..100 value with the pair (8192, 0), oral with the sentence pair.
struct Scorer {
  std::vector<uint8_t> section;
  YatScoreModelTable table{};
  explicit Scorer(const std::vector<Term> (&models)[4], uint16_t which = kYatScoreTableSentence)
      : section(Section(which, models)) {
    table = Load(section, which);
  }
  OrvuCode Run(const std::vector<uint8_t>& grammar, const std::vector<Scoring::YatAlignEntry>& align, const Dp& dp,
               OrvuScore* out, YatScoreFeatures* f = nullptr, uint16_t sentence = kYatWholeText) const {
    std::vector<YatPhoneClass> classes(align.size() + 1);
    const YatScoreScratch scratch{classes.data(), static_cast<uint32_t>(classes.size())};
    const YatScoreUnit unit{align.data(), static_cast<uint16_t>(align.size()), sentence, nullptr};
    return YatGetScoreRes(&scratch, &table, &unit, &dp.result, grammar.data(), static_cast<uint32_t>(grammar.size()),
                          out, f);
  }
};

const std::vector<Term> kFull[4] = {{{15, 81920}}, {{15, 81920}}, {{15, 81920}}, {{15, 81920}}};

TEST(YatSentScore, EmptyAlignmentGivesFourZeroScores) {
  const Scorer s(kFull);
  const std::vector<uint8_t> g = Grammar({{2}});
  const Dp dp({});
  OrvuScore out{77, 77, 77, 77, 77, 77, 77};
  EXPECT_EQ(s.Run(g, {}, dp, &out), qvORVU_OK);
  const uint16_t expect[7] = {0, 0, 0, 0, 77, 77, 77};
  const uint16_t got[7] = {out.nOralScore,     out.nCorrectScore,  out.nFluencyScore, out.nRateScore,
                           out.nRhythmDtwScore, out.nPitchDtwScore, out.nRateDtwScore};
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(got[k], expect[k]) << k;
}

TEST(YatSentScore, RateScaledByTheWordAccuracy) {
  // Rate model at 100 before scaling; accuracy 1637 scales linearly
  // (x 0.1998), 1638 uses the table (x 0.447).
  const Scorer s(kFull);
  OneWord w(2, 10, 20, -4096);
  const struct {
    int32_t accuracy;
    double multiplier;
  } cases[] = {{1637, 1637 / 8192.0},
               {1638, std::round(8192 * std::sqrt(0.2)) / 8192.0},
               {1638 + 64 * 50, std::round(8192 * std::sqrt(0.2 + 50 / 128.0)) / 8192.0},
               {8192, 1.0},
               {0, 0.0},
               {-4096, 0.0}};
  for (const auto& c : cases) {
    Dp dp({{kYatDpMatch, 0, 0}}, c.accuracy, 4321);
    OrvuScore out{};
    s.Run(w.grammar, w.align, dp, &out);
    EXPECT_EQ(out.nRateScore, static_cast<uint16_t>(std::floor(100 * c.multiplier))) << c.accuracy;
    EXPECT_EQ(out.nOralScore, 100) << c.accuracy;  // only the rate is scaled
    EXPECT_EQ(out.nRateDtwScore, 4321);
  }
}

TEST(YatSentScore, RejectRuleAcceptsEquality) {
  // A one-phone word scoring g: word 10 = g. Reject when g < -23800 or the
  // accuracy < 4096; every score is written either way.
  const Scorer s(kFull);
  const struct {
    int32_t gop;
    int32_t accuracy;
    OrvuCode code;
  } cases[] = {{-23800, 4096, qvORVU_OK},     {-23801, 8192, qvORVU_REJECT}, {-23800, 4095, qvORVU_REJECT},
               {-1000, 8192, qvORVU_OK},      {-30000, 8192, qvORVU_REJECT}};
  for (const auto& c : cases) {
    OneWord w(1, 10, 20, c.gop);
    Dp dp({{kYatDpMatch, 0, 0}}, c.accuracy, 8192);
    OrvuScore out{};
    YatScoreFeatures f{};
    EXPECT_EQ(s.Run(w.grammar, w.align, dp, &out, &f), c.code) << c.gop << " " << c.accuracy;
    EXPECT_EQ(out.nOralScore, 100);
    EXPECT_EQ(out.nCorrectScore, 100);
    EXPECT_EQ(out.nFluencyScore, 100);
    const int32_t w10 = std::min(-1467, std::max(-26526, c.gop));
    EXPECT_EQ(f.word[10], w10);
    EXPECT_EQ(out.nPitchDtwScore, -w10);  // -GOP
    EXPECT_EQ(out.nRateDtwScore, 8192);
  }
}

TEST(YatSentScore, ModelsFeedTheirScoresFromClampedFeatures) {
  // Model 1 (oral) from word 6, 2 (correct) from word 10, 3 (rate) from
  // word 7, 4 (fluency) from word 11: each score comes from its own model.
  const std::vector<Term> models[4] = {
      {{6, 4096}}, {{10, -8192}, {15, 8192}}, {{7, 8192}, {15, 8192}}, {{11, 8192}, {15, 16384}}};
  const Scorer s(models);
  OneWord w(2, 10, 20, -4096);  // word 6 = 81920, word 10 = -4096, word 7 = 0, word 11 = 0
  Dp dp({{kYatDpMatch, 0, 0}});
  OrvuScore out{};
  EXPECT_EQ(s.Run(w.grammar, w.align, dp, &out), qvORVU_OK);
  auto map = [](double s, double a, double b) {
    const double r = 20.0 * (std::trunc(s * a / 8192.0) + b);
    return static_cast<uint16_t>(std::min(100.0, std::floor((std::max(0.0, r) + 4096) / 8192)));
  };
  EXPECT_EQ(out.nOralScore, map(40960, 10779, -5389));
  EXPECT_EQ(out.nCorrectScore, map(4096 + 8192, 8192, 0));
  EXPECT_EQ(out.nRateScore, map(8192, 8192, 0));
  EXPECT_EQ(out.nFluencyScore, map(16384, 8192, 0));
}

TEST(YatSentScore, Failures) {
  const Scorer s(kFull);
  OneWord w(2, 10);
  Dp dp({{kYatDpMatch, 0, 0}});
  std::vector<YatPhoneClass> classes(1);
  const YatScoreScratch small{classes.data(), 1};
  const YatScoreUnit unit{w.align.data(), 2, kYatWholeText, nullptr};
  OrvuScore out{};
  const uint8_t* g = w.grammar.data();
  const uint32_t gn = static_cast<uint32_t>(w.grammar.size());
  EXPECT_EQ(YatGetScoreRes(&small, &s.table, &unit, &dp.result, g, gn, &out, nullptr), qvORVU_ERR_ARGUMENT);
  std::vector<YatPhoneClass> room(2);
  const YatScoreScratch scratch{room.data(), 2};
  EXPECT_EQ(YatGetScoreRes(&scratch, &s.table, &unit, &dp.result, g, gn, &out, nullptr), qvORVU_OK);
  EXPECT_EQ(YatGetScoreRes(&scratch, nullptr, &unit, &dp.result, g, gn, &out, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetScoreRes(&scratch, &s.table, &unit, nullptr, g, gn, &out, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetScoreRes(&scratch, &s.table, &unit, &dp.result, nullptr, gn, &out, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetScoreRes(&scratch, &s.table, &unit, &dp.result, g, gn, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetScoreRes(&scratch, &s.table, &unit, &dp.result, g, 100, &out, nullptr), qvORVU_ERR_ARGUMENT);
}

// What the notice receiver saw, and what it changes: the reject accuracy
// threshold in the coefficient block and word 10 in the feature record.
struct NoticeLog {
  std::vector<uint32_t> args;
  int32_t seenWord10 = 0;
  int32_t seenReject = 0;
};
int32_t ChangeOnNotice(void* user, void*, uint32_t code, uint32_t arg, void* data) {
  auto* log = static_cast<NoticeLog*>(user);
  if (code != kYatScoreNotice || data == nullptr) return 0;
  log->args.push_back(arg);
  if (arg == kYatScoreNoticeCoefs) {
    auto* c = static_cast<YatScoreCoefs*>(data);
    log->seenReject = c->word[15];
    c->word[15] = 9000;  // every accuracy below 1.1 now rejects
  } else {
    auto* f = static_cast<YatScoreFeatures*>(data);
    log->seenWord10 = f->word[10];
    f->word[10] = -2000;
  }
  return 0;
}

TEST(YatSentScore, NoticesCarryCoefficientsAndFeaturesAndAreReadBack) {
  Corvane::Evaluation::Testing::EvalCoreInstance inst;
  YatCore* core = inst.core();
  const auto savedFn = core->block.pfnNotify;
  void* savedUser = core->block.pUserData;
  NoticeLog log;
  core->block.pfnNotify = &ChangeOnNotice;
  core->block.pUserData = &log;
  YatSession session{};
  session.pInstance = inst.instance;

  const Scorer s(kFull);
  OneWord w(2, 10, 20, -4096);
  Dp dp({{kYatDpMatch, 0, 0}}, 8192, 8192);
  std::vector<YatPhoneClass> classes(2);
  const YatScoreScratch scratch{classes.data(), 2};
  const YatScoreUnit unit{w.align.data(), 2, kYatWholeText, &session};
  OrvuScore out{};
  YatScoreFeatures f{};
  EXPECT_EQ(YatGetScoreRes(&scratch, &s.table, &unit, &dp.result, w.grammar.data(),
                           static_cast<uint32_t>(w.grammar.size()), &out, &f),
            qvORVU_REJECT);
  EXPECT_EQ(log.args, (std::vector<uint32_t>{kYatScoreNoticeCoefs, kYatScoreNoticeSentFeatures}));
  EXPECT_EQ(log.seenReject, 4096);
  EXPECT_EQ(log.seenWord10, -4096);
  EXPECT_EQ(out.nPitchDtwScore, 2000);
  EXPECT_EQ(f.word[10], -2000);

  core->block.pfnNotify = savedFn;
  core->block.pUserData = savedUser;
}

// ---- Chapter form ----------------------------------------------------------

OrvuCode Chapter(const Scorer& s, const std::vector<uint8_t>& g, const std::vector<Scoring::YatAlignEntry>& a,
                 int32_t accuracy, OrvuScore* out, YatScoreFeatures* f = nullptr) {
  const YatScoreUnit unit{a.data(), static_cast<uint16_t>(a.size()), kYatWholeText, nullptr};
  return YatGetChapterScoreRes(g.data(), static_cast<uint32_t>(g.size()), &unit, accuracy, &s.table, out, f);
}

TEST(YatChapterScore, DurationPenaltyOnePointPerHalfFrame) {
  // Oral model 2.5 -> 50 before the penalty.
  const std::vector<Term> models[4] = {{{15, 20480}}, {}, {}, {}};
  const Scorer s(models, kYatScoreTableChapter);
  const struct {
    uint16_t frames;
    uint16_t oral;
  } cases[] = {{10, 50}, {15, 50}, {16, 48}, {7, 50}, {6, 48}, {40, 0}, {1, 38}};
  for (const auto& c : cases) {
    OneWord w(3, c.frames);
    OrvuScore out{9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(Chapter(s, w.grammar, w.align, 8192, &out), qvORVU_OK) << c.frames;
    EXPECT_EQ(out.nOralScore, c.oral) << c.frames;
    EXPECT_EQ(out.nCorrectScore, 9);
    EXPECT_EQ(out.nFluencyScore, 9);
    EXPECT_EQ(out.nRateScore, 9);
    EXPECT_EQ(out.nRhythmDtwScore, 0);
    EXPECT_EQ(out.nPitchDtwScore, 0);
    EXPECT_EQ(out.nRateDtwScore, 0);
  }
}

TEST(YatChapterScore, FeaturesWithTheSentenceEndMark) {
  // Sentences "ab" and "c": a(10) b(10) pause(6, -8192) c(12) pause(4) c'...
  // The pause after b follows a sentence's last phone: not counted.
  const std::vector<Term> models[4] = {{{15, 20480}}, {}, {}, {}};
  const Scorer s(models, kYatScoreTableChapter);
  const std::vector<uint8_t> g = Grammar({{2}, {1, 1}});
  const auto a = Align({{0, 0, 30, 0}, {20, 0, 10, -8192}, {20, 1, 10, -32768}, {50, 0, 6, -8192}, {20, 2, 12, 0},
                        {50, 0, 4, -4096}, {20, 3, 8, -16384}, {0, 0, 50, 0}});
  OrvuScore out{};
  YatScoreFeatures f{};
  EXPECT_EQ(Chapter(s, g, a, 6000, &out, &f), qvORVU_OK);
  EXPECT_EQ(f.word[0], (40 << 13) / 4);
  EXPECT_EQ(f.word[1], (40 << 13) / 44);  // 50 frames walked, 6 taken off
  EXPECT_EQ(f.word[2], (3 << 13) / 4);    // all but -32768 are above -24576
  EXPECT_EQ(f.word[3], 6000);
  EXPECT_EQ(f.word[4], (-8192 - 32768 + 0 - 16384) / 4);
  EXPECT_EQ(f.word[5], (6 * -8192 + 4 * -4096) / 4);
  // 50 x multiplier of 6000 (table entry (6000 - 1638) >> 6 = 68), then
  // 10 frames per phone: no penalty.
  EXPECT_EQ(out.nOralScore, static_cast<uint16_t>(std::floor(50 * std::round(8192 * std::sqrt(0.2 + 68 / 128.0)) / 8192)));
}

TEST(YatChapterScore, EmptyUnitRejectAndFailures) {
  const std::vector<Term> models[4] = {{{15, 20480}}, {}, {}, {}};
  const Scorer s(models, kYatScoreTableChapter);
  OrvuScore out{9, 9, 9, 9, 9, 9, 9};
  const std::vector<uint8_t> g = Grammar({{2}});
  EXPECT_EQ(Chapter(s, g, {}, 8192, &out), kYatScoreNoEntry);
  EXPECT_EQ(out.nOralScore, 9);
  EXPECT_EQ(out.nRateDtwScore, 9);
  const struct {
    int32_t score;
    int32_t accuracy;
    OrvuCode code;
  } cases[] = {{-40960, 4096, qvORVU_OK}, {-40961, 8192, qvORVU_REJECT}, {0, 4095, qvORVU_REJECT}};
  for (const auto& c : cases) {
    OneWord w(2, 10, 20, c.score);
    EXPECT_EQ(Chapter(s, w.grammar, w.align, c.accuracy, &out), c.code) << c.score << " " << c.accuracy;
  }
  OneWord w(2, 10);
  const YatScoreUnit unit{w.align.data(), 2, kYatWholeText, nullptr};
  EXPECT_EQ(YatGetChapterScoreRes(nullptr, 0, &unit, 8192, &s.table, &out, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetChapterScoreRes(w.grammar.data(), static_cast<uint32_t>(w.grammar.size()), &unit, 8192, nullptr,
                                  &out, nullptr),
            qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGetChapterScoreRes(w.grammar.data(), static_cast<uint32_t>(w.grammar.size()), &unit, 8192, &s.table,
                                  nullptr, nullptr),
            qvORVU_ERR_ARGUMENT);
}

}  // namespace
