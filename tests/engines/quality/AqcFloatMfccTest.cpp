// The float MFCC of the voicing module against a double-precision model of
// its steps written here (only the transform's twiddles are taken, as the
// engine makes them, from the single-precision three-term recurrence), the
// filterbank's placement of a tone, the per-frame steps redone in single
// precision in their plain order (bit for bit), the delta ring against the
// regression over the whole sequence, and the set-up under allocation
// failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "engines/quality/AqcFloatMfcc.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kN = 512;

struct Rig {
  Rig() {
    block = host.Block();
    EXPECT_EQ(RtCreate(&runtime, &block, 40960), 0);
  }
  ~Rig() {
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
};

// --- the double-precision model -----------------------------------------------------------------

double Mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

// The twiddles of a stage of span m, w[k] = e^(-2 pi i k / m), from the
// single-precision recurrence w[k+1] = 2 cos w[k] - w[k-1], seeded with the
// stage's cos and sin rounded to single precision.
void StageTwiddles(uint32_t span, std::vector<double>* wr, std::vector<double>* wi) {
  const float c = static_cast<float>(std::cos(2.0 * kPi / span));
  const float s = -static_cast<float>(std::sin(2.0 * kPi / span));
  const float twoC = 2.0F * c;
  wr->assign(span / 2, 0.0);
  wi->assign(span / 2, 0.0);
  float r0 = 1.0F, i0 = 0.0F, r1 = c, i1 = s;
  for (uint32_t k = 0; k < span / 2; ++k) {
    (*wr)[k] = r0;
    (*wi)[k] = i0;
    const float r2 = twoC * r1 - r0;
    const float i2 = twoC * i1 - i0;
    r0 = r1;
    i0 = i1;
    r1 = r2;
    i1 = i2;
  }
}

struct ModelOut {
  double fbank[24];  // channel energies before the log
  double statics[13];
};

ModelOut ModelFrame(const int16_t* samples) {
  std::vector<double> x(400);
  double mean = 0.0;
  for (int i = 0; i < 400; ++i) mean += samples[i];
  mean /= 400.0;
  for (int i = 0; i < 400; ++i) x[i] = samples[i] - mean;
  for (int i = 399; i >= 1; --i) x[i] -= 0.97 * x[i - 1];
  x[0] *= 0.03;
  for (int i = 0; i < 400; ++i) x[i] *= 0.54 - 0.46 * std::cos(2.0 * kPi * i / 399.0);
  // Decimation in time over the bit-reversed, zero-padded frame.
  std::vector<double> re(kN, 0.0), im(kN, 0.0);
  for (uint32_t i = 0; i < kN; ++i) {
    uint32_t r = 0;
    for (uint32_t b = 0, v = i; b < 9; ++b, v >>= 1) r = (r << 1) | (v & 1);
    re[i] = r < 400 ? x[r] : 0.0;
  }
  for (uint32_t span = 2; span <= kN; span <<= 1) {
    std::vector<double> wr, wi;
    StageTwiddles(span, &wr, &wi);
    for (uint32_t k = 0; k < span / 2; ++k) {
      for (uint32_t i = k; i < kN; i += span) {
        const uint32_t j = i + span / 2;
        const double tr = wr[k] * re[j] - wi[k] * im[j];
        const double ti = wr[k] * im[j] + wi[k] * re[j];
        re[j] = re[i] - tr;
        im[j] = im[i] - ti;
        re[i] += tr;
        im[i] += ti;
      }
    }
  }
  // Triangular channels between centres equally spaced in mel.
  double c[26];
  for (int j = 0; j < 26; ++j) c[j] = Mel(60.0) + j * (Mel(8000.0) - Mel(60.0)) / 25.0;
  ModelOut out{};
  for (int k = 2; k <= 254; ++k) {
    const double m = Mel((k + 1) * 31.25);
    int chan = 0;
    while (!(c[chan] > m)) ++chan;
    const double w = (m - c[chan - 1]) / (c[chan] - c[chan - 1]);
    const double p = re[k + 1] * re[k + 1] + im[k + 1] * im[k + 1];
    const int lower = chan - 1;
    if (lower < 24) out.fbank[lower] += p * w;
    if (lower != 0) out.fbank[lower - 1] += (1.0 - w) * p;
  }
  double fb[24];
  for (int j = 0; j < 24; ++j) fb[j] = std::log(std::max(out.fbank[j], 1.0));
  const double scale = std::sqrt(2.0 / 24.0);
  for (int i = 0; i < 12; ++i) {
    double acc = 0.0;
    for (int j = 0; j < 24; ++j) acc += fb[j] * std::cos((i + 1) * (kPi / 24.0) * (j + 0.5));
    out.statics[i] = scale * acc * (1.0 + 11.0 * std::sin((i + 1) * kPi / 22.0));
  }
  double total = 0.0;
  for (int j = 0; j < 24; ++j) total += fb[j];
  out.statics[12] = scale * total;
  return out;
}

// Channels all within 60 dB of the strongest (and above the log floor).
bool WithinSixtyDb(const ModelOut& m) {
  double hi = 0.0, lo = 1e300;
  for (double e : m.fbank) {
    hi = std::max(hi, e);
    lo = std::min(lo, e);
  }
  return lo > 1.0 && hi <= lo * 1e6;
}

// --- tests ---------------------------------------------------------------------------------------

std::vector<int16_t> Concat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FloatMfcc, StaticsAgreeWithTheDoubleModel) {
  struct Row {
    const char* name;
    std::vector<int16_t> x;
  };
  const std::vector<Row> rows = {
      {"speech", Testing::ReadSpeechFixture("clean-us-m.wav")},
      {"white noise -20 dBFS", Testing::WhiteNoise(7, -20.0, 16000)},
      {"tones over noise", Concat(Testing::Tone(440.0, 16000.0, -6.0, 8000),
                                  Testing::WhiteNoise(3, -50.0, 8000))},
      {"quiet noise -70 dBFS", Testing::WhiteNoise(11, -70.0, 16000)},
  };
  Rig rig;
  AqcFloatMfcc mfcc;
  ASSERT_EQ(AqcFloatMfccInit(&mfcc, rig.runtime), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GE(row.x.size(), 400u);
    uint32_t compared = 0;
    double worst = 0.0;
    for (size_t at = 0; at + 400 <= row.x.size(); at += 160) {
      const ModelOut model = ModelFrame(row.x.data() + at);
      if (!WithinSixtyDb(model)) continue;
      float got[13];
      AqcFloatMfccStatic(&mfcc, row.x.data() + at, got);
      for (int i = 0; i < 13; ++i) {
        const double err = std::fabs(got[i] - model.statics[i]) / (1.0 + std::fabs(model.statics[i]));
        worst = std::max(worst, err);
        ASSERT_LE(err, 1e-3) << "frame at " << at << " value " << i << ": " << got[i] << " vs " << model.statics[i];
      }
      ++compared;
    }
    EXPECT_GT(compared, 10u);
    RecordProperty(std::string("worst_") + std::to_string(compared), std::to_string(worst));
  }
  AqcFloatMfccFree(&mfcc);
}

