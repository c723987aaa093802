// The fixed-point mixture classifier: the Gaussian score bit for bit
// against a 64-bit model of its steps (outliers included), the Q13 log-add
// and whole classes against double-precision log-sum-exp, the decision
// (K = 1, the threshold's edges, the analytic model's flip) and the frame
// vector at the buffer's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engines/vad/VadLogAddTable.h"
#include "engines/vad/VadMixture.h"
#include "tools/vadimage/VadImageWriter.h"

namespace Corvane::Engines {
namespace {

constexpr double kQ13 = 8192.0;

// floor(a / b) for b > 0, written without shifts.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The score's steps in 64 bits: t = floor((x - mean) * precision / 2^15),
// acc = constant - sum t^2, score = floor(acc / 2) held in
// [kVadScoreFloor, INT32_MAX].
int32_t ModelScore(const VadGaussian& g, const int16_t* x) {
  int64_t acc = g.constant;
  for (uint32_t d = 0; d < kVadMixtureDims; ++d) {
    const int64_t t = FloorDiv((int64_t{x[d]} - g.mean[d]) * g.precision[d], 32768);
    acc -= t * t;
  }
  const int64_t score = FloorDiv(acc, 2);
  return static_cast<int32_t>(std::clamp<int64_t>(score, kVadScoreFloor, INT32_MAX));
}

// The same steps on 32-bit words that wrap (what the fault would compute).
int32_t WrappingScore(const VadGaussian& g, const int16_t* x) {
  uint32_t acc = static_cast<uint32_t>(g.constant);
  for (uint32_t d = 0; d < kVadMixtureDims; ++d) {
    const int32_t t = static_cast<int32_t>(FloorDiv((int64_t{x[d]} - g.mean[d]) * g.precision[d], 32768));
    acc -= static_cast<uint32_t>(t) * static_cast<uint32_t>(t);
  }
  return static_cast<int32_t>(acc) >> 1;
}

// ln(e^a + e^b) of two Q13 scores, in Q13, in double.
double ExactLogAdd(double a, double b) {
  const double hi = std::max(a, b);
  const double lo = std::min(a, b);
  return hi + kQ13 * std::log1p(std::exp(-(hi - lo) / kQ13));
}

VadGaussian RandomGaussian(std::mt19937& random) {
  std::uniform_int_distribution<int32_t> value(INT16_MIN, INT16_MAX);
  VadGaussian g{};
  g.constant = static_cast<int32_t>(random());
  for (uint32_t d = 0; d < kVadMixtureDims; ++d) {
    g.mean[d] = static_cast<int16_t>(value(random));
    g.precision[d] = static_cast<int16_t>(value(random));
  }
  return g;
}

// A model laid out as the loader gives it: classes of states of Gaussians.
// The state list runs backwards so that a class's list entries and its
// states' positions differ.
struct TestModel {
  std::vector<VadMixtureClass> classes;
  std::vector<uint16_t> stateList;
  std::vector<VadMixtureState> states;
  std::vector<VadGaussian> gaussians;

