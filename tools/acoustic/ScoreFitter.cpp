/*
 * Fits phone thresholds and linear sentence score models to scored corpus readings.
 * ScoreCorpusReadings reads both lists and scores them on several threads; FitFromReadings then
 * takes thresholds from low percentiles of correct readings' phone scores, and model weights from
 * pairs of better and worse readings of the same text and voice. The weights come from a
 * squared-hinge fit solved by rounds of non-negative least squares, are scaled by trial against
 * the mapped integer scores, and get a bias that sets the level. SentenceMapper replays the
 * engine's mapping from stored features, so trying new resources needs no second pass over the
 * audio.
 */
#include "tools/acoustic/ScoreFitter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>

#include "evaluation/modes/YatSentScore.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatScoreResult.h"
#include "tools/acoustic/CorpusList.h"

namespace Corvane::Tools {

namespace {

using namespace Corvane::Evaluation;

// One unit in Q13 fixed point, 2 to the 13th: a stored 12288 stands for 1.5.
constexpr double kQ13 = 8192.0;
// Mapped scores the level of the fitted sentence models aims at for the
// median correct reading.
constexpr double kCorrectLevel = 80.0;
// Margins of the pairwise fit, in points of the mapped score: a correct
// reading over a single-error one, a single-error one over another
// sentence, and a correct one over another sentence.
constexpr double kMarginCorrectError = 6.0;
constexpr double kMarginErrorOther = 6.0;
// Equals the sum of the two margins above, so a correct, a single-error and an other reading can
// meet all three at once without slack.
constexpr double kMarginCorrectOther = 12.0;
// Ridge of the pairwise fit on the standardised weights, per unit of the
// total pair weight.
constexpr double kRidge = 1e-3;
// The set of pairs short of their margin may alternate between rounds without settling; this cap
// ends the fit, and FitPairs returns its best round.
constexpr uint32_t kMaxHingeRounds = 100;

// ---------------------------------------------------------------- lists

bool KindOf(const std::string& name, FitKind* kind) {
  // The match is exact, case included, and `kind` is left untouched when no name fits.
  static const std::pair<const char*, FitKind> kNames[] = {{"correct", FitKind::kCorrect},
                                                           {"replaced", FitKind::kReplaced},
                                                           {"omitted", FitKind::kOmitted},
                                                           {"repeated", FitKind::kRepeated},
                                                           {"other", FitKind::kOther}};
  for (const auto& n : kNames) {
    if (name == n.first) {
      *kind = n.second;
      return true;
    }
  }
  return false;
}

// Keeps the file path beside the reading while it is being scored; ScoreCorpusReadings moves the
// reading out and drops the path.
struct ListedReading {
  FitReading reading;
  std::string wav;
};

// train.tsv: id wav labels voice text; fit.tsv: id wav kind voice
// reference_text spoken_text. Blank lines are passed over.
bool ReadList(const std::string& dir, const std::string& name, bool fit, std::vector<ListedReading>* out,
              std::string* error) {
  const std::string path = dir + "/" + name;
  std::vector<ListLine> lines;
  if (!ReadListLines(path, true, &lines)) {
    *error = path + ": cannot be read";
    return false;
  }
  for (ListLine& line : lines) {
    // Carriage returns are dropped wherever they stand.
    line.text.erase(std::remove(line.text.begin(), line.text.end(), '\r'), line.text.end());
    const std::vector<std::string> cells = SplitTabs(line.text);
    const size_t want = fit ? 6 : 5;
    if (cells.size() != want) {
      *error = path + ":" + std::to_string(line.number) + ": " + std::to_string(want) + " tab-separated fields expected";
      return false;
    }
    // Voice and reference text stand in the same columns of both layouts. The third column is read
    // for fit.tsv alone, so a train.tsv reading keeps the kind that FitReading starts with, and
    // the spoken text of fit.tsv is checked for presence but not stored.
    ListedReading r;
    r.reading.id = cells[0];
    r.wav = dir + "/" + cells[1];
    r.reading.voice = cells[3];
    r.reading.referenceText = cells[4];
    r.reading.fromFit = fit;
    if (fit && !KindOf(cells[2], &r.reading.kind)) {
      *error = path + ":" + std::to_string(line.number) + ": unknown kind \"" + cells[2] + "\"";
      return false;
    }
    // Appending lets a second call with the other list extend the same vector.
    out->push_back(std::move(r));
  }
  return true;
}

// Scores every listed reading on `threads` threads, each into its own
// slot. A reading of the same file and reference text as an earlier one
// (fit.tsv's correct readings are train.tsv's files) is scored once and
// marked `repeat`, its score copied.
bool ScoreAll(const ScoreFitInput& input, std::vector<ListedReading>* list, std::string* error) {
  const size_t n = list->size();
  // Index of the earliest reading with the same file and text. If rows 0 and 5 match, firstOf[5]
  // is 0 and `unique` holds 0 but not 5.
  std::vector<size_t> firstOf(n);
  std::vector<size_t> unique;
  {
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < n; ++i) {
      // The newline keeps path and text apart, so "a" with "bc" and "ab" with "c" give different
      // keys.
      const std::string key = (*list)[i].wav + "\n" + (*list)[i].reading.referenceText;
      // emplace leaves an existing entry alone, so the index found here is that of the first
      // reading with this key.
      const auto it = seen.emplace(key, i).first;
      firstOf[i] = it->second;
      if (it->second == i) unique.push_back(i);
    }
  }
  std::vector<std::string> errors(n);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    // The atomic counter hands a given position to one thread only. A thread writes just the list
    // entry and error slot of that position, and neither vector changes size meanwhile, so no lock
    // is needed.
    for (size_t u = next++; u < unique.size(); u = next++) {
      const size_t i = unique[u];
      ListedReading& r = (*list)[i];
      std::vector<int16_t> samples;
      std::string e;
      if (!ReadWav16k(r.wav, &samples, &e) || !ScoreReading(input.acousticPackage, input.dictionaryPackage,
                                                            r.reading.referenceText, samples, &r.reading.score, &e)) {
        // A failure does not stop the other readings. Errors are looked at after the join in list
        // order, so the one reported does not depend on thread timing.
        errors[i] = r.reading.id + ": " + e;
      }
    }
  };
  const uint32_t threads = std::max<uint32_t>(1, input.threads);
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread does a share of the work itself; one thread, or a
  // setting of 0, starts none.
  for (uint32_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (const std::string& e : errors) {
    if (!e.empty()) {
      *error = e;
      return false;
    }
  }
  // Copies are made after the join, when the score of the first reading is final.
  for (size_t i = 0; i < n; ++i) {
    if (firstOf[i] == i) continue;
    (*list)[i].reading.score = (*list)[firstOf[i]].reading.score;
    (*list)[i].reading.sharedFile = true;
  }
  return true;
}

// ---------------------------------------------------------------- fits

// The read-sentence scores of feature records under one set of resources
// (their section written and its model table loaded once).
class SentenceMapper {
 public:
  explicit SentenceMapper(const ScoringResources& resources) : _section(WriteScoringResourceSection(resources)) {
    // The table is loaded from the bytes of _section, which the initialiser list has filled by
    // now.
    _ok = Scoring::YatScoreModelLoad(_section.data(), static_cast<uint32_t>(_section.size()),
                                     Scoring::kYatScoreTableSentence, &_table) == qvORVU_OK;
  }
  // Oral, correct, fluency, rate (before the accuracy scaling).
  std::array<uint16_t, 4> Map(const std::array<int32_t, kReadingFeatureWords>& features) const {
    // A table that failed to load maps every record to 0. Readings with features then tie, and
    // ties count as not ordered.
    if (!_ok) return {0, 0, 0, 0};
    Scoring::YatScoreFeatures f{};
    for (uint32_t i = 0; i < kReadingFeatureWords; ++i) f.word[i] = features[i];
    // The third argument is the model's index in the table plus one. The table order is oral,
    // correct, rate, fluency, while the coefficient pairs and this result run oral, correct,
    // fluency, rate; hence the 4 before the 3.
    return {YatSentRescale(Scoring::YatScoreMap(&_table, &f, 1, _coefs.word[0], _coefs.word[1])),
            YatSentRescale(Scoring::YatScoreMap(&_table, &f, 2, _coefs.word[2], _coefs.word[3])),
            YatSentRescale(Scoring::YatScoreMap(&_table, &f, 4, _coefs.word[4], _coefs.word[5])),
            YatSentRescale(Scoring::YatScoreMap(&_table, &f, 3, _coefs.word[6], _coefs.word[7]))};
  }

