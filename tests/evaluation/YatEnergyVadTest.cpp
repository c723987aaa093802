// The energy endpoint detector: creation, reset and argument handling; the
// frame sequences whose decisions are worked out by hand (constant input,
// square-wave bursts, an onset that is never confirmed); an independent
// model of the decision steps run against it over random frame sequences,
// every field compared after every call; and the frame energy and the
// thresholds against 64-bit and double-precision definitions where 32-bit
// arithmetic would overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/frontend/YatEnergyVad.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalCoreInstance;

namespace {

using Frame = std::array<int16_t, 400>;

Frame ConstantFrame(int16_t value) {
  Frame f;
  f.fill(value);
  return f;
}

// A square wave of `amplitude` around `offset`, `halfPeriod` samples per
// half period, clipped to 16 bits.
Frame SquareFrame(int32_t amplitude, int32_t halfPeriod = 16, int32_t offset = 0) {
  Frame f;
  for (int32_t i = 0; i < 400; ++i) {
    const int32_t v = offset + (((i / halfPeriod) % 2) == 0 ? amplitude : -amplitude);
    f[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  }
  return f;
}

// Energy exactly 2560, T0 of a 390 noise: samples 1-217 at +-142 in turn
// (mean 0, each term (142^2 + 512) >> 10 = 20), the rest 0:
// (217 * 20) >> 1 = 2170, plus 390.
Frame AtStartThresholdFrame() {
  Frame f = ConstantFrame(0);
  for (int32_t i = 1; i <= 217; ++i) f[i] = (i % 2) == 0 ? 142 : -142;
  return f;
}

// Uniform white noise of the given RMS (dB relative to 32768), clipped.
Frame NoiseFrame(std::mt19937& rng, double dbfs, int32_t offset = 0) {
  const double peak = 32768.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(3.0);
  std::uniform_real_distribution<double> u(-peak, peak);
  Frame f;
  for (int16_t& s : f) {
    const int64_t v = static_cast<int64_t>(std::lround(u(rng))) + offset;
    s = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
  }
  return f;
}

// The frame energy in double precision: every value below is an integer
// well inside 2^53, so the double steps are exact.
double ReferenceEnergy(const Frame& f) {
  double sum = 0.0;
  for (int16_t s : f) sum += s;
  const double mean = std::trunc(sum / 400.0);
  double acc = 0.0;
  for (int32_t i = 1; i < 400; ++i) {
    const double d = f[i] - mean;
    acc += std::floor((d * d + 512.0) / 1024.0);
  }
  return std::floor(acc / 2.0) + 390.0;
}

// ln(1024 N) in Q8 from the engines' logarithm, and the thresholds with
// 64-bit products and divisions, saturated: the definitions the detector
// must meet bit for bit.
int64_t RefLogQ8(int64_t n) { return (static_cast<int64_t>(YatFixLn(static_cast<uint32_t>(n), 0)) + 29072700) >> 14; }
int64_t Sat(int64_t v) { return std::min<int64_t>(v, INT32_MAX); }
int64_t RefT0(int64_t n) { return Sat(60 * n / (RefLogQ8(n) - 1024) * 256); }
int64_t RefT1(int64_t n) {
  const int64_t l = RefLogQ8(n);
  return Sat(1200 * n / (((l - 2816) * (l - 1024)) >> 8) * 256);
}
int64_t RefT2(int64_t n) {
  const int64_t l = RefLogQ8(n);
  return Sat(1300 * n / (((l - 2560) * (l - 1024)) >> 8) * 256);
}

// The decision steps, written from their description with an unbounded
// energy list (so a frame the detector's 400-entry ring has already
// overwritten shows up as a mismatch, and is also flagged here).
struct VadModel {
  std::vector<int64_t> energy;
  int64_t noise = 0, t0 = 0, t1 = 0, t2 = 0;
  int64_t decided = 0, received = 0, candidate = 0, endFrame = 0, scan = 0, state = 0;
  int64_t responseFrames = 400, silenceFrames = 250, noSpeechYet = -1, endSeen = 0;
  bool ringOverrun = false;
  // New onsets found after a provisional end, for coverage.
  int64_t restarts = 0;

  void Reset() {
    energy.clear();
    noise = t0 = t1 = t2 = decided = received = candidate = endFrame = scan = state = endSeen = 0;
    noSpeechYet = -1;
  }
  int64_t E(int64_t frame) {
    if (frame < received - 400 || frame >= received) ringOverrun = true;
    return energy[static_cast<size_t>(frame)];
  }
  bool Run(int64_t t, int64_t need, int64_t n) {
    int64_t run = 0;
    for (int64_t i = 0; i < n; ++i) {
      run = E(scan + i) > t ? run + 1 : 0;
      if (run > need) {
        scan = scan + i - need;
        return true;
      }
    }
    return false;
  }
  bool EndTest() { return endFrame + silenceFrames < received && endSeen == -1; }

  int64_t Process(int64_t e) {
    energy.push_back(e);
    ++received;
    int64_t decision = 0;
    while (decided < received) {
      if (noise == 0) {
        if (received - decided < 3) return decision;
        noise = (E(decided) + E(decided + 1) + E(decided + 2)) / 3;
        scan = decided + 1;
        t0 = RefT0(noise);
      }
      if (state == 0) {
        if (received - scan < 20) return decision;
        if (Run(t0, 5, 20)) {
          t1 = RefT1(noise);
          t2 = RefT2(noise);
          candidate = scan;
          state = 1;
          continue;
        }
        decided += 1;
        noise = 0;
        scan = decided + 1;
        if (responseFrames != -1 && decided + 1 > responseFrames && noSpeechYet == -1) decision = 6;
        if (EndTest()) {
          state = 5;
          return 4;
        }
      } else if (state == 1) {
        if (received - scan < 20) return decision;
        if (Run(t2, 4, 20)) {
          decided = candidate;
          scan = candidate + 1;
          noSpeechYet = 0;
          endFrame = std::min(candidate + 40, received);
          state = 2;
          return 1;
        }
        decided += 1;
        noise = 0;
        state = 0;
        scan = decided + 1;
        if (EndTest()) {
          state = 5;
          return 4;
        }
      } else if (state == 2) {
        if (E(decided) < t0) {
          state = 3;
          scan = decided + 1;
        } else {
          decided += 1;
        }
        endFrame = std::min(decided + 40, received);
        decision = 2;
      } else if (state == 3) {
        endFrame = std::min(decided + 40, received);
        if (received - scan < 50) return decision;
        if (Run(t1, 3, 50)) {
          decided += 1;
          state = 2;
          decision = 2;
          continue;
        }
        scan = decided + 1;
        endSeen = -1;
        noise = 0;
        state = 4;
        return 3;
      } else if (state == 4) {
        if (endFrame + silenceFrames < received) {
          state = 5;
          return 4;
        }
        if (received - scan < 20) return decision;
        if (Run(t0, 5, 20)) {
          t1 = RefT1(noise);
          t2 = RefT2(noise);
          candidate = scan;
          state = 1;
          ++restarts;
          continue;
        }
        decided += 1;
        noise = 0;
        scan = decided + 1;
      } else {
        return 0;
      }
    }
    return decision;
  }
};

// A detector on the engine heap of a test instance.
struct VadFixture {
  VadFixture() { EXPECT_EQ(YatVadCreate(&vad, inst.core()), qvORVU_OK); YatVadReset(&vad); }
  ~VadFixture() { YatVadDestroy(&vad); }
  int32_t Feed(const Frame& f) {
    int32_t decision = -99;
    EXPECT_EQ(YatVadProcess(&vad, f.data(), &decision), qvORVU_OK);
    return decision;
  }
  EvalCoreInstance inst;
  YatEnergyVad vad{};
};

TEST(YatEnergyVad, CreateResetAndArguments) {
  EvalCoreInstance inst;
  YatEnergyVad vad;
  EXPECT_EQ(YatVadCreate(nullptr, inst.core()), qvORVU_ERR_STATE);
  EXPECT_EQ(YatVadCreate(&vad, nullptr), qvORVU_ERR_STATE);
  inst.FailNext();
  EXPECT_EQ(YatVadCreate(&vad, inst.core()), qvORVU_ERR_MEMORY);
  EXPECT_EQ(vad.history, nullptr);
  EXPECT_EQ(inst.Live(), 0);

  ASSERT_EQ(YatVadCreate(&vad, inst.core()), qvORVU_OK);
  EXPECT_EQ(inst.Live(), 1);
  EXPECT_NE(vad.history, nullptr);
  const int32_t created[] = {vad.frameLength, vad.historySize, vad.responseFrames, vad.silenceFrames};
  EXPECT_EQ(std::vector<int32_t>(created, created + 4), (std::vector<int32_t>{400, 400, 400, 250}));
  const int32_t zero[] = {vad.noise,    vad.startThreshold, vad.endThreshold, vad.confirmThreshold,
                          vad.decided,  vad.received,       vad.candidate,    vad.endFrame,
                          vad.scan,     vad.state,          vad.noSpeechYet,  vad.endSeen};
  for (int32_t v : zero) EXPECT_EQ(v, 0);

  // Reset clears the utterance and keeps both frame counts.
  const Frame quiet = ConstantFrame(0);
  const Frame loud = SquareFrame(10000);
  int32_t decision = 0;
  vad.responseFrames = 77;
  vad.silenceFrames = 33;
  for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(YatVadProcess(&vad, (i < 5 ? quiet : loud).data(), &decision), qvORVU_OK);
  EXPECT_NE(vad.noise, 0);
  EXPECT_NE(vad.state, 0);
  YatVadReset(&vad);
  const int32_t reset[] = {vad.noise, vad.startThreshold, vad.endThreshold, vad.confirmThreshold, vad.decided,
                           vad.received, vad.candidate, vad.endFrame, vad.scan, vad.state, vad.endSeen};
  for (int32_t v : reset) EXPECT_EQ(v, 0);
  EXPECT_EQ(vad.noSpeechYet, -1);
  EXPECT_EQ(vad.responseFrames, 77);
  EXPECT_EQ(vad.silenceFrames, 33);

  // Missing objects; a refused call changes nothing.
  EXPECT_EQ(YatVadProcess(nullptr, loud.data(), &decision), qvORVU_ERR_STATE);
  EXPECT_EQ(YatVadProcess(&vad, nullptr, &decision), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatVadProcess(&vad, loud.data(), nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(vad.received, 0);
  YatVadReset(nullptr);
  YatVadDestroy(&vad);
  EXPECT_EQ(vad.history, nullptr);
  EXPECT_EQ(inst.Live(), 0);
  EXPECT_EQ(YatVadProcess(&vad, loud.data(), &decision), qvORVU_ERR_STATE);
  YatVadDestroy(&vad);
  YatVadDestroy(nullptr);
}

TEST(YatEnergyVad, SilWaitTime) {
  struct Case {
    int32_t ms;
    OrvuCode code;
    int32_t frames;  // silenceFrames afterwards (from 250)
  } cases[] = {
      {1000, qvORVU_OK, 50},        {500, qvORVU_OK, 0},          {509, qvORVU_OK, 0},
      {510, qvORVU_OK, 1},          {491, qvORVU_OK, 0},          {490, qvORVU_ERR_ARGUMENT, 250},
      {0, qvORVU_ERR_ARGUMENT, 250}, {-1, qvORVU_ERR_ARGUMENT, 250}, {INT32_MIN, qvORVU_ERR_ARGUMENT, 250},
      {INT32_MAX, qvORVU_OK, 214748314}, {3000, qvORVU_OK, 250},
  };
  EvalCoreInstance inst;
  for (const Case& c : cases) {
    YatEnergyVad vad;
    ASSERT_EQ(YatVadCreate(&vad, inst.core()), qvORVU_OK);
    EXPECT_EQ(YatVadSetSilWaitTime(&vad, c.ms), c.code) << c.ms;
    EXPECT_EQ(vad.silenceFrames, c.frames) << c.ms;
    YatVadDestroy(&vad);
  }
  EXPECT_EQ(YatVadSetSilWaitTime(nullptr, 1000), qvORVU_ERR_STATE);
}

// Frame sequences with the decisions worked out by hand from the steps. A
// plan is a list of segments; each event is (frame, decision) where the
// call that receives that frame (0-based) first gives a decision other than
// the previous call's.
struct Segment {
  int32_t frames;
  Frame frame;
};
struct Event {
  int32_t frame;
  int32_t decision;
  bool operator==(const Event& o) const { return frame == o.frame && decision == o.decision; }
};
std::ostream& operator<<(std::ostream& os, const Event& e) { return os << "(" << e.frame << "," << e.decision << ")"; }

TEST(YatEnergyVad, HandWorkedSequences) {
  const Frame quiet = ConstantFrame(0);
  const Frame dc = ConstantFrame(-1234);
  const Frame square = SquareFrame(10000);
  // Energy between T0 (2560) and T2 (19456) of a 390 noise: an onset that
  // is never confirmed.
  const Frame weak = SquareFrame(200);
  struct Case {
    const char* name;
    int32_t responseFrames;
    int32_t silenceFrames;
    std::vector<Segment> plan;
    std::vector<Event> events;
  } cases[] = {
      // N = 390, T0 = 2560: always waiting; decided runs 20 frames behind
      // and reaches 400 in the call that brings received to 420.
      {"constant input, default time-out", 400, 250, {{430, dc}}, {{419, 6}}},
      {"constant input, no time-out", -1, 250, {{3000, quiet}}, {}},
      // Onset at 100 found with frame 105, confirmed by the 20 frames from
      // 100 in the call of frame 119; the dip at 300 (state 3, scan 301)
      // has 50 frames of look-ahead with frame 350; endFrame is 340 then.
      {"square wave on 100-299, silence 50",
       400,
       50,
       {{100, quiet}, {200, square}, {300, quiet}},
       {{119, 1}, {120, 2}, {301, 0}, {350, 3}, {351, 0}, {390, 4}, {391, 0}}},
      // After the first provisional end (frame 250, endFrame 240) a new
      // onset at 260 is found from state 4 and confirmed with frame 279,
      // before the silence runs out at 290: speech starts a second time.
      {"two bursts, a new onset after the provisional end",
       400,
       50,
       {{100, quiet}, {100, square}, {60, quiet}, {100, square}, {200, quiet}},
       {{119, 1}, {120, 2}, {201, 0}, {250, 3}, {251, 0}, {279, 1}, {280, 2}, {361, 0}, {410, 3}, {411, 0},
        {450, 4}, {451, 0}}},
      // Frames at exactly T0 are not below it: speech goes on through them
      // as through the square wave itself.
      {"frames at T0 keep speech",
       400,
       50,
       {{100, quiet}, {100, square}, {100, AtStartThresholdFrame()}, {300, quiet}},
       {{119, 1}, {120, 2}, {301, 0}, {350, 3}, {351, 0}, {390, 4}, {391, 0}}},
      // An onset above T0 but never above T2 falls back to waiting; the
      // time-out still comes when decided reaches 400.
      {"unconfirmed onset", 400, 250, {{100, quiet}, {30, weak}, {400, quiet}}, {{419, 6}}},
      // A time-out of 0 frames comes with the first decided frame, after
      // the 20 frames of look-ahead.
      {"time-out of 0 frames", 0, 250, {{40, quiet}}, {{20, 6}}},
  };
  for (const Case& c : cases) {
    VadFixture fx;
    fx.vad.responseFrames = c.responseFrames;
    fx.vad.silenceFrames = c.silenceFrames;
    std::vector<Event> events;
    int32_t previous = 0;
    int32_t frame = 0;
    for (const Segment& s : c.plan) {
      for (int32_t i = 0; i < s.frames; ++i, ++frame) {
        const int32_t d = fx.Feed(s.frame);
        if (d != previous) events.push_back({frame, d});
        previous = d;
      }
    }
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST(YatEnergyVad, ConstantInputThresholdsAndEndedState) {
  VadFixture fx;
  for (int16_t v : {int16_t{0}, int16_t{1234}, int16_t{-32768}, int16_t{32767}}) {
    EXPECT_EQ(YatVadFrameEnergy(ConstantFrame(v).data()), 390) << v;
  }
  for (int32_t i = 0; i < 30; ++i) fx.Feed(ConstantFrame(7));
  EXPECT_EQ(fx.vad.noise, 390);
  EXPECT_EQ(fx.vad.startThreshold, 2560);
  EXPECT_EQ(fx.vad.state, 0);
  // Frames at exactly T0 are not above it: no onset is looked at.
  EXPECT_EQ(YatVadFrameEnergy(AtStartThresholdFrame().data()), 2560);
  for (int32_t i = 0; i < 30; ++i) {
    fx.Feed(AtStartThresholdFrame());
    ASSERT_EQ(fx.vad.state, 0) << i;
  }

  // The ended state lasts until the next reset, whatever comes; after the
  // reset the same input gives the same decisions again.
  fx.vad.silenceFrames = 50;
  auto burst = [&fx]() {
    std::vector<int32_t> ones, fours;
    for (int32_t f = 0; f < 400; ++f) {
      const int32_t d = fx.Feed(f >= 100 && f < 300 ? SquareFrame(10000) : ConstantFrame(0));
      if (d == 1) ones.push_back(f);
      if (d == 4) fours.push_back(f);
    }
    EXPECT_EQ(ones, std::vector<int32_t>{119});
    EXPECT_EQ(fours, std::vector<int32_t>{390});
  };
  YatVadReset(&fx.vad);
  burst();
  EXPECT_EQ(fx.vad.state, 5);
  for (int32_t f = 0; f < 600; ++f) {
    ASSERT_EQ(fx.Feed((f / 50) % 2 == 0 ? SquareFrame(20000) : ConstantFrame(0)), 0) << f;
  }
  YatVadReset(&fx.vad);
  burst();
}

// Random frame sequences through the detector and the model: bursts and
// dips of random level and length over a random background, pathological
// frames, random time-outs and silences, and resets (at random, and some
// frames after each end of speech).
TEST(YatEnergyVad, MatchesStepModelOnRandomSequences) {
  std::mt19937 rng(0x56AD2026u);
  auto uni = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  auto real = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int64_t seen[7] = {};
  int64_t restarts = 0;
  EvalCoreInstance inst;
  for (int32_t seq = 0; seq < 40; ++seq) {
    YatEnergyVad vad;
    ASSERT_EQ(YatVadCreate(&vad, inst.core()), qvORVU_OK);
    YatVadReset(&vad);
    VadModel model;
    const int32_t responseChoices[] = {-1, 0, 3, 100, 400, uni(0, 1000)};
    model.responseFrames = vad.responseFrames = responseChoices[uni(0, 5)];
    const int32_t ms = uni(0, 4) == 0 ? 500 : uni(500, 3500);
    ASSERT_EQ(YatVadSetSilWaitTime(&vad, ms), qvORVU_OK);
    model.silenceFrames = (ms - 500) / 10;
    // Background level from silence to -12 dBFS, bursts 5-45 dB above it.
    const double background = real(-110.0, -12.0);
    int32_t left = 0;
    // Frames still to go in the ended state before the next reset.
    int32_t endedFor = -1;
    bool loud = false;
    double level = background;
    int32_t offset = 0;
    bool mismatch = false;
    for (int32_t f = 0; f < 1500 && !mismatch; ++f) {
      if (left == 0) {
        loud = !loud;
        // Short pieces in both states: dips inside speech, blips in silence.
        left = uni(0, 3) == 0 ? uni(1, 6) : uni(5, loud ? 150 : 220);
        level = loud ? std::min(0.0, background + real(5.0, 45.0)) : background + real(-3.0, 3.0);
        offset = uni(0, 3) == 0 ? uni(-20000, 20000) : 0;
      }
      --left;
      Frame frame;
      const int32_t kind = uni(0, 99);
      if (kind < 2) {
        // Extremes: a step between the two ends of the range at a random
        // sample, or a constant at either end.
        const int32_t k = uni(0, 400);
        for (int32_t i = 0; i < 400; ++i) frame[i] = i < k ? -32768 : 32767;
      } else if (kind < 40) {
        const double amp = 32768.0 * std::pow(10.0, level / 20.0);
        frame = SquareFrame(static_cast<int32_t>(amp), uni(1, 40), offset);
      } else {
        frame = NoiseFrame(rng, level, offset);
      }
      if (model.state == 5 && endedFor < 0) endedFor = uni(0, 30);
      if (uni(0, 999) == 0 || endedFor == 0) {
        YatVadReset(&vad);
        model.Reset();
        endedFor = -1;
      } else if (endedFor > 0) {
        --endedFor;
      }
      int32_t decision = -99;
      ASSERT_EQ(YatVadProcess(&vad, frame.data(), &decision), qvORVU_OK);
      const int64_t e = static_cast<int64_t>(ReferenceEnergy(frame));
      ASSERT_EQ(YatVadFrameEnergy(frame.data()), e);
      const int64_t expected = model.Process(e);
      const int64_t got[] = {decision, vad.state, vad.decided, vad.received, vad.scan, vad.candidate, vad.endFrame,
                             vad.noise, vad.startThreshold, vad.endThreshold, vad.confirmThreshold,
                             vad.noSpeechYet, vad.endSeen};
      const int64_t want[] = {expected, model.state, model.decided, model.received, model.scan, model.candidate,
                              model.endFrame, model.noise, model.t0, model.t1, model.t2, model.noSpeechYet,
                              model.endSeen};
      if (!std::equal(std::begin(got), std::end(got), std::begin(want))) {
        mismatch = true;
        ADD_FAILURE() << "sequence " << seq << " frame " << f << ": decision " << decision << " want " << expected
                      << ", state " << vad.state << " want " << model.state << ", decided " << vad.decided
                      << " want " << model.decided << ", scan " << vad.scan << " want " << model.scan;
      }
      EXPECT_FALSE(model.ringOverrun) << "sequence " << seq << " frame " << f;
      if (expected >= 0 && expected <= 6) ++seen[expected];
    }
    restarts += model.restarts;
    YatVadDestroy(&vad);
  }
  // The sequences reach every decision and the restart from state 4.
  for (int32_t d : {1, 2, 3, 4, 6}) EXPECT_GT(seen[d], 0) << "decision " << d;
  EXPECT_GT(restarts, 0);
}

// The frame energy where (x - m)^2 passes 2^31: against the exact
// double-precision definition.
TEST(YatEnergyVad, FrameEnergyOnPathologicalFrames) {
  auto steps = [](int32_t low) {
    Frame f;
    for (int32_t i = 0; i < 400; ++i) f[i] = i < low ? -32768 : 32767;
    return f;
  };
  auto outlier = [](int32_t at, int16_t value, int16_t rest) {
    Frame f = ConstantFrame(rest);
    f[at] = value;
    return f;
  };
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    Frame frame;
    bool overflows32;  // some (x - m)^2 passes INT32_MAX
  } cases[] = {
      {"100 low, 300 high", steps(100), true},
      {"300 low, 100 high", steps(300), true},
      {"one low sample among high ones", outlier(5, -32768, 32767), true},
      {"one high sample among low ones", outlier(399, 32767, -32768), true},
      {"the low sample is sample 0, which counts in the mean only", outlier(0, -32768, 32767), false},
      {"half and half", steps(200), false},
      {"full-scale square wave", SquareFrame(32767, 1), false},
      {"offset square wave, negative mean", SquareFrame(1000, 3, -2500), false},
      {"-6 dBFS noise", NoiseFrame(rng, -6.0), false},
      {"silence", ConstantFrame(0), false},
  };
  for (const Case& c : cases) {
    double sum = 0.0, maxSquare = 0.0;
    for (int16_t s : c.frame) sum += s;
    const double mean = std::trunc(sum / 400.0);
    for (int32_t i = 1; i < 400; ++i) maxSquare = std::max(maxSquare, (c.frame[i] - mean) * (c.frame[i] - mean));
    EXPECT_EQ(maxSquare > INT32_MAX, c.overflows32) << c.name;
    EXPECT_EQ(static_cast<double>(YatVadFrameEnergy(c.frame.data())), ReferenceEnergy(c.frame)) << c.name;
  }
}

// The thresholds: bit for bit against the 64-bit definitions, and within the
// logarithm's error of the real formulas. ln(1024 N) in Q8 lies up to
// 0.00099 nat (the logarithm's mantissa truncation and table rounding) plus
// 1/256 nat (the shift to Q8) below ln(1024 N): at most 0.0049 nat. Over
// ln(1024 N) - 11 >= 1.89 and ln(1024 N) - 4 >= 8.89 that is 0.26 % and
// 0.06 % of the divisors, the divisor's shift adds < 0.03 %, and the
// truncated quotient shifted by 8 loses < 256: |T - T_real| <= 0.4 % + 256,
// T_real saturated at INT32_MAX like the thresholds.
TEST(YatEnergyVad, ThresholdsAgainst64BitAndDouble) {
  struct Case {
    const char* name;
    int32_t noise;
  } cases[] = {
      {"floor", 390},
      {"quiet room", 5000},
      {"-30 dBFS noise", 210000},
      {"-21 dBFS noise: 1300 N passes 32 bits", 1660000},
      {"1200 N passes 32 bits", 1790000},
      {"-12 dBFS noise", 13300000},
      {"60 N passes 32 bits", 35800000},
      {"full-scale square wave", 209714000},
      {"beyond any frame: saturated", INT32_MAX},
  };
  for (const Case& c : cases) {
    const double n = c.noise;
    const double ln = std::log(1024.0 * n);
    const double real[3] = {60.0 * n / (ln - 4.0), 1200.0 * n / ((ln - 11.0) * (ln - 4.0)),
                            1300.0 * n / ((ln - 10.0) * (ln - 4.0))};
    const int32_t got[3] = {YatVadStartThreshold(c.noise), YatVadEndThreshold(c.noise),
                            YatVadConfirmThreshold(c.noise)};
    const int64_t exact[3] = {RefT0(c.noise), RefT1(c.noise), RefT2(c.noise)};
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k], exact[k]) << c.name << " T" << k;
      const double bounded = std::min(real[k], static_cast<double>(INT32_MAX));
      EXPECT_NEAR(got[k], bounded, 0.004 * bounded + 256.0) << c.name << " T" << k;
      EXPECT_GT(got[k], 0) << c.name << " T" << k;
    }
  }
  // Noise below the floor never reaches the thresholds from the detector;
  // the functions take it as 390.
  EXPECT_EQ(YatVadStartThreshold(0), 2560);
  EXPECT_EQ(YatVadEndThreshold(-5), YatVadEndThreshold(390));
}

// Loud background noise, where 32-bit products wrap (T2 would turn negative
// and every frame would confirm an onset): noise alone never starts speech,
// a full-scale burst on it does, with the detector's thresholds those of its
// noise estimate and its decisions those of the model.
TEST(YatEnergyVad, LoudNoiseAndBurst) {
  for (double dbfs : {-20.0, -16.0, -12.0}) {
    for (bool burst : {false, true}) {
      std::mt19937 rng(static_cast<uint32_t>(-dbfs * 10 + burst));
      VadFixture fx;
      fx.vad.silenceFrames = 50;
      VadModel model;
      model.silenceFrames = 50;
      std::vector<Event> starts;
      bool wrapsAt32 = false;
      for (int32_t f = 0; f < 600; ++f) {
        const Frame frame = burst && f >= 200 && f < 300 ? SquareFrame(32767, 8) : NoiseFrame(rng, dbfs);
        const int32_t d = fx.Feed(frame);
        ASSERT_EQ(d, model.Process(static_cast<int64_t>(ReferenceEnergy(frame)))) << dbfs << " frame " << f;
        if (d == 1) starts.push_back({f, d});
        if (fx.vad.noise != 0) {
          EXPECT_EQ(fx.vad.startThreshold, RefT0(fx.vad.noise));
          wrapsAt32 = wrapsAt32 || 1300LL * fx.vad.noise > INT32_MAX;
        }
        if (fx.vad.state == 1) {
          EXPECT_EQ(fx.vad.endThreshold, RefT1(fx.vad.noise));
          EXPECT_EQ(fx.vad.confirmThreshold, RefT2(fx.vad.noise));
          EXPECT_GT(fx.vad.confirmThreshold, fx.vad.startThreshold);
        }
      }
      EXPECT_TRUE(wrapsAt32) << dbfs;
      if (burst) {
        EXPECT_EQ(starts, (std::vector<Event>{{219, 1}})) << dbfs;
      } else {
        EXPECT_TRUE(starts.empty()) << dbfs;
      }
    }
  }
}

}  // namespace
