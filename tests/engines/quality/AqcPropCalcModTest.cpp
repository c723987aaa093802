// The signal-property module of the audio-quality chain, driven directly
// over an audio state of the test's: pieces go through the input path, and
// speech and non-speech chunks (with segments) are put into the audio
// state's lists as the voice-activity module would.
//
// References: sox ("stats" of sox-made sines and noise, hard clipping by
// "vol"), a double-precision model of the frame measures written here, an
// independent counter of clipped runs, and the levels' percentile rule
// worked by hand for small lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../RunProcess.h"
#include "../../TempDir.h"
#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "AqcRuntimeTest.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcPercentile.h"
#include "engines/quality/AqcPropCalcMod.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::PcmSamples;

constexpr uint32_t kFrame = 160;

// --- the double-precision model of the frame measures ---------------------------------------

struct ModelMean {
  double sum = 0.0;
  double count = 0.0;
};

struct ModelFrame {
  double db;
  double offset;
  double level;
};

ModelFrame Model(ModelMean* mean, const int16_t* x, uint32_t n) {
  double s = 0.0;
  for (uint32_t k = 0; k < n; ++k) s += x[k];
  mean->sum += s;
  mean->count += n;
  const double m = mean->sum / mean->count;
  double e = 0.0;
  for (uint32_t k = 0; k < n; ++k) e += (x[k] - m) * (x[k] - m);
  e /= n;
  ModelFrame f{};
  f.db = e >= 0.32768 ? 10.0 * std::log10(e / 0.32768) : 0.0;
  f.offset = 10.0 * std::log10(e + 500000.0);
  const double a = std::floor(10.0 * f.offset + 0.5) / 10.0;
  f.level = std::floor(100.0 * std::log10(std::pow(10.0, a / 10.0) - 500000.0) + 0.5) / 10.0;
  return f;
}

// --- sox -------------------------------------------------------------------------------------

std::vector<int16_t> ReadRaw(const std::string& path) { return PcmSamples(Testing::ReadFileBytes(path)); }

bool WriteRaw(const std::string& path, const std::vector<int16_t>& x) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const std::vector<uint8_t> bytes = PcmBytes(x);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok;
}

const std::vector<std::string>& RawFormat() {
  static const std::vector<std::string> raw = {"-r", "16000", "-e", "signed", "-b", "16", "-c", "1", "-t", "raw"};
  return raw;
}

// sox [-R] -D -n RAW.raw synth 3 KIND 1000 gain DB
std::vector<int16_t> SoxSynth(const TempDir& dir, const std::string& kind, double gainDb) {
  const std::string out = dir.path() + "/synth.raw";
  std::vector<std::string> argv = {AVU_SOX, "-R", "-D", "-n"};
  argv.insert(argv.end(), RawFormat().begin(), RawFormat().end());
  argv.push_back(out);
  for (const std::string& a : {std::string("synth"), std::string("3"), kind}) argv.push_back(a);
  if (kind == "sine") argv.push_back("1000");
  argv.push_back("gain");
  argv.push_back(std::to_string(gainDb));
  if (RunProcess(argv).exitCode != 0) return {};
  return ReadRaw(out);
}

// sox's "RMS lev dB" of the samples; NaN when sox fails.
double SoxRmsLevel(const TempDir& dir, const std::vector<int16_t>& x) {
  const std::string in = dir.path() + "/stats.raw";
  if (!WriteRaw(in, x)) return NAN;
  std::vector<std::string> argv = {AVU_SOX};
  argv.insert(argv.end(), RawFormat().begin(), RawFormat().end());
  argv.push_back(in);
  argv.push_back("-n");
  argv.push_back("stats");
  int fd = -1;
  const pid_t pid = SpawnWithOutputPipe(argv, "", &fd, ChildStderr::OnOutputPipe());
  if (pid < 0) return NAN;
  const ProcessResult r = CollectChild(pid, fd);
  const size_t at = r.output.find("RMS lev dB");
  if (r.exitCode != 0 || at == std::string::npos) return NAN;
  return std::strtod(r.output.c_str() + at + std::strlen("RMS lev dB"), nullptr);
}

// sox -D IN OUT vol GAIN (sox clips at full scale).
std::vector<int16_t> SoxVol(const TempDir& dir, const std::vector<int16_t>& x, double gain) {
  const std::string in = dir.path() + "/vol-in.raw";
  const std::string out = dir.path() + "/vol-out.raw";
  if (!WriteRaw(in, x)) return {};
  std::vector<std::string> argv = {AVU_SOX, "-D"};
  argv.insert(argv.end(), RawFormat().begin(), RawFormat().end());
  argv.push_back(in);
  argv.insert(argv.end(), RawFormat().begin(), RawFormat().end());
  argv.push_back(out);
  argv.push_back("vol");
  argv.push_back(std::to_string(gain));
  if (RunProcess(argv).exitCode != 0) return {};
  return ReadRaw(out);
}