// A 1 kHz tone puts its energy into the channel whose peak (centre n + 1)
// lies nearest mel(1000); the filterbank uses bins 3..255 only.
// The per-frame steps in single precision, one after the other in their
// plain order: the sequential mean, pre-emphasis, window, the transform
// over the bit-reversed frame stage by stage and twiddle by twiddle with
// the recurrence run on the fly, the bins added into both channels bin by
// bin, the log and the cosine sums. The window and the channel placement
// are the engine's (the double model above checks them).
void SingleSteps(const AqcFloatMfcc& mfcc, const int16_t* samples, float out[13]) {
  const float pi = 3.14159265358979323846F;
  float x[400];
  float sum = 0.0F;
  for (int i = 0; i < 400; ++i) {
    x[i] = static_cast<float>(samples[i]);
    sum += x[i];
  }
  const float mean = sum / 400.0F;
  for (float& v : x) v -= mean;
  for (int i = 399; i >= 1; --i) x[i] -= 0.97F * x[i - 1];
  x[0] *= 1.0F - 0.97F;
  for (int i = 0; i < 400; ++i) x[i] *= mfcc.window[i];
  float re[kN], im[kN];
  for (uint32_t i = 0; i < kN; ++i) {
    uint32_t r = 0;
    for (uint32_t b = 0, v = i; b < 9; ++b, v >>= 1) r = (r << 1) | (v & 1);
    re[i] = r < 400 ? x[r] : 0.0F;
    im[i] = 0.0F;
  }
  for (uint32_t span = 2; span <= kN; span <<= 1) {
    const float c = static_cast<float>(std::cos(2.0 * kPi / span));
    const float s = -static_cast<float>(std::sin(2.0 * kPi / span));
    const float twoC = 2.0F * c;
    float wr = 1.0F, wi = 0.0F, prevWr = c, prevWi = -s;
    for (uint32_t k = 0; k < span / 2; ++k) {
      for (uint32_t i = k; i < kN; i += span) {
        const uint32_t j = i + span / 2;
        const float tr = wr * re[j] - wi * im[j];
        const float ti = wr * im[j] + wi * re[j];
        re[j] = re[i] - tr;
        im[j] = im[i] - ti;
        re[i] = re[i] + tr;
        im[i] = im[i] + ti;
      }
      const float nextWr = twoC * wr - prevWr;
      const float nextWi = twoC * wi - prevWi;
      prevWr = wr;
      prevWi = wi;
      wr = nextWr;
      wi = nextWi;
    }
  }
  float fbank[24] = {};
  for (int k = 2; k <= 254; ++k) {
    const float p = re[k + 1] * re[k + 1] + im[k + 1] * im[k + 1];
    const int lower = mfcc.lowerChannel[k];
    const float w = mfcc.weight[k];
    if (lower < 24) fbank[lower] += p * w;
    if (lower != 0) fbank[lower - 1] += (1.0F - w) * p;
  }
  for (float& e : fbank) e = std::log(e > 1.0F ? e : 1.0F);
  const float scale = std::sqrt(2.0F / 24.0F);
  for (int i = 0; i < 12; ++i) {
    float acc = 0.0F;
    for (int j = 0; j < 24; ++j) {
      acc += fbank[j] * std::cos(static_cast<float>(i + 1) * (pi / 24.0F) * (static_cast<float>(j) + 0.5F));
    }
    out[i] = scale * acc * mfcc.lifter[i];
  }
  float total = 0.0F;
  for (float e : fbank) total += e;
  out[12] = scale * total;
}

