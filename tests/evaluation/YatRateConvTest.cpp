// The rate converter: the committed tables against a rerun of their
// generator and against their rows (pass/stop edges, attenuation, ripple)
// in double; sines through the 11025-family and 2:1 pairs against a fitted
// sine; every pair bit for bit against a model of the filter steps written
// here (32-bit sum, floor shift, saturation, the branch schedule); the
// edge cases of set-up and of the output buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/frontend/YatRateConv.h"
#include "evaluation/frontend/YatRateConvTables.h"
#include "tools/rateconv/RateConvDesign.h"

using namespace Corvane::Evaluation;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One supported pair as the converter's definition gives it: the table,
// its Q format, and the schedule (rational kind: L, steps, first branch
// and first skip; decimators: M).
struct Pair {
  uint32_t in;
  uint32_t out;
  const int16_t* taps;
  uint32_t q;
  uint32_t m;  // decimators: inputs per output; 0 for the rational kind
  std::vector<uint8_t> steps;
  uint32_t phase0;
  uint32_t skip0;

  uint32_t Branches() const { return m == 0 ? uint32_t(steps.size()) : 1; }
  double OutRate() const { return m != 0 ? double(in) / m : double(in) * Branches() / 11.0; }
};

std::vector<Pair> Pairs() {
  return {
      {16000, 8000, kYatRateConvTableA, 15, 2, {}, 0, 0},
      {32000, 16000, kYatRateConvTableA, 15, 2, {}, 0, 0},
      {32000, 8000, kYatRateConvTable32To8, 15, 4, {}, 0, 0},
      {48000, 8000, kYatRateConvTable48To8, 15, 6, {}, 0, 0},
      {64000, 8000, kYatRateConvTable64To8, 15, 8, {}, 0, 0},
      {44100, 16000, &kYatRateConvTableB[0][0], 13, 0, {2, 3, 3, 3}, 1, 2},
      {22050, 8000, &kYatRateConvTableB[0][0], 13, 0, {2, 3, 3, 3}, 1, 2},
      {22050, 16000, &kYatRateConvTableC[0][0], 12, 0, {1, 1, 2, 1, 1, 2, 1, 2}, 1, 1},
      {11025, 8000, &kYatRateConvTableC[0][0], 12, 0, {1, 1, 2, 1, 1, 2, 1, 2}, 1, 1},
      {44100, 8000, &kYatRateConvTable44To8[0][0], 14, 0, {5, 6}, 1, 5},
  };
}

Pair FindPair(uint32_t in, uint32_t out) {
  for (const Pair& p : Pairs()) {
    if (p.in == in && p.out == out) return p;
  }
  ADD_FAILURE() << in << "->" << out;
  return Pairs()[0];
}

// The model's outputs for the input x: for each output the index of the
// newest input and the branch, then the sum over the 50 newest (zeros
// before the first input), floor-shifted. `unsaturated` gets the values
// before saturation.
struct ModelOut {
  std::vector<int16_t> y;
  std::vector<int64_t> unsaturated;
  std::vector<uint32_t> newest;
};
ModelOut Model(const Pair& p, const std::vector<int16_t>& x) {
  ModelOut r;
  const auto emit = [&](uint32_t n, uint32_t branch) {
    int64_t sum = 0;
    for (uint32_t k = 0; k < 50 && k <= n; ++k) sum += int64_t(p.taps[branch * 50 + k]) * x[n - k];
    // Floor division by 2^q, written without a shift of a negative value.
    const int64_t d = int64_t(1) << p.q;
    const int64_t v = (sum >= 0) ? sum / d : -((-sum + d - 1) / d);
    r.unsaturated.push_back(v);
    r.y.push_back(int16_t(std::clamp<int64_t>(v, -32768, 32767)));
    r.newest.push_back(n);
  };
  if (p.m != 0) {
    for (uint32_t n = 0; n < x.size(); n += p.m) emit(n, 0);
  } else {
    int64_t newest = -1;
    uint32_t phase = p.phase0;
    uint32_t skip = p.skip0;
    while (newest + skip < int64_t(x.size())) {
      newest += skip;
      emit(uint32_t(newest), phase);
      skip = p.steps[phase];
      phase = (phase + 1) % p.Branches();
    }
  }
  return r;
}