// --- signals ---------------------------------------------------------------------------------

// A vowel-like 200 Hz tone: harmonics 1..10 at 1/k, peak about `peak`.
std::vector<int16_t> Vowel(uint32_t frames, double peak) {
  std::vector<int16_t> x(size_t{frames} * kFrame);
  for (size_t i = 0; i < x.size(); ++i) {
    double v = 0.0;
    for (int k = 1; k <= 10; ++k) v += std::sin(2.0 * M_PI * 200.0 * k * static_cast<double>(i) / 16000.0 + k) / k;
    x[i] = static_cast<int16_t>(std::lround(v * peak / 2.2));
  }
  return x;
}

std::vector<int16_t> Zeros(uint32_t frames) { return std::vector<int16_t>(size_t{frames} * kFrame, 0); }

std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- the harness -----------------------------------------------------------------------------

class PropCalcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block = host.Block();
    ASSERT_EQ(RtCreate(&runtime, &block, 40960), 0);
    AqcParamDefaults(&param);
  }
  void TearDown() override {
    Close();
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }
  AqcInputSettings Settings() const {
    AqcInputSettings s{};
    s.sampleRateHz = param.sampleRateHz;
    s.maxFramesOnceAppend = param.maxFramesOnceAppend;
    s.maxFramesTotalAppend = param.maxFramesTotalAppend;
    s.frontCheckFrames = param.frontCheckFrames;
    s.frontMinFrames = param.frontMinFrames;
    s.tailCheckFrames = param.tailCheckFrames;
    s.tailMinFrames = param.tailMinFrames;
    s.useExternalVad = param.useExternalVad;
    s.removeFrontZero = param.removeFrontZero;
    s.removeFrontExp = param.removeFrontExp;
    s.removeFrontMaxFrameCnt = param.removeFrontMaxFrameCnt;
    s.highPass = param.highPass;
    return s;
  }
  // The audio state and the module (registrar and Init); the answer of the
  // first step that fails.
  int32_t Open() {
    std::memset(&audio, 0, sizeof audio);
    int32_t answer = AqcAudioStateSetup(&audio, runtime, Settings());
    if (answer != 0) return answer;
    opened = true;
    context = AqcContext{runtime, &param, &audio, nullptr, nullptr, nullptr};
    module = AqcPropCalcModRegister(&context);
    if (module == nullptr) return 7;
    answer = module->init(module);
    if (answer != 0) {
      module->release(module);
      module->destroy(module);
      module = nullptr;
    }
    return answer;
  }
  void Close() {
    if (module != nullptr) {
      EXPECT_EQ(module->release(module), 0);
      module->destroy(module);
      module = nullptr;
    }
    if (opened) AqcAudioStateRelease(&audio);
    opened = false;
  }
  // One piece through the input path, then Process.
  int32_t Piece(const int16_t* x, uint32_t samples, int32_t status = kAqcPieceMore) {
    AqcPiece piece{reinterpret_cast<const uint8_t*>(x), samples * 2, status};
    const int32_t written = AqcWriteAudio(&audio.input, &piece, Settings());
    if (written != 0) return written;
    return module->process(module);
  }
  // Pieces of `pieceSamples` over `x`; the first failing answer.
  int32_t Pieces(const std::vector<int16_t>& x, uint32_t pieceSamples) {
    for (size_t at = 0; at < x.size(); at += pieceSamples) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(pieceSamples, x.size() - at));
      const int32_t answer = Piece(x.data() + at, n);
      if (answer != 0) return answer;
    }
    return 0;
  }
  int32_t AppendChunk(AqcChunkList* list, const std::vector<int16_t>& x) {
    AqcChunk* chunk = AqcChunkNew(runtime, static_cast<uint32_t>(x.size() * 2));
    if (chunk == nullptr) return 7;
    if (!x.empty()) std::memcpy(chunk->data, x.data(), x.size() * 2);
    const int32_t answer = AqcChunkListAppend(list, chunk);
    if (answer != 0) AqcChunkDelete(runtime, chunk);
    return answer;
  }
  // A speech chunk, measured with the next piece (one frame of silence).
  int32_t Speech(const std::vector<int16_t>& x) {
    const int32_t appended = AppendChunk(&audio.speech, x);
    if (appended != 0) return appended;
    return Piece(silentFrame, kFrame);
  }
  int32_t NonSpeech(const std::vector<int16_t>& x) {
    const int32_t appended = AppendChunk(&audio.nonSpeech, x);
    if (appended != 0) return appended;
    return Piece(silentFrame, kFrame);
  }
  const AqcMeasures& M() const { return audio.measures; }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  AqcParam param{};
  AqcAudioState audio{};
  AqcContext context{};
  AqcModule* module = nullptr;
  bool opened = false;
  int16_t silentFrame[kFrame] = {};
};

