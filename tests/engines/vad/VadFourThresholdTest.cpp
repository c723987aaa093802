// The four-threshold speech detector: its frame energy against double
// precision and against an integer model of the steps, the threshold set-up
// against hand-derived values and an integer model, the segment rules on
// signals whose energies are known by construction, the model confirmation,
// the anchor that may not lag the energy store, and its memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "engines/features/FeatureTables.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/FixLog.h"
#include "engines/vad/VadDetector.h"
#include "engines/vad/VadFourThreshold.h"
#include "engines/vad/VadFourThresholdInternal.h"
#include "engines/vad/VadParam.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Frame = std::vector<int16_t>;

constexpr double kFloorEnergy = 614400.0;  // 2400 x 256
constexpr int32_t kQ11PerDb = 2048;
constexpr double kPi = 3.14159265358979323846;

uint16_t SamplesOf(uint16_t rateHz) { return rateHz == 16000 ? 400 : 200; }
int32_t ShiftOf(uint16_t rateHz) { return rateHz == 16000 ? 320 : 160; }

int16_t Clamp16(double v) {
  const double r = std::round(v);
  return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, r)));
}

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// ---------------------------------------------------------------------------
// Models of the frame energy.

// The steps as defined: rounded mean, ((x - mean) >> 2)^2 + 8 each >> 4, plus
// 2400, then ln(256 E) in Q22 to Q7 nats to Q11 dB. Shifts of negative values
// are written as floor divisions.
int32_t ModelEnergyQ11(const Frame& x) {
  const int64_t n = static_cast<int64_t>(x.size());
  int64_t sum = 0;
  for (int16_t v : x) sum += v;
  const int64_t mean = (sum + n / 2) / n;  // truncated toward zero
  int64_t acc = 0;
  for (int16_t v : x) {
    const int64_t t = FloorDiv(v - mean, 4);
    acc += (t * t + 8) / 16;
  }
  const int64_t e = acc + 2400;
  EXPECT_LT(e, int64_t{1} << 31);  // no 16-bit frame of 400 samples gets near
  const int64_t lnQ22 = RtFixLog(static_cast<uint32_t>(e), -8);
  const int64_t lnQ7 = FloorDiv(lnQ22 + 17408, 32768);
  return static_cast<int32_t>(FloorDiv(lnQ7 * 142310 + 1024, 2048));
}

// 10 log10(sum (x - mean)^2 + 614400) x 2048 with the exact mean.
double ReferenceEnergyQ11(const Frame& x) {
  double mean = 0.0;
  for (int16_t v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double sum = 0.0;
  for (int16_t v : x) sum += (v - mean) * (v - mean);
  return 10.0 * std::log10(sum + kFloorEnergy) * kQ11PerDb;
}

// ---------------------------------------------------------------------------
// Signals.

Frame Sine(uint16_t samples, double amplitude, double period, double dc = 0.0, double phase = 0.3) {
  Frame f(samples);
  for (uint16_t i = 0; i < samples; ++i) {
    f[i] = Clamp16(dc + amplitude * std::sin(2.0 * kPi * i / period + phase));
  }
  return f;
}

Frame Noise(uint16_t samples, double amplitude, uint32_t seed, double dc = 0.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  Frame f(samples);
  for (auto& v : f) v = Clamp16(dc + u(gen));
  return f;
}

Frame Constant(uint16_t samples, int16_t value) { return Frame(samples, value); }

// Every other sample at the other rail.
Frame Rails(uint16_t samples) {
  Frame f(samples);
  for (uint16_t i = 0; i < samples; ++i) f[i] = (i % 2 == 0) ? int16_t{32767} : int16_t{-32768};
  return f;
}

// One full-scale click in a frame that sits at the other rail.
Frame Click(uint16_t samples, int16_t rail, int16_t click, uint16_t at) {
  Frame f(samples, rail);
  f[at] = click;
  return f;
}

// A tone `db` above the energy floor: sum x^2 = 614400 (10^(db/10) - 1),
// a sine of period 20 samples (whole periods in a frame, mean 0).
Frame ToneAboveFloor(uint16_t samples, double db) {
  const double sum = kFloorEnergy * (std::pow(10.0, db / 10.0) - 1.0);
  return Sine(samples, std::sqrt(2.0 * sum / samples), 20.0, 0.0, 0.0);
}

// ---------------------------------------------------------------------------
// Frame energy.

struct EnergyCase {
  std::string name;
  Frame frame;
};

std::vector<EnergyCase> EnergyCases(uint16_t rate, bool small) {
  const uint16_t n = SamplesOf(rate);
  std::vector<EnergyCase> cases;
  if (!small) {
    for (double a : {256.0, 300.0, 1000.0, 4000.0, 12000.0, 32767.0}) {
      for (double period : {7.3, 20.0, 61.0}) {
        cases.push_back({"sine " + std::to_string(a) + "/" + std::to_string(period),
                         Sine(n, a, period)});
      }
      cases.push_back({"noise " + std::to_string(a), Noise(n, a, static_cast<uint32_t>(a) + 11)});
    }
    for (double dc : {-30000.0, -5000.0, 700.0, 20000.0}) {
      const double room = 32767.0 - std::abs(dc);
      for (double a : {256.0, std::min(2000.0, room), room}) {
        cases.push_back({"dc " + std::to_string(dc) + " sine " + std::to_string(a),
                         Sine(n, a, 13.0, dc)});
        cases.push_back({"dc " + std::to_string(dc) + " noise " + std::to_string(a),
                         Noise(n, a, 5, dc)});
      }
    }
    cases.push_back({"rails", Rails(n)});
    cases.push_back({"click up from the low rail", Click(n, -32768, 32767, 17)});
    cases.push_back({"click down from the high rail", Click(n, 32767, -32768, n - 1)});
    Frame half(n, -32768);
    std::fill(half.begin(), half.begin() + n / 2, int16_t{32767});
    cases.push_back({"half at each rail", half});
  } else {
    for (double a : {0.0, 1.0, 3.0, 16.0, 50.0, 100.0, 180.0, 255.0}) {
      cases.push_back({"small sine " + std::to_string(a), Sine(n, a, 20.0)});
      cases.push_back({"small noise " + std::to_string(a), Noise(n, a, 3)});
      cases.push_back({"small noise on dc " + std::to_string(a), Noise(n, a, 9, -12345.0)});
    }
    cases.push_back({"digital silence", Constant(n, 0)});
    cases.push_back({"dc only", Constant(n, 32767)});
  }
  return cases;
}

TEST(VadFourEnergy, WithinBoundOfDoublePrecision) {
  struct Band {
    bool small;
    double bound;  // Q11
  };
  // From 256 up: the Q7 nat step (+-37) and the logarithm (<= 9). Below 256
  // the per-sample shifts bias small sums by up to 0.2 dB.
  for (const Band& band : {Band{false, 120.0}, Band{true, 450.0}}) {
    for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
      for (const EnergyCase& c : EnergyCases(rate, band.small)) {
        const int32_t got = VadFourFrameEnergyQ11(c.frame.data(), SamplesOf(rate));
        EXPECT_NEAR(got, ReferenceEnergyQ11(c.frame), band.bound) << c.name << " at " << rate;
      }
    }
  }
}

