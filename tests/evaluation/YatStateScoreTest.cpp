// State scoring: the log-add table against its definition evaluated here in
// double precision, the scoring steps bit for bit against a small model of
// them written with explicit floor division, and the fixed-point result
// against a double-precision Gaussian mixture of the same quantised
// parameters within the stated bounds: each mixture's g within
// sum_d (2|v_d| + 1)/4 + 1 units (v_d the unfloored scaled difference),
// each log-add within 513 units of the exact log-sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "evaluation/decoder/YatStateScore.h"

using namespace Corvane::Evaluation;

namespace {

constexpr int32_t kFloor = INT32_MIN + 0x08000000;  // 0x88000000

// The table from its definition: 8192 ln(1 + exp(-(2i + 1)/8)), truncated.
int32_t TableValue(uint32_t i) {
  return static_cast<int32_t>(std::trunc(8192.0 * std::log1p(std::exp(-(2.0 * i + 1.0) / 8.0))));
}

// A set of `states` states over a flat mixture array, all in memory.
struct Set {
  std::vector<YatMixture> mixtures;
  std::vector<YatHmmState> states;
  YatModelSet set{};
  void Finish(uint8_t shift, uint16_t dimension = 39) {
    set.scoreShift = shift;
    set.dimension = dimension;
    set.mixtures = mixtures.empty() ? nullptr : mixtures.data();
    set.mixtureCount = static_cast<uint32_t>(mixtures.size());
    set.states = states.data();
    set.stateCount = static_cast<uint32_t>(states.size());
  }
};

int64_t FloorDiv(int64_t p, int64_t q) {
  int64_t r = p / q;
  if (p % q != 0 && p < 0) --r;
  return r;
}

// The scoring steps, written out: floor((x - mu) invstd / 2^k), squares,
// g = floor((c - sum) / 4), floored at the floor; log-add by the table.
int32_t ModelMixture(const YatMixture& m, const int16_t* x, uint32_t k, uint32_t dims) {
  int64_t sum = 0;
  for (uint32_t d = 0; d < dims; ++d) {
    const int64_t v = FloorDiv((int64_t{x[d]} - m.mean[d]) * m.invStd[d], int64_t{1} << k);
    sum += v * v;
  }
  const int64_t g = FloorDiv(int64_t{m.constant} - sum, 4);
  return g < kFloor ? kFloor : static_cast<int32_t>(g);
}
int32_t ModelLogAdd(int64_t acc, int64_t g) {
  const int64_t hi = acc > g ? acc : g;
  const int64_t diff = acc > g ? acc - g : g - acc;
  const int64_t i = diff / 2048;
  return static_cast<int32_t>(i < 16 ? hi + TableValue(static_cast<uint32_t>(i)) : hi);
}

TEST(YatLogAdd, TableValuesFromTheirDefinition) {
  // Both orders, the ends of each step, and the step past the table.
  const int32_t bases[] = {-8000000, 0, kFloor + 2048 * 20};
  for (int32_t base : bases) {
    for (uint32_t i = 0; i < 16; ++i) {
      for (int32_t within : {0, 1, 2047}) {
        const int32_t lower = base - static_cast<int32_t>(i) * 2048 - within;
        SCOPED_TRACE(testing::Message() << "base " << base << " step " << i << " +" << within);
        EXPECT_EQ(YatLogAdd(base, lower), base + TableValue(i));
        EXPECT_EQ(YatLogAdd(lower, base), base + TableValue(i));
      }
    }
    EXPECT_EQ(YatLogAdd(base, base - 16 * 2048), base);
    EXPECT_EQ(YatLogAdd(base - 16 * 2048, base), base);
  }
  EXPECT_EQ(TableValue(0), 5182);
  EXPECT_EQ(TableValue(15), 168);
}

// Each log-add within 513 units (half a table step, 1/16 nat, plus the
// truncation) of the exact log-sum, over every difference up to 6 nats.
TEST(YatLogAdd, WithinHalfAStepOfTheExactLogSum) {
  const int32_t base = -3000000;
  double worst = 0;
  for (int32_t diff = 0; diff <= 6 * 8192; ++diff) {
    const double exact = base + 8192.0 * std::log1p(std::exp(-diff / 8192.0));
    const double error = std::fabs(YatLogAdd(base, base - diff) - exact);
    ASSERT_LE(error, 513.0) << diff;
    ASSERT_EQ(YatLogAdd(base - diff, base), YatLogAdd(base, base - diff));
    worst = std::max(worst, error);
  }
  EXPECT_GT(worst, 256.0);  // the bound is nearly reached: it is not loose
}

TEST(YatLogAdd, TwoEqualScoresAddTheFirstEntry) {
  for (int32_t g : {-100000, -1, 0, 12345}) EXPECT_EQ(YatLogAdd(g, g), g + 5182);
  // Against the floor: a difference beyond 32 bits is taken in 64.
  EXPECT_EQ(YatLogAdd(kFloor, (1 << 29)), 1 << 29);
  EXPECT_EQ(YatLogAdd((1 << 29), kFloor), 1 << 29);
}

TEST(YatStateScore, AllZeroDifferencesScoreTheConstantQuartered) {
  struct Case {
    const char* what;
    int32_t constant;
    int32_t expected;
  } cases[] = {
      {"-100000", -100000, -25000},
      {"-7 floors to -2", -7, -2},
      {"-8193", -8193, -2049},
      {"0", 0, 0},
      {"INT32_MIN: still above the floor", INT32_MIN, INT32_MIN / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set s;
    YatMixture m{};
    m.constant = c.constant;
    for (uint32_t d = 0; d < 39; ++d) {
      m.mean[d] = static_cast<int16_t>(d * 100 - 500);
      m.invStd[d] = static_cast<uint16_t>(1000 + d);
    }
    YatMixture zeroInv = m;
    for (uint16_t& v : zeroInv.invStd) v = 0;
    s.mixtures = {m, zeroInv};
    s.states = {{1, 0, 0, 0}, {1, 0, 0, 1}};
    s.Finish(4);
    std::vector<int16_t> x(m.mean, m.mean + 39);
    // One mixture: the log-add from the floor leaves g.
    EXPECT_EQ(YatMixtureScore(&s.set, 0, x.data()), c.expected);
    EXPECT_EQ(YatStateScore(&s.set, 0, x.data()), c.expected);
    std::vector<int16_t> far(39, 32767);
    EXPECT_EQ(YatStateScore(&s.set, 1, far.data()), c.expected);
  }
}

TEST(YatStateScore, EmptyAndOutsideScoreTheFloor) {
  Set s;
  s.mixtures.resize(1);
  s.states = {{0, 0, 0, 0}, {1, 0, 0, 0}};
  s.Finish(0);
  std::vector<int16_t> x(39, 0);
  EXPECT_EQ(YatStateScore(&s.set, 0, x.data()), kFloor);
  EXPECT_EQ(YatStateScore(&s.set, 2, x.data()), kFloor);
  EXPECT_EQ(YatStateScore(nullptr, 1, x.data()), kFloor);
  EXPECT_EQ(YatStateScore(&s.set, 1, nullptr), kFloor);
  EXPECT_EQ(YatMixtureScore(&s.set, 1, x.data()), kFloor);
}

// The largest differences: (32767 - -32768) x 65535 ~ 2^32 before the shift;
// with shift 0 each square is ~2^48 and 39 of them wrap 32 bits (for
// some dimension counts to a positive value): the 64-bit sum clamps at the
// floor instead.
TEST(YatStateScore, HugeSumsClampAtTheFloor) {
  for (uint16_t dims : {3, 6, 12, 39}) {
    Set s;
    YatMixture m{};
    m.constant = -1;
    for (uint32_t d = 0; d < 39; ++d) {
      m.mean[d] = -32768;
      m.invStd[d] = 65535;
    }
    s.mixtures = {m, m};
    s.states = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    s.Finish(0, dims);
    std::vector<int16_t> x(39, 32767);
    SCOPED_TRACE(dims);
    EXPECT_EQ(YatMixtureScore(&s.set, 0, x.data()), kFloor);
    EXPECT_EQ(YatStateScore(&s.set, 0, x.data()), kFloor + 5182);  // floor log-added to floor
    EXPECT_LT(YatStateScore(&s.set, 1, x.data()), 0);
  }
  // A sum of exactly 2^32, which is 0 in 32 bits: g is -2^30, not 0.
  Set s;
  YatMixture m{};
  m.constant = 0;
  s.mixtures = {m};
  s.states = {{1, 0, 0, 0}};
  m.mean[0] = 0;
  m.invStd[0] = 1024;
  s.mixtures[0] = m;
  s.Finish(0, 3);
  std::vector<int16_t> x(39, 0);
  x[0] = 16384;  // 16384 x 1024 = 2^24, >> 8 = 2^16, squared 2^32
  EXPECT_EQ(YatMixtureScore(&s.set, 0, x.data()), -(int64_t{1} << 30));
}

TEST(YatStateScore, BitExactAgainstTheStepModel) {
  std::mt19937 rng(20261227);
  std::uniform_int_distribution<int32_t> value(-32768, 32767);
  std::uniform_int_distribution<int32_t> inv(0, 65535);
  std::uniform_int_distribution<int32_t> constant(-40000000, 0);
  for (uint8_t shift : {0, 3, 7, 12}) {
    for (uint16_t dims : {3, 39}) {
      Set s;
      for (uint32_t i = 0; i < 6; ++i) {
        YatMixture m{};
        m.constant = constant(rng);
        for (uint32_t d = 0; d < 39; ++d) {
          m.mean[d] = static_cast<int16_t>(value(rng) / 4);
          m.invStd[d] = static_cast<uint16_t>(inv(rng) >> (i % 4 * 4));
        }
        s.mixtures.push_back(m);
      }
      s.states = {{1, 0, 0, 0}, {3, 0, 0, 1}, {2, 0, 0, 4}, {6, 0, 0, 0}};
      s.Finish(shift, dims);
      for (uint32_t trial = 0; trial < 50; ++trial) {
        std::vector<int16_t> x(39);
        for (int16_t& v : x) v = static_cast<int16_t>(value(rng) / (trial % 2 ? 8 : 1));
        for (uint32_t st = 0; st < s.states.size(); ++st) {
          int32_t acc = kFloor;
          for (uint32_t j = 0; j < s.states[st].mixtureCount; ++j) {
            acc = ModelLogAdd(acc, ModelMixture(s.mixtures[s.states[st].firstMixture + j], x.data(), shift + 8u,
                                                dims));
          }
          ASSERT_EQ(YatStateScore(&s.set, st, x.data()), acc) << "shift " << int(shift) << " state " << st;
        }
      }
    }
  }
}

// Planted-model-like parameters (sigma ~ 500 units, means apart, frames
// near the means): the fixed-point score against the exact mixture
// log-likelihood of the same quantised parameters.
TEST(YatStateScore, WithinTheBoundsOfTheDoublePrecisionMixture) {
  std::mt19937 rng(7);
  std::normal_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int32_t> meanValue(-12000, 12000);
  std::uniform_int_distribution<int32_t> sigma(300, 700);
  double worstMixture = 0, worstState = 0;
  for (uint8_t shift : {0, 2, 5}) {
    const double scale = std::ldexp(1.0, shift + 8);
    Set s;
    for (uint32_t i = 0; i < 8; ++i) {
      YatMixture m{};
      m.constant = -20728 * 3 - static_cast<int32_t>(i) * 977;
      for (uint32_t d = 0; d < 39; ++d) {
        m.mean[d] = static_cast<int16_t>(meanValue(rng));
        // invstd such that (x - mu) invstd / 2^k is ~ sqrt(8192) per sigma.
        m.invStd[d] = static_cast<uint16_t>(std::lround(std::sqrt(8192.0) * scale / sigma(rng)));
      }
      s.mixtures.push_back(m);
    }
    s.states = {{1, 0, 0, 0}, {2, 0, 0, 1}, {3, 0, 0, 3}, {2, 0, 0, 6}};
    s.Finish(shift);
    for (uint32_t trial = 0; trial < 200; ++trial) {
      const uint32_t st = trial % 4;
      const YatHmmState& state = s.states[st];
      // A frame near one of the state's mixtures (or between two).
      const YatMixture& centre = s.mixtures[state.firstMixture + trial % state.mixtureCount];
      std::vector<int16_t> x(39);
      for (uint32_t d = 0; d < 39; ++d) {
        const double sd = std::sqrt(8192.0) * scale / std::max<double>(centre.invStd[d], 1);
        const double v = std::lround(centre.mean[d] + sd * unit(rng) * (trial % 3 == 0 ? 0.3 : 1.5));
        x[d] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
      }
      double sumExp = 0, maxExact = -1e300, bound = 0;
      std::vector<double> exact;
      for (uint32_t j = 0; j < state.mixtureCount; ++j) {
        const uint32_t mi = state.firstMixture + j;
        const YatMixture& m = s.mixtures[mi];
        double sq = 0, mixBound = 0;
        for (uint32_t d = 0; d < 39; ++d) {
          const double v = (double(x[d]) - m.mean[d]) * m.invStd[d] / scale;
          sq += v * v;
          mixBound += (2 * std::fabs(v) + 1) / 4;
        }
        mixBound += 1;
        const double g = (m.constant - sq) / 4;
        const int32_t fixed = YatMixtureScore(&s.set, mi, x.data());
        ASSERT_GT(g, kFloor);
        EXPECT_LE(std::fabs(fixed - g), mixBound) << "mixture " << mi;
        worstMixture = std::max(worstMixture, std::fabs(fixed - g) / mixBound);
        exact.push_back(g);
        maxExact = std::max(maxExact, g);
        bound = std::max(bound, mixBound);
      }
      for (double g : exact) sumExp += std::exp((g - maxExact) / 8192.0);
      const double logSum = maxExact + 8192.0 * std::log(sumExp);
      const double stateBound = bound + 513.0 * (state.mixtureCount - 1);
      const int32_t fixed = YatStateScore(&s.set, st, x.data());
      EXPECT_LE(std::fabs(fixed - logSum), stateBound) << "state " << st << " trial " << trial;
      worstState = std::max(worstState, std::fabs(fixed - logSum) / stateBound);
    }
  }
  // The bounds must not be vacuous for this data: errors use part of them.
  EXPECT_GT(worstMixture, 0.0);
  EXPECT_GT(worstState, 0.0);
}

}  // namespace
