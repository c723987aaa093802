/*
 * Fits a weighted mixture of diagonal Gaussians to 16-bit feature vectors and turns single
 * Gaussians into the integer form of the model image. The fit runs in stages that hand their
 * result on: k-means++ picks the centres, k-means moves them, the resulting cells give the first
 * Gaussians, and EM refines those. The variance floor applied in the last two stages keeps the
 * logarithms and divisions of the density finite and lets the precisions fit 16 bits at
 * conversion.
 */
#include "tools/vadtrain/VadMixtureTrainer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace Corvane::Tools {

namespace {

constexpr uint32_t kDims = kVadTrainVectorValues;
constexpr double kTwoPi = 6.283185307179586476925;
// 2^21.5 and 2^43: the precision of variance 1 and its square.
const double kPrecisionScale = std::sqrt(8192.0) * 32768.0;
constexpr double kPrecisionSquareScale = 8796093022208.0;

double Uniform01(std::mt19937& rng) { return static_cast<double>(rng()) / 4294967296.0; }

struct Moments {
  double mean[kDims] = {};
  double variance[kDims] = {};
};

// Takes two passes, since the variance needs the finished mean, and divides by n. The caller must
// pass n of at least 1.
Moments DataMoments(const VadTrainData& data, size_t n) {
  Moments m;
  for (size_t i = 0; i < n; ++i) {
    for (uint32_t d = 0; d < kDims; ++d) m.mean[d] += data[i * kDims + d];
  }
  for (uint32_t d = 0; d < kDims; ++d) m.mean[d] /= static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) {
    for (uint32_t d = 0; d < kDims; ++d) {
      const double e = data[i * kDims + d] - m.mean[d];
      m.variance[d] += e * e;
    }
  }
  for (uint32_t d = 0; d < kDims; ++d) m.variance[d] /= static_cast<double>(n);
  return m;
}

// Squared distance with each dimension multiplied by its scale. With one over the standard
// deviation as scale, wide dimensions don't outweigh narrow ones.
double ScaledDistance(const int16_t* x, const double* centre, const double* scale) {
  double s = 0;
  for (uint32_t d = 0; d < kDims; ++d) {
    const double e = (x[d] - centre[d]) * scale[d];
    s += e * e;
  }
  return s;
}

}  // namespace

// Inverse of the precision formula in VadTrainToImage: precision 16384 stands for variance 2^43 /
// 2^28 = 32768. The precision must not be 0.
double VadTrainPrecisionVariance(int16_t precision) {
  return kPrecisionSquareScale / (static_cast<double>(precision) * precision);
}

