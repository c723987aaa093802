// The double-threshold detector: its frame energy bit for bit against a
// 64-bit model and within rounding of double precision, the threshold rule
// against a reference computed here (including loud backgrounds where 32-bit
// products wrap, and levels at the rule's poles), the onset, confirmation
// and pause rules as tables on signals whose energies are known by
// construction, confirm's codes, and its memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadDetector.h"
#include "engines/vad/VadDoubleThreshold.h"
#include "engines/vad/VadDoubleThresholdInternal.h"
#include "engines/vad/VadParam.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The energy's steps in 64 bits: mean truncated toward zero, the first
// sample left out, each square rounded to 1024ths, halved at 16 kHz, + 390.
int32_t ModelEnergy(const std::vector<int16_t>& x, int32_t rateHz) {
  int64_t sum = 0;
  for (int16_t v : x) sum += v;
  const int64_t mean = sum / static_cast<int64_t>(x.size());
  int64_t e = 0;
  for (size_t i = 1; i < x.size(); ++i) e += ((x[i] - mean) * (x[i] - mean) + 512) / 1024;
  if (rateHz == 16000) e /= 2;
  return Saturate(e + 390);
}

int32_t FrameSamples(int32_t rateHz) { return rateHz == 16000 ? 400 : 200; }

// +a, -a, +a, ...: mean 0 over an even frame, so every sample after the
// first adds (a^2 + 512) >> 10.
std::vector<int16_t> Alternating(int32_t rateHz, int16_t a) {
  std::vector<int16_t> x(FrameSamples(rateHz));
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(i % 2 == 0 ? a : -a);
  return x;
}
int32_t AlternatingEnergy(int32_t rateHz, int32_t a) {
  const int64_t e = int64_t{FrameSamples(rateHz) - 1} * ((int64_t{a} * a + 512) / 1024);
  return Saturate((rateHz == 16000 ? e / 2 : e) + 390);
}

// The threshold rule, with l = floor(256 ln(1024 N)) from double precision.
// The fixed-point logarithm lies up to 0.26 units of l below the exact
// value (and 0.005 above), so levels whose l falls that close to an integer
// are ambiguous and left out of comparisons.
struct Reference {
  bool ambiguous;
  int32_t speech, pause, confirm;
};
Reference ReferenceRule(int64_t level) {
  const double x = (std::log(static_cast<double>(level)) * 4194304.0 + 29072700.0) / 16384.0;
  const double frac = x - std::floor(x);
  const int64_t l = static_cast<int64_t>(std::floor(x));
  auto rule = [&](int64_t factor, int64_t divisor) {
    // A divisor at or below 0 (the curve's pole) holds the threshold at the
    // top: no frame exceeds it.
    if (divisor <= 0) return INT32_MAX;
    return Saturate(factor * level / divisor * 256);
  };
  Reference r{};
  r.ambiguous = frac < 0.27 || frac > 0.99;
  r.speech = rule(60, l - 1024);
  r.pause = l - 1024 <= 0 || l - 2816 <= 0 ? INT32_MAX : rule(1200, (l - 1024) * (l - 2816) / 256);
  r.confirm = l - 1024 <= 0 || l - 2560 <= 0 ? INT32_MAX : rule(1300, (l - 1024) * (l - 2560) / 256);
  return r;
}