 private:
  std::vector<uint8_t> _section;
  Scoring::YatScoreModelTable _table{};
  Scoring::YatScoreCoefs _coefs = Scoring::YatSentenceCoefs();
  bool _ok = false;
};

// Halves round away from zero, so a value and its negative round to mirrored results: 2.5 gives 3
// and -2.5 gives -3.
int32_t RoundQ13(double v) {
  const double scaled = v * kQ13;
  return static_cast<int32_t>(scaled >= 0 ? std::floor(scaled + 0.5) : -std::floor(-scaled + 0.5));
}

// Solves the n x n system g z = h (Gaussian elimination with partial
// pivoting; g positive definite here). False for a singular system.
bool Solve(std::vector<std::vector<double>> g, std::vector<double> h, std::vector<double>* z) {
  // Both arguments are copies and are reduced in place. For g = {{2, 1}, {1, 3}} and h = {3, 5}
  // the factor is 0.5, the second row becomes 2.5 z1 = 3.5, and back substitution gives z1 = 1.4
  // and z0 = 0.8.
  const size_t n = h.size();
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r) {
      if (std::fabs(g[r][c]) > std::fabs(g[pivot][c])) pivot = r;
    }
    // After the search above, a pivot this small means the whole rest of the column is practically
    // zero. `z` is not written in that case.
    if (std::fabs(g[pivot][c]) < 1e-300) return false;
    std::swap(g[c], g[pivot]);
    std::swap(h[c], h[pivot]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = g[r][c] / g[c][c];
      for (size_t k = c; k < n; ++k) g[r][k] -= f * g[c][k];
      h[r] -= f * h[c];
    }
  }
  z->assign(n, 0.0);
  // Counts an unsigned index down from n - 1 to 0; the test comes before the decrement, so n = 0
  // runs no round.
  for (size_t c = n; c-- > 0;) {
    double v = h[c];
    for (size_t k = c + 1; k < n; ++k) v -= g[c][k] * (*z)[k];
    (*z)[c] = v / g[c][c];
  }
  return true;
}

// Lawson-Hanson active set for min w'Gw - 2h'w under w >= 0, on the normal
// equations (G = A'A, h = A'y); the lowest index wins a tie.
std::vector<double> Nnls(const std::vector<std::vector<double>>& g, const std::vector<double>& h) {
  const size_t n = h.size();
  const double tol = 1e-12;
  // Two rules hold between rounds: no weight is negative, and a weight outside the passive set is
  // zero. Starting from all zeros meets both.
  std::vector<double> w(n, 0.0);
  std::vector<bool> passive(n, false);
  // Solves the unconstrained problem over the passive weights alone and spreads the answer back to
  // full length, with zeros in the other places.
  auto solvePassive = [&](std::vector<double>* z) {
    std::vector<size_t> idx;
    for (size_t i = 0; i < n; ++i) {
      if (passive[i]) idx.push_back(i);
    }
    std::vector<std::vector<double>> gp(idx.size(), std::vector<double>(idx.size()));
    std::vector<double> hp(idx.size());
    for (size_t a = 0; a < idx.size(); ++a) {
      hp[a] = h[idx[a]];
      for (size_t b = 0; b < idx.size(); ++b) gp[a][b] = g[idx[a]][idx[b]];
    }
    std::vector<double> zp;
    z->assign(n, 0.0);
    if (!Solve(gp, hp, &zp)) return false;
    for (size_t a = 0; a < idx.size(); ++a) (*z)[idx[a]] = zp[a];
    return true;
  };
  // Both loops are bounded so that rounding cannot make them cycle forever; four weights allow 15
  // rounds.
  for (uint32_t outer = 0; outer < 3 * n + 3; ++outer) {
    size_t best = n;
    double bestGrad = tol;
    for (size_t j = 0; j < n; ++j) {
      if (passive[j]) continue;
      // Half the negative gradient, h - Gw. A positive value means that raising w[j] from zero
      // lowers the objective.
      double grad = h[j];
      for (size_t k = 0; k < n; ++k) grad -= g[j][k] * w[k];
      // The strict comparison is what gives a tie to the lowest index.
      if (grad > bestGrad) {
        bestGrad = grad;
        best = j;
      }
    }
    // No weight held at zero would improve the objective by growing, which is the optimality
    // condition for the constrained minimum.
    if (best == n) break;
    passive[best] = true;
    for (uint32_t inner = 0; inner < 3 * n + 3; ++inner) {
      std::vector<double> z;
      // A singular subsystem gives no direction to move in, so the weights reached so far are
      // returned; they are still non-negative.
      if (!solvePassive(&z)) {
        passive[best] = false;
        return w;
      }
      bool allPositive = true;
      for (size_t i = 0; i < n; ++i) {
        if (passive[i] && z[i] <= tol) allPositive = false;
      }
      if (allPositive) {
        w = z;
        break;
      }
      // The largest share of the way from w to z that keeps all passive weights non-negative. A
      // weight going from 2 to -2 gives 2 / 4 = 0.5, which lands it exactly on zero.
      double alpha = 1.0;
      for (size_t i = 0; i < n; ++i) {
        if (passive[i] && z[i] <= tol) alpha = std::min(alpha, w[i] / (w[i] - z[i]));
      }
      for (size_t i = 0; i < n; ++i) {
        if (passive[i]) w[i] += alpha * (z[i] - w[i]);
        // A weight that has reached zero leaves the passive set, and the next inner round solves
        // again over the rest. Setting it to exactly 0 removes what rounding left behind.
        if (passive[i] && w[i] <= tol) {
          passive[i] = false;
          w[i] = 0.0;
        }
      }
    }
  }
  return w;
}

