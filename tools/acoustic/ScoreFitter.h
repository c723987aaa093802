// Fits the scoring resources of a trained acoustic package from readings
// of the training corpus, every reading scored by a fresh engine over the
// package as it stands with the default scoring (ReadingScorer). Only
// training sentences and training voices are read: <corpus>/train.tsv
// (correct readings) and <corpus>/fit.tsv (correct, replaced, omitted,
// repeated and other-sentence readings). Features and replacement scores
// do not depend on the detection thresholds or the score weights, so one
// scoring pass serves both fits.
//
// Detection thresholds (Q13 nats; a phone fails when its replacement score
// is below -t): for every speech phone code 2-49, from the replacement
// scores of its aligned entries in the correct readings (train.tsv and the
// correct readings of fit.tsv), sorted ascending; table k takes the value
// at percentile p_k by nearest rank, index floor(p_k x (n - 1)), and
// t = -value: table 1 (detection levels 0, 1) p = 0.5 %, table 2
// 1 %, table 3 (the default level 3) 2 %, so a lower percentile flags
// fewer phones of a correct reading. A code with fewer than
// kFitMinPhoneSamples scores takes the scores of its whole vowel/consonant
// class (ScoringPhoneClass) instead; a class without any keeps the default
// tables. Thresholds lie in kFitMinThreshold .. kFitMaxThreshold: at
// least 1 nat, so that a phone whose own model won on nearly every
// training reading (scores of 0) still lets an unseen voice lose a little
// without failing, at most the replacement floor (100 nats). The three
// heads (read word, read sentence, chapter) carry the same tables.
//
// Score weights of the sentence models (oral, correct, rate, fluency: the
// follow, read-sentence and chapter per-sentence tables share them) over
// the clamped feature words 6-11, each model keeping the feature set and
// the sign of every weight that DefaultScoringResources documents (the
// features are sign-folded, so every fitted weight is >= 0 before the
// sign goes back on). Oral, correct and fluency: a pairwise fit on the
// fit.tsv readings of one reference text and voice, in double precision
// and a fixed order. Pairs: correct over single error (replaced, omitted,
// repeated) with a margin of 6 points of the mapped score, single error
// over other sentence 6 points, correct over other sentence 12 points,
// each pair type weighing the same in all. Objective: the weighted sum of
// squared shortfalls below the margins plus a ridge (1e-3 of the total
// pair weight) on the weights of the standardised features (standard
// deviation over the correct readings); solved by rounds of Lawson-Hanson
// non-negative least squares over the pairs short of their margin until
// that set no longer changes (at most 100 rounds, the round of the lowest
// objective kept). The fitted weights are then scaled: of the factors of
// kFitWeightScales (nearest 1 first) the first whose count of training
// pairs of the three types ordered by the mapped integer scores (so that
// ties of the rounding and of the clamps at 0 and 100 count) comes within
// kFitScaleTolerance of all pairs of the best count; the optimum is flat,
// and a smaller spread leaves an unseen voice more room above 0 and below
// 100. At each scale the bias puts the median correct reading (of
// train.tsv and fit.tsv) at 80 points. The oral and correct models keep
// the default terms when those order more training pairs. Rate keeps its
// default weight and takes the bias that puts the median correct reading
// at 80 points. Weights are rounded to Q13 to the nearest step, halves
// away from zero (a rounding never changes a sign, at worst it gives 0).
// The chapter overall table and the candidate lists stay the defaults.
//
// FitSignedModel, the least-squares form (weighted least squares of the
// model output to a target per sample, a free bias, the same signs, by the
// same active-set method on the centred and standardised features), is
// kept for callers that fit to targets.
//
// Deterministic: readings are scored on `threads` threads, each reading
// by its own instance into its own slot, and merged in file order; the
// fits run on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/acoustic/ReadingScorer.h"
#include "tools/acoustic/ScoringSectionWriter.h"