TEST(VadDtFrameEnergy, KnownFramesAndTheModelOfItsSteps) {
  struct Case {
    std::string name;
    int32_t rateHz;
    std::vector<int16_t> frame;
    int32_t energy;  // by construction
  };
  std::vector<Case> cases;
  for (int32_t rate : {8000, 16000}) {
    const int32_t n = FrameSamples(rate);
    cases.push_back({"digital silence", rate, std::vector<int16_t>(n, 0), 390});
    cases.push_back({"constant offset", rate, std::vector<int16_t>(n, -20000), 390});
    for (int16_t a : {1, 22, 23, 160, 1000, 8000, 32767}) {
      cases.push_back({"alternating " + std::to_string(a), rate, Alternating(rate, a), AlternatingEnergy(rate, a)});
    }
    // The first sample counts in the mean only: a spike there leaves only
    // the other samples' offset from the mean (32767 / n, truncated).
    std::vector<int16_t> spikeFirst(n, 0);
    spikeFirst[0] = INT16_MAX;
    const int64_t mean = INT16_MAX / n;
    const int64_t onlyOffset = int64_t{n - 1} * ((mean * mean + 512) / 1024);
    cases.push_back({"spike on the first sample", rate, spikeFirst,
                     Saturate((rate == 16000 ? onlyOffset / 2 : onlyOffset) + 390)});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(VadDtFrameEnergy(c.frame.data(), FrameSamples(c.rateHz), c.rateHz), c.energy)
        << c.name << " at " << c.rateHz;
    EXPECT_EQ(ModelEnergy(c.frame, c.rateHz), c.energy) << c.name << " at " << c.rateHz;
  }
}

// Frames far from their mean: (x - mean)^2 passes 2^31 (65535^2 at most).
TEST(VadDtFrameEnergy, FramesFarFromTheirMeanDoNotWrap) {
  for (int32_t rate : {8000, 16000}) {
    const int32_t n = FrameSamples(rate);
    for (int32_t high : {1, 10, n / 2}) {
      std::vector<int16_t> x(n, INT16_MIN);
      for (int32_t i = 0; i < high; ++i) x[n - 1 - i] = INT16_MAX;
      const int32_t e = VadDtFrameEnergy(x.data(), n, rate);
      EXPECT_EQ(e, ModelEnergy(x, rate)) << rate << " " << high;
      EXPECT_GT(e, 390) << rate << " " << high;
    }
  }
}

// Noise: bit for bit against the model, and within rounding of the double
// value sum (x - mean)^2 / 1024 (halved at 16 kHz) + 390: half a unit per
// term, plus what the truncated mean moves (at most 2 |x[0] - mean| / 1024).
TEST(VadDtFrameEnergy, NoiseAgainstDoublePrecision) {
  std::mt19937 random(132);
  for (int32_t rate : {8000, 16000}) {
    const int32_t n = FrameSamples(rate);
    for (int32_t amplitude : {3, 100, 3000, 32767}) {
      std::uniform_int_distribution<int32_t> sample(-amplitude, std::min(amplitude, 32767));
      for (int32_t k = 0; k < 50; ++k) {
        std::vector<int16_t> x(n);
        for (int16_t& v : x) v = static_cast<int16_t>(sample(random) + (k % 5) * 1000 % (32768 - amplitude));
        const int32_t e = VadDtFrameEnergy(x.data(), n, rate);
        ASSERT_EQ(e, ModelEnergy(x, rate));
        double mean = 0;
        for (int16_t v : x) mean += v;
        mean /= n;
        double sum = 0;
        for (int32_t i = 1; i < n; ++i) sum += (x[i] - mean) * (x[i] - mean);
        const double halving = rate == 16000 ? 2.0 : 1.0;
        const double exact = sum / 1024.0 / halving + 390.0;
        const double bound = (0.5 * (n - 1) + 2.0 * 65536.0 / 1024.0) / halving + 1.0;
        ASSERT_NEAR(e, exact, bound) << rate << " amplitude " << amplitude;
      }
    }
  }
}

TEST(VadDtThresholds, DigitalSilenceLevel) {
  const Reference r = ReferenceRule(390);
  ASSERT_FALSE(r.ambiguous);
  const VadDtThresholds t = VadDtThresholdsForLevel(390);
  EXPECT_EQ(t.speech, r.speech);
  EXPECT_EQ(t.pause, r.pause);
  EXPECT_EQ(t.confirm, r.confirm);
  // l = 3301: 60 * 390 / 2277 = 10; 468000 / 4313 = 108; 507000 / 6590 = 76.
  EXPECT_EQ(t.speech, 2560);
  EXPECT_EQ(t.pause, 27648);
  EXPECT_EQ(t.confirm, 19456);
}

