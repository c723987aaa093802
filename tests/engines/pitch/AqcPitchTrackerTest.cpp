// The pitch tracker's frame analysis against a time-domain double-precision
// model of its steps, its timing edge cases (silence, the 200 Hz tone, the
// batches of 51, the six padding frames), the zero-padded short hop, its
// arguments and its memory under allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../FeatureTestSupport.h"
#include "AqcPitchTestSupport.h"
#include "engines/pitch/AqcPitchTrackerInternal.h"

namespace Corvane::Engines {
namespace {

using Testing::AnalysedFrames;
using Testing::PitchHarness;
using Testing::PitchOutput;
using Testing::Synthesise;
using Testing::Wave;

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// A model of the frame analysis: the steps as the tracker defines them, with
// the autocorrelations of the frame and of the window summed directly in the
// time domain instead of by transforms.

struct ModelCandidate {
  double hz;
  double strength;
};

struct ModelFrame {
  double intensity;
  std::vector<ModelCandidate> candidates;
};

double ModelSinc(const std::vector<double>& r, double position) {
  // r holds lags -275..275 at index lag + 275; the candidates' positions lie
  // far from both ends, so the depth is always 30.
  const double x = position + 275.0;
  const double below = std::floor(x);
  if (x == below) return r[static_cast<size_t>(below)];
  double sum = 0.0;
  for (int32_t k = static_cast<int32_t>(below) - 29; k <= static_cast<int32_t>(below) + 30; ++k) {
    const double d = x - k;
    sum += r[static_cast<size_t>(k)] * std::sin(kPi * d) / (kPi * d) * 0.5 * (1.0 + std::cos(kPi * d / 30.5));
  }
  return sum;
}

ModelFrame ModelAnalyse(const int16_t* pcm) {
  double x[550];
  double w[550];
  for (int32_t j = 0; j < 550; ++j) {
    x[j] = static_cast<double>(static_cast<float>(pcm[j]) / 32768.0f);
    w[j] = 0.5 - 0.5 * std::cos(2.0 * kPi * (j + 1) / 551.0);
  }
  double mean = 0.0;
  for (int32_t j = 9; j <= 540; ++j) mean += x[j];
  mean /= 532.0;
  double frame[550];
  for (int32_t j = 0; j < 550; ++j) frame[j] = (x[j] - mean) * w[j];
  double peak = 0.0;
  for (int32_t j = 141; j <= 408; ++j) peak = std::max(peak, std::fabs(frame[j]));
  ModelFrame out;
  out.intensity = std::min(1.0, peak / 0.9);
  out.candidates.push_back({0.0, 0.0});
  if (peak == 0.0) return out;
  auto autocorrelation = [](const double* v, int32_t lag) {
    double sum = 0.0;
    for (int32_t j = 0; j + lag < 550; ++j) sum += v[j] * v[j + lag];
    return sum;
  };
  const double ac0 = autocorrelation(frame, 0);
  const double w0 = autocorrelation(w, 0);
  std::vector<double> r(551);
  r[275] = 1.0;
  for (int32_t lag = 1; lag <= 275; ++lag) {
    r[275 + lag] = autocorrelation(frame, lag) / (autocorrelation(w, lag) / w0 * ac0);
    r[275 - lag] = r[275 + lag];
  }
  auto at = [&r](int32_t lag) { return r[static_cast<size_t>(275 + lag)]; };
  for (int32_t i = 1; i <= 184; ++i) {
    if (!(at(i) > 0.225 && at(i) > at(i - 1) && at(i) >= at(i + 1))) continue;
    const double dr = 0.5 * (at(i + 1) - at(i - 1));
    const double d2r = 2.0 * at(i) - at(i - 1) - at(i + 1);
    const double hz = 16000.0 / (i + dr / d2r);
    double strength = ModelSinc(r, 16000.0 / hz);
    if (strength > 1.0) strength = 1.0 / strength;
    const ModelCandidate c{hz, strength};
    if (out.candidates.size() < 15) {
      out.candidates.push_back(c);
      continue;
    }
    auto value = [](const ModelCandidate& m) { return m.strength - 0.01 * std::log2(60.0 / m.hz); };
    size_t weakest = 1;
    for (size_t k = 2; k < 15; ++k) {
      if (value(out.candidates[k]) < value(out.candidates[weakest])) weakest = k;
    }
    if (value(c) > value(out.candidates[weakest])) out.candidates[weakest] = c;
  }
  return out;
}

struct AnalysisCase {
  const char* name;
  std::vector<int16_t> pcm;
};

std::vector<AnalysisCase> AnalysisCases() {
  std::vector<AnalysisCase> cases;
  cases.push_back({"sine 200 Hz", Synthesise(Wave::kSine, Testing::SteadyF0(200.0), -6.0, 8000)});
  // Seventeen peaks within the lags searched: the list of 15 fills and the
  // weakest candidates are replaced.
  cases.push_back({"sine 1500 Hz", Synthesise(Wave::kSine, Testing::SteadyF0(1500.0), -20.0, 8000)});
  cases.push_back({"vowel 150 Hz", Synthesise(Wave::kVowel, Testing::SteadyF0(150.0), -20.0, 8000)});
  cases.push_back({"noise", Testing::GaussianNoise(5, -20.0, 8000)});
  std::vector<int16_t> speech = Testing::ReadSpeechFixture("clean-us-m.wav");
  if (speech.size() > 24000) speech.resize(24000);
  cases.push_back({"speech", speech});
  return cases;
}

// The transforms take their angle steps from the single-precision 2 pi,
// which is 2.8e-8 too large relative: the transform autocorrelation departs
// from the direct sums by up to about 1e-7 of lag 0, so r does by about
// 1e-7. A parabola through r moves by that over its curvature, 1e-3 or more
// for every candidate peak above 0.225: 1e-4 of a lag, below 1e-5 relative
// at lags above 10.
constexpr double kFrequencyTolerance = 1e-5;
constexpr double kStrengthTolerance = 1e-6;

TEST(AqcPitchTracker, FrameAnalysisMatchesTimeDomainModel) {
  for (const AnalysisCase& c : AnalysisCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.pcm.size(), 1100u);
    PitchHarness h;
    ASSERT_EQ(h.Reset(), 0);
    ASSERT_EQ(h.FeedHops(c.pcm), 0);
    const uint32_t frames = AnalysedFrames(static_cast<uint32_t>(c.pcm.size()));
    ASSERT_EQ(h.tracker.analysedFrames, frames);
    bool filled = false;
    for (uint32_t k = 0; k < frames; ++k) {
      const AqcPitchFrame* record = AqcPitchFrameAt(&h.tracker, k);
      ASSERT_NE(record, nullptr);
      const ModelFrame model = ModelAnalyse(c.pcm.data() + 160 * k);
      EXPECT_NEAR(record->intensity, model.intensity, 1e-12) << "frame " << k;
      ASSERT_EQ(record->candidateCount, static_cast<int32_t>(model.candidates.size())) << "frame " << k;
      filled = filled || record->candidateCount == 15;
      for (int32_t i = 0; i < record->candidateCount; ++i) {
        EXPECT_NEAR(record->candidates[i].frequencyHz, model.candidates[i].hz, kFrequencyTolerance * model.candidates[i].hz)
            << "frame " << k << " candidate " << i;
        EXPECT_NEAR(record->candidates[i].strength, model.candidates[i].strength, kStrengthTolerance)
            << "frame " << k << " candidate " << i;
      }
    }
    if (std::string(c.name) == "sine 1500 Hz") {
      EXPECT_TRUE(filled);
    }
  }
}

// ---------------------------------------------------------------------------
// Edge cases.

TEST(AqcPitchTracker, DigitalSilence) {
  PitchHarness h;
  ASSERT_EQ(h.Reset(), 0);
  const std::vector<int16_t> silence(120 * 160, 0);
  ASSERT_EQ(h.FeedHops(silence), 0);
  ASSERT_EQ(h.End(), 0);
  // 114 analysed frames and the six padding frames.
  ASSERT_EQ(h.tracker.analysedFrames, 120u);
  for (uint32_t k = 0; k < 120; ++k) {
    const AqcPitchFrame* record = AqcPitchFrameAt(&h.tracker, k);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->intensity, 0.0);
    ASSERT_EQ(record->candidateCount, 1);
    EXPECT_EQ(record->candidates[0].frequencyHz, 0.0);
    EXPECT_EQ(AqcPitchCandidateDelta(h.tracker.analysis, *record, 0), 0.45 + 2.0) << k;
  }
  ASSERT_EQ(h.outputs.size(), 120u);
  for (uint32_t k = 0; k < 120; ++k) {
    EXPECT_EQ(h.outputs[k].frequencyHz, 0.0f) << k;
    EXPECT_EQ(h.outputs[k].delta, 0.0f);
    EXPECT_EQ(h.outputs[k].acceleration, 0.0f);
    EXPECT_EQ(h.outputs[k].strength, k < 114 ? 0.0f : 1.0f) << k;
  }
}