namespace Corvane::Tools {

constexpr uint32_t kFitMinPhoneSamples = 30;
constexpr int32_t kFitMinThreshold = 8192;
constexpr int32_t kFitMaxThreshold = 100 * 8192;
// Factors tried on the weights of the pairwise fit.
constexpr std::array<double, 11> kFitWeightScales = {1.0, 0.7, 1.4, 0.5, 2.0, 0.35, 2.8, 0.25, 4.0, 0.18, 0.125};
// Share of the pairs by which a scale may order fewer than the best one.
constexpr double kFitScaleTolerance = 0.005;
// Percentiles of tables 1-3, in parts per ten thousand.
constexpr std::array<uint32_t, 3> kFitThresholdPercentiles = {50, 100, 200};

// Reading kinds of fit.tsv (train.tsv readings are kFitCorrect).
enum class FitKind : uint8_t { kCorrect, kReplaced, kOmitted, kRepeated, kOther };

// One scored reading.
struct FitReading {
  std::string id;
  FitKind kind = FitKind::kCorrect;
  std::string voice;
  std::string referenceText;
  // True for fit.tsv, false for train.tsv.
  bool fromFit = false;
  // The file and reference text of an earlier reading (fit.tsv's correct
  // readings are train.tsv's files): scored once, the score copied, and
  // left out of the thresholds, the level and the reading counts.
  bool sharedFile = false;
  ReadingScore score;
};

struct ScoreFitInput {
  // The package with the default scoring resources, and the dictionary.
  std::vector<uint8_t> acousticPackage;
  std::vector<uint8_t> dictionaryPackage;
  // The corpus folder (train.tsv, fit.tsv).
  std::string corpusDir;
  uint32_t threads = 1;
};

// Orderings reached on the fit readings with the fitted resources: pairs
// of a correct reading and a reading of the same reference text and voice
// (single error or other sentence), a pair counted as ordered when the
// correct one scores strictly higher (ties count as not ordered); and
// single-error over other-sentence pairs.
struct ScoreFitOrdering {
  uint32_t correctOverErrorPairs = 0;
  uint32_t correctOverErrorOral = 0;
  uint32_t correctOverErrorCorrect = 0;
  uint32_t correctOverOtherPairs = 0;
  uint32_t correctOverOtherOral = 0;
  uint32_t correctOverOtherCorrect = 0;
  uint32_t errorOverOtherPairs = 0;
  uint32_t errorOverOtherOral = 0;
  uint32_t errorOverOtherCorrect = 0;
};

struct ScoreFitReport {
  // Distinct readings (sharedFile clear) scored.
  uint32_t readingsScored = 0;
  uint32_t readingsWithoutFeatures = 0;
  ScoreFitOrdering defaultOrdering;
  ScoreFitOrdering fittedOrdering;
  // Human-readable lines: counts, orderings (also by kind of error, with
  // the ties, and the pairs that no model of the oral signs can order),
  // the spread of the fitted scores per kind, weights and thresholds.
  std::vector<std::string> lines;
};

// Reads the corpus lists, scores every reading and fits. False, with
// `error` set, when a list or a WAV cannot be read or an engine call fails.
bool FitScoringResources(const ScoreFitInput& input, ScoringResources* out, ScoreFitReport* report, std::string* error);

// The parts, for callers that already hold scored readings and for tests.

// Reads the corpus lists and scores every reading (train.tsv, then
// fit.tsv, each in file order).
bool ScoreCorpusReadings(const ScoreFitInput& input, std::vector<FitReading>* trainReadings,
                         std::vector<FitReading>* fitReadings, std::string* error);

// The fit of scored readings (thresholds, sentence models, report).
void FitFromReadings(const std::vector<FitReading>& trainReadings, const std::vector<FitReading>& fitReadings,
                     ScoringResources* out, ScoreFitReport* report);

// Thresholds of tables 1-3 for codes 2-49 from per-code replacement scores
// (index code - 2, Q13 nats) as described above.
ThresholdHead FitThresholdTables(const std::array<std::vector<int32_t>, 48>& scoresByCode);

// A sample of the least-squares fit: the clamped feature words 6-11 and
// the target model output (Q13 nats) with its weight.
struct WeightSample {
  std::array<int32_t, 6> words{};
  double target = 0.0;
  double weight = 1.0;
};
// A model to fit: feature words (6-11) with their signs (+1 or -1); the
// fitted terms are the bias first, then one term per feature in the given
// order.
struct WeightModelShape {
  std::vector<uint16_t> words;
  std::vector<int8_t> signs;
};
// Sign-constrained weighted least squares of the model to the samples
// (see above), rounded to Q13 terms: the bias term first, then one term
// per shape word. An empty sample set gives an empty vector.
std::vector<ScoreTerm> FitSignedModel(const WeightModelShape& shape, const std::vector<WeightSample>& samples);

// The four mapped sentence scores (oral, correct, fluency, rate as the
// engine's read-sentence mode reports them, 0-100; rate before its scaling
// by the word accuracy) of a clamped feature record under `resources` (its
// read-sentence table).
std::array<uint16_t, 4> MappedSentenceScores(const ScoringResources& resources,
                                             const std::array<int32_t, kReadingFeatureWords>& features);

// Orderings of `readings` (grouped by reference text and voice) under
// `resources`, the scores recomputed from the feature records.
ScoreFitOrdering MeasureOrdering(const ScoringResources& resources, const std::vector<FitReading>& readings);

}  // namespace Corvane::Tools