// The slope of a model's mapped score per nat of its output s: 20 x a
// (Q13) x the read-sentence rescale 8602 / 8192.
double PointsPerNat(uint32_t model) {
  const Scoring::YatScoreCoefs c = Scoring::YatSentenceCoefs();
  // Turns a table index into a coefficient pair: oral 0 to 0, correct 1 to 1, fluency 3 to 2, rate
  // 2 to 3. OutputForPoints must use the same mapping, as must the argument order in
  // SentenceMapper::Map.
  const uint32_t pair = model == 0 ? 0 : model == 1 ? 1 : model == 3 ? 2 : 3;
  // With a = 1.0 this is about 21 points per nat, so a margin of 6 points would be about 0.29
  // nats.
  return 20.0 * c.word[2 * pair] / kQ13 * 8602.0 / 8192.0;
}
// The output s (nats) that maps to `points` before the rounding.
double OutputForPoints(uint32_t model, double points) {
  const Scoring::YatScoreCoefs c = Scoring::YatSentenceCoefs();
  const uint32_t pair = model == 0 ? 0 : model == 1 ? 1 : model == 3 ? 2 : 3;
  const double a = c.word[2 * pair] / kQ13;
  const double b = c.word[2 * pair + 1] / kQ13;
  // Inverts points = 20 (a s + b) 8602 / 8192 and needs a nonzero slope. With a = 1 and b = 2, 80
  // points give 3.81 - 2 = 1.81 nats.
  return (points * 8192.0 / 8602.0 / 20.0 - b) / a;
}

// A pair of the weight fit: the better reading's sign-folded features
// minus the worse one's, its margin in nats and its weight.
struct Pair {
  std::vector<double> d;
  double margin;
  double weight;
};

// Squared-hinge fit of non-negative weights to the pairs: rounds of NNLS
// over the pairs short of their margin (plus the ridge), until that set no
// longer changes; the round of the lowest objective is kept.
std::vector<double> FitPairs(const std::vector<Pair>& pairs, size_t dims) {
  // The ridge is scaled by this total, so its strength relative to the data stays the same
  // whatever the weights add up to.
  double total = 0.0;
  for (const Pair& p : pairs) total += p.weight;
  std::vector<double> w(dims, 0.0);
  std::vector<double> best = w;
  double bestObjective = INFINITY;
  // With all pairs active, the first round is a plain least-squares fit to the margins; pairs that
  // overshoot drop out from the second round on.
  std::vector<bool> active(pairs.size(), true);
  for (uint32_t round = 0; round < kMaxHingeRounds; ++round) {
    std::vector<std::vector<double>> g(dims, std::vector<double>(dims, 0.0));
    std::vector<double> h(dims, 0.0);
    // The ridge on the diagonal keeps the matrix positive definite even when two features always
    // move together, so the solver finds a usable pivot.
    for (size_t i = 0; i < dims; ++i) g[i][i] = kRidge * total;
    for (size_t k = 0; k < pairs.size(); ++k) {
      if (!active[k]) continue;
      const Pair& p = pairs[k];
      for (size_t i = 0; i < dims; ++i) {
        // Adds the pair to the normal equations of weight * (w.d - margin)^2.
        h[i] += p.weight * p.margin * p.d[i];
        for (size_t j = 0; j < dims; ++j) g[i][j] += p.weight * p.d[i] * p.d[j];
      }
    }
    w = Nnls(g, h);
    double objective = 0.0;
    for (size_t i = 0; i < dims; ++i) objective += kRidge * total * w[i] * w[i];
    bool changed = false;
    for (size_t k = 0; k < pairs.size(); ++k) {
      double v = 0.0;
      for (size_t i = 0; i < dims; ++i) v += w[i] * pairs[k].d[i];
      // A pair at or past its margin costs nothing and takes no part in the next round.
      const bool shortOfMargin = v < pairs[k].margin;
      // With a margin of 0.3, a value of 0.1 and a weight of 0.5, the pair adds 0.5 * 0.04 = 0.02.
      if (shortOfMargin) objective += pairs[k].weight * (pairs[k].margin - v) * (pairs[k].margin - v);
      if (shortOfMargin != active[k]) changed = true;
      active[k] = shortOfMargin;
    }
    // The objective is taken over the pairs short of their margin under this very w, so rounds are
    // comparable. It need not fall from one round to the next, which is why the best is kept
    // apart.
    if (objective < bestObjective) {
      bestObjective = objective;
      best = w;
    }
    // The same set would build the same equations and give the same weights again.
    if (!changed) break;
  }
  return best;
}

int32_t FeatureWord(const std::array<int32_t, kReadingFeatureWords>& f, uint16_t word) { return f[word]; }

// Readings grouped by reference text and voice, in first-seen order.
std::vector<std::vector<size_t>> Groups(const std::vector<FitReading>& readings) {
  // The map serves for lookup alone; the group order comes from the vector, so it follows the
  // input and not the sorting of the keys.
  std::map<std::pair<std::string, std::string>, size_t> index;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < readings.size(); ++i) {
    const auto key = std::make_pair(readings[i].referenceText, readings[i].voice);
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.emplace(key, groups.size()).first;
      groups.emplace_back();
    }
    groups[it->second].push_back(i);
  }
  return groups;
}