// The path search's local scores and transition costs at their edges.
TEST(AqcPitchTracker, CandidateDeltasAndTransitionCosts) {
  PitchHarness h;
  ASSERT_EQ(h.Reset(), 0);
  const AqcPitchAnalysis& a = h.tracker.analysis;
  AqcPitchFrame frame{};
  frame.candidateCount = 4;
  frame.candidates[0] = {0.0, 0.0};
  frame.candidates[1] = {200.0, 0.8};
  frame.candidates[2] = {600.0, 0.9};   // exactly the ceiling: voiced here
  frame.candidates[3] = {700.0, 0.95};  // above it: unvoiced
  struct Case {
    double intensity;
    int32_t candidate;
    double expected;
  };
  const double knee = 0.03 / 1.45;
  const Case cases[] = {
      {0.0, 0, 2.45},
      {knee, 0, 0.45 + 1.0},
      {2.0 * knee, 0, 0.45},
      {1.0, 0, 0.45},
      {0.5, 3, 0.45},
      {0.5, 1, 0.8 - 0.01 * std::log2(3.0)},
      {0.5, 2, 0.9},
  };
  for (const Case& c : cases) {
    frame.intensity = c.intensity;
    EXPECT_NEAR(AqcPitchCandidateDelta(a, frame, c.candidate), c.expected, 1e-12)
        << c.intensity << " " << c.candidate;
  }
  EXPECT_EQ(AqcPitchTransitionCost(a, 0.0, 0.0), 0.0);
  EXPECT_EQ(AqcPitchTransitionCost(a, 0.0, 200.0), 0.14);
  EXPECT_EQ(AqcPitchTransitionCost(a, 200.0, 0.0), 0.14);
  EXPECT_EQ(AqcPitchTransitionCost(a, 600.0, 0.0), 0.0);  // 600 Hz counts as unvoiced here
  EXPECT_EQ(AqcPitchTransitionCost(a, 600.0, 200.0), 0.14);
  EXPECT_NEAR(AqcPitchTransitionCost(a, 100.0, 200.0), 0.35, 1e-15);
  EXPECT_NEAR(AqcPitchTransitionCost(a, 400.0, 100.0), 0.70, 1e-15);
}

