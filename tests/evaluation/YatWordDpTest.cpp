// The word alignment: the edge cases worked out by hand (equal sequences,
// an empty recognised sequence, one extra item, both ties, the run lengths
// of the confidence-weighted mode), a learner repeating one word far more
// often than the reference has words, the failures; and every pair of
// sequences of up to 4 items over a 3-item alphabet against an exhaustive
// enumeration of all alignments, with the gains written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/scoring/YatMulQ13.h"
#include "evaluation/scoring/YatWordDp.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Scoring;
using Corvane::Evaluation::Testing::EvalCoreInstance;

namespace {

constexpr int32_t kPlain = 0;
constexpr int32_t kWeighted = kYatDpConfidenceWeighted;

struct DpRun {
  OrvuCode code = 0;
  YatWordDpResult result{};
  std::vector<YatWordDpEntry> entries;
};

// Aligns into a buffer of exactly ref + rec entries followed by guard
// entries that must stay untouched.
DpRun Align(EvalCoreInstance& inst, const std::vector<uint16_t>& ref, const std::vector<uint16_t>& rec,
          const std::vector<int32_t>& conf, int32_t mode) {
  constexpr uint16_t kGuard = 0xBEEF;
  const size_t capacity = ref.size() + rec.size();
  std::vector<YatWordDpEntry> buffer(capacity + 4, YatWordDpEntry{kGuard, kGuard, kGuard});
  YatWordDpRequest request{ref.data(), static_cast<uint32_t>(ref.size()), rec.data(),
                           static_cast<uint32_t>(rec.size()), conf.data(), mode};
  DpRun run;
  run.result.entries = buffer.data();
  run.code = YatWordDpAlign(&request, &run.result, inst.core());
  for (size_t k = capacity; k < buffer.size(); ++k) {
    EXPECT_EQ(buffer[k].kind, kGuard) << "entry written beyond ref + rec";
  }
  run.entries.assign(buffer.begin(), buffer.begin() + run.result.count);
  EXPECT_EQ(inst.Live(), 0);
  return run;
}

std::vector<uint16_t> Kinds(const DpRun& run) {
  std::vector<uint16_t> kinds;
  for (const YatWordDpEntry& e : run.entries) kinds.push_back(e.kind);
  return kinds;
}

bool SameEntries(const std::vector<YatWordDpEntry>& a, const std::vector<YatWordDpEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].kind != b[k].kind || a[k].word != b[k].word || a[k].refWord != b[k].refWord) return false;
  }
  return true;
}