TEST(VadFourEnergy, BitExactAgainstIntegerModel) {
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    for (bool small : {false, true}) {
      for (const EnergyCase& c : EnergyCases(rate, small)) {
        EXPECT_EQ(VadFourFrameEnergyQ11(c.frame.data(), SamplesOf(rate)), ModelEnergyQ11(c.frame))
            << c.name << " at " << rate;
      }
    }
  }
  // Exact values: digital silence is the floor 10 log10(614400) dB.
  const Frame silence(200, 0);
  EXPECT_EQ(ModelEnergyQ11(silence), VadFourFrameEnergyQ11(silence.data(), 200));
  EXPECT_NEAR(VadFourFrameEnergyQ11(silence.data(), 200), ReferenceEnergyQ11(silence), 120.0);
}

// ---------------------------------------------------------------------------
// Fixture: one detector on a counting allocator.

class FourThresholdTest : public testing::Test {
 protected:
  void SetUp() override {
    EngineInitParam block = _host.Block();
    ASSERT_EQ(RtCreate(&_rt, &block, 0), 0);
    _baseline = _host.OutstandingBlocks();
  }
  void TearDown() override {
    Ops().destroy(_state);
    _state = nullptr;
    EXPECT_EQ(_host.OutstandingBlocks(), _baseline);
    RtDestroy(_rt);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
  }
  static const VadDetectorOps& Ops() { return VadFourThresholdOps(); }

  VadFourThreshold* Make(uint16_t rateHz) {
    Ops().destroy(_state);
    _state = nullptr;
    VadParam param{};
    param.sampleRateHz = rateHz;
    void* out = nullptr;
    EXPECT_EQ(Ops().create(&out, &param, _rt), 0);
    _state = out;
    _rate = rateHz;
    return Detector();
  }
  VadFourThreshold* Detector() { return static_cast<VadFourThreshold*>(_state); }

  struct StepOut {
    int16_t result;
    int32_t position;
  };
  StepOut Step(const Frame& frame, uint8_t phase = kVadPhaseMore) {
    StepOut out{-1, -12345};
    EXPECT_EQ(Ops().step(_state, &out.result, &out.position, frame.data(), phase), 0);
    return out;
  }

  uint16_t Samples() const { return SamplesOf(_rate); }

  EngineTestHost _host;
  EngineRuntime* _rt = nullptr;
  int64_t _baseline = 0;
  void* _state = nullptr;
  uint16_t _rate = 8000;
};

// Records every read of the energy store.
struct ReadLog {
  std::vector<int32_t> positions;
  int64_t outsideStore = 0;  // reads of frames not held (older than n - 1024, or >= n)
  int32_t firstOutside = -1;

  static void OnRead(void* user, int32_t position, int32_t stored) {
    auto* log = static_cast<ReadLog*>(user);
    log->positions.push_back(position);
    if (position < stored - kVadFourHistoryFrames || position >= stored || position < 0) {
      if (log->outsideStore == 0) log->firstOutside = position;
      ++log->outsideStore;
    }
  }
};

TEST_F(FourThresholdTest, StoredEnergyIsTheFrameEnergyAtBothRates) {
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    VadFourThreshold* s = Make(rate);
    int32_t k = 0;
    for (const EnergyCase& c : EnergyCases(rate, false)) {
      Step(c.frame);
      EXPECT_EQ(s->energyQ11[k % kVadFourHistoryFrames], ModelEnergyQ11(c.frame)) << c.name;
      ++k;
    }
    EXPECT_EQ(s->storedCount, k);
  }
}

// ---------------------------------------------------------------------------
// The first 50 frames.

TEST_F(FourThresholdTest, NoMachineStepBeforeFiftyFramesThenAllFiftyAtOnce) {
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    VadFourThreshold* s = Make(rate);
    ReadLog log;
    VadFourEnergyProbe probe{&ReadLog::OnRead, &log};
    s->energyProbe = &probe;
    // Loud, varying frames: a machine that ran early would move.
    for (int32_t k = 0; k < 49; ++k) {
      const StepOut out = Step(Noise(Samples(), 200.0 + 300.0 * (k % 7), 40 + k));
      EXPECT_EQ(out.result, kVadStepNonSpeech) << k;
      EXPECT_EQ(out.position, 0) << k;
      EXPECT_EQ(s->nextPosition, 0) << k;
      EXPECT_EQ(s->machine.thresholdsReadyFlag, 0) << k;
    }
    EXPECT_TRUE(log.positions.empty());
    // What the machine then decides depends on these energies; the segment
    // tables show r and D on the 50th frame of known signals.
    Step(Noise(Samples(), 500.0, 99));
    EXPECT_EQ(s->machine.thresholdsReadyFlag, -1);
    EXPECT_EQ(s->nextPosition, 50);
    std::vector<int32_t> seen = log.positions;
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 49);
    EXPECT_EQ(log.outsideStore, 0);
  }
}

// ---------------------------------------------------------------------------
// Thresholds.