bool IsSingleError(FitKind k) { return k == FitKind::kReplaced || k == FitKind::kOmitted || k == FitKind::kRepeated; }

// Whether a reading's scores follow from its features (a reading rejected
// before the scoring has none and keeps the engine's scores).
bool FromFeatures(const FitReading& r) { return r.score.haveFeatures; }

// Oral, correct and fluency of a reading under the mapper's resources.
std::array<uint16_t, 3> ScoresOf(const SentenceMapper& mapper, const FitReading& r) {
  // Such a reading scores the same under any resources, so changing weights moves only the other
  // side of its pairs.
  if (!FromFeatures(r)) {
    return {r.score.scores[kReadingOral], r.score.scores[kReadingCorrect], r.score.scores[kReadingFluency]};
  }
  const std::array<uint16_t, 4> s = mapper.Map(r.score.features);
  return {s[0], s[1], s[2]};
}

// Pairs of all three types strictly ordered by score `index` (0 oral, 1
// correct, 2 fluency); `pairs` receives the number of pairs.
uint32_t OrderedPairs(const ScoringResources& resources, const std::vector<FitReading>& readings, uint32_t index,
                      uint32_t* pairs);

// The weights of one model of the sentence table (model 0 oral, 1
// correct, 3 fluency; signed, per unit of each feature) fitted over the
// fit readings' pairs, the features standardised over `levelReadings`;
// empty without pairs.
std::vector<double> FitPairModel(uint32_t model, const WeightModelShape& shape,
                                 const std::vector<FitReading>& fitReadings,
                                 const std::vector<const FitReading*>& levelReadings) {
  const size_t dims = shape.words.size();
  // Multiplying by the default sign turns a feature that lowers the score into one that raises it,
  // so non-negative weights keep the default direction. A word of 16384 with sign -1 becomes -2.0.
  auto folded = [&](const FitReading& r) {
    std::vector<double> x(dims);
    for (size_t i = 0; i < dims; ++i) x[i] = shape.signs[i] * FeatureWord(r.score.features, shape.words[i]) / kQ13;
    return x;
  };
  // Standardise over the level readings (sd 1 where a feature is constant).
  std::vector<double> sd(dims, 1.0);
  if (!levelReadings.empty()) {
    for (size_t i = 0; i < dims; ++i) {
      double sum = 0.0;
      double sum2 = 0.0;
      for (const FitReading* r : levelReadings) {
        const double v = folded(*r)[i];
        sum += v;
        sum2 += v * v;
      }
      const double m = sum / levelReadings.size();
      const double var = sum2 / levelReadings.size() - m * m;
      // The variance is a difference of two sums and can come out slightly negative for a constant
      // feature; the test keeps that away from the square root.
      if (var > 1e-12) sd[i] = std::sqrt(var);
    }
  }
  const double perNat = PointsPerNat(model);
  std::vector<Pair> pairs[3];
  // Readings are compared within one text and voice only, so differences between sentences or
  // speakers do not enter the weights.
  for (const std::vector<size_t>& group : Groups(fitReadings)) {
    for (size_t a : group) {
      for (size_t b : group) {
        const FitReading& ra = fitReadings[a];
        const FitReading& rb = fitReadings[b];
        // Without features there is nothing to subtract. The ordering counts, in contrast, do
        // include such readings.
        if (!FromFeatures(ra) || !FromFeatures(rb)) continue;
        uint32_t type = 3;
        double margin = 0.0;
        // The first reading must be the better one. Both loops cover the whole group, so two
        // readings are met in both orders and at most one order matches a type.
        if (ra.kind == FitKind::kCorrect && IsSingleError(rb.kind)) {
          type = 0;
          margin = kMarginCorrectError;
        } else if (IsSingleError(ra.kind) && rb.kind == FitKind::kOther) {
          type = 1;
          margin = kMarginErrorOther;
        } else if (ra.kind == FitKind::kCorrect && rb.kind == FitKind::kOther) {
          type = 2;
          margin = kMarginCorrectOther;
        }
        if (type == 3) continue;
        const std::vector<double> xa = folded(ra);
        const std::vector<double> xb = folded(rb);
        // The margin is turned from points into nats here. The bias is the same for both readings
        // and cancels in the difference, so TermsAt sets it later.
        Pair p{std::vector<double>(dims), margin / perNat, 1.0};
        for (size_t i = 0; i < dims; ++i) p.d[i] = (xa[i] - xb[i]) / sd[i];
        pairs[type].push_back(std::move(p));
      }
    }
  }
  // Every pair type weighs the same in all.
  std::vector<Pair> all;
  for (std::vector<Pair>& typed : pairs) {
    for (Pair& p : typed) {
      // 100 pairs of one type get 0.01 each and 20 of another 0.05, so either type adds up to 1.
      p.weight = 1.0 / typed.size();
      all.push_back(std::move(p));
    }
  }
  if (all.empty()) return {};
  const std::vector<double> ws = FitPairs(all, dims);
  std::vector<double> w(dims);
  // Undoes the scaling and the sign folding, so the weight applies to the raw feature again.
  for (size_t i = 0; i < dims; ++i) w[i] = shape.signs[i] * ws[i] / sd[i];
  return w;
}

// The terms of a model of weights `w` (signed, per unit of each feature
// in nats or frames) times `scale`, the bias putting the median correct
// reading's output at kCorrectLevel points; weights rounded to Q13.
std::vector<ScoreTerm> TermsAt(uint32_t model, const WeightModelShape& shape, const std::vector<double>& w,
                               double scale, const std::vector<const FitReading*>& levelReadings) {
  std::vector<double> outputs;
  for (const FitReading* r : levelReadings) {
    double s = 0.0;
    for (size_t i = 0; i < w.size(); ++i) s += scale * w[i] * r->score.features[shape.words[i]] / kQ13;
    outputs.push_back(s);
  }
  std::sort(outputs.begin(), outputs.end());
  // The lower middle value: of four sorted outputs, the one at index 1. Without level readings the
  // bias is set for an output of 0.
  const double median = outputs.empty() ? 0.0 : outputs[(outputs.size() - 1) / 2];
  std::vector<ScoreTerm> terms;
  // The bias comes first and is worked out from the unrounded weights, so rounding them can move
  // the level slightly. A median of 1.2 nats and a target of 1.8 give a bias of 0.6.
  terms.push_back({kScoreBiasKind, RoundQ13(OutputForPoints(model, kCorrectLevel) - median)});
  for (size_t i = 0; i < w.size(); ++i) terms.push_back({shape.words[i], RoundQ13(scale * w[i])});
  return terms;
}