// --- pieces and frames -----------------------------------------------------------------------

TEST_F(PropCalcTest, PiecesMeasureWholeFramesAndLeaveTheRestOver) {
  struct Case {
    uint16_t rate;
    std::vector<uint32_t> pieces;   // samples
    std::vector<uint32_t> frames;   // frameCount after each piece
  };
  const Case cases[] = {
      {16000, {128, 128}, {0, 1}},
      {16000, {160, 1, 159, 500}, {1, 1, 2, 5}},
      {16000, {8000, 8000}, {50, 100}},
      {8000, {128, 128}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.pieces.size() << " pieces");
    param.sampleRateHz = c.rate;
    ASSERT_EQ(Open(), 0);
    const uint32_t fl = c.rate == 8000 ? 80 : 160;
    uint32_t total = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const std::vector<int16_t> x = Testing::WhiteNoise(static_cast<uint32_t>(i + 1), -20.0, c.pieces[i]);
      ASSERT_EQ(Piece(x.data(), c.pieces[i]), 0);
      total += c.pieces[i];
      EXPECT_EQ(M().frameCount, c.frames[i]);
      EXPECT_EQ(M().allFrames, c.frames[i]);
      EXPECT_EQ(total / fl, c.frames[i]);
      // Everything but the samples of the incomplete frame is consumed.
      EXPECT_EQ(audio.input.bufferedSamples - audio.input.consumed, total % fl);
      EXPECT_EQ(M().totalBytes, total * 2);
    }
    Close();
  }
}

TEST_F(PropCalcTest, FrameMeasureEdgeCases) {
  // A silent frame: energy 0, v = 0, offset level 10 log10(500000), level
  // 30.7; a constant frame is silent against its own running mean.
  struct Case {
    const char* name;
    std::vector<int16_t> frame;
    double db;
    float level;
  };
  const Case cases[] = {
      {"zeros", std::vector<int16_t>(kFrame, 0), 0.0, 30.7F},
      {"constant 1000", std::vector<int16_t>(kFrame, 1000), 0.0, 30.7F},
      {"constant -32768", std::vector<int16_t>(kFrame, -32768), 0.0, 30.7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AqcRunningMean mean{};
    AqcFrameMeasure f{};
    AqcMeasureFrame(&mean, c.frame.data(), kFrame, &f);
    EXPECT_EQ(f.energy, 0.0);
    EXPECT_EQ(f.db, c.db);
    EXPECT_NEAR(f.offsetLevel, 10.0 * std::log10(500000.0), 1e-12);
    EXPECT_NEAR(f.level, c.level, 1e-5);
  }
  // A running mean whose sample sum is already past 32 bits (a DC offset of
  // 1000 over 150 s): the mean stays 1000 and the frame stays silent.
  AqcRunningMean mean{int64_t{1000} * 2400000, 2400000};
  const std::vector<int16_t> dc(kFrame, 1000);
  AqcFrameMeasure f{};
  AqcMeasureFrame(&mean, dc.data(), kFrame, &f);
  EXPECT_EQ(f.energy, 0.0);
  EXPECT_EQ(mean.sum, int64_t{1000} * 2400160);
}

TEST_F(PropCalcTest, QuantisedLevelsAgainstTheDoubleModel) {
  // Across the whole range of energies: one 0.1 step at most.
  for (double e = 0.0; e < 1.2e9; e = e * 1.37 + 3.1) {
    const double offset = 10.0 * std::log10(e + 500000.0);
    const double a = std::floor(10.0 * offset + 0.5) / 10.0;
    const double model = std::floor(100.0 * std::log10(std::pow(10.0, a / 10.0) - 500000.0) + 0.5) / 10.0;
    EXPECT_NEAR(AqcQuantisedLevel(offset), model, 0.1 + 1e-4) << "E " << e;
  }
}

// --- levels against sox ----------------------------------------------------------------------

TEST_F(PropCalcTest, LevelsOfSoxSinesAndNoiseEqualSoxRmsLevel) {
  TempDir dir;
  struct Case {
    const char* kind;
    double gainDb;
    bool perFrame;  // steady: every frame; noise: the mean over frames
  };
  const Case cases[] = {
      {"sine", -10.0, true}, {"sine", -20.5, true}, {"sine", -40.0, true}, {"whitenoise", -20.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.gainDb);
    const std::vector<int16_t> x = SoxSynth(dir, c.kind, c.gainDb);
    ASSERT_EQ(x.size(), 48000u) << "sox did not run";
    const double rms = SoxRmsLevel(dir, x);
    ASSERT_FALSE(std::isnan(rms));
    const double expected = rms + 95.155;

    // Untruncated v of every frame through the frame-measure seam.
    AqcRunningMean mean{};
    ModelMean model;
    double sum = 0.0;
    double floorSum = 0.0;
    const uint32_t frames = static_cast<uint32_t>(x.size() / kFrame);
    for (uint32_t f = 0; f < frames; ++f) {
      AqcFrameMeasure m{};
      AqcMeasureFrame(&mean, x.data() + f * kFrame, kFrame, &m);
      if (c.perFrame) {
        EXPECT_NEAR(m.db, expected, 0.1) << "frame " << f;
      }
      sum += m.db;
      floorSum += std::floor(Model(&model, x.data() + f * kFrame, kFrame).db);
    }
    if (!c.perFrame) {
      EXPECT_NEAR(sum / frames, expected, 0.1);
    }

    // frameDbSum / allFrames through the module, in pieces of 256 bytes.
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Pieces(x, 128), 0);
    ASSERT_EQ(M().allFrames, frames);
    EXPECT_NEAR(static_cast<double>(M().frameDbSum) / M().allFrames, floorSum / frames, 0.01);
    Close();
  }
}