TEST_F(FourThresholdTest, ConstantEnergyGivesTwoFiveThreeAndEightDbAboveTheMean) {
  struct Case {
    const char* name;
    uint16_t rate;
    Frame frame;
  };
  const std::vector<Case> cases = {
      {"digital silence 8k", 8000, Constant(200, 0)},
      {"digital silence 16k", 16000, Constant(400, 0)},
      {"dc 12000", 8000, Constant(200, 12000)},
      {"sine 3000 8k", 8000, Sine(200, 3000.0, 20.0)},
      {"sine 3000 16k", 16000, Sine(400, 3000.0, 20.0)},
      {"noise 900 on dc", 16000, Noise(400, 900.0, 7, -3000.0)},
  };
  for (const Case& c : cases) {
    VadFourThreshold* s = Make(c.rate);
    for (int32_t k = 0; k < 50; ++k) Step(c.frame);
    const int32_t m = ModelEnergyQ11(c.frame);
    const VadFourMachine& mc = s->machine;
    EXPECT_EQ(mc.meanQ11, m) << c.name;
    EXPECT_EQ(mc.lowCentreQ11, m) << c.name;
    EXPECT_EQ(mc.highCentreQ11, m) << c.name;
    EXPECT_EQ(mc.globalDeviationQ11, 0) << c.name;
    EXPECT_EQ(mc.withinDeviationQ11, 0) << c.name;
    EXPECT_EQ(mc.th0Q11, m + 2 * kQ11PerDb) << c.name;
    EXPECT_EQ(mc.th1Q11, m + 5 * kQ11PerDb) << c.name;
    EXPECT_EQ(mc.th2Q11, m + 3 * kQ11PerDb) << c.name;
    EXPECT_EQ(mc.th3Q11, m + 8 * kQ11PerDb) << c.name;
  }
}

// Two energy levels a < b, na and nb frames: the clusters are exactly a and
// b, the within deviation 0, and 2048 x MAD / sigma = 2048 x 2 sqrt(pq) for
// the shares p, q.
TEST_F(FourThresholdTest, TwoLevelsGiveTheCaseTheirSpreadAndDeviationSelect) {
  enum class Kind { kWide, kMidFromLow, kMidFromMean };
  struct Case {
    const char* name;
    int32_t lowFrames;
    double highDb;  // above the floor
    int32_t highFrames;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"30 dB apart, half each", 25, 30.0, 25, Kind::kWide},
      {"14 dB apart, 40/10", 40, 14.0, 10, Kind::kWide},
      {"4 dB apart, half each", 25, 4.0, 25, Kind::kMidFromLow},
      {"8 dB apart, 45/5", 45, 8.0, 5, Kind::kMidFromMean},
  };
  for (const Case& c : cases) {
    VadFourThreshold* s = Make(8000);
    const Frame low = Constant(200, 0);
    const Frame high = ToneAboveFloor(200, c.highDb);
    for (int32_t k = 0; k < c.lowFrames; ++k) Step(low);
    for (int32_t k = 0; k < c.highFrames; ++k) Step(high);
    const int32_t a = ModelEnergyQ11(low);
    const int32_t b = ModelEnergyQ11(high);
    const int32_t spread = b - a;
    const int64_t weighted = int64_t{c.lowFrames} * a + int64_t{c.highFrames} * b;
    const int32_t m = static_cast<int32_t>(weighted / 50);
    const VadFourMachine& mc = s->machine;
    EXPECT_EQ(mc.meanQ11, m) << c.name;
    EXPECT_EQ(mc.lowCentreQ11, a) << c.name;
    EXPECT_EQ(mc.highCentreQ11, b) << c.name;
    EXPECT_EQ(mc.withinDeviationQ11, 0) << c.name;
    const double p = c.lowFrames / 50.0;
    // Ideal D1 = 2048 x MAD / sigma. The gain g = 2^30 / (512 sqrt(v) x 50),
    // v = sigma^2 / 1024, is truncated to an integer (about 44 for a 30-dB
    // spread), which costs up to 1/g of D1; the square-root table (entries
    // 2^22 apart in v >= 2^30) and the shifts of the variance add less than
    // 0.4 %.
    const double ideal = 2048.0 * 2.0 * std::sqrt(p * (1.0 - p));
    const double sigma = spread * std::sqrt(p * (1.0 - p));
    const double gain = 1073741824.0 / (512.0 * (sigma / 32.0) * 50.0);
    EXPECT_NEAR(mc.globalDeviationQ11, ideal, ideal * (1.0 / gain + 0.004) + 2.0) << c.name;
    int32_t expected[4];
    switch (c.kind) {
      case Kind::kWide:
        ASSERT_GT(spread, 12 * kQ11PerDb) << c.name;
        expected[0] = a + ((spread * 205) >> 11);
        expected[1] = a + ((spread * 614) >> 11);
        expected[2] = a + ((spread * 410) >> 11);
        expected[3] = a + ((spread * 1229) >> 11);
        break;
      case Kind::kMidFromLow:
      case Kind::kMidFromMean: {
        ASSERT_LT(spread, 12 * kQ11PerDb) << c.name;
        const int32_t base = c.kind == Kind::kMidFromLow ? a : m;
        expected[0] = base + 1 * kQ11PerDb;
        expected[1] = base + 4 * kQ11PerDb;
        expected[2] = base + 2 * kQ11PerDb;
        expected[3] = base + 8 * kQ11PerDb;
        break;
      }
    }
    EXPECT_EQ(mc.th0Q11, expected[0]) << c.name;
    EXPECT_EQ(mc.th1Q11, expected[1]) << c.name;
    EXPECT_EQ(mc.th2Q11, expected[2]) << c.name;
    EXPECT_EQ(mc.th3Q11, expected[3]) << c.name;
  }
}

// Frames whose energy equals the global mean lie exactly between the first
// centres m - 205 and m + 205: they join the high cluster.
TEST_F(FourThresholdTest, ClusteringTieGoesToTheHighCentre) {
  const Frame low = Constant(200, 0);
  const int32_t a = ModelEnergyQ11(low);
  // Energies of tones, by energy: pick b and a middle level with
  // 2 mid = a + b, so that 20 x a, 10 x mid, 20 x b have the mean mid.
  std::vector<std::pair<int32_t, Frame>> tones;
  for (double amp = 20.0; amp < 4000.0; amp += 0.5) {
    Frame f = Sine(200, amp, 20.0, 0.0, 0.0);
    tones.emplace_back(ModelEnergyQ11(f), f);
  }
  const Frame* mid = nullptr;
  const Frame* high = nullptr;
  int32_t eMid = 0, eHigh = 0;
  for (const auto& [eb, fb] : tones) {
    if (eb - a < 20 * kQ11PerDb || (a + eb) % 2 != 0) continue;
    for (const auto& [em, fm] : tones) {
      if (2 * em == a + eb) {
        mid = &fm;
        high = &fb;
        eMid = em;
        eHigh = eb;
        break;
      }
    }
    if (mid != nullptr) break;
  }
  ASSERT_NE(mid, nullptr);
  VadFourThreshold* s = Make(8000);
  for (int32_t k = 0; k < 20; ++k) Step(low);
  for (int32_t k = 0; k < 10; ++k) Step(*mid);
  for (int32_t k = 0; k < 20; ++k) Step(*high);
  EXPECT_EQ(s->machine.meanQ11, eMid);
  // Round 1 puts the ties high: hi = (10 mid + 20 b) / 30, which is nearer
  // to mid than a is, so round 2 keeps them there.
  EXPECT_EQ(s->machine.lowCentreQ11, a);
  EXPECT_EQ(s->machine.highCentreQ11, (10 * eMid + 20 * eHigh) / 30);
}

