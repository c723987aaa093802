/*
 * Builds the planted model, scores frames against it in double precision and checks its rules.
 * MakePlantedModel fills the state, mixture and model tables side by side, taking each id from the
 * current table size, so the order of appending is what links them. The scoring functions share
 * Differences, which works from the quantised invStd rather than from the sigma asked for.
 * CheckPlantedModel looks at the finished tables: it first proves the ids valid, then runs the
 * scoring functions on them, and collects failures as text instead of stopping at the first.
 */
#include "tools/acoustic/PlantedModel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Corvane::Tools {

namespace {

constexpr double kQ13 = 8192.0;
constexpr double kScoreFloor = -2013265920.0;  // 0x88000000 as i32
constexpr double kLogAddStepBound = 513.0;
constexpr int64_t kLogAddMax = 5182;
constexpr double kPi = 3.14159265358979323846;

// Emitting states of each model in model order (models 0-4, then phone p
// for model p + 3).
uint16_t PlantedStateCount(uint32_t model) {
  switch (model) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 1;
    case 3: return 1;
    case 4: return 2;
    // Phone 2 is model 5 and gets 1 + 2 % 3 = 3 states; phone 3 is model 6 and gets 1.
    default: return static_cast<uint16_t>(1 + (model - 3) % 3);
  }
}

// The order of the tests matters where both hold: state 7 has 7 % 6 = 1 and 7 % 10 = 7 and gets
// two mixtures, while state 17 passes only the second test and gets three.
uint16_t PlantedMixtureCount(uint32_t state) {
  if (state % 6 == 1) return 2;
  if (state % 10 == 7) return 3;
  return 1;
}

std::vector<double> PlantedWeights(uint16_t mixtures) {
  if (mixtures == 2) return {0.6, 0.4};
  if (mixtures == 3) return {0.5, 0.3, 0.2};
  return {1.0};
}

// Background mean: small values around 0, different in each dimension.
double BackgroundMean(uint32_t d) { return 40.0 * static_cast<double>((13 * d) % 11) - 200.0; }

// The lattice offset of narrow state number `i` (0, 1, ...): first one
// dimension at +step or -step (78 points), then pairs of dimensions (d1, d2)
// in lexicographic order, both at +step.
std::vector<double> LatticeOffset(uint32_t i) {
  std::vector<double> offset(kAcousticDims, 0.0);
  // Even numbers move up and odd ones down: 0 is dimension 0 at +5000, 1 is dimension 0 at -5000,
  // 3 is dimension 1 at -5000.
  if (i < 2 * kAcousticDims) {
    offset[i / 2] = (i % 2 == 0) ? kPlantedStep : -kPlantedStep;
    return offset;
  }
  // Counts down through the pairs: 78 gives (0, 1) and 79 gives (0, 2). The 741 pairs allow 819
  // distinct offsets in all; a number past those falls through to a zero offset, which is the
  // background's own mean.
  uint32_t j = i - 2 * kAcousticDims;
  for (uint32_t d1 = 0; d1 < kAcousticDims; ++d1) {
    for (uint32_t d2 = d1 + 1; d2 < kAcousticDims; ++d2) {
      if (j == 0) {
        offset[d1] = kPlantedStep;
        offset[d2] = kPlantedStep;
        return offset;
      }
      --j;
    }
  }
  return offset;
}

// Takes one of 450, 475, 500, 525 and 550. State 0, mixture 0 has 450 in dimension 0 and 525 in
// dimension 1. Since 7 % 5 = 2, the up to three mixtures of a state differ in sigma in every
// dimension, although they share a mean.
double NarrowSigma(uint32_t state, uint32_t mixture, uint32_t d) {
  return kPlantedSigma + 25.0 * (static_cast<double>((state + 3 * d + 7 * mixture) % 5) - 2.0);
}

// Inverts the rounding to invStd, so it returns the sigma that scoring really uses: 450 is stored
// as 1165 and comes back as about 450.03. `invStd` must not be 0.
double QuantisedSigma(uint16_t invStd, uint8_t scoreShift) {
  return std::ldexp(128.0, scoreShift + 8) / static_cast<double>(invStd);
}

