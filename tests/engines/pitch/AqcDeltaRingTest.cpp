// The delta ring against a double-precision model of the regression with
// the sequence's ends repeated: the callback's delay, the flush and the
// raw values passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engines/pitch/AqcDeltaRing.h"

namespace Corvane::Engines {
namespace {

struct Seen {
  float value;
  float delta;
  float acceleration;
  float raw;
};

// Reads index 0 of each array, the single value per frame this ring is set up for, and copies it
// out during the call. `user` must be the `std::vector<Seen>` set in `ring.user`.
int32_t Record(const AqcDeltaSlot* slot, void* user) {
  static_cast<std::vector<Seen>*>(user)->push_back(
      Seen{slot->staticValue[0], slot->delta[0], slot->acceleration[0], slot->raw[0]});
  return 7;  // ignored
}

// Sums k * (s[t+k] - s[t-k]) for k = 1, 2 with indices clamped to the ends, then divides by 2 * (1
// + 4) = 10. For {0, 10} at t = 0 this gives (10 + 2 * 10) / 10 = 3.
std::vector<double> Regression(const std::vector<double>& s) {
  const auto n = static_cast<int64_t>(s.size());
  std::vector<double> d(s.size());
  for (int64_t t = 0; t < n; ++t) {
    double sum = 0.0;
    for (int64_t k = 1; k <= 2; ++k) {
      sum += static_cast<double>(k) * (s[static_cast<size_t>(std::min(t + k, n - 1))] -
                                       s[static_cast<size_t>(std::max<int64_t>(t - k, 0))]);
    }
    d[static_cast<size_t>(t)] = sum / 10.0;
  }
  return d;
}

TEST(AqcDeltaRing, RegressionDelayAndFlush) {
  // Lengths 1 to 4 end before any frame is due, so the flush alone delivers them; 9 fills the
  // ring's nine slots once, and 10 and 40 wrap around.
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 9u, 10u, 40u}) {
    std::mt19937 generator(n);
    std::uniform_real_distribution<double> hz(80.0, 450.0);
    std::vector<double> values(n);
    std::vector<float> raws(n);
    for (uint32_t i = 0; i < n; ++i) {
      // Rounded to float first, so the model starts from exactly the value pushed and the check of
      // `value` below can be exact.
      values[i] = static_cast<double>(static_cast<float>(hz(generator)));
      raws[i] = static_cast<float>(i) / 64.0f;
    }
    AqcDeltaRing ring;
    ASSERT_EQ(AqcDeltaInit(&ring, nullptr), 0);
    std::vector<Seen> seen;
    ring.callback = Record;
    ring.user = &seen;
    for (uint32_t i = 0; i < n; ++i) {
      // A delta needs two later frames and an acceleration two later deltas, hence the delay of 2
      // + 2: push i = 4 delivers frame 0.
      AqcDeltaPush(&ring, static_cast<float>(values[i]), raws[i]);
      // A frame reaches the callback four pushes later.
      EXPECT_EQ(seen.size(), i + 1 >= 5 ? i + 1 - 4 : 0u) << n << " push " << i;
    }
    AqcDeltaFlush(&ring);
    ASSERT_EQ(seen.size(), n);
    const std::vector<double> delta = Regression(values);
    // The second pass repeats the end deltas, not deltas of a further extended signal.
    const std::vector<double> acceleration = Regression(delta);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(seen[i].value, static_cast<float>(values[i])) << n << " frame " << i;
      EXPECT_EQ(seen[i].raw, raws[i]);
      EXPECT_NEAR(seen[i].delta, delta[i], 1e-4) << n << " frame " << i;
      EXPECT_NEAR(seen[i].acceleration, acceleration[i], 1e-4) << n << " frame " << i;
    }
    EXPECT_EQ(ring.oldest, 0);
    EXPECT_EQ(ring.write, 0);
    EXPECT_EQ(ring.deltaPosition, 0);
    EXPECT_EQ(ring.accelerationPosition, 0);
    // After the flush the ring starts afresh: a second sequence does not
    // see the first.
    seen.clear();
    // A constant sequence has zero slopes, so a value left over from the first one would show as a
    // non-zero delta.
    for (int32_t i = 0; i < 3; ++i) AqcDeltaPush(&ring, 100.0f, 0.5f);
    AqcDeltaFlush(&ring);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
      EXPECT_EQ(s.delta, 0.0f);
      EXPECT_EQ(s.acceleration, 0.0f);
    }
  }
}

TEST(AqcDeltaRing, InitSetsTheConstantsAndNoCallback) {
  AqcDeltaRing ring;
  ASSERT_EQ(AqcDeltaInit(&ring, nullptr), 0);
  EXPECT_EQ(ring.valueCountMinus1, 0);
  EXPECT_EQ(ring.arraysPerSlot, 4);
  EXPECT_EQ(ring.deltaHalfWindow, 2);
  EXPECT_EQ(ring.accelerationHalfWindow, 2);
  EXPECT_EQ(ring.slotCount, 9);
  // Twice the sum of squares over a half-window of 2: 2 * (1 + 4).
  EXPECT_EQ(ring.deltaDenominator, 10.0f);
  EXPECT_EQ(ring.accelerationDenominator, 10.0f);
  EXPECT_EQ(ring.callback, nullptr);
  // Without a callback pushes and the flush run quietly.
  for (int32_t i = 0; i < 20; ++i) AqcDeltaPush(&ring, 1.0f, 1.0f);
  AqcDeltaFlush(&ring);
  EXPECT_EQ(AqcDeltaInit(nullptr, nullptr), 1);
}

}  // namespace
}  // namespace Corvane::Engines