TEST(AqcPitchTracker, Tone200HzIsVoicedInEveryFrame) {
  PitchHarness h;
  ASSERT_EQ(h.Reset(), 0);
  const std::vector<int16_t> tone = Synthesise(Wave::kSine, Testing::SteadyF0(200.0), -6.0, 16000);
  ASSERT_EQ(h.FeedHops(tone), 0);
  ASSERT_EQ(h.End(), 0);
  const uint32_t frames = AnalysedFrames(16000);
  ASSERT_EQ(h.outputs.size(), frames + 6);
  for (uint32_t k = 0; k < frames; ++k) {
    const AqcPitchFrame* record = AqcPitchFrameAt(&h.tracker, k);
    bool near200 = false;
    for (int32_t i = 1; i < record->candidateCount; ++i) {
      near200 = near200 || (std::fabs(record->candidates[i].frequencyHz - 200.0) < 1.0 &&
                            record->candidates[i].strength > 0.99);
    }
    EXPECT_TRUE(near200) << k;
    EXPECT_NEAR(h.outputs[k].frequencyHz, 200.0f, 1.0f) << k;
    EXPECT_GT(h.outputs[k].strength, 0.99f) << k;
  }
}

// Frames reach the callback in batches of 51 (more than 50 waiting), four
// frames later through the ring; the end passes the rest and six padding
// frames, so n >= 7 hops give n frames in all.
TEST(AqcPitchTracker, BatchesAndPaddingFrames) {
  const std::vector<int16_t> tone = Synthesise(Wave::kSine, Testing::SteadyF0(150.0), -20.0, 220 * 160);
  for (uint32_t hops : {0u, 1u, 6u, 7u, 30u, 56u, 57u, 58u, 107u, 108u, 220u}) {
    SCOPED_TRACE(hops);
    PitchHarness h;
    ASSERT_EQ(h.Reset(), 0);
    size_t firstSeen = 0;
    for (uint32_t k = 0; k < hops; ++k) {
      ASSERT_EQ(h.Process(tone.data() + 160 * k, 160), 0);
      if (firstSeen == 0 && !h.outputs.empty()) firstSeen = k + 1;
    }
    const uint32_t analysed = hops >= 7 ? hops - 6 : 0;
    const uint32_t pushed = analysed / 51 * 51;
    EXPECT_EQ(h.outputs.size(), pushed >= 4 ? pushed - 4 : 0u);
    // An utterance shorter than 51 frames reaches the callback only at the
    // end; otherwise the first batch goes at hop 57, which analyses frame 50.
    EXPECT_EQ(firstSeen, analysed <= 50 ? 0u : 57u);
    ASSERT_EQ(h.End(), 0);
    ASSERT_EQ(h.outputs.size(), analysed + 6);
    for (size_t k = 0; k < h.outputs.size(); ++k) {
      const bool padding = k >= analysed;
      if (padding) {
        EXPECT_EQ(h.outputs[k].frequencyHz, 0.0f) << k;
        EXPECT_EQ(h.outputs[k].strength, 1.0f) << k;
      } else {
        EXPECT_NEAR(h.outputs[k].frequencyHz, 150.0f, 1.5f) << k;
        EXPECT_LT(h.outputs[k].strength, 1.0f) << k;
      }
    }
  }
}

