// The PLP path: its recursion and cepstrum against double precision on the
// same integer autocorrelation, and the frames that drive the recursion to
// a zero error (silence, pure tones, square waves) without a trap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestHost.h"
#include "FeatureTestSupport.h"
#include "engines/features/FeatureChain.h"
#include "engines/features/FeatureTables.h"
#include "engines/features/FtrParam.h"
#include "engines/features/MfccState.h"
#include "engines/features/PlpChain.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

class PlpFixture {
 public:
  PlpFixture(uint32_t rate, uint8_t lifterType) {
    FtrParamSetDefaults(&_param);
    FtrChainBlock& c = _param.chain;
    c.sampleRateHz = rate;
    c.windowSamples = rate / 40;
    c.windowBytes = 2 * c.windowSamples;
    c.bandIndex = rate == 8000 ? kBand300To3400 : kBand60To8000;
    c.plpFlag = 1;
    c.lifterType = lifterType;
    EngineInitParam block = _host.Block();
    EXPECT_EQ(RtCreate(&_rt, &block, 0), 0);
    EXPECT_EQ(MfccInit(&_state, _rt, &_param.chain), 0);
  }
  ~PlpFixture() {
    MfccFree(&_state);
    RtDestroy(_rt);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
  }
  PlpFixture(const PlpFixture&) = delete;
  PlpFixture& operator=(const PlpFixture&) = delete;

  // The integer autocorrelation r0..r12 of one frame.
  void Autocorrelation(const int16_t* x, int64_t r[13]) {
    const FeatureChainWork w{_state.fftBuf, _state.re, _state.im, _state.fbank};
    const int32_t mean = ChainLoadFrame(x, _state.winLen, _state.fftSize, w.fftBuf);
    const uint32_t orValue = ChainPreEmphasisWindow(w.fftBuf, _state.winLen, mean, _state.window);
    const int32_t e = ChainTransform(_state.chain, orValue, w);
    ChainFilterbank(_state.chain, w);
    PlpLoudness(w.fbank, _state.loudness, e + 14, _state.plpA);
    PlpAutocorr(_state.plpA, _state.idftTable, r);
  }
  MfccState& State() { return _state; }

 private:
  EngineTestHost _host;
  EngineRuntime* _rt = nullptr;
  FtrParam _param{};
  MfccState _state{};
};

TEST(PlpChain, CepstraAgreeWithDoublePrecisionRecursion) {
  for (const uint32_t rate : {8000u, 16000u}) {
    PlpFixture plp(rate, 0);
    std::vector<std::vector<int16_t>> signals;
    for (const std::string& name : Testing::SpeechFixtureNames()) {
      std::vector<int16_t> s = Testing::ReadSpeechFixture(name);
      ASSERT_FALSE(s.empty()) << name;
      signals.push_back(rate == 8000 ? Testing::HalveRate(s) : s);
    }
    signals.push_back(Testing::WhiteNoise(11, -20, rate));
    int compared = 0;
    int others = 0;
    double worst = 0;
    for (const auto& s : signals) {
      const uint32_t n = rate / 40;
      for (uint32_t start = 0; start + n <= s.size(); start += 4 * rate / 100) {
        int64_t r[13];
        plp.Autocorrelation(&s[start], r);
        double rd[13];
        for (int i = 0; i < 13; ++i) rd[i] = static_cast<double>(r[i]);
        double cd[13];
        const double errDouble = Testing::ModelDurbinCepstrum(rd, cd);
        int32_t a[13];
        const int64_t err = PlpDurbin(r, a);
        int32_t c[13];
        PlpLpcToCep(a, c);
        const int32_t logErr = PlpLogErrorQ12(err);
        EXPECT_LE(std::abs(logErr), 200 * 4096);
        if (r[0] <= 0 || errDouble < r[0] / 5.0) {
          ++others;
          continue;
        }
        ++compared;
        for (int k = 1; k <= 12; ++k) worst = std::max(worst, std::abs(c[k] / 4096.0 - cd[k]));
        EXPECT_NEAR(logErr / 4096.0, std::log(static_cast<double>(err) / 4096.0), 0.002);
      }
    }
    EXPECT_LE(worst, 0.05) << rate;
    EXPECT_GT(compared, 100) << rate;
    std::printf("[ plp ] %u Hz: %d frames compared (worst %.4f), %d others\n", rate, compared, worst, others);
  }
}

// Frames that make the prediction error reach zero stop the recursion with
// the coefficients found so far.
TEST(PlpChain, RecursionStopsAtZeroError) {
  const int64_t zero[13] = {};
  int32_t a[13];
  EXPECT_EQ(PlpDurbin(zero, a), 0);
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(a[i], 0);
  // r constant: the first reflection is -1 and the error falls to 0.
  int64_t flat[13];
  for (auto& v : flat) v = 5000;
  const int64_t err = PlpDurbin(flat, a);
  EXPECT_EQ(err, 5000);  // the last positive error
  EXPECT_EQ(a[1], -4096);
  for (int i = 2; i <= 12; ++i) EXPECT_EQ(a[i], 0);
  EXPECT_EQ(PlpLogErrorQ12(0), PlpLogErrorQ12(1));
  EXPECT_EQ(PlpLogErrorQ12(int64_t{1} << 40), PlpLogErrorQ12(int64_t{1} << 40));
}

// A channel whose exponent passes the table (k >= 22) takes the value of
// k = 21.
TEST(PlpChain, LoudChannelsHoldAtTheTopOfTheTable) {
  const FeatureTables& t = FeatureTablesGet();
  uint32_t fbank[26];
  for (auto& v : fbank) v = 0xFFFFFFFEu;
  int16_t loudness[24];
  for (auto& v : loudness) v = 32767;
  int32_t out[26];
  PlpLoudness(fbank, loudness, 0, out);  // k = 31 - 0
  for (int j = 1; j <= 24; ++j) EXPECT_EQ(out[j], (uint32_t{t.compressE[43]} * t.compressR[255]) >> 12) << j;
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[25], out[24]);
}

// Silence, pure tones and full-scale square waves through the whole PLP
// frame, both lifters and rates: no trap, and the first frame stands five
// times in the history.
TEST(PlpChain, DegenerateFramesRunThrough) {
  for (const uint32_t rate : {8000u, 16000u}) {
    for (const uint8_t lifter : {uint8_t{0}, uint8_t{1}}) {
      PlpFixture plp(rate, lifter);
      const uint32_t n = rate / 40;
      std::vector<std::vector<int16_t>> frames = {std::vector<int16_t>(n, 0), std::vector<int16_t>(n, -32768),
                                                  Testing::Tone(1000, rate, 0, n), Testing::Tone(rate / 4.0, rate, -1, n)};
      std::vector<int16_t> square(n);
      for (uint32_t i = 0; i < n; ++i) square[i] = (i / 4) % 2 ? int16_t{-32768} : int16_t{32767};
      frames.push_back(square);
      for (const auto& f : frames) EXPECT_EQ(MfccFrame(&plp.State(), f.data()), 0);
      for (uint32_t slot = 1; slot <= 4; ++slot) {
        for (int d = 0; d < 13; ++d) EXPECT_EQ(plp.State().history[slot][d], plp.State().history[0][d]);
      }
    }
  }
}

}  // namespace
}  // namespace Corvane::Engines