uint32_t Bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

TEST(FloatMfcc, StaticsAreTheSingleStepsBitForBit) {
  std::vector<int16_t> extremes(4000);
  for (size_t i = 0; i < extremes.size(); ++i) extremes[i] = (i / 37) % 2 != 0 ? 32767 : -32768;
  const std::vector<std::pair<const char*, std::vector<int16_t>>> rows = {
      {"speech", Testing::ReadSpeechFixture("clean-us-f-fast.wav")},
      {"white noise full scale", Testing::WhiteNoise(5, 0.0, 8000)},
      {"quiet noise -70 dBFS", Testing::WhiteNoise(11, -70.0, 4000)},
      {"full-scale square", extremes},
      {"silence", std::vector<int16_t>(1000, 0)},
  };
  Rig rig;
  AqcFloatMfcc mfcc;
  ASSERT_EQ(AqcFloatMfccInit(&mfcc, rig.runtime), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    ASSERT_GE(row.second.size(), 400u);
    for (size_t at = 0; at + 400 <= row.second.size(); at += 160) {
      float want[13], got[13];
      SingleSteps(mfcc, row.second.data() + at, want);
      AqcFloatMfccStatic(&mfcc, row.second.data() + at, got);
      for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(Bits(got[i]), Bits(want[i])) << "frame at " << at << " value " << i << ": " << got[i] << " vs "
                                               << want[i];
      }
    }
  }
  AqcFloatMfccFree(&mfcc);
}