// Nothing clears the end flag: every end appends six padding frames.
TEST(AqcPitchTracker, EachEndAppendsPadding) {
  PitchHarness h;
  ASSERT_EQ(h.Reset(), 0);
  ASSERT_EQ(h.FeedHops(Synthesise(Wave::kSine, Testing::SteadyF0(200.0), -20.0, 20 * 160)), 0);
  ASSERT_EQ(h.End(), 0);
  ASSERT_EQ(h.outputs.size(), 20u);
  ASSERT_EQ(h.End(), 0);
  ASSERT_EQ(h.outputs.size(), 26u);
  for (size_t k = 20; k < 26; ++k) EXPECT_EQ(h.outputs[k].strength, 1.0f);
}

std::vector<PitchOutput> RunPaddedHops(const std::vector<int16_t>& x, uint32_t advance) {
  // Reference: each call gets an explicit 160-sample copy, zero past the end.
  PitchHarness h;
  EXPECT_EQ(h.Reset(), 0);
  for (size_t at = 0; at < x.size(); at += advance) {
    int16_t hop[160] = {};
    for (size_t k = 0; k < 160 && at + k < x.size(); ++k) hop[k] = x[at + k];
    EXPECT_EQ(h.Process(hop, 160), 0);
  }
  EXPECT_EQ(h.End(), 0);
  return h.outputs;
}