  // `layout[c][s]` Gaussians in state s of class c, from `source` in order.
  TestModel(const std::vector<std::vector<uint32_t>>& layout, const std::vector<VadGaussian>& source) {
    uint32_t stateTotal = 0;
    for (const auto& c : layout) stateTotal += static_cast<uint32_t>(c.size());
    states.resize(stateTotal);
    uint32_t position = 0;
    for (const auto& c : layout) {
      classes.push_back({position, static_cast<uint32_t>(c.size())});
      for (uint32_t count : c) {
        const uint32_t stateNumber = stateTotal - 1 - position;
        stateList.push_back(static_cast<uint16_t>(stateNumber));
        states[stateNumber] = {static_cast<uint32_t>(gaussians.size()), count};
        for (uint32_t i = 0; i < count; ++i) gaussians.push_back(source.at(gaussians.size()));
        ++position;
      }
    }
  }
  VadMixtureModel View() const {
    return {static_cast<uint32_t>(classes.size()), classes.data(), stateList.data(),
            static_cast<uint32_t>(stateList.size()), states.data(), static_cast<uint32_t>(states.size()),
            gaussians.data(), static_cast<uint32_t>(gaussians.size())};
  }
};

TEST(VadLogAddTable, EntriesAreTheTruncatedCorrectionAtEachQuarterNatMiddle) {
  for (int32_t d = 0; d < kVadLogAddTableSize; ++d) {
    const double exact = kQ13 * std::log1p(std::exp(-(d + 0.5) / 4.0));
    EXPECT_EQ(kVadLogAddTableQ13[d], static_cast<int32_t>(std::floor(exact))) << d;
  }
  EXPECT_EQ(kVadLogAddTableQ13[0], 5182);
  EXPECT_EQ(kVadLogAddTableQ13[15], 168);
}

TEST(VadGaussianScore, MatchesTheModelOfItsStepsBitForBit) {
  std::mt19937 random(19);
  std::uniform_int_distribution<int32_t> value(INT16_MIN, INT16_MAX);
  for (int32_t n = 0; n < 20000; ++n) {
    VadGaussian g = RandomGaussian(random);
    // Every fourth Gaussian near its frames with small precisions, so that
    // scores away from the floor are covered as well as outliers.
    int16_t x[kVadMixtureDims];
    for (uint32_t d = 0; d < kVadMixtureDims; ++d) {
      if (n % 4 == 0) {
        g.precision[d] = static_cast<int16_t>(value(random) / 64);
        x[d] = static_cast<int16_t>(std::clamp<int32_t>(g.mean[d] + value(random) / 16, INT16_MIN, INT16_MAX));
      } else {
        x[d] = static_cast<int16_t>(value(random));
      }
    }
    ASSERT_EQ(VadGaussianScore(g, x), ModelScore(g, x)) << n;
  }
}

TEST(VadGaussianScore, ExactValuesAtTheEdges) {
  struct Case {
    const char* name;
    int32_t constant;
    int16_t x0, mean0, precision0;
    int32_t score;
  };
  const std::vector<Case> cases = {
      {"constant only", -100000, 5, 0, 0, -50000},
      {"odd negative constant rounds down", -5, 0, 0, 0, -3},
      {"largest constant", INT32_MAX, 0, 0, 0, 1073741823},
      {"smallest constant", INT32_MIN, 0, 0, 0, -1073741824},
      // (x - m) * p = -3 * 32767 = -98301; >> 15 gives -3 (toward minus
      // infinity), t^2 = 9.
      {"negative t rounds down", 0, -3, 0, 32767, -5},
      // (x - m) * p = 3 * 32767 = 98301; >> 15 gives 2, t^2 = 4.
      {"positive t rounds down", 0, 3, 0, 32767, -2},
      {"full-scale t", 0, INT16_MAX, INT16_MIN, INT16_MIN, kVadScoreFloor},
  };
  for (const Case& c : cases) {
    VadGaussian g{};
    g.constant = c.constant;
    g.mean[0] = c.mean0;
    g.precision[0] = c.precision0;
    int16_t x[kVadMixtureDims] = {};
    x[0] = c.x0;
    EXPECT_EQ(VadGaussianScore(g, x), c.score) << c.name;
    EXPECT_EQ(ModelScore(g, x), c.score) << c.name;
  }
}

// A frame at the far rail of one dimension: t = -65535, t^2 = 4294836225,
// which a 32-bit accumulator takes as -131071 and so adds 131071 to the
// score. In 64 bits the frame is as bad as a frame can be.
TEST(VadGaussianScore, AnOutlierThatWrapsIn32BitsScoresAtTheFloor) {
  struct Case {
    int32_t constant;
    uint32_t wildDims;
  };
  for (const Case& c : std::vector<Case>{{-200000, 1}, {0, 1}, {-200000, 2}, {-1000, 16}}) {
    VadGaussian g{};
    g.constant = c.constant;
    int16_t x[kVadMixtureDims] = {};
    for (uint32_t d = 0; d < c.wildDims; ++d) {
      x[d] = INT16_MAX;
      g.mean[d] = INT16_MIN;
      g.precision[d] = INT16_MIN;
    }
    // The same Gaussian at its mean: the best this Gaussian can score.
    int16_t atMean[kVadMixtureDims] = {};
    for (uint32_t d = 0; d < kVadMixtureDims; ++d) atMean[d] = g.mean[d];
    const int32_t best = VadGaussianScore(g, atMean);
    EXPECT_EQ(best, c.constant >> 1);
    EXPECT_GT(WrappingScore(g, x), kVadScoreFloor / 2) << "the case must wrap into a plausible score";
    EXPECT_EQ(VadGaussianScore(g, x), kVadScoreFloor) << c.wildDims;
  }
}

// Each log-add against ln(e^a + e^g): within 1/16 nat (512 Q13 units) for
// every difference (a quarter-nat step seen from its middle, at a slope of
// at most 1/2, plus the truncation of the table), and from 4 nats on within
// the correction left out there, ln(1 + e^-4) = 0.01815 nat.
TEST(VadLogAdd, StaysWithinASixteenthOfANatOfTheExactSum) {
  const double bound = kQ13 / 16.0;
  const double beyond = kQ13 * std::log1p(std::exp(-4.0));
  const std::vector<int32_t> bases = {0, -123457, 1000000, kVadScoreFloor, kVadScoreFloor + 1, -1073741824,
                                      INT32_MAX - 60000};
  for (int32_t base : bases) {
    double worst = 0;
    for (int64_t difference = 0; difference <= 60000; ++difference) {
      const int64_t other64 = int64_t{base} + (base > 0 ? -difference : difference);
      const int32_t other = static_cast<int32_t>(other64);
      const double exact = ExactLogAdd(base, other);
      for (const auto& [a, g] : {std::pair{base, other}, std::pair{other, base}}) {
        const double error = std::fabs(VadLogAdd(a, g) - exact);
        worst = std::max(worst, error);
        // 1e-6: the double reference's own rounding near 2^31.
        ASSERT_LE(error, bound + 1e-6) << "a " << a << " g " << g;
        if (difference >= 32768) {
          ASSERT_LE(error, beyond + 1e-6) << "a " << a << " g " << g;
        }
      }
    }
    // The bound is not loose by a wide margin: the worst case lies near a
    // difference of 0, 8192 ln 2 - 5182 = 496.
    EXPECT_GT(worst, 480.0) << base;
  }
}

TEST(VadLogAdd, EdgesOfThe32BitRange) {
  struct Case {
    const char* name;
    int32_t a, g, result;
  };
  const std::vector<Case> cases = {
      {"equal at the top saturates", INT32_MAX, INT32_MAX, INT32_MAX},
      {"whole range apart, larger second", INT32_MIN, INT32_MAX, INT32_MAX},
      {"whole range apart, larger first", INT32_MAX, INT32_MIN, INT32_MAX},
      {"two floors", kVadScoreFloor, kVadScoreFloor, kVadScoreFloor + 5182},
      {"index 15", 0, 15 * 2048 + 2047, 15 * 2048 + 2047 + 168},
      {"index 16", 0, 16 * 2048, 16 * 2048},
      // With eight-bit steps index 1 (0.03 nat) would read the half-nat
      // correction 4285 instead of the first step's 5182.
      {"first quarter nat", 1000, 0, 1000 + 5182},
  };
  for (const Case& c : cases) EXPECT_EQ(VadLogAdd(c.a, c.g), c.result) << c.name;
}

// A class of G Gaussians, spread over states and log-added one by one, lies
// within G/16 nat of the log-sum-exp of its Gaussians' scores.
TEST(VadClassScore, ClassOfGGaussiansWithinGSixteenthsOfANat) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> spread(-40000, 40000);  // within +-5 nats
  std::uniform_int_distribution<int32_t> feature(-3000, 3000);
  const std::vector<std::vector<uint32_t>> layouts = {{1}, {2}, {1, 2}, {3, 2}, {4, 4}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6}};
  for (const auto& layout : layouts) {
    uint32_t total = 0;
    for (uint32_t count : layout) total += count;
    std::vector<VadGaussian> gaussians(total);
    for (VadGaussian& g : gaussians) {
      g.constant = -2000000 + spread(random);
      for (uint32_t d = 0; d < kVadMixtureDims; ++d) {
        g.mean[d] = static_cast<int16_t>(feature(random));
        g.precision[d] = 200;
      }
    }
    const TestModel model({layout}, gaussians);
    const VadMixtureModel view = model.View();
    for (int32_t frame = 0; frame < 200; ++frame) {
      int16_t x[kVadMixtureDims];
      for (int16_t& v : x) v = static_cast<int16_t>(feature(random));
      double hi = -1e300;
      std::vector<double> scores;
      for (const VadGaussian& g : gaussians) {
        scores.push_back(ModelScore(g, x));
        hi = std::max(hi, scores.back());
      }
      double sum = 0;
      for (double s : scores) sum += std::exp((s - hi) / kQ13);
      const double exact = hi + kQ13 * std::log(sum);
      const double error = std::fabs(VadClassScore(view, 0, x) - exact);
      ASSERT_LE(error, total * kQ13 / 16.0) << "G " << total << " frame " << frame;
    }
  }
}