// Levels from the rule's poles up to the top of 32 bits. Above about 1.65
// million (a background near -21 dBFS) 1300 N no longer fits 32 bits; the
// thresholds still equal the 64-bit reference and hold at INT32_MAX where
// the result itself passes 2^31.
TEST(VadDtThresholds, EqualTheReferenceFromThePolesToTheTop) {
  std::vector<int64_t> levels = {1, 2, 10, 20, 21, 22, 40, 58, 59, 60, 100, 389, 390, 391};
  for (double v = 400; v < 2147483647.0; v *= 1.01) levels.push_back(static_cast<int64_t>(v));
  levels.push_back(INT32_MAX);
  int32_t compared = 0;
  int32_t wrapping = 0;
  bool saturated = false;
  for (int64_t level : levels) {
    const Reference r = ReferenceRule(level);
    if (r.ambiguous) continue;
    ++compared;
    const VadDtThresholds t = VadDtThresholdsForLevel(static_cast<int32_t>(level));
    ASSERT_EQ(t.speech, r.speech) << level;
    ASSERT_EQ(t.pause, r.pause) << level;
    ASSERT_EQ(t.confirm, r.confirm) << level;
    if (1300 * level > INT32_MAX) ++wrapping;
    saturated = saturated || t.speech == INT32_MAX;
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(wrapping, 100);
  EXPECT_TRUE(saturated);
}

TEST(VadDtThresholds, LevelsAtOrBelowAPoleHoldTheThresholdAtTheTop) {
  struct Case {
    int32_t level;
    bool pauseAtTop, confirmAtTop;
  };
  // l - 2816 <= 0 up to N = 58, l - 2560 <= 0 up to N = 21.
  const std::vector<Case> cases = {
      {-5, true, true}, {0, true, true}, {1, true, true}, {21, true, true},
      {22, true, false}, {58, true, false}, {59, false, false},
  };
  for (const Case& c : cases) {
    const VadDtThresholds t = VadDtThresholdsForLevel(c.level);
    EXPECT_EQ(t.pause == INT32_MAX, c.pauseAtTop) << c.level;
    EXPECT_EQ(t.confirm == INT32_MAX, c.confirmAtTop) << c.level;
    EXPECT_EQ(t.speech == INT32_MAX, c.level <= 0) << c.level;
  }
}

// A detector on a counting host, driven through the operation table.
class Detector {
 public:
  explicit Detector(int32_t rateHz = 16000) : _rate(rateHz) {
    EngineInitParam block = _host.Block();
    EXPECT_EQ(RtCreate(&_rt, &block, 0), 0);
    VadParam param{};
    param.sampleRateHz = static_cast<uint16_t>(rateHz);
    EXPECT_EQ(VadDoubleThresholdOps().create(&_state, &param, _rt), 0);
  }
  ~Detector() {
    VadDoubleThresholdOps().destroy(_state);
    RtDestroy(_rt);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
  }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  int16_t Step(int16_t amplitude) {
    const std::vector<int16_t> frame = Alternating(_rate, amplitude);
    int16_t result = -1;
    EXPECT_EQ(VadDoubleThresholdOps().step(_state, &result, &_position, frame.data(), kVadPhaseMore), 0);
    return result;
  }
  // One result per frame of `amplitudes`.
  std::vector<int16_t> Run(const std::vector<int16_t>& amplitudes) {
    std::vector<int16_t> results;
    for (int16_t a : amplitudes) {
      results.push_back(Step(a));
      positions.push_back(_position);
    }
    return results;
  }
  VadDoubleThreshold& Inside() { return *static_cast<VadDoubleThreshold*>(_state); }
  void* State() { return _state; }

  std::vector<int32_t> positions;

 private:
  EngineTestHost _host;
  EngineRuntime* _rt = nullptr;
  void* _state = nullptr;
  int32_t _rate;
  int32_t _position = 0;
};

// Amplitudes of alternating frames at 16 kHz and their energies against
// the thresholds of the silence level N = 390 (A = B 2560, P 27648,
// Dn 19456).
constexpr int16_t kSilent = 0;   // 390
constexpr int16_t kMid = 160;    // 5377: above A and B, below Dn and P
constexpr int16_t kLoud = 1000;  // 195301: above all

struct Signal {
  std::vector<int16_t> frames;
  Signal& Add(int16_t amplitude, int32_t count) {
    frames.insert(frames.end(), count, amplitude);
    return *this;
  }
  int32_t Size() const { return static_cast<int32_t>(frames.size()); }
};

int32_t FirstIndexOf(const std::vector<int16_t>& results, int16_t value) {
  const auto it = std::find(results.begin(), results.end(), value);
  return it == results.end() ? -1 : static_cast<int32_t>(it - results.begin());
}

TEST(VadDoubleThreshold, EnergiesOfTheTestSignalsLieWhereTheCasesNeedThem) {
  const VadDtThresholds t = VadDtThresholdsForLevel(390);
  EXPECT_EQ(AlternatingEnergy(16000, kSilent), 390);
  EXPECT_GT(AlternatingEnergy(16000, kMid), t.speech);
  EXPECT_LT(AlternatingEnergy(16000, kMid), std::min(t.confirm, t.pause));
  EXPECT_GT(AlternatingEnergy(16000, kLoud), std::max(t.confirm, t.pause));
}

TEST(VadDoubleThreshold, DigitalSilenceEstimatesTheFloorAndStaysSilent) {
  Detector detector;
  const std::vector<int16_t> first = detector.Run({kSilent, kSilent});
  EXPECT_EQ(detector.Inside().noiseLevel, 0);  // three frames needed
  detector.Run({kSilent});
  EXPECT_EQ(detector.Inside().noiseLevel, 390);
  const Reference r = ReferenceRule(390);
  EXPECT_EQ(detector.Inside().speechThreshold, r.speech);
  EXPECT_EQ(detector.Inside().onsetThreshold, r.speech);
  const std::vector<int16_t> results = detector.Run(Signal().Add(kSilent, 500).frames);
  for (int16_t r0 : first) EXPECT_EQ(r0, kVadStepNonSpeech);
  EXPECT_EQ(std::count(results.begin(), results.end(), kVadStepNonSpeech), 500);
  EXPECT_EQ(detector.Inside().noiseLevel, 390);
  // The engine's position never runs ahead of the frames measured.
  for (size_t i = 0; i < detector.positions.size(); ++i) {
    EXPECT_LE(detector.positions[i], static_cast<int32_t>(i + 1)) << i;
  }
}

TEST(VadDoubleThreshold, LevelIsTheTruncatedMeanOfThreeFrames) {
  Detector detector;
  detector.Run({kSilent, kMid, kLoud});
  const int64_t sum = int64_t{AlternatingEnergy(16000, kSilent)} + AlternatingEnergy(16000, kMid) +
                      AlternatingEnergy(16000, kLoud);
  ASSERT_NE(sum % 3, 0);
  ASSERT_FALSE(ReferenceRule(sum / 3).ambiguous);
  EXPECT_EQ(detector.Inside().noiseLevel, sum / 3);
  EXPECT_EQ(detector.Inside().speechThreshold, ReferenceRule(sum / 3).speech);
}

// 40 silent frames, then the pattern from frame F = 40, then silence. The
// onset needs more than 5 consecutive frames above B within 20; the
// confirmation more than 4 consecutive frames above Dn within the 20
// frames from the onset.
TEST(VadDoubleThreshold, OnsetAndConfirmationRuns) {
  constexpr int32_t F = 40;
  struct Case {
    const char* name;
    Signal pattern;
    int32_t firstOnset;   // frame index of the first result 1, -1 none
    int32_t firstSpeech;  // frame index of the first result 2, -1 none
  };
  const std::vector<Case> cases = {
      {"5 above B: no onset", Signal().Add(kMid, 5), -1, -1},
      {"5 and 5 above B, broken: no onset", Signal().Add(kMid, 5).Add(kSilent, 1).Add(kMid, 5), -1, -1},
      {"6 above B: onset, not confirmed", Signal().Add(kMid, 6), F + 5, -1},
      {"6 above B, 4 above Dn", Signal().Add(kMid, 6).Add(kLoud, 4), F + 5, -1},
      {"6 above B, 5 above Dn", Signal().Add(kMid, 6).Add(kLoud, 5), F + 5, F + 19},
      {"5 above Dn ending at the window's last frame",
       Signal().Add(kMid, 6).Add(kSilent, 9).Add(kLoud, 5), F + 5, F + 19},
      {"5 above Dn ending one frame past the window",
       Signal().Add(kMid, 6).Add(kSilent, 10).Add(kLoud, 5), F + 5, -1},
      {"loud from the start", Signal().Add(kLoud, 30), F + 5, F + 19},
  };
  for (const Case& c : cases) {
    Signal signal;
    signal.Add(kSilent, F);
    signal.frames.insert(signal.frames.end(), c.pattern.frames.begin(), c.pattern.frames.end());
    signal.Add(kSilent, 200);
    Detector detector;
    const std::vector<int16_t> results = detector.Run(signal.frames);
    EXPECT_EQ(FirstIndexOf(results, kVadStepCandidate), c.firstOnset) << c.name;
    EXPECT_EQ(FirstIndexOf(results, kVadStepSpeech), c.firstSpeech) << c.name;
    if (c.firstSpeech >= 0) {
      // Speech is decided from the onset on: the engine's position is the
      // frame after the onset's first frame.
      EXPECT_EQ(detector.positions[c.firstSpeech], F + 1) << c.name;
    }
  }
}

// 30 loud frames from F = 40 make speech; the pause begins at frame 70.
// Without a run of 4 frames above P, the segment closes 50 frames after the
// last loud frame's successor (result 4 at frame 120); a run of 4 above P
// inside the pause carries the speech on, and the close comes 50 frames
// after that run.
TEST(VadDoubleThreshold, PauseOfFiftyFramesEndsTheSpeech) {
  constexpr int32_t F = 40;
  struct Case {
    const char* name;
    Signal pause;
    int32_t firstClosed;
  };
  const std::vector<Case> cases = {
      {"silence", Signal(), F + 80},
      {"3 above P", Signal().Add(kSilent, 10).Add(kLoud, 3), F + 80},
      {"3 and 3 above P, broken", Signal().Add(kSilent, 10).Add(kLoud, 3).Add(kSilent, 1).Add(kLoud, 3), F + 80},
      {"10 above A, below P", Signal().Add(kSilent, 10).Add(kMid, 10), F + 80},
      {"4 above P", Signal().Add(kSilent, 10).Add(kLoud, 4), F + 30 + 10 + 4 + 50},
      {"4 above P late in the window", Signal().Add(kSilent, 45).Add(kLoud, 4), F + 30 + 45 + 4 + 50},
  };
  for (const Case& c : cases) {
    Signal signal;
    signal.Add(kSilent, F).Add(kLoud, 30);
    signal.frames.insert(signal.frames.end(), c.pause.frames.begin(), c.pause.frames.end());
    signal.Add(kSilent, 200);
    Detector detector;
    const std::vector<int16_t> results = detector.Run(signal.frames);
    EXPECT_EQ(FirstIndexOf(results, kVadStepPause), F + 30) << c.name;
    EXPECT_EQ(FirstIndexOf(results, kVadStepClosed), c.firstClosed) << c.name;
    // Between the confirmation and the close only speech and pause.
    for (int32_t i = F + 19; i < c.firstClosed && i < signal.Size(); ++i) {
      EXPECT_TRUE(results[i] == kVadStepSpeech || results[i] == kVadStepPause) << c.name << " frame " << i;
    }
    // No speech after the close: what lies above A in the pause may start
    // an onset again, but nothing there is confirmed.
    for (int32_t i = c.firstClosed; i < signal.Size(); ++i) {
      EXPECT_TRUE(results[i] == kVadStepClosed || results[i] == kVadStepCandidate ||
                  results[i] == kVadStepNonSpeech)
          << c.name << " frame " << i;
    }
  }
}

TEST(VadDoubleThreshold, ClosedSegmentRestartsOnTheNextBurst) {
  Signal signal;
  signal.Add(kSilent, 40).Add(kLoud, 30).Add(kSilent, 100).Add(kLoud, 30).Add(kSilent, 20);
  Detector detector;
  const std::vector<int16_t> results = detector.Run(signal.frames);
  EXPECT_EQ(results[169], kVadStepClosed);
  EXPECT_EQ(results[170 + 5], kVadStepCandidate);
  EXPECT_EQ(results[170 + 19], kVadStepSpeech);
}

// A background of alternating +-14000 (-7.4 dBFS): N = 38185887, where
// 60 N, 1200 N and 1300 N all pass 2^31 (1200 N and 1300 N do from about
// -21 dBFS on). The thresholds the detector sets at the estimate and at the
// onset equal the 64-bit reference, and a full-scale burst over that
// background is still found, confirmed and closed.
TEST(VadDoubleThreshold, LoudBackgroundGivesUnwrappedThresholds) {
  constexpr int16_t kBackground = 14000;
  const int32_t level = AlternatingEnergy(16000, kBackground);
  ASSERT_EQ(level, 38185887);
  const Reference r = ReferenceRule(level);
  ASSERT_FALSE(r.ambiguous);
  // What 32-bit products would give instead.
  const auto wrapped = [&](int32_t factor) { return static_cast<int32_t>(static_cast<uint32_t>(factor) * level); };
  for (int32_t factor : {60, 1200, 1300}) ASSERT_NE(int64_t{wrapped(factor)}, int64_t{factor} * level) << factor;
  ASSERT_GT(AlternatingEnergy(16000, INT16_MAX), std::max({r.speech, r.pause, r.confirm}));
  ASSERT_LT(level, r.speech);

  Detector detector;
  Signal signal;
  signal.Add(kBackground, 40).Add(INT16_MAX, 30).Add(kBackground, 100);
  std::vector<int16_t> results;
  bool onsetChecked = false;
  for (int16_t a : signal.frames) {
    results.push_back(detector.Step(a));
    if (results.size() == 3) {
      EXPECT_EQ(detector.Inside().noiseLevel, level);
      EXPECT_EQ(detector.Inside().speechThreshold, r.speech);
      EXPECT_EQ(detector.Inside().onsetThreshold, r.speech);
    }
    if (results.back() == kVadStepCandidate && !onsetChecked) {
      onsetChecked = true;
      EXPECT_EQ(detector.Inside().noiseLevel, level);
      EXPECT_EQ(detector.Inside().pauseThreshold, r.pause);
      EXPECT_EQ(detector.Inside().confirmThreshold, r.confirm);
    }
  }
  EXPECT_TRUE(onsetChecked);
  EXPECT_EQ(FirstIndexOf(results, kVadStepCandidate), 45);
  EXPECT_EQ(FirstIndexOf(results, kVadStepSpeech), 59);
  EXPECT_EQ(FirstIndexOf(results, kVadStepClosed), 120);
}

TEST(VadDoubleThreshold, ConfirmCodes) {
  struct Case {
    int16_t model;
    int32_t code;
    int32_t state;  // after, from speech with a level
    bool levelKept;
  };
  const std::vector<Case> cases = {
      {kVadModelRejected, 0, kVadStepNonSpeech, false},
      {kVadModelConfirmed, 0, kVadStepSpeech, true},
      {kVadModelDeciding, 0, kVadStepFrozen, true},
      {1, 3, kVadStepPause, true},
      {3, 3, kVadStepPause, true},
      {4, 3, kVadStepPause, true},
      {-1, 3, kVadStepPause, true},
      {6, 3, kVadStepPause, true},
  };
  for (const Case& c : cases) {
    Detector detector;
    // Into a pause: speech from frame 40, silent from 70.
    detector.Run(Signal().Add(kSilent, 40).Add(kLoud, 30).Add(kSilent, 5).frames);
    ASSERT_EQ(detector.Inside().state, kVadStepPause);
    EXPECT_EQ(VadDoubleThresholdOps().confirm(detector.State(), c.model), c.code) << c.model;
    EXPECT_EQ(detector.Inside().state, c.state) << c.model;
    EXPECT_EQ(detector.Inside().noiseLevel != 0, c.levelKept) << c.model;
  }
  EXPECT_EQ(VadDoubleThresholdOps().confirm(nullptr, kVadModelConfirmed), 3);
}

// Frozen in speech, the machine stores energies but decides nothing; once
// confirmed it walks on through what was stored: the pause that began at
// frame 70 closes at frame 120 as it would have without the freeze.
TEST(VadDoubleThreshold, FrozenWaitsForTheModel) {
  Detector detector;
  detector.Run(Signal().Add(kSilent, 40).Add(kLoud, 30).frames);
  ASSERT_EQ(detector.Inside().state, kVadStepSpeech);
  ASSERT_EQ(VadDoubleThresholdOps().confirm(detector.State(), kVadModelDeciding), 0);
  const int32_t q = detector.Inside().decidePosition;
  const int32_t position = detector.positions.back();
  const std::vector<int16_t> frozen = detector.Run(Signal().Add(kSilent, 10).frames);
  for (int16_t r : frozen) EXPECT_EQ(r, kVadStepFrozen);
  EXPECT_EQ(detector.Inside().decidePosition, q);
  EXPECT_EQ(q, 70);
  EXPECT_EQ(detector.positions.back(), position);
  EXPECT_EQ(detector.Inside().storedFrames, 80);
  ASSERT_EQ(VadDoubleThresholdOps().confirm(detector.State(), kVadModelConfirmed), 0);
  const std::vector<int16_t> after = detector.Run(Signal().Add(kSilent, 60).frames);
  EXPECT_EQ(after[0], kVadStepPause);
  EXPECT_EQ(FirstIndexOf(after, kVadStepClosed), 120 - 80);
}

TEST(VadDoubleThreshold, StepRefusesNullArguments) {
  Detector detector;
  const std::vector<int16_t> frame = Alternating(16000, 0);
  int16_t result = 9;
  int32_t position = 0;
  const VadDetectorOps& ops = VadDoubleThresholdOps();
  EXPECT_EQ(ops.step(detector.State(), &result, &position, nullptr, kVadPhaseMore), 3);
  EXPECT_EQ(ops.step(nullptr, &result, &position, frame.data(), kVadPhaseMore), 3);
  EXPECT_EQ(ops.step(detector.State(), nullptr, &position, frame.data(), kVadPhaseMore), 3);
  EXPECT_EQ(ops.step(detector.State(), &result, nullptr, frame.data(), kVadPhaseMore), 3);
  EXPECT_EQ(result, 9);
  EXPECT_EQ(detector.Inside().storedFrames, 0);
}

TEST(VadDoubleThreshold, BothResetEntriesClearEverything) {
  for (bool second : {false, true}) {
    Detector detector;
    detector.Run(Signal().Add(kSilent, 40).Add(kLoud, 30).Add(kSilent, 5).frames);
    const VadDetectorOps& ops = VadDoubleThresholdOps();
    EXPECT_EQ((second ? ops.resetAgain : ops.reset)(detector.State()), 0);
    const VadDoubleThreshold& dt = detector.Inside();
    EXPECT_EQ(dt.historyLength, 400);
    for (int32_t i = 0; i < 400; ++i) ASSERT_EQ(dt.energies[i], 0) << i;
    const std::vector<int32_t> fields = {dt.decidePosition, dt.storedFrames, dt.onsetPosition, dt.speechEnd,
                                         dt.searchStart,    dt.noiseLevel,   dt.speechThreshold, dt.onsetThreshold,
                                         dt.pauseThreshold, dt.confirmThreshold, dt.state};
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i], 0) << "field " << i;
    EXPECT_EQ(dt.frameSamples, 400);
    // And it runs as new: the same signal gives the same results.
    EXPECT_EQ(FirstIndexOf(detector.Run(Signal().Add(kSilent, 40).Add(kLoud, 30).frames), kVadStepSpeech), 59);
  }
  EXPECT_EQ(VadDoubleThresholdOps().reset(nullptr), 3);
}