std::string Fraction(uint32_t n, uint32_t of) {
  char text[48];
  // The test on `of` avoids a division by zero when a corpus has no pairs of some type.
  std::snprintf(text, sizeof text, "%u/%u (%.1f %%)", n, of, of == 0 ? 0.0 : 100.0 * n / of);
  return text;
}

void ReportOrdering(const char* what, const ScoreFitOrdering& o, std::vector<std::string>* lines) {
  lines->push_back(std::string(what) + ": correct > single error: oral " +
                   Fraction(o.correctOverErrorOral, o.correctOverErrorPairs) + ", correct " +
                   Fraction(o.correctOverErrorCorrect, o.correctOverErrorPairs));
  lines->push_back(std::string(what) + ": correct > other sentence: oral " +
                   Fraction(o.correctOverOtherOral, o.correctOverOtherPairs) + ", correct " +
                   Fraction(o.correctOverOtherCorrect, o.correctOverOtherPairs));
  lines->push_back(std::string(what) + ": single error > other sentence: oral " +
                   Fraction(o.errorOverOtherOral, o.errorOverOtherPairs) + ", correct " +
                   Fraction(o.errorOverOtherCorrect, o.errorOverOtherPairs));
}

std::string ShowTerms(const char* name, const std::vector<ScoreTerm>& terms) {
  std::string t = std::string(name) + ":";
  for (const ScoreTerm& term : terms) {
    char cell[64];
    if (term.kind == kScoreBiasKind) {
      std::snprintf(cell, sizeof cell, " %+.4f", term.weight / kQ13);
    } else {
      // A weight of 12288 on word 3 prints as "+1.5000 w3"; the bias prints without a word.
      std::snprintf(cell, sizeof cell, " %+.4f w%u", term.weight / kQ13, term.kind);
    }
    t += cell;
  }
  return t;
}

// The shapes of the default sentence models: every non-bias term's word
// and sign.
WeightModelShape ShapeOf(const std::vector<ScoreTerm>& terms) {
  WeightModelShape shape;
  for (const ScoreTerm& t : terms) {
    if (t.kind == kScoreBiasKind) continue;
    // The term's kind doubles as the index into the feature record, so each non-bias kind must be
    // below kReadingFeatureWords.
    shape.words.push_back(t.kind);
    // A zero weight counts as positive, so the fit may raise it but not make it negative.
    shape.signs.push_back(t.weight < 0 ? -1 : 1);
  }
  return shape;
}

uint32_t Ordered(const ScoreFitOrdering& o, uint32_t model) {
  // Sums plain pair counts, so a type with many pairs weighs more here than in the fit, where the
  // types weigh alike. Any model but 0 is taken as the correct model.
  return model == 0 ? o.correctOverErrorOral + o.correctOverOtherOral + o.errorOverOtherOral
                    : o.correctOverErrorCorrect + o.correctOverOtherCorrect + o.errorOverOtherCorrect;
}

}  // namespace

ThresholdHead FitThresholdTables(const std::array<std::vector<int32_t>, 48>& scoresByCode) {
  const ThresholdHead defaults = DefaultScoringResources().thresholdHeads[1];
  // Starting from the defaults means that a code with no scores, neither its own nor in its class,
  // keeps its default threshold.
  ThresholdHead head = defaults;
  std::array<std::vector<int32_t>, 2> byClass;
  for (uint16_t code = kScoringFirstSpeechCode; code <= kScoringLastSpeechCode; ++code) {
    const std::vector<int32_t>& s = scoresByCode[code - kScoringFirstSpeechCode];
    // Scores are also pooled by phone class, to stand in for phones that occur too seldom.
    std::vector<int32_t>& c = byClass[ScoringPhoneClass(code)];
    c.insert(c.end(), s.begin(), s.end());
  }
  for (std::vector<int32_t>& c : byClass) std::sort(c.begin(), c.end());
  for (uint16_t code = kScoringFirstSpeechCode; code <= kScoringLastSpeechCode; ++code) {
    std::vector<int32_t> s = scoresByCode[code - kScoringFirstSpeechCode];
    // A phone with fewer than kFitMinPhoneSamples scores takes the whole pool of its class, which
    // includes its own.
    if (s.size() < kFitMinPhoneSamples) s = byClass[ScoringPhoneClass(code)];
    if (s.empty()) continue;
    std::sort(s.begin(), s.end());
    for (uint32_t k = 0; k < 3; ++k) {
      // The percentile is in hundredths of a percent and the position rounds down: 500 with 201
      // scores gives 500 * 200 / 10000 = 10, the 11th lowest. The 64-bit product cannot overflow
      // here.
      const uint64_t at = static_cast<uint64_t>(kFitThresholdPercentiles[k]) * (s.size() - 1) / 10000u;
      // A threshold is the negated score, so -16384 becomes 16384, or 2.0 nats. Widening first
      // lets even the lowest 32-bit value be negated, and the clamps then bring the result into
      // range.
      int64_t t = -static_cast<int64_t>(s[at]);
      if (t < kFitMinThreshold) t = kFitMinThreshold;
      if (t > kFitMaxThreshold) t = kFitMaxThreshold;
      head.tables[k][code - kThresholdFirstCode] = static_cast<int32_t>(t);
    }
  }
  return head;
}