TEST(FloatMfcc, ToneAndFilterbankEdges) {
  Rig rig;
  AqcFloatMfcc mfcc;
  ASSERT_EQ(AqcFloatMfccInit(&mfcc, rig.runtime), 0);
  const std::vector<int16_t> tone = Testing::Tone(1000.0, 16000.0, -6.0, 400);
  float out[13];
  AqcFloatMfccStatic(&mfcc, tone.data(), out);
  int best = 0;
  for (int n = 1; n < 24; ++n) {
    if (mfcc.fbank[n] > mfcc.fbank[best]) best = n;
  }
  double c[26];
  for (int j = 0; j < 26; ++j) c[j] = Mel(60.0) + j * (Mel(8000.0) - Mel(60.0)) / 25.0;
  int nearest = 0;
  for (int n = 1; n < 24; ++n) {
    if (std::fabs(c[n + 1] - Mel(1000.0)) < std::fabs(c[nearest + 1] - Mel(1000.0))) nearest = n;
  }
  EXPECT_EQ(best, nearest);
  EXPECT_NEAR(Mel(1000.0), 1000.0, 0.1);

  for (uint32_t k = 0; k < kAqcMfccBinEntries; ++k) {
    const bool used = k >= 2 && k <= 254;
    EXPECT_EQ(mfcc.lowerChannel[k] >= 0, used) << k;
    if (!used) {
      EXPECT_EQ(mfcc.weight[k], 0.0F) << k;
    }
  }
  AqcFloatMfccFree(&mfcc);
}

struct Collected {
  std::vector<AqcFloatDeltaSlot> slots;
  int32_t failAt = 0;  // 1-based callback that answers 5
};

int32_t Collect(const AqcFloatDeltaSlot* slot, void* user) {
  auto* c = static_cast<Collected*>(user);
  c->slots.push_back(*slot);
  return static_cast<int32_t>(c->slots.size()) == c->failAt ? 5 : 0;
}

// Frames pushed, then flushed: the callback sees every frame once, frame t
// after frame t + 4 was pushed, with the deltas and accelerations of the
// regression over the whole sequence (ends repeated).
TEST(FloatMfcc, DeltaRingMatchesTheRegression) {
  const std::vector<int16_t> x = Testing::ReadSpeechFixture("clean-us-m.wav");
  for (uint32_t frames : {1u, 2u, 4u, 5u, 9u, 23u}) {
    SCOPED_TRACE("frames " + std::to_string(frames));
    Rig rig;
    AqcFloatMfcc mfcc;
    ASSERT_EQ(AqcFloatMfccInit(&mfcc, rig.runtime), 0);
    Collected seen;
    AqcFloatMfccSetCallback(&mfcc, &Collect, &seen);
    AqcFloatMfccReset(&mfcc);
    std::vector<std::vector<double>> s;
    for (uint32_t t = 0; t < frames; ++t) {
      const int16_t* frame = x.data() + 8000 + 160 * t;
      float st[13];
      AqcFloatMfccStatic(&mfcc, frame, st);
      s.emplace_back(st, st + 13);
      ASSERT_EQ(AqcFloatMfccFrame(&mfcc, frame), 0);
      EXPECT_EQ(seen.slots.size(), t >= 4 ? t - 3 : 0u);
    }
    EXPECT_EQ(mfcc.frameCount, frames);
    ASSERT_EQ(AqcFloatDeltaFlush(&mfcc), 0);
    ASSERT_EQ(seen.slots.size(), frames);
    const auto at = [&](const std::vector<std::vector<double>>& v, int64_t t, int i) {
      const int64_t n = static_cast<int64_t>(v.size());
      return v[static_cast<size_t>(std::min(std::max<int64_t>(t, 0), n - 1))][i];
    };
    std::vector<std::vector<double>> d(frames, std::vector<double>(13)), a = d;
    for (int64_t t = 0; t < frames; ++t)
      for (int i = 0; i < 13; ++i)
        d[t][i] = (at(s, t + 1, i) - at(s, t - 1, i) + 2.0 * (at(s, t + 2, i) - at(s, t - 2, i))) / 10.0;
    for (int64_t t = 0; t < frames; ++t)
      for (int i = 0; i < 13; ++i)
        a[t][i] = (at(d, t + 1, i) - at(d, t - 1, i) + 2.0 * (at(d, t + 2, i) - at(d, t - 2, i))) / 10.0;
    for (uint32_t t = 0; t < frames; ++t) {
      for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(seen.slots[t].staticValues[i], static_cast<float>(s[t][i]));
        EXPECT_NEAR(seen.slots[t].delta[i], d[t][i], 1e-5 * (1.0 + std::fabs(s[t][i])));
        EXPECT_NEAR(seen.slots[t].acceleration[i], a[t][i], 1e-5 * (1.0 + std::fabs(s[t][i])));
        if (frames == 1) {
          EXPECT_EQ(seen.slots[t].delta[i], 0.0F);
          EXPECT_EQ(seen.slots[t].acceleration[i], 0.0F);
        }
      }
    }
    // A flushed ring is empty: a second flush calls nothing.
    ASSERT_EQ(AqcFloatDeltaFlush(&mfcc), 0);
    EXPECT_EQ(seen.slots.size(), frames);
    AqcFloatMfccFree(&mfcc);
  }
}

