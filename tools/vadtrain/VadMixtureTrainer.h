// Diagonal Gaussian mixtures fitted by expectation-maximisation in double
// precision, and their conversion to the fixed-point Gaussians of a
// voice-activity model image.
//
// The image's Gaussian score (the classifier's) is, with t_d = ((x_d -
// mean_d) * precision_d) >> 15 and acc = constant - sum t_d^2 (64 bits),
// score = acc >> 1 in Q13 (8192 per nat). For it to equal
//   8192 ln(w N(x)) = 8192 (ln w - 1/2 sum ln(2 pi v_d) - sum (x_d - m_d)^2 / (2 v_d))
// the terms must match:
//   t_d^2 / 2 = 8192 (x_d - m_d)^2 / (2 v_d), t_d = (x_d - m_d) p_d / 32768
//     -> p_d^2 / 2^30 = 8192 / v_d -> p_d = 32768 sqrt(8192 / v_d) = 2^21.5 / sqrt(v_d);
//   constant / 2 = 8192 (ln w - 1/2 sum ln(2 pi v_d))
//     -> constant = 16384 ln w - 8192 sum ln(2 pi v_d).
// p_d is rounded to an integer; the constant is then computed with the
// variance that the rounded precision stands for, 2^43 / p_d^2, so the
// fixed-point Gaussian is a normalised density of its own. A precision must
// fit 16 bits (p_d <= 32767): v_d >= 2^43 / 32767^2 = 8192.5, the floor
// under every variance of the fit.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/vadimage/VadImageWriter.h"
#include "tools/vadtrain/VadTrainFeatures.h"

namespace Corvane::Tools {

// The smallest variance (feature units squared) whose precision fits 16
// bits, with a margin for the rounding: 2^43 / 32766.5^2.
constexpr double kVadPrecisionVarianceFloor = 8192.75;

struct VadTrainGaussian {
  double weight = 0;
  double mean[kVadTrainVectorValues] = {};
  double variance[kVadTrainVectorValues] = {};
};

struct VadTrainMixture {
  std::vector<VadTrainGaussian> gaussians;
};

struct VadEmSettings {
  uint32_t gaussianCount = 8;
  uint32_t kmeansIterations = 10;  // of the initialisation
  uint32_t emIterations = 50;
  uint32_t seed = 1;
  // Each variance is at least kVadPrecisionVarianceFloor and at least this
  // share of the data's variance of its dimension.
  double relativeVarianceFloor = 0.01;
};

// Vectors of 16 values, one after another.
using VadTrainData = std::vector<int16_t>;

// k-means++ seeding (a 32-bit Mersenne twister seeded with settings.seed,
// its raw output only) on variance-scaled values, k-means, then EM. Fewer
// vectors than Gaussians: an empty mixture.
VadTrainMixture VadTrainFitMixture(const VadTrainData& data, const VadEmSettings& settings);

// ln(w N(x)) of one Gaussian and ln(sum over the Gaussians) of a mixture, in
// nats.
double VadTrainLogDensity(const VadTrainGaussian& gaussian, const int16_t x[kVadTrainVectorValues]);
double VadTrainMixtureLogDensity(const VadTrainMixture& mixture, const int16_t x[kVadTrainVectorValues]);

// The image's form of `gaussian` (see above): means rounded and held to 16
// bits, precisions round(2^21.5 / sqrt(v)) held to 1..32767, the constant
// rounded and held to 32 bits.
VadImageGaussian VadTrainToImage(const VadTrainGaussian& gaussian);

// The variance that an image precision stands for, 2^43 / p^2.
double VadTrainPrecisionVariance(int16_t precision);

}  // namespace Corvane::Tools