TEST(VadClassScore, ClassWithoutGaussiansScoresTheFloor) {
  const TestModel model({{}, {0}}, {});
  int16_t x[kVadMixtureDims] = {};
  EXPECT_EQ(VadClassScore(model.View(), 0, x), kVadScoreFloor);
  EXPECT_EQ(VadClassScore(model.View(), 1, x), kVadScoreFloor);
}

// One Gaussian per class without precisions: every class scores its
// constant / 2, so the decision's edges can be placed exactly.
std::vector<VadGaussian> Constants(const std::vector<int32_t>& constants) {
  std::vector<VadGaussian> gaussians;
  for (int32_t c : constants) {
    VadGaussian g{};
    g.constant = c;
    gaussians.push_back(g);
  }
  return gaussians;
}

TEST(VadClassifyFrame, AcceptsWhenTheSpeechClassLeadsTheBestOtherByTheThreshold) {
  struct Case {
    const char* name;
    std::vector<int32_t> constants;  // one Gaussian per class, the last speech
    int32_t threshold;
    bool accepted;
  };
  const std::vector<Case> cases = {
      // Scores -1000, -3000 (best -1000), speech -400: lead 600.
      {"lead equals threshold", {-2000, -6000, -800}, 600, true},
      {"lead one short", {-2000, -6000, -800}, 601, false},
      {"best is the larger other class", {-6000, -2000, -800}, 601, false},
      // Scores -400 (best) and speech -1000: lead -600.
      {"negative threshold reached", {-800, -2000}, -600, true},
      {"negative threshold missed", {-800, -2000}, -599, false},
      {"speech below best, threshold 0", {-800, -2000}, 0, false},
      // best + threshold passes 2^31: a wrapped sum would accept.
      {"threshold beyond the top", {2000000000, -2000000000}, 2000000000, false},
      // K = 1: best stays the floor. -1000 >= floor + t exactly when
      // t <= 2013264920.
      {"one class, lead to the floor reached", {-2000}, 2013264920, true},
      {"one class, lead to the floor missed", {-2000}, 2013264921, false},
      {"one class, floor + threshold below the bottom", {-2000}, -2000000000, true},
      {"one class, lowest constant, threshold 0", {INT32_MIN}, 0, true},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<uint32_t>> layout(c.constants.size(), std::vector<uint32_t>{1});
    const TestModel model(layout, Constants(c.constants));
    int16_t x[kVadMixtureDims] = {};
    EXPECT_EQ(VadClassifyFrame(model.View(), x, c.threshold), c.accepted) << c.name;
  }
}

