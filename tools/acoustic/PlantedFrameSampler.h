// Draws feature frames (39 int16 values each) from the states of the
// planted model along a chosen state sequence, with a fixed seed, so that
// each frame is ground truth for the state it came from.
//
// A frame of state s: a mixture chosen by its weight, then every dimension
// mean + sigma n with n standard normal, drawn again while |n| > 3.5 or the
// value leaves int16. The whole frame is drawn again until, for every other
// state t, ExactStateScore(s) - StateScoreBound(s) exceeds
// ExactStateScore(t) + StateScoreBound(t): any scorer within those bounds
// then scores the frame best by s. The random source is a 64-bit Mersenne
// twister with Box-Muller normals written here, so a seed gives the same
// frames with every standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "tools/acoustic/PlantedModel.h"

namespace Corvane::Tools {

struct StateSegment {
  uint32_t state;
  uint32_t frames;
};

class PlantedFrameSampler {
 public:
  static constexpr double kTruncation = 3.5;
  // Draws of one frame before the sampler gives up.
  static constexpr uint32_t kMaxDraws = 10000;

  // `planted` must outlive the sampler.
  PlantedFrameSampler(const PlantedModel& planted, uint64_t seed);

  // The frames of the segments, frame after frame (39 values each); none
  // when a state is out of range or a frame could not be drawn.
  std::optional<std::vector<int16_t>> Sample(const std::vector<StateSegment>& path);
  // One state per frame.
  std::optional<std::vector<int16_t>> SampleStates(const std::vector<uint32_t>& statePerFrame);

  // Whole frames drawn again so far.
  uint64_t Redraws() const { return _redraws; }

 private:
  bool DrawFrame(uint32_t state, int16_t* out);
  double Uniform();
  double Normal();

  const PlantedModel& _planted;
  std::mt19937_64 _random;
  bool _haveSpare = false;
  double _spare = 0.0;
  uint64_t _redraws = 0;
};

}  // namespace Corvane::Tools
