/*
 * Trains Gaussian mixture models for phone codes and converts them to fixed-point tables.
 * TrainAcousticModel loads all audio and features into TrainData, and every segment is then a list
 * of pointers into those feature buffers, so they must stay in place until training ends. Each
 * pass sorts frames by phone code into a Segmentation, TrainModels fits mixtures to it, and
 * Quantise turns the result into a model description. The first pass cuts segments from the
 * labels. Later passes score the readings with the previous pass's description and cut segments
 * from the alignments, so the passes cannot be reordered.
 */
#include "tools/acoustic/AcousticTrainer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tools/acoustic/ReadingPool.h"
#include "tools/acoustic/ReadingScorer.h"
#include "tools/acoustic/ScoringSectionWriter.h"
#include "tools/acoustic/StateMixture.h"
#include "tools/acoustic/TrainFeatures.h"
#include "tools/tonephone/ToneSynth.h"

namespace Corvane::Tools {

namespace {

constexpr uint32_t kStates = 3;
// AlignSegment gives every state at least one frame, so a segment with fewer frames than states
// has no valid path and must be left out before training.
constexpr uint32_t kMinSegmentFrames = kStates;
// One nat in Q13 fixed point, the unit of the transition costs.
constexpr double kQ13 = 8192.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMinVariance = 1.0;
constexpr double kFloorShare = 0.01;
constexpr uint16_t kCodeCount = 51;
constexpr uint16_t kBoundaryCode = 1;
constexpr uint16_t kPauseCode = 50;
constexpr uint16_t kFirstSpeechCode = 2;
constexpr uint16_t kLastSpeechCode = 49;
constexpr uint16_t kFullWordRatio = 8192;
constexpr uint32_t kMaxScoreShift = 7;

using Segment = std::vector<FrameRef>;

// Without segments the occupancy keeps its default of 1.0, which Quantise turns into an exit cost
// of 0 and a self-loop cost of 65535.
struct TrainedState {
  StateMixture mixture;
  // Mean frames per visit.
  double occupancy = 1.0;
};

// An empty state list means that no model was trained for the code. Quantise relies on this to
// send the code to the background model.
struct TrainedModel {
  std::vector<TrainedState> states;
  double logLikelihood = 0.0;
  uint64_t frames = 0;
  uint64_t segments = 0;
};

// The recordings' features and the segments of one segmentation.
struct Segmentation {
  // Segments of each phone code (silence and speech phones only).
  std::vector<std::vector<Segment>> byCode = std::vector<std::vector<Segment>>(kCodeCount);
  // Holds the summed segment lengths of byCode, so code that adds a segment there must add its
  // frames here too.
  std::vector<uint64_t> codeFrames = std::vector<uint64_t>(kCodeCount, 0);
};

// Emission-only left-to-right Viterbi of a segment over the states, each
// taking at least one frame: the state of each frame and the path's log
// likelihood.
double AlignSegment(const Segment& s, const std::vector<TrainedState>& states, std::vector<uint32_t>* path) {
  const size_t n = s.size();
  const size_t k = states.size();
  // Both tables are laid out as frame * k + state. Minus infinity marks cells that no path
  // reaches, so they lose every comparison with a real score.
  std::vector<double> best(n * k, -INFINITY);
  std::vector<uint8_t> from(n * k, 0);
  for (size_t t = 0; t < n; ++t) {
    for (size_t j = 0; j < k; ++j) {
      // State j needs j earlier frames for the states before it, so at frame t the states above t
      // are still out of reach.
      if (j > t) break;
      const double e = states[j].mixture.LogDensity(s[t]);
      if (t == 0) {
        best[j] = e;
        continue;
      }
      const double stay = best[(t - 1) * k + j];
      const double move = j > 0 ? best[(t - 1) * k + j - 1] : -INFINITY;
      // A tie stays in the state. On the diagonal the move must win: at t = 1, j = 1 the stay
      // score is minus infinity because state 1 could not hold frame 0.
      if (move > stay) {
        best[t * k + j] = move + e;
        from[t * k + j] = static_cast<uint8_t>(j - 1);
      } else {
        best[t * k + j] = stay + e;
        from[t * k + j] = static_cast<uint8_t>(j);
      }
    }
  }
  path->assign(n, 0);
  // The path has to finish in the last state, even if an earlier state scores higher at the final
  // frame.
  size_t j = k - 1;
  const double score = best[(n - 1) * k + j];
  // Walks backwards from frame n - 1 to 0, where from[] names the state of the preceding frame.
  // The decrement sits in the test because t is unsigned.
  for (size_t t = n; t-- > 0;) {
    (*path)[t] = static_cast<uint32_t>(j);
    j = from[t * k + j];
  }
  return score;
}

// Frames of each state under the paths.
std::vector<std::vector<FrameRef>> Pool(const std::vector<Segment>& segments,
                                        const std::vector<std::vector<uint32_t>>& paths, uint32_t k) {
  // Frames are appended in segment order and then time order, which keeps the later floating-point
  // sums repeatable.
  std::vector<std::vector<FrameRef>> pooled(k);
  for (size_t i = 0; i < segments.size(); ++i)
    for (size_t t = 0; t < segments[i].size(); ++t) pooled[paths[i][t]].push_back(segments[i][t]);
  return pooled;
}

// Segmental k-means of a three-state model, then the state mixtures.
TrainedModel TrainThreeState(const std::vector<Segment>& segments, const MixtureVector& floor) {
  TrainedModel model;
  model.states.resize(kStates);
  std::vector<std::vector<uint32_t>> paths;
  for (const Segment& s : segments) {
    std::vector<uint32_t> p(s.size());
    // Integer division gives a near-even first split: 7 frames get states 0,0,0,1,1,2,2. With at
    // least three frames, no state starts empty.
    for (size_t t = 0; t < s.size(); ++t) p[t] = static_cast<uint32_t>(t * kStates / s.size());
    paths.push_back(std::move(p));
  }
  // Silence is trained even when it has no segments. Its states then get mixtures from an empty
  // frame list and the floor, and the averages in fit, which divide by the segment count, are not
  // reached.
  if (segments.empty()) {
    for (TrainedState& st : model.states) st.mixture = FitStateMixture({}, 1, floor);
    return model;
  }
  // Refits every state from the current paths. Each segment passes through each state exactly
  // once, so a state's frames divided by the segment count is its mean stay: 12 frames over 4
  // segments give 3.
  auto fit = [&](bool mixtures) {
    const std::vector<std::vector<FrameRef>> pooled = Pool(segments, paths, kStates);
    for (uint32_t j = 0; j < kStates; ++j) {
      TrainedState& st = model.states[j];
      st.mixture = mixtures ? FitStateMixture(pooled[j], MixturesForFrames(pooled[j].size()), floor)
                            : StateMixture{{FitGaussian(pooled[j], floor)}};
      st.occupancy = static_cast<double>(pooled[j].size()) / static_cast<double>(segments.size());
    }
  };
  // Replaces the paths using the current mixtures, so it must follow a fit. The returned total is
  // not used by the calls below.
  auto realign = [&]() {
    double total = 0.0;
    for (size_t i = 0; i < segments.size(); ++i) total += AlignSegment(segments[i], model.states, &paths[i]);
    return total;
  };
  // The single-Gaussian rounds settle the state boundaries first, and the mixtures are then fitted
  // to frames that are already well divided.
  for (uint32_t round = 0; round < kTrainKmeansRounds; ++round) {
    fit(false);
    realign();
  }
  fit(true);
  realign();
  // Ends on a fit, so the final mixtures and occupancies both come from the latest paths.
  fit(true);
  // The log likelihood of the last paths under the final mixtures.
  double total = 0.0;
  for (size_t i = 0; i < segments.size(); ++i) {
    for (size_t t = 0; t < segments[i].size(); ++t)
      total += model.states[paths[i][t]].mixture.LogDensity(segments[i][t]);
    model.frames += segments[i].size();
  }
  model.logLikelihood = total;
  model.segments = segments.size();
  return model;
}

// Turns a probability into a Q13 cost: 0.5 gives 8192 * 0.6931, rounded to 5678. Zero is handled
// first because its logarithm is infinite, and probabilities below about e^-8 saturate at 65535.
uint16_t Cost(double p) {
  if (p <= 0.0) return 65535;
  const double c = std::nearbyint(-kQ13 * std::log(p));
  return static_cast<uint16_t>(std::min(65535.0, std::max(0.0, c)));
}

// The recordings and their features.
struct TrainData {
  // Ordered as readings, then noise files, then the zero recording. The entries of runs use the
  // same indexes.
  std::vector<std::vector<int16_t>> samples;
  std::vector<ToneFrontResult> runs;
  // Indexes below this count are readings and match input.readings; the rest are treated as
  // silence.
  size_t readings = 0;
  MixtureVector floor{};
};

// The label segments of reading r.
void AddLabelSegments(const AcousticTrainInput& input, const TrainData& data, size_t r, Segmentation* seg) {
  const ToneFrontResult& run = data.runs[r];
  const std::vector<CorpusSegment>& labels = input.readings[r].segments;
  std::vector<Segment> bySegment(labels.size());
  // The label index only moves forward while frame centres rise, so the labels have to be in time
  // order.
  size_t s = 0;
  for (uint32_t f = 0; f < run.frameCount; ++f) {
    // The window centre decides the label, in seconds. At 16 kHz frame 10 has its centre at sample
    // 1800, or 0.1125 s, and a label ending exactly there no longer takes it.
    const double centre =
        static_cast<double>(f * kToneFrameSamples + kToneWindowSamples / 2) / static_cast<double>(kToneRateHz);
    while (s < labels.size() && labels[s].end <= centre) ++s;
    // Frames past the last label belong to no segment and are left out.
    if (s >= labels.size()) break;
    bySegment[s].push_back(run.features.data() + static_cast<size_t>(f) * kTrainDims);
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    if (bySegment[i].size() < kMinSegmentFrames) continue;
    // The count is taken before the move on the next line, which may leave the source vector
    // empty.
    seg->codeFrames[labels[i].code] += bySegment[i].size();
    seg->byCode[labels[i].code].push_back(std::move(bySegment[i]));
  }
}

// The noise and zero recordings, whole, as silence segments.
void AddSilenceRecordings(const TrainData& data, Segmentation* seg) {
  // Starts after the last reading, so only the noise files and the zero recording are visited.
  for (size_t r = data.readings; r < data.runs.size(); ++r) {
    const ToneFrontResult& run = data.runs[r];
    if (run.frameCount < kMinSegmentFrames) continue;
    Segment s;
    for (uint32_t f = 0; f < run.frameCount; ++f)
      s.push_back(run.features.data() + static_cast<size_t>(f) * kTrainDims);
    seg->codeFrames[0] += s.size();
    seg->byCode[0].push_back(std::move(s));
  }
}

// Indexed by phone code, not by model id. Quantise assigns the ids afterwards.
struct Models {
  // By phone code; a speech code without segments has no states.
  std::vector<TrainedModel> byCode = std::vector<TrainedModel>(kCodeCount);
};

// Steps 3-5 over a segmentation.
Models TrainModels(const Segmentation& seg, const TrainData& data, uint32_t threads, AcousticTrainRound* round) {
  Models m;
  std::vector<uint16_t> jobs;
  // Silence is queued whatever its frame count, because the model set needs it as its first entry.
  // Speech codes must reach the minimum.
  jobs.push_back(0);
  for (uint16_t code = kFirstSpeechCode; code <= kLastSpeechCode; ++code) {
    uint64_t frames = 0;
    for (const Segment& segment : seg.byCode[code]) frames += segment.size();
    if (frames >= kTrainMinModelFrames) jobs.push_back(code);
  }
  // Each job writes only its own element of a vector that already has its full size, so the jobs
  // need no lock. The totals are summed afterwards in job order, which keeps them independent of
  // the thread count.
  RunJobs(jobs.size(), threads,
          [&](size_t i) { m.byCode[jobs[i]] = TrainThreeState(seg.byCode[jobs[i]], data.floor); });
  double total = 0.0;
  uint64_t frames = 0;
  for (uint16_t id : jobs) {
    total += m.byCode[id].logLikelihood;
    frames += m.byCode[id].frames;
  }
  round->logLikelihoodPerFrame = frames > 0 ? total / static_cast<double>(frames) : 0.0;
  round->frames = frames;

  // Boundary: one state over every silence frame.
  std::vector<FrameRef> silence;
  for (const Segment& s : seg.byCode[0]) silence.insert(silence.end(), s.begin(), s.end());
  TrainedModel boundary;
  boundary.states.resize(1);
  boundary.states[0].mixture = FitStateMixture(silence, MixturesForFrames(silence.size()), data.floor);
  // At least one segment is assumed so that missing silence does not divide by zero. The occupancy
  // is then 0, which Quantise raises to 1.
  const size_t silenceSegments = std::max<size_t>(1, seg.byCode[0].size());
  boundary.states[0].occupancy = static_cast<double>(silence.size()) / static_cast<double>(silenceSegments);
  m.byCode[kBoundaryCode] = std::move(boundary);

  // Background: a mixture of every stride-th frame, widened to cover every
  // state's Gaussians.
  std::vector<FrameRef> all;
  uint64_t phoneFrames = 0, phoneSegments = 0;
  for (uint16_t id : jobs) {
    // The counter restarts for each code but runs on across its segments. With a stride of 4, a
    // code of 9 frames gives frames 0, 4 and 8, and even a rare code gives its first frame.
    size_t k = 0;
    for (const Segment& s : seg.byCode[id]) {
      for (FrameRef f : s)
        if (k++ % kTrainBackgroundStride == 0) all.push_back(f);
      if (id >= kFirstSpeechCode) {
        phoneFrames += s.size();
        ++phoneSegments;
      }
    }
  }
  StateMixture background = FitStateMixture(all, kTrainBackgroundMixtures, data.floor);
  // The widened sigmas are collected apart from the mixture. Changing the variances inside the
  // search would make each choice depend on the Gaussians handled before it.
  std::vector<MixtureVector> sigma(background.gaussians.size());
  for (size_t b = 0; b < background.gaussians.size(); ++b)
    for (uint32_t d = 0; d < kMixtureDims; ++d) sigma[b][d] = std::sqrt(background.gaussians[b].variance[d]);
  for (uint16_t code = 0; code < kCodeCount; ++code) {
    if (code == kPauseCode) continue;
    for (const TrainedState& st : m.byCode[code].states) {
      for (const DiagGaussian& g : st.mixture.gaussians) {
        // The mean is rounded and clamped to int16 because LogDensity is given frames in that
        // form.
        std::array<int16_t, kMixtureDims> at{};
        for (uint32_t d = 0; d < kMixtureDims; ++d)
          at[d] = static_cast<int16_t>(std::lround(std::min(32767.0, std::max(-32768.0, g.mean[d]))));
        size_t best = 0;
        double bestScore = -INFINITY;
        for (size_t b = 0; b < background.gaussians.size(); ++b) {
          const double score = background.gaussians[b].LogDensity(at.data());
          if (score > bestScore) {
            bestScore = score;
            best = b;
          }
        }
        for (uint32_t d = 0; d < kMixtureDims; ++d) {
          // The reach is the distance to the far edge of the state's one-sigma range. With a
          // background mean of 100, a state mean of 130 and a state sigma of 10, it is 40, so the
          // background spans 60 to 140 and covers 120 to 140.
          const double reach = std::fabs(g.mean[d] - background.gaussians[best].mean[d]) + std::sqrt(g.variance[d]);
          sigma[best][d] = std::max(sigma[best][d], reach);
        }
      }
    }
  }
  for (size_t b = 0; b < background.gaussians.size(); ++b) {
    // Variances are written only after all searches are done, and Prepare follows once a Gaussian
    // has its final values.
    for (uint32_t d = 0; d < kMixtureDims; ++d) background.gaussians[b].variance[d] = sigma[b][d] * sigma[b][d];
    background.gaussians[b].Prepare();
  }
  TrainedModel pause;
  pause.states.resize(1);
  pause.states[0].mixture = std::move(background);
  // Without speech segments there is no mean phone length, so the stay falls back to one frame.
  pause.states[0].occupancy =
      phoneSegments > 0 ? static_cast<double>(phoneFrames) / static_cast<double>(phoneSegments) : 1.0;
  m.byCode[kPauseCode] = std::move(pause);
  return m;
}

// Step 6 and the triphone table.
AcousticModelDescription Quantise(const Models& m, const FeatureShifts& shifts, AcousticTrainReport* report) {
  AcousticModelDescription description;
  description.scales.fill(kTrainFeatureScale);
  for (uint32_t d = 0; d < kTrainDims; ++d) description.shifts[d] = shifts[d];
  description.dimension = kTrainDims;

  // The smallest sigma gives the largest inverse, so it alone decides which shift fits all
  // Gaussians.
  double minSigma = INFINITY;
  for (const TrainedModel& model : m.byCode)
    for (const TrainedState& st : model.states)
      for (const DiagGaussian& g : st.mixture.gaussians)
        for (double v : g.variance) minSigma = std::min(minSigma, std::sqrt(v));
  // Tries one shift higher each time while the largest inverse still fits 16 bits. A smallest
  // sigma of 4 stops at shift 2, since shift 3 would give 128 * 2^11 / 4 = 65536. Shift 0 fits any
  // sigma of 1 or more.
  uint8_t shift = 0;
  while (shift < kMaxScoreShift && std::ldexp(128.0, shift + 1 + 8) / minSigma <= 65535.0) ++shift;
  description.scoreShift = shift;
  report->scoreShift = shift;
  report->minSigma = minSigma;
  const double invScale = std::ldexp(128.0, shift + 8);

  report->stateMixtures.clear();
  report->stateModel.clear();
  // Model ids: silence, boundary, pause, then the trained speech codes in
  // code order; a speech code without a model scores as the pause.
  std::vector<uint16_t> order = {0, kBoundaryCode, kPauseCode};
  for (uint16_t code = kFirstSpeechCode; code <= kLastSpeechCode; ++code)
    if (!m.byCode[code].states.empty()) order.push_back(code);
  // Codes start out mapped to the background, and the loop below overwrites only those that have a
  // model.
  std::vector<uint16_t> modelOfCode(kTriphoneCodes, kTrainBackgroundModel);
  for (size_t i = 0; i < order.size(); ++i) modelOfCode[order[i]] = static_cast<uint16_t>(i);
  report->codesWithoutModel.clear();
  for (uint16_t code = kFirstSpeechCode; code <= kLastSpeechCode; ++code)
    if (m.byCode[code].states.empty()) report->codesWithoutModel.push_back(code);
  for (uint16_t id = 0; id < order.size(); ++id) {
    const TrainedModel& model = m.byCode[order[id]];
    AcousticModel record;
    record.stateCount = static_cast<uint16_t>(model.states.size());
    for (size_t j = 0; j < model.states.size(); ++j) {
      const TrainedState& st = model.states[j];
      // The index is read before the state is appended, so it names the slot that the state is
      // about to take. firstMixture below works the same way.
      record.state[j] = static_cast<uint16_t>(description.states.size());
      AcousticState state;
      state.mixtureCount = static_cast<uint16_t>(st.mixture.gaussians.size());
      // A stay of 4 frames gives an exit probability of 0.25 and costs of 11357 to leave and 2357
      // to remain. The lower bound of 1 keeps the probability from exceeding 1.
      const double pExit = 1.0 / std::max(1.0, st.occupancy);
      state.exitCost = Cost(pExit);
      state.selfLoopCost = Cost(1.0 - pExit);
      state.firstMixture = static_cast<uint16_t>(description.mixtures.size());
      for (const DiagGaussian& g : st.mixture.gaussians) {
        AcousticMixture mixture;
        double logNorm = -std::log(g.weight);
        for (uint32_t d = 0; d < kTrainDims; ++d) {
          mixture.mean[d] = static_cast<int16_t>(std::lround(std::min(32767.0, std::max(-32768.0, g.mean[d]))));
          // The lower limit of 1 matters for the next lines, where the scale is divided by this
          // value.
          const double inv = std::min(65535.0, std::max(1.0, std::nearbyint(invScale / std::sqrt(g.variance[d]))));
          mixture.invStd[d] = static_cast<uint16_t>(inv);
          // Uses the sigma that the rounded inverse stands for, so the constant matches what is
          // stored. With a scale of 32768 and a sigma of 3, the inverse is 10923 and the sigma
          // becomes about 2.9999.
          logNorm += std::log(invScale / inv * std::sqrt(2.0 * kPi));
        }
        // The constant carries two more fraction bits than Q13, which is why the ceiling below
        // shifts it right by 2.
        mixture.constant = static_cast<int32_t>(std::max(-2147483648.0, std::floor(-4.0 * kQ13 * logNorm)));
        description.mixtures.push_back(mixture);
      }
      description.states.push_back(state);
      report->stateMixtures.push_back(state.mixtureCount);
      report->stateModel.push_back(id);
    }
    description.models.push_back(record);
  }

  // The state ceilings and the common offset.
  auto ceiling = [&](const AcousticState& s) {
    int64_t top = INT64_MIN;
    for (uint32_t i = 0; i < s.mixtureCount; ++i)
      top = std::max<int64_t>(top, description.mixtures[s.firstMixture + i].constant >> 2);
    return top + kTrainLogAddCeiling * (static_cast<int64_t>(s.mixtureCount) - 1);
  };
  int64_t highest = INT64_MIN;
  for (const AcousticState& s : description.states) highest = std::max(highest, ceiling(s));
  report->constantOffset = 0;
  if (highest > 0) {
    // Being a multiple of 4, the offset lowers each shifted constant by exactly the excess. With
    // an excess of 100, a constant of 401 becomes 1, and its shifted value drops from 100 to 0.
    report->constantOffset = 4 * highest;
    for (AcousticMixture& mixture : description.mixtures)
      mixture.constant = static_cast<int32_t>(int64_t{mixture.constant} - report->constantOffset);
    highest = INT64_MIN;
    for (const AcousticState& s : description.states) highest = std::max(highest, ceiling(s));
  }
  report->maxCeilingQ13 = highest;

  description.triphones.assign(kTriphoneEntries, 0);
  // The centre is the middle digit of the index in base kTriphoneCodes: the division drops the
  // last digit and the remainder drops the first.
  for (uint32_t i = 0; i < kTriphoneEntries; ++i)
    description.triphones[i] = modelOfCode[(i / kTriphoneCodes) % kTriphoneCodes];
  UseScoringResources(&description, DefaultScoringResources());
  return description;
}

// Step 7: the segments of the engine's alignments.
void AlignmentSegmentation(const AcousticTrainInput& input, const TrainData& data,
                           const AcousticModelDescription& description, Segmentation* seg, AcousticTrainRound* round) {
  // Built once from the previous pass's model and then only read by the scoring jobs.
  const std::vector<uint8_t> package = WriteAcousticPackage(description);
  std::vector<ReadingScore> scores(data.readings);
  std::vector<std::string> errors(data.readings);
  // Chars rather than bools, because vector<bool> packs neighbouring flags together and parallel
  // writes to them would collide.
  std::vector<char> ok(data.readings, 0);
  RunJobs(data.readings, input.threads, [&](size_t r) {
    ok[r] =
        ScoreReading(package, input.dictionaryPackage, input.readings[r].text, data.samples[r], &scores[r], &errors[r])
            ? 1
            : 0;
  });
  // Results are merged serially in reading order, so segment order does not depend on which job
  // finished first.
  for (size_t r = 0; r < data.readings; ++r) {
    const CorpusReading& reading = input.readings[r];
    const ReadingScore& s = scores[r];
    std::string why;
    // The first matching reason is kept, and an empty string means that the alignment is accepted.
    if (ok[r] == 0)
      why = errors[r];
    else if (s.code != 0)
      why = "rejected";
    else if (s.scores[kReadingRateDtw] < kFullWordRatio)
      why = "words unmatched, ratio " + std::to_string(s.scores[kReadingRateDtw]);
    if (!why.empty()) {
      round->skipped.push_back(reading.id + " (" + why + ")");
      AddLabelSegments(input, data, r, seg);
      continue;
    }
    const ToneFrontResult& run = data.runs[r];
    for (const ReadingAlignment& a : s.alignment) {
      // The end frame is exclusive. An entry of frames 5 to 7 holds only two frames and is
      // dropped, as is one that runs past the features.
      if (a.end > run.frameCount || a.end < a.start + kMinSegmentFrames) continue;
      if (a.phone != 0 && (a.phone < kFirstSpeechCode || a.phone > kLastSpeechCode)) continue;
      Segment segment;
      for (uint32_t f = a.start; f < a.end; ++f)
        segment.push_back(run.features.data() + static_cast<size_t>(f) * kTrainDims);
      seg->codeFrames[a.phone] += segment.size();
      seg->byCode[a.phone].push_back(std::move(segment));
    }
  }
}

}  // namespace

// Formats the stored results only, so it describes the last Quantise call together with the
// history of all rounds.
std::string AcousticTrainReport::Text() const {
  std::ostringstream o;
  o << "readings " << readings << ", reading frames " << readingFrames << ", silence recording frames "
    << silenceExtraFrames << "\n";
  o << "feature shifts";
  for (uint16_t s : shifts) o << " " << s;
  // The cast makes the 8-bit shift print as a number instead of a character.
  o << "\nscoring shift " << static_cast<uint32_t>(scoreShift) << ", smallest sigma " << minSigma << "\n";
  for (const AcousticTrainRound& r : rounds) {
    o << "round " << r.source << ": " << r.frames << " frames, log-likelihood " << r.logLikelihoodPerFrame
      << " nats/frame, skipped " << r.skipped.size() << "\n";
    for (const std::string& s : r.skipped) o << "  skipped " << s << "\n";
  }
  o << "frames per code (final segmentation):";
  for (size_t c = 0; c < codeFrames.size(); ++c) o << (c % 10 == 0 ? "\n " : "") << " " << c << ":" << codeFrames[c];
  o << "\nGaussians per state (model: states):";
  for (size_t i = 0; i < stateMixtures.size(); ++i) {
    // A new group starts when the model id changes, which needs the states of one model to be
    // adjacent. Three states of 4, 4 and 2 Gaussians in model 0 print as m0:4,4,2.
    if (i == 0 || stateModel[i] != stateModel[i - 1])
      o << (stateModel[i] % 10 == 0 ? "\n " : "") << " m" << stateModel[i] << ":";
    else
      o << ",";
    o << stateMixtures[i];
  }
  o << "\nspeech codes without a model:";
  for (uint16_t c : codesWithoutModel) o << " " << c;
  o << "\nconstant offset " << constantOffset << ", highest state ceiling " << maxCeilingQ13 << " (Q13)\n";
  return o.str();
}

// Returns false at the first failing step, with the error text left to that step. The output is
// assigned only at the end, while the report is reset at the start and may be partly filled after
// a failure.
bool TrainAcousticModel(const AcousticTrainInput& input, AcousticModelDescription* out, AcousticTrainReport* report,
                        std::string* error) {
  *report = AcousticTrainReport{};
  TrainData data;
  data.readings = input.readings.size();
  for (const CorpusReading& r : input.readings) {
    std::vector<int16_t> samples;
    if (!ReadWav16k(r.wav, &samples, error)) return false;
    data.samples.push_back(std::move(samples));
  }
  for (const std::string& path : input.noiseFiles) {
    std::vector<int16_t> samples;
    if (!ReadWav16k(path, &samples, error)) return false;
    data.samples.push_back(std::move(samples));
  }
  data.samples.emplace_back(kTrainZeroSamples, int16_t{0});
  // Pointers are taken only once all recordings are loaded, since growing data.samples could move
  // its elements.
  std::vector<const std::vector<int16_t>*> recordings;
  for (const std::vector<int16_t>& s : data.samples) recordings.push_back(&s);

  // 1. Features.
  FeatureShifts shifts{};
  // One set of shifts is chosen over all recordings before the features are made, so that every
  // frame has the same scaling.
  if (!ChooseTrainShifts(recordings, input.threads, &shifts, error)) return false;
  if (!RunTrainFront(shifts, recordings, input.threads, &data.runs, error)) return false;
  report->shifts.assign(shifts.begin(), shifts.end());
  report->readings = static_cast<uint32_t>(data.readings);
  for (size_t r = 0; r < data.runs.size(); ++r)
    (r < data.readings ? report->readingFrames : report->silenceExtraFrames) += data.runs[r].frameCount;

  // Variance floors over every frame.
  {
    MixtureVector sum{}, squares{};
    double n = 0.0;
    for (const ToneFrontResult& run : data.runs) {
      for (uint32_t f = 0; f < run.frameCount; ++f) {
        for (uint32_t d = 0; d < kTrainDims; ++d) {
          const double v = run.features[static_cast<size_t>(f) * kTrainDims + d];
          sum[d] += v;
          squares[d] += v * v;
        }
        n += 1.0;
      }
    }
    for (uint32_t d = 0; d < kTrainDims; ++d) {
      const double mean = n > 0.0 ? sum[d] / n : 0.0;
      // Mean of squares minus square of the mean: values 2 and 4 give 10 - 9 = 1. A tiny negative
      // result from rounding is raised by the minimum on the next line.
      const double variance = n > 0.0 ? squares[d] / n - mean * mean : 0.0;
      data.floor[d] = std::max(kMinVariance, kFloorShare * variance);
    }
  }

  // 2-6 from the labels.
  Segmentation seg;
  for (size_t r = 0; r < data.readings; ++r) AddLabelSegments(input, data, r, &seg);
  AddSilenceRecordings(data, &seg);
  AcousticTrainRound labels;
  labels.source = "labels";
  Models models = TrainModels(seg, data, input.threads, &labels);
  report->rounds.push_back(labels);
  AcousticModelDescription description = Quantise(models, shifts, report);
  report->codeFrames = seg.codeFrames;

  // 7. Re-alignments.
  for (uint32_t n = 1; n <= input.alignRounds; ++n) {
    AcousticTrainRound round;
    round.source = "alignment " + std::to_string(n);
    // Each round starts empty and leaves the label segmentation untouched, because that remains
    // the fallback for codes the alignments miss.
    Segmentation aligned;
    AlignmentSegmentation(input, data, description, &aligned, &round);
    AddSilenceRecordings(data, &aligned);
    // A phone that no kept alignment holds keeps its label segments.
    for (uint16_t code = kFirstSpeechCode; code <= kLastSpeechCode; ++code) {
      if (aligned.byCode[code].empty()) {
        aligned.byCode[code] = seg.byCode[code];
        aligned.codeFrames[code] = seg.codeFrames[code];
      }
    }
    models = TrainModels(aligned, data, input.threads, &round);
    report->rounds.push_back(round);
    // Replaces the description that the next round aligns with. Quantise also clears its per-state
    // report lists, so they do not pile up over the rounds.
    description = Quantise(models, shifts, report);
    report->codeFrames = aligned.codeFrames;
  }
  *out = std::move(description);
  return true;
}

}  // namespace Corvane::Tools