void ExpectSameOutputs(const std::vector<PitchOutput>& a, const std::vector<PitchOutput>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].frequencyHz, b[k].frequencyHz) << k;
    EXPECT_EQ(a[k].strength, b[k].strength) << k;
    EXPECT_EQ(a[k].delta, b[k].delta) << k;
    EXPECT_EQ(a[k].acceleration, b[k].acceleration) << k;
  }
}

// A shorter last piece is read only up to its count (the vectors below are
// exactly as long as their samples, so the sanitizer sees any read past
// them) and continued with zeros.
TEST(AqcPitchTracker, ShortPiecesAreZeroPadded) {
  struct Case {
    uint32_t samples;
    uint32_t advance;  // 160: hops of a 16 kHz chunk; 80: frames of 8 kHz audio
  };
  const Case cases[] = {{16000 + 80, 160}, {16000 + 1, 160}, {9000, 80}, {9041, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const std::vector<int16_t> vowel = Synthesise(Wave::kVowel, Testing::SteadyF0(220.0), -20.0, c.samples);
    PitchHarness h;
    ASSERT_EQ(h.Reset(), 0);
    for (size_t at = 0; at < vowel.size(); at += c.advance) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(160, vowel.size() - at));
      ASSERT_EQ(h.Process(vowel.data() + at, n), 0);
    }
    ASSERT_EQ(h.End(), 0);
    ExpectSameOutputs(h.outputs, RunPaddedHops(vowel, c.advance));
  }
}

TEST(AqcPitchTracker, CountAboveHopAndNullSamples) {
  const std::vector<int16_t> tone = Synthesise(Wave::kSine, Testing::SteadyF0(300.0), -20.0, 60 * 160 + 100);
  PitchHarness a;
  PitchHarness b;
  ASSERT_EQ(a.Reset(), 0);
  ASSERT_EQ(b.Reset(), 0);
  for (uint32_t k = 0; k < 60; ++k) {
    ASSERT_EQ(a.Process(tone.data() + 160 * k, 260), 0);  // only the first 160 are taken
    ASSERT_EQ(b.Process(tone.data() + 160 * k, 160), 0);
  }
  const int16_t zeros[160] = {};
  ASSERT_EQ(a.Process(nullptr, 0), 0);
  ASSERT_EQ(b.Process(zeros, 160), 0);
  ASSERT_EQ(a.Process(nullptr, 100), 0);  // null samples count as none
  ASSERT_EQ(b.Process(zeros, 160), 0);
  ASSERT_EQ(a.End(), 0);
  ASSERT_EQ(b.End(), 0);
  ExpectSameOutputs(a.outputs, b.outputs);
}

TEST(AqcPitchTracker, Arguments) {
  EXPECT_EQ(AqcPitchReset(nullptr), kAqcPitchNullTracker);
  EXPECT_EQ(AqcPitchProcess(nullptr, nullptr, 0), kAqcPitchFailed);
  EXPECT_EQ(AqcPitchEnd(nullptr), kAqcPitchFailed);
  AqcPitchFree(nullptr);
  AqcPitchInstallCallback(nullptr, nullptr, nullptr);
  // Without a runtime the set-up fails.
  AqcPitchTracker lonely{};
  EXPECT_EQ(AqcPitchReset(&lonely), kAqcPitchFailed);
  // A zeroed tracker that was never set up refuses work and frees nothing.
  PitchHarness h;
  const int16_t hop[160] = {};
  EXPECT_EQ(h.Process(hop, 160), kAqcPitchFailed);
  EXPECT_EQ(h.End(), kAqcPitchFailed);
  h.Free();
  EXPECT_EQ(h.host.OutstandingBlocks(), h.baselineBlocks);
  // Free twice, then set up again.
  ASSERT_EQ(h.Reset(), 0);
  h.Free();
  h.Free();
  ASSERT_EQ(h.Reset(), 0);
  EXPECT_EQ(h.Process(hop, 160), 0);
}