// Runs x through a fresh converter in chunks of the given sizes (cycled),
// each into a buffer with exactly enough room.
std::vector<int16_t> Convert(const Pair& p, const std::vector<int16_t>& x, const std::vector<uint32_t>& chunks) {
  YatRateConv conv;
  EXPECT_EQ(YatRateConvInit(&conv, p.in, p.out), qvORVU_OK);
  std::vector<int16_t> y;
  std::vector<int16_t> buffer(4096);
  size_t at = 0;
  for (size_t c = 0; at < x.size(); ++c) {
    const uint32_t n = uint32_t(std::min<size_t>(chunks[c % chunks.size()], x.size() - at));
    uint32_t room = uint32_t(buffer.size());
    EXPECT_EQ(YatRateConvRun(&conv, x.data() + at, n, buffer.data(), &room, nullptr, nullptr), qvORVU_OK);
    y.insert(y.end(), buffer.begin(), buffer.begin() + room);
    at += n;
  }
  return y;
}

std::vector<int16_t> Sine(double hz, double rate, double amplitude, uint32_t n, double phase = 0.3) {
  std::vector<int16_t> x(n);
  for (uint32_t i = 0; i < n; ++i) x[i] = int16_t(std::lround(amplitude * std::sin(2 * kPi * hz * i / rate + phase)));
  return x;
}

// Residual of the least-squares fit a sin + b cos + c at the given
// frequency, in dB re the fitted sine's power.
double ResidualDb(const std::vector<int16_t>& y, size_t from, double hz, double rate) {
  // Normal equations of the three-parameter fit, solved by Cramer's rule.
  double m[3][3] = {};
  double v[3] = {};
  for (size_t n = from; n < y.size(); ++n) {
    const double w = 2 * kPi * hz * double(n) / rate;
    const double basis[3] = {std::sin(w), std::cos(w), 1.0};
    for (int32_t i = 0; i < 3; ++i) {
      v[i] += basis[i] * y[n];
      for (int32_t j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
    }
  }
  const auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double c[3];
  const double d = det(m);
  for (int32_t k = 0; k < 3; ++k) {
    double t[3][3];
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) t[i][j] = (j == k) ? v[i] : m[i][j];
    c[k] = det(t) / d;
  }
  double residual = 0.0;
  double signal = 0.0;
  for (size_t n = from; n < y.size(); ++n) {
    const double w = 2 * kPi * hz * double(n) / rate;
    const double s = c[0] * std::sin(w) + c[1] * std::cos(w);
    residual += (y[n] - s - c[2]) * (y[n] - s - c[2]);
    signal += s * s;
  }
  return 10.0 * std::log10(residual / signal);
}

