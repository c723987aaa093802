// The dither table: its statistics against the values of a sum of three
// uniform terms (standard deviation a, kurtosis 2.6, no correlation), and
// the scaling against an exact rational definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "evaluation/frontend/YatDitherTable.h"

using namespace Corvane::Evaluation;

namespace {

TEST(YatDitherTable, MomentsOfASumOfThreeUniformTerms) {
  const int16_t* table = YatDitherTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(YatDitherTable(), table);  // one table
  double sum = 0.0;
  for (uint32_t i = 0; i < kYatDitherTableSize; ++i) sum += table[i];
  const double n = kYatDitherTableSize;
  const double mean = sum / n;
  double m2 = 0.0, m4 = 0.0, lag1 = 0.0;
  for (uint32_t i = 0; i < kYatDitherTableSize; ++i) {
    const double d = table[i] - mean;
    m2 += d * d;
    m4 += d * d * d * d;
    if (i + 1 < kYatDitherTableSize) lag1 += d * (table[i + 1] - mean);
  }
  m2 /= n;
  m4 /= n;
  const double sd = std::sqrt(m2);
  EXPECT_LE(std::fabs(mean), 30.0);
  EXPECT_NEAR(sd, 6396.0, 63.96);
  EXPECT_NEAR(m4 / (m2 * m2), 2.60, 0.03);
  EXPECT_LT(std::fabs(lag1 / (n - 1) / m2), 0.005);
}

TEST(YatDitherTable, ScaledDistribution) {
  const int16_t* table = YatDitherTable();
  uint32_t histogram[17] = {};
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < kYatDitherTableSize; ++i) {
    // Exact definition: v * 935754577 / 2^41 truncated toward zero.
    const double exact = std::trunc(static_cast<double>(table[i]) * 935754577.0 / std::ldexp(1.0, 41));
    const int16_t d = YatDitherScaled(table[i]);
    if (exact == 0.0) {
      ++zeros;
      ASSERT_EQ(d, 1) << i;
    } else {
      ASSERT_EQ(d, static_cast<int16_t>(exact)) << i;
    }
    ASSERT_GE(exact, -8.0) << i;
    ASSERT_LE(exact, 8.0) << i;
    histogram[static_cast<int32_t>(exact) + 8] += 1;
  }
  const double n = kYatDitherTableSize;
  EXPECT_NEAR(100.0 * zeros / n, 27.1, 0.2);
  EXPECT_NEAR(100.0 * histogram[8 - 1] / n, 12.3, 0.2);
  EXPECT_NEAR(100.0 * histogram[8 + 1] / n, 12.3, 0.2);
}

TEST(YatDitherTable, ScalingAtItsEdges) {
  // 2^41 / 935754577 = 2349.9999996: 2349 is the largest magnitude that
  // scales to 0 (and so to +1), 2350 the first that scales to 1.
  struct Case {
    int16_t v;
    int16_t d;
  } cases[] = {{0, 1},     {2349, 1},   {-2349, 1},  {2350, 1},   {-2350, -1},  {4699, 1},  {4700, 2},
               {-4700, -2}, {18978, 8}, {-18885, -8}, {32767, 13}, {-32768, -13}};
  for (const Case& c : cases) EXPECT_EQ(YatDitherScaled(c.v), c.d) << c.v;
}

}  // namespace
