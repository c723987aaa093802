// The evaluation front-end's pitch tracker: its edge cases, the path search
// bit for bit against a model written here, signals of known F0 generated at
// 8 kHz, white noise, and the espeak-ng speech fixtures against the
// double-precision tracker of the audio-quality modules.
#include "evaluation/frontend/YatPitchTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../engines/FeatureTestSupport.h"
#include "../engines/pitch/AqcPitchTestSupport.h"
#include "engines/features/FeatureChain.h"
#include "engines/features/FeatureTables.h"
#include "engines/runtime/FixLogTable.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/frontend/YatPitchPath.h"

namespace Corvane::Evaluation {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 8000.0;
constexpr uint32_t kHop = 80;  // 10 ms at 8 kHz

// A tracker on its own aligned work block and contour.
struct Harness {
  alignas(8) uint8_t work[kYatPitchWorkBytes];
  YatPitchTracker tracker{};
  std::vector<uint16_t> contour;

  explicit Harness(uint32_t contourFrames = 4000) : contour(contourFrames + 4, 0xFFFF) {
    EXPECT_EQ(YatPitchCreate(&tracker, work), qvORVU_OK);
    YatPitchReset(&tracker, contour.data(), contourFrames);
  }
  // Windows of 276 samples every 80 from the start of x (8 kHz), then the
  // end of the utterance. Frame k covers x[80k .. 80k + 275].
  uint32_t Track(const std::vector<int16_t>& x) {
    uint32_t frames = 0;
    for (size_t at = 0; at + kYatPitchWindow <= x.size(); at += kHop, ++frames) {
      EXPECT_EQ(YatPitchFrame(&tracker, x.data() + at), qvORVU_OK);
    }
    YatPitchFinish(&tracker);
    return frames;
  }
  const YatPitchRecord& Record(uint32_t i) const { return tracker.area->records[i]; }
};

std::vector<int16_t> ToPcm(const std::vector<double>& x) {
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<int16_t>(std::lround(std::clamp(x[i], -32768.0, 32767.0)));
  return out;
}

enum class Wave { kSine, kGlottalPulses, kFlatPulses };

// At 8 kHz, scaled to the peak: a sine; a glottal-like pulse train
// (cosine harmonics below 3800 Hz falling by 12 dB an octave, as a voice
// source does); an impulse train band-limited to 3800 Hz with flat
// harmonics.
std::vector<int16_t> Periodic(Wave wave, double hz, double peakDbfs, uint32_t samples) {
  std::vector<double> x(samples, 0.0);
  const uint32_t harmonics = wave == Wave::kSine ? 1 : static_cast<uint32_t>(3800.0 / hz);
  for (uint32_t i = 0; i < samples; ++i) {
    for (uint32_t h = 1; h <= harmonics; ++h) {
      if (wave == Wave::kSine) {
        x[i] += std::sin(2 * kPi * hz * i / kRate + 0.3);
      } else {
        x[i] += (wave == Wave::kGlottalPulses ? 1.0 / (h * h) : 1.0) * std::cos(2 * kPi * h * hz * i / kRate);
      }
    }
  }
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  const double scale = 32767.0 * std::pow(10.0, peakDbfs / 20.0) / peak;
  for (double& v : x) v *= scale;
  return ToPcm(x);
}

std::vector<int16_t> Noise(uint32_t seed, double rmsDbfs, uint32_t samples) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal(0.0, 32768.0 * std::pow(10.0, rmsDbfs / 20.0));
  std::vector<double> x(samples);
  for (double& v : x) v = normal(generator);
  return ToPcm(x);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 1.0 : v[v.size() / 2];
}

// ---------------------------------------------------------------------------
// Edge cases.