// The set-up written again from its definition, for arbitrary energies.
struct InitModel {
  int32_t mean, lo, hi, d1, within, th[4];
};

InitModel ModelInit(const std::vector<int32_t>& e) {
  InitModel r{};
  int64_t sum = 0;
  for (int32_t v : e) sum += v;
  r.mean = static_cast<int32_t>(sum / 50);
  int64_t dev = 0, sq = 0;
  for (int32_t v : e) {
    dev += std::llabs(int64_t{v} - r.mean);
    const int64_t t = FloorDiv(int64_t{v} - r.mean, 8);
    sq += (t * t) / 16;
  }
  uint64_t v = static_cast<uint64_t>(sq / 50 + 1);
  int32_t h = 0;
  while (v < (uint64_t{1} << 30)) {  // two bits at a time
    v <<= 2;
    ++h;
  }
  const int64_t entry = FeatureTablesGet().sqrtQ15[(v - 0x3FE00001u) >> 22];
  const int64_t root = ((entry * 32768) >> h) / 32;
  const int64_t g = (int64_t{1} << 30) / (root * 50);
  int64_t lo = r.mean - 205, hi = r.mean + 205, w = 0;
  for (int32_t round = 0; round < 11; ++round) {
    int64_t sLo = 0, sHi = 0, nLo = 0, nHi = 0;
    w = 0;
    for (int32_t x : e) {
      const int64_t dl = std::llabs(x - lo), dh = std::llabs(x - hi);
      if (dh <= dl) {
        sHi += x, ++nHi, w += dh;
      } else {
        sLo += x, ++nLo, w += dl;
      }
    }
    const int64_t newLo = nLo ? sLo / nLo : r.mean, newHi = nHi ? sHi / nHi : r.mean;
    const bool same = newLo == lo && newHi == hi;
    lo = newLo;
    hi = newHi;
    if (same) break;
  }
  r.lo = static_cast<int32_t>(lo);
  r.hi = static_cast<int32_t>(hi);
  r.d1 = static_cast<int32_t>(FloorDiv(dev * g, 32768));
  r.within = static_cast<int32_t>(FloorDiv(w * g, 32768));
  const int64_t spread = hi - lo;
  if (r.d1 < r.within + 819 && spread < 14336) {
    const int32_t offs[4] = {4096, 10240, 6144, 16384};
    for (int32_t i = 0; i < 4; ++i) r.th[i] = r.mean + offs[i];
  } else if (r.d1 > r.within + 819 && spread > 24576) {
    const int64_t parts[4] = {205, 614, 410, 1229};
    for (int32_t i = 0; i < 4; ++i) r.th[i] = static_cast<int32_t>(lo + spread * parts[i] / 2048);
  } else {
    const int64_t base = r.mean <= lo + spread * 410 / 2048 ? r.mean : lo;
    const int32_t offs[4] = {2048, 8192, 4096, 16384};
    for (int32_t i = 0; i < 4; ++i) r.th[i] = static_cast<int32_t>(base + offs[i]);
  }
  return r;
}

TEST_F(FourThresholdTest, ThresholdsBitExactAgainstModelOnVariedEnergies) {
  struct Case {
    const char* name;
    uint16_t rate;
    std::vector<double> amplitudes;  // noise amplitude per frame
  };
  std::vector<Case> cases;
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> logAmp(0.0, std::log(30000.0));
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    Case wild{"log-uniform amplitudes", rate, {}};
    Case ramp{"ramp", rate, {}};
    Case three{"three levels", rate, {}};
    Case narrow{"narrow noise", rate, {}};
    for (int32_t k = 0; k < 50; ++k) {
      wild.amplitudes.push_back(std::exp(logAmp(gen)));
      ramp.amplitudes.push_back(10.0 + 600.0 * k);
      three.amplitudes.push_back(k % 3 == 0 ? 0.0 : (k % 3 == 1 ? 800.0 : 20000.0));
      narrow.amplitudes.push_back(1000.0 + 300.0 * std::sin(k * 0.7));
    }
    cases.push_back(wild);
    cases.push_back(ramp);
    cases.push_back(three);
    cases.push_back(narrow);
  }
  for (const Case& c : cases) {
    VadFourThreshold* s = Make(c.rate);
    std::vector<int32_t> energies;
    for (int32_t k = 0; k < 50; ++k) {
      const Frame f = Noise(Samples(), c.amplitudes[k], 100 + k);
      energies.push_back(ModelEnergyQ11(f));
      Step(f);
    }
    const InitModel want = ModelInit(energies);
    const VadFourMachine& mc = s->machine;
    EXPECT_EQ(mc.meanQ11, want.mean) << c.name << " " << c.rate;
    EXPECT_EQ(mc.lowCentreQ11, want.lo) << c.name << " " << c.rate;
    EXPECT_EQ(mc.highCentreQ11, want.hi) << c.name << " " << c.rate;
    EXPECT_EQ(mc.globalDeviationQ11, want.d1) << c.name << " " << c.rate;
    EXPECT_EQ(mc.withinDeviationQ11, want.within) << c.name << " " << c.rate;
    EXPECT_EQ(mc.th0Q11, want.th[0]) << c.name << " " << c.rate;
    EXPECT_EQ(mc.th1Q11, want.th[1]) << c.name << " " << c.rate;
    EXPECT_EQ(mc.th2Q11, want.th[2]) << c.name << " " << c.rate;
    EXPECT_EQ(mc.th3Q11, want.th[3]) << c.name << " " << c.rate;
    EXPECT_LT(mc.th0Q11, mc.th2Q11);
    EXPECT_LT(mc.th2Q11, mc.th1Q11);
    EXPECT_LT(mc.th1Q11, mc.th3Q11);
  }
}

// ---------------------------------------------------------------------------
// Segments. After 50 frames of digital silence (mean m, thresholds m + 2, 5,
// 3 and 8 dB) the levels below sit in the bands of the machine.

enum class Level { kSilence, kLow, kMid, kHigh, kLoud };

struct LevelRun {
  Level level;
  int32_t frames;
};