TEST_F(PropCalcTest, SpeechLevelsAgainstTheDoubleModel) {
  for (const char* name : {"clean-us-m.wav", "pink-snr10.wav", "quiet.wav"}) {
    SCOPED_TRACE(name);
    const std::vector<int16_t> x = Testing::ReadSpeechFixture(name);
    ASSERT_FALSE(x.empty());
    const uint32_t frames = static_cast<uint32_t>(x.size() / kFrame);

    // Per-frame dB and offset levels through the seam.
    AqcRunningMean mean{};
    ModelMean model;
    std::vector<ModelFrame> expected;
    for (uint32_t f = 0; f < frames; ++f) {
      AqcFrameMeasure m{};
      AqcMeasureFrame(&mean, x.data() + f * kFrame, kFrame, &m);
      expected.push_back(Model(&model, x.data() + f * kFrame, kFrame));
      EXPECT_NEAR(m.db, expected.back().db, 0.01) << "frame " << f;
      EXPECT_NEAR(m.offsetLevel, expected.back().offset, 0.01) << "frame " << f;
    }

    // The module: quantised levels of all frames, and the recording as one
    // speech chunk.
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Pieces(x, 128), 0);
    ASSERT_EQ(M().frameCount, frames);
    for (uint32_t f = 0; f < frames; ++f) {
      EXPECT_NEAR(M().frameLevels[f], expected[f].level, 0.1 + 1e-4) << "frame " << f;
    }
    ASSERT_EQ(Speech(x), 0);
    ASSERT_EQ(M().speechFrames, frames);
    double levelSum = 0.0;
    double floorSum = 0.0;
    for (const ModelFrame& f : expected) {
      levelSum += f.offset;
      floorSum += std::floor(f.db);
    }
    EXPECT_NEAR(M().speechLevelSum / frames, levelSum / frames, 0.01);
    EXPECT_NEAR(static_cast<double>(M().speechDbSum) / frames, floorSum / frames, 0.01);
    int64_t absSum = 0;
    uint32_t nonNegative = 0;
    for (int16_t s : x) {
      absSum += std::abs(static_cast<int32_t>(s));
      nonNegative += s >= 0 ? 1 : 0;
    }
    EXPECT_EQ(M().speechSamples, x.size());
    EXPECT_DOUBLE_EQ(static_cast<double>(M().speechAbsSum) / M().speechSamples,
                     static_cast<double>(absSum) / static_cast<double>(x.size()));
    EXPECT_EQ(M().speechNonNegative, nonNegative);
    EXPECT_EQ(M().speechNegative, x.size() - nonNegative);
    Close();
  }
}

TEST_F(PropCalcTest, NonSpeechChunksCountAndSumTheirSide) {
  ASSERT_EQ(Open(), 0);
  const std::vector<int16_t> x = Testing::WhiteNoise(3, -30.0, 16000 + 37);
  ASSERT_EQ(NonSpeech(x), 0);
  EXPECT_EQ(M().nonSpeechSamples, x.size());
  EXPECT_EQ(M().nonSpeechFrames, 100u);
  ModelMean model;
  double levelSum = 0.0;
  for (uint32_t f = 0; f < 100; ++f) levelSum += Model(&model, x.data() + f * kFrame, kFrame).offset;
  EXPECT_NEAR(M().nonSpeechLevelSum / 100.0, levelSum / 100.0, 0.01);
  EXPECT_EQ(M().speechSamples, 0u);
  EXPECT_EQ(M().speechFrames, 0u);
  EXPECT_EQ(M().nonSpeechNonNegative + M().nonSpeechNegative, x.size());
}

// --- clipping --------------------------------------------------------------------------------