// ---------------------------------------------------------------------------
// Memory.

TEST(AqcPitchTracker, MemoryIsReturned) {
  PitchHarness h;
  ASSERT_EQ(h.Reset(), 0);
  // 17000 frames of silence: 29 record blocks, the block list grown twice.
  const std::vector<int16_t> silence(17006 * 160, 0);
  ASSERT_EQ(h.FeedHops(silence), 0);
  ASSERT_EQ(h.tracker.analysedFrames, 17000u);
  EXPECT_EQ(h.tracker.analysis.blockCount, 29u);
  EXPECT_EQ(h.tracker.analysis.blockCapacity, 32u);
  ASSERT_EQ(h.End(), 0);
  EXPECT_EQ(h.outputs.size(), 17006u);
  h.Free();
  EXPECT_EQ(h.host.OutstandingBlocks(), h.baselineBlocks);
  EXPECT_FALSE(h.host.UnknownFree());
}

TEST(AqcPitchTracker, ResetUnderAllocationFailures) {
  PitchHarness h;
  ASSERT_NE(h.runtime, nullptr);
  int64_t k = 1;
  for (; k < 50; ++k) {
    h.host.FailAllocationAt(h.host.AllocationCalls() + k);
    const int32_t result = h.Reset();
    h.host.FailAllocationAt(0);
    if (result == 0) break;
    EXPECT_EQ(result, kAqcPitchFailed) << k;
    EXPECT_EQ(h.host.OutstandingBlocks(), h.baselineBlocks) << k;
    h.Free();  // harmless after a failed set-up
    EXPECT_EQ(h.host.OutstandingBlocks(), h.baselineBlocks) << k;
  }
  // Window, window autocorrelation, buffer, workspace, r, the block list and
  // the transform plan.
  EXPECT_EQ(k, 8);
  h.Free();
  EXPECT_EQ(h.host.OutstandingBlocks(), h.baselineBlocks);
}

// Every allocation of a run (record blocks, the score tables of the path
// searches, the padding's block) failed in turn: the call that meets it
// returns 1, a failed passing-on leaves the ring empty, and Free returns
// everything.
TEST(AqcPitchTracker, RunUnderAllocationFailures) {
  const std::vector<int16_t> vowel = Synthesise(Wave::kVowel, Testing::SteadyF0(120.0), -20.0, 700 * 160);
  int64_t allocations = 0;
  {
    PitchHarness h;
    ASSERT_EQ(h.Reset(), 0);
    const int64_t before = h.host.AllocationCalls();
    ASSERT_EQ(h.FeedHops(vowel), 0);
    ASSERT_EQ(h.End(), 0);
    allocations = h.host.AllocationCalls() - before;
  }
  ASSERT_GT(allocations, 20);
  for (int64_t k = 1; k <= allocations; ++k) {
    SCOPED_TRACE(k);
    PitchHarness h;
    ASSERT_EQ(h.Reset(), 0);
    h.host.FailAllocationAt(h.host.AllocationCalls() + k);
    bool failed = false;
    for (size_t at = 0; at < vowel.size() && !failed; at += 160) {
      const uint32_t waiting = h.tracker.analysedFrames - h.tracker.passedFrames;
      const int32_t result = h.Process(vowel.data() + at, 160);
      if (result != 0) {
        EXPECT_EQ(result, kAqcPitchFailed);
        failed = true;
        if (waiting >= 50 && h.tracker.analysedFrames - h.tracker.passedFrames > 50) {
          EXPECT_EQ(h.tracker.ring.write, 0);
          EXPECT_EQ(h.tracker.ring.oldest, 0);
        }
      }
    }
    if (!failed) {
      EXPECT_EQ(h.End(), kAqcPitchFailed);
    }
    h.host.FailAllocationAt(0);
    h.Free();
    EXPECT_EQ(h.host.OutstandingBlocks(), h.baselineBlocks);
  }
}

}  // namespace
}  // namespace Corvane::Engines
