// The score fitter and the reading scorer behind it.
//   - Reading scorer: tone-phone readings (tools/tonephone) scored by a
//     fresh engine: the result code and the correct-word ratio of the known
//     change, the feature record's word 10 against the mean replacement
//     score of the collected alignment (clamped as the scoring clamps it),
//     the alignment's phones against the phones read, and the engine's
//     scores against the re-mapped record (exactly: the fitter rescores
//     records this way) and against a double-precision model of the
//     documented default models (within 1.6 points: half a point of
//     rounding and under 1.05 of the rescale's truncation).
//   - Thresholds: hand-worked nearest-rank percentiles, the class pool of
//     a phone with few scores, the bounds 1 and 100 nats, and the defaults
//     without any score.
//   - The least-squares form: an exact linear target recovered, and
//     targets that ask for a forbidden sign get that weight 0 and the
//     optimum of the rest (closed forms).
//   - The whole fit on synthetic records of groups that a monotone model
//     separates: every training pair strictly ordered in nOralScore and
//     nCorrectScore, every weight with its documented sign, the median
//     correct reading near the documented level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/TonePhonePackages.h"
#include "tools/acoustic/ReadingScorer.h"
#include "tools/acoustic/ScoreFitter.h"
#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/TonePhoneLexicon.h"
#include "tools/tonephone/ToneSynth.h"

namespace Tools = Corvane::Tools;

