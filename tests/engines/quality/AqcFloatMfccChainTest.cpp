// The float MFCC of the voicing module beside the fixed-point feature
// front-end's MFCC chain, set by its parameter text to the nearest analysis
// it has: 16 kHz, 25 ms (400-sample) Hamming windows, 60~8000 Hz, warp 100
// (no warping), lifter type 0 (1 + 11 sin(n pi / 22), the float MFCC's own
// lifter), power spectra, no mean normalisation, c0 as the 13th value. Both
// get the same 400-sample frames every 160 samples (the front-end's 10 ms
// step; the float MFCC takes whatever frames its owner hands in).
//
// Scales: the chain's c1..c12 are Q22 natural-log cepstra, lifter included
// in its DCT table (rounded basis x lifter / 4, times 4 after the sum); its
// c0 is Q20, 9459/32768 ~ sqrt(2/24) times the sum of the log channels. The
// float MFCC's values are plain natural-log units, c1..c12 liftered.
//
// What differs by design, besides 16-bit block-floating-point against
// single-precision arithmetic: pre-emphasis 31785/32768 (0.969986) against
// 0.97; the truncated integer frame mean against the exact one; the Q15
// window (its first value 79/32768 against 0.03 x 0.08); and the floors of
// the channels, ln((P + 1) / 2^(2e)) at the chain's block exponent e against
// ln(max(P, 1)). The channel layout (bins 3..255, 24 triangles between
// centres equally spaced in mel(f) = 1127 ln(1 + f / 700)) is the same.
//
// Compared: frames whose 24 float channels all lie within 30 dB (power) of
// their strongest and none at the float floor (so the floors never meet):
// c1..c12, each divided by its lifter weight, within 0.05; c0 within 0.1
// after one constant offset for the whole test, the mean difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/features/FtrParam.h"
#include "engines/features/MfccState.h"
#include "engines/quality/AqcFloatMfcc.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

constexpr double kPi = 3.14159265358979323846;
constexpr double kQ22 = 4194304.0;
constexpr double kQ20 = 1048576.0;
constexpr uint32_t kFrame = 400;
constexpr uint32_t kHop = 160;
// 30 dB of power in natural-log units.
const double kWithin30Db = 3.0 * std::log(10.0);

constexpr char kChainText[] =
    "ftr_type = mfcc,ftr_dimsize = 13,ftr_sourcerate = 625,ftr_windowsize = 25,ftr_warpalpha = 100,"
    "ftr_hasenergy = 0,ftr_userpower = 1,ftr_liftertype = 0,ftr_lohifreq = 60~8000,ftr_usecmn = 0";

double Lifter(uint32_t n) { return 1.0 + 11.0 * std::sin(kPi * n / 22.0); }

// One frame through both.
struct Pair {
  double fixedCep[12];   // natural-log units, lifter divided out
  double fixedC0;
  double floatCep[12];   // likewise
  double floatC0;
  double floatLog[24];
  const int16_t* samples;  // the frame's 400 samples
  size_t frame;            // its index in the signal (160-sample steps)
};