// The constant of a mixture: 4 x Q13 x (ln w - sum ln(sigma sqrt(2 pi))),
// floored.
int32_t MixtureConstant(double weight, const AcousticMixture& mixture, uint8_t scoreShift) {
  const double halfLog2Pi = 0.5 * std::log(2.0 * kPi);
  double logDensity = std::log(weight);
  for (uint32_t d = 0; d < kAcousticDims; ++d)
    logDensity -= std::log(QuantisedSigma(mixture.invStd[d], scoreShift)) + halfLog2Pi;
  // For weight 1 and sigma 500 throughout, the log-density is about 39 x -7.13 = -278 nats and the
  // constant about -9.1 million, well inside int32.
  return static_cast<int32_t>(std::floor(4.0 * kQ13 * logDensity));
}

// Each v is 128 times the distance from the mean in sigmas. One sigma gives v = 128, and v^2 / 4 =
// 4096 is half a nat in Q13, which is the Gaussian's z^2 / 2.
std::vector<double> Differences(const AcousticModelDescription& description, uint32_t mixture,
                                const int16_t* frame) {
  const AcousticMixture& m = description.mixtures[mixture];
  const double scale = std::ldexp(1.0, -(description.scoreShift + 8));
  const uint32_t dims = std::min<uint32_t>(description.dimension, kAcousticDims);
  std::vector<double> v(dims);
  for (uint32_t d = 0; d < dims; ++d)
    v[d] = (static_cast<double>(frame[d]) - static_cast<double>(m.mean[d])) * static_cast<double>(m.invStd[d]) *
           scale;
  return v;
}

}  // namespace

int16_t PlantedPhoneModel(uint16_t code) {
  switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 50: return 2;
    case 52: return 4;
    default: return (code >= 2 && code <= 49) ? static_cast<int16_t>(code + 3) : static_cast<int16_t>(-1);
  }
}

// Each state's id and first mixture are read before anything of that state is appended. The
// constant is computed last in each mixture because it needs the rounded invStd of every
// dimension.
PlantedModel MakePlantedModel(uint16_t modelFlag) {
  PlantedModel planted;
  AcousticModelDescription& description = planted.description;
  description.modelFlag = modelFlag;
  description.scoreShift = kPlantedScoreShift;
  description.dimension = kAcousticDims;
  // The front end passes its values on about unchanged: x 32767/32768,
  // shifted by (17 - 17) mod 32 = 0.
  description.scales.fill(32767);
  description.shifts.fill(17);

  // 2^19 = 524288: a sigma of 450 is stored as 1165 and the background's 2000 as 262, both within
  // uint16.
  const double invStdScale = std::ldexp(128.0, kPlantedScoreShift + 8);
  uint32_t narrowIndex = 0;
  for (uint32_t model = 0; model < kPlantedModelCount; ++model) {
    AcousticModel record;
    record.stateCount = PlantedStateCount(model);
    for (uint16_t k = 0; k < record.stateCount; ++k) {
      const uint32_t stateId = static_cast<uint32_t>(description.states.size());
      record.state[k] = static_cast<uint16_t>(stateId);
      const bool background = model == kPlantedBackgroundModel;
      AcousticState state;
      state.mixtureCount = background ? 1 : PlantedMixtureCount(stateId);
      state.selfLoopCost = kPlantedSelfLoopCost;
      state.exitCost = kPlantedExitCost;
      state.firstMixture = static_cast<uint16_t>(description.mixtures.size());
      // Only the chosen branch is evaluated, so the background uses up no lattice number. It is
      // state 4, and state 5 takes number 4.
      const std::vector<double> offset =
          background ? std::vector<double>(kAcousticDims, 0.0) : LatticeOffset(narrowIndex++);
      const std::vector<double> weights = PlantedWeights(state.mixtureCount);
      for (uint16_t m = 0; m < state.mixtureCount; ++m) {
        AcousticMixture mixture;
        for (uint32_t d = 0; d < kAcousticDims; ++d) {
          mixture.mean[d] = static_cast<int16_t>(std::lround(BackgroundMean(d) + offset[d]));
          const double sigma = background ? kPlantedBackgroundSigma : NarrowSigma(stateId, m, d);
          mixture.invStd[d] = static_cast<uint16_t>(std::lround(invStdScale / sigma));
        }
        mixture.constant = MixtureConstant(weights[m], mixture, kPlantedScoreShift);
        description.mixtures.push_back(mixture);
        planted.mixtureWeights.push_back(weights[m]);
      }
      description.states.push_back(state);
    }
    description.models.push_back(record);
  }

  // The table is flat, with left as the slowest index and right as the fastest. Every centre from
  // 0 to 50 has a model, so the cast to uint16 never meets -1.
  description.triphones.assign(kTriphoneEntries, 0);
  for (uint32_t left = 0; left < kTriphoneCodes; ++left)
    for (uint32_t centre = 0; centre < kTriphoneCodes; ++centre)
      for (uint32_t right = 0; right < kTriphoneCodes; ++right)
        description.triphones[(left * kTriphoneCodes + centre) * kTriphoneCodes + right] =
            static_cast<uint16_t>(PlantedPhoneModel(static_cast<uint16_t>(centre)));
  // Must come after the fill, which would overwrite it. The triple (7, 12, 9) sits at (7 x 51 +
  // 12) x 51 + 9 = 18828 and changes from model 15 to 33.
  for (const PlantedTriple& t : kPlantedTriples)
    description.triphones[(t.left * kTriphoneCodes + t.centre) * kTriphoneCodes + t.right] = t.model;
  return planted;
}