TEST(YatRateConv, GeneratorRerunEqualsCommittedTables) {
  std::ifstream file(std::string(AVU_SOURCE_DIR) + "/evaluation/frontend/YatRateConvTables.cpp", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_EQ(committed.str(), Corvane::Tools::RateConvTablesSource());
  // And the arrays linked into the engine are those values.
  const int16_t* linked[] = {kYatRateConvTableA,        kYatRateConvTable32To8, kYatRateConvTable48To8,
                             kYatRateConvTable64To8,    &kYatRateConvTableB[0][0], &kYatRateConvTableC[0][0],
                             &kYatRateConvTable44To8[0][0]};
  const auto designRows = Corvane::Tools::RateConvTableRows();
  ASSERT_EQ(designRows.size(), 7u);
  for (size_t t = 0; t < designRows.size(); ++t) {
    const std::vector<int16_t> designed = Corvane::Tools::RateConvDesignTable(designRows[t]);
    EXPECT_TRUE(std::equal(designed.begin(), designed.end(), linked[t])) << designRows[t].symbol;
  }
}

// Each table's response, computed here from its coefficients, against the
// row of its design: ripple +-0.2 dB up to the passband edge, the
// attenuation from the stopband edge (output rate less the passband edge)
// up to the prototype's Nyquist frequency. The branches of a rational
// table are interleaved into the prototype by their delay, taken as each
// branch's centroid sum k h[k] / sum h[k].
TEST(YatRateConv, EachTableMeetsItsRow) {
  struct Row {
    const char* name;
    const int16_t* taps;
    uint32_t branches;
    uint32_t q;
    int64_t sum;
    double rateHz;  // input rate
    double passHz;
    double stopHz;
    double attenuationDb;
  } rows[] = {
      {"A 16000->8000", kYatRateConvTableA, 1, 15, 32754, 16000, 3500, 4500, 48},
      {"A 32000->16000", kYatRateConvTableA, 1, 15, 32754, 32000, 7000, 9000, 48},
      {"32000->8000", kYatRateConvTable32To8, 1, 15, 32768, 32000, 3000, 5000, 48},
      {"48000->8000", kYatRateConvTable48To8, 1, 15, 32768, 48000, 2800, 5200, 40},
      {"64000->8000", kYatRateConvTable64To8, 1, 15, 32768, 64000, 2500, 5500, 38},
      {"B 44100->16000", &kYatRateConvTableB[0][0], 4, 13, 8192, 44100, 7000, 9040, 38},
      {"B 22050->8000", &kYatRateConvTableB[0][0], 4, 13, 8192, 22050, 3500, 4520, 38},
      {"C 22050->16000", &kYatRateConvTableC[0][0], 8, 12, 4096, 22050, 7000, 9040, 60},
      {"C 11025->8000", &kYatRateConvTableC[0][0], 8, 12, 4096, 11025, 3500, 4520, 60},
      {"44100->8000", &kYatRateConvTable44To8[0][0], 2, 14, 16384, 44100, 3000, 5020, 38},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t l = row.branches;
    std::vector<double> centroid(l);
    for (uint32_t b = 0; b < l; ++b) {
      const int16_t* h = row.taps + b * 50;
      int64_t sum = 0;
      int64_t magnitude = 0;
      double moment = 0.0;
      for (uint32_t k = 0; k < 50; ++k) {
        sum += h[k];
        magnitude += std::abs(int32_t(h[k]));
        moment += double(k) * h[k];
      }
      EXPECT_EQ(sum, row.sum) << "branch " << b;
      // The converter's 32-bit accumulator holds any 16-bit input.
      EXPECT_LT(magnitude * 32768, int64_t(1) << 31) << "branch " << b;
      centroid[b] = moment / double(sum);
      // Every branch reversed is a branch of the table (a decimator's
      // table is symmetric).
      bool mirrored = false;
      for (uint32_t p = 0; p < l; ++p) {
        mirrored = mirrored || std::equal(h, h + 50, std::reverse_iterator<const int16_t*>(row.taps + (p + 1) * 50));
      }
      EXPECT_TRUE(mirrored) << "branch " << b;
    }
    std::vector<uint32_t> rank(l);
    std::iota(rank.begin(), rank.end(), 0u);
    std::sort(rank.begin(), rank.end(), [&](uint32_t a, uint32_t b) { return centroid[a] < centroid[b]; });
    // Prototype at L times the input rate: the branch of the m-th smallest
    // delay samples it at t = k - delay, i.e. at index L (k + 1) - m - 1.
    std::vector<double> proto(50 * l);
    for (uint32_t m = 0; m < l; ++m)
      for (uint32_t k = 0; k < 50; ++k) proto[l * (k + 1) - m - 1] = row.taps[rank[m] * 50 + k];
    const double norm = double(l) * double(int64_t(1) << row.q);
    const auto gainDb = [&](double hz) {
      std::complex<double> s = 0.0;
      for (size_t i = 0; i < proto.size(); ++i) s += proto[i] * std::polar(1.0, -2 * kPi * hz * i / (row.rateHz * l));
      return 20.0 * std::log10(std::abs(s) / norm);
    };
    double passMax = -1e9;
    double passMin = 1e9;
    for (int32_t i = 0; i <= 500; ++i) {
      const double g = gainDb(row.passHz * i / 500);
      passMax = std::max(passMax, g);
      passMin = std::min(passMin, g);
    }
    double stopMax = -1e9;
    const double top = row.rateHz * l / 2;
    for (int32_t i = 0; i <= 8000; ++i) stopMax = std::max(stopMax, gainDb(row.stopHz + (top - row.stopHz) * i / 8000));
    EXPECT_LE(passMax, 0.2);
    EXPECT_GE(passMin, -0.2);
    EXPECT_LE(stopMax, -row.attenuationDb);
    // Midway between the edges (the output's Nyquist frequency) the gain
    // is about -6 dB.
    EXPECT_NEAR(gainDb((row.passHz + row.stopHz) / 2), -6.0, 1.5);
  }
}

// Sines of -6 dBFS up to the passband edge through the A, B and C pairs:
// after fitting a sine at the output rate, the residual is at least 55 dB
// down. A wrong branch order or schedule leaves 10-26 dB.
TEST(YatRateConv, SinesThroughTablesABAndCLeaveResidualBelow55Db) {
  struct Row {
    uint32_t in;
    uint32_t out;
    double edgeHz;
  } rows[] = {{16000, 8000, 3500}, {32000, 16000, 7000}, {44100, 16000, 7000},
              {22050, 8000, 3500}, {22050, 16000, 7000}, {11025, 8000, 3500}};
  for (const Row& row : rows) {
    const Pair p = FindPair(row.in, row.out);
    for (double fraction : {0.03, 0.2, 0.45, 0.7, 0.9, 1.0}) {
      const double hz = row.edgeHz * fraction;
      SCOPED_TRACE(std::to_string(row.in) + "->" + std::to_string(row.out) + " at " + std::to_string(hz) + " Hz");
      const uint32_t n = uint32_t(row.in * 0.6);
      const std::vector<int16_t> y = Convert(p, Sine(hz, row.in, 16384.0, n), {128});
      EXPECT_LE(ResidualDb(y, 60, hz, p.OutRate()), -55.0);
    }
  }
}

// Every pair bit for bit against the model, over a full-scale square wave
// (whose overshoot the converter must saturate, not wrap) and over random
// samples, in chunks of odd sizes and the queue's 128.
TEST(YatRateConv, EveryPairIsTheExactIntegerFilterSaturated) {
  std::mt19937 random(35);
  std::uniform_int_distribution<int32_t> sample(-32768, 32767);
  for (const Pair& p : Pairs()) {
    SCOPED_TRACE(std::to_string(p.in) + "->" + std::to_string(p.out));
    std::vector<int16_t> square(9000);
    // Period of 2 x 25 inputs, so the output sees whole edges.
    for (size_t i = 0; i < square.size(); ++i) square[i] = ((i / 25) % 2 == 0) ? 32767 : -32768;
    const ModelOut model = Model(p, square);
    const auto [lo, hi] = std::minmax_element(model.unsaturated.begin(), model.unsaturated.end());
    EXPECT_TRUE(*hi > 32767 || *lo < -32768) << "the square wave must overshoot full scale";
    EXPECT_EQ(Convert(p, square, {128}), model.y);
    EXPECT_EQ(Convert(p, square, {1, 7, 3, 60, 129, 2}), model.y);

    std::vector<int16_t> noise(5000);
    for (int16_t& v : noise) v = int16_t(sample(random));
    EXPECT_EQ(Convert(p, noise, {5, 11, 128, 1, 64}), Model(p, noise).y);
  }
}

TEST(YatRateConv, SetUpEdgeCases) {
  struct Case {
    uint32_t in;
    uint32_t out;
    OrvuCode code;
  } cases[] = {
      // The ten pairs.
      {16000, 8000, qvORVU_OK}, {32000, 16000, qvORVU_OK}, {32000, 8000, qvORVU_OK},
      {48000, 8000, qvORVU_OK}, {64000, 8000, qvORVU_OK}, {44100, 16000, qvORVU_OK},
      {22050, 8000, qvORVU_OK}, {22050, 16000, qvORVU_OK}, {11025, 8000, qvORVU_OK},
      {44100, 8000, qvORVU_OK},
      // A listed input rate with an unlisted output rate.
      {16000, 16000, qvORVU_ERR_ARGUMENT}, {48000, 16000, qvORVU_ERR_ARGUMENT},
      {11025, 16000, qvORVU_ERR_ARGUMENT}, {64000, 16000, qvORVU_ERR_ARGUMENT},
      {44100, 22050, qvORVU_ERR_ARGUMENT}, {32000, 32000, qvORVU_ERR_ARGUMENT},
      // 8000 as input, whatever the output.
      {8000, 8000, qvORVU_ERR_ARGUMENT}, {8000, 16000, qvORVU_ERR_ARGUMENT}, {8000, 4000, qvORVU_ERR_ARGUMENT},
      // Rates that appear nowhere.
      {96000, 8000, qvORVU_ERR_ARGUMENT}, {12345, 8000, qvORVU_ERR_ARGUMENT}, {0, 0, qvORVU_ERR_ARGUMENT},
      {0xFFFFFFFFu, 16000, qvORVU_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + "->" + std::to_string(c.out));
    YatRateConv conv;
    std::fill(reinterpret_cast<uint8_t*>(&conv), reinterpret_cast<uint8_t*>(&conv) + sizeof conv, 0xA5);
    EXPECT_EQ(YatRateConvInit(&conv, c.in, c.out), c.code);
    EXPECT_EQ(conv.setUp, c.code == qvORVU_OK);
    EXPECT_EQ(conv.writePos, 0u);
    EXPECT_EQ(conv.count, 0u);
    EXPECT_TRUE(std::all_of(conv.history, conv.history + kYatRateConvHistory, [](int16_t v) { return v == 0; }));
    if (c.code == qvORVU_OK) {
      const Pair p = FindPair(c.in, c.out);
      ASSERT_NE(conv.filter, nullptr);
      EXPECT_EQ(conv.filter->taps, p.taps);
      EXPECT_EQ(conv.filter->shift, p.q);
      EXPECT_EQ(conv.phase, p.phase0);
      EXPECT_EQ(conv.skip, p.skip0);
    } else {
      EXPECT_EQ(conv.filter, nullptr);
      int16_t in[4] = {1, 2, 3, 4};
      int16_t out[4];
      uint32_t room = 4;
      EXPECT_EQ(YatRateConvRun(&conv, in, 4, out, &room, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
      EXPECT_EQ(room, 4u);
    }
  }
  EXPECT_EQ(YatRateConvInit(nullptr, 16000, 8000), qvORVU_ERR_ARGUMENT);
  uint32_t room = 1;
  int16_t out[1];
  EXPECT_EQ(YatRateConvRun(nullptr, nullptr, 0, out, &room, nullptr, nullptr), qvORVU_ERR_ARGUMENT);
}

TEST(YatRateConv, OutputValueEdgeCases) {
  // 16000 -> 8000 over 552 samples: exactly 276 outputs, the first being
  // h[0] times the first sample, shifted right by 15.
  {
    std::vector<int16_t> x(552, 0);
    x[0] = -32768;
    x[1] = 12345;
    YatRateConv conv;
    ASSERT_EQ(YatRateConvInit(&conv, 16000, 8000), qvORVU_OK);
    std::vector<int16_t> y(276);
    uint32_t room = 276;
    ASSERT_EQ(YatRateConvRun(&conv, x.data(), 552, y.data(), &room, nullptr, nullptr), qvORVU_OK);
    EXPECT_EQ(room, 276u);
    const int32_t first = int32_t(kYatRateConvTableA[0]) * -32768;
    EXPECT_EQ(y[0], int16_t(std::floor(first / 32768.0)));
  }
  // 44100 -> 16000 over 11000 inputs: 4000 outputs (11 inputs per 4).
  {
    YatRateConv conv;
    ASSERT_EQ(YatRateConvInit(&conv, 44100, 16000), qvORVU_OK);
    const std::vector<int16_t> x = Sine(1000, 44100, 8000, 11000);
    std::vector<int16_t> y(5000);
    uint32_t room = 5000;
    ASSERT_EQ(YatRateConvRun(&conv, x.data(), 11000, y.data(), &room, nullptr, nullptr), qvORVU_OK);
    EXPECT_EQ(room, 4000u);
  }
  // A constant 1000 gives 999 through 16000 -> 8000 once 50 samples have
  // passed: table A sums to 32754, just under 32768.
  {
    EXPECT_EQ(std::accumulate(kYatRateConvTableA, kYatRateConvTableA + 50, int32_t(0)), 32754);
    const std::vector<int16_t> y = Convert(FindPair(16000, 8000), std::vector<int16_t>(1000, 1000), {128});
    ASSERT_EQ(y.size(), 500u);
    for (size_t j = 25; j < y.size(); ++j) EXPECT_EQ(y[j], 999) << j;  // output j has input 2j newest
  }
}

// "count mod M" decides a decimator's outputs; count wraps at the largest
// multiple of M below 2^32, so M = 6 keeps one output every 6 inputs where
// a plain 32-bit wrap would give one after 4.
TEST(YatRateConv, DecimatorPhaseSurvivesCountWrap) {
  YatRateConv conv;
  ASSERT_EQ(YatRateConvInit(&conv, 48000, 8000), qvORVU_OK);
  conv.count = 6u * (0xFFFFFFFFu / 6u) - 1u;  // one input before the wrap
  const std::vector<int16_t> x(12, 1000);
  int16_t y[12];
  uint32_t room = 12;
  ASSERT_EQ(YatRateConvRun(&conv, x.data(), 12, y, &room, nullptr, nullptr), qvORVU_OK);
  EXPECT_EQ(room, 2u);  // outputs at inputs 1 and 7
  EXPECT_EQ(conv.count, 11u);
}

// The output buffers: counts in and out, buffer 2 after buffer 1, buffer 2
// absent, the stop with 17 when an output finds both full.
TEST(YatRateConv, BufferEdgeCases) {
  struct Case {
    const char* what;
    uint32_t in;
    uint32_t out;
    uint32_t inputs;
    uint32_t room1;
    int64_t room2;  // -1: no second buffer
    OrvuCode code;
    uint32_t count1;  // expected counts after the call
    uint32_t count2;
  } cases[] = {
      {"no input: counts 0", 16000, 8000, 0, 10, 10, qvORVU_OK, 0, 0},
      {"no input, no buffer 2", 44100, 16000, 0, 10, -1, qvORVU_OK, 0, 0},
      {"buffer 1 suffices", 16000, 8000, 20, 10, 10, qvORVU_OK, 10, 0},
      {"exact fit, last input makes no output", 16000, 8000, 22, 11, -1, qvORVU_OK, 11, 0},
      {"spills into buffer 2", 16000, 8000, 20, 4, 10, qvORVU_OK, 4, 6},
      {"both exactly full", 16000, 8000, 20, 4, 6, qvORVU_OK, 4, 6},
      {"both full before the input is used", 16000, 8000, 20, 4, 5, qvORVU_BUFFERFULL, 4, 5},
      {"no buffer 2, buffer 1 short", 16000, 8000, 128, 63, -1, qvORVU_BUFFERFULL, 63, 0},
      {"rational spills", 44100, 16000, 110, 30, 15, qvORVU_OK, 30, 10},
      {"rational full", 44100, 16000, 110, 30, 9, qvORVU_BUFFERFULL, 30, 9},
      {"rational 8-branch exact", 22050, 16000, 11, 8, -1, qvORVU_OK, 8, 0},
      {"rational 8-branch short", 22050, 16000, 11, 7, -1, qvORVU_BUFFERFULL, 7, 0},
      {"no room at all", 48000, 8000, 1, 0, 0, qvORVU_BUFFERFULL, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pair p = FindPair(c.in, c.out);
    const std::vector<int16_t> x = Sine(700, c.in, 20000, c.inputs);
    const ModelOut model = Model(p, x);
    YatRateConv conv;
    ASSERT_EQ(YatRateConvInit(&conv, c.in, c.out), qvORVU_OK);
    std::vector<int16_t> out1(c.room1 + 1, 7777);
    std::vector<int16_t> out2(c.room2 > 0 ? size_t(c.room2) + 1 : 1, 7777);
    uint32_t count1 = c.room1;
    uint32_t count2 = c.room2 >= 0 ? uint32_t(c.room2) : 0;
    const bool two = c.room2 >= 0;
    EXPECT_EQ(YatRateConvRun(&conv, x.data(), c.inputs, out1.data(), &count1, two ? out2.data() : nullptr,
                             two ? &count2 : nullptr),
              c.code);
    EXPECT_EQ(count1, c.count1);
    EXPECT_EQ(count2, c.count2);
    EXPECT_EQ(out1[c.room1], 7777) << "buffer 1 overrun";
    if (c.room2 >= 0) {
      EXPECT_EQ(out2[size_t(c.room2)], 7777) << "buffer 2 overrun";
    }
    // Whatever was written is the model's stream in order, buffer 1 first.
    std::vector<int16_t> written(out1.begin(), out1.begin() + std::min(c.room1, uint32_t(model.y.size())));
    if (c.room2 > 0 && model.y.size() > c.room1) {
      written.insert(written.end(), out2.begin(),
                     out2.begin() + std::min<size_t>(size_t(c.room2), model.y.size() - c.room1));
    }
    ASSERT_LE(written.size(), model.y.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), model.y.begin()));
    if (c.code == qvORVU_BUFFERFULL) {
      // The samples taken before the one that would have made the next
      // output stay in the history: passing the input again from that
      // sample continues the stream exactly.
      const size_t made = written.size();
      const uint32_t resume = model.newest[made];
      std::vector<int16_t> rest(4096);
      uint32_t room = uint32_t(rest.size());
      ASSERT_EQ(YatRateConvRun(&conv, x.data() + resume, c.inputs - resume, rest.data(), &room, nullptr, nullptr),
                qvORVU_OK);
      ASSERT_EQ(made + room, model.y.size());
      EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + room, model.y.begin() + made));
    }
  }
}

}  // namespace
