// Parts of the acoustic trainer (tools/acoustic):
//   - state mixtures: a single Gaussian is the frames' mean and population
//     variance (a long-double model written here), held at the floor; a
//     mixture asked for two Gaussians of frames drawn from two distant
//     Gaussians of known weights, means and variances recovers them within
//     five standard errors of their estimates; the mixture density is the
//     log of the weighted sum of normal densities (the formula evaluated
//     here in long double);
//   - the corpus list: rows and labels as read, and malformed lists and
//     label lines refused with the file named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "tools/acoustic/CorpusList.h"
#include "tools/acoustic/StateMixture.h"

namespace Tools = Corvane::Tools;

namespace {

constexpr uint32_t kDims = Tools::kMixtureDims;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

using Frame = std::vector<int16_t>;

std::vector<Tools::FrameRef> Refs(const std::vector<Frame>& frames) {
  std::vector<Tools::FrameRef> refs;
  for (const Frame& f : frames) refs.push_back(f.data());
  return refs;
}

Tools::MixtureVector Floor(double v) {
  Tools::MixtureVector f;
  f.fill(v);
  return f;
}

TEST(StateMixture, OneGaussianIsTheFramesMeanAndVarianceAboveTheFloor) {
  // Dimension d of frame i: (i * (d + 3)) % 17 - 8 + d, and dimension 5
  // constant (its variance 0 falls to the floor).
  std::vector<Frame> frames;
  for (int32_t i = 0; i < 23; ++i) {
    Frame f(kDims);
    for (int32_t d = 0; d < static_cast<int32_t>(kDims); ++d) f[d] = static_cast<int16_t>((i * (d + 3)) % 17 - 8 + d);
    f[5] = 40;
    frames.push_back(f);
  }
  const double floor = 1.5;
  const Tools::DiagGaussian g = Tools::FitGaussian(Refs(frames), Floor(floor));
  for (uint32_t d = 0; d < kDims; ++d) {
    long double sum = 0, squares = 0;
    for (const Frame& f : frames) sum += f[d];
    const long double mean = sum / frames.size();
    for (const Frame& f : frames) squares += (f[d] - mean) * (f[d] - mean);
    const long double variance = std::max<long double>(floor, squares / frames.size());
    EXPECT_NEAR(g.mean[d], static_cast<double>(mean), 1e-9) << d;
    EXPECT_NEAR(g.variance[d], static_cast<double>(variance), 1e-9 * static_cast<double>(variance)) << d;
  }
  EXPECT_EQ(g.variance[5], floor);
  // Asked for one Gaussian, the mixture is that Gaussian.
  const Tools::StateMixture m = Tools::FitStateMixture(Refs(frames), 1, Floor(floor));
  ASSERT_EQ(m.gaussians.size(), 1u);
  EXPECT_NEAR(m.gaussians[0].weight, 1.0, 1e-12);
}

TEST(StateMixture, TwoDistantGaussiansAreRecovered) {
  // Weights 0.3 / 0.7; means 40 standard deviations apart in every
  // dimension; standard deviations 20 and 35.
  const double weight[2] = {0.3, 0.7};
  const double sigma[2] = {20.0, 35.0};
  auto meanOf = [](uint32_t k, uint32_t d) { return k == 0 ? -700.0 + 10.0 * d : 900.0 - 5.0 * d; };
  std::mt19937_64 random(20261227u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const uint32_t n = 4000;
  std::vector<Frame> frames;
  uint32_t drawn[2] = {0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = uniform(random) < weight[0] ? 0 : 1;
    ++drawn[k];
    Frame f(kDims);
    for (uint32_t d = 0; d < kDims; ++d)
      f[d] = static_cast<int16_t>(std::lround(meanOf(k, d) + sigma[k] * normal(random)));
    frames.push_back(f);
  }
  const Tools::StateMixture m = Tools::FitStateMixture(Refs(frames), 2, Floor(1.0));
  ASSERT_EQ(m.gaussians.size(), 2u);
  // The Gaussian whose first mean is lower is component 0.
  const bool swapped = m.gaussians[0].mean[0] > m.gaussians[1].mean[0];
  for (uint32_t k = 0; k < 2; ++k) {
    const Tools::DiagGaussian& g = m.gaussians[swapped ? 1 - k : k];
    // Weight: binomial standard error over n draws.
    EXPECT_NEAR(g.weight, weight[k], 5.0 * std::sqrt(weight[k] * (1 - weight[k]) / n)) << k;
    for (uint32_t d = 0; d < kDims; ++d) {
      // Rounding to integers adds 1/12 to the variance.
      const double variance = sigma[k] * sigma[k] + 1.0 / 12.0;
      EXPECT_NEAR(g.mean[d], meanOf(k, d), 5.0 * std::sqrt(variance / drawn[k])) << k << " " << d;
      EXPECT_NEAR(g.variance[d], variance, 5.0 * variance * std::sqrt(2.0 / drawn[k])) << k << " " << d;
    }
  }
}

TEST(StateMixture, DensityIsTheLogOfTheWeightedNormalSum) {
  Tools::StateMixture m;
  for (uint32_t k = 0; k < 3; ++k) {
    Tools::DiagGaussian g;
    g.weight = k == 0 ? 0.5 : 0.25;
    for (uint32_t d = 0; d < kDims; ++d) {
      g.mean[d] = 3.0 * k + 0.25 * d;
      g.variance[d] = 2.0 + k + 0.1 * d;
    }
    g.Prepare();
    m.gaussians.push_back(g);
  }
  const struct {
    int16_t base;
    int16_t step;
  } points[] = {{0, 0}, {3, 0}, {6, 1}, {-4, 2}, {12, -1}};
  for (const auto& p : points) {
    Frame x(kDims);
    for (uint32_t d = 0; d < kDims; ++d) x[d] = static_cast<int16_t>(p.base + p.step * static_cast<int32_t>(d % 3));
    long double sum = 0;
    for (const Tools::DiagGaussian& g : m.gaussians) {
      long double log = std::log(static_cast<long double>(g.weight));
      for (uint32_t d = 0; d < kDims; ++d) {
        const long double z = x[d] - g.mean[d];
        log -= 0.5L * std::log(2 * kPi * g.variance[d]) + z * z / (2 * g.variance[d]);
      }
      sum += std::exp(log);
    }
    EXPECT_NEAR(m.LogDensity(x.data()), static_cast<double>(std::log(sum)), 1e-9) << p.base << " " << p.step;
  }
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(CorpusList, ReadsRowsAndLabels) {
  TempDir dir;
  WriteText(dir.path() + "/train.tsv", "r1\twav/r1.wav\tlab/r1.lab\tvoice-a\tThe cat sat.\n");
  std::filesystem::create_directories(dir.path() + "/lab");
  WriteText(dir.path() + "/lab/r1.lab", "0.0000 0.1200 0\n0.1200 0.2050 26\n0.2050 0.3000 49\n");
  std::vector<Tools::CorpusReading> readings;
  std::string error;
  ASSERT_TRUE(Tools::ReadCorpusList(dir.path(), &readings, &error)) << error;
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].id, "r1");
  EXPECT_EQ(readings[0].wav, dir.path() + "/wav/r1.wav");
  EXPECT_EQ(readings[0].voice, "voice-a");
  EXPECT_EQ(readings[0].text, "The cat sat.");
  ASSERT_EQ(readings[0].segments.size(), 3u);
  EXPECT_EQ(readings[0].segments[1].code, 26);
  EXPECT_DOUBLE_EQ(readings[0].segments[1].start, 0.12);
  EXPECT_DOUBLE_EQ(readings[0].segments[2].end, 0.3);
}

TEST(CorpusList, RefusesMalformedListsAndLabels) {
  const struct {
    const char* what;
    const char* list;
    const char* labels;
    const char* named;
  } cases[] = {
      {"four fields", "r1\twav/r1.wav\tlab/r1.lab\tvoice\n", "0.0 0.1 0\n", "train.tsv:1"},
      {"missing label file", "r1\twav/r1.wav\tlab/none.lab\tvoice\ttext\n", "0.0 0.1 0\n", "none.lab"},
      {"code 1 (not a label code)", "r1\tw\tlab/r1.lab\tv\tt\n", "0.0 0.1 0\n0.1 0.2 1\n", "r1.lab:2"},
      {"code 50", "r1\tw\tlab/r1.lab\tv\tt\n", "0.0 0.1 50\n", "r1.lab:1"},
      {"end before start", "r1\tw\tlab/r1.lab\tv\tt\n", "0.3 0.1 2\n", "r1.lab:1"},
      {"missing code", "r1\tw\tlab/r1.lab\tv\tt\n", "0.0 0.1\n", "r1.lab:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/lab");
    WriteText(dir.path() + "/train.tsv", c.list);
    WriteText(dir.path() + "/lab/r1.lab", c.labels);
    std::vector<Tools::CorpusReading> readings;
    std::string error;
    EXPECT_FALSE(Tools::ReadCorpusList(dir.path(), &readings, &error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
