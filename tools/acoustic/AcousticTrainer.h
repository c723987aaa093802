// Trains the evaluation engine's acoustic model set from a labelled speech
// corpus (CorpusList.h) with the engine's own front-end features
// (TrainFeatures.h) and re-alignments by the engine's own read-sentence
// decoder (ReadingScorer.h).
//
// Models, in model-id order: 0 silence (phone code 0, three states),
// 1 short boundary (code 1, one state), 2 pause/background (code 50, one
// state), then one three-state left-to-right model for every speech code
// 2-49 with kTrainMinModelFrames frames or more in its segments, in code
// order. A rarer code (the dictionary's pronunciations do not use every
// code, and a few frames give no estimate of three states) gets no model:
// the triphone table gives it the background's.
//
// Steps:
// 1. Features of every training reading, every noise recording and
//    kTrainZeroSamples zero samples (the front-end dithers them), with the
//    shifts of TrainFeatures.h.
// 2. Frames labelled by the label segment their window centre
//    (160 f + 200 samples) lies in; segments of fewer than three frames
//    are left out. Silence segments: the label-0 segments, the zero
//    recording and each noise recording whole.
// 3. Every three-state model by segmental k-means inside its segments:
//    the segments split into thirds, then kTrainKmeansRounds rounds of
//    (one Gaussian per state; a left-to-right Viterbi of each segment over
//    the three states, each taking one frame or more, on emissions only);
//    then each state's mixture (StateMixture.h: 1-4 Gaussians, more
//    frames more Gaussians) from its frames, and one more Viterbi and fit
//    with the mixtures. The boundary state is one mixture over all silence
//    frames. Variances are floored at 1 % of the dimension's variance over
//    all frames, and at 1 unit squared (sigma >= 1).
// 4. Background: a kTrainBackgroundMixtures-Gaussian mixture of every
//    kTrainBackgroundStride-th frame of each code's segments (silence and
//    speech, in segment order), then widened so that it
//    covers every state: each Gaussian of every other state goes to the
//    background Gaussian with the highest density at its mean, and the
//    background sigma of a dimension becomes at least
//    |mean_s - mean_b| + sigma_s over the Gaussians it took, so each
//    one-sigma range of a state lies inside one of the background's.
// 5. Transition costs: a state's p_exit = 1 / (its mean frames per visit),
//    costs -8192 ln p (Q13, rounded, at most 65535); the background takes
//    the mean frames per speech phone.
// 6. Quantisation: scoring shift s the largest 0-7 for which every
//    128 x 2^(s + 8) / sigma fits u16; invStd rounded; constant =
//    floor(4 x 8192 x (ln w - sum ln(sigma_q sqrt(2 pi)))), sigma_q the
//    standard deviation the rounded invStd stands for. Then the ceiling of
//    a state, max over its M Gaussians of (constant >> 2) + 5182 (M - 1)
//    (Q13: the engine's log-add adds at most 5182 a Gaussian), must be at
//    most 0 for every state; when one is above, one common offset (a
//    multiple of 4) is taken from every constant, which moves every state
//    score by the same amount and so changes no alignment or replacement
//    score.
// 7. Re-alignment, `alignRounds` times: every training reading is scored
//    by a fresh engine in the read-sentence mode over the current package
//    (default scoring section) and the dictionary package, the reference
//    being the reading's own text, so the dictionary's pronunciations
//    replace the labels' phones; the alignment's entries (phone code,
//    frames) replace the label segments (codes 0 as silence segments,
//    2-49 as phone segments; 1 and 50 are not re-estimated from them) and
//    steps 3-6 run again. A reading whose session fails, is rejected, or
//    does not match every reference word (correct-word ratio below 8192)
//    is skipped for that round and counted: its label segments stand in
//    for its alignment (dropping it would leave its voice out of the
//    models, and its next alignment would fail the more). A code that no kept
//    alignment holds keeps its label segments for the round.
// 8. Triphones: every (left, centre, right) gives the centre's model.
//
// Deterministic: the thread count only spreads independent readings and
// states over threads; every sum runs in reading and frame order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/CorpusList.h"

namespace Corvane::Tools {

constexpr uint32_t kTrainZeroSamples = 32000;
// Ten frames a state.
constexpr uint64_t kTrainMinModelFrames = 30;
constexpr uint32_t kTrainKmeansRounds = 4;
constexpr uint32_t kTrainBackgroundMixtures = 4;
constexpr uint32_t kTrainBackgroundStride = 4;
constexpr uint16_t kTrainSilenceModel = 0;
constexpr uint16_t kTrainBoundaryModel = 1;
constexpr uint16_t kTrainBackgroundModel = 2;
// Q13 nats that the engine's log-add adds at most for one more Gaussian.
constexpr int64_t kTrainLogAddCeiling = 5182;

struct AcousticTrainInput {
  std::vector<CorpusReading> readings;
  std::vector<std::string> noiseFiles;
  std::vector<uint8_t> dictionaryPackage;
  uint32_t threads = 4;
  uint32_t alignRounds = 2;
};

struct AcousticTrainRound {
  // "labels" or "alignment n".
  std::string source;
  // Mean best-path log-likelihood per frame (nats) of the segments the
  // round's models were made of, under those models.
  double logLikelihoodPerFrame = 0.0;
  uint64_t frames = 0;
  // Readings kept out of the round (alignment rounds only), with why.
  std::vector<std::string> skipped;
};

struct AcousticTrainReport {
  uint32_t readings = 0;
  uint64_t readingFrames = 0;
  uint64_t silenceExtraFrames = 0;
  // Frames per phone code 0-50 in the final segmentation.
  std::vector<uint64_t> codeFrames;
  // Gaussians per state, in state order, and the model of each state.
  std::vector<uint32_t> stateMixtures;
  std::vector<uint16_t> stateModel;
  // Speech codes that got no model.
  std::vector<uint16_t> codesWithoutModel;
  std::vector<AcousticTrainRound> rounds;
  std::vector<uint16_t> shifts;
  uint8_t scoreShift = 0;
  double minSigma = 0.0;
  // The offset taken from every constant (0 when none was needed) and the
  // highest state ceiling after it (Q13, <= 0).
  int64_t constantOffset = 0;
  int64_t maxCeilingQ13 = 0;
  std::string Text() const;
};

// The whole training; `out` holds the three sections' data with the
// default scoring resources.
bool TrainAcousticModel(const AcousticTrainInput& input, AcousticModelDescription* out, AcousticTrainReport* report,
                        std::string* error);

}  // namespace Corvane::Tools