double DbOf(Level level) {
  switch (level) {
    case Level::kSilence:
      return 0.0;
    case Level::kLow:  // th0 .. th2
      return 2.5;
    case Level::kMid:  // th2 .. th1
      return 4.0;
    case Level::kHigh:  // th1 .. th3
      return 6.5;
    case Level::kLoud:  // above th3
      return 20.0;
  }
  return 0.0;
}

Frame LevelFrame(uint16_t samples, Level level) {
  return level == Level::kSilence ? Constant(samples, 0) : ToneAboveFloor(samples, DbOf(level));
}

// The level frames really are in their bands (by the energy model).
void ExpectLevelsInBands(uint16_t samples) {
  const int32_t m = ModelEnergyQ11(Constant(samples, 0));
  const int32_t th0 = m + 4096, th1 = m + 10240, th2 = m + 6144, th3 = m + 16384;
  const int32_t low = ModelEnergyQ11(LevelFrame(samples, Level::kLow));
  const int32_t mid = ModelEnergyQ11(LevelFrame(samples, Level::kMid));
  const int32_t high = ModelEnergyQ11(LevelFrame(samples, Level::kHigh));
  const int32_t loud = ModelEnergyQ11(LevelFrame(samples, Level::kLoud));
  EXPECT_TRUE(low >= th0 && low < th2) << samples;
  EXPECT_TRUE(mid >= th2 && mid < th1) << samples;
  EXPECT_TRUE(high >= th1 && high < th3) << samples;
  EXPECT_GE(loud, th3) << samples;
}

std::vector<Frame> Signal(uint16_t samples, const std::vector<LevelRun>& runs) {
  std::vector<Frame> frames;
  for (const LevelRun& run : runs) {
    const Frame f = LevelFrame(samples, run.level);
    for (int32_t k = 0; k < run.frames; ++k) frames.push_back(f);
  }
  return frames;
}

enum class At { kFixed, kFrame, kNext };  // D fixed, D = frame, D = frame + 1

struct Expect {
  int32_t first;
  int32_t last;
  int16_t result;
  At at;
  int32_t position;
};

std::vector<Expect> WithPrefix(std::vector<Expect> rest) {
  rest.insert(rest.begin(), Expect{0, 48, kVadStepNonSpeech, At::kFixed, 0});
  return rest;
}

struct Scenario {
  const char* name;
  std::vector<LevelRun> runs;
  std::vector<Expect> expect;
};

// Expectations follow the rules by hand; for a burst at frame 50 the machine
// moves 1->2 at 50 (d = 50), 2->3 at 51 (rise 50), 3->4 on the first lower
// frame and 4->1 on the next silent one.
std::vector<Scenario> Scenarios() {
  const int16_t r0 = kVadStepNonSpeech, r1 = kVadStepCandidate, r2 = kVadStepSpeech,
                r3 = kVadStepPause, r4 = kVadStepClosed;
  using L = Level;
  // Silence 50, loud 40, silence: at 70 (70 - rise >= 20, loud) the segment
  // begins at 50. 3->4 at 90, 4->1 at 91 (within 2): d = end = 92; closed at
  // 127 = 92 + 35. `after` follows from 128 on.
  const auto loudSegmentClosedAt127 = [=](std::vector<Expect> after) {
    std::vector<Expect> e = {{49, 69, r0, At::kNext, 0},   {70, 70, r1, At::kFixed, 50},
                             {71, 89, r2, At::kFrame, 0},  {90, 90, r3, At::kFixed, 89},
                             {91, 91, r2, At::kFixed, 92}, {92, 126, r3, At::kFixed, 92},
                             {127, 127, r4, At::kFixed, 92}};
    e.insert(e.end(), after.begin(), after.end());
    return WithPrefix(e);
  };
  return {
      // 4->1 at 56, fall - rise = 6 < 10: d = 56, nothing pending.
      {"high burst of 5 ignored",
       {{L::kSilence, 50}, {L::kHigh, 5}, {L::kSilence, 100}},
       WithPrefix({{49, 154, r0, At::kNext, 0}})},
      {"loud burst of 5 ignored",
       {{L::kSilence, 50}, {L::kLoud, 5}, {L::kSilence, 100}},
       WithPrefix({{49, 154, r0, At::kNext, 0}})},
      // 4->1 at 66, L = 16: pending 50..66, dropped at 101.
      {"high burst of 15 pending, no segment",
       {{L::kSilence, 50}, {L::kHigh, 15}, {L::kSilence, 200}},
       WithPrefix({{49, 264, r0, At::kNext, 0}})},
      // The second burst has no loud frame: the pending candidate is replaced,
      // never begun.
      {"pending candidate without a loud frame",
       {{L::kSilence, 50}, {L::kHigh, 15}, {L::kSilence, 2}, {L::kHigh, 30}, {L::kSilence, 100}},
       WithPrefix({{49, 196, r0, At::kNext, 0}})},
      // Pending 50..66; loud from 68 (1->2 at 68, 2->3 at 69); at 70,
      // 70 - 50 >= 20 with a loud frame: the segment begins at 50, d = end
      // = 70. High until 107: d = end = p. 3->4 at 108, 4->1 at 109: d = end
      // = 110. Closed at 145 = 110 + 35 with its end at 110.
      {"pending candidate begun by a loud burst",
       {{L::kSilence, 50}, {L::kHigh, 15}, {L::kSilence, 3}, {L::kLoud, 40}, {L::kSilence, 150}},
       WithPrefix({{49, 69, r0, At::kNext, 0},
                   {70, 70, r1, At::kFixed, 50},
                   {71, 107, r2, At::kFrame, 0},
                   {108, 108, r3, At::kFixed, 107},
                   {109, 109, r2, At::kFixed, 110},
                   {110, 144, r3, At::kFixed, 110},
                   {145, 145, r4, At::kFixed, 110},
                   {146, 257, r4, At::kNext, 0}})},
      {"loud run: segment, close 35 frames after d",
       {{L::kSilence, 50}, {L::kLoud, 40}, {L::kSilence, 100}},
       loudSegmentClosedAt127({{128, 189, r4, At::kNext, 0}})},
      // 3->4 at 90, mid until 94, 4->1 at 95 (5 after): d = end = 90 + 1;
      // closed at 126.
      {"slow fall: end one after the 3->4 position",
       {{L::kSilence, 50}, {L::kLoud, 40}, {L::kMid, 5}, {L::kSilence, 100}},
       WithPrefix({{49, 69, r0, At::kNext, 0},
                   {70, 70, r1, At::kFixed, 50},
                   {71, 89, r2, At::kFrame, 0},
                   {90, 94, r3, At::kFixed, 89},
                   {95, 95, r2, At::kFixed, 91},
                   {96, 125, r3, At::kFixed, 91},
                   {126, 126, r4, At::kFixed, 91},
                   {127, 194, r4, At::kNext, 0}})},
      // After a close the next segment begins at 200 (seen at 220). In the
      // closed output state the moving p gives D = p on that frame too.
      {"second segment after a close",
       {{L::kSilence, 50}, {L::kLoud, 40}, {L::kSilence, 110}, {L::kLoud, 40}, {L::kSilence, 100}},
       loudSegmentClosedAt127({{128, 219, r4, At::kNext, 0},
                               {220, 220, r1, At::kFixed, 221},
                               {221, 221, r2, At::kFixed, 221},
                               {222, 239, r2, At::kFrame, 0},
                               {240, 240, r3, At::kFixed, 239},
                               {241, 241, r2, At::kFixed, 242},
                               {242, 276, r3, At::kFixed, 242},
                               {277, 277, r4, At::kFixed, 242},
                               {278, 339, r4, At::kNext, 0}})},
  };
}

