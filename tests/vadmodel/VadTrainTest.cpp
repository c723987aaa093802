// The trainer of the voice-activity model: the conversion of fitted
// Gaussians to the image's fixed-point form against a double-precision
// evaluation of the mixture, the fit itself on data of a known mixture, the
// energy labels and the noisy copies.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engines/vad/VadMixture.h"
#include "tools/vadtrain/VadMixtureTrainer.h"
#include "tools/vadtrain/VadTrainCorpus.h"

namespace Corvane::Tools {
namespace {

constexpr uint32_t kDims = kVadTrainVectorValues;
constexpr double kQ13 = 8192.0;
const double kIdealPrecisionScale = std::sqrt(8192.0) * 32768.0;  // 2^21.5

Engines::VadGaussian Native(const VadImageGaussian& g) {
  Engines::VadGaussian out{};
  out.constant = g.constant;
  for (uint32_t d = 0; d < kDims; ++d) {
    out.mean[d] = g.mean[d];
    out.precision[d] = g.precision[d];
  }
  return out;
}

// How far the fixed-point score of `image` at x may lie from 8192 ln(w N(x))
// of `exact`, in Q13 units, from the steps of the score: per value,
// t = ((x - mean) p) >> 15 differs from the exact (x - m) p' / 32768 (p' =
// 2^21.5 / sqrt(v)) by at most e = |x - mean| |p - p'| / 32768 + |mean - m|
// p' / 32768 + 1 (the floor), so t^2 by e (2 |t'| + e); the constant is off
// by its rounding and by 8192 |ln(v' / v)| per value, v' = 2^43 / p^2; the
// halving floors once.
double ScoreBound(const VadTrainGaussian& exact, const VadImageGaussian& image, const int16_t* x) {
  double squares = 0;
  double constant = 0.5;
  for (uint32_t d = 0; d < kDims; ++d) {
    const double ideal = kIdealPrecisionScale / std::sqrt(exact.variance[d]);
    const double t = (x[d] - exact.mean[d]) * ideal / 32768.0;
    const double e = std::abs(x[d] - image.mean[d]) * std::abs(image.precision[d] - ideal) / 32768.0 +
                     std::abs(image.mean[d] - exact.mean[d]) * ideal / 32768.0 + 1.0;
    squares += e * (2 * std::abs(t) + e);
    constant += kQ13 * std::abs(std::log(VadTrainPrecisionVariance(image.precision[d]) / exact.variance[d]));
  }
  return (squares + constant) / 2 + 1;
}

VadTrainGaussian MakeGaussian(double weight, double meanBase, double varianceBase, uint32_t seed) {
  std::mt19937 rng(seed);
  VadTrainGaussian g;
  g.weight = weight;
  for (uint32_t d = 0; d < kDims; ++d) {
    g.mean[d] = meanBase + static_cast<double>(rng() % 2001) - 1000.0 + 0.37;
    g.variance[d] = varianceBase * (1.0 + static_cast<double>(rng() % 100) / 10.0);
  }
  return g;
}

TEST(VadTrainConversion, PrecisionsAtTheEdgesOfSixteenBits) {
  struct Case {
    double variance;
    int16_t precision;
  };
  // p = round(2^21.5 / sqrt(v)).
  const Case cases[] = {
      {kVadPrecisionVarianceFloor, 32767},  // 32766.50 rounds up: the floor's margin
      {8796093022208.0 / (1000.0 * 1000.0), 1000},
      {8796093022208.0 / (1000.4 * 1000.4), 1000},
      {8796093022208.0 / (1000.6 * 1000.6), 1001},
      {1e13, 1},    // 0.94: held at 1
      {1e15, 1},    // 0.09: held at 1, never 0
  };
  for (const Case& c : cases) {
    VadTrainGaussian g;
    g.weight = 1.0;
    for (double& v : g.variance) v = c.variance;
    const VadImageGaussian image = VadTrainToImage(g);
    EXPECT_EQ(image.precision[0], c.precision) << c.variance;
    EXPECT_EQ(image.precision[15], c.precision) << c.variance;
  }
  // Just under the floor the precision would leave 16 bits: held.
  VadTrainGaussian g;
  g.weight = 1.0;
  for (double& v : g.variance) v = 8000.0;
  EXPECT_EQ(VadTrainToImage(g).precision[3], 32767);
}

TEST(VadTrainConversion, ConstantIsTheLogNormOfTheRoundedPrecision) {
  // One Gaussian, x at its rounded mean: the score is the constant / 2, and
  // the constant is 16384 ln w - 8192 sum ln(2 pi 2^43 / p^2).
  VadTrainGaussian g = MakeGaussian(0.25, 0.0, 20000.0, 7);
  const VadImageGaussian image = VadTrainToImage(g);
  double expected = 16384.0 * std::log(0.25);
  for (uint32_t d = 0; d < kDims; ++d) {
    const double p = image.precision[d];
    expected -= kQ13 * std::log(2 * M_PI * 8796093022208.0 / (p * p));
  }
  EXPECT_NEAR(image.constant, expected, 0.5);
  int16_t x[kDims];
  for (uint32_t d = 0; d < kDims; ++d) x[d] = image.mean[d];
  EXPECT_EQ(Engines::VadGaussianScore(Native(image), x), image.constant >> 1);
}

TEST(VadTrainConversion, FixedPointScoreFollowsTheDoubleDensity) {
  // Gaussians from narrow (at the variance floor) to wide, weights from 1 to
  // 1e-4; vectors near the mean and several deviations out.
  struct Case {
    double weight;
    double meanBase;
    double varianceBase;
  };
  const Case cases[] = {
      {1.0, 0.0, kVadPrecisionVarianceFloor},
      {0.5, -3000.0, 40000.0},
      {0.125, 15000.0, 1e6},
      {1e-4, -20000.0, 3e7},
  };
  std::mt19937 rng(11);
  uint32_t seed = 100;
  for (const Case& c : cases) {
    const VadTrainGaussian g = MakeGaussian(c.weight, c.meanBase, c.varianceBase, seed++);
    const VadImageGaussian image = VadTrainToImage(g);
    for (int trial = 0; trial < 2000; ++trial) {
      int16_t x[kDims];
      const double spread = 0.25 * (trial % 16);  // up to 3.75 deviations
      for (uint32_t d = 0; d < kDims; ++d) {
        const double u = static_cast<double>(rng()) / 4294967296.0 * 2.0 - 1.0;
        x[d] = static_cast<int16_t>(
            std::clamp(std::nearbyint(g.mean[d] + spread * u * std::sqrt(g.variance[d])), -32768.0, 32767.0));
      }
      const double reference = kQ13 * VadTrainLogDensity(g, x);
      const int32_t score = Engines::VadGaussianScore(Native(image), x);
      ASSERT_NEAR(score, reference, ScoreBound(g, image, x)) << "weight " << c.weight << " trial " << trial;
    }
  }
}

TEST(VadTrainConversion, ClassScoreFollowsTheDoubleMixture) {
  // A fitted mixture of 6 Gaussians: the log-added class score lies within
  // the Gaussians' worst bound plus G/16 nat of ln(sum w N) in double.
  std::mt19937 rng(5);
  VadTrainData data;
  for (int i = 0; i < 6000; ++i) {
    const double centre = (i % 3) * 4000.0 - 4000.0;
    for (uint32_t d = 0; d < kDims; ++d) {
      const double u = static_cast<double>(rng()) / 4294967296.0 - 0.5;
      data.push_back(static_cast<int16_t>(std::nearbyint(centre + d * 100 + u * 3000.0 * (1 + d % 3))));
    }
  }
  VadEmSettings settings;
  settings.gaussianCount = 6;
  settings.emIterations = 15;
  settings.seed = 3;
  const VadTrainMixture mixture = VadTrainFitMixture(data, settings);
  ASSERT_EQ(mixture.gaussians.size(), 6u);
  std::vector<Engines::VadGaussian> gaussians;
  std::vector<VadImageGaussian> images;
  for (const auto& g : mixture.gaussians) {
    images.push_back(VadTrainToImage(g));
    gaussians.push_back(Native(images.back()));
  }
  const Engines::VadMixtureState state{0, 6};
  const uint16_t stateList[1] = {0};
  const Engines::VadMixtureClass cls{0, 1};
  const Engines::VadMixtureModel model{1, &cls, stateList, 1, &state, 1, gaussians.data(), 6};
  for (size_t i = 0; i < data.size() / kDims; i += 7) {
    const int16_t* x = &data[i * kDims];
    double bound = 0;
    for (size_t k = 0; k < images.size(); ++k) bound = std::max(bound, ScoreBound(mixture.gaussians[k], images[k], x));
    bound += 6.0 / 16.0 * kQ13;
    ASSERT_NEAR(Engines::VadClassScore(model, 0, x), kQ13 * VadTrainMixtureLogDensity(mixture, x), bound) << i;
  }
}

TEST(VadTrainFit, RecoversAKnownMixture) {
  // Two well separated Gaussians, weights 0.3 and 0.7, variances 10^5 and
  // 4 x 10^5 (uniform values of those variances: the fit needs only the
  // first two moments); 20000 vectors give means within 5 standard errors.
  std::mt19937 rng(9);
  VadTrainData data;
  const int count = 20000;
  for (int i = 0; i < count; ++i) {
    const bool second = (i % 10) >= 3;
    const double mean = second ? 6000.0 : -6000.0;
    const double sd = second ? std::sqrt(4e5) : std::sqrt(1e5);
    for (uint32_t d = 0; d < kDims; ++d) {
      const double u = static_cast<double>(rng()) / 4294967296.0 * 2.0 - 1.0;
      data.push_back(static_cast<int16_t>(std::nearbyint(mean + d + u * sd * std::sqrt(3.0))));
    }
  }
  VadEmSettings settings;
  settings.gaussianCount = 2;
  settings.emIterations = 20;
  settings.relativeVarianceFloor = 0.0;
  const VadTrainMixture m = VadTrainFitMixture(data, settings);
  ASSERT_EQ(m.gaussians.size(), 2u);
  const bool swap = m.gaussians[0].mean[0] > 0;
  const VadTrainGaussian& a = m.gaussians[swap ? 1 : 0];
  const VadTrainGaussian& b = m.gaussians[swap ? 0 : 1];
  EXPECT_NEAR(a.weight, 0.3, 1e-9);
  EXPECT_NEAR(b.weight, 0.7, 1e-9);
  for (uint32_t d = 0; d < kDims; ++d) {
    EXPECT_NEAR(a.mean[d], -6000.0 + d, 5 * std::sqrt(1e5 / 6000));
    EXPECT_NEAR(b.mean[d], 6000.0 + d, 5 * std::sqrt(4e5 / 14000));
    EXPECT_NEAR(a.variance[d], 1e5, 0.05 * 1e5);
    EXPECT_NEAR(b.variance[d], 4e5, 0.05 * 4e5);
  }
  // With a floor of 1 % of the data's variance (about 3.6e7 + 3.1e5 here)
  // the narrower Gaussian's variance rises to the floor.
  double sum = 0, squares = 0;
  for (size_t i = 0; i < data.size(); i += kDims) {
    sum += data[i];
    squares += static_cast<double>(data[i]) * data[i];
  }
  const double n = static_cast<double>(data.size() / kDims);
  const double floor = 0.01 * (squares / n - (sum / n) * (sum / n));
  settings.relativeVarianceFloor = 0.01;
  const VadTrainMixture floored = VadTrainFitMixture(data, settings);
  ASSERT_EQ(floored.gaussians.size(), 2u);
  const VadTrainGaussian& narrow = floored.gaussians[floored.gaussians[0].mean[0] > 0 ? 1 : 0];
  EXPECT_NEAR(narrow.variance[0], floor, 1e-6 * floor);
}

TEST(VadTrainFit, VarianceFloorKeepsPrecisionsInSixteenBits) {
  // A constant value (digital silence) and one of tiny spread: both variances
  // end at the floor, every precision at most 32767.
  std::mt19937 rng(2);
  VadTrainData data;
  for (int i = 0; i < 3000; ++i) {
    for (uint32_t d = 0; d < kDims; ++d) {
      data.push_back(d == 0 ? int16_t{-11254} : static_cast<int16_t>(i % 2 == 0 ? rng() % 5 : 9000 + rng() % 3000));
    }
  }
  VadEmSettings settings;
  settings.gaussianCount = 4;
  settings.relativeVarianceFloor = 0.0;
  const VadTrainMixture m = VadTrainFitMixture(data, settings);
  ASSERT_EQ(m.gaussians.size(), 4u);
  for (const auto& g : m.gaussians) {
    EXPECT_GE(g.variance[0], kVadPrecisionVarianceFloor);
    const VadImageGaussian image = VadTrainToImage(g);
    for (uint32_t d = 0; d < kDims; ++d) {
      EXPECT_GE(image.precision[d], 1);
      EXPECT_LE(image.precision[d], 32767);
    }
    EXPECT_EQ(image.precision[0], 32767);
  }
}

TEST(VadTrainFit, SameSeedSameMixture) {
  std::mt19937 rng(4);
  VadTrainData data;
  for (int i = 0; i < 16 * 2000; ++i) data.push_back(static_cast<int16_t>(rng() % 20001) - 10000);
  VadEmSettings settings;
  settings.gaussianCount = 5;
  settings.emIterations = 5;
  const VadTrainMixture a = VadTrainFitMixture(data, settings);
  const VadTrainMixture b = VadTrainFitMixture(data, settings);
  ASSERT_EQ(a.gaussians.size(), b.gaussians.size());
  for (size_t k = 0; k < a.gaussians.size(); ++k) {
    EXPECT_EQ(a.gaussians[k].weight, b.gaussians[k].weight);
    for (uint32_t d = 0; d < kDims; ++d) {
      EXPECT_EQ(a.gaussians[k].mean[d], b.gaussians[k].mean[d]);
      EXPECT_EQ(a.gaussians[k].variance[d], b.gaussians[k].variance[d]);
    }
  }
  EXPECT_TRUE(VadTrainFitMixture(VadTrainData(16 * 4, 0), settings).gaussians.empty());
}

// Frames of a tone at the given level (dBFS of its RMS re 32768).
std::vector<int16_t> ToneFrames(double rmsDb, uint32_t frames) {
  const double amplitude = 32768.0 * std::pow(10.0, rmsDb / 20.0) * std::sqrt(2.0);
  std::vector<int16_t> out(frames * 160);
  // 500 Hz: 16 periods a frame, so every frame has the same RMS.
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<int16_t>(std::nearbyint(amplitude * std::sin(2 * M_PI * 500.0 * i / 16000.0)));
  }
  return out;
}

TEST(VadTrainLabels, EnergyAboveMinusFiftyDilatedByFiftyMs) {
  // 20 silent frames, 3 frames at -49 dBFS, 20 at -51, 1 at -49, 20 silent,
  // and 100 samples of a partial frame (no label).
  std::vector<int16_t> x(20 * 160, 0);
  auto add = [&x](const std::vector<int16_t>& part) { x.insert(x.end(), part.begin(), part.end()); };
  add(ToneFrames(-49.0, 3));
  add(ToneFrames(-51.0, 20));
  add(ToneFrames(-49.0, 1));
  add(std::vector<int16_t>(20 * 160 + 100, 0));
  const std::vector<uint8_t> raw = VadTrainEnergyLabels(x, 0);
  const std::vector<uint8_t> dilated = VadTrainEnergyLabels(x, 5);
  ASSERT_EQ(raw.size(), 64u);
  for (uint32_t k = 0; k < 64; ++k) {
    const bool speech = (k >= 20 && k < 23) || k == 43;
    const bool near = (k >= 15 && k < 28) || (k >= 38 && k < 49);
    EXPECT_EQ(raw[k], speech ? 1 : 0) << k;
    EXPECT_EQ(dilated[k], near ? 1 : 0) << k;
  }
  // A feature frame takes the label at its window's centre.
  EXPECT_EQ(VadTrainFeatureLabel(dilated, 13), 0);
  EXPECT_EQ(VadTrainFeatureLabel(dilated, 14), 1);
  EXPECT_EQ(VadTrainFeatureLabel(dilated, 63), 0);  // past the end
}

TEST(VadTrainNoise, MixedAtTheAskedRatioOfSpeechFrames) {
  // Speech frames of -20 dBFS between silences; the noise's RMS (the mix
  // minus the clean signal) lies SNR dB under the speech frames' RMS.
  std::vector<int16_t> clean(50 * 160, 0);
  const std::vector<int16_t> tone = ToneFrames(-20.0, 100);
  clean.insert(clean.end(), tone.begin(), tone.end());
  clean.resize(clean.size() + 50 * 160, 0);
  double speechMs = 0;
  for (int16_t v : tone) speechMs += static_cast<double>(v) * v;
  speechMs /= static_cast<double>(tone.size());
  for (VadTrainNoise noise : {VadTrainNoise::kWhite, VadTrainNoise::kPink, VadTrainNoise::kBrown}) {
    for (double snr : {30.0, 10.0, 0.0}) {
      const std::vector<int16_t> mixed = VadTrainAddNoise(clean, noise, snr, 17);
      ASSERT_EQ(mixed.size(), clean.size());
      double noiseMs = 0;
      for (size_t i = 0; i < clean.size(); ++i) {
        const double e = static_cast<double>(mixed[i]) - clean[i];
        noiseMs += e * e;
      }
      noiseMs /= static_cast<double>(clean.size());
      // Rounding to integers adds 1/12 to the noise's mean square.
      EXPECT_NEAR(10 * std::log10(speechMs / (noiseMs - 1.0 / 12)), snr, 0.05) << static_cast<int>(noise);
      EXPECT_EQ(mixed, VadTrainAddNoise(clean, noise, snr, 17));
      EXPECT_NE(mixed, VadTrainAddNoise(clean, noise, snr, 18));
    }
  }
}

}  // namespace
}  // namespace Corvane::Tools