class Rig {
 public:
  Rig() {
    _block = _host.Block();
    EXPECT_EQ(RtCreate(&_runtime, &_block, 40960), 0);
    FtrParamSetDefaults(&_param);
    EXPECT_EQ(FtrApplyText(&_param, kChainText), 0);
    EXPECT_EQ(MfccInit(&_chain, _runtime, &_param.chain), 0);
    EXPECT_EQ(AqcFloatMfccInit(&_mfcc, _runtime), kAqcMfccOk);
  }
  ~Rig() {
    AqcFloatMfccFree(&_mfcc);
    MfccFree(&_chain);
    RtDestroy(_runtime);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const MfccState& Chain() const { return _chain; }

  Pair Run(const int16_t* x) {
    Pair p{};
    p.samples = x;
    MfccFrame(&_chain, x);
    const int32_t* row = MfccHistoryRow(&_chain, _chain.frameCount - 1);
    float values[kAqcMfccValues];
    AqcFloatMfccStatic(&_mfcc, x, values);
    for (uint32_t n = 1; n <= 12; ++n) {
      p.fixedCep[n - 1] = row[n - 1] / kQ22 / Lifter(n);
      p.floatCep[n - 1] = values[n - 1] / Lifter(n);
    }
    p.fixedC0 = row[12] / kQ20;
    p.floatC0 = values[12];
    for (uint32_t j = 0; j < 24; ++j) p.floatLog[j] = _mfcc.fbank[j];
    return p;
  }

  // The double model of the chain's formulas (its window and mel weights,
  // an exact DFT) on a frame: where a deviation comes from, reported.
  Testing::ModelFrame Model(const int16_t* x) const {
    return Testing::ModelMfccFrame(x, _chain.winLen, _chain.fftSize, _chain.window, _chain.melIndex,
                                   _chain.melWeight, true);
  }

 private:
  EngineTestHost _host;
  EngineInitParam _block{};
  EngineRuntime* _runtime = nullptr;
  FtrParam _param{};
  MfccState _chain{};
  AqcFloatMfcc _mfcc{};
};

bool Compared(const Pair& p) {
  const double top = *std::max_element(p.floatLog, p.floatLog + 24);
  for (const double v : p.floatLog) {
    if (v <= 0.0 || v < top - kWithin30Db) return false;
  }
  return true;
}

struct Signal {
  std::string name;
  std::vector<int16_t> samples;
};

// `x` through 1 / (1 - 0.97 z^-1), the inverse of the pre-emphasis (so its
// spectrum reaches the channels flat), scaled to the peak.
std::vector<int16_t> Deemphasised(const std::vector<double>& x, double peakDbfs) {
  std::vector<double> y(x.size());
  double previous = 0.0;
  double top = 1e-9;
  for (size_t i = 0; i < x.size(); ++i) {
    previous = y[i] = x[i] + 0.97 * previous;
    top = std::max(top, std::abs(y[i]));
  }
  const double gain = 32767.0 * std::pow(10.0, peakDbfs / 20.0) / top;
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<int16_t>(std::lround(y[i] * gain));
  return out;
}

// A unit pulse every 16000 / f0 samples.
std::vector<double> PulseTrain(double f0, uint32_t samples) {
  std::vector<double> out(samples, 0.0);
  for (double t = 0.0; t < samples; t += 16000.0 / f0) out[static_cast<size_t>(t)] = 1.0;
  return out;
}

std::vector<double> Noise(uint32_t seed, uint32_t samples) {
  const std::vector<int16_t> w = Testing::WhiteNoise(seed, -6.0, samples);
  return std::vector<double>(w.begin(), w.end());
}

// Equal sines at the 24 channel peaks (phases spread), scaled to the peak.
std::vector<int16_t> ChannelComb(double peakDbfs, uint32_t samples) {
  const double lo = 1127.0 * std::log(1.0 + 60.0 / 700.0);
  const double hi = 1127.0 * std::log(1.0 + 8000.0 / 700.0);
  std::vector<double> x(samples, 0.0);
  for (int j = 1; j <= 24; ++j) {
    const double hz = 700.0 * (std::exp((lo + j * (hi - lo) / 25.0) / 1127.0) - 1.0);
    for (uint32_t i = 0; i < samples; ++i) x[i] += std::sin(2.0 * kPi * hz * i / 16000.0 + 0.7 * j * j);
  }
  double top = 1e-9;
  for (const double v : x) top = std::max(top, std::abs(v));
  const double gain = 32767.0 * std::pow(10.0, peakDbfs / 20.0) / top;
  std::vector<int16_t> out(samples);
  for (uint32_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::lround(x[i] * gain));
  return out;
}

std::vector<Signal> Signals() {
  std::vector<Signal> out;
  for (const std::string& name : Testing::SpeechFixtureNames()) {
    std::vector<int16_t> speech = Testing::ReadSpeechFixture(name);
    EXPECT_FALSE(speech.empty()) << name;
    out.push_back({name, speech});
    out.push_back({name + " at -1 dBFS", Testing::ScaleToPeak(speech, -1.0)});
    out.push_back({name + " at -30 dBFS", Testing::ScaleToPeak(speech, -30.0)});
  }
  for (const double level : {-1.0, -20.0, -40.0}) {
    const std::string at = " at " + std::to_string(static_cast<int>(level)) + " dBFS";
    out.push_back({"pulses 120 Hz" + at, Deemphasised(PulseTrain(120.0, 8000), level)});
    out.push_back({"pulses 210 Hz" + at, Deemphasised(PulseTrain(210.0, 8000), level)});
    out.push_back({"channel comb" + at, ChannelComb(level, 8000)});
    out.push_back({"noise" + at, Deemphasised(Noise(11, 8000), level)});
  }
  return out;
}

// The front-end itself takes the text.
TEST(AqcFloatMfccChain, TheChainTextIsAFrontEndText) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  FtrGlobal* global = nullptr;
  ASSERT_EQ(FtrInitialize(&global, &block, kChainText), 0);
  EXPECT_EQ(global->param.chain.bandIndex, kBand60To8000);
  EXPECT_EQ(global->param.chain.windowSamples, kFrame);
  EXPECT_EQ(global->param.chain.usePower, 1);
  EXPECT_EQ(global->param.chain.lifterType, 0);
  EXPECT_EQ(global->param.chain.warpIndex, 12);
  EXPECT_EQ(FtrUninitialize(global), 0);
}