void ExpectSteps(const std::vector<Expect>& expect, int32_t frame, int16_t result, int32_t position,
                 const std::string& context) {
  for (const Expect& e : expect) {
    if (frame < e.first || frame > e.last) continue;
    const int32_t want =
        e.at == At::kFixed ? e.position : (e.at == At::kFrame ? frame : frame + 1);
    EXPECT_EQ(result, e.result) << context << " frame " << frame;
    EXPECT_EQ(position, want) << context << " frame " << frame;
    return;
  }
  ADD_FAILURE() << context << " frame " << frame << " has no expectation";
}

TEST_F(FourThresholdTest, SegmentRulesOnLevelRunsAtBothRatesAndAfterReset) {
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    ExpectLevelsInBands(SamplesOf(rate));
    for (const Scenario& sc : Scenarios()) {
      VadFourThreshold* s = Make(rate);
      const std::vector<Frame> frames = Signal(Samples(), sc.runs);
      // Twice: the second pass after a reset (through either entry) must see
      // the same stream afresh.
      for (int32_t pass = 0; pass < 3; ++pass) {
        const std::string context =
            std::string(sc.name) + " at " + std::to_string(rate) + " pass " + std::to_string(pass);
        for (size_t k = 0; k < frames.size(); ++k) {
          const StepOut out = Step(frames[k]);
          ExpectSteps(sc.expect, static_cast<int32_t>(k), out.result, out.position, context);
        }
        EXPECT_EQ(pass == 0 ? Ops().reset(s) : Ops().resetAgain(s), 0);
      }
    }
  }
}

TEST_F(FourThresholdTest, BurstsOfFiveAndFifteenLeaveTheirMarks) {
  using L = Level;
  // Five frames: no pending candidate at any step; d = 56 after the 4->1.
  {
    VadFourThreshold* s = Make(8000);
    const auto frames = Signal(200, {{L::kSilence, 50}, {L::kHigh, 5}, {L::kSilence, 100}});
    for (size_t k = 0; k < frames.size(); ++k) {
      Step(frames[k]);
      EXPECT_EQ(s->machine.pendingFlag, 0) << k;
      EXPECT_EQ(s->segment.end, 0) << k;
      if (k == 56) {
        EXPECT_EQ(s->anchor, 56);
      }
    }
  }
  // Fifteen frames: pending from 66 (start 50, end 66), d held at 50 by it,
  // dropped at 101 = 66 + 35 where d moves on.
  {
    VadFourThreshold* s = Make(8000);
    const auto frames = Signal(200, {{L::kSilence, 50}, {L::kHigh, 15}, {L::kSilence, 100}});
    for (size_t k = 0; k < frames.size(); ++k) {
      Step(frames[k]);
      const int32_t f = static_cast<int32_t>(k);
      if (f >= 66 && f <= 100) {
        EXPECT_EQ(s->machine.pendingFlag, -1) << f;
        EXPECT_EQ(s->machine.pendingStart, 50) << f;
        EXPECT_EQ(s->machine.pendingEnd, 66) << f;
        EXPECT_EQ(s->anchor, 50) << f;
      } else {
        EXPECT_EQ(s->machine.pendingFlag, 0) << f;
      }
      if (f == 101) {
        EXPECT_EQ(s->anchor, 101);
      }
      EXPECT_EQ(s->segment.end, 0) << f;
    }
    EXPECT_EQ(s->machine.loudFlag, 0);
  }
}

TEST_F(FourThresholdTest, CloseKeepsItsBookkeeping) {
  using L = Level;
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    VadFourThreshold* s = Make(rate);
    const auto frames = Signal(Samples(), {{L::kSilence, 50}, {L::kLoud, 40}, {L::kSilence, 100}});
    for (int32_t k = 0; k <= 127; ++k) Step(frames[k]);
    // Closed at 127 with d = 92: end 92, counter n - d + 1 = 37.
    EXPECT_EQ(s->segment.start, 50);
    EXPECT_EQ(s->segment.startBytes, int64_t{50} * ShiftOf(rate));
    EXPECT_EQ(s->segment.end, 92);
    EXPECT_EQ(s->segment.endBytes, int64_t{92} * ShiftOf(rate));
    EXPECT_EQ(s->segment.startedFlag, 0);
    EXPECT_EQ(s->segment.lengthCounter, 37);
    EXPECT_EQ(s->machine.segmentPhase, kVadFourSegmentClosed);
    EXPECT_EQ(s->machine.loudFlag, 0);
    Step(frames[128]);
    EXPECT_EQ(s->segment.lengthCounter, 38);
  }
}

// ---------------------------------------------------------------------------
// End of input.