struct Runs {
  uint32_t high = 0;
  uint32_t low = 0;
};

// Maximal stretches of samples at or beyond the thresholds that a sample
// inside them closes, of at most 160 samples, by the side of their last
// sample.
Runs CountClippedRuns(const std::vector<int16_t>& x, int32_t high, int32_t low) {
  Runs r;
  size_t i = 0;
  while (i < x.size()) {
    if (x[i] < high && x[i] > low) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < x.size() && (x[j] >= high || x[j] <= low)) ++j;
    if (j < x.size() && j - i <= 160) (x[j - 1] >= high ? r.high : r.low) += static_cast<uint32_t>(j - i);
    i = j;
  }
  return r;
}

TEST_F(PropCalcTest, ClippedCountsOfClippedSpeechEqualAnIndependentCounter) {
  TempDir dir;
  const std::vector<int16_t> speech = Testing::ReadSpeechFixture("clean-us-m.wav");
  ASSERT_FALSE(speech.empty());
  ASSERT_LE(speech.size(), 80000u);  // one speech chunk of at most 5 s
  for (double gain : {2.0, 4.0, 8.0}) {
    // Hard-clipped by sox: peaks past 30000, thresholds +-30000.
    const std::vector<int16_t> bySox = SoxVol(dir, speech, gain);
    ASSERT_EQ(bySox.size(), speech.size()) << "sox did not run";
    // Clipped at +-28000 here: thresholds trunc(0.95 x 28000) = 26600.
    std::vector<int16_t> atLimit(speech.size());
    for (size_t i = 0; i < speech.size(); ++i) {
      atLimit[i] = static_cast<int16_t>(std::clamp<double>(speech[i] * gain, -28000.0, 28000.0));
    }
    struct Case {
      const char* name;
      const std::vector<int16_t>* x;
      int32_t high;
      int32_t low;
    };
    for (const Case& c : {Case{"sox", &bySox, 30000, -30000}, Case{"28000", &atLimit, 26600, -26600}}) {
      SCOPED_TRACE(::testing::Message() << "x" << gain << " " << c.name);
      ASSERT_EQ(Open(), 0);
      ASSERT_EQ(Speech(*c.x), 0);
      const Runs expected = CountClippedRuns(*c.x, c.high, c.low);
      EXPECT_GT(expected.high + expected.low, 0u);
      EXPECT_EQ(M().speechClippedHigh, expected.high);
      EXPECT_EQ(M().speechClippedLow, expected.low);
      EXPECT_EQ(M().speechClipped, expected.high + expected.low);
      EXPECT_EQ(M().speechPeak, c.high == 30000 ? 30000 : 28000);
      EXPECT_EQ(M().speechTrough, c.high == 30000 ? -30000 : -28000);
      Close();
    }
  }
}

TEST_F(PropCalcTest, ClippingThresholdRules) {
  // P, N: this call's extremes; Pk, Nk: the stored references; counts start
  // at 5 and 7 (a reset clears them).
  struct Case {
    int32_t pk, p, threshold, pkAfter;
    bool reset;
  };
  const Case cases[] = {
      {10, 0, 30000, 10, false},         // no positive sample
      {30000, 20000, 30000, 30000, false},  // capped for good
      {10, 32767, 30000, 30000, true},   // past 30000
      {10, 28000, 26600, 28000, true},   // Pk below 0.95 P
      {28000, 28000, 26600, 28000, false},
      {28000, 20000, 26600, 28000, false},  // below the reference
      {20000, 21000, 19950, 21000, false},  // a little above
      {20000, 22000, 20900, 22000, true},   // more than 1/0.95 above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Pk " << c.pk << " P " << c.p);
    // The positive side, and the same mirrored on the negative side.
    uint16_t pk = static_cast<uint16_t>(c.pk);
    int16_t nk = static_cast<int16_t>(-c.pk);
    uint32_t high = 5, low = 7, total = 0;
    int32_t tHigh = 0, tLow = 0;
    AqcClipDetect(nullptr, 0, c.p, -c.p, AqcClipState{&pk, &nk, &high, &low, &total}, &tHigh, &tLow);
    EXPECT_EQ(tHigh, c.threshold);
    EXPECT_EQ(tLow, -c.threshold);
    EXPECT_EQ(pk, c.pkAfter);
    EXPECT_EQ(nk, -c.pkAfter);
    EXPECT_EQ(high, c.reset ? 0u : 5u);
    EXPECT_EQ(low, c.reset ? 0u : 7u);
    EXPECT_EQ(total, high + low);
  }
}