std::vector<ScoreTerm> FitSignedModel(const WeightModelShape& shape, const std::vector<WeightSample>& samples) {
  const size_t dims = shape.words.size();
  double total = 0.0;
  for (const WeightSample& s : samples) total += s.weight;
  // Without weight there is no mean to divide by; the empty result tells the caller that nothing
  // was fitted.
  if (samples.empty() || total <= 0.0) return {};
  // The sample's words begin at feature word 6, so word 6 sits at index 0, and a shape used here
  // must not name a lower word.
  auto folded = [&](const WeightSample& s, size_t i) { return shape.signs[i] * s.words[shape.words[i] - 6] / kQ13; };
  // Weighted centring takes out the free bias; standardising keeps the
  // normal equations well conditioned.
  std::vector<double> mean(dims, 0.0);
  double meanY = 0.0;
  for (const WeightSample& s : samples) {
    for (size_t i = 0; i < dims; ++i) mean[i] += s.weight * folded(s, i);
    meanY += s.weight * s.target / kQ13;
  }
  for (double& m : mean) m /= total;
  meanY /= total;
  std::vector<double> sd(dims, 1.0);
  for (size_t i = 0; i < dims; ++i) {
    double var = 0.0;
    for (const WeightSample& s : samples) var += s.weight * (folded(s, i) - mean[i]) * (folded(s, i) - mean[i]);
    var /= total;
    // A constant feature keeps a deviation of 1; its centred values are practically zero, so it
    // gets no weight from the data.
    if (var > 1e-12) sd[i] = std::sqrt(var);
  }
  std::vector<std::vector<double>> g(dims, std::vector<double>(dims, 0.0));
  std::vector<double> h(dims, 0.0);
  for (const WeightSample& s : samples) {
    const double y = s.target / kQ13 - meanY;
    for (size_t i = 0; i < dims; ++i) {
      const double xi = (folded(s, i) - mean[i]) / sd[i];
      h[i] += s.weight * xi * y;
      for (size_t j = 0; j < dims; ++j) g[i][j] += s.weight * xi * (folded(s, j) - mean[j]) / sd[j];
    }
  }
  // No ridge is added here. If features depend on each other and the system turns singular, Nnls
  // returns the weights it had reached.
  const std::vector<double> ws = Nnls(g, h);
  double bias = meanY;
  std::vector<ScoreTerm> terms(1 + dims);
  for (size_t i = 0; i < dims; ++i) {
    const double w = ws[i] / sd[i];
    // Puts back what the centring took out: a mean target of 2.0, a weight of 0.5 and a feature
    // mean of 3.0 leave a bias of 0.5. The folded weight goes with the folded mean, so the sign is
    // applied to the stored term alone.
    bias -= w * mean[i];
    terms[1 + i] = {shape.words[i], RoundQ13(shape.signs[i] * w)};
  }
  terms[0] = {kScoreBiasKind, RoundQ13(bias)};
  return terms;
}

std::array<uint16_t, 4> MappedSentenceScores(const ScoringResources& resources,
                                             const std::array<int32_t, kReadingFeatureWords>& features) {
  // Writes the section and loads its table anew on each call; a loop over many records should hold
  // one SentenceMapper, as MeasureOrdering does.
  return SentenceMapper(resources).Map(features);
}

ScoreFitOrdering MeasureOrdering(const ScoringResources& resources, const std::vector<FitReading>& readings) {
  ScoreFitOrdering o;
  const SentenceMapper mapper(resources);
  std::vector<std::array<uint16_t, 3>> s;
  s.reserve(readings.size());
  // Readings are mapped once here, so the pair loops below compare stored numbers.
  for (const FitReading& r : readings) s.push_back(ScoresOf(mapper, r));
  for (const std::vector<size_t>& group : Groups(readings)) {
    for (size_t a : group) {
      for (size_t b : group) {
        const FitKind ka = readings[a].kind;
        const FitKind kb = readings[b].kind;
        // The pointers choose the counters for the pair's type, so the counting below is written
        // once.
        uint32_t* pairs = nullptr;
        uint32_t* oral = nullptr;
        uint32_t* correct = nullptr;
        if (ka == FitKind::kCorrect && IsSingleError(kb)) {
          pairs = &o.correctOverErrorPairs;
          oral = &o.correctOverErrorOral;
          correct = &o.correctOverErrorCorrect;
        } else if (ka == FitKind::kCorrect && kb == FitKind::kOther) {
          pairs = &o.correctOverOtherPairs;
          oral = &o.correctOverOtherOral;
          correct = &o.correctOverOtherCorrect;
        } else if (IsSingleError(ka) && kb == FitKind::kOther) {
          pairs = &o.errorOverOtherPairs;
          oral = &o.errorOverOtherOral;
          correct = &o.errorOverOtherCorrect;
        } else {
          // Covers a reading paired with itself, two of the same standing, and the pair taken in
          // the wrong order.
          continue;
        }
        ++*pairs;
        // A tie adds to the pairs but not to the ordered ones.
        if (s[a][0] > s[b][0]) ++*oral;
        if (s[a][1] > s[b][1]) ++*correct;
      }
    }
  }
  return o;
}

namespace {

uint32_t OrderedPairs(const ScoringResources& resources, const std::vector<FitReading>& readings, uint32_t index,
                      uint32_t* pairs) {
  *pairs = 0;
  const SentenceMapper mapper(resources);
  std::vector<uint16_t> s;
  s.reserve(readings.size());
  for (const FitReading& r : readings) s.push_back(ScoresOf(mapper, r)[index]);
  uint32_t ordered = 0;
  for (const std::vector<size_t>& group : Groups(readings)) {
    for (size_t a : group) {
      for (size_t b : group) {
        const FitKind ka = readings[a].kind;
        const FitKind kb = readings[b].kind;
        // The same three pair types as in MeasureOrdering, put into one count; the two must stay
        // alike for the scale choice and the final comparison to agree.
        const bool pair = (ka == FitKind::kCorrect && (IsSingleError(kb) || kb == FitKind::kOther)) ||
                          (IsSingleError(ka) && kb == FitKind::kOther);
        if (pair) ++*pairs;
        if (pair && s[a] > s[b]) ++ordered;
      }
    }
  }
  return ordered;
}

}  // namespace

bool ScoreCorpusReadings(const ScoreFitInput& input, std::vector<FitReading>* trainReadings,
                         std::vector<FitReading>* fitReadings, std::string* error) {
  std::vector<ListedReading> list;
  // train.tsv is read first, so when both lists name the same file and text, the train reading is
  // the one scored and the fit.tsv reading is marked as the copy.
  if (!ReadList(input.corpusDir, "train.tsv", false, &list, error) ||
      !ReadList(input.corpusDir, "fit.tsv", true, &list, error) || !ScoreAll(input, &list, error)) {
    return false;
  }
  // The output lists are cleared after scoring has succeeded, so a failed call leaves them as they
  // were.
  trainReadings->clear();
  fitReadings->clear();
  for (ListedReading& r : list) (r.reading.fromFit ? fitReadings : trainReadings)->push_back(std::move(r.reading));
  return true;
}

bool FitScoringResources(const ScoreFitInput& input, ScoringResources* out, ScoreFitReport* report,
                         std::string* error) {
  std::vector<FitReading> trainReadings;
  std::vector<FitReading> fitReadings;
  // On failure neither `out` nor `report` has been touched.
  if (!ScoreCorpusReadings(input, &trainReadings, &fitReadings, error)) return false;
  FitFromReadings(trainReadings, fitReadings, out, report);
  return true;
}