TEST(VadClassifyFrame, OneClassComparesAgainstTheFloor) {
  const TestModel model({{1}}, Constants({-2000}));
  int16_t x[kVadMixtureDims] = {};
  const int32_t lead = VadClassScore(model.View(), 0, x) - kVadScoreFloor;
  EXPECT_EQ(lead, -1000 - kVadScoreFloor);
  EXPECT_TRUE(VadClassifyFrame(model.View(), x, lead));
  EXPECT_FALSE(VadClassifyFrame(model.View(), x, lead + 1));
}

// The analytic model (precision only on c0): the speech class takes over
// where 0.5 (C1 - (k (c - m1))^2) - 0.5 (C0 - (k (c - m0))^2) reaches the
// threshold, k = precision / 2^15. The fixed-point classifier flips within
// one unit of c0 of that level, solved here in double by bisection.
TEST(VadClassifyFrame, AnalyticModelFlipsWithinOneUnitOfTheSolvedLevel) {
  const Tools::VadAnalyticModel analytic = Tools::VadAnalyticDefaults();
  VadGaussian nonSpeech{};
  nonSpeech.constant = analytic.constant0;
  nonSpeech.mean[0] = analytic.mean0;
  nonSpeech.precision[0] = analytic.precision0;
  VadGaussian speech{};
  speech.constant = analytic.constant1;
  speech.mean[0] = analytic.mean1;
  speech.precision[0] = analytic.precision1;
  const TestModel model({{1}, {1}}, {nonSpeech, speech});
  auto lead = [&](double c) {
    const double t0 = (c - analytic.mean0) * analytic.precision0 / 32768.0;
    const double t1 = (c - analytic.mean1) * analytic.precision1 / 32768.0;
    return 0.5 * (analytic.constant1 - t1 * t1) - 0.5 * (analytic.constant0 - t0 * t0);
  };
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> other(INT16_MIN, INT16_MAX);
  for (int32_t threshold : {0, 4000, 6000, 8000, -4000, 100000}) {
    double lo = analytic.mean0;
    double hi = analytic.mean1 + 20000.0;
    ASSERT_LT(lead(lo), threshold);
    ASSERT_GT(lead(hi), threshold);
    for (int32_t i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (lead(mid) < threshold ? lo : hi) = mid;
    }
    const double level = lo;
    // Scanning c0 upwards over the whole range: rejected below, accepted
    // above, one flip within a unit of the level.
    int32_t firstAccepted = INT32_MIN;
    bool previous = false;
    int32_t flips = 0;
    for (int32_t c = analytic.mean0; c <= INT16_MAX; ++c) {
      int16_t x[kVadMixtureDims];
      for (int16_t& v : x) v = static_cast<int16_t>(other(random));
      x[0] = static_cast<int16_t>(c);
      const bool accepted = VadClassifyFrame(model.View(), x, threshold);
      if (accepted != previous) {
        ++flips;
        firstAccepted = c;
      }
      previous = accepted;
    }
    EXPECT_EQ(flips, 1) << threshold;
    // The flip lies between the last rejected and the first accepted value.
    const double flip = firstAccepted - 0.5;
    EXPECT_LE(std::fabs(flip - level), 1.0) << threshold << ": level " << level << ", first " << firstAccepted;
  }
}