TEST(YatWordDp, EdgeCasesWorkedByHand) {
  struct Case {
    const char* name;
    std::vector<uint16_t> ref;
    std::vector<uint16_t> rec;
    std::vector<int32_t> conf;
    int32_t mode;
    std::vector<YatWordDpEntry> entries;
    int32_t accuracy;
    uint16_t ratio;
  };
  const Case cases[] = {
      {"equal, confidence 0, plain", {4, 5, 6}, {4, 5, 6}, {0, 0, 0}, kPlain, {{0, 4, 0}, {0, 5, 0}, {0, 6, 0}}, 8192,
       8192},
      {"equal, confidence 0, weighted",
       {4, 5, 6},
       {4, 5, 6},
       {0, 0, 0},
       kWeighted,
       {{0, 4, 0}, {0, 5, 0}, {0, 6, 0}},
       8192,
       8192},
      {"empty recognised", {7, 8}, {}, {}, kWeighted, {{2, 7, 0}, {2, 8, 0}}, 0, 0},
      {"empty both", {}, {}, {}, kPlain, {}, 0, 0},
      {"only insertions, no reference", {}, {3, 3}, {0, -30000}, kWeighted, {{4, 3, 0}, {3, 3, 0}}, 0, 0},
      // (3 - 1) x 8192 / 3 = 5461; confidence 0 > -24576: a confident
      // insertion in the weighted mode, a plain one otherwise.
      {"one extra item, weighted",
       {1, 2, 3},
       {1, 2, 9, 3},
       {0, 0, 0, 0},
       kWeighted,
       {{0, 1, 0}, {0, 2, 0}, {4, 9, 0}, {0, 3, 0}},
       5461,
       8192},
      {"one extra item, plain",
       {1, 2, 3},
       {1, 2, 9, 3},
       {0, 0, 0, 0},
       kPlain,
       {{0, 1, 0}, {0, 2, 0}, {3, 9, 0}, {0, 3, 0}},
       5461,
       8192},
      {"a substitution", {1, 2}, {1, 5}, {0, 0}, kPlain, {{0, 1, 0}, {1, 5, 2}}, 4096, 4096},
      // Gain -16384 = MulQ13(-245821, 819) + 8192 at (1, 1): the diagonal,
      // upper and left scores are all -16384, and equal upper and left
      // take the left move (a deletion), then the insertion from row 0.
      {"tie up = left takes the deletion", {6}, {6}, {-245821}, kPlain, {{3, 6, 0}, {2, 6, 0}}, -8192, 0},
      // ref {6}, rec {5, 6}: (1, 1) substitutes (-9830); at (2, 1) the
      // match gains MulQ13(-180265, 819) + 8192 = -9830, so the diagonal
      // (-8192 - 9830) equals the upper move (-9830 - 8192): insertion.
      {"tie diagonal = up takes the insertion",
       {6},
       {5, 6},
       {0, -180265},
       kPlain,
       {{1, 5, 6}, {3, 6, 0}},
       -8192,
       0},
      // A match gaining less than a deletion plus an insertion (-16384) is
      // given up: conf -819200 gains -81900 + 8192.
      {"a hopeless match becomes a deletion and an insertion",
       {6},
       {6},
       {-819200},
       kPlain,
       {{3, 6, 0}, {2, 6, 0}},
       -8192,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvalCoreInstance inst;
    const DpRun run = Align(inst, c.ref, c.rec, c.conf, c.mode);
    ASSERT_EQ(run.code, qvORVU_OK);
    EXPECT_TRUE(SameEntries(run.entries, c.entries)) << "got " << ::testing::PrintToString(Kinds(run));
    EXPECT_EQ(run.result.accuracy, c.accuracy);
    EXPECT_EQ(run.result.correctRatio, c.ratio);
  }
}

TEST(YatWordDp, RunLengthsWorkedByHand) {
  struct Case {
    std::vector<uint16_t> ref;
    std::vector<uint16_t> rec;
    std::vector<uint16_t> want;
  };
  const Case cases[] = {
      // Runs {1, 2} (broken by 9), 9 alone, {2, 3, 1}; factor (2 + 819) / 5
      // = 164.
      {{1, 2, 3, 1, 2}, {1, 2, 9, 2, 3, 1}, {328, 328, 0, 492, 492, 492}},
      // The run breaks on 3 at position 1; 3 is searched from the reference
      // start again and found at 2. Factor (1 + 819) / 3 = 273.
      {{1, 2, 3}, {1, 3}, {273, 273}},
      // A repeated word: each occurrence finds the first reference position
      // and its run of 1 breaks; factor (0 + 819) / 1.
      {{4}, {4, 4, 4}, {819, 819, 819}},
      // One run over 81 items: factor (40 + 819) / 81 = 10.
      {std::vector<uint16_t>(81, 7), std::vector<uint16_t>(81, 7), std::vector<uint16_t>(81, 810)},
      {{}, {1, 2}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> out(c.rec.size(), 0xAAAA);
    YatWordRunLengths(c.ref.data(), static_cast<uint32_t>(c.ref.size()), c.rec.data(),
                      static_cast<uint32_t>(c.rec.size()), out.data());
    EXPECT_EQ(out, c.want);
  }
}

TEST(YatWordDp, LongRepetitionFitsReferencePlusRecognised) {
  // One reference word read 40 times: one match and 39 insertions, more
  // than 20 entries per reference word.
  EvalCoreInstance inst;
  const std::vector<uint16_t> ref = {9};
  const std::vector<uint16_t> rec(40, 9);
  const std::vector<int32_t> conf(40, -40000);
  const DpRun run = Align(inst, ref, rec, conf, kWeighted);
  ASSERT_EQ(run.code, qvORVU_OK);
  ASSERT_EQ(run.result.count, 40);
  uint32_t matches = 0;
  for (const YatWordDpEntry& e : run.entries) matches += e.kind == kYatDpMatch ? 1 : 0;
  EXPECT_EQ(matches, 1u);
  EXPECT_EQ(run.result.accuracy, (1 - 39) * 8192);
}

TEST(YatWordDp, FailuresWriteNothing) {
  const std::vector<uint16_t> ref = {1, 2};
  const std::vector<uint16_t> rec = {1, 3};
  const std::vector<int32_t> conf = {0, 0};
  struct Case {
    const char* name;
    bool nullRequest, nullResult, nullCore, nullEntries, nullConf;
    int32_t mode;
    // 0: no allocation fails; k: the k-th allocation of the call fails.
    int64_t failAt;
    OrvuCode want;
  };
  const Case cases[] = {
      {"null request", true, false, false, false, false, kPlain, 0, qvORVU_ERR_ARGUMENT},
      {"null result", false, true, false, false, false, kPlain, 0, qvORVU_ERR_ARGUMENT},
      {"null core", false, false, true, false, false, kPlain, 0, qvORVU_ERR_ARGUMENT},
      {"null entries", false, false, false, true, false, kPlain, 0, qvORVU_ERR_ARGUMENT},
      {"null confidences", false, false, false, false, true, kPlain, 0, qvORVU_ERR_ARGUMENT},
      {"matrix refused", false, false, false, false, false, kPlain, 1, qvORVU_ERR_MEMORY},
      {"bonus array refused", false, false, false, false, false, kWeighted, 1, qvORVU_ERR_MEMORY},
      {"matrix refused after the bonus array", false, false, false, false, false, kWeighted, 2, qvORVU_ERR_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvalCoreInstance inst;
    std::vector<YatWordDpEntry> buffer(4, YatWordDpEntry{77, 77, 77});
    YatWordDpResult result{-5, 5, 5, c.nullEntries ? nullptr : buffer.data()};
    const YatWordDpRequest request{ref.data(), 2, rec.data(), 2, c.nullConf ? nullptr : conf.data(), c.mode};
    if (c.failAt > 0) inst.host.memory().FailAllocationAt(inst.host.memory().AllocationCalls() + c.failAt);
    EXPECT_EQ(YatWordDpAlign(c.nullRequest ? nullptr : &request, c.nullResult ? nullptr : &result,
                             c.nullCore ? nullptr : inst.core()),
              c.want);
    EXPECT_EQ(result.accuracy, -5);
    EXPECT_EQ(result.correctRatio, 5);
    EXPECT_EQ(result.count, 5);
    EXPECT_EQ(buffer[0].kind, 77);
    EXPECT_EQ(inst.Live(), 0);
  }
}

// The reference of the exhaustive check: gains as the alignment defines
// them, written here from the definition.
struct Reference {
  const std::vector<uint16_t>& ref;
  const std::vector<uint16_t>& rec;
  const std::vector<int32_t>& conf;
  int32_t mode;
  std::vector<uint16_t> bonus;

  // DpRun lengths by the definition: for each recognised position i not yet
  // in a run, the run from the first equal reference position.
  void MakeBonus() {
    bonus.assign(rec.size(), 0);
    size_t i = 0;
    while (i < rec.size()) {
      size_t j = 0;
      while (j < ref.size() && ref[j] != rec[i]) ++j;
      if (j == ref.size()) {
        ++i;
        continue;
      }
      size_t len = 1;
      while (i + len < rec.size() && j + len < ref.size() && rec[i + len] == ref[j + len]) ++len;
      for (size_t k = 0; k < len; ++k) bonus[i + k] = static_cast<uint16_t>(len);
      i += len;
    }
    const uint32_t n = static_cast<uint32_t>(ref.size());
    for (uint16_t& b : bonus) b = n == 0 ? 0 : static_cast<uint16_t>(b * ((n / 2 + 819) / n));
  }

  // sign(x y) floor(|x| |y| / 8192), exact.
  static int64_t Q13(int64_t x, int64_t y) {
    const int64_t m = ((x < 0 ? -x : x) * (y < 0 ? -y : y)) / 8192;
    return (x < 0) != (y < 0) ? -m : m;
  }

  int64_t Diagonal(size_t i, size_t j) const {
    if (rec[i] != ref[j]) return -9830;
    if (mode != kWeighted) return Q13(conf[i], 819) + 8192;
    const int64_t w = 8192 - static_cast<int64_t>(819 * (i + 1) / rec.size()) - bonus[i];
    return Q13(Q13(conf[i], w), 819) + 8192;
  }

  // The best score over every alignment from (i, j) to the end.
  int64_t Best(size_t i, size_t j) const {
    if (i == rec.size() && j == ref.size()) return 0;
    int64_t best = INT64_MIN;
    if (i < rec.size() && j < ref.size()) best = std::max(best, Diagonal(i, j) + Best(i + 1, j + 1));
    if (i < rec.size()) best = std::max(best, -8192 + Best(i + 1, j));
    if (j < ref.size()) best = std::max(best, -8192 + Best(i, j + 1));
    return best;
  }
};

std::vector<uint16_t> Sequence(uint32_t length, uint32_t code) {
  std::vector<uint16_t> s;
  for (uint32_t k = 0; k < length; ++k, code /= 3) s.push_back(static_cast<uint16_t>(1 + code % 3));
  return s;
}

TEST(YatWordDp, OptimalAgainstEveryAlignmentUpToFourItems) {
  EvalCoreInstance inst;
  // Confidences from a confident word to one near the replacement floor.
  const int32_t confidences[] = {0, 16384, -20000, -100000, -819200, -180265};
  for (int32_t mode : {kPlain, kWeighted}) {
    for (uint32_t nRef = 0; nRef <= 4; ++nRef) {
      for (uint32_t nRec = 0; nRec <= 4; ++nRec) {
        uint32_t refCodes = 1, recCodes = 1;
        for (uint32_t k = 0; k < nRef; ++k) refCodes *= 3;
        for (uint32_t k = 0; k < nRec; ++k) recCodes *= 3;
        for (uint32_t a = 0; a < refCodes; ++a) {
          for (uint32_t b = 0; b < recCodes; ++b) {
            const std::vector<uint16_t> ref = Sequence(nRef, a);
            const std::vector<uint16_t> rec = Sequence(nRec, b);
            std::vector<int32_t> conf;
            for (uint32_t k = 0; k < nRec; ++k) conf.push_back(confidences[(a + b + 2 * k) % 6]);
            SCOPED_TRACE(::testing::PrintToString(ref) + " / " + ::testing::PrintToString(rec) + " mode " +
                         std::to_string(mode));
            Reference model{ref, rec, conf, mode, {}};
            if (mode == kWeighted) model.MakeBonus();
            const DpRun run = Align(inst, ref, rec, conf, mode);
            ASSERT_EQ(run.code, qvORVU_OK);
            // Walk the entries: each must fit the sequences, and the path's
            // score must be the best of all alignments.
            size_t i = 0, j = 0;
            int64_t score = 0;
            uint32_t m = 0, s = 0, d = 0, ins = 0;
            for (const YatWordDpEntry& e : run.entries) {
              switch (e.kind) {
                case kYatDpMatch:
                  ASSERT_TRUE(i < nRec && j < nRef && rec[i] == ref[j] && e.word == ref[j] && e.refWord == 0);
                  score += model.Diagonal(i++, j++);
                  ++m;
                  break;
                case kYatDpSubstitution:
                  ASSERT_TRUE(i < nRec && j < nRef && rec[i] != ref[j] && e.word == rec[i] && e.refWord == ref[j]);
                  score += model.Diagonal(i++, j++);
                  ++s;
                  break;
                case kYatDpDeletion:
                  ASSERT_TRUE(j < nRef && e.word == ref[j] && e.refWord == 0);
                  ++j;
                  score -= 8192;
                  ++d;
                  break;
                case kYatDpInsertion:
                case kYatDpConfidentInsertion: {
                  ASSERT_TRUE(i < nRec && e.word == rec[i] && e.refWord == 0);
                  const bool confident = mode == kWeighted && conf[i] > -24576;
                  EXPECT_EQ(e.kind, confident ? kYatDpConfidentInsertion : kYatDpInsertion);
                  ++i;
                  score -= 8192;
                  ++ins;
                  break;
                }
                default:
                  FAIL() << "kind " << e.kind;
              }
            }
            ASSERT_EQ(i, nRec);
            ASSERT_EQ(j, nRef);
            EXPECT_EQ(score, model.Best(0, 0));
            EXPECT_EQ(m + s + d, nRef);
            EXPECT_EQ(m + s + ins, nRec);
            const int32_t wantRatio = nRef == 0 ? 0 : static_cast<int32_t>(m * 8192 / nRef);
            const int32_t signedRef = static_cast<int32_t>(nRef);
            const int32_t wantAccuracy =
                nRef == 0 ? 0 : (static_cast<int32_t>(m) - static_cast<int32_t>(ins)) * 8192 / signedRef;
            EXPECT_EQ(run.result.correctRatio, wantRatio);
            EXPECT_EQ(run.result.accuracy, wantAccuracy);
          }
        }
      }
    }
  }
}

TEST(YatMulQ13, RoundsTheMagnitudeAndKeepsWideProducts) {
  struct Case {
    int32_t x, y, want;
  };
  const Case cases[] = {
      {8192, 8192, 8192},
      {-16384, 7100, -14200},
      {-14200, 819, -1419},  // 11629800 / 8192 = 1419.7: toward zero
      {14200, -819, -1419},
      {-3, -3, 0},
      // 819200 x 8192 is 2^32.6: kept, not wrapped.
      {-819200, 8192, -819200},
      {INT32_MIN, INT32_MIN, INT32_MAX},
      {INT32_MIN, 8192, -INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(YatMulQ13(c.x, c.y), c.want) << c.x << " x " << c.y;
}

}  // namespace
