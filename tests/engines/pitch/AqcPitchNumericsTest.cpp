// The pitch tracker's transforms and sinc interpolation against direct
// double-precision computations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "engines/pitch/AqcPitchNumerics.h"

namespace Corvane::Engines {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> RandomSignal(uint32_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = uniform(generator);
  return x;
}

// The transform as its steps are defined, computing the twiddle factors by
// the trigonometric recurrence while it goes (angle steps from the
// single-precision 2 pi), to check the planned transform bit for bit.
void RecurrenceComplex(double* data, uint32_t complexCount, int32_t sign) {
  const uint32_t n = complexCount * 2;
  uint32_t j = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    if (j > i) {
      std::swap(data[i], data[j]);
      std::swap(data[i + 1], data[j + 1]);
    }
    uint32_t m = complexCount;
    while (m >= 2 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (uint32_t span = 2; span < n; span *= 2) {
    const double theta = sign * (6.2831854820251465 / span);
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (uint32_t m = 0; m < span; m += 2) {
      for (uint32_t i = m; i < n; i += 2 * span) {
        const uint32_t k = i + span;
        const double tr = wr * data[k] - wi * data[k + 1];
        const double ti = wr * data[k + 1] + wi * data[k];
        data[k] = data[i] - tr;
        data[k + 1] = data[i + 1] - ti;
        data[i] += tr;
        data[i + 1] += ti;
      }
      const double old = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + old * wpi + wi;
    }
  }
}

void RecurrenceReal(double* data, uint32_t n, int32_t sign) {
  const double c1 = 0.5;
  const double c2 = sign == 1 ? -0.5 : 0.5;
  const double theta = sign * (6.2831854820251465 / n);
  if (sign == 1) RecurrenceComplex(data, n / 2, 1);
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (uint32_t k = 1; k < n / 4; ++k) {
    const uint32_t i1 = 2 * k;
    const uint32_t i2 = i1 + 1;
    const uint32_t i3 = n - i1;
    const uint32_t i4 = i3 + 1;
    const double h1r = c1 * (data[i1] + data[i3]);
    const double h1i = c1 * (data[i2] - data[i4]);
    const double h2r = -c2 * (data[i2] + data[i4]);
    const double h2i = c2 * (data[i1] - data[i3]);
    data[i1] = h1r + wr * h2r - wi * h2i;
    data[i2] = h1i + wr * h2i + wi * h2r;
    data[i3] = h1r - wr * h2r + wi * h2i;
    data[i4] = -h1i + wr * h2i + wi * h2r;
    const double old = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + old * wpi + wi;
  }
  const double first = data[0];
  if (sign == 1) {
    data[0] = first + data[1];
    data[1] = first - data[1];
  } else {
    data[0] = c1 * (first + data[1]);
    data[1] = c1 * (first - data[1]);
    RecurrenceComplex(data, n / 2, -1);
  }
}

TEST(AqcPitchNumerics, PlannedTransformIsTheRecurrenceBitForBit) {
  for (uint32_t n : {4u, 16u, 1024u}) {
    for (int32_t sign : {1, -1}) {
      std::vector<double> ours = RandomSignal(n, n + 1);
      std::vector<double> model = ours;
      AqcRealTransform(ours.data(), n, sign);
      RecurrenceReal(model.data(), n, sign);
      for (uint32_t j = 0; j < n; ++j) ASSERT_EQ(ours[j], model[j]) << n << " " << sign << " " << j;
    }
  }
}

TEST(AqcPitchNumerics, TwoPiIsTheSinglePrecisionValue) { EXPECT_EQ(kAqcTwoPiSingle, 6.2831854820251465); }

// Forward: the packed layout holds the DC and Nyquist sums in elements 0
// and 1 and each bin's magnitude matches a direct DFT.
TEST(AqcPitchNumerics, ForwardRealTransformMatchesDirectDft) {
  for (uint32_t n : {8u, 64u, 1024u}) {
    const std::vector<double> x = RandomSignal(n, n);
    std::vector<double> packed = x;
    AqcRealTransform(packed.data(), n, 1);
    double dc = 0.0;
    double nyquist = 0.0;
    for (uint32_t j = 0; j < n; ++j) {
      dc += x[j];
      nyquist += (j % 2 == 0 ? 1.0 : -1.0) * x[j];
    }
    // The angle steps come from the single-precision 2 pi (2.8e-8 too large
    // relative), which moves each bin by up to that times pi per stage
    // (log2 n stages) times the largest possible bin, the sum of |x|.
    double absSum = 0.0;
    for (double v : x) absSum += std::fabs(v);
    const double tolerance = 2.8e-8 * kPi * std::log2(static_cast<double>(n)) * absSum;
    EXPECT_NEAR(packed[0], dc, 1e-9) << n;
    EXPECT_NEAR(packed[1], nyquist, 1e-9) << n;
    for (uint32_t k = 1; k < n / 2; ++k) {
      double re = 0.0;
      double im = 0.0;
      for (uint32_t j = 0; j < n; ++j) {
        re += x[j] * std::cos(2.0 * kPi * k * j / n);
        im += x[j] * std::sin(2.0 * kPi * k * j / n);
      }
      EXPECT_NEAR(packed[2 * k], re, tolerance) << n << " bin " << k;
      EXPECT_NEAR(std::fabs(packed[2 * k + 1]), std::fabs(im), tolerance) << n << " bin " << k;
    }
  }
}

// Forward, power spectrum, inverse gives n/2 times the circular
// autocorrelation: the 2/n of the inverse is left out.
TEST(AqcPitchNumerics, PowerSpectrumRoundTripIsScaledAutocorrelation) {
  const uint32_t n = 1024;
  std::vector<double> x = RandomSignal(n, 7);
  for (uint32_t j = 550; j < n; ++j) x[j] = 0.0;
  std::vector<double> d = x;
  AqcRealTransform(d.data(), n, 1);
  d[0] *= d[0];
  d[1] *= d[1];
  for (uint32_t i = 2; i < n; i += 2) {
    d[i] = d[i] * d[i] + d[i + 1] * d[i + 1];
    d[i + 1] = 0.0;
  }
  AqcRealTransform(d.data(), n, -1);
  double lag0 = 0.0;
  for (uint32_t j = 0; j < n; ++j) lag0 += x[j] * x[j];
  // Within 1e-7 of lag 0: the single-precision 2 pi of the angle steps.
  for (uint32_t lag = 0; lag < n; lag += 7) {
    double direct = 0.0;
    for (uint32_t j = 0; j < n; ++j) direct += x[j] * x[(j + lag) % n];
    EXPECT_NEAR(d[lag] / (n / 2), direct, 1e-7 * lag0) << lag;
  }
}

TEST(AqcPitchNumerics, InverseUndoesForwardUpToHalfLength) {
  const uint32_t n = 256;
  const std::vector<double> x = RandomSignal(n, 3);
  std::vector<double> d = x;
  AqcRealTransform(d.data(), n, 1);
  AqcRealTransform(d.data(), n, -1);
  for (uint32_t j = 0; j < n; ++j) EXPECT_NEAR(d[j] / (n / 2), x[j], 1e-12) << j;
}

// Depth 30 reproduces a slow band-limited cosine between its samples; the
// ends, integer positions and the shallow depths near the ends.
TEST(AqcPitchNumerics, SincInterpolation) {
  const int32_t count = 551;
  std::vector<double> cosine(count);
  for (int32_t k = 0; k < count; ++k) cosine[k] = std::cos(2.0 * kPi * 0.05 * k + 0.3);
  for (double position = 100.05; position < 450.0; position += 0.37) {
    EXPECT_NEAR(AqcSincInterpolate(cosine.data(), count, position, 30), std::cos(2.0 * kPi * 0.05 * position + 0.3),
                1e-3)
        << position;
  }
  std::vector<double> square(count);
  for (int32_t k = 0; k < count; ++k) square[k] = static_cast<double>(k) * k;
  struct Case {
    double position;
    double expected;
  };
  const Case cases[] = {
      {-3.0, 0.0},                 // before the table: the first value
      {600.0, 550.0 * 550.0},      // after it: the last
      {17.0, 289.0},               // an integer position: the table value
      {0.25, 0.25},                // depth 1: linear between 0 and 1
      {549.5, (549.0 * 549.0 + 550.0 * 550.0) / 2},  // depth 1 at the other end
      {1.3, 1.69},                 // depth 2: the parabola through 0, 1, 4 is exact
      {548.6, 548.6 * 548.6},      // depth 2 at the other end
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(AqcSincInterpolate(square.data(), count, c.position, 30), c.expected, 1e-9) << c.position;
  }
  // Depth 0 (maxDepth 0) takes the nearest value.
  EXPECT_EQ(AqcSincInterpolate(square.data(), count, 10.4, 0), 100.0);
  EXPECT_EQ(AqcSincInterpolate(square.data(), count, 10.6, 0), 121.0);
}

}  // namespace
}  // namespace Corvane::Engines
