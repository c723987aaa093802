// A random acoustic model of the trained package's size for the evaluation
// benchmarks: well formed and spread over the features of the audio it will
// score, so the search does real work, but it knows nothing about speech.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tools/acoustic/AcousticPackageWriter.h"

namespace BenchRandomModel {

namespace Tools = Corvane::Tools;

constexpr uint32_t kModels = 1400;
constexpr uint32_t kStatesPerModel = 3;
constexpr uint32_t kMixturesPerState = 8;

// Unit scales (32767) and shifts that leave the features as they are (17).
inline void FrontScales(Tools::AcousticModelDescription* d) {
  d->scales.fill(32767);
  d->shifts.fill(17);
}

// Means drawn around each dimension's mean, deviations 0.5-1.5 of its
// deviation, constants in [-20000, 0] Q13 so that every score is at most 0;
// every triphone a random model (models 0-4 kept for the silence, pause and
// background entries as the compile kit does).
inline Tools::AcousticModelDescription Make(const std::vector<int16_t>& features) {
  constexpr uint32_t kDims = Tools::kAcousticDims;
  Tools::AcousticModelDescription d;
  FrontScales(&d);
  const size_t frames = features.size() / kDims;
  double mean[kDims] = {}, sd[kDims] = {};
  for (uint32_t k = 0; k < kDims; ++k) {
    double s = 0, s2 = 0;
    for (size_t f = 0; f < frames; ++f) {
      const double x = features[f * kDims + k];
      s += x;
      s2 += x * x;
    }
    mean[k] = s / static_cast<double>(frames);
    sd[k] = std::max(1.0, std::sqrt(std::max(0.0, s2 / static_cast<double>(frames) - mean[k] * mean[k])));
  }
  // invStd = 128 x 2^(s + 8) / sigma must fit in 16 bits for the smallest
  // sigma drawn (half the smallest deviation).
  double smallest = sd[0];
  for (double v : sd) smallest = std::min(smallest, v);
  int32_t shift = static_cast<int32_t>(std::floor(std::log2(65535.0 * 0.5 * smallest / 128.0))) - 8;
  shift = std::max(0, std::min(23, shift));
  d.scoreShift = static_cast<uint8_t>(shift);
  const double unit = 128.0 * std::ldexp(1.0, shift + 8);

  std::mt19937_64 random(20261227);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (uint32_t m = 0; m < kModels; ++m) {
    Tools::AcousticModel model;
    model.stateCount = kStatesPerModel;
    for (uint32_t j = 0; j < kStatesPerModel; ++j) {
      Tools::AcousticState st;
      st.mixtureCount = kMixturesPerState;
      st.selfLoopCost = static_cast<uint16_t>(500 + uniform(random) * 3000);
      st.exitCost = static_cast<uint16_t>(2000 + uniform(random) * 6000);
      st.firstMixture = static_cast<uint16_t>(d.mixtures.size());
      model.state[j] = static_cast<uint16_t>(d.states.size());
      d.states.push_back(st);
      for (uint32_t x = 0; x < kMixturesPerState; ++x) {
        Tools::AcousticMixture mix;
        mix.constant = -static_cast<int32_t>(uniform(random) * 20000);
        for (uint32_t k = 0; k < kDims; ++k) {
          const double mu = mean[k] + normal(random) * sd[k];
          mix.mean[k] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(mu))));
          const double sigma = sd[k] * (0.5 + uniform(random));
          mix.invStd[k] = static_cast<uint16_t>(std::min(65535.0, std::round(unit / sigma)));
        }
        d.mixtures.push_back(mix);
      }
    }
    d.models.push_back(model);
  }
  d.triphones.resize(Tools::kTriphoneEntries);
  for (uint32_t i = 0; i < Tools::kTriphoneEntries; ++i)
    d.triphones[i] = static_cast<uint16_t>(5 + random() % (kModels - 5));
  return d;
}

}  // namespace BenchRandomModel
