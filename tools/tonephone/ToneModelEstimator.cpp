/*
 * Builds an acoustic model from synthesised tone readings whose segments are known in advance.
 * EstimateToneModel synthesises the readings once and runs them through the front-end twice, first
 * to choose a shift for each dimension, then to get the features that the Gaussians are fitted to.
 * Segments are lists of pointers into those features, so the second set of runs has to stay in
 * place until training ends. The Gaussians stay in floating point through the background and
 * widening steps; quantisation, the triphone table and the scoring resources follow, and the
 * closing checks score the quantised numbers.
 */
#include "tools/tonephone/ToneModelEstimator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "tools/acoustic/PlantedModel.h"
#include "tools/acoustic/ScoringSectionWriter.h"
#include "tools/tonephone/ToneFrontRun.h"
#include "tools/tonephone/TonePhoneLexicon.h"

namespace Corvane::Tools {

namespace {

constexpr uint32_t kDims = kAcousticDims;
constexpr double kQ13 = 8192.0;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kStates = 3;
constexpr uint32_t kRounds = 5;
constexpr uint32_t kProbeShift = 27;
constexpr uint32_t kMaxExtraShift = 14;
constexpr double kHeadroom = 16383.0;
// With this floor the largest inverse deviation at scoring shift 0 is 128 x 256 / 1 = 32768, which
// fits u16, so step 5 has a usable shift whatever the data.
constexpr double kMinSigma = 1.0;
// Code of the pause (background) and of the short boundary.
constexpr uint16_t kPauseCode = 50;
constexpr uint16_t kBoundaryCode = 1;

// Dimensions are treated as independent, one sigma each. The defaults are also what Fit returns
// for no frames, and they keep LogDensity finite.
struct Gaussian {
  std::vector<double> mean = std::vector<double>(kDims, 0.0);
  std::vector<double> sigma = std::vector<double>(kDims, 1.0);
  // Mean frames per visit.
  double occupancy = 1.0;
};

using Frame = const int16_t*;
// The frames of one segment.
using Segment = std::vector<Frame>;

// Natural logarithm, so the difference of two results is in nats, the unit of the gain target and
// limit. Each sigma must be above 0, which the floor in Fit ensures.
double LogDensity(const Gaussian& g, Frame x) {
  double sum = 0.0;
  for (uint32_t d = 0; d < kDims; ++d) {
    const double z = (static_cast<double>(x[d]) - g.mean[d]) / g.sigma[d];
    sum -= 0.5 * z * z + std::log(g.sigma[d] * std::sqrt(2.0 * kPi));
  }
  return sum;
}

Gaussian Fit(const std::vector<Frame>& frames) {
  Gaussian g;
  if (frames.empty()) return g;
  const double n = static_cast<double>(frames.size());
  for (uint32_t d = 0; d < kDims; ++d) {
    double sum = 0.0;
    for (Frame f : frames) sum += f[d];
    const double mean = sum / n;
    double squares = 0.0;
    for (Frame f : frames) squares += (f[d] - mean) * (f[d] - mean);
    g.mean[d] = mean;
    // Divides by n, not n - 1, so a single frame is accepted. A dimension that never changes would
    // give sigma 0, and LogDensity would then divide by zero; the floor prevents that.
    g.sigma[d] = std::max(kMinSigma, std::sqrt(squares / n));
  }
  return g;
}

// Emission-only left-to-right Viterbi of a segment over `states`, each
// taking at least one frame: the state of each frame.
std::vector<uint32_t> AlignSegment(const Segment& s, const std::vector<Gaussian>& states) {
  const size_t n = s.size();
  const size_t k = states.size();
  std::vector<std::vector<double>> best(n, std::vector<double>(k, -INFINITY));
  std::vector<std::vector<uint32_t>> from(n, std::vector<uint32_t>(k, 0));
  for (size_t t = 0; t < n; ++t) {
    for (size_t j = 0; j < k; ++j) {
      const double e = LogDensity(states[j], s[t]);
      if (t == 0) {
        // Only state 0 can start a segment; the others keep minus infinity at the first frame.
        // Together with the backtrack from the last state this makes each path pass through every
        // state, provided the segment has at least k frames.
        if (j == 0) best[t][j] = e;
        continue;
      }
      double stay = best[t - 1][j];
      double move = j > 0 ? best[t - 1][j - 1] : -INFINITY;
      // A tie stays in the same state. Where both predecessors are unreachable the cell stays at
      // minus infinity.
      if (move > stay) {
        best[t][j] = move + e;
        from[t][j] = static_cast<uint32_t>(j - 1);
      } else {
        best[t][j] = stay + e;
        from[t][j] = static_cast<uint32_t>(j);
      }
    }
  }
  std::vector<uint32_t> path(n, 0);
  // Starts from the last state whatever its score, since a segment has to end there, and follows
  // the stored predecessors back to frame 0.
  uint32_t j = static_cast<uint32_t>(k - 1);
  for (size_t t = n; t-- > 0;) {
    path[t] = j;
    j = from[t][j];
  }
  return path;
}

// Segmental k-means of a `k`-state model over segments of at least k
// frames.
std::vector<Gaussian> TrainModel(const std::vector<Segment>& segments, uint32_t k) {
  std::vector<std::vector<uint32_t>> paths;
  for (const Segment& s : segments) {
    std::vector<uint32_t> p(s.size());
    // Even split as the first alignment: with k = 3 and 10 frames, frames 0-3 go to state 0, 4-6
    // to state 1 and 7-9 to state 2. From k frames upwards no state is left without a frame.
    for (size_t t = 0; t < s.size(); ++t) p[t] = static_cast<uint32_t>(t * k / s.size());
    paths.push_back(p);
  }
  std::vector<Gaussian> states(k);
  // Makes kRounds + 1 fits with kRounds alignments between them. Leaving the loop after a fit
  // means that the returned Gaussians and occupancies belong to the last alignment.
  for (uint32_t round = 0; round <= kRounds; ++round) {
    std::vector<std::vector<Frame>> pooled(k);
    std::vector<double> visits(k, 0.0);
    for (size_t i = 0; i < segments.size(); ++i) {
      for (size_t t = 0; t < segments[i].size(); ++t) pooled[paths[i][t]].push_back(segments[i][t]);
      // A left-to-right path enters each state exactly once, so each segment counts as one visit
      // to every state.
      for (uint32_t j = 0; j < k; ++j) visits[j] += 1.0;
    }
    for (uint32_t j = 0; j < k; ++j) {
      states[j] = Fit(pooled[j]);
      states[j].occupancy = visits[j] > 0.0 ? static_cast<double>(pooled[j].size()) / visits[j] : 1.0;
    }
    if (round == kRounds) break;
    for (size_t i = 0; i < segments.size(); ++i) paths[i] = AlignSegment(segments[i], states);
  }
  return states;
}

// Cost of a probability in Q13 nats: 0.5 gives 8192 x 0.6931 = 5678 and 1 gives 0. Zero has no
// finite logarithm and takes the largest cost, 65535.
uint16_t Cost(double p) {
  if (p <= 0.0) return 65535;
  const double c = std::nearbyint(-kQ13 * std::log(p));
  return static_cast<uint16_t>(std::min(65535.0, std::max(0.0, c)));
}

struct Features {
  std::vector<ToneReading> readings;
  std::vector<ToneFrontResult> runs;
};

// Both front-end passes and the finished model start from this, so the scaling stored in the model
// is the one its training features were made with.
AcousticModelDescription ScaledDescription(const std::vector<uint16_t>& shifts) {
  AcousticModelDescription d;
  d.scales.fill(32767);
  for (uint32_t i = 0; i < kDims; ++i) d.shifts[i] = shifts[i];
  d.dimension = kDims;
  return d;
}

// Afterwards runs[i] belongs to readings[i]. The earlier runs are dropped first, so frame pointers
// taken from them must not be used after a call. A refusal leaves the list incomplete.
bool RunAll(const std::vector<uint16_t>& shifts, Features* f, std::string* error) {
  const std::vector<uint8_t> config = ToneFrontConfig(ScaledDescription(shifts));
  f->runs.clear();
  for (const ToneReading& r : f->readings) {
    ToneFrontResult run;
    if (!RunToneFront(config, r.samples, &run, error)) return false;
    f->runs.push_back(std::move(run));
  }
  return true;
}

}  // namespace

// Example: index 10 gives level 7000 (10 % 3 = 1), noisy silence (10 / 3 = 3, odd), duration seed
// 3 and noise seed 1010. Level and noise repeat every 6 readings and durations every 7, so the 24
// training readings all differ in that combination.
ToneStyle ToneReadingStyle(uint32_t index) {
  ToneStyle s;
  s.level = kToneLevels[index % 3];
  s.silenceNoise = (index / 3) % 2 == 0 ? 0.0 : kToneSilenceNoise;
  s.durationSeed = index % 7;
  s.noiseSeed = 1000u + index;
  return s;
}

std::vector<std::vector<uint32_t>> ToneTrainingTexts() {
  std::mt19937_64 random(kToneTrainingSeed);
  std::vector<std::vector<uint32_t>> texts;
  const uint32_t wordCount = static_cast<uint32_t>(ToneWords().size());
  while (texts.size() < kToneTrainingReadings) {
    // Takes the remainder of the raw generator output because the standard fixes the sequence of
    // mt19937_64 but not that of its distributions; the texts are thus the same with every
    // standard library.
    const uint32_t n = 4 + static_cast<uint32_t>(random() % 4);
    std::vector<uint32_t> text;
    for (uint32_t i = 0; i < n; ++i) text.push_back(static_cast<uint32_t>(random() % wordCount));
    if (text == kToneReferenceWords) continue;
    texts.push_back(text);
  }
  return texts;
}

std::vector<uint8_t> ToneFrontConfig(const AcousticModelDescription& description) {
  std::vector<uint8_t> section = WriteModelSetSection(description);
  section.resize(300);
  return section;
}

std::string ToneModelReport::Text() const {
  std::ostringstream o;
  o << "training frames " << trainingFrames << ", saturated values " << saturatedValues << "\n";
  o << "largest gain over the background " << maxGainNats << " nats/frame (limit " << kToneGainLimitNats
    << "), widest widening x" << maxWidening << "\n";
  o << "feature shifts";
  for (uint16_t s : shifts) o << " " << s;
  o << "\n";
  // The cast prints the shift as a number; a uint8_t would go to the stream as a character.
  o << "smallest sigma " << minSigma << ", scoring shift " << static_cast<uint32_t>(scoreShift) << ", largest ceiling "
    << maxCeilingQ13 << " (Q13)\n";
  for (const std::string& f : failures) o << "FAILED: " << f << "\n";
  return o.str();
}

// On false, out is untouched but the report may be partly filled. True only means that the steps
// ran: failed checks are listed in the report, so the caller has to ask Passed() as well.
bool EstimateToneModel(AcousticModelDescription* out, ToneModelReport* report, std::string* error) {
  *report = ToneModelReport{};
  Features f;
  const std::vector<std::vector<uint32_t>> texts = ToneTrainingTexts();
  for (uint32_t i = 0; i < texts.size(); ++i) f.readings.push_back(SynthesizeReading(texts[i], ToneReadingStyle(i)));

  // 1. Scaling.
  std::vector<uint16_t> shifts(kDims, kProbeShift);
  if (!RunAll(shifts, &f, error)) return false;
  std::vector<double> largest(kDims, 0.0);
  for (const ToneFrontResult& run : f.runs)
    for (size_t i = 0; i < run.features.size(); ++i)
      largest[i % kDims] = std::max(largest[i % kDims], std::fabs(static_cast<double>(run.features[i])));
  for (uint32_t d = 0; d < kDims; ++d) {
    uint32_t e = 0;
    // Example: a probe peak of 100 would be 102400 at shift 17; halving gives 51200, 25600, then
    // 12800, which is within the headroom, so e = 3 and the shift is 20.
    while (e < kMaxExtraShift && largest[d] * std::ldexp(1.0, static_cast<int32_t>(kProbeShift - 17 - e)) > kHeadroom)
      ++e;
    shifts[d] = static_cast<uint16_t>(17 + e);
  }
  report->shifts = shifts;
  if (!RunAll(shifts, &f, error)) return false;

  // 2. Segments by label.
  std::vector<std::vector<Segment>> phoneSegments(kTonePhoneCount);
  std::vector<Segment> silenceSegments;
  std::vector<Frame> silenceFrames;
  double phoneFrames = 0.0, phoneVisits = 0.0;
  for (size_t r = 0; r < f.readings.size(); ++r) {
    const ToneFrontResult& run = f.runs[r];
    report->trainingFrames += run.frameCount;
    for (int16_t v : run.features)
      if (v >= 32767 || v <= -32767) ++report->saturatedValues;
    const std::vector<int32_t> labels = ToneFrameLabels(f.readings[r], run.frameCount);
    std::vector<Segment> bySegment(f.readings[r].segments.size());
    // Frames with a negative label belong to no segment and are left out. The pointers refer to
    // the storage of f.runs, which must not be changed from here on.
    for (uint32_t t = 0; t < run.frameCount; ++t)
      if (labels[t] >= 0) bySegment[static_cast<size_t>(labels[t])].push_back(run.features.data() + t * kDims);
    for (size_t s = 0; s < bySegment.size(); ++s) {
      // TrainModel needs at least one frame for each state, so shorter segments are skipped and
      // count neither as frames nor as visits.
      if (bySegment[s].size() < kStates) continue;
      const int32_t phone = f.readings[r].segments[s].phone;
      if (phone < 0) {
        silenceSegments.push_back(bySegment[s]);
        silenceFrames.insert(silenceFrames.end(), bySegment[s].begin(), bySegment[s].end());
      } else {
        phoneSegments[static_cast<size_t>(phone)].push_back(bySegment[s]);
        phoneFrames += static_cast<double>(bySegment[s].size());
        phoneVisits += 1.0;
      }
    }
  }
  // Without this check a phone would silently get the default Gaussians. It also guarantees that
  // phoneVisits is above 0 for the background's occupancy.
  for (uint32_t k = 0; k < kTonePhoneCount; ++k)
    if (phoneSegments[k].empty()) {
      *error = std::string("no training segment of phone ") + kTonePhoneNames[k];
      return false;
    }

  // Models in model order: silence, boundary, background, phones.
  std::vector<std::vector<Gaussian>> models(kToneModelCount);
  models[kToneSilenceModel] = TrainModel(silenceSegments, kStates);
  models[kToneBoundaryModel] = {Fit(silenceFrames)};
  models[kToneBoundaryModel][0].occupancy =
      static_cast<double>(silenceFrames.size()) / static_cast<double>(silenceSegments.size());
  for (uint32_t k = 0; k < kTonePhoneCount; ++k)
    models[kToneFirstPhoneModel + k] = TrainModel(phoneSegments[k], kStates);

  // 3. Background.
  Gaussian background;
  background.occupancy = phoneFrames / phoneVisits;
  // The background's own entry in models is still empty, so the loops pass over it. Example: state
  // means 100 and 300 with sigmas 20 and 50 give mean 200 and sigma max(100 + 20, 100 + 50) = 150.
  for (uint32_t d = 0; d < kDims; ++d) {
    double low = INFINITY, high = -INFINITY;
    for (uint32_t m = 0; m < kToneModelCount; ++m)
      for (const Gaussian& g : models[m]) {
        low = std::min(low, g.mean[d]);
        high = std::max(high, g.mean[d]);
      }
    background.mean[d] = 0.5 * (low + high);
    double sigma = kMinSigma;
    for (uint32_t m = 0; m < kToneModelCount; ++m)
      for (const Gaussian& g : models[m])
        sigma = std::max(sigma, std::fabs(g.mean[d] - background.mean[d]) + g.sigma[d]);
    background.sigma[d] = sigma;
  }
  models[kToneBackgroundModel] = {background};

  // 4. Widening: the gain at the own mean is sum ln(sigma_b / sigma_s) +
  // sum z_b^2 / 2, and falls by 39 ln k when every sigma_s grows k times.
  for (uint32_t m = 0; m < kToneModelCount; ++m) {
    if (m == kToneBackgroundModel) continue;
    for (Gaussian& g : models[m]) {
      std::vector<int16_t> mean(kDims);
      for (uint32_t d = 0; d < kDims; ++d) mean[d] = static_cast<int16_t>(std::lround(g.mean[d]));
      const double gain = LogDensity(g, mean.data()) - LogDensity(background, mean.data());
      if (gain > kToneGainTargetNats) {
        // Example: a gain of 117 is 39 over the target, so the factor is exp(39 / 39) = 2.718 and
        // the gain drops to about 78. Quantisation can still move it slightly; the final check
        // compares with 80.
        const double factor = std::exp((gain - kToneGainTargetNats) / kDims);
        for (double& s : g.sigma) s *= factor;
        report->maxWidening = std::max(report->maxWidening, factor);
      }
    }
  }

  // 5. Quantisation.
  double minSigma = INFINITY;
  for (const auto& model : models)
    for (const Gaussian& g : model)
      for (double s : g.sigma) minSigma = std::min(minSigma, s);
  report->minSigma = minSigma;
  // The smallest sigma decides, as it gives the largest inverse. Example: for 10, shift 4 gives
  // 524288 / 10 = 52429, which fits, and shift 5 would give 104858, so the result is 4.
  uint8_t shift = 0;
  while (shift < 7 && std::ldexp(128.0, shift + 1 + 8) / minSigma <= 65535.0) ++shift;
  report->scoreShift = shift;

  AcousticModelDescription description = ScaledDescription(shifts);
  description.scoreShift = shift;
  const double invScale = std::ldexp(128.0, shift + 8);
  for (uint32_t m = 0; m < kToneModelCount; ++m) {
    AcousticModel record;
    record.stateCount = static_cast<uint16_t>(models[m].size());
    for (size_t j = 0; j < models[m].size(); ++j) {
      const Gaussian& g = models[m][j];
      // The index is global and has to be read before the push below. Each state has one mixture
      // and both lists grow together, so state and mixture indexes stay equal.
      record.state[j] = static_cast<uint16_t>(description.states.size());
      AcousticState state;
      state.mixtureCount = 1;
      // A mean stay of 4 frames gives p_exit 0.25, hence exit cost 11357 and self-loop cost 2357.
      // A stay of 1 frame makes the exit free and the self-loop cost 65535.
      const double pExit = 1.0 / std::max(1.0, g.occupancy);
      state.exitCost = Cost(pExit);
      state.selfLoopCost = Cost(1.0 - pExit);
      state.firstMixture = static_cast<uint16_t>(description.mixtures.size());
      AcousticMixture mixture;
      double logNorm = 0.0;
      for (uint32_t d = 0; d < kDims; ++d) {
        mixture.mean[d] = static_cast<int16_t>(std::lround(std::min(32767.0, std::max(-32768.0, g.mean[d]))));
        const double inv = std::min(65535.0, std::max(1.0, std::nearbyint(invScale / g.sigma[d])));
        mixture.invStd[d] = static_cast<uint16_t>(inv);
        // Uses the sigma that the rounded inverse stands for, not the fitted one, so the constant
        // matches the deviations that scoring applies. The lower bound of 1 on the inverse keeps
        // this division valid.
        logNorm += std::log(invScale / inv * std::sqrt(2.0 * kPi));
      }
      mixture.constant = static_cast<int32_t>(std::min(0.0, std::floor(-4.0 * kQ13 * logNorm)));
      description.mixtures.push_back(mixture);
      description.states.push_back(state);
    }
    description.models.push_back(record);
  }

  // 6. Triphones.
  std::vector<uint16_t> modelOfCode(kTriphoneCodes, kToneBackgroundModel);
  modelOfCode[0] = kToneSilenceModel;
  modelOfCode[kBoundaryCode] = kToneBoundaryModel;
  modelOfCode[kPauseCode] = kToneBackgroundModel;
  for (uint32_t k = 0; k < kTonePhoneCount; ++k)
    modelOfCode[TonePhoneCode(k)] = static_cast<uint16_t>(kToneFirstPhoneModel + k);
  description.triphones.assign(kTriphoneEntries, 0);
  // Takes the middle of the three base-kTriphoneCodes digits of the index, the centre phone, and
  // ignores both neighbours.
  for (uint32_t i = 0; i < kTriphoneEntries; ++i)
    description.triphones[i] = modelOfCode[(i / kTriphoneCodes) % kTriphoneCodes];

  // 7. Scoring resources: the generator's default score models and
  // thresholds; as candidates, every tone phone against all eleven (each
  // is as far from every other as from any, so no neighbour list of the
  // default inventory applies to them).
  std::vector<uint16_t> codes;
  for (uint32_t k = 0; k < kTonePhoneCount; ++k) codes.push_back(TonePhoneCode(k));
  ScoringResources scoring = DefaultScoringResources();
  scoring.candidates = AllAgainstAll(codes);
  UseScoringResources(&description, scoring);

  // Checks on the quantised model.
  const uint32_t backgroundState = description.models[kToneBackgroundModel].state[0];
  for (uint32_t s = 0; s < description.states.size(); ++s) {
    const AcousticMixture& m = description.mixtures[description.states[s].firstMixture];
    // The first state sets the value outright: the report starts at 0 and ceilings are not above
    // 0, so a plain maximum would hide the real one. Shifting by 2 removes the factor 4 of the
    // constant.
    report->maxCeilingQ13 = s == 0 ? (m.constant >> 2) : std::max<int64_t>(report->maxCeilingQ13, m.constant >> 2);
    if (s == backgroundState) continue;
    // Both scores are taken at the state's quantised mean, and dividing by 8192 turns Q13 into
    // nats.
    const double gain = (ExactStateScore(description, s, m.mean.data()) -
                         ExactStateScore(description, backgroundState, m.mean.data())) /
                        kQ13;
    report->maxGainNats = std::max(report->maxGainNats, gain);
  }
  if (report->maxGainNats > kToneGainLimitNats)
    report->failures.push_back("a state scores over 80 nats above the background");
  if (report->maxCeilingQ13 > 0) report->failures.push_back("a state can score above 0");
  if (report->minSigma < kMinSigma) report->failures.push_back("a sigma below 1 unit");
  *out = std::move(description);
  return true;
}

}  // namespace Corvane::Tools