TEST_F(PropCalcTest, ClippedRunsAtFullScale) {
  // A chunk reaching 32767 and -32768: thresholds +-30000; runs count when a
  // sample inside the thresholds ends them and they are at most 160 long.
  struct Case {
    const char* name;
    std::vector<int16_t> x;
    uint32_t high, low;
  };
  auto run = [](int16_t value, size_t n) { return std::vector<int16_t>(n, value); };
  const std::vector<int16_t> q = run(100, 10);
  const Case cases[] = {
      {"one each", Join({q, run(32767, 3), q, run(-32768, 4), q}), 3, 4},
      {"160 counts, 161 does not", Join({q, run(32767, 160), q, run(-32768, 161), q, run(32767, 1), q}), 161, 0},
      {"open at the end", Join({q, run(-32768, 1), q, run(32767, 5)}), 0, 1},
      {"mixed run by its last sample", Join({q, run(30000, 2), run(-30000, 3), q, run(-30001, 2), run(30001, 1), q}),
       3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Speech(c.x), 0);
    EXPECT_EQ(M().speechClippedHigh, c.high);
    EXPECT_EQ(M().speechClippedLow, c.low);
    EXPECT_EQ(M().speechClipped, c.high + c.low);
    Close();
  }
}

// --- gap search ------------------------------------------------------------------------------

TEST_F(PropCalcTest, SilentGapsInsideLoudSpeechAreFoundWithTheirLength) {
  struct Case {
    const char* name;
    std::vector<int16_t> chunk;
    int32_t longestGap;
  };
  const std::vector<int16_t> loud = Vowel(60, 16000.0);
  const std::vector<int16_t> weak = Vowel(60, 1000.0);
  const Case cases[] = {
      {"2 frames", Join({loud, Zeros(2), loud}), 2},
      {"5 frames", Join({loud, Zeros(5), loud}), 5},
      {"10 frames", Join({loud, Zeros(10), loud}), 10},
      {"3 then 7", Join({loud, Zeros(3), loud, Zeros(7), loud}), 7},
      {"at the chunk's start", Join({Zeros(6), loud}), 0},
      {"open at the chunk's end", Join({loud, Zeros(6)}), 0},
      {"inside weak speech", Join({weak, Zeros(5), weak}), 0},
      {"just after the start", Join({Vowel(2, 16000.0), Zeros(4), loud}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Speech(c.chunk), 0);
    EXPECT_EQ(M().longestGap, c.longestGap);
    Close();
  }
}

TEST_F(PropCalcTest, FixtureSpeechOverANoiseFloorHasNoGap) {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 32768.0 * std::pow(10.0, -50.0 / 20.0));
  for (const char* name : {"clean-gb-slow.wav", "clean-us-m.wav", "clean-us-f-fast.wav"}) {
    SCOPED_TRACE(name);
    std::vector<int16_t> x = Testing::ReadSpeechFixture(name);
    ASSERT_FALSE(x.empty());
    for (int16_t& s : x) s = static_cast<int16_t>(std::clamp<double>(std::lround(s + noise(random)), -32768, 32767));
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Speech(x), 0);
    EXPECT_EQ(M().longestGap, 0);
    Close();
  }
}

// --- segments --------------------------------------------------------------------------------

TEST_F(PropCalcTest, SegmentsUseAllLevelsUpTo80FramesAndFinishOnlyInTheList) {
  // 20 quiet frames, then loud ones. With 80 frames the quiet fifth of the
  // levels gives lo; with 81 the first and last 20 are left out and lo is the
  // loud level.
  const std::vector<int16_t> quiet = Testing::Tone(440.0, 16000.0, -40.0, 20 * kFrame);
  struct Case {
    uint32_t frames;
    bool quietLo;
  };
  for (const Case& c : {Case{80, true}, Case{81, false}}) {
    SCOPED_TRACE(c.frames);
    const std::vector<int16_t> x = Join({quiet, Vowel(c.frames - 20, 16000.0)});
    ModelMean model;
    std::vector<double> levels;
    for (uint32_t f = 0; f < c.frames; ++f) levels.push_back(Model(&model, x.data() + f * kFrame, kFrame).level);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Pieces(x, 128), 0);
    // The segment is not in the list yet: nothing is finished.
    ASSERT_EQ(AppendChunk(&audio.speech, x), 0);
    ASSERT_EQ(Piece(silentFrame, kFrame), 0);
    EXPECT_EQ(M().speechFrames, c.frames);
    EXPECT_EQ(M().weightFrames, 0u);
    // Now it is (frames 0 .. frames - 1): finished with the next piece.
    ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 0, static_cast<int32_t>(c.frames) - 1), 0);
    ASSERT_EQ(Piece(silentFrame, kFrame), 0);
    EXPECT_EQ(M().weightFrames, c.frames);  // the tracker reported every frame
    EXPECT_EQ(M().pitchFrames, c.frames);
    ASSERT_GT(M().weightFrames, 0u);
    const double lo = M().loSum / M().weightFrames;
    EXPECT_NEAR(lo, c.quietLo ? levels.front() : levels.back(), 0.1 + 1e-4);
    EXPECT_NEAR(M().hiSum / M().weightFrames, levels.back(), 0.1 + 1e-4);
    double levelSum = 0.0;
    ModelMean speechModel;
    for (uint32_t f = 0; f < c.frames; ++f) levelSum += Model(&speechModel, x.data() + f * kFrame, kFrame).offset;
    EXPECT_NEAR(M().segLevelSum, levelSum, 0.01 * c.frames);
    // The loud vowel is voiced at 200 Hz: strengths below 1, one mean.
    EXPECT_GT(M().voicedFrames, 0u);
    EXPECT_GT(M().strengthFrames, 0u);
    EXPECT_GT(M().meanStrengthSum, 0.0F);
    EXPECT_LE(M().meanStrengthSum, 1.0F);
    Close();
  }
}