TEST(YatPitchTracker, CreateRefusesMissingOrMisalignedWork) {
  alignas(8) uint8_t work[kYatPitchWorkBytes + 1];
  YatPitchTracker t{};
  EXPECT_EQ(YatPitchCreate(&t, nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatPitchCreate(nullptr, work), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatPitchCreate(&t, work + 1), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatPitchCreate(&t, work), qvORVU_OK);
  EXPECT_EQ(t.contour, nullptr);
  EXPECT_EQ(t.referencePeak, 29491);
  // The window's own tables: h[i] = round(16384 (1 - cos(2 pi (i + 1) / 277))).
  for (uint32_t i : {0u, 1u, 137u, 138u, 275u}) {
    EXPECT_EQ(t.area->window[i], std::lround(16384.0 * (1.0 - std::cos(2 * kPi * (i + 1.0) / 277.0)))) << i;
  }
}

// The base-2 logarithm of the candidate costs. Its constants make it
// (5888 T + 133734420 (31 - z)) / 4096 modulo 2^32: 32650.004 units an
// octave (5888 / 4096 = 1.4375 turns the Q15 ln table into the same unit),
// so against 32650.004 log2(x) in double it lies up to 32650 log2(1 + 1/1024)
// = 46 units low (the 10-bit truncation) plus the table's rounding; x = 1
// gives exactly 0. Bit for bit it is the wrapping formula written here.
int32_t ModelG(uint32_t x);

TEST(YatPitchTracker, Log2AgainstDoubleAndFormula) {
  constexpr double kUnitsPerOctave = 133734420.0 / 4096.0;
  EXPECT_EQ(YatPitchLog2Q15(1), 0);
  // Its domain is that of a u16 frequency: from 2^16 on the sum passes 2^31.
  for (uint32_t x = 1; x <= 65535; x += (x < 1100 ? 1 : 37)) {
    const double exact = kUnitsPerOctave * std::log2(static_cast<double>(x));
    ASSERT_GE(YatPitchLog2Q15(x), exact - 48.0) << x;
    ASSERT_LE(YatPitchLog2Q15(x), exact + 1.0) << x;
    ASSERT_EQ(YatPitchLog2Q15(x), ModelG(x)) << x;
  }
  EXPECT_EQ(YatPitchLog2Q15(0), YatPitchLog2Q15(1));
}

struct WindowCase {
  const char* name;
  std::vector<int16_t> window;
};

TEST(YatPitchTracker, WindowEdgeCases) {
  // A window of zeros: relative peak 0, only the unvoiced candidate, whose
  // local score is 16384 + 3686.
  {
    Harness h;
    const std::vector<int16_t> zeros(kYatPitchWindow, 0);
    YatPitchFrame(&h.tracker, zeros.data());
    EXPECT_EQ(h.Record(0).relativePeakQ13, 0);
    EXPECT_EQ(h.Record(0).count, 1);
    EXPECT_EQ(h.Record(0).candidate[0].frequencyHz, 0);
    EXPECT_EQ(YatPitchLocalScore(h.Record(0), 0), 16384 + 3686);
  }
  // A pure 200 Hz tone: a peak near lag 40 and a candidate near 200 Hz.
  {
    Harness h;
    const std::vector<int16_t> tone = Periodic(Wave::kSine, 200.0, -6.0, kYatPitchWindow);
    YatPitchFrame(&h.tracker, tone.data());
    const YatPitchRecord& r = h.Record(0);
    ASSERT_GE(r.count, 2);
    EXPECT_NEAR(r.candidate[1].frequencyHz, 200, 6);
    EXPECT_GT(r.candidate[1].strengthQ15, 0.9 * 32768);
    const int32_t* n = h.tracker.area->normalised;
    EXPECT_EQ(std::max_element(n + 13, n + 94) - n, 40);
    // The windowed peak over samples 71..204 in double, against the
    // reference 29491, after the mean of samples 5..270.
    double mean = 0.0;
    for (uint32_t i = 5; i <= 270; ++i) mean += tone[i] / 266.0;
    double peak = 0.0;
    for (uint32_t i = 71; i <= 204; ++i) {
      peak = std::max(peak, std::fabs((tone[i] - mean) * 0.5 * (1.0 - std::cos(2 * kPi * (i + 1.0) / 277.0))));
    }
    EXPECT_NEAR(r.relativePeakQ13, peak * 8192 / 29491, 2);
  }
  // The path search reads a frequency above 600 Hz (615 Hz: lag 13) as
  // unvoiced, 600 Hz itself still as voiced.
  {
    YatPitchRecord r{};
    r.relativePeakQ13 = 100;
    r.count = 3;
    r.candidate[1] = {615, 30000};
    r.candidate[2] = {600, 30000};
    EXPECT_EQ(YatPitchLocalScore(r, 1), 16384 - 4800 + 3686);
    EXPECT_EQ(YatPitchLocalScore(r, 1), YatPitchLocalScore(r, 0));
    EXPECT_EQ(YatPitchLocalScore(r, 2), 7500 - (((302410 - 301320) * 82) >> 15));
  }
  // Tones and sequences reaching above 600 Hz: no candidate above 8000 /
  // 12.5 = 640 Hz (lag 13 with the interpolation's half lag), and a
  // candidate above 600 Hz scores as the unvoiced one.
  const std::vector<WindowCase> high = {
      {"615 Hz", Periodic(Wave::kSine, 615.0, -6.0, kYatPitchWindow)},
      {"700 Hz", Periodic(Wave::kSine, 700.0, -6.0, kYatPitchWindow)},
      {"1000 Hz", Periodic(Wave::kSine, 1000.0, -6.0, kYatPitchWindow)},
      {"pulses 650 Hz", Periodic(Wave::kFlatPulses, 650.0, -6.0, kYatPitchWindow)},
  };
  for (const WindowCase& c : high) {
    Harness h;
    YatPitchFrame(&h.tracker, c.window.data());
    const YatPitchRecord& r = h.Record(0);
    for (uint32_t i = 1; i < r.count; ++i) {
      EXPECT_LE(r.candidate[i].frequencyHz, 640) << c.name;
      if (r.candidate[i].frequencyHz > 600) {
        EXPECT_EQ(YatPitchLocalScore(r, i), YatPitchLocalScore(r, 0)) << c.name;
      }
    }
  }
  // Extremes never overflow: full-scale square waves and alternating
  // samples give valid records.
  std::vector<int16_t> square(kYatPitchWindow);
  std::vector<int16_t> alternate(kYatPitchWindow);
  for (uint32_t i = 0; i < kYatPitchWindow; ++i) {
    square[i] = (i / 20) % 2 ? int16_t{-32768} : int16_t{32767};
    alternate[i] = i % 2 ? int16_t{-32768} : int16_t{32767};
  }
  for (const auto* w : {&square, &alternate}) {
    Harness h;
    YatPitchFrame(&h.tracker, w->data());
    EXPECT_GE(h.Record(0).count, 1);
    EXPECT_LE(h.Record(0).count, 5);
    EXPECT_LE(h.Record(0).relativePeakQ13, 8192);
  }
  {
    Harness h;
    YatPitchFrame(&h.tracker, square.data());
    ASSERT_GE(h.Record(0).count, 2);  // 200 Hz square wave
    EXPECT_NEAR(h.Record(0).candidate[1].frequencyHz, 200, 6);
    EXPECT_EQ(h.Record(0).relativePeakQ13, 8192);  // above the reference peak
  }
}

// Contour length 0 (and a null contour) switch the tracker off; a contour
// shorter than the utterance wraps; only the block's own frames are written.
TEST(YatPitchTracker, ContourEdgeCases) {
  const std::vector<int16_t> tone = Periodic(Wave::kSine, 200.0, -6.0, 80 * 130 + 276);
  {
    Harness h;
    YatPitchReset(&h.tracker, h.contour.data(), 0);
    std::fill(h.contour.begin(), h.contour.end(), uint16_t{0xFFFF});
    h.Track(tone);
    EXPECT_EQ(h.tracker.blockFrames, 0);
    EXPECT_TRUE(std::all_of(h.contour.begin(), h.contour.end(), [](uint16_t v) { return v == 0xFFFF; }));
    YatPitchReset(&h.tracker, nullptr, 100);
    h.Track(tone);
    EXPECT_EQ(h.tracker.blockFrames, 0);
  }
  struct Case {
    uint32_t frames;
    uint32_t length;
  };
  for (const Case c : {Case{1, 10}, Case{7, 10}, Case{49, 60}, Case{50, 60}, Case{51, 60}, Case{131, 200},
                       Case{131, 37}}) {
    Harness h(c.length);
    const std::vector<int16_t> x(tone.begin(), tone.begin() + 80 * (c.frames - 1) + 276);
    ASSERT_EQ(h.Track(x), c.frames);
    for (uint32_t i = 0; i < c.length; ++i) {
      // Every slot a frame maps to holds a frequency near 200 Hz; the rest
      // stay as the reset cleared them.
      const bool written = i < c.frames;
      if (written) {
        EXPECT_NEAR(h.contour[i], 200, 6) << c.frames << "/" << c.length << " slot " << i;
      } else {
        EXPECT_EQ(h.contour[i], 0) << c.frames << "/" << c.length << " slot " << i;
      }
    }
    EXPECT_EQ(h.contour[c.length], 0xFFFF);  // nothing past the given length
    // A second finish changes nothing.
    const std::vector<uint16_t> before = h.contour;
    YatPitchFinish(&h.tracker);
    EXPECT_EQ(h.contour, before);
  }
}

// A short last block after loud frames decides from its own frames: stale
// records of the previous block never reach the contour.
TEST(YatPitchTracker, ShortLastBlockIgnoresStaleRecords) {
  std::vector<int16_t> x = Periodic(Wave::kSine, 150.0, -6.0, 80 * 60 + 276);
  std::fill(x.begin() + 80 * 52, x.end(), int16_t{0});  // frames from 52 on: silence
  Harness h(100);
  ASSERT_EQ(h.Track(x), 61u);
  for (uint32_t i = 0; i < 45; ++i) EXPECT_NEAR(h.contour[i], 150, 5) << i;
  for (uint32_t i = 52; i < 61; ++i) EXPECT_EQ(h.contour[i], 0) << i;
  for (uint32_t i = 61; i < 100; ++i) EXPECT_EQ(h.contour[i], 0) << i;
}

// ---------------------------------------------------------------------------
// The path search bit for bit against a model of its steps.

int32_t ModelG(uint32_t x) {
  uint32_t z = 0;
  if (x == 0) x = 1;
  while (x < 0x80000000u) {
    x *= 2;
    ++z;
  }
  const uint32_t t = static_cast<uint32_t>(Engines::kFixLogMantissaQ15[(x >> 21) & 1023u]);
  // The wrapped sum read as signed, divided by 4096 rounding down.
  const int64_t wrapped = static_cast<int64_t>((uint64_t{t} * 5888u + (uint64_t{1} << 40) - uint64_t{z} * 133734420u -
                                                149200276u) % (uint64_t{1} << 32));
  const int64_t asSigned = wrapped >= (int64_t{1} << 31) ? wrapped - (int64_t{1} << 32) : wrapped;
  return static_cast<int32_t>(std::floor(static_cast<double>(asSigned) / 4096.0));
}

int64_t ModelLocal(const YatPitchRecord& r, uint32_t c) {
  const uint32_t f = r.candidate[c].frequencyHz;
  if (f == 0 || f > 600) return std::max<int64_t>(16384 - 48 * int64_t{r.relativePeakQ13}, 0) + 3686;
  const int64_t octave = static_cast<int64_t>(std::floor((302410.0 - ModelG(f)) * 82.0 / 32768.0));
  return r.candidate[c].strengthQ15 / 4 - octave;
}

int64_t ModelCost(uint32_t a, uint32_t b) {
  const bool va = a >= 1 && a <= 599;
  const bool vb = b >= 1 && b <= 599;
  if (va != vb) return 1147;
  if (!va) return 0;
  const int64_t d = static_cast<int64_t>(std::floor((int64_t{YatFixLn(a, 0)} - YatFixLn(b, 0)) / 4096.0));
  return (std::llabs(d * 46) * 2867) / 32768;
}

struct ModelResult {
  std::vector<uint16_t> hz;  // frames 0..n-1
  uint32_t lastChoice;
};

ModelResult ModelSearch(const std::vector<YatPitchRecord>& rec, uint32_t lastChoice) {
  const size_t n = rec.size();
  std::vector<std::vector<int64_t>> score(n);
  std::vector<std::vector<uint32_t>> back(n);
  for (size_t f = 0; f < n; ++f) {
    score[f].assign(rec[f].count, 0);
    back[f].assign(rec[f].count, 0);
    for (uint32_t c = 0; c < rec[f].count; ++c) {
      if (f == 0) {
        score[0][c] = ModelLocal(rec[0], c);
        continue;
      }
      int64_t best = -81920;
      for (uint32_t p = 0; p < rec[f - 1].count; ++p) {
        const uint32_t from = rec[f - 1].candidate[f == 1 ? lastChoice : p].frequencyHz;
        const int64_t v = score[f - 1][p] - ModelCost(from, rec[f].candidate[c].frequencyHz) + ModelLocal(rec[f], c);
        if (v > best) {
          best = v;
          back[f][c] = p;
        }
      }
      score[f][c] = best;
    }
  }
  ModelResult out{std::vector<uint16_t>(n), 0};
  const auto& lastScores = score[n - 1];
  uint32_t c = static_cast<uint32_t>(std::max_element(lastScores.begin(), lastScores.end()) - lastScores.begin());
  out.lastChoice = c;
  for (size_t f = n; f-- > 0;) {
    out.hz[f] = rec[f].candidate[c].frequencyHz;
    c = back[f][c];
  }
  return out;
}

TEST(YatPitchTracker, PathSearchMatchesModel) {
  std::mt19937 gen(35);
  std::uniform_int_distribution<uint32_t> any(0, 0xFFFFFFFFu);
  for (uint32_t trial = 0; trial < 400; ++trial) {
    Harness h(64);
    const uint32_t frames = 2 + any(gen) % 49;
    std::vector<YatPitchRecord> rec(frames);
    for (YatPitchRecord& r : rec) {
      r = YatPitchRecord{};
      r.relativePeakQ13 = static_cast<uint16_t>(any(gen) % 3 == 0 ? any(gen) % 400 : any(gen) % 8193);
      r.count = static_cast<uint16_t>(1 + any(gen) % 5);
      for (uint32_t c = 1; c < r.count; ++c) {
        // Frequencies of the peak search (86..640 Hz), with 600 and 599 at
        // the ends of the voiced ranges; strengths from the least peak up.
        const uint32_t pick = any(gen) % 10;
        r.candidate[c].frequencyHz = static_cast<uint16_t>(pick == 0 ? 600 : pick == 1 ? 599 : 86 + any(gen) % 555);
        r.candidate[c].strengthQ15 = static_cast<uint16_t>(1844 + any(gen) % 30924);
      }
      if (trial % 7 == 0) r.count = 1;
    }
    for (uint32_t f = 0; f < frames; ++f) h.tracker.area->records[f] = rec[f];
    h.tracker.blockFrames = static_cast<uint16_t>(frames);
    h.tracker.lastChoice = static_cast<uint16_t>(any(gen) % rec[0].count);
    h.tracker.lastBlockFrames = 50;
    h.tracker.contourBase = any(gen) % 64;
    const uint32_t base = h.tracker.contourBase;
    const ModelResult m = ModelSearch(rec, h.tracker.lastChoice);
    YatPitchPathSearch(&h.tracker);
    ASSERT_EQ(h.tracker.lastChoice, m.lastChoice) << trial;
    ASSERT_EQ(h.tracker.contourBase, base + frames - 1) << trial;
    for (uint32_t f = 0; f < frames; ++f) ASSERT_EQ(h.contour[(base + f) % 64], m.hz[f]) << trial << " frame " << f;
  }
}

// ---------------------------------------------------------------------------
// The analysis of one window bit for bit against a model of its steps: the
// mean and window, the peak, the normalisation of the autocorrelation, the
// parabolic peaks and the record's replacement rule. The two transforms are
// the shared fixed-point chain, called here with the same settings.

YatPitchRecord ModelAnalysis(const int16_t* x) {
  YatPitchRecord rec{};
  int64_t sum = 0;
  for (uint32_t i = 5; i <= 270; ++i) sum += x[i];
  const int64_t mean = (sum + 133) / 266;  // truncated toward zero
  double hann[276];
  std::vector<int32_t> y(512, 0);
  for (uint32_t i = 0; i < 276; ++i) {
    hann[i] = 0.5 * (1.0 - std::cos(2 * kPi * (i + 1.0) / 277.0));
    const int64_t h = std::lround(32768.0 * hann[i]);
    y[i] = static_cast<int32_t>(std::floor(static_cast<double>((x[i] - mean) * h) / 32768.0));
  }
  int64_t peak = 0;
  for (uint32_t i = 71; i <= 204; ++i) peak = std::max<int64_t>(peak, std::llabs(y[i]));
  rec.relativePeakQ13 = static_cast<uint16_t>(peak <= 29491 ? peak * 8192 / 29491 : 8192);
  rec.count = 1;
  if (peak == 0) return rec;

  const Engines::FeatureTables& t = Engines::FeatureTablesGet();
  Engines::FeatureChainSettings s{};
  s.fftSize = 512;
  s.log2Half = 8;
  s.twiddle = t.twiddle16k;
  s.bitrev = t.bitrev16k;
  s.orSpan = Engines::ChainOrSpan::kWholeBlock;
  std::vector<int16_t> re(257);
  std::vector<int16_t> im(257);
  const Engines::FeatureChainWork w{y.data(), re.data(), im.data(), nullptr};
  uint32_t orValue = 32768;
  for (int32_t v : y) orValue |= static_cast<uint32_t>(std::abs(v));
  Engines::ChainTransform(s, orValue, w);
  std::vector<int32_t> p(512, 0);
  for (uint32_t k = 0; k <= 256; ++k) {
    const int64_t power = int64_t{re[k]} * re[k] + int64_t{im[k]} * im[k];
    p[k] = static_cast<int32_t>(std::min<int64_t>(power, INT32_MAX));
    if (k > 0 && k < 256) p[512 - k] = p[k];
  }
  orValue = 32768;
  for (uint32_t k = 0; k < 256; ++k) orValue |= static_cast<uint32_t>(p[k]);
  const Engines::FeatureChainWork w2{p.data(), re.data(), im.data(), nullptr};
  Engines::ChainTransform(s, orValue, w2);
  const int64_t r0 = re[0];
  if (r0 < 16) return rec;

  double zero = 0.0;
  for (double v : hann) zero += v * v;
  int64_t n[138];
  n[0] = 32767;
  for (uint32_t k = 1; k < 138; ++k) {
    double lagSum = 0.0;
    for (uint32_t i = 0; i + k < 276; ++i) lagSum += hann[i] * hann[i + k];
    const int64_t c = std::lround(8192.0 / (lagSum / zero));
    n[k] = std::clamp<int64_t>((c * re[k] + r0 / 8) / (r0 / 4), -32767, 32767);
  }
  auto replaceValue = [](const YatPitchCandidate& c) {
    return int64_t{c.strengthQ15} -
           static_cast<int64_t>(std::floor((47274.0 - ModelG(c.frequencyHz)) * 82.0 / 32768.0));
  };
  for (uint32_t k = 13; k <= 93; ++k) {
    if (!(n[k] >= 1844 && n[k] > n[k - 1] && n[k] >= n[k + 1])) continue;
    const int64_t d = 2 * n[k] - n[k + 1] - n[k - 1];
    const int64_t half = static_cast<int64_t>(std::floor((n[k + 1] - n[k - 1]) / 2.0));
    const int64_t lag = 8192 * int64_t{k} + 8192 * half / d;
    const YatPitchCandidate cand{static_cast<uint16_t>((lag / 2 + 65536000) / lag),
                                 static_cast<uint16_t>(std::min<int64_t>((half * half / d) / 2 + n[k], 32767))};
    if (rec.count < 5) {
      rec.candidate[rec.count++] = cand;
      continue;
    }
    int64_t weakest = 16384;
    int32_t at = -1;
    for (int32_t i = 1; i < 5; ++i) {
      if (replaceValue(rec.candidate[i]) < weakest) {
        weakest = replaceValue(rec.candidate[i]);
        at = i;
      }
    }
    if (at > 0 && replaceValue(cand) > weakest) rec.candidate[at] = cand;
  }
  return rec;
}

TEST(YatPitchTracker, WindowAnalysisMatchesModel) {
  std::vector<std::vector<int16_t>> signals = {
      Engines::Testing::HalveRate(Engines::Testing::ReadSpeechFixture("clean-us-m.wav")),
      Engines::Testing::HalveRate(Engines::Testing::ReadSpeechFixture("white-snr0.wav")),
      Noise(7, -12.0, 8000),
      Noise(8, -60.0, 8000),  // weak: r[0] near its floor
      Periodic(Wave::kFlatPulses, 130.0, 0.0, 8000),
      Periodic(Wave::kGlottalPulses, 240.0, -3.0, 8000),
  };
  std::vector<int16_t> extremes(8000);
  for (uint32_t i = 0; i < extremes.size(); ++i) extremes[i] = (i * 2654435761u >> 13) % 3 == 0 ? -32768 : 32767;
  signals.push_back(extremes);
  uint32_t full = 0;
  uint32_t windows = 0;
  for (const std::vector<int16_t>& x : signals) {
    ASSERT_GT(x.size(), 1000u);
    Harness h;
    for (size_t at = 0; at + kYatPitchWindow <= x.size(); at += kHop) {
      const uint32_t slot = h.tracker.blockFrames;
      YatPitchFrame(&h.tracker, x.data() + at);
      const YatPitchRecord expected = ModelAnalysis(x.data() + at);
      const YatPitchRecord& got = h.Record(slot);
      ASSERT_EQ(got.relativePeakQ13, expected.relativePeakQ13) << windows;
      ASSERT_EQ(got.count, expected.count) << windows;
      for (uint32_t c = 0; c < expected.count; ++c) {
        ASSERT_EQ(got.candidate[c].frequencyHz, expected.candidate[c].frequencyHz) << windows << " " << c;
        ASSERT_EQ(got.candidate[c].strengthQ15, expected.candidate[c].strengthQ15) << windows << " " << c;
      }
      full += expected.count == 5 ? 1 : 0;
      ++windows;
    }
  }
  EXPECT_GT(full, 20u);  // the replacement rule was exercised
}

// ---------------------------------------------------------------------------
// Signals of known F0 and noise.

double MedianError(Wave wave, double hz, double level) {
  Harness h;
  const uint32_t frames = h.Track(Periodic(wave, hz, level, 16000));
  std::vector<double> errors;
  for (uint32_t k = 0; k < frames; ++k) errors.push_back(h.contour[k] == 0 ? 1.0 : std::fabs(h.contour[k] - hz) / hz);
  return Median(errors);
}

// Levels are peaks: -26 dBFS is still above the silence threshold (0.03 of
// the reference peak, about -31.4 dBFS).
TEST(YatPitchTracker, KnownF0MedianErrorBelow3Percent) {
  for (Wave wave : {Wave::kSine, Wave::kGlottalPulses}) {
    for (double hz : {100.0, 150.0, 200.0, 300.0}) {
      for (double level : {-6.0, -26.0}) {
        const double median = MedianError(wave, hz, level);
        EXPECT_LT(median, 0.03) << (wave == Wave::kSine ? "sine " : "pulses ") << hz << " Hz at " << level << " dBFS";
      }
    }
  }
}

// Impulse trains with flat harmonics up to 3800 Hz have autocorrelation
// peaks only about two lags wide. Where the period is not a whole number of
// samples (300 Hz: 26.67) the parabola through three lags reads the peak at
// 0.88, below the multiple 3T = 80 that falls on a whole lag (1.0), by more
// than the octave cost can make up; at 200 Hz and -26 dBFS the rounding
// noise at lag 40 against the held 32767 at lag 80 tips it alike. Such
// trains are tracked an octave or a twelfth low: their figures are printed,
// not checked.
TEST(YatPitchTracker, FlatImpulseTrainsPrinted) {
  for (double hz : {100.0, 150.0, 200.0, 300.0}) {
    for (double level : {-6.0, -26.0}) {
      std::printf("[ known    ] flat impulse train %.0f Hz at %.0f dBFS: median error %.3f\n", hz, level,
                  MedianError(Wave::kFlatPulses, hz, level));
    }
  }
}

TEST(YatPitchTracker, WhiteNoiseIsUnvoiced) {
  for (double level : {-30.0, -20.0, -10.0}) {
    Harness h;
    const uint32_t frames = h.Track(Noise(static_cast<uint32_t>(-level), level, 80 * 400 + 276));
    uint32_t unvoiced = 0;
    for (uint32_t k = 0; k < frames; ++k) unvoiced += h.contour[k] == 0 || h.contour[k] > 600 ? 1 : 0;
    EXPECT_GE(unvoiced, 0.99 * frames) << level << " dBFS";
    std::printf("[ figures  ] white noise %.0f dBFS: %u of %u frames unvoiced\n", level, unvoiced, frames);
  }
}

// ---------------------------------------------------------------------------
// The speech fixtures against the double-precision tracker.
//
// Frame matching: our frame k is the 8 kHz window of samples 80k .. 80k +
// 275, centred at 16 kHz sample 160k + 275 (HalveRate's filter is
// symmetric, so it adds no delay); the quality-measures tracker's frame k
// covers 16 kHz samples 160k .. 160k + 549, centred at 160k + 274.5. Both
// hop by 10 ms, so frame k is matched with frame k (half a 16 kHz sample
// apart).
TEST(YatPitchTracker, SpeechAgreesWithQualityTracker) {
  for (const char* name : {"clean-us-m.wav", "clean-gb-slow.wav", "clean-us-f-fast.wav"}) {
    const std::vector<int16_t> speech = Engines::Testing::ReadSpeechFixture(name);
    ASSERT_FALSE(speech.empty()) << name;
    Harness h;
    const uint32_t frames = h.Track(Engines::Testing::HalveRate(speech));

    Engines::Testing::PitchHarness reference;
    ASSERT_EQ(reference.Reset(), 0);
    ASSERT_EQ(reference.FeedHops(speech), 0);
    ASSERT_EQ(reference.End(), 0);
    const uint32_t referenceFrames = Engines::Testing::AnalysedFrames(static_cast<uint32_t>(speech.size()));

    uint32_t both = 0;
    uint32_t agree = 0;
    for (uint32_t k = 0; k < frames && k < referenceFrames; ++k) {
      const double ours = h.contour[k];
      const double theirs = reference.outputs[k].frequencyHz;
      if (ours == 0 || ours > 600 || theirs == 0) continue;
      ++both;
      if (std::fabs(ours - theirs) <= 0.05 * theirs) ++agree;
    }
    ASSERT_GT(both, 50u) << name;
    EXPECT_GE(agree, 0.9 * both) << name;
    std::printf("[ figures  ] %s: %u of %u frames both voiced agree within 5 %%\n", name, agree, both);
  }
}

}  // namespace
}  // namespace Corvane::Evaluation