TEST(VadDoubleThreshold, EightKilohertzFramesMeasureLikeSixteen) {
  Detector detector(8000);
  EXPECT_EQ(detector.Inside().frameSamples, 200);
  const std::vector<int16_t> results =
      detector.Run(Signal().Add(kSilent, 40).Add(kLoud, 30).Add(kSilent, 100).frames);
  EXPECT_EQ(detector.Inside().noiseLevel, 390);  // estimated afresh after the close
  EXPECT_EQ(FirstIndexOf(results, kVadStepSpeech), 59);
  EXPECT_EQ(FirstIndexOf(results, kVadStepClosed), 120);
}

TEST(VadDoubleThresholdCreate, RatesNullsAndMemory) {
  struct Case {
    uint16_t rate;
    int32_t code;
  };
  for (const Case& c : std::vector<Case>{{8000, 0}, {16000, 0}, {11025, 3}, {0, 3}, {48000, 3}}) {
    EngineTestHost host;
    EngineInitParam block = host.Block();
    EngineRuntime* rt = nullptr;
    ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
    const int64_t before = host.OutstandingBlocks();
    VadParam param{};
    param.sampleRateHz = c.rate;
    void* state = nullptr;
    EXPECT_EQ(VadDoubleThresholdOps().create(&state, &param, rt), c.code) << c.rate;
    EXPECT_EQ(state != nullptr, c.code == 0) << c.rate;
    VadDoubleThresholdOps().destroy(state);
    EXPECT_EQ(host.OutstandingBlocks(), before) << c.rate;
    RtDestroy(rt);
    EXPECT_EQ(host.OutstandingBlocks(), 0) << c.rate;
  }
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* rt = nullptr;
  ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
  VadParam param{};
  param.sampleRateHz = 16000;
  void* state = nullptr;
  EXPECT_EQ(VadDoubleThresholdCreate(nullptr, &param, rt), 3);
  EXPECT_EQ(VadDoubleThresholdCreate(&state, nullptr, rt), 3);
  EXPECT_EQ(VadDoubleThresholdCreate(&state, &param, nullptr), 3);
  VadDoubleThresholdDestroy(nullptr);
  RtDestroy(rt);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

// The k-th allocation of create fails, for k = 1, 2, ... until create
// succeeds: 7 each time, nothing outstanding, no handle.
TEST(VadDoubleThresholdCreate, FailAtKGivesNoMemoryWithoutALeak) {
  int32_t failures = 0;
  for (int64_t k = 1; k < 10; ++k) {
    EngineTestHost host;
    EngineInitParam block = host.Block();
    EngineRuntime* rt = nullptr;
    ASSERT_EQ(RtCreate(&rt, &block, 0), 0);
    const int64_t before = host.OutstandingBlocks();
    host.FailAllocationAt(host.AllocationCalls() + k);
    VadParam param{};
    param.sampleRateHz = 16000;
    void* state = nullptr;
    const int32_t code = VadDoubleThresholdOps().create(&state, &param, rt);
    if (code == 0) {
      EXPECT_NE(state, nullptr);
      // The history is the 1600-byte block.
      EXPECT_GE(host.RequestedSizes().back(), 1600u);
      VadDoubleThresholdOps().destroy(state);
      EXPECT_EQ(host.OutstandingBlocks(), before);
      RtDestroy(rt);
      EXPECT_EQ(host.OutstandingBlocks(), 0);
      break;
    }
    ++failures;
    EXPECT_EQ(code, 7) << k;
    EXPECT_EQ(state, nullptr) << k;
    EXPECT_EQ(host.OutstandingBlocks(), before) << k;
    RtDestroy(rt);
    EXPECT_EQ(host.OutstandingBlocks(), 0) << k;
  }
  EXPECT_EQ(failures, 2);
}

}  // namespace
}  // namespace Corvane::Engines