VadTrainMixture VadTrainFitMixture(const VadTrainData& data, const VadEmSettings& settings) {
  // The integer division leaves an incomplete vector at the end of the data out of the fit.
  const size_t n = data.size() / kDims;
  const uint32_t k = settings.gaussianCount;
  VadTrainMixture mixture;
  if (k == 0 || n < k) return mixture;
  const Moments all = DataMoments(data, n);
  double floor[kDims];
  double scale[kDims];
  for (uint32_t d = 0; d < kDims; ++d) {
    floor[d] = std::max(kVadPrecisionVarianceFloor, settings.relativeVarianceFloor * all.variance[d]);
    // The lower bound of 1 avoids a division by zero in a dimension where all vectors agree.
    scale[d] = 1.0 / std::sqrt(std::max(all.variance[d], 1.0));
  }

  // k-means++ seeding.
  std::mt19937 rng(settings.seed);
  std::vector<double> centres(static_cast<size_t>(k) * kDims);
  std::vector<double> nearest(n, std::numeric_limits<double>::infinity());
  size_t pick = rng() % n;
  for (uint32_t c = 0; c < k; ++c) {
    for (uint32_t d = 0; d < kDims; ++d) centres[c * kDims + d] = data[pick * kDims + d];
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
      // Holds the distance to the closest centre so far, so each round needs to compare with the
      // newest centre only.
      nearest[i] = std::min(nearest[i], ScaledDistance(&data[i * kDims], &centres[c * kDims], scale));
      total += nearest[i];
    }
    if (c + 1 == k) break;
    // Picks a vector with probability proportional to its distance. With distances 0, 4, 12 and a
    // draw of 0.5 the target is 8, which falls to 8, 4, then -8, so the third vector is taken.
    double target = Uniform01(rng) * total;
    // Used when the loop never gets below zero, as when every vector coincides with a centre and
    // the total is 0.
    pick = n - 1;
    for (size_t i = 0; i < n; ++i) {
      target -= nearest[i];
      if (target < 0) {
        pick = i;
        break;
      }
    }
  }

  // k-means.
  std::vector<uint32_t> owner(n, 0);
  for (uint32_t iteration = 0; iteration < settings.kmeansIterations; ++iteration) {
    for (size_t i = 0; i < n; ++i) {
      double best = std::numeric_limits<double>::infinity();
      for (uint32_t c = 0; c < k; ++c) {
        const double dist = ScaledDistance(&data[i * kDims], &centres[c * kDims], scale);
        // The strict comparison gives a tie to the centre with the lower index.
        if (dist < best) {
          best = dist;
          owner[i] = c;
        }
      }
    }
    std::vector<double> sums(static_cast<size_t>(k) * kDims, 0.0);
    std::vector<size_t> counts(k, 0);
    for (size_t i = 0; i < n; ++i) {
      ++counts[owner[i]];
      for (uint32_t d = 0; d < kDims; ++d) sums[owner[i] * kDims + d] += data[i * kDims + d];
    }
    for (uint32_t c = 0; c < k; ++c) {
      if (counts[c] == 0) continue;  // keeps its seed
      for (uint32_t d = 0; d < kDims; ++d) centres[c * kDims + d] = sums[c * kDims + d] / counts[c];
    }
  }

  // The Gaussians of the k-means cells.
  mixture.gaussians.resize(k);
  {
    std::vector<size_t> counts(k, 0);
    for (size_t i = 0; i < n; ++i) {
      VadTrainGaussian& g = mixture.gaussians[owner[i]];
      ++counts[owner[i]];
      for (uint32_t d = 0; d < kDims; ++d) {
        const double e = data[i * kDims + d] - centres[owner[i] * kDims + d];
        g.variance[d] += e * e;
      }
    }
    for (uint32_t c = 0; c < k; ++c) {
      VadTrainGaussian& g = mixture.gaussians[c];
      // An empty cell counts as one vector, since a weight of 0 would have no finite logarithm.
      g.weight = std::max(static_cast<double>(counts[c]), 1.0) / static_cast<double>(n);
      for (uint32_t d = 0; d < kDims; ++d) {
        g.mean[d] = centres[c * kDims + d];
        // A cell with fewer than two vectors has no spread of its own and takes the variance of
        // the whole data.
        g.variance[d] = std::max(counts[c] > 1 ? g.variance[d] / counts[c] : all.variance[d], floor[d]);
      }
    }
  }

  // EM.
  std::vector<double> logp(k);
  for (uint32_t iteration = 0; iteration < settings.emIterations; ++iteration) {
    std::vector<double> occupancy(k, 0.0);
    std::vector<double> first(static_cast<size_t>(k) * kDims, 0.0);
    std::vector<double> second(static_cast<size_t>(k) * kDims, 0.0);
    for (size_t i = 0; i < n; ++i) {
      const int16_t* x = &data[i * kDims];
      double top = -std::numeric_limits<double>::infinity();
      for (uint32_t c = 0; c < k; ++c) {
        // The densities can be too small for a double, so they stay logarithms until the largest
        // is subtracted. Log densities -1000 and -1001 become 1 and 0.368, which gives shares of
        // 0.731 and 0.269; the largest term is 1, so the sum can't vanish.
        logp[c] = VadTrainLogDensity(mixture.gaussians[c], x);
        top = std::max(top, logp[c]);
      }
      double sum = 0;
      for (uint32_t c = 0; c < k; ++c) {
        logp[c] = std::exp(logp[c] - top);
        sum += logp[c];
      }
      for (uint32_t c = 0; c < k; ++c) {
        const double r = logp[c] / sum;
        occupancy[c] += r;
        for (uint32_t d = 0; d < kDims; ++d) {
          first[c * kDims + d] += r * x[d];
          second[c * kDims + d] += r * x[d] * x[d];
        }
      }
    }
    for (uint32_t c = 0; c < k; ++c) {
      VadTrainGaussian& g = mixture.gaussians[c];
      if (occupancy[c] < 1.0) continue;  // too few vectors: keep the Gaussian as it is
      g.weight = occupancy[c] / static_cast<double>(n);
      for (uint32_t d = 0; d < kDims; ++d) {
        const double mean = first[c * kDims + d] / occupancy[c];
        g.mean[d] = mean;
        // Mean of the squares minus square of the mean. The floor also catches a difference that
        // rounding has pushed to zero or below.
        g.variance[d] = std::max(second[c * kDims + d] / occupancy[c] - mean * mean, floor[d]);
      }
    }
    // Gaussians skipped above keep their old weight, so the weights may no longer add up to 1
    // until they are divided by their total.
    double total = 0;
    for (const auto& g : mixture.gaussians) total += g.weight;
    for (auto& g : mixture.gaussians) g.weight /= total;
  }
  return mixture;
}