TEST_F(PropCalcTest, SegmentsFinishWhenTheirFramesAreMeasured) {
  // Three segments of 30, 50 and 20 frames in the list before their audio
  // arrives, in chunks that do not follow the segments' borders.
  ASSERT_EQ(Open(), 0);
  const std::vector<int16_t> x = Vowel(100, 12000.0);
  ASSERT_EQ(Pieces(x, 128), 0);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 0, 29), 0);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 40, 89), 0);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 90, 109), 0);
  ASSERT_EQ(Speech(std::vector<int16_t>(x.begin(), x.begin() + 45 * kFrame)), 0);
  EXPECT_EQ(M().weightFrames, 30u);
  ASSERT_EQ(Speech(std::vector<int16_t>(x.begin() + 45 * kFrame, x.begin() + 90 * kFrame)), 0);
  EXPECT_EQ(M().weightFrames, 80u);  // the third segment waits for 10 more frames
  ASSERT_EQ(Speech(std::vector<int16_t>(x.begin() + 90 * kFrame, x.end())), 0);
  EXPECT_EQ(M().weightFrames, 100u);
  EXPECT_EQ(M().pitchFrames, 100u);
}

TEST_F(PropCalcTest, At8kHzFramesOf80SamplesFeedTheTrackerUpToTheChunksEnd) {
  // Every tracker call takes 160 samples from the frame's start; the last
  // frame of a chunk has only 80 left (the tracker pads with zeros).
  param.sampleRateHz = 8000;
  ASSERT_EQ(Open(), 0);
  const std::vector<int16_t> x = Testing::HalveRate(Vowel(200, 12000.0));
  ASSERT_EQ(x.size(), 16000u);
  ASSERT_EQ(Pieces(x, 128), 0);
  ASSERT_EQ(AqcSegmentListAppend(&audio.segments, 1, 0, 199), 0);
  // An exact copy on the heap, so that a read past its end is seen.
  ASSERT_EQ(Speech(x), 0);
  EXPECT_EQ(M().speechFrames, 200u);
  EXPECT_EQ(M().weightFrames, 200u);
  EXPECT_EQ(M().frameCount, 200u + 2);  // the silent piece of 160 samples is two frames of 80
}

// --- high-pass copy --------------------------------------------------------------------------

TEST_F(PropCalcTest, HighPassedCopyHasAFilterStateOfItsOwn) {
  param.highPass = 1;
  ASSERT_EQ(Open(), 0);
  const std::vector<int16_t> x = Testing::ReadSpeechFixture("clean-us-m.wav");
  ASSERT_FALSE(x.empty());
  ASSERT_EQ(Pieces(std::vector<int16_t>(x.begin(), x.begin() + 4000), 128), 0);
  ASSERT_EQ(AppendChunk(&audio.speech, x), 0);
  // The piece goes through the input path's filter; the chunk then must
  // leave that filter's state as the piece left it.
  AqcPiece piece{reinterpret_cast<const uint8_t*>(silentFrame), kFrame * 2, kAqcPieceMore};
  ASSERT_EQ(AqcWriteAudio(&audio.input, &piece, Settings()), 0);
  const AqcHighPassState afterWrite = audio.input.highPass;
  ASSERT_EQ(module->process(module), 0);
  EXPECT_EQ(std::memcmp(&afterWrite, &audio.input.highPass, sizeof afterWrite), 0);
  // The copy is the chunk filtered from rest.
  std::vector<int16_t> filtered = x;
  AqcHighPassState own{};
  AqcHighPassReset(&own);
  AqcHighPassRun(&own, filtered.data(), static_cast<uint32_t>(filtered.size()));
  int64_t absSum = 0;
  for (int16_t s : filtered) absSum += std::abs(static_cast<int32_t>(s));
  EXPECT_EQ(M().speechAbsSum, absSum);
  EXPECT_EQ(std::memcmp(x.data(), audio.speech.head->chunk->data, x.size() * 2), 0);  // chunk untouched
}

