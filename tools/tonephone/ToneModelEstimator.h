// Estimates the tone-phone model set from the engine front-end's own
// features of tone-phone readings (ToneFrontRun.h), so that the model and
// the features a session decodes share every step of the analysis.
//
// Training readings: kToneTrainingReadings texts of 4-7 words drawn with a
// fixed seed from the twelve words (never the reference text of
// kToneReferenceWords), their levels, silences and durations cycling
// through the same choices that the readings of the tests use
// (kToneLevels, zeros or noise of kToneSilenceNoise, duration seeds 0-6).
//
// Steps:
// 1. Feature scaling: one pass with every feature shifted right by 10
//    (shift 27) gives the largest magnitude m_d of each dimension; dimension
//    d then gets shift 17 + e_d, e_d the smallest 0-14 for which
//    1024 m_d / 2^e_d <= 16383 (half the int16 range as headroom), scale
//    32767. A second pass gives the features the model is made of.
// 2. Frames are labelled by the segment that their window centre lies in.
//    Every tone phone and the silence get a three-state model, estimated
//    by segmental k-means inside the known segments: the segments split
//    into thirds, then five rounds of (one Gaussian per state: mean and
//    standard deviation of its frames, at least 1 unit; an emission-only
//    left-to-right Viterbi of each segment over the three states, each
//    taking one frame or more). The short boundary (code 1) is one state
//    over every silence frame.
// 3. Background (pause, code 50, model 2): per dimension, the mean halfway
//    between the lowest and the highest state mean, and
//    sigma = max over the states s of |mean_s - mean_b| + sigma_s, so every
//    state's one-sigma range (as estimated, before step 4) lies inside the
//    background's one-sigma range, and every state mean stays inside it.
// 4. Every state but the background is widened, all its sigmas by one
//    factor, until at its own mean it scores at most kToneGainTargetNats a
//    frame above the background (that score difference falls by 39 ln k
//    for a factor k, so k is computed, not searched).
// 5. Quantisation as for the planted model: scoring shift s the largest
//    0-7 for which every 128 x 2^(s + 8) / sigma fits u16; invStd
//    rounded; constant = floor(4 x 8192 x -sum ln(sigma_q sqrt(2 pi))),
//    at most 0. Transition costs of a state: p_exit = 1 / (its mean
//    occupancy in frames), -8192 ln p rounded (Q13), at most 65535.
// 6. Triphones: every context gives the centre's model (codes 0, 1, 50 ->
//    0, 1, 2; tone phone k -> 3 + k; every other code -> 2).
// 7. Candidate sets of the scoring section: each tone phone's set is every
//    tone phone, its own code included, the same in kinds 1-3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/tonephone/ToneSynth.h"

namespace Corvane::Tools {

constexpr uint32_t kToneTrainingReadings = 24;
constexpr uint64_t kToneTrainingSeed = 20240611u;
inline constexpr double kToneLevels[3] = {4000.0, 7000.0, 10000.0};
constexpr double kToneSilenceNoise = 30.0;
// The text the tests read (and the training never does).
inline const std::vector<uint32_t> kToneReferenceWords = {0, 1, 2, 3, 4};
constexpr double kToneGainTargetNats = 78.0;
constexpr double kToneGainLimitNats = 80.0;

constexpr uint32_t kToneSilenceModel = 0;
constexpr uint32_t kToneBoundaryModel = 1;
constexpr uint32_t kToneBackgroundModel = 2;
constexpr uint32_t kToneFirstPhoneModel = 3;
constexpr uint32_t kToneModelCount = kToneFirstPhoneModel + 11;

// The style of reading `index` (levels, silence, durations, noise seed
// cycle with the index).
ToneStyle ToneReadingStyle(uint32_t index);

// The training texts.
std::vector<std::vector<uint32_t>> ToneTrainingTexts();

struct ToneModelReport {
  std::vector<std::string> failures;
  uint32_t trainingFrames = 0;
  // Frames of the training readings whose value reached +-32767.
  uint32_t saturatedValues = 0;
  // Largest (state at its own mean) - (background there) after widening,
  // from the quantised parameters (nats), and the widest factor used.
  double maxGainNats = 0.0;
  double maxWidening = 1.0;
  // Smallest sigma of any state, feature units.
  double minSigma = 0.0;
  // Largest state score ceiling, constant / 4 (Q13); <= 0.
  int64_t maxCeilingQ13 = 0;
  uint8_t scoreShift = 0;
  std::vector<uint16_t> shifts;
  bool Passed() const { return failures.empty(); }
  std::string Text() const;
};

// The whole estimation; the description holds the three sections' data.
bool EstimateToneModel(AcousticModelDescription* out, ToneModelReport* report, std::string* error);

// The front-end configuration (first 300 bytes of the model-set section)
// of a description.
std::vector<uint8_t> ToneFrontConfig(const AcousticModelDescription& description);

}  // namespace Corvane::Tools
