// The fixed-point logarithm: its table against std::log, its exact
// values, a bit-exact model of its steps, and its error bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "engines/runtime/FixLog.h"
#include "engines/runtime/FixLogTable.h"
#include "engines/runtime/FixedPoint.h"

namespace Corvane::Engines {
namespace {

TEST(FixLogTable, EntriesAreRoundedLnOnePlusIOver1024InQ15) {
  for (int32_t i = 0; i < kFixLogTableSize; ++i) {
    const double exact = 32768.0 * std::log1p(i / 1024.0);
    EXPECT_EQ(kFixLogMantissaQ15[i], static_cast<int32_t>(std::lround(exact))) << i;
  }
  const std::vector<std::pair<int32_t, int32_t>> listed = {
      {0, 0}, {1, 32}, {2, 64}, {100, 3053}, {512, 13286}, {1023, 22697}};
  for (const auto& [index, value] : listed) EXPECT_EQ(kFixLogMantissaQ15[index], value);
}

TEST(FixLog, ExactValuesAtTheEdges) {
  struct Case {
    uint32_t x;
    int8_t q;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {1, 0, 0},
      {65536, 16, 0},
      {2, 0, 2907270},
      {0, 0, 0},  // 0 is taken as 1
      {0x80000000u, 31, 0},
      {4, 1, 2907270},
      {1, 1, -2907270},
      {3, 0, 2907270 + 13286 * 128},  // mantissa 1.5: index 512
      {UINT32_MAX, 0, 31 * 2907270 + 22697 * 128},
      {1, -128, 128 * 2907270},
      {0x80000000u, 127, -96 * 2907270},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RtFixLog(c.x, c.q), c.result) << c.x << ", q " << static_cast<int32_t>(c.q);
  }
}

TEST(FixLog, ZeroIsTakenAsOneForEveryQ) {
  for (int32_t q = -128; q <= 127; ++q) {
    EXPECT_EQ(RtFixLog(0, static_cast<int8_t>(q)), RtFixLog(1, static_cast<int8_t>(q))) << q;
  }
}

// The steps as written: normalise by shifting, truncate the index, combine
// in 64 bits (the result must fit 32).
int64_t ModelFixLog(uint32_t x, int32_t q) {
  uint64_t v = x == 0 ? 1 : x;
  int32_t s = 0;
  while (v < 0x80000000u) {
    v *= 2;
    ++s;
  }
  const int64_t index = static_cast<int64_t>((v - 0x80000000u) / 2097152);  // bits 30..21
  return int64_t{31 - q - s} * 2907270 + int64_t{kFixLogMantissaQ15[index]} * 128;
}

// Against the model bit for bit, and against double-precision ln within the
// bound that its construction gives: the truncated index loses at most
// ln(1 + 1/1024) = 0.000976 nat (4094 units of 2^-22), the rounding of the
// table and of 2907270 adds at most 78 either way, so the difference lies in
// (-4194, +80].
TEST(FixLog, MatchesTheModelAndStaysWithinTheBoundOfLn) {
  std::mt19937 random(42);
  for (int32_t n = 0; n < 100000; ++n) {
    // Spread x over every magnitude, not only over the large values.
    const uint32_t bits = 1 + random() % 32;
    uint32_t x = static_cast<uint32_t>(random()) >> (32 - bits);
    if (x == 0) x = 1;
    const auto q = static_cast<int8_t>(static_cast<int32_t>(random() % 256) - 128);
    const int32_t got = RtFixLog(x, q);
    ASSERT_EQ(got, ModelFixLog(x, q)) << x << ", q " << static_cast<int32_t>(q);
    const double exact = (std::log(static_cast<double>(x)) - q * std::log(2.0)) * 4194304.0;
    const double difference = got - exact;
    ASSERT_GT(difference, -4194.0) << x << ", q " << static_cast<int32_t>(q);
    ASSERT_LE(difference, 80.0) << x << ", q " << static_cast<int32_t>(q);
  }
}

TEST(FixedPoint, ShiftLeftQMultipliesNegativeValues) {
  const std::vector<std::tuple<int32_t, uint32_t, int32_t>> cases = {
      {-3, 4, -48}, {3, 4, 48}, {-1, 30, -1073741824}, {0, 30, 0}, {-5, 0, -5}};
  for (const auto& [value, shift, result] : cases) EXPECT_EQ(ShiftLeftQ(value, shift), result);
}

}  // namespace
}  // namespace Corvane::Engines