TEST_F(FourThresholdTest, LastChunkClosesAnOpenSegmentAtD) {
  using L = Level;
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    VadFourThreshold* s = Make(rate);
    const auto frames = Signal(Samples(), {{L::kSilence, 50}, {L::kLoud, 31}});
    for (int32_t k = 0; k < 80; ++k) Step(frames[k]);
    ASSERT_EQ(s->machine.segmentPhase, kVadFourSegmentOpen);
    ASSERT_EQ(s->anchor, 79);
    const StepOut out = Step(frames[80], kVadPhaseLast);
    // x = min(d, n) = 79, which is the end already: reported as a pause.
    EXPECT_EQ(out.result, kVadStepPause);
    EXPECT_EQ(out.position, 79);
    EXPECT_EQ(s->machine.segmentPhase, kVadFourSegmentClosed);
    EXPECT_EQ(s->segment.end, 79);
    EXPECT_EQ(s->segment.endBytes, int64_t{79} * ShiftOf(rate));
    EXPECT_EQ(s->anchor, 79);
    EXPECT_EQ(s->nextPosition, 79);
    EXPECT_EQ(s->segment.lengthCounter, 81 - 79 + 1);
    EXPECT_EQ(s->machine.state, kVadFourStateLow);
  }
  // Before the thresholds exist the last chunk changes nothing but n.
  VadFourThreshold* s = Make(8000);
  for (int32_t k = 0; k < 10; ++k) {
    const StepOut out = Step(Constant(200, 0), kVadPhaseLast);
    EXPECT_EQ(out.result, kVadStepNonSpeech);
    EXPECT_EQ(out.position, 0);
  }
  EXPECT_EQ(s->storedCount, 10);
  EXPECT_EQ(s->machine.thresholdsReadyFlag, 0);
}

// ---------------------------------------------------------------------------
// Model confirmation.

TEST_F(FourThresholdTest, ModelDecisions) {
  using L = Level;
  struct Case {
    const char* name;
    int16_t decision;
    std::vector<LevelRun> runs;
    std::vector<Expect> after;  // frames from 73 on
  };
  const std::vector<Case> cases = {
      // Rejected: back to silence at once; the segment later closes at 70
      // without a change of its end, so nothing but 0 follows.
      {"rejected",
       kVadModelRejected,
       {{L::kSilence, 50}, {L::kLoud, 23}, {L::kSilence, 130}},
       {{73, 202, kVadStepNonSpeech, At::kNext, 0}}},
      // Confirmed: the machine resumes in state 3 with code 33.
      {"confirmed",
       kVadModelConfirmed,
       {{L::kSilence, 50}, {L::kLoud, 50}, {L::kSilence, 100}},
       {{73, 99, kVadStepSpeech, At::kFrame, 0},
        {100, 100, kVadStepPause, At::kFixed, 99},
        {101, 101, kVadStepSpeech, At::kFixed, 102},
        {102, 136, kVadStepPause, At::kFixed, 102},
        {137, 137, kVadStepClosed, At::kFixed, 102},
        {138, 199, kVadStepClosed, At::kNext, 0}}},
  };
  for (const Case& c : cases) {
    VadFourThreshold* s = Make(8000);
    const auto frames = Signal(200, c.runs);
    for (int32_t k = 0; k < 70; ++k) Step(frames[k]);
    StepOut out = Step(frames[70]);
    ASSERT_EQ(out.result, kVadStepCandidate) << c.name;
    ASSERT_EQ(out.position, 50) << c.name;
    // Deciding: frozen for two frames, the saved state kept from the first
    // call.
    EXPECT_EQ(Ops().confirm(s, kVadModelDeciding), 0);
    EXPECT_EQ(s->savedState, kVadFourStateHigh);
    EXPECT_EQ(s->savedCode, 33);
    for (int32_t k = 71; k <= 72; ++k) {
      out = Step(frames[k]);
      EXPECT_EQ(out.result, kVadStepFrozen) << c.name << " " << k;
      EXPECT_EQ(out.position, 70) << c.name << " " << k;
      EXPECT_EQ(s->machine.state, kVadFourStateFrozen);
      EXPECT_EQ(Ops().confirm(s, kVadModelDeciding), 0);
      EXPECT_EQ(s->savedState, kVadFourStateHigh);
    }
    EXPECT_EQ(Ops().confirm(s, c.decision), 0);
    EXPECT_EQ(s->freezeFlag, 0);
    for (size_t k = 73; k < frames.size(); ++k) {
      out = Step(frames[k]);
      ExpectSteps(c.after, static_cast<int32_t>(k), out.result, out.position, c.name);
    }
  }
}

TEST_F(FourThresholdTest, ConfirmRefusesOtherValuesAndNull) {
  VadFourThreshold* s = Make(8000);
  const int16_t others[] = {1, 3, 4, 6, -1, 32767};
  for (int16_t bad : others) {
    EXPECT_EQ(Ops().confirm(s, bad), 3) << bad;
    EXPECT_EQ(s->outputState, 0);
    EXPECT_EQ(s->machine.state, kVadFourStateLow);
    EXPECT_EQ(s->freezeFlag, 0);
  }
  EXPECT_EQ(Ops().confirm(nullptr, kVadModelConfirmed), 3);
}

// ---------------------------------------------------------------------------
// The anchor may not lag the energy store.

TEST_F(FourThresholdTest, SteadyToneBetweenTh1AndTh3RaisesTheAnchor) {
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    VadFourThreshold* s = Make(rate);
    ReadLog log;
    VadFourEnergyProbe probe{&ReadLog::OnRead, &log};
    s->energyProbe = &probe;
    const auto frames = Signal(Samples(), {{Level::kSilence, 50}, {Level::kHigh, 1200}});
    bool raised = false;
    for (size_t k = 0; k < frames.size(); ++k) {
      const int32_t f = static_cast<int32_t>(k);
      const StepOut out = Step(frames[k]);
      EXPECT_EQ(out.result, kVadStepNonSpeech) << f;
      EXPECT_EQ(out.position, f < 49 ? 0 : f + 1) << f;
      // 1->2 at 50 sets d = 50; the high run (codes 33, no loud frame, no
      // pending) leaves it there until it lags n by more than 1024.
      if (f >= 50) {
        EXPECT_EQ(s->anchor, std::max(50, f + 1 - kVadFourHistoryFrames)) << f;
      }
      raised = raised || s->anchor > 50;
      ASSERT_EQ(log.outsideStore, 0) << "frame " << f << " read " << log.firstOutside;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(s->machine.loudFlag, 0);
    EXPECT_EQ(s->segment.end, 0);
    EXPECT_EQ(s->machine.state, kVadFourStateHigh);
  }
}

