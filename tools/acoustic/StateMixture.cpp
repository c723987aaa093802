/*
 * Fits a diagonal Gaussian mixture to the frames of one state and scores frames under it, in logs
 * because a density over 39 dimensions soon leaves the range of a double. FitStateMixture starts
 * from the one Gaussian of FitGaussian and grows it by splitting; EmRound settles each split,
 * sharing every frame among the Gaussians by their LogDensity. LogDensity reads logNorm and
 * halfInverse, so Prepare has to run after a change of weight or variance and before the next
 * scoring.
 */
#include "tools/acoustic/StateMixture.h"

#include <algorithm>
#include <cmath>

namespace Corvane::Tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSplitSigmas = 0.2;
constexpr double kEmpty = -1.0e30;

struct Accumulator {
  double weight = 0.0;
  MixtureVector sum{};
  MixtureVector squares{};
};

// One expectation-maximisation round over `frames`.
void EmRound(const std::vector<FrameRef>& frames, const MixtureVector& floor, std::vector<DiagGaussian>* mixture) {
  const size_t m = mixture->size();
  std::vector<Accumulator> acc(m);
  std::vector<double> log(m);
  for (FrameRef x : frames) {
    double best = kEmpty;
    for (size_t k = 0; k < m; ++k) {
      log[k] = (*mixture)[k].LogDensity(x);
      best = std::max(best, log[k]);
    }
    double total = 0.0;
    for (size_t k = 0; k < m; ++k) {
      // Dividing by the best density first keeps exp from underflowing to 0 for all Gaussians,
      // which would make total 0. Logs of -1000 and -1002 become 1 and 0.135, so the frame is
      // shared 0.88 to 0.12.
      log[k] = std::exp(log[k] - best);
      total += log[k];
    }
    for (size_t k = 0; k < m; ++k) {
      const double r = log[k] / total;
      Accumulator& a = acc[k];
      a.weight += r;
      for (uint32_t d = 0; d < kMixtureDims; ++d) {
        const double v = x[d];
        a.sum[d] += r * v;
        a.squares[d] += r * v * v;
      }
    }
  }
  const double n = static_cast<double>(frames.size());
  for (size_t k = 0; k < m; ++k) {
    DiagGaussian& g = (*mixture)[k];
    const Accumulator& a = acc[k];
    // Without any share of the frames there is nothing to divide by. Mean and variance stay as
    // they were, and a weight still 0 after the last round fails the caller's test against
    // `least`.
    if (a.weight <= 0.0) {
      g.weight = 0.0;
      continue;
    }
    g.weight = a.weight / n;
    for (uint32_t d = 0; d < kMixtureDims; ++d) {
      g.mean[d] = a.sum[d] / a.weight;
      // Mean of the squares less the square of the mean; rounding can take this difference to 0 or
      // slightly below, and the floor also covers that.
      g.variance[d] = std::max(floor[d], a.squares[d] / a.weight - g.mean[d] * g.mean[d]);
    }
    g.Prepare();
  }
}

}  // namespace

// Needs a weight and variances above 0, or the logarithms and the division give no finite result.
void DiagGaussian::Prepare() {
  logNorm = std::log(weight);
  for (uint32_t d = 0; d < kMixtureDims; ++d) {
    logNorm -= 0.5 * std::log(2.0 * kPi * variance[d]);
    halfInverse[d] = 0.5 / variance[d];
  }
}

double DiagGaussian::LogDensity(FrameRef x) const {
  double sum = logNorm;
  for (uint32_t d = 0; d < kMixtureDims; ++d) {
    const double z = static_cast<double>(x[d]) - mean[d];
    sum -= z * z * halfInverse[d];
  }
  return sum;
}

double StateMixture::LogDensity(FrameRef x) const {
  if (gaussians.empty()) return kEmpty;
  if (gaussians.size() == 1) return gaussians[0].LogDensity(x);
  double log[kMaxStateMixtures * 2];
  double best = kEmpty;
  // Bounded by the size of log[]: 8 Gaussians, twice what FitStateMixture makes.
  const size_t m = std::min<size_t>(gaussians.size(), kMaxStateMixtures * 2);
  for (size_t k = 0; k < m; ++k) {
    log[k] = gaussians[k].LogDensity(x);
    best = std::max(best, log[k]);
  }
  double total = 0.0;
  for (size_t k = 0; k < m; ++k) total += std::exp(log[k] - best);
  return best + std::log(total);
}

DiagGaussian FitGaussian(const std::vector<FrameRef>& frames, const MixtureVector& varianceFloor) {
  DiagGaussian g;
  // With no frames this floor stays the variance, and the mean stays 0.
  g.variance = varianceFloor;
  if (!frames.empty()) {
    const double n = static_cast<double>(frames.size());
    for (uint32_t d = 0; d < kMixtureDims; ++d) {
      double sum = 0.0;
      for (FrameRef f : frames) sum += f[d];
      const double mean = sum / n;
      double squares = 0.0;
      for (FrameRef f : frames) squares += (f[d] - mean) * (f[d] - mean);
      g.mean[d] = mean;
      g.variance[d] = std::max(varianceFloor[d], squares / n);
    }
  }
  g.Prepare();
  return g;
}

uint32_t MixturesForFrames(size_t frames) {
  // Whole division: 100 frames give 0, raised to 1; 449 give 2; 900 give 6, cut to 4.
  const size_t m = frames / kFramesPerMixture;
  return static_cast<uint32_t>(std::min<size_t>(kMaxStateMixtures, std::max<size_t>(1, m)));
}

StateMixture FitStateMixture(const std::vector<FrameRef>& frames, uint32_t count, const MixtureVector& varianceFloor) {
  StateMixture mixture;
  mixture.gaussians.push_back(FitGaussian(frames, varianceFloor));
  count = std::min(count, kMaxStateMixtures);
  while (mixture.gaussians.size() < count) {
    // The split is tried on a copy, so leaving the loop at a thin Gaussian keeps the last accepted
    // mixture.
    std::vector<DiagGaussian> next = mixture.gaussians;
    size_t widest = 0;
    for (size_t k = 1; k < next.size(); ++k)
      if (next[k].weight > next[widest].weight) widest = k;
    DiagGaussian a = next[widest];
    // Halved before b is copied from a, so the two together keep the weight of the Gaussian they
    // replace.
    a.weight *= 0.5;
    DiagGaussian b = a;
    for (uint32_t d = 0; d < kMixtureDims; ++d) {
      const double step = kSplitSigmas * std::sqrt(a.variance[d]);
      a.mean[d] += step;
      b.mean[d] -= step;
    }
    a.Prepare();
    b.Prepare();
    next[widest] = a;
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(widest) + 1, b);
    for (uint32_t round = 0; round < kEmRounds; ++round) EmRound(frames, varianceFloor, &next);
    // The size already counts the new Gaussian: going from one to two, each needs at least 1/16 of
    // the weight.
    const double least = 1.0 / (8.0 * static_cast<double>(next.size()));
    bool thin = false;
    for (const DiagGaussian& g : next) thin = thin || g.weight < least;
    if (thin) break;
    mixture.gaussians = std::move(next);
  }
  return mixture;
}

}  // namespace Corvane::Tools
