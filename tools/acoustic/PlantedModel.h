// The planted acoustic model: a model set whose frames have a known answer.
// Frames drawn from its states (PlantedFrameSampler.h) are scored best by
// the state they were drawn from, so a decoder run on them has exact
// ground truth.
//
// Models (53): 0 and 1 the silences (3 and 1 emitting states), 2 the broad
// background and pause model (1 state, sigma 2000), 3 a dummy that no phone
// maps to (1 state), 4 the
// further special model of code 52 (2 states), and 5-52 the speech phones
// 2-49 (phone p -> model p + 3, with 1 + p mod 3 emitting states).
//
// Every state other than the background one is narrow: sigma 450-550
// feature units in every dimension, its mixtures (1-3, weights 0.6/0.4 or
// 0.5/0.3/0.2) sharing the state's mean. Those means lie on a lattice
// around the background mean: one or two dimensions moved by
// kPlantedStep = 10 sigma, so two states differ, in every dimension where
// they differ at all, by at least 10 sigma, and their distance is at least
// 8 sigma (with the larger sigma of the two, dimension by dimension).
//
// Scaling: scoring shift 4, so invStd = 128 x 2^12 / sigma rounded, and the
// quantised sigma 524288 / invStd is the one the constants use:
// constant = 4 x 8192 x (ln weight - sum over d of ln(sigma_d sqrt(2 pi))),
// floored, the log-density of the quantised Gaussian in Q13 nats before the
// scorer quarters it.
//
// Triphones: every entry maps to its centre's model (codes 0, 1, 50 -> 0,
// 1, 2, speech p -> p + 3) whatever the contexts, except the chosen triples
// of kPlantedTriples, which name another phone's model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/acoustic/AcousticPackageWriter.h"

namespace Corvane::Tools {

constexpr uint32_t kPlantedModelCount = 53;
constexpr uint32_t kPlantedBackgroundModel = 2;
constexpr uint32_t kPlantedDummyModel = 3;
constexpr uint8_t kPlantedScoreShift = 4;
constexpr double kPlantedSigma = 500.0;
constexpr double kPlantedBackgroundSigma = 2000.0;
constexpr double kPlantedStep = 5000.0;

// The checks of CheckPlantedModel.
constexpr double kPlantedMinSeparationSigmas = 8.0;
constexpr double kPlantedSigmaLow = 400.0;
constexpr double kPlantedSigmaHigh = 600.0;
constexpr double kPlantedMaxGainNats = 80.0;
constexpr int64_t kPlantedGainFrames = 3000;
// A log-addition adds at most T[0] = 5182 to the larger term, and the
// scorer quarters g: a state of m mixtures scores at most
// max(constant) / 4 + 5182 (m - 1), which is <= 0 when every constant is
// <= -20728 (m - 1).
constexpr int32_t kPlantedConstantStep = -20728;

// Self-loop probability 0.75 and exit 0.25: -8192 ln p rounded (Q13).
constexpr uint16_t kPlantedSelfLoopCost = 2357;
constexpr uint16_t kPlantedExitCost = 11357;

struct PlantedTriple {
  uint16_t left;
  uint16_t centre;
  uint16_t right;
  uint16_t model;
};

// The context-specific triples: each names the model of a phone other than
// its centre. (0, 20, 0) is also what (50, 20, 50) reads, a pause counting
// as silence.
constexpr PlantedTriple kPlantedTriples[] = {
    {7, 12, 9, 33},   // phone 30's model
    {0, 20, 0, 8},    // phone 5's model
    {25, 40, 1, 47},  // phone 44's model
    {2, 49, 3, 5},    // phone 2's model
};

// The model of phone `code` out of context: 0, 1, 50, 52 -> 0, 1, 2, 4,
// speech 2-49 -> code + 3, 51 (no phone) and anything else -> -1.
int16_t PlantedPhoneModel(uint16_t code);

struct PlantedModel {
  AcousticModelDescription description;
  // By mixture: the weight behind its constant.
  std::vector<double> mixtureWeights;
};

// The planted model with the given nModelFlag.
PlantedModel MakePlantedModel(uint16_t modelFlag = 0);

// The emitting states of `model`, in order.
std::vector<uint32_t> ModelStates(const AcousticModelDescription& description, uint32_t model);

// Scores of the quantised parameters in double precision (Q13 nats), the
// reference the fixed-point scorer approximates. For mixture m and frame
// x: v_d = (x_d - mean_d) invStd_d / 2^(s + 8), g = (constant - sum v_d^2)
// / 4; a state is 8192 ln(sum over its mixtures of exp(g / 8192)).
double ExactMixtureScore(const AcousticModelDescription& description, uint32_t mixture, const int16_t* frame);
double ExactStateScore(const AcousticModelDescription& description, uint32_t state, const int16_t* frame);
// How far the fixed-point score of `state` may lie from ExactStateScore:
// per mixture sum over d of (2 |v_d| + 1) / 4 + 1 (the floored shift and the
// quartering), the largest of these, plus 513 per log-addition (half a
// table step of 1/16 nat, plus truncation).
double StateScoreBound(const AcousticModelDescription& description, uint32_t state, const int16_t* frame);

// The mean of `state`: the mean of its first mixture (the planted model's
// mixtures share it).
std::vector<int16_t> StateMean(const AcousticModelDescription& description, uint32_t state);

struct PlantedModelReport {
  std::vector<std::string> failures;
  // Smallest distance between two narrow states, in sigmas.
  double minSeparationSigmas = 0.0;
  // Largest (state at its own mean) - (background at that mean), nats.
  double maxGainNats = 0.0;
  // kPlantedGainFrames x (that gain + both bounds), Q13; below 2^31.
  int64_t gainOverFramesQ13 = 0;
  // Largest possible state score, max constant / 4 + 5182 (m - 1); <= 0.
  int64_t maxStateCeilingQ13 = 0;
  bool Passed() const { return failures.empty(); }
};

// Every rule of the planted model: 53 models of 1-3 states with valid ids,
// mixture ranges inside the table, sigma >= 1 unit everywhere, every
// constant <= -20728 (mixtures - 1), narrow sigmas in 400-600 and narrow
// means 8 sigma apart, the background gain (at most 80 nats, and 3000
// frames of the largest gain with its bounds below 2^31), and the
// triphone table (monophones except the chosen triples).
PlantedModelReport CheckPlantedModel(const PlantedModel& planted);

}  // namespace Corvane::Tools