std::vector<uint32_t> ModelStates(const AcousticModelDescription& description, uint32_t model) {
  std::vector<uint32_t> states;
  if (model >= description.models.size()) return states;
  const AcousticModel& record = description.models[model];
  // The bound of 3 keeps a bad stateCount from reading past the id array.
  for (uint16_t k = 0; k < record.stateCount && k < 3; ++k) states.push_back(record.state[k]);
  return states;
}

// At the mixture's mean the sum is 0 and the score is a quarter of the constant. The mixture
// weight is already in the constant, so ExactStateScore adds the mixtures without weighting them
// again.
double ExactMixtureScore(const AcousticModelDescription& description, uint32_t mixture, const int16_t* frame) {
  double sum = 0.0;
  for (double v : Differences(description, mixture, frame)) sum += v * v;
  return (static_cast<double>(description.mixtures[mixture].constant) - sum) / 4.0;
}

double ExactStateScore(const AcousticModelDescription& description, uint32_t state, const int16_t* frame) {
  const AcousticState& s = description.states[state];
  if (s.mixtureCount == 0) return kScoreFloor;
  std::vector<double> g;
  for (uint32_t m = 0; m < s.mixtureCount; ++m) g.push_back(ExactMixtureScore(description, s.firstMixture + m, frame));
  // Taking out the largest term keeps the exponentials from all underflowing to 0 when a frame is
  // far from every mixture; the sum is then at least 1. Two equal mixtures add 8192 ln 2, about
  // 5678.
  const double top = *std::max_element(g.begin(), g.end());
  double sum = 0.0;
  for (double value : g) sum += std::exp((value - top) / kQ13);
  return top + kQ13 * std::log(sum);
}

// The bound grows with distance. At the mean of a one-mixture state it is 1 + 39 / 4 = 10.75; a
// second mixture with the same mean raises it to 523.75.
double StateScoreBound(const AcousticModelDescription& description, uint32_t state, const int16_t* frame) {
  const AcousticState& s = description.states[state];
  double worst = 0.0;
  for (uint32_t m = 0; m < s.mixtureCount; ++m) {
    double bound = 1.0;
    for (double v : Differences(description, s.firstMixture + m, frame)) bound += (2.0 * std::fabs(v) + 1.0) / 4.0;
    worst = std::max(worst, bound);
  }
  return worst + kLogAddStepBound * (s.mixtureCount > 0 ? s.mixtureCount - 1 : 0);
}

std::vector<int16_t> StateMean(const AcousticModelDescription& description, uint32_t state) {
  const AcousticMixture& m = description.mixtures[description.states[state].firstMixture];
  return std::vector<int16_t>(m.mean.begin(), m.mean.end());
}

