#include "tools/rateconv/RateConvDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numeric>

namespace Corvane::Tools {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0 (power series; the
// terms fall below 1e-17 of the sum long before 200 terms for beta <= 12).
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double q = x * x / 4.0;
  for (int32_t k = 1; k < 200; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Kaiser's beta for an attenuation of `db`.
double BetaFor(double db) {
  if (db > 50.0) return 0.1102 * (db - 8.7);
  if (db >= 21.0) return 0.5842 * std::pow(db - 21.0, 0.4) + 0.07886 * (db - 21.0);
  return 0.0;
}

// Branch with delay `delay` (input samples) of the prototype, in double,
// scaled to sum exactly to `target`.
std::vector<double> IdealBranch(const RateConvTableRow& row, double delay, double target) {
  const double cutoff = (row.passHz + row.StopHz()) / 2.0 / row.inRateHz;  // cycles per input sample
  const double half = (double(kRateConvTaps * row.branches) - 1.0) / (2.0 * row.branches);
  const double beta = RateConvKaiserBeta(row);
  std::vector<double> h(kRateConvTaps);
  for (uint32_t k = 0; k < kRateConvTaps; ++k) {
    const double t = double(k) - delay;
    const double r = t / half;
    const double w = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
    h[k] = 2.0 * cutoff * Sinc(2.0 * cutoff * t) * w;
  }
  const double sum = std::accumulate(h.begin(), h.end(), 0.0);
  for (double& v : h) v *= target / sum;
  return h;
}

// Rounds `ideal` to integers summing exactly to `target`: round to nearest,
// then move the taps that were rounded furthest in the direction of the
// shortfall. With `symmetric`, taps k and 49 - k move together (ideal is
// then symmetric and the shortfall even).
std::vector<int16_t> Quantise(const std::vector<double>& ideal, int32_t target, bool symmetric) {
  const uint32_t n = uint32_t(ideal.size());
  std::vector<int32_t> q(n);
  int64_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    q[k] = int32_t(std::lround(ideal[k]));
    sum += q[k];
  }
  int64_t shortfall = target - sum;
  const uint32_t span = symmetric ? n / 2 : n;
  std::vector<uint32_t> order(span);
  std::iota(order.begin(), order.end(), 0u);
  const double sign = shortfall > 0 ? 1.0 : -1.0;
  // Largest remainder in the needed direction first; ties by index.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return sign * (ideal[a] - q[a]) > sign * (ideal[b] - q[b]);
  });
  const int32_t unit = symmetric ? 2 : 1;
  for (uint32_t i = 0; shortfall != 0; i = (i + 1) % span) {
    const uint32_t k = order[i];
    const int32_t step = shortfall > 0 ? 1 : -1;
    q[k] += step;
    if (symmetric) q[n - 1 - k] += step;
    shortfall -= step * unit;
  }
  std::vector<int16_t> out(n);
  for (uint32_t k = 0; k < n; ++k) out[k] = int16_t(q[k]);
  return out;
}

std::string FormatRow(const int16_t* v, const char* indent) {
  std::string text;
  char cell[16];
  for (uint32_t k = 0; k < kRateConvTaps; ++k) {
    if (k % 10 == 0) text += indent;
    std::snprintf(cell, sizeof cell, "%d,", int32_t(v[k]));
    text += cell;
    text += (k % 10 == 9) ? "\n" : " ";
  }
  return text;
}

}  // namespace