namespace {

constexpr double kQ = 8192.0;

// ------------------------------------------------------------ reading scorer

// The default sentence models as ScoringSectionWriter.h documents them, in
// double precision, mapped as the engine maps them: oral with (a, b) =
// (10779, -5389) / 8192, the others (1, 0); 20 (a s + b), below 0 as 0,
// times 8602 / 8192, at most 100.
std::array<double, 3> DefaultModelPoints(const std::array<int32_t, Tools::kReadingFeatureWords>& f) {
  auto x = [&f](uint32_t w) { return f[w] / kQ; };
  const double oral = 4.7 + 0.5 * x(10) + 0.4 * x(9) + 0.1 * x(11) - 0.2 * x(7) - 0.1 * x(8) - 0.05 * x(6);
  const double correct = 5.0 + 1.0 * x(10) + 0.5 * x(9) - 0.25 * x(7);
  const double fluency = 4.5 - 0.5 * x(7) - 0.5 * x(8) + 0.5 * x(11);
  auto map = [](double s, double a, double b) {
    const double r = std::max(0.0, 20.0 * (a * s + b));
    return std::min(100.0, r * 8602.0 / 8192.0);
  };
  return {map(oral, 10779 / kQ, -5389 / kQ), map(correct, 1.0, 0.0), map(fluency, 1.0, 0.0)};
}

Tools::ReadingScore ScoreTone(const std::vector<uint32_t>& words, uint32_t style) {
  const Tools::ToneReading sound = Tools::SynthesizeReading(words, Tools::ToneReadingStyle(style));
  Tools::ReadingScore score;
  std::string error;
  EXPECT_TRUE(Tools::ScoreReading(TonePhonePackages::AcousticPackage(), TonePhonePackages::DictionaryPackage(),
                                  Tools::ToneText(Tools::kToneReferenceWords), sound.samples, &score, &error))
      << error;
  return score;
}

TEST(ReadingScorer, CollectsScoresFeaturesAndAlignmentOfAFreshRun) {
  ASSERT_FALSE(TonePhonePackages::AcousticPackage().empty());
  ASSERT_FALSE(TonePhonePackages::DictionaryPackage().empty());
  const std::vector<uint32_t> reference = Tools::kToneReferenceWords;
  const uint32_t n = static_cast<uint32_t>(reference.size());
  std::vector<uint32_t> leftOut = reference;
  leftOut.erase(leftOut.begin() + 2);
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    uint16_t rateDtw;
  };
  const Case cases[] = {
      {"correct", reference, 8192},
      {"third word left out", leftOut, static_cast<uint16_t>(((n - 1) << 13) / n)},
  };
  const Tools::ScoringResources defaults = Tools::DefaultScoringResources();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tools::ReadingScore s = ScoreTone(c.words, 300);
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.scores[Tools::kReadingRateDtw], c.rateDtw);
    ASSERT_TRUE(s.haveFeatures);
    EXPECT_EQ(s.scores[Tools::kReadingPitchDtw], -s.features[10]);
    ASSERT_FALSE(s.alignment.empty());

    // The alignment: frames in order, the speech phones of the words read
    // (the scored alignment follows the recognition, a word left out has
    // no entries).
    std::vector<uint16_t> textPhones;
    for (uint32_t w : c.words) {
      for (uint32_t p : Tools::ToneWords()[w].phones) textPhones.push_back(Tools::TonePhoneCode(p));
    }
    std::vector<uint16_t> aligned;
    double sum = 0.0;
    for (size_t i = 0; i < s.alignment.size(); ++i) {
      const Tools::ReadingAlignment& e = s.alignment[i];
      EXPECT_LT(e.start, e.end) << i;
      if (i > 0) {
        EXPECT_EQ(e.start, s.alignment[i - 1].end) << i;
      }
      if (e.phone >= 2 && e.phone <= 49) {
        aligned.push_back(e.phone);
        sum += e.score;
      }
    }
    EXPECT_EQ(aligned, textPhones);
    if (c.rateDtw == 8192) {
      // Every phone belongs to a correctly read word: word 10 is their mean
      // replacement score, clamped to -26526 .. -1467.
      const double mean = std::clamp(sum / aligned.size(), -26526.0, -1467.0);
      EXPECT_NEAR(s.features[10], mean, 1.0);
    }

    const std::array<uint16_t, 4> mapped = Tools::MappedSentenceScores(defaults, s.features);
    EXPECT_EQ(mapped[0], s.scores[Tools::kReadingOral]);
    EXPECT_EQ(mapped[1], s.scores[Tools::kReadingCorrect]);
    EXPECT_EQ(mapped[2], s.scores[Tools::kReadingFluency]);
    const std::array<double, 3> model = DefaultModelPoints(s.features);
    EXPECT_NEAR(s.scores[Tools::kReadingOral], model[0], 1.6);
    EXPECT_NEAR(s.scores[Tools::kReadingCorrect], model[1], 1.6);
    EXPECT_NEAR(s.scores[Tools::kReadingFluency], model[2], 1.6);
  }
}

// ------------------------------------------------------------ thresholds

TEST(ScoreFitter, ThresholdsAreNearestRankPercentilesPooledByClass) {
  std::array<std::vector<int32_t>, 48> scores;
  // Code 5 (a vowel): -999 x 82 .. 0 in steps of 82.
  for (int32_t k = 0; k < 1000; ++k) scores[5 - 2].push_back(-82 * k);
  // Code 7 (a vowel) has ten scores of -40 nats: too few, it takes the
  // vowel pool (1010 scores).
  for (int32_t k = 0; k < 10; ++k) scores[7 - 2].push_back(-40 * 8192);
  // Code 10 (a consonant): every score above 0.
  for (int32_t k = 0; k < 100; ++k) scores[10 - 2].push_back(500);
  // Code 11 (a consonant): -200 nats, beyond the 100-nat bound.
  for (int32_t k = 0; k < 40; ++k) scores[11 - 2].push_back(-200 * 8192);
  const Tools::ThresholdHead head = Tools::FitThresholdTables(scores);
  struct Expect {
    uint16_t code;
    std::array<int32_t, 3> t;
  };
  // Nearest rank: the value at floor(p (n - 1)) of the ascending scores,
  // p = 0.5 %, 1 %, 2 %.
  const Expect expects[] = {
      {5, {995 * 82, 990 * 82, 980 * 82}},
      // Pool: ten times -327680, then code 5's; indexes 5, 10, 20 of 1010.
      {7, {327680, 999 * 82, 989 * 82}},
      // Another vowel without scores: the same pool.
      {2, {327680, 999 * 82, 989 * 82}},
      // Scores above 0: the 1-nat floor.
      {10, {8192, 8192, 8192}},
      {11, {100 * 8192, 100 * 8192, 100 * 8192}},
  };
  for (const Expect& e : expects) {
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(head.tables[k][e.code - 2], e.t[k]) << e.code << " table " << k;
  }
  for (const auto& table : head.tables) ASSERT_EQ(table.size(), 48u);

  // No consonant scores at all: the consonants keep the default tables
  // (4, 3 and 2 nats).
  std::array<std::vector<int32_t>, 48> vowelsOnly;
  vowelsOnly[5 - 2] = scores[5 - 2];
  const Tools::ThresholdHead defaults = Tools::FitThresholdTables(vowelsOnly);
  const std::array<int32_t, 3> nats = {4 * 8192, 3 * 8192, 2 * 8192};
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(defaults.tables[k][10 - 2], nats[k]) << k;
}