void FitFromReadings(const std::vector<FitReading>& trainReadings, const std::vector<FitReading>& fitReadings,
                     ScoringResources* out, ScoreFitReport* report) {
  *report = ScoreFitReport{};
  for (const std::vector<FitReading>* set : {&trainReadings, &fitReadings}) {
    for (const FitReading& r : *set) {
      if (!r.sharedFile) ++report->readingsScored;
    }
  }
  const ScoringResources defaults = DefaultScoringResources();
  ScoringResources fitted = defaults;

  // Correct readings: the thresholds' scores and the models' level.
  std::array<std::vector<int32_t>, 48> scoresByCode;
  std::vector<const FitReading*> correct;
  uint32_t mismatches = 0;
  const SentenceMapper defaultMapper(defaults);
  for (const std::vector<FitReading>* set : {&trainReadings, &fitReadings}) {
    for (const FitReading& r : *set) {
      // A copy would make the same recording count twice in the thresholds and the level.
      if (r.sharedFile) continue;
      if (!r.score.haveFeatures) ++report->readingsWithoutFeatures;
      if (r.score.haveFeatures) {
        // The engine's own scores under the default resources follow from
        // the record as MappedSentenceScores maps it.
        const std::array<uint16_t, 4> m = defaultMapper.Map(r.score.features);
        if (m[0] != r.score.scores[kReadingOral] || m[1] != r.score.scores[kReadingCorrect] ||
            m[2] != r.score.scores[kReadingFluency]) {
          ++mismatches;
        }
      }
      // Wrong readings count in the check above but go no further. A correct reading without
      // features still gives its phone scores, though it cannot help to set the level.
      if (r.kind != FitKind::kCorrect) continue;
      // These pointers stay valid because both lists are constant for the whole call.
      if (r.score.haveFeatures) correct.push_back(&r);
      for (const ReadingAlignment& e : r.score.alignment) {
        // Leaves out silence and the pauses between words.
        if (e.phone >= kScoringFirstSpeechCode && e.phone <= kScoringLastSpeechCode) {
          scoresByCode[e.phone - kScoringFirstSpeechCode].push_back(e.score);
        }
      }
    }
  }
  const ThresholdHead thresholds = FitThresholdTables(scoresByCode);
  fitted.thresholdHeads = {thresholds, thresholds, thresholds};

  // Sentence models: oral, correct and fluency by the pairwise fit, then
  // the scale of the fitted weights that orders the most training pairs by
  // the mapped integer scores (ties and the clamps at 0 and 100 included);
  // the oral and correct models keep the default when it orders more;
  // rate keeps its weight and takes the level.
  ScoreModelTable sentence = defaults.scoreTables[1];
  for (uint32_t model : {0u, 1u, 3u}) {
    const WeightModelShape shape = ShapeOf(defaults.scoreTables[1].models[model]);
    const std::vector<double> w = FitPairModel(model, shape, fitReadings, correct);
    // Without pairs the default model stays as it is and no line is reported for it.
    if (w.empty()) continue;
    // Fluency is model 3 in the table but position 2 in the result of ScoresOf.
    const uint32_t index = model == 0 ? 0 : model == 1 ? 1 : 2;
    ScoringResources trial = defaults;
    std::vector<uint32_t> counts;
    uint32_t pairs = 0;
    std::string tried;
    for (double scale : kFitWeightScales) {
      // The bias is worked out anew for each scale, so the median correct reading stays near the
      // same level and just the spread changes. A small spread makes integer ties, a large one
      // runs into the clamps.
      trial.scoreTables[1].models[model] = TermsAt(model, shape, w, scale, correct);
      counts.push_back(OrderedPairs(trial, fitReadings, index, &pairs));
      char cell[32];
      std::snprintf(cell, sizeof cell, " %.2f:%u", scale, counts.back());
      tried += cell;
    }
    // The first scale within the tolerance of the most ordered pairs.
    const uint32_t most = *std::max_element(counts.begin(), counts.end());
    const double tolerance = kFitScaleTolerance * pairs;
    double bestScale = kFitWeightScales[0];
    for (size_t k = 0; k < counts.size(); ++k) {
      // With a tolerance of 2 pairs, counts of 150, 158 and 159 choose the second scale. The
      // highest count itself passes the test, so the search finds a scale.
      if (counts[k] + tolerance >= most) {
        bestScale = kFitWeightScales[k];
        break;
      }
    }
    sentence.models[model] = TermsAt(model, shape, w, bestScale, correct);
    char text[96];
    std::snprintf(text, sizeof text, "model %s: weight scale %.2f (ordered pairs by scale:",
                  model == 0   ? "oral"
                  : model == 1 ? "correct"
                               : "fluency",
                  bestScale);
    report->lines.push_back(text + tried + ")");
  }
  {
    std::vector<ScoreTerm>& rate = sentence.models[2];
    std::vector<double> outputs;
    for (const FitReading* r : correct) {
      double s = 0.0;
      for (const ScoreTerm& t : rate) {
        // Weight and feature are both Q13, hence two divisions: 8192 times 16384 gives 1.0 * 2.0 =
        // 2.0.
        if (t.kind != kScoreBiasKind) s += t.weight / kQ13 * r->score.features[t.kind] / kQ13;
      }
      outputs.push_back(s);
    }
    std::sort(outputs.begin(), outputs.end());
    // Without correct readings that have features, the default bias of the rate model stays.
    if (!outputs.empty()) {
      for (ScoreTerm& t : rate) {
        if (t.kind == kScoreBiasKind)
          t.weight = RoundQ13(OutputForPoints(2, kCorrectLevel) - outputs[(outputs.size() - 1) / 2]);
      }
    }
  }
  fitted.scoreTables[0] = fitted.scoreTables[1] = fitted.scoreTables[2] = sentence;
  report->defaultOrdering = MeasureOrdering(defaults, fitReadings);
  ScoreFitOrdering ordering = MeasureOrdering(fitted, fitReadings);
  for (uint32_t model : {0u, 1u}) {
    // On equal counts the fitted model stays. Fluency is not checked, since the ordering counts
    // cover oral and correct alone.
    if (Ordered(report->defaultOrdering, model) > Ordered(ordering, model)) {
      sentence.models[model] = defaults.scoreTables[1].models[model];
      fitted.scoreTables[0] = fitted.scoreTables[1] = fitted.scoreTables[2] = sentence;
      // Measured again so that the next model and the report see the resources as they now stand.
      ordering = MeasureOrdering(fitted, fitReadings);
      report->lines.push_back(std::string("model ") + (model == 0 ? "oral" : "correct") +
                              ": the default orders more training pairs and is kept");
    }
  }
  report->fittedOrdering = ordering;
  *out = fitted;

  std::vector<std::string>& lines = report->lines;
  lines.push_back(
      "readings scored " + std::to_string(report->readingsScored) + " (train.tsv " +
      std::to_string(trainReadings.size()) + ", fit.tsv " + std::to_string(fitReadings.size()) +
      ", files shared counted once), without features " + std::to_string(report->readingsWithoutFeatures) +
      ", engine scores differing from the record mapped by the default models (0 for a package with the default "
      "scoring) " +
      std::to_string(mismatches));
  ReportOrdering("default weights", report->defaultOrdering, &lines);
  ReportOrdering("fitted weights", report->fittedOrdering, &lines);
  const SentenceMapper fittedMapper(fitted);
  // Correct over single error by the kind of error (ties count as not
  // ordered).
  {
    // One row per FitKind value, holding the pairs, those ordered by oral and those ordered by
    // correct.
    std::array<std::array<uint32_t, 3>, 5> byKind{};
    std::array<uint32_t, 2> ties{};
    for (const std::vector<size_t>& group : Groups(fitReadings)) {
      for (size_t a : group) {
        if (fitReadings[a].kind != FitKind::kCorrect) continue;
        const std::array<uint16_t, 3> sa = ScoresOf(fittedMapper, fitReadings[a]);
        for (size_t b : group) {
          if (!IsSingleError(fitReadings[b].kind)) continue;
          const std::array<uint16_t, 3> sb = ScoresOf(fittedMapper, fitReadings[b]);
          std::array<uint32_t, 3>& c = byKind[static_cast<uint32_t>(fitReadings[b].kind)];
          ++c[0];
          if (sa[0] > sb[0]) ++c[1];
          if (sa[1] > sb[1]) ++c[2];
          if (sa[0] == sb[0]) ++ties[0];
          if (sa[1] == sb[1]) ++ties[1];
        }
      }
    }
    // Pairs no model of the oral signs can order: the error reading no
    // worse in any of the oral model's features.
    uint32_t unorderable = 0;
    uint32_t identical = 0;
    const WeightModelShape oralShape = ShapeOf(defaults.scoreTables[1].models[0]);
    for (const std::vector<size_t>& group : Groups(fitReadings)) {
      for (size_t a : group) {
        if (fitReadings[a].kind != FitKind::kCorrect || !FromFeatures(fitReadings[a])) continue;
        for (size_t b : group) {
          if (!IsSingleError(fitReadings[b].kind) || !FromFeatures(fitReadings[b])) continue;
          bool worse = false;
          bool same = true;
          for (size_t i = 0; i < oralShape.words.size(); ++i) {
            // The difference of two 32-bit words may need 33 bits, so it is taken in 64.
            const int64_t d = static_cast<int64_t>(fitReadings[a].score.features[oralShape.words[i]]) -
                              fitReadings[b].score.features[oralShape.words[i]];
            // Some feature favours the correct reading: with sign -1, 100 against 300 gives -1 *
            // -200 = 200. If none does, no choice of non-negative folded weights can put the
            // correct reading strictly ahead.
            if (oralShape.signs[i] * d > 0) worse = true;
            if (d != 0) same = false;
          }
          if (!worse) ++unorderable;
          // Equal features also leave `worse` false, so these pairs are part of the unorderable
          // count.
          if (same) ++identical;
        }
      }
    }
    lines.push_back("correct / single-error pairs that no model of the oral signs orders: " +
                    std::to_string(unorderable) + ", of which with the same features " + std::to_string(identical));
    static const char* const kErrors[5] = {"", "replaced", "omitted", "repeated", ""};
    std::string t = "fitted weights: correct > single error by kind:";
    // Runs over the FitKind values of the single errors; the names in kErrors must stand at those
    // same values.
    for (uint32_t k = 1; k <= 3; ++k) {
      t += std::string(" ") + kErrors[k] + " oral " + Fraction(byKind[k][1], byKind[k][0]) + " correct " +
           Fraction(byKind[k][2], byKind[k][0]) + (k < 3 ? ";" : "");
    }
    lines.push_back(t + "; ties oral " + std::to_string(ties[0]) + ", correct " + std::to_string(ties[1]));
  }
  // Spread of the fitted scores per kind (a score at 0 or 100 ties).
  static const char* const kKinds[5] = {"correct", "replaced", "omitted", "repeated", "other"};
  for (uint32_t k = 0; k < 5; ++k) {
    std::array<std::vector<uint16_t>, 2> byScore;
    for (const FitReading& r : fitReadings) {
      // kKinds is indexed by the same value, so a change in the order of FitKind has to be made in
      // both name tables.
      if (static_cast<uint32_t>(r.kind) != k) continue;
      const std::array<uint16_t, 3> oc = ScoresOf(fittedMapper, r);
      byScore[0].push_back(oc[0]);
      byScore[1].push_back(oc[1]);
    }
    // Skipping a kind without readings also keeps front() and back() below valid.
    if (byScore[0].empty()) continue;
    std::string t = std::string("fitted ") + kKinds[k] + " (" + std::to_string(byScore[0].size()) + "):";
    for (uint32_t m = 0; m < 2; ++m) {
      std::vector<uint16_t>& v = byScore[m];
      std::sort(v.begin(), v.end());
      // Counts readings at either end of the scale, where the clamps hide any further difference.
      const size_t ends = static_cast<size_t>(std::count(v.begin(), v.end(), 0) + std::count(v.begin(), v.end(), 100));
      t += std::string(m == 0 ? " oral" : " correct") + " min " + std::to_string(v.front()) + " median " +
           std::to_string(v[(v.size() - 1) / 2]) + " max " + std::to_string(v.back()) + " at 0 or 100 " +
           std::to_string(ends);
    }
    lines.push_back(t);
  }
  // Table order, with rate before fluency, unlike the order in which Map returns the scores.
  static const char* const kNames[4] = {"oral", "correct", "rate", "fluency"};
  // `sentence` already holds any default model that was put back above, so these are the terms
  // written to `out`.
  for (uint32_t m = 0; m < 4; ++m) lines.push_back(ShowTerms(kNames[m], sentence.models[m]));
  for (uint32_t k = 0; k < 3; ++k) {
    std::string t = "thresholds table " + std::to_string(k + 1) + " (nats, codes 2-49):";
    for (int32_t v : thresholds.tables[k]) {
      char cell[16];
      std::snprintf(cell, sizeof cell, " %.2f", v / kQ13);
      t += cell;
    }
    lines.push_back(t);
  }
}

}  // namespace Corvane::Tools