// Adds the log densities of the dimensions, which are treated as independent. Weight and variances
// must be above 0.
double VadTrainLogDensity(const VadTrainGaussian& gaussian, const int16_t x[kVadTrainVectorValues]) {
  double s = std::log(gaussian.weight);
  for (uint32_t d = 0; d < kDims; ++d) {
    const double e = x[d] - gaussian.mean[d];
    s -= 0.5 * std::log(kTwoPi * gaussian.variance[d]) + e * e / (2.0 * gaussian.variance[d]);
  }
  return s;
}

// Factors the largest term out before exponentiating, as the EM step does, so very unlikely
// vectors still get a finite result. A mixture without Gaussians gives minus infinity.
double VadTrainMixtureLogDensity(const VadTrainMixture& mixture, const int16_t x[kVadTrainVectorValues]) {
  double top = -std::numeric_limits<double>::infinity();
  std::vector<double> logp;
  for (const auto& g : mixture.gaussians) {
    logp.push_back(VadTrainLogDensity(g, x));
    top = std::max(top, logp.back());
  }
  if (logp.empty()) return top;
  double sum = 0;
  for (double v : logp) sum += std::exp(v - top);
  return top + std::log(sum);
}

VadImageGaussian VadTrainToImage(const VadTrainGaussian& gaussian) {
  VadImageGaussian out;
  double constant = 16384.0 * std::log(gaussian.weight);
  for (uint32_t d = 0; d < kDims; ++d) {
    out.mean[d] = static_cast<int16_t>(std::clamp(std::nearbyint(gaussian.mean[d]), -32768.0, 32767.0));
    const double precision = kPrecisionScale / std::sqrt(gaussian.variance[d]);
    // Must be rounded before the constant is updated, because the constant uses the variance of
    // the rounded value. Variance 32768 gives precision 16384. The lower limit of 1 keeps
    // VadTrainPrecisionVariance from dividing by zero.
    out.precision[d] = static_cast<int16_t>(std::clamp(std::nearbyint(precision), 1.0, 32767.0));
    constant -= 8192.0 * std::log(kTwoPi * VadTrainPrecisionVariance(out.precision[d]));
  }
  // Held to the 32-bit range before the cast, as converting a double outside that range is
  // undefined.
  out.constant = static_cast<int32_t>(std::clamp(std::nearbyint(constant), -2147483648.0, 2147483647.0));
  return out;
}

}  // namespace Corvane::Tools