// ------------------------------------------------------------ least squares

Tools::WeightSample Sample(double x7, double x9, double x10, double target, double weight = 1.0) {
  Tools::WeightSample s;
  s.words = {10 * 8192,
             static_cast<int32_t>(std::lround(x7 * kQ)),
             0,
             static_cast<int32_t>(std::lround(x9 * kQ)),
             static_cast<int32_t>(std::lround(x10 * kQ)),
             0};
  s.target = target * kQ;
  s.weight = weight;
  return s;
}

double X(const Tools::WeightSample& s, uint32_t word) { return s.words[word - 6] / kQ; }

TEST(ScoreFitter, SignedLeastSquaresRecoversModelsAndKeepsSigns) {
  // A grid that crosses x7, x9 and x10, so the three are uncorrelated.
  std::vector<Tools::WeightSample> exact;
  std::vector<Tools::WeightSample> forbidden;
  std::vector<Tools::WeightSample> oneForbidden;
  double weightedTarget = 0.0;
  double weights = 0.0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      for (int k = 0; k < 4; ++k) {
        const double x7 = 0.25 * i;
        const double x9 = -2.0 + 0.375 * j;
        const double x10 = -2.5 + 0.5 * k;
        exact.push_back(Sample(x7, x9, x10, 0.0));
        Tools::WeightSample& e = exact.back();
        e.target = (2.0 + 0.5 * X(e, 10) + 0.4 * X(e, 9) - 0.25 * X(e, 7)) * kQ;
        const double w = 1.0 + i;
        forbidden.push_back(Sample(x7, x9, x10, 0.0, w));
        Tools::WeightSample& f = forbidden.back();
        f.target = (1.0 - 0.5 * X(f, 10)) * kQ;
        weightedTarget += w * f.target;
        weights += w;
        oneForbidden.push_back(Sample(x7, x9, x10, 0.0));
        Tools::WeightSample& o = oneForbidden.back();
        o.target = (1.0 + 0.5 * X(o, 9) - 0.3 * X(o, 10)) * kQ;
      }
    }
  }
  auto shape = [](std::vector<uint16_t> words, std::vector<int8_t> signs) {
    Tools::WeightModelShape s;
    s.words = std::move(words);
    s.signs = std::move(signs);
    return s;
  };
  {
    SCOPED_TRACE("exact linear target");
    const std::vector<Tools::ScoreTerm> t = Tools::FitSignedModel(shape({10, 9, 7}, {1, 1, -1}), exact);
    ASSERT_EQ(t.size(), 4u);
    const std::array<std::pair<uint16_t, double>, 4> want = {
        {{Tools::kScoreBiasKind, 2.0}, {10, 0.5}, {9, 0.4}, {7, -0.25}}};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(t[i].kind, want[i].first);
      EXPECT_NEAR(t[i].weight, want[i].second * kQ, 1.0) << i;
    }
  }
  {
    SCOPED_TRACE("the only weight would need the forbidden sign");
    const std::vector<Tools::ScoreTerm> t = Tools::FitSignedModel(shape({10}, {1}), forbidden);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].weight, 0);
    // With no slope the best bias is the weighted mean of the targets.
    EXPECT_NEAR(t[0].weight, weightedTarget / weights, 1.0);
  }
  {
    SCOPED_TRACE("one of two weights would need the forbidden sign");
    const std::vector<Tools::ScoreTerm> t = Tools::FitSignedModel(shape({9, 10}, {1, 1}), oneForbidden);
    ASSERT_EQ(t.size(), 3u);
    // x9 and x10 uncorrelated: x9 keeps its slope, x10's part goes into
    // the bias at its mean (-1.75).
    EXPECT_NEAR(t[1].weight, 0.5 * kQ, 1.0);
    EXPECT_EQ(t[2].weight, 0);
    EXPECT_NEAR(t[0].weight, (1.0 - 0.3 * -1.75) * kQ, 1.0);
  }
  EXPECT_TRUE(Tools::FitSignedModel(shape({10}, {1}), {}).empty());
}