TEST(FloatMfcc, ZeroFrameAndFailingCallback) {
  Rig rig;
  AqcFloatMfcc mfcc;
  ASSERT_EQ(AqcFloatMfccInit(&mfcc, rig.runtime), 0);
  const std::vector<int16_t> zeros(400, 0);
  float out[13];
  AqcFloatMfccStatic(&mfcc, zeros.data(), out);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(out[i], 0.0F) << i;
  for (int j = 0; j < 24; ++j) EXPECT_EQ(mfcc.fbank[j], 0.0F) << j;

  // The second callback fails: that push answers 1 and the ring starts over.
  Collected seen;
  seen.failAt = 2;
  AqcFloatMfccSetCallback(&mfcc, &Collect, &seen);
  AqcFloatMfccReset(&mfcc);
  const std::vector<int16_t> x = Testing::WhiteNoise(5, -20.0, 4000);
  std::vector<int32_t> answers;
  for (uint32_t t = 0; t < 6; ++t) answers.push_back(AqcFloatMfccFrame(&mfcc, x.data() + 160 * t));
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(mfcc.ring.oldest, 0);
  EXPECT_EQ(mfcc.ring.write, 0);
  EXPECT_EQ(mfcc.frameCount, 5u);
  EXPECT_EQ(AqcFloatMfccFrame(nullptr, x.data()), 10);
  EXPECT_EQ(AqcFloatMfccInit(nullptr, rig.runtime), 10);
  AqcFloatMfccFree(&mfcc);
}

// Every allocation of the set-up fails in turn: 1, nothing outstanding.
TEST(FloatMfcc, InitUnderAllocationFailures) {
  int64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    Rig rig;
    const int64_t before = rig.host.OutstandingBlocks();
    rig.host.FailAllocationAt(rig.host.AllocationCalls() + k);
    AqcFloatMfcc mfcc;
    const int32_t answer = AqcFloatMfccInit(&mfcc, rig.runtime);
    rig.host.FailAllocationAt(0);
    if (answer == 0) {
      AqcFloatMfccFree(&mfcc);
      EXPECT_EQ(rig.host.OutstandingBlocks(), before);
      break;
    }
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(rig.host.OutstandingBlocks(), before);
    AqcFloatMfccFree(&mfcc);  // safe after a failed set-up
  }
  EXPECT_GE(k, 1);
}

}  // namespace
}  // namespace Corvane::Engines