std::vector<RateConvTableRow> RateConvTableRows() {
  std::vector<RateConvTableRow> rows;
  rows.push_back({"kYatRateConvTableA", "Table A: 16000 -> 8000 and 32000 -> 16000, Q15, sum 32754", 16000, 1, 2,
                   15, 32754, 3500.0, 48.0, {}, 0, 0});
  rows.push_back({"kYatRateConvTable32To8", "32000 -> 8000, Q15", 32000, 1, 4, 15, 32768, 3000.0, 48.0, {}, 0, 0});
  rows.push_back({"kYatRateConvTable48To8", "48000 -> 8000, Q15", 48000, 1, 6, 15, 32768, 2800.0, 40.0, {}, 0, 0});
  rows.push_back({"kYatRateConvTable64To8", "64000 -> 8000, Q15", 64000, 1, 8, 15, 32768, 2500.0, 38.0, {}, 0, 0});
  rows.push_back({"kYatRateConvTableB", "Table B: 44100 -> 16000 and 22050 -> 8000, Q13, 4 branches", 44100, 4, 11,
                   13, 8192, 7000.0, 38.0, {2, 3, 3, 3}, 1, 2});
  rows.push_back({"kYatRateConvTableC", "Table C: 22050 -> 16000 and 11025 -> 8000, Q12, 8 branches", 22050, 8, 11,
                   12, 4096, 7000.0, 60.0, {1, 1, 2, 1, 1, 2, 1, 2}, 1, 1});
  rows.push_back({"kYatRateConvTable44To8", "44100 -> 8000, Q14, 2 branches", 44100, 2, 11, 14, 16384, 3000.0,
                   38.0, {5, 6}, 1, 5});
  return rows;
}

std::vector<double> RateConvBranchDelays(const RateConvTableRow& row) {
  const uint32_t l = row.branches;
  if (l == 1) return {24.5};
  // Simulate L outputs: the newest input index at output j, against the
  // ideal output time j * 11 / L.
  std::vector<double> offset(l, 0.0);
  int64_t newest = -1;
  uint32_t phase = row.initialPhase;
  uint32_t skip = row.initialSkip;
  for (uint32_t j = 0; j < l; ++j) {
    newest += skip;
    offset[phase] = double(newest) - double(j) * row.decimation / l;
    skip = row.steps[phase];
    phase = (phase + 1) % l;
  }
  const double mean = std::accumulate(offset.begin(), offset.end(), 0.0) / l;
  std::vector<double> delay(l);
  for (uint32_t b = 0; b < l; ++b) delay[b] = 24.5 + offset[b] - mean;
  return delay;
}

double RateConvKaiserBeta(const RateConvTableRow& row) {
  const double dw = 2.0 * kPi * (row.StopHz() - row.passHz) / row.PrototypeRateHz();
  const double n = double(kRateConvTaps * row.branches);
  return BetaFor(2.285 * (n - 1.0) * dw + 8.0);
}

std::vector<int16_t> RateConvDesignTable(const RateConvTableRow& row) {
  const uint32_t l = row.branches;
  std::vector<int16_t> table(size_t(l) * kRateConvTaps);
  if (l == 1) {
    const std::vector<int16_t> q = Quantise(IdealBranch(row, 24.5, row.sumTarget), row.sumTarget, true);
    std::copy(q.begin(), q.end(), table.begin());
    return table;
  }
  const std::vector<double> delay = RateConvBranchDelays(row);
  for (uint32_t b = 0; b < l; ++b) {
    if (delay[b] > 24.5) continue;  // made as the mirror of its partner below
    const std::vector<int16_t> q = Quantise(IdealBranch(row, delay[b], row.sumTarget), row.sumTarget, false);
    std::copy(q.begin(), q.end(), table.begin() + b * kRateConvTaps);
    for (uint32_t p = 0; p < l; ++p) {
      if (std::fabs(delay[p] - (49.0 - delay[b])) < 1e-9) {
        std::reverse_copy(q.begin(), q.end(), table.begin() + p * kRateConvTaps);
      }
    }
  }
  return table;
}

double RateConvResponse(const RateConvTableRow& row, const std::vector<int16_t>& taps, double hz) {
  const uint32_t l = row.branches;
  const std::vector<double> delay = RateConvBranchDelays(row);
  std::vector<uint32_t> rank(l);
  std::iota(rank.begin(), rank.end(), 0u);
  std::sort(rank.begin(), rank.end(), [&](uint32_t a, uint32_t b) { return delay[a] < delay[b]; });
  // Prototype index of tap k of the branch of delay rank m: L (k + 1) - m - 1.
  std::complex<double> sum(0.0, 0.0);
  const double w = 2.0 * kPi * hz / row.PrototypeRateHz();
  for (uint32_t m = 0; m < l; ++m) {
    const uint32_t b = rank[m];
    for (uint32_t k = 0; k < kRateConvTaps; ++k) {
      const double i = double(l * (k + 1) - m - 1);
      sum += double(taps[b * kRateConvTaps + k]) * std::polar(1.0, -w * i);
    }
  }
  return std::abs(sum) / (double(l) * double(1u << row.qBits));
}

