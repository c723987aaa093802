/*
 * Samples feature frames from the planted mixtures and keeps those that the exact scores give to
 * their own state by more than the error bounds. Sample expands its segments to one state per
 * frame, SampleStates draws these in order, and DrawFrame does the choosing and rejecting. The
 * random engine, the spare normal and the redraw count carry over from call to call, so a frame
 * depends on the seed and on everything drawn before it.
 */
#include "tools/acoustic/PlantedFrameSampler.h"

#include <cmath>

namespace Corvane::Tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

PlantedFrameSampler::PlantedFrameSampler(const PlantedModel& planted, uint64_t seed)
    : _planted(planted), _random(seed) {}

double PlantedFrameSampler::Uniform() {
  // 53 random bits in (0, 1): never 0, so the logarithm below is finite.
  return (static_cast<double>(_random() >> 11) + 0.5) * std::ldexp(1.0, -53);
}

// One pair of uniforms yields two independent normals, so every second call returns the stored
// sine half. The two Uniform calls stand in separate statements, which fixes the order they draw
// in.
double PlantedFrameSampler::Normal() {
  if (_haveSpare) {
    _haveSpare = false;
    return _spare;
  }
  const double radius = std::sqrt(-2.0 * std::log(Uniform()));
  const double angle = 2.0 * kPi * Uniform();
  _spare = radius * std::sin(angle);
  _haveSpare = true;
  return radius * std::cos(angle);
}

bool PlantedFrameSampler::DrawFrame(uint32_t state, int16_t* out) {
  const AcousticModelDescription& description = _planted.description;
  const AcousticState& record = description.states[state];
  if (record.mixtureCount == 0) return false;
  // With scoreShift 4 this is 2^19 = 524288, so an invStd of 1049 gives back a sigma of about
  // 499.8.
  const double scale = std::ldexp(128.0, description.scoreShift + 8);
  for (uint32_t draw = 0; draw < kMaxDraws; ++draw) {
    if (draw > 0) ++_redraws;
    // The mixture by its weight.
    double pick = Uniform();
    // The last mixture takes whatever the earlier weights leave: with 0.6 and 0.4, a pick of 0.7
    // drops to 0.1, the loop ends, and the second is used.
    uint32_t mixture = record.firstMixture + record.mixtureCount - 1;
    for (uint32_t m = 0; m + 1 < record.mixtureCount; ++m) {
      pick -= _planted.mixtureWeights[record.firstMixture + m];
      if (pick < 0.0) {
        mixture = record.firstMixture + m;
        break;
      }
    }
    const AcousticMixture& source = description.mixtures[mixture];
    for (uint32_t d = 0; d < kAcousticDims; ++d) {
      const double sigma = scale / static_cast<double>(source.invStd[d]);
      for (;;) {
        const double n = Normal();
        const double value = std::round(static_cast<double>(source.mean[d]) + sigma * n);
        if (std::fabs(n) <= kTruncation && value >= -32768.0 && value <= 32767.0) {
          out[d] = static_cast<int16_t>(value);
          break;
        }
      }
    }
    // Accepted only when the bounds keep every other state below.
    const double own = ExactStateScore(description, state, out) - StateScoreBound(description, state, out);
    bool best = true;
    for (uint32_t other = 0; other < description.states.size() && best; ++other) {
      if (other == state) continue;
      const double rival = ExactStateScore(description, other, out) + StateScoreBound(description, other, out);
      best = own > rival;
    }
    if (best) return true;
  }
  return false;
}

std::optional<std::vector<int16_t>> PlantedFrameSampler::SampleStates(const std::vector<uint32_t>& statePerFrame) {
  std::vector<int16_t> frames(statePerFrame.size() * kAcousticDims);
  for (uint64_t f = 0; f < statePerFrame.size(); ++f) {
    if (statePerFrame[f] >= _planted.description.states.size()) return std::nullopt;
    if (!DrawFrame(statePerFrame[f], frames.data() + f * kAcousticDims)) return std::nullopt;
  }
  return frames;
}

std::optional<std::vector<int16_t>> PlantedFrameSampler::Sample(const std::vector<StateSegment>& path) {
  std::vector<uint32_t> statePerFrame;
  for (const StateSegment& segment : path) statePerFrame.insert(statePerFrame.end(), segment.frames, segment.state);
  return SampleStates(statePerFrame);
}

}  // namespace Corvane::Tools