// --- percentiles -----------------------------------------------------------------------------

class PercentileTest : public Testing::AqcRuntimeTest {};

TEST_F(PercentileTest, LoAndHiByTheBinRule) {
  struct Case {
    const char* name;
    std::vector<float> levels;
    float lo, hi;
  };
  auto many = [](std::initializer_list<std::pair<int, float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), static_cast<size_t>(p.first), p.second);
    return out;
  };
  const Case cases[] = {
      {"empty", {}, 0.0F, 0.0F},
      {"one value", {42.5F}, 42.5F, 42.5F},
      {"equal values", many({{50, 30.7F}}), 30.7F, 30.7F},
      {"two clusters", many({{80, 40.0F}, {20, 70.0F}}), 40.0F, 70.0F},
      // p85 = 50, p95 = 60: more than 5 apart, hi = p95.
      {"far p95", many({{85, 40.0F}, {5, 50.0F}, {10, 60.0F}}), 40.0F, 60.0F},
      // p85 = 43, p95 = 45: hi = p85.
      {"near p95", many({{85, 40.0F}, {5, 43.0F}, {10, 45.0F}}), 40.0F, 43.0F},
      // lo: the first bin past 15 %; a bin holds its middle value.
      {"middle of a bin", many({{14, 40.0F}, {1, 50.05F}, {1, 50.06F}, {1, 50.07F}, {83, 60.0F}}), 50.06F, 60.0F},
      {"unsorted", {70.0F, 40.0F, 70.0F, 40.0F, 40.0F, 40.0F, 40.0F, 40.0F, 40.0F, 40.0F}, 40.0F, 70.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float lo = -1.0F;
    float hi = -1.0F;
    ASSERT_EQ(AqcLevelPercentiles(runtime, c.levels.data(), static_cast<uint32_t>(c.levels.size()), &lo, &hi), 0);
    EXPECT_FLOAT_EQ(lo, c.lo);
    EXPECT_FLOAT_EQ(hi, c.hi);
  }
}

TEST(AqcSortedPercentileTest, TheMaximumAlwaysLandsInABin) {
  // Two values: the smaller is lo and the larger hi whatever the rounding of
  // the single-precision edges.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(30.0F, 100.0F);
  for (int i = 0; i < 2000; ++i) {
    float a = level(random);
    float b = level(random);
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    const float sorted[2] = {a, b};
    float lo = 0.0F;
    float hi = 0.0F;
    AqcSortedLevelPercentiles(sorted, 2, &lo, &hi);
    ASSERT_EQ(lo, a);
    ASSERT_EQ(hi, b) << a << " " << b;
  }
}

// --- memory ----------------------------------------------------------------------------------

TEST_F(PropCalcTest, AllocationFailuresGiveCodesAndLeaveNothing) {
  const std::vector<int16_t> x = Vowel(60, 12000.0);
  bool succeeded = false;
  for (int64_t k = 1; k < 400 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    host.FailAllocationAt(0);
    const int64_t start = host.AllocationCalls();
    host.FailAllocationAt(start + k);
    int32_t answer = Open();
    if (answer == 0) answer = Pieces(x, 128);
    if (answer == 0) answer = AqcSegmentListAppend(&audio.segments, 1, 0, 59);
    if (answer == 0) answer = Speech(x);
    host.FailAllocationAt(0);
    if (answer == 0) {
      succeeded = true;
      EXPECT_EQ(M().weightFrames, 60u);
    } else {
      EXPECT_TRUE(answer == 1 || answer == 5 || answer == 7) << answer;
    }
    Close();
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(PropCalcTest, FrameLevelsGrowPastTheirFirstCapacity) {
  ASSERT_EQ(Open(), 0);
  const std::vector<int16_t> x = Testing::WhiteNoise(9, -30.0, 8000);
  for (uint32_t i = 0; i < 24000 / 50 + 3; ++i) ASSERT_EQ(Piece(x.data(), 8000), 0);
  EXPECT_EQ(M().frameCount, (24000 / 50 + 3) * 50);
  EXPECT_GE(M().frameLevelsCapacity, 48000u);
  // A stop: a fresh array of the first capacity.
  ASSERT_EQ(AqcAudioStateStop(&audio), 0);
  ASSERT_EQ(module->reset(module), 0);
  EXPECT_EQ(M().frameCount, 0u);
  EXPECT_EQ(M().frameLevelsCapacity, kAqcFrameLevelsInitial);
  EXPECT_EQ(M().speechPeak, 10);
  EXPECT_EQ(M().nonSpeechTrough, -10);
  ASSERT_EQ(Piece(x.data(), 8000), 0);
  EXPECT_EQ(M().frameCount, 50u);
}

}  // namespace
}  // namespace Corvane::Engines
