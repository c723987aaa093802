// Diagonal Gaussian mixtures of one model state, estimated in double
// precision from front-end feature frames (39 int16 values a frame).
//
// A state with n frames gets M = clamp(n / kFramesPerMixture, 1, 4)
// Gaussians: one Gaussian from the frames' mean and variance, then, while
// fewer than M, the Gaussian of the largest weight is split in two (means
// moved by +-0.2 standard deviations in every dimension) and the mixture
// re-estimated by kEmRounds rounds of expectation-maximisation. Every
// variance is held at or above the floor given (the trainer passes 1 % of
// the dimension's corpus variance, and at least 1 unit squared). A split
// that leaves a Gaussian with less than 1 / (8 M) of the weight is undone
// and the splitting stops there. Deterministic: no random choice, sums in
// frame order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane::Tools {

constexpr uint32_t kMixtureDims = 39;
constexpr uint32_t kMaxStateMixtures = 4;
constexpr uint32_t kFramesPerMixture = 150;
constexpr uint32_t kEmRounds = 6;

using MixtureVector = std::array<double, kMixtureDims>;
using FrameRef = const int16_t*;

struct DiagGaussian {
  double weight = 1.0;
  MixtureVector mean{};
  MixtureVector variance{};
  // ln weight - sum over d of ln sqrt(2 pi variance_d); set by Prepare.
  double logNorm = 0.0;
  MixtureVector halfInverse{};
  // Fills logNorm and halfInverse (1 / (2 variance)) from the fields above.
  void Prepare();
  // ln (weight x density) at x.
  double LogDensity(FrameRef x) const;
};

struct StateMixture {
  std::vector<DiagGaussian> gaussians;
  // ln of the mixture density at x (log-sum-exp over the Gaussians); a
  // large negative number for an empty mixture.
  double LogDensity(FrameRef x) const;
};

// Mean and variance of `frames` (variance floored), weight 1.
DiagGaussian FitGaussian(const std::vector<FrameRef>& frames, const MixtureVector& varianceFloor);

// Number of Gaussians for a state of `frames` frames.
uint32_t MixturesForFrames(size_t frames);

// The state mixture of `frames` with `count` Gaussians at most (fewer when
// splitting would leave a Gaussian without enough weight). No frames: one
// Gaussian of mean 0 and the floor as variance.
StateMixture FitStateMixture(const std::vector<FrameRef>& frames, uint32_t count, const MixtureVector& varianceFloor);

}  // namespace Corvane::Tools