PlantedModelReport CheckPlantedModel(const PlantedModel& planted) {
  const AcousticModelDescription& description = planted.description;
  PlantedModelReport report;
  auto fail = [&report](const std::string& what) { report.failures.push_back(what); };
  const uint32_t stateCount = static_cast<uint32_t>(description.states.size());
  const uint32_t mixtureCount = static_cast<uint32_t>(description.mixtures.size());

  // Structure: every id inside its table, so the score checks below can
  // index freely.
  if (description.models.size() != kPlantedModelCount) fail("model count is not 53");
  if (description.dimension != kAcousticDims) fail("dimension is not 39");
  if (planted.mixtureWeights.size() != mixtureCount) fail("a weight per mixture is missing");
  for (uint32_t i = 0; i < description.models.size(); ++i) {
    const AcousticModel& model = description.models[i];
    if (model.stateCount < 1 || model.stateCount > 3) fail("model " + std::to_string(i) + " has not 1-3 states");
    for (uint32_t k = 0; k < 3; ++k) {
      if (k < model.stateCount && model.state[k] >= stateCount) fail("model " + std::to_string(i) + " names no state");
      if (k >= model.stateCount && model.state[k] != 0) fail("model " + std::to_string(i) + " has an unused id");
    }
  }
  for (uint32_t i = 0; i < stateCount; ++i) {
    const AcousticState& state = description.states[i];
    if (state.mixtureCount == 0 ||
        static_cast<uint64_t>(state.firstMixture) + state.mixtureCount > mixtureCount)
      fail("state " + std::to_string(i) + " has its mixtures outside the table");
  }
  // The later checks index the tables by these ids and ranges without testing them again, so a
  // structural failure has to end the check here.
  if (!report.failures.empty()) return report;
  if (description.models[kPlantedBackgroundModel].stateCount != 1) {
    fail("the background has not 1 state");
    return report;
  }
  const uint32_t background = description.models[kPlantedBackgroundModel].state[0];

  // Sigma >= 1 unit, every constant <= -20728 (m - 1), narrow sigmas.
  std::vector<std::vector<double>> widest(stateCount, std::vector<double>(kAcousticDims, 0.0));
  for (uint32_t i = 0; i < stateCount; ++i) {
    const AcousticState& state = description.states[i];
    int64_t topConstant = INT64_MIN;
    for (uint32_t m = state.firstMixture; m < state.firstMixture + state.mixtureCount; ++m) {
      const AcousticMixture& mixture = description.mixtures[m];
      // The limit is 0 for one mixture, -20728 for two and -41456 for three, leaving room for each
      // log-addition.
      const int64_t limit = int64_t{kPlantedConstantStep} * (state.mixtureCount - 1);
      if (int64_t{mixture.constant} > limit)
        fail("mixture " + std::to_string(m) + ": constant above -20728 (m - 1)");
      topConstant = std::max<int64_t>(topConstant, mixture.constant);
      if (mixture.mean != description.mixtures[state.firstMixture].mean)
        fail("state " + std::to_string(i) + ": mixtures with different means");
      for (uint32_t d = 0; d < kAcousticDims; ++d) {
        // A zero would make the sigma infinite and spoil `widest`, so the dimension is reported
        // and skipped.
        if (mixture.invStd[d] == 0) {
          fail("mixture " + std::to_string(m) + ": inverse deviation 0");
          continue;
        }
        const double sigma = QuantisedSigma(mixture.invStd[d], description.scoreShift);
        if (sigma < 1.0) fail("mixture " + std::to_string(m) + ": sigma below 1 unit");
        if (i != background && (sigma < kPlantedSigmaLow || sigma > kPlantedSigmaHigh))
          fail("mixture " + std::to_string(m) + ": sigma not about 500");
        // Kept per dimension over the state's mixtures, so the separation test below measures with
        // the broadest of them.
        widest[i][d] = std::max(widest[i][d], sigma);
      }
    }
    // The floored quarter of the constant plus the log-additions.
    const int64_t ceiling = (topConstant >> 2) + kLogAddMax * (state.mixtureCount - 1);
    // The first state sets the value outright. Ceilings are normally negative, and a maximum taken
    // against the initial 0 would hide them.
    report.maxStateCeilingQ13 = (i == 0) ? ceiling : std::max(report.maxStateCeilingQ13, ceiling);
  }
  if (report.maxStateCeilingQ13 > 0) fail("a state can score above 0");

  // Narrow means 8 sigma apart.
  double minSquared = INFINITY;
  for (uint32_t a = 0; a < stateCount; ++a) {
    if (a == background) continue;
    const std::vector<int16_t> meanA = StateMean(description, a);
    for (uint32_t b = a + 1; b < stateCount; ++b) {
      if (b == background) continue;
      const std::vector<int16_t> meanB = StateMean(description, b);
      double squared = 0.0;
      for (uint32_t d = 0; d < kAcousticDims; ++d) {
        // Dividing by the wider sigma gives the smaller distance. A state moved in dimension 0 and
        // one moved in dimensions 0 and 1 differ by 5000 in dimension 1 alone, which at sigma 550
        // is still 9.1 sigma.
        const double u = (static_cast<double>(meanA[d]) - meanB[d]) / std::max(widest[a][d], widest[b][d]);
        squared += u * u;
      }
      minSquared = std::min(minSquared, squared);
    }
  }
  report.minSeparationSigmas = std::sqrt(minSquared);
  if (report.minSeparationSigmas < kPlantedMinSeparationSigmas) fail("two states closer than 8 sigma");

  // The background gain at each narrow state's own mean.
  double worstGain = -INFINITY;
  double worstWithBounds = -INFINITY;
  for (uint32_t s = 0; s < stateCount; ++s) {
    if (s == background) continue;
    const std::vector<int16_t> mean = StateMean(description, s);
    // Four times the sigma costs the background about 39 ln 4 = 54 nats, and each moved dimension,
    // 2.5 of its sigmas away, about 3.1 more. The gain is therefore near 60 nats for a state with
    // two moved dimensions.
    const double gain = ExactStateScore(description, s, mean.data()) -
                        ExactStateScore(description, background, mean.data());
    worstGain = std::max(worstGain, gain);
    worstWithBounds = std::max(worstWithBounds, gain + StateScoreBound(description, s, mean.data()) +
                                                    StateScoreBound(description, background, mean.data()));
  }
  report.maxGainNats = worstGain / kQ13;
  // The per-frame gain is rounded up before multiplying, so the total is never understated. At the
  // 80 nat limit, 3000 frames come to about 1.97e9, which leaves roughly 60000 per frame for the
  // bounds before 2^31.
  report.gainOverFramesQ13 = kPlantedGainFrames * static_cast<int64_t>(std::ceil(worstWithBounds));
  if (report.maxGainNats > kPlantedMaxGainNats) fail("a state more than 80 nats above the background");
  if (report.gainOverFramesQ13 >= (int64_t{1} << 31)) fail("3000 frames of the gain reach 2^31");

  // Triphones: monophones except the chosen triples.
  if (description.triphones.size() != kTriphoneEntries) {
    fail("the triphone table is not 51^3");
    return report;
  }
  for (uint32_t left = 0; left < kTriphoneCodes; ++left) {
    for (uint32_t centre = 0; centre < kTriphoneCodes; ++centre) {
      for (uint32_t right = 0; right < kTriphoneCodes; ++right) {
        int32_t expected = PlantedPhoneModel(static_cast<uint16_t>(centre));
        for (const PlantedTriple& t : kPlantedTriples)
          if (t.left == left && t.centre == centre && t.right == right) expected = t.model;
        const uint16_t got = description.triphones[(left * kTriphoneCodes + centre) * kTriphoneCodes + right];
        if (got >= kPlantedModelCount || static_cast<int32_t>(got) != expected) {
          std::ostringstream what;
          what << "triphone (" << left << ", " << centre << ", " << right << ") is " << got;
          fail(what.str());
        }
      }
    }
  }
  // Such a triple would equal the default entry, so reading the table with or without context
  // would give the same model.
  for (const PlantedTriple& t : kPlantedTriples)
    if (static_cast<int32_t>(t.model) == PlantedPhoneModel(t.centre)) fail("a chosen triple names its monophone");
  return report;
}

}  // namespace Corvane::Tools