struct Worst {
  double value = 0.0;
  std::string where;
  uint32_t coefficient = 0;  // 1..12, 0 for c0
  const Pair* pair = nullptr;
};

void Note(Worst* w, double d, const std::string& where, uint32_t coefficient, const Pair& p) {
  if (d <= w->value) return;
  *w = {d, where, coefficient, &p};
}

TEST(AqcFloatMfccChain, CepstraAndC0AgreeOnFramesWithin30Db) {
  Rig rig;
  ASSERT_EQ(rig.Chain().winLen, kFrame);
  ASSERT_EQ(rig.Chain().shift, kHop);
  struct Run {
    std::string name;
    std::vector<Pair> frames;
    uint32_t all = 0;
  };
  std::vector<Run> runs;
  double c0Sum = 0.0;
  uint32_t compared = 0;
  const std::vector<Signal> signals = Signals();
  for (const Signal& s : signals) {
    Run run{s.name, {}, 0};
    for (size_t start = 0; start + kFrame <= s.samples.size(); start += kHop) {
      Pair p = rig.Run(&s.samples[start]);
      p.frame = start / kHop;
      ++run.all;
      if (!Compared(p)) continue;
      c0Sum += p.fixedC0 - p.floatC0;
      run.frames.push_back(p);
    }
    compared += static_cast<uint32_t>(run.frames.size());
    runs.push_back(std::move(run));
  }
  ASSERT_GT(compared, 0u);
  const double offset = c0Sum / compared;
  std::printf("[ offset   ] c0: %.5f nat over %u frames\n", offset, compared);

  Worst cep, c0;
  for (const Run& run : runs) {
    Worst runCep, runC0;
    for (const Pair& p : run.frames) {
      const std::string where = run.name + " frame " + std::to_string(p.frame);
      for (uint32_t n = 1; n <= 12; ++n) {
        const double d = std::abs(p.fixedCep[n - 1] - p.floatCep[n - 1]);
        Note(&runCep, d, where, n, p);
      }
      Note(&runC0, std::abs(p.fixedC0 - offset - p.floatC0), where, 0, p);
    }
    std::printf("[ run      ] %-28s %3zu of %3u frames, c1-c12 %.4f, c0 %.4f nat\n", run.name.c_str(),
                run.frames.size(), run.all, runCep.value, runC0.value);
    if (runCep.value > cep.value) cep = runCep;
    if (runC0.value > c0.value) c0 = runC0;
  }
  ASSERT_NE(cep.pair, nullptr);
  ASSERT_NE(c0.pair, nullptr);
  // The double model of the chain's formulas beside the float MFCC on the
  // two worst frames: what the design differences alone account for.
  const Testing::ModelFrame cepModel = rig.Model(cep.pair->samples);
  const Testing::ModelFrame c0Model = rig.Model(c0.pair->samples);
  std::printf("[ worst    ] c%u %.4f nat (%s; double model of the chain less float %+.4f)\n", cep.coefficient,
              cep.value, cep.where.c_str(),
              cepModel.cepstrum[cep.coefficient - 1] - cep.pair->floatCep[cep.coefficient - 1]);
  std::printf("[ worst    ] c0 %.4f nat after the offset (%s; double model of the chain less float %+.4f)\n",
              c0.value, c0.where.c_str(), c0Model.c0 - c0.pair->floatC0);
  EXPECT_LE(cep.value, 0.05) << cep.where << " c" << cep.coefficient;
  EXPECT_LE(c0.value, 0.1) << c0.where;
}

}  // namespace
}  // namespace Corvane::Engines