RateConvCheck RateConvMeasure(const RateConvTableRow& row, const std::vector<int16_t>& taps) {
  RateConvCheck check;
  const uint32_t l = row.branches;
  const auto db = [](double g) { return 20.0 * std::log10(std::max(g, 1e-12)); };
  check.passMaxDb = -1e9;
  check.passMinDb = 1e9;
  for (uint32_t i = 0; i <= 2000; ++i) {
    const double g = db(RateConvResponse(row, taps, row.passHz * i / 2000.0));
    check.passMaxDb = std::max(check.passMaxDb, g);
    check.passMinDb = std::min(check.passMinDb, g);
  }
  check.stopMaxDb = -1e9;
  const double top = row.PrototypeRateHz() / 2.0;
  for (uint32_t i = 0; i <= 20000; ++i) {
    const double f = row.StopHz() + (top - row.StopHz()) * i / 20000.0;
    check.stopMaxDb = std::max(check.stopMaxDb, db(RateConvResponse(row, taps, f)));
  }
  check.sumsExact = true;
  check.accumulatorSafe = true;
  for (uint32_t b = 0; b < l; ++b) {
    int64_t sum = 0;
    int64_t magnitude = 0;
    for (uint32_t k = 0; k < kRateConvTaps; ++k) {
      sum += taps[b * kRateConvTaps + k];
      magnitude += std::abs(int32_t(taps[b * kRateConvTaps + k]));
    }
    if (sum != row.sumTarget) check.sumsExact = false;
    if (magnitude * 32768 >= (int64_t(1) << 31)) check.accumulatorSafe = false;
  }
  // Every branch reversed is a branch (itself for the decimators).
  check.mirrored = true;
  for (uint32_t b = 0; b < l; ++b) {
    bool found = false;
    for (uint32_t p = 0; p < l && !found; ++p) {
      found = std::equal(taps.begin() + b * kRateConvTaps, taps.begin() + (b + 1) * kRateConvTaps,
                         std::make_reverse_iterator(taps.begin() + (p + 1) * kRateConvTaps));
    }
    if (!found) check.mirrored = false;
  }
  return check;
}

std::string RateConvTablesSource() {
  std::string text =
      "// Written by tools/rateconv (avu_rateconv_gen); do not edit. A unit test\n"
      "// reruns the generator against this file. Design and responses: see\n"
      "// YatRateConvTables.h and tools/rateconv/README.md.\n"
      "#include \"evaluation/frontend/YatRateConvTables.h\"\n"
      "\n"
      "namespace Corvane::Evaluation {\n";
  char line[200];
  for (const RateConvTableRow& row : RateConvTableRows()) {
    const std::vector<int16_t> taps = RateConvDesignTable(row);
    const RateConvCheck check = RateConvMeasure(row, taps);
    text += "\n// " + std::string(row.title) + ".\n";
    std::snprintf(line, sizeof line,
                  "// Kaiser beta %.3f; passband 0-%.0f Hz %+.3f/%+.3f dB, stopband from %.2f Hz %.1f dB.\n",
                  RateConvKaiserBeta(row), row.passHz, check.passMinDb, check.passMaxDb, row.StopHz(),
                  check.stopMaxDb);
    text += line;
    if (row.branches == 1) {
      text += "const int16_t " + std::string(row.symbol) + "[50] = {\n";
      text += FormatRow(taps.data(), "    ");
      text += "};\n";
    } else {
      const std::vector<double> delay = RateConvBranchDelays(row);
      std::snprintf(line, sizeof line, "const int16_t %s[%u][50] = {\n", row.symbol, row.branches);
      text += line;
      for (uint32_t b = 0; b < row.branches; ++b) {
        std::snprintf(line, sizeof line, "    // branch %u: delay %.4f input samples\n", b, delay[b]);
        text += line;
        text += "    {\n";
        text += FormatRow(taps.data() + b * kRateConvTaps, "        ");
        text += "    },\n";
      }
      text += "};\n";
    }
  }
  text += "\n}  // namespace Corvane::Evaluation\n";
  return text;
}

}  // namespace Corvane::Tools