// A segment held in state 4 (between th2 and th1) for 1100 frames: its d
// stays at the last high frame 79 while n runs on. Without the raise, the
// 4->1 at 1180 would set d = end = 80 + 1, and the close that follows would
// re-run the machine over frames 82.. long overwritten.
TEST_F(FourThresholdTest, HeldSegmentClosesWithinTheStore) {
  for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}}) {
    VadFourThreshold* s = Make(rate);
    ReadLog log;
    VadFourEnergyProbe probe{&ReadLog::OnRead, &log};
    s->energyProbe = &probe;
    const auto frames = Signal(Samples(), {{Level::kSilence, 50},
                                           {Level::kLoud, 30},
                                           {Level::kMid, 1100},
                                           {Level::kSilence, 100}});
    const std::vector<Expect> expect =
        WithPrefix({{49, 69, kVadStepNonSpeech, At::kNext, 0},
                    {70, 70, kVadStepCandidate, At::kFixed, 50},
                    {71, 79, kVadStepSpeech, At::kFrame, 0},
                    {80, 1102, kVadStepPause, At::kFixed, 79},
                    // n - d > 1024 from frame 1103: d = n - 1024 differs
                    // from the end, so the segment is reported closed.
                    {1103, 1103, kVadStepClosed, At::kFixed, 79},
                    {1104, 1279, kVadStepClosed, At::kNext, 0}});
    for (size_t k = 0; k < frames.size(); ++k) {
      const int32_t f = static_cast<int32_t>(k);
      const StepOut out = Step(frames[k]);
      ExpectSteps(expect, f, out.result, out.position, "held segment");
      EXPECT_GE(s->anchor, s->storedCount - kVadFourHistoryFrames) << f;
      ASSERT_EQ(log.outsideStore, 0) << "frame " << f << " read " << log.firstOutside;
      if (f == 1180) {
        EXPECT_EQ(s->segment.end, 81);
        EXPECT_EQ(s->anchor, 1181 - kVadFourHistoryFrames);
        EXPECT_EQ(s->machine.segmentPhase, kVadFourSegmentOpen);
      }
      if (f == 1181) {
        // Closed at the oldest frame held, 1182 - 1024.
        EXPECT_EQ(s->machine.segmentPhase, kVadFourSegmentClosed);
        EXPECT_EQ(s->segment.end, 158);
        EXPECT_EQ(s->segment.lengthCounter, 1182 - 158 + 1);
        // The re-run from 159 reached the frames just stored.
        EXPECT_EQ(s->nextPosition, 1182);
        EXPECT_EQ(log.positions.back(), 1181);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Create, destroy, memory.

TEST_F(FourThresholdTest, OpsTableOrder) {
  const VadDetectorOps& ops = Ops();
  EXPECT_EQ(ops.create, &VadFourThresholdCreate);
  EXPECT_EQ(ops.reset, &VadFourThresholdReset);
  EXPECT_EQ(ops.resetAgain, &VadFourThresholdReset);
  EXPECT_EQ(ops.step, &VadFourThresholdStep);
  EXPECT_EQ(ops.destroy, &VadFourThresholdDestroy);
  EXPECT_EQ(ops.confirm, &VadFourThresholdConfirm);
}

TEST_F(FourThresholdTest, CreateSetsFrameAndShiftByRateAndDestroyReturnsAll) {
  struct Case {
    uint16_t rate;
    uint16_t frameSamples;
    int32_t shiftBytes;
  };
  for (const Case& c : {Case{8000, 200, 160}, Case{16000, 400, 320}}) {
    VadParam param{};
    param.sampleRateHz = c.rate;
    param.shiftBytes = 1;  // not read: the rate decides
    void* out = nullptr;
    ASSERT_EQ(Ops().create(&out, &param, _rt), 0);
    EXPECT_EQ(_host.OutstandingBlocks(), _baseline + 2);
    auto* s = static_cast<VadFourThreshold*>(out);
    EXPECT_EQ(s->frameSamples, c.frameSamples);
    EXPECT_EQ(s->machine.shiftBytes, c.shiftBytes);
    EXPECT_EQ(s->owner, _rt);
    EXPECT_EQ(s->energyProbe, nullptr);
    EXPECT_EQ(s->machine.state, kVadFourStateLow);
    EXPECT_EQ(s->machine.pendingStart, -1);
    EXPECT_EQ(s->machine.last41, -1);
    Ops().destroy(out);
    EXPECT_EQ(_host.OutstandingBlocks(), _baseline);
  }
  Ops().destroy(nullptr);
}

TEST_F(FourThresholdTest, FailedAllocationGivesSevenOrElevenWithoutLeak) {
  struct Case {
    int64_t failAt;  // 1: the state, 2: the history
    int32_t result;
  };
  for (const Case& c : {Case{1, 7}, Case{2, kVadFourNoHistoryMemory}, Case{3, 0}}) {
    VadParam param{};
    param.sampleRateHz = 16000;
    _host.FailAllocationAt(_host.AllocationCalls() + c.failAt);
    void* out = reinterpret_cast<void*>(&param);  // must be overwritten
    EXPECT_EQ(Ops().create(&out, &param, _rt), c.result) << c.failAt;
    _host.FailAllocationAt(0);
    if (c.result != 0) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(_host.OutstandingBlocks(), _baseline) << c.failAt;
      EXPECT_FALSE(_host.UnknownFree());
    } else {
      Ops().destroy(out);
      EXPECT_EQ(_host.OutstandingBlocks(), _baseline);
    }
  }
}

TEST_F(FourThresholdTest, BadArgumentsGiveThree) {
  VadParam param{};
  void* out = nullptr;
  const int64_t calls = _host.AllocationCalls();
  for (uint16_t rate : {uint16_t{0}, uint16_t{11025}, uint16_t{44100}, uint16_t{8001}}) {
    param.sampleRateHz = rate;
    EXPECT_EQ(Ops().create(&out, &param, _rt), 3) << rate;
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(_host.AllocationCalls(), calls);  // refused before any allocation
  param.sampleRateHz = 8000;
  EXPECT_EQ(Ops().create(nullptr, &param, _rt), 3);
  EXPECT_EQ(Ops().create(&out, nullptr, _rt), 3);
  EXPECT_EQ(Ops().create(&out, &param, nullptr), 3);
  EXPECT_EQ(Ops().reset(nullptr), 3);
  EXPECT_EQ(Ops().resetAgain(nullptr), 3);

  VadFourThreshold* s = Make(8000);
  const Frame frame(200, 0);
  int16_t r = 9;
  int32_t d = 9;
  EXPECT_EQ(Ops().step(nullptr, &r, &d, frame.data(), kVadPhaseMore), 3);
  EXPECT_EQ(Ops().step(s, nullptr, &d, frame.data(), kVadPhaseMore), 3);
  EXPECT_EQ(Ops().step(s, &r, nullptr, frame.data(), kVadPhaseMore), 3);
  EXPECT_EQ(Ops().step(s, &r, &d, nullptr, kVadPhaseMore), 3);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(s->storedCount, 0);
}

}  // namespace
}  // namespace Corvane::Engines