TEST(VadFrameVector, OwnValuesThenTheNextFramesFirstThree) {
  std::vector<int16_t> frames(3 * kVadFrameValues);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(100 * (i / 13) + i % 13);
  struct Case {
    uint32_t count, index;
    std::vector<int16_t> tail;  // out[13..15]
  };
  const std::vector<Case> cases = {
      {3, 0, {100, 101, 102}},
      {3, 1, {200, 201, 202}},
      {3, 2, {200, 201, 202}},  // the last frame: its own first three
      {1, 0, {0, 1, 2}},        // a buffer of one frame
      {2, 1, {100, 101, 102}},
  };
  for (const Case& c : cases) {
    int16_t out[kVadMixtureDims];
    VadFrameVector(frames.data(), c.count, c.index, out);
    for (uint32_t d = 0; d < kVadFrameValues; ++d) {
      EXPECT_EQ(out[d], static_cast<int16_t>(100 * c.index + d)) << c.count << "/" << c.index << " d " << d;
    }
    for (uint32_t d = 0; d < 3; ++d) EXPECT_EQ(out[13 + d], c.tail[d]) << c.count << "/" << c.index << " d " << d;
  }
  int16_t out[kVadMixtureDims];
  for (int16_t& v : out) v = 77;
  VadFrameVector(frames.data(), 3, 3, out);  // no such frame
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace Corvane::Engines