// ------------------------------------------------------------ whole fit

// A deterministic value in [0, 1).
double Unit(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return (*state >> 8) / 16777216.0;
}

Tools::FitReading Record(const std::string& id, Tools::FitKind kind, const std::string& voice, const std::string& text,
                         const std::array<double, 6>& x) {
  // Clamps of words 6-11 (Q13).
  static const int32_t kLow[6] = {67700, 0, 0, -22161, -26526, -26975};
  static const int32_t kHigh[6] = {223915, 60855, 40960, -3911, -1467, 0};
  Tools::FitReading r;
  r.id = id;
  r.kind = kind;
  r.voice = voice;
  r.referenceText = text;
  r.fromFit = true;
  r.score.haveFeatures = true;
  for (uint32_t i = 0; i < 6; ++i) {
    r.score.features[6 + i] = std::clamp(static_cast<int32_t>(std::lround(x[i] * kQ)), kLow[i], kHigh[i]);
  }
  return r;
}

TEST(ScoreFitter, FitOrdersSeparableRecordsWithTheDocumentedSigns) {
  // Groups (one text, one voice) whose levels differ far more between
  // groups than one error moves them; every error worsens features only,
  // an omission and a repetition by little.
  std::vector<Tools::FitReading> fit;
  uint32_t state = 7;
  for (uint32_t g = 0; g < 24; ++g) {
    const std::string voice = "voice" + std::to_string(g % 4);
    const std::string text = "sentence " + std::to_string(g);
    // Words 6-11: frames per phone, pause frames and inner silence per
    // phone, duration log-likelihood, replacement score, pause score.
    const std::array<double, 6> base = {8.5 + 8.0 * Unit(&state),  0.2 + 1.0 * Unit(&state),
                                        0.1 + 0.5 * Unit(&state),  -0.8 - 1.0 * Unit(&state),
                                        -0.3 - 1.2 * Unit(&state), -0.1 - 1.0 * Unit(&state)};
    auto with = [&base](std::array<double, 6> delta) {
      std::array<double, 6> x = base;
      for (uint32_t i = 0; i < 6; ++i) x[i] += delta[i];
      return x;
    };
    const std::string id = "g" + std::to_string(g);
    fit.push_back(Record(id + "-correct", Tools::FitKind::kCorrect, voice, text, base));
    fit.push_back(Record(id + "-replaced", Tools::FitKind::kReplaced, voice, text, with({0, 0, 0, -0.1, -0.4, 0})));
    fit.push_back(Record(id + "-omitted", Tools::FitKind::kOmitted, voice, text, with({0, 0, 0, -0.06, 0, 0})));
    fit.push_back(Record(id + "-repeated", Tools::FitKind::kRepeated, voice, text, with({0, 0.08, 0, 0, 0, -0.02})));
    fit.push_back(Record(id + "-other", Tools::FitKind::kOther, voice, text, with({0, 0.5, 0, -0.6, -1.0, 0})));
  }
  Tools::ScoringResources fitted;
  Tools::ScoreFitReport report;
  Tools::FitFromReadings({}, fit, &fitted, &report);
  const Tools::ScoreFitOrdering& o = report.fittedOrdering;
  std::string lines;
  for (const std::string& l : report.lines) lines += l + "\n";
  SCOPED_TRACE(lines);
  EXPECT_EQ(o.correctOverErrorPairs, 24u * 3u);
  EXPECT_EQ(o.correctOverOtherPairs, 24u);
  EXPECT_EQ(o.errorOverOtherPairs, 24u * 3u);
  EXPECT_EQ(o.correctOverErrorOral, o.correctOverErrorPairs);
  EXPECT_EQ(o.correctOverErrorCorrect, o.correctOverErrorPairs);
  EXPECT_EQ(o.correctOverOtherOral, o.correctOverOtherPairs);
  EXPECT_EQ(o.correctOverOtherCorrect, o.correctOverOtherPairs);
  EXPECT_EQ(o.errorOverOtherOral, o.errorOverOtherPairs);
  EXPECT_EQ(o.errorOverOtherCorrect, o.errorOverOtherPairs);
  // The default weights barely move the scores for the small omission and
  // repetition (under a point), so they leave ties the fit resolves.
  EXPECT_LT(report.defaultOrdering.correctOverErrorCorrect, o.correctOverErrorPairs);
  // The ordering is that of the mapped scores the engine would give.
  const Tools::ScoreFitOrdering again = Tools::MeasureOrdering(fitted, fit);
  EXPECT_EQ(again.correctOverErrorOral, o.correctOverErrorOral);

  // Every sentence table the same; every weight keeps the default's sign
  // and word set.
  const Tools::ScoringResources defaults = Tools::DefaultScoringResources();
  for (uint32_t table = 0; table < 3; ++table) {
    for (uint32_t m = 0; m < 4; ++m) {
      const std::vector<Tools::ScoreTerm>& got = fitted.scoreTables[table].models[m];
      const std::vector<Tools::ScoreTerm>& def = defaults.scoreTables[1].models[m];
      ASSERT_EQ(got.size(), def.size()) << table << " " << m;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, def[i].kind);
        if (got[i].kind == Tools::kScoreBiasKind) continue;
        EXPECT_TRUE(def[i].weight > 0 ? got[i].weight >= 0 : got[i].weight <= 0)
            << "model " << m << " word " << got[i].kind << " weight " << got[i].weight;
      }
    }
  }
  // The level: the median correct reading at about 80 points (the
  // rounding of the bias moves it by well under a point).
  std::vector<uint16_t> oral;
  for (const Tools::FitReading& r : fit) {
    if (r.kind == Tools::FitKind::kCorrect) oral.push_back(Tools::MappedSentenceScores(fitted, r.score.features)[0]);
  }
  std::sort(oral.begin(), oral.end());
  EXPECT_NEAR(oral[(oral.size() - 1) / 2], 80.0, 1.0);
  // Chapter overall and candidates untouched; no alignment: the default
  // thresholds.
  EXPECT_EQ(fitted.scoreTables[3].models[0].size(), defaults.scoreTables[3].models[0].size());
  EXPECT_EQ(fitted.candidates.kinds, defaults.candidates.kinds);
  EXPECT_EQ(fitted.thresholdHeads[1].tables, defaults.thresholdHeads[1].tables);
}

}  // namespace
