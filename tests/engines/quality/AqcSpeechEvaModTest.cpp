// The speech-at-the-edges module of the audio-quality chain.
//
// Most cases drive the module directly over an audio state, a feature
// front-end and a mixture model of the test's own (EdgeRig): the recording
// goes through the input path in 256-byte pieces, Process after each piece,
// End after the last, as the chain calls them. The references are
// independent of the module's code:
//  - features: a separate front-end instance of the same global, given the
//    whole copy in one write;
//  - classification: models of one Gaussian per class, for which the
//    decision reduces to an integer inequality that the test evaluates
//    itself; thresholds are pinned by models built exactly at the boundary
//    (accepted) and one unit below it (rejected);
//  - pitch frames: a tracker of the test's, fed the 160-sample hops from
//    each write's start as explicit, zero-padded arrays, and for the 200 Hz
//    sine the count of frames the tracker analyses (frame k needs 1100
//    samples from 160k; 20 hops analyse 14 frames).
// The trained voice-activity model is used through the AQC API on vowels cut
// and padded with silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "tests/engines/quality/AqcModuleTestSupport.h"
#include "../pitch/AqcPitchTestSupport.h"
#include "AqcFrameTestSupport.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcEngine.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcSpeechEvaMod.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadMixture.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Testing::PcmBytes;
using Testing::TrainedModelImages;
using Testing::TestModules;

constexpr uint32_t kPieceBytes = 256;
constexpr int32_t kFloor = -2013265920;

// The voice-activity model's own front-end text at 16 kHz, and the same at
// 8 kHz.
const char* FrontEndText(uint32_t rateHz) {
  static const std::string k16 =
      "ftr_type = mfcc,ftr_dimsize = 13,ftr_sourcerate = 625,ftr_windowsize = 25,ftr_warpalpha = 100,"
      "ftr_fixedmodel = 1,ftr_hasenergy = 0,ftr_userpower = 1,ftr_liftertype = 0,ftr_cacheframe = 600,"
      "ftr_backframe  = 200,ftr_usecmn = 0,ftr_cmnupdatecnt = 1,ftr_lohifreq = 0~8000,ftr_qmean = 14,"
      "ftr_qmeancoef = 21#21#21#21#21#20#20#21#20#20#20#20#21#,"
      "ftr_meancoef = 19194#28575#27265#21698#20230#17065#19780#28759#22829#21665#21682#17873#21425#";
  static const std::string k8 = [] {
    std::string t = k16;
    t.replace(t.find("ftr_sourcerate = 625"), 20, "ftr_sourcerate = 1250");
    t.replace(t.find("0~8000"), 6, "0~4000");
    return t;
  }();
  return rateHz == 8000 ? k8.c_str() : k16.c_str();
}

// --- mixture models of the test ----------------------------------------------------------------

// A model of one state and one Gaussian per class; the arrays live in the
// object.
struct TestModel {
  explicit TestModel(std::vector<VadGaussian> perClass) : gaussians(std::move(perClass)) {
    const auto k = static_cast<uint32_t>(gaussians.size());
    for (uint32_t j = 0; j < k; ++j) {
      classes.push_back({j, 1});
      states.push_back({j, 1});
      stateList.push_back(static_cast<uint16_t>(j));
    }
    model = VadMixtureModel{k, classes.data(), stateList.data(), k, states.data(), k, gaussians.data(), k};
  }
  TestModel(const TestModel&) = delete;
  TestModel& operator=(const TestModel&) = delete;
  std::vector<VadGaussian> gaussians;
  std::vector<VadMixtureClass> classes;
  std::vector<VadMixtureState> states;
  std::vector<uint16_t> stateList;
  VadMixtureModel model{};
};

VadGaussian Flat(int32_t constant) {
  VadGaussian g{};
  g.constant = constant;
  return g;
}

// Non-speech scores 0 (constant 0, no precision). Speech: mean -32768 and
// precision 16384 (Q15: 0.5) at dimension `dim`, so t = (x[dim] + 32768) >> 1
// (0..32767) and the speech score is (constant - t^2) >> 1. A frame is
// accepted when (constant - t^2) >> 1 >= threshold, which the test
// evaluates itself (RuleAccepts).
std::unique_ptr<TestModel> KeyModel(uint32_t dim, int64_t constant) {
  EXPECT_GE(constant, INT32_MIN);
  EXPECT_LE(constant, INT32_MAX);
  VadGaussian speech = Flat(static_cast<int32_t>(constant));
  speech.mean[dim] = -32768;
  speech.precision[dim] = 16384;
  return std::make_unique<TestModel>(std::vector<VadGaussian>{Flat(0), speech});
}

int64_t KeyOf(int16_t x) { return (int64_t{x} + 32768) / 2; }

bool RuleAccepts(int64_t constant, int64_t key, int32_t threshold) {
  // Arithmetic shift of the 64-bit difference: floor division by 2.
  const int64_t acc = constant - key * key;
  const int64_t score = acc >= 0 ? acc / 2 : -((-acc + 1) / 2);
  return score >= threshold;
}

// Accepts everything: the speech class's constant far above non-speech.
std::unique_ptr<TestModel> AcceptAll() {
  return std::make_unique<TestModel>(std::vector<VadGaussian>{Flat(-100000000), Flat(100000000)});
}

// The test's own 16 values of frame i: its 13, then the next frame's first
// 3, the last frame's own first 3 standing in.
std::vector<int16_t> VectorOf(const std::vector<int16_t>& frames, uint32_t count, uint32_t i) {
  std::vector<int16_t> v(frames.begin() + 13 * i, frames.begin() + 13 * i + 13);
  const uint32_t next = i + 1 < count ? i + 1 : i;
  for (uint32_t d = 0; d < 3; ++d) v.push_back(frames[13 * next + d]);
  return v;
}

// --- the rig -----------------------------------------------------------------------------------

struct RigOptions {
  uint32_t rateHz = 16000;
  uint16_t frontCheck = 20;
  uint16_t frontMin = 0;
  uint16_t tailCheck = 20;
  uint16_t tailMin = 0;
};

class EdgeRig {
 public:
  explicit EdgeRig(const RigOptions& options = RigOptions{}) : _options(options) {
    block = host.Block();
    EXPECT_EQ(RtCreate(&runtime, &block, 40960), 0);
    EXPECT_EQ(FtrInitialize(&frontEnd, &block, FrontEndText(options.rateHz)), 0);
    AqcParamDefaults(&param);
    param.runtime = runtime;
    param.sampleRateHz = static_cast<uint16_t>(options.rateHz);
    param.frontCheckFrames = options.frontCheck;
    param.frontMinFrames = options.frontMin;
    param.tailCheckFrames = options.tailCheck;
    param.tailMinFrames = options.tailMin;
    settings.sampleRateHz = options.rateHz;
    settings.maxFramesOnceAppend = 100;
    settings.maxFramesTotalAppend = 24000;
    settings.frontCheckFrames = options.frontCheck;
    settings.frontMinFrames = options.frontMin;
    settings.tailCheckFrames = options.tailCheck;
    settings.tailMinFrames = options.tailMin;
    std::memset(&audio, 0, sizeof audio);
    EXPECT_EQ(AqcAudioStateSetup(&audio, runtime, settings), 0);
    shared.frontEnd = frontEnd;
    context = AqcContext{runtime, &param, &audio, nullptr, &shared, nullptr};
    baseline = host.OutstandingBlocks();
  }
  ~EdgeRig() {
    Close();
    AqcAudioStateRelease(&audio);
    EXPECT_EQ(FtrUninitialize(frontEnd), 0);
    RtDestroy(runtime);
    EXPECT_EQ(host.OutstandingBlocks(), 0);
    EXPECT_FALSE(host.UnknownFree());
  }
  EdgeRig(const EdgeRig&) = delete;
  EdgeRig& operator=(const EdgeRig&) = delete;

  void UseModel(const VadMixtureModel* model) { shared.vadMixture = model; }

  // Registrar and Init; on a failed Init the module is released and
  // destroyed, as the chain does.
  int32_t Open() { return Testing::OpenModule(header, &AqcSpeechEvaModRegister, &context); }
  void Close() { Testing::CloseModule(header); }
  AqcSpeechEvaMod* Module() const { return AqcSpeechEvaModOf(header); }

  // Pieces of `pieceBytes` through the input path; Process after each,
  // End after the last; everything buffered is consumed, as the
  // signal-property module does. `last` false: the recording goes on.
  int32_t Record(const std::vector<int16_t>& x, bool last = true, bool first = true) {
    const std::vector<uint8_t> bytes = PcmBytes(x);
    for (size_t at = 0; at < bytes.size(); at += kPieceBytes) {
      const size_t n = std::min<size_t>(kPieceBytes, bytes.size() - at);
      const bool isLast = last && at + n == bytes.size();
      AqcPiece piece{bytes.data() + at, static_cast<uint32_t>(n), first && at == 0 ? 0 : (isLast ? 2 : 1)};
      int32_t answer = AqcWriteAudio(&audio.input, &piece, settings);
      if (answer != 0) return answer;
      audio.input.consumed = audio.input.bufferedSamples;
      if (piece.bytes == 0) continue;
      answer = header->process(header);
      if (answer != 0) return answer;
      if (isLast) {
        answer = header->end(header);
        if (answer != 0) return answer;
      }
    }
    return 0;
  }
  // AQCStop: the audio state is stopped, then the module reset.
  // The audio state's own failure (5: no frame-level array) is answered
  // before the module is reached.
  int32_t Stop() {
    const int32_t stopped = AqcAudioStateStop(&audio);
    if (stopped != 0) return stopped;
    return header->reset(header);
  }

  // The 13-value frames of a copy from a front-end instance of the
  // reference: the whole copy in one write, then an empty last write.
  std::vector<int16_t> FeaturesOf(const std::vector<int16_t>& copy, uint32_t frames) {
    FtrInstance* instance = nullptr;
    EXPECT_EQ(FtrCreateInstance(frontEnd, &instance), 0);
    EXPECT_EQ(FtrStart(instance), 0);
    const FtrAudioData all{copy.data(), static_cast<uint32_t>(copy.size() * 2), 0, kFtrChunkFirst};
    EXPECT_EQ(FtrAudioWrite(instance, &all), 0);
    const FtrAudioData last{copy.data(), 0, 0, kFtrChunkLast};
    EXPECT_EQ(FtrAudioWrite(instance, &last), 0);
    std::vector<int16_t> out(size_t{frames} * 13 + 13, 0x5A5A);
    FtrFeatureBuf buf{out.data(), 0};
    EXPECT_EQ(FtrGetFeature(&buf, static_cast<int32_t>(out.size() * 2), instance), 0);
    EXPECT_EQ(buf.byteCount, static_cast<int32_t>(frames * 26)) << "the reference makes exactly the copy's frames";
    out.resize(size_t{frames} * 13);
    EXPECT_EQ(FtrDestroyInstance(instance, frontEnd), 0);
    return out;
  }

  uint32_t CopySamples(uint16_t check, uint16_t min) const {
    const uint32_t samples = (uint32_t{check} + min - 1) * 160 + 400;
    return _options.rateHz == 8000 ? samples / 2 : samples;
  }
  uint32_t FrontSamples() const { return CopySamples(_options.frontCheck, _options.frontMin); }
  uint32_t TailSamples() const { return CopySamples(_options.tailCheck, _options.tailMin); }
  uint32_t FrontFrames() const { return uint32_t{_options.frontCheck} + _options.frontMin; }
  uint32_t TailFrames() const { return uint32_t{_options.tailCheck} + _options.tailMin; }
  uint32_t Rate() const { return _options.rateHz; }

  EngineTestHost host;
  EngineInitParam block{};
  EngineRuntime* runtime = nullptr;
  FtrGlobal* frontEnd = nullptr;
  AqcParam param{};
  AqcInputSettings settings{};
  AqcAudioState audio{};
  AqcShared shared{};
  AqcContext context{};
  AqcModule* header = nullptr;
  int64_t baseline = 0;

 private:
  RigOptions _options;
};

std::vector<int16_t> Head(const std::vector<int16_t>& x, size_t n) { return {x.begin(), x.begin() + n}; }
std::vector<int16_t> Tail(const std::vector<int16_t>& x, size_t n) { return {x.end() - n, x.end()}; }
std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<int16_t> Zeros(size_t n) { return std::vector<int16_t>(n, 0); }

std::vector<int16_t> Speech() {
  const std::vector<int16_t> x = Testing::ReadSpeechFixture("clean-us-m.wav");
  EXPECT_GT(x.size(), 32000u);
  return x;
}

// --- classification -----------------------------------------------------------------------------

// The copies of the presets: 3440 samples (1720 at 8 kHz), front and tail
// 20 frames; the copy is consumed as one 800-byte write (400) and 19 of 320
// (160). N frames accepted of 20 gives N x 5 per cent: 12 -> 60, 13 -> 65.
// Each row builds a key model at the boundary of the N-th smallest key
// (constant = 2T + t_N^2 + offset) with the threshold T of `builtFor`; the
// expected count is the test's rule with the module's threshold, so a
// threshold off by one, or the front's threshold used for the tail, shows.
TEST(SpeechEvaClassification, EdgeCountsAndThresholds) {
  struct Row {
    const char* name;
    uint32_t rateHz;
    bool tail;
    uint32_t dim;       // the key's dimension (13..15: the next frame's)
    uint32_t n;         // the N-th smallest key at the boundary
    int64_t offset;     // of the constant
    int32_t builtFor;   // the threshold the constant was built for
    int32_t expectPct;  // -1: from the rule only
  };
  const Row rows[] = {
      {"front 12 of 20 -> 60", 16000, false, 0, 12, 0, 4000, 60},
      {"front 12 of 20, one below -> 55", 16000, false, 0, 12, -1, 4000, 55},
      {"front, next frame's value (dim 13)", 16000, false, 13, 12, 0, 4000, -1},
      {"front, c0 (dim 12)", 16000, false, 12, 7, 0, 4000, -1},
      {"front threshold is not the tail's", 16000, false, 0, 12, 0, 6000, -1},
      {"tail 13 of 20 -> 65", 16000, true, 0, 13, 0, 6000, 65},
      {"tail 13 of 20, one below -> 60", 16000, true, 0, 13, -1, 6000, 60},
      {"tail, next frame's value (dim 15)", 16000, true, 15, 13, 0, 6000, -1},
      {"tail threshold is not the front's", 16000, true, 0, 13, 0, 4000, -1},
      {"8 kHz front 12 of 20 -> 60", 8000, false, 0, 12, 0, 6000, 60},
      {"8 kHz front, one below -> 55", 8000, false, 0, 12, -1, 6000, 55},
      {"8 kHz tail 13 of 20 -> 65", 8000, true, 0, 13, 0, 8000, 65},
      {"8 kHz tail, one below -> 60", 8000, true, 0, 13, -1, 8000, 60},
      {"8 kHz tail threshold is not 16 kHz's", 8000, true, 0, 13, 0, 6000, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RigOptions options;
    options.rateHz = row.rateHz;
    EdgeRig rig(options);
    // Speech over both copies, at the rate of the rig; 2 s apart.
    std::vector<int16_t> speech = Speech();
    if (row.rateHz == 8000) speech = Testing::HalveRate(speech);
    const size_t offsetIntoSpeech = row.rateHz == 8000 ? 4000 : 8000;
    const std::vector<int16_t> recording(speech.begin() + static_cast<std::ptrdiff_t>(offsetIntoSpeech),
                                         speech.begin() + static_cast<std::ptrdiff_t>(offsetIntoSpeech + 2 * row.rateHz));
    const uint32_t frames = row.tail ? rig.TailFrames() : rig.FrontFrames();
    const uint32_t copySamples = row.tail ? rig.TailSamples() : rig.FrontSamples();
    ASSERT_EQ(frames, 20u);
    ASSERT_EQ(copySamples, row.rateHz == 8000 ? 1720u : 3440u);
    const std::vector<int16_t> copy = row.tail ? Tail(recording, copySamples) : Head(recording, copySamples);
    const std::vector<int16_t> features = rig.FeaturesOf(copy, frames);

    std::vector<int64_t> keys;
    for (uint32_t i = 0; i < frames; ++i) keys.push_back(KeyOf(VectorOf(features, frames, i)[row.dim]));
    std::vector<int64_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_LT(sorted[row.n - 1], sorted[row.n]) << "keys tie at the boundary: choose another cut";
    const int64_t constant = 2 * int64_t{row.builtFor} + sorted[row.n - 1] * sorted[row.n - 1] + row.offset;
    const int32_t threshold = row.rateHz == 8000 ? (row.tail ? 8000 : 6000) : (row.tail ? 6000 : 4000);
    uint32_t expected = 0;
    for (int64_t key : keys) expected += RuleAccepts(constant, key, threshold) ? 1 : 0;
    const int32_t expectedPct = static_cast<int32_t>(expected * 100 / frames);
    if (row.expectPct >= 0) { ASSERT_EQ(expectedPct, row.expectPct); }

    const auto model = KeyModel(row.dim, constant);
    rig.UseModel(&model->model);
    ASSERT_EQ(rig.Open(), 0);
    ASSERT_EQ(rig.Record(recording), 0);
    const AqcMeasures& m = rig.audio.measures;
    EXPECT_EQ(row.tail ? m.tailSpeechPct : m.frontSpeechPct, expectedPct);
    const AqcSpeechEvaMod* module = rig.Module();
    EXPECT_EQ(row.tail ? module->tailSpeechFrames : module->frontSpeechFrames, expected);
    // Every byte of both copies went to the front-end.
    EXPECT_EQ(module->frontPosition, copySamples * 2);
    EXPECT_EQ(module->tailPosition, copySamples * 2);
    EXPECT_EQ(module->frontDone, -1);
    EXPECT_EQ(module->tailDone, -1);
  }
}

// A K = 1 model has no class besides speech: best stays -2013265920, so a
// frame is speech exactly when the speech class's score reaches
// -2013265920 + T. The class score is the floor with the Gaussian's score g
// log-added into it (the classifier's correction table on quarter-nat
// steps: d = (g - floor) >> 11, + 5182 for d = 0), so every frame reaches
// floor + 5182: the front (T = 4000) always accepts, and the tail (T =
// 6000) accepts exactly from g = floor + 818 on. Digital silence gives 20
// identical frames; the one Gaussian is placed so that g = floor + delta.
TEST(SpeechEvaClassification, SingleClassModelComparesWithTheFloor) {
  struct Row {
    int64_t delta;  // g - floor
    uint16_t frontPct;
    uint16_t tailPct;
  };
  const Row rows[] = {{818, 100, 100}, {817, 100, 0}, {0, 100, 0}, {2048, 100, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.delta);
    EdgeRig rig;
    const std::vector<int16_t> recording = Zeros(16000);
    const std::vector<int16_t> features = rig.FeaturesOf(Head(recording, 3440), 20);
    const std::vector<int16_t> x = VectorOf(features, 20, 0);
    for (uint32_t i = 1; i < 20; ++i) ASSERT_EQ(VectorOf(features, 20, i), x);
    VadGaussian g{};
    int64_t sum = 0;
    for (uint32_t d = 0; d < 2; ++d) {
      // |x - mean| = 32767, precision 32767 (Q15): t = 32766.
      g.mean[d] = static_cast<int16_t>(x[d] >= 0 ? x[d] - 32767 : x[d] + 32767);
      g.precision[d] = 32767;
      const int64_t t = ((int64_t{x[d]} - g.mean[d]) * 32767) >> 15;
      sum += t * t;
    }
    // (constant - sum) >> 1 = floor + delta.
    const int64_t constant = 2 * (int64_t{kFloor} + row.delta) + sum;
    ASSERT_GE(constant, INT32_MIN);
    ASSERT_LE(constant, INT32_MAX);
    g.constant = static_cast<int32_t>(constant);
    TestModel model({g});
    rig.UseModel(&model.model);
    ASSERT_EQ(rig.Open(), 0);
    ASSERT_EQ(rig.Record(recording), 0);
    EXPECT_EQ(rig.audio.measures.frontSpeechPct, row.frontPct);
    EXPECT_EQ(rig.audio.measures.tailSpeechPct, row.tailPct);
  }
}

// Copies of other sizes: F = check + min frames, each copy (F - 1) x 160 +
// 400 samples. F = 1 is one window, finished by an empty last write.
TEST(SpeechEvaClassification, OtherCopySizes) {
  struct Row {
    const char* name;
    RigOptions options;
  };
  const Row rows[] = {
      {"front 5 + 3, tail 1", {16000, 5, 3, 1, 0}},
      {"front 1, tail 30 + 10", {16000, 1, 0, 30, 10}},
      {"8 kHz front 1, tail 7", {8000, 1, 0, 7, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EdgeRig rig(row.options);
    std::vector<int16_t> speech = Speech();
    if (row.options.rateHz == 8000) speech = Testing::HalveRate(speech);
    const std::vector<int16_t> recording = Head(Tail(speech, speech.size() - 6000), 2 * row.options.rateHz);
    // Accept frames whose c1 key is at most the median key of the front.
    const std::vector<int16_t> front = rig.FeaturesOf(Head(recording, rig.FrontSamples()), rig.FrontFrames());
    const std::vector<int16_t> tail = rig.FeaturesOf(Tail(recording, rig.TailSamples()), rig.TailFrames());
    const int64_t key = KeyOf(front[13 * (rig.FrontFrames() / 2)]);
    const int64_t constant = 2 * 4000 + key * key;
    uint32_t frontExpected = 0;
    uint32_t tailExpected = 0;
    const int32_t frontT = row.options.rateHz == 8000 ? 6000 : 4000;
    const int32_t tailT = row.options.rateHz == 8000 ? 8000 : 6000;
    for (uint32_t i = 0; i < rig.FrontFrames(); ++i) {
      frontExpected += RuleAccepts(constant, KeyOf(VectorOf(front, rig.FrontFrames(), i)[0]), frontT) ? 1 : 0;
    }
    for (uint32_t i = 0; i < rig.TailFrames(); ++i) {
      tailExpected += RuleAccepts(constant, KeyOf(VectorOf(tail, rig.TailFrames(), i)[0]), tailT) ? 1 : 0;
    }
    const auto model = KeyModel(0, constant);
    rig.UseModel(&model->model);
    ASSERT_EQ(rig.Open(), 0);
    ASSERT_EQ(rig.Record(recording), 0);
    EXPECT_EQ(rig.Module()->frontSpeechFrames, frontExpected);
    EXPECT_EQ(rig.Module()->tailSpeechFrames, tailExpected);
    EXPECT_EQ(rig.audio.measures.frontSpeechPct, frontExpected * 100 / rig.FrontFrames());
    EXPECT_EQ(rig.audio.measures.tailSpeechPct, tailExpected * 100 / rig.TailFrames());
    EXPECT_EQ(rig.Module()->frontPosition, rig.FrontSamples() * 2);
    EXPECT_EQ(rig.Module()->tailPosition, rig.TailSamples() * 2);
  }
}

uint32_t ReferencePitchFrames(const std::vector<int16_t>& copy, uint32_t rateHz);

// A recording shorter than a copy leaves that copy's results at 0 (even
// with a model that accepts everything and a voiced signal); one sample
// more than the copy, and the copy exactly, fill it.
TEST(SpeechEvaClassification, ShortRecordingsLeaveTheirResultsAtZero) {
  struct Row {
    const char* name;
    RigOptions options;
    uint32_t samples;
    bool frontMeasured;
    bool tailMeasured;
  };
  const Row rows[] = {
      {"100 samples", {}, 100, false, false},
      {"3439 samples", {}, 3439, false, false},
      {"3440 samples", {}, 3440, true, true},
      {"tail copy of 10 frames, front of 20: 2000 samples", {16000, 20, 0, 10, 0}, 2000, false, true},
      {"8 kHz, 1719 samples", {8000, 20, 0, 20, 0}, 1719, false, false},
      {"8 kHz, 1720 samples", {8000, 20, 0, 20, 0}, 1720, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EdgeRig rig(row.options);
    const auto model = AcceptAll();
    rig.UseModel(&model->model);
    ASSERT_EQ(rig.Open(), 0);
    const double rate = row.options.rateHz;
    ASSERT_EQ(rig.Record(Testing::Tone(200.0, rate, -6.0, row.samples)), 0);
    const AqcMeasures& m = rig.audio.measures;
    EXPECT_EQ(m.frontSpeechPct, row.frontMeasured ? 100 : 0);
    EXPECT_EQ(m.tailSpeechPct, row.tailMeasured ? 100 : 0);
    if (!row.frontMeasured) { EXPECT_EQ(m.frontPitchFrames, 0u); }
    if (!row.tailMeasured) { EXPECT_EQ(m.tailPitchFrames, 0u); }
    EXPECT_EQ(rig.Module()->frontDone, row.frontMeasured ? -1 : 0);
    EXPECT_EQ(rig.Module()->tailDone, row.tailMeasured ? -1 : 0);
    // A tail copy of 10 frames (1840 samples) gives the tracker 10 hops, of
    // which 4 frames are analysed (160k + 1100 <= 1600), all voiced; they
    // count for the tail although the front was never measured (the
    // tracker had not seen a sample and serves the tail as it is).
    if (row.tailMeasured && row.options.tailCheck == 10) { EXPECT_EQ(m.tailPitchFrames, 4u); }
    if (row.tailMeasured) {
      EXPECT_EQ(m.tailPitchFrames,
                ReferencePitchFrames(Tail(Testing::Tone(200.0, rate, -6.0, row.samples), rig.TailSamples()),
                                     row.options.rateHz));
    }
  }
}

// Without mixtures (a voice-activity model without a front-end) no frame
// is accepted; the pitch frames are still counted.
TEST(SpeechEvaClassification, NoMixturesAcceptNothing) {
  EdgeRig rig;
  ASSERT_EQ(rig.Open(), 0);
  ASSERT_EQ(rig.Record(Testing::Tone(200.0, 16000.0, -6.0, 16000)), 0);
  EXPECT_EQ(rig.audio.measures.frontSpeechPct, 0);
  EXPECT_EQ(rig.audio.measures.tailSpeechPct, 0);
  EXPECT_EQ(rig.audio.measures.frontPitchFrames, 14u);
  EXPECT_EQ(rig.audio.measures.tailPitchFrames, 14u);
}

// --- pitch frames -------------------------------------------------------------------------------

// Write starts in samples: 0, then one window (400; 200 at 8 kHz), then
// steps of one shift (160; 80).
std::vector<uint32_t> WriteStarts(uint32_t copySamples, uint32_t rateHz) {
  const uint32_t window = rateHz == 8000 ? 200 : 400;
  const uint32_t shift = rateHz == 8000 ? 80 : 160;
  std::vector<uint32_t> starts{0};
  for (uint32_t s = window; s < copySamples; s += shift) starts.push_back(s);
  return starts;
}

// The reference: a tracker of the test's, one explicit 160-sample hop per
// write start, zeros past the copy; frames with 0 < f < 500 Hz.
uint32_t ReferencePitchFrames(const std::vector<int16_t>& copy, uint32_t rateHz) {
  Testing::PitchHarness harness;
  EXPECT_EQ(harness.Reset(), 0);
  for (uint32_t s : WriteStarts(static_cast<uint32_t>(copy.size()), rateHz)) {
    int16_t hop[160] = {};
    for (uint32_t i = 0; i < 160 && s + i < copy.size(); ++i) hop[i] = copy[s + i];
    EXPECT_EQ(harness.Process(hop, 160), 0);
  }
  EXPECT_EQ(harness.End(), 0);
  uint32_t count = 0;
  for (const auto& out : harness.outputs) count += out.frequencyHz > 0.0F && out.frequencyHz < 500.0F ? 1 : 0;
  return count;
}

// A 200 Hz sine (period 80 samples) at 16 kHz is seamless across the
// tracker's jump from sample 160 to 400 (240 samples, three periods): its
// 20 hops make 14 analysed frames, all voiced, and 6 unvoiced padding
// frames. Samples 160..399, which the tracker must never see, are loud noise
// in the "seam" rows. 16000/30 Hz (533 Hz, also seamless) lies above the
// 500 Hz bound. The callback's mode sends the front's frames to
// frontPitchFrames and the tail's to tailPitchFrames.
TEST(SpeechEvaPitch, FramesOfTheFrontAndTheTail) {
  const std::vector<int16_t> sine = Testing::Tone(200.0, 16000.0, -6.0, 16000);
  const std::vector<int16_t> high = Testing::Tone(16000.0 / 30.0, 16000.0, -6.0, 16000);
  const std::vector<int16_t> noise = Testing::WhiteNoise(5, -1.0, 16000);
  const std::vector<int16_t> silence = Zeros(16000);
  auto seam = [&](std::vector<int16_t> x, size_t copyStart) {
    for (size_t i = 160; i < 400; ++i) x[copyStart + i] = noise[i];
    return x;
  };
  struct Row {
    const char* name;
    std::vector<int16_t> recording;
    int32_t front;  // analytic count, -1: the reference's only
    int32_t tail;
  };
  const std::vector<int16_t> sineFront = Join({Head(sine, 3440), silence});
  const std::vector<int16_t> sineTail = Join({silence, Head(sine, 3440)});
  const Row rows[] = {
      {"200 Hz throughout", sine, 14, 14},
      {"200 Hz front, seam noise", seam(sineFront, 0), 14, 0},
      {"200 Hz tail, seam noise", seam(sineTail, 16000), 0, 14},
      {"533 Hz throughout", high, -1, -1},
      {"silence", silence, 0, 0},
      {"noise", noise, -1, -1},
      {"speech", Speech(), -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EdgeRig rig;
    const auto model = AcceptAll();
    rig.UseModel(&model->model);
    ASSERT_EQ(rig.Open(), 0);
    ASSERT_EQ(rig.Record(row.recording), 0);
    const uint32_t refFront = ReferencePitchFrames(Head(row.recording, 3440), 16000);
    const uint32_t refTail = ReferencePitchFrames(Tail(row.recording, 3440), 16000);
    if (row.front >= 0) { EXPECT_EQ(refFront, static_cast<uint32_t>(row.front)); }
    if (row.tail >= 0) { EXPECT_EQ(refTail, static_cast<uint32_t>(row.tail)); }
    EXPECT_EQ(rig.audio.measures.frontPitchFrames, refFront);
    EXPECT_EQ(rig.audio.measures.tailPitchFrames, refTail);
    if (std::string(row.name) == "533 Hz throughout") {
      EXPECT_EQ(refFront, 0u) << "a 533 Hz sine is tracked at 533 Hz, above the bound";
    }
  }
}

// At 8 kHz the writes advance by 80 samples while each tracker call takes
// 160: hop i starts at write start i (0, 200, 280, ..., 1640), and the last
// one has only 80 samples of the copy, completed with zeros. The module's
// counts equal the reference's; the copies here are arrays of exactly
// their size on the system heap, so a read past them would stop the
// sanitizer build.
TEST(SpeechEvaPitch, EightKilohertzHopsAreZeroPaddedPastTheCopy) {
  const std::vector<int16_t> tone = Testing::Tone(100.0, 8000.0, -6.0, 8000);
  const std::vector<int16_t> speech = Testing::HalveRate(Speech());
  struct Row {
    const char* name;
    std::vector<int16_t> recording;
    bool exactCopies;
  };
  const Row rows[] = {
      {"100 Hz tone", tone, false},
      {"speech", Head(Tail(speech, speech.size() - 3000), 16000), false},
      {"100 Hz tone, exact copies", tone, true},
      {"speech, exact copies", Head(Tail(speech, speech.size() - 3000), 16000), true},
  };
  uint32_t voicedSomewhere = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RigOptions options;
    options.rateHz = 8000;
    EdgeRig rig(options);
    const auto model = AcceptAll();
    rig.UseModel(&model->model);
    ASSERT_EQ(rig.Open(), 0);
    const std::vector<int16_t> front = Head(row.recording, 1720);
    const std::vector<int16_t> tail = Tail(row.recording, 1720);
    ASSERT_EQ(WriteStarts(1720, 8000).size(), 20u);
    ASSERT_EQ(WriteStarts(1720, 8000).back(), 1640u);
    if (row.exactCopies) {
      // Process and End over copies of the test's: the input path's copies
      // are set aside.
      auto exactFront = std::make_unique<int16_t[]>(1720);
      auto exactTail = std::make_unique<int16_t[]>(1720);
      std::copy(front.begin(), front.end(), exactFront.get());
      std::copy(tail.begin(), tail.end(), exactTail.get());
      AqcInput& input = rig.audio.input;
      int16_t* keptFront = input.front;
      int16_t* keptTail = input.tail;
      input.front = exactFront.get();
      input.tail = exactTail.get();
      input.frontSaved = input.frontBytes;
      input.tailSaved = input.tailBytes;
      EXPECT_EQ(rig.header->process(rig.header), 0);
      EXPECT_EQ(rig.header->end(rig.header), 0);
      input.front = keptFront;
      input.tail = keptTail;
    } else {
      ASSERT_EQ(rig.Record(row.recording), 0);
    }
    const uint32_t refFront = ReferencePitchFrames(front, 8000);
    const uint32_t refTail = ReferencePitchFrames(tail, 8000);
    EXPECT_EQ(rig.audio.measures.frontPitchFrames, refFront);
    EXPECT_EQ(rig.audio.measures.tailPitchFrames, refTail);
    voicedSomewhere += refFront + refTail;
    EXPECT_EQ(rig.Module()->frontPosition, 3440u);
    EXPECT_EQ(rig.Module()->tailPosition, 3440u);
  }
  EXPECT_GT(voicedSomewhere, 0u) << "the signals should give the tracker something to count";
}

// --- lifecycle ------------------------------------------------------------------------------------

struct Outcome {
  uint16_t frontPct;
  uint16_t tailPct;
  uint32_t frontPitch;
  uint32_t tailPitch;
  bool operator==(const Outcome& o) const {
    return frontPct == o.frontPct && tailPct == o.tailPct && frontPitch == o.frontPitch && tailPitch == o.tailPitch;
  }
};

Outcome OutcomeOf(const AqcMeasures& m) {
  return {m.frontSpeechPct, m.tailSpeechPct, m.frontPitchFrames, m.tailPitchFrames};
}

// A recording with some of everything: speech at the front, a 200 Hz tone
// at the tail.
std::vector<int16_t> Mixed() {
  const std::vector<int16_t> speech = Speech();
  return Join({Head(Tail(speech, speech.size() - 8000), 12000), Testing::Tone(200.0, 16000.0, -6.0, 8000)});
}

// The first recording on a fresh module, for comparison.
Outcome FreshOutcome(const std::vector<int16_t>& recording, const VadMixtureModel* model) {
  EdgeRig rig;
  rig.UseModel(model);
  EXPECT_EQ(rig.Open(), 0);
  EXPECT_EQ(rig.Record(recording), 0);
  return OutcomeOf(rig.audio.measures);
}

// Reset (every stop) clears positions, counts and flags, starts the
// front-end afresh and sets up a fresh tracker in front mode: whatever the
// previous recording left (finished, stopped after the front, stopped
// before the front copy filled), the next recording measures as on a fresh
// module.
TEST(SpeechEvaLifecycle, ResetStartsOver) {
  const std::vector<int16_t> speech = Speech();
  const std::vector<int16_t> key = Head(Tail(speech, speech.size() - 8000), 3440);
  EdgeRig probe;
  const std::vector<int16_t> features = probe.FeaturesOf(key, 20);
  const int64_t median = KeyOf(features[13 * 10]);
  const auto model = KeyModel(0, 2 * 4000 + median * median);
  const std::vector<int16_t> recording = Mixed();
  const Outcome fresh = FreshOutcome(recording, &model->model);
  EXPECT_GT(fresh.tailPitch, 0u);
  struct Row {
    const char* name;
    size_t firstSamples;  // of the recording before the stop
    bool finished;
  };
  const Row rows[] = {
      {"after a whole recording", recording.size(), true},
      {"stopped after the front", 8000, false},
      {"stopped before the front copy filled", 1000, false},
      {"stopped right after the start", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EdgeRig rig;
    rig.UseModel(&model->model);
    ASSERT_EQ(rig.Open(), 0);
    if (row.firstSamples > 0) { ASSERT_EQ(rig.Record(Head(recording, row.firstSamples), row.finished), 0); }
    ASSERT_EQ(rig.Stop(), 0);
    const AqcSpeechEvaMod* module = rig.Module();
    EXPECT_EQ(module->frontDone, 0);
    EXPECT_EQ(module->tailDone, 0);
    EXPECT_EQ(module->frontPosition, 0u);
    EXPECT_EQ(module->tailPosition, 0u);
    EXPECT_EQ(module->frontSpeechFrames, 0u);
    EXPECT_EQ(module->tailSpeechFrames, 0u);
    EXPECT_EQ(module->pitchActive, -1);
    EXPECT_EQ(module->pitchMode, kAqcEdgePitchFront);
    EXPECT_EQ(module->frontEndStarted, -1);
    EXPECT_TRUE(OutcomeOf(rig.audio.measures) == (Outcome{0, 0, 0, 0}));
    for (int32_t round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(rig.Record(recording), 0);
      EXPECT_TRUE(OutcomeOf(rig.audio.measures) == fresh);
      ASSERT_EQ(rig.Stop(), 0);
    }
  }
}

// Release frees the feature buffers and the tracker and stops and destroys
// the front-end instance; Destroy frees the record: the host is back at
// what it held before the registrar, whether the module was only built,
// measured a recording, or was stopped in the middle of one.
TEST(SpeechEvaLifecycle, ReleaseAndDestroyGiveEverythingBack) {
  for (int32_t stage = 0; stage < 3; ++stage) {
    SCOPED_TRACE(stage);
    EdgeRig rig;
    const auto model = AcceptAll();
    rig.UseModel(&model->model);
    const int64_t before = rig.host.OutstandingBlocks();
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_GT(rig.host.OutstandingBlocks(), before + 1);
    if (stage >= 1) { ASSERT_EQ(rig.Record(Mixed(), stage == 1), 0); }
    AqcModule* header = rig.header;
    ASSERT_EQ(header->release(header), 0);
    const AqcSpeechEvaMod* module = rig.Module();
    EXPECT_EQ(module->frontEnd, nullptr);
    EXPECT_EQ(module->frontFeatures, nullptr);
    EXPECT_EQ(module->tailFeatures, nullptr);
    EXPECT_EQ(module->frontEndStarted, 0);
    EXPECT_EQ(rig.host.OutstandingBlocks(), before + 1) << "only the record is left";
    EXPECT_EQ(header->destroy(header), 0);
    rig.header = nullptr;
    EXPECT_EQ(rig.host.OutstandingBlocks(), before);
  }
}

// Allocation failures anywhere in registrar, Init, a recording and a stop
// with a second recording: the registrar gives null, the feature buffers 7,
// the front-end its own 7, the tracker 1 (at Init, at the tail's set-up
// and in its record blocks); after Release and Destroy nothing is
// outstanding.
TEST(SpeechEvaLifecycle, FailAtKSweep) {
  const std::vector<int16_t> recording = Mixed();
  const auto model = AcceptAll();
  int64_t k = 1;
  bool sawBufferFailure = false;
  for (;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    EdgeRig rig;
    rig.UseModel(&model->model);
    int64_t before = rig.host.OutstandingBlocks();
    const int64_t calls = rig.host.AllocationCalls();
    rig.host.FailAllocationAt(calls + k);
    bool failed = false;
    rig.header = AqcSpeechEvaModRegister(&rig.context);
    if (rig.header == nullptr) {
      failed = true;
      EXPECT_EQ(k, 1);
    } else {
      int32_t answer = rig.header->init(rig.header);
      if (answer != 0) {
        failed = true;
        // The record, then the two buffers.
        if (k == 2 || k == 3) {
          EXPECT_EQ(answer, 7);
          sawBufferFailure = true;
        } else {
          EXPECT_TRUE(answer == 7 || answer == 1) << answer;
        }
      } else {
        answer = rig.Record(recording);
        if (answer == 0) {
          answer = rig.Stop();
          // The audio state's frame-level array: not the module's; the
          // record then lacks it, which the rig's teardown accounts for.
          if (answer == 5) before -= 1;
        }
        if (answer == 0) answer = rig.Record(recording);
        if (answer != 0) {
          failed = true;
          EXPECT_TRUE(answer == 7 || answer == 1 || answer == 5) << answer;
        }
      }
      rig.host.FailAllocationAt(0);
      rig.Close();
    }
    rig.host.FailAllocationAt(0);
    EXPECT_EQ(rig.host.OutstandingBlocks(), before);
    if (!failed) break;
  }
  EXPECT_TRUE(sawBufferFailure);
  EXPECT_GT(k, 10);
}

// --- the trained voice-activity model through the AQC API ------------------------------------

// The real module under its name, the recording test modules for the rest
// (the one under "AqcPropCalcMod" consumes every buffered sample).
const AqcRegistrar* Registrars() {
  static AqcRegistrar table[kAqcModuleKinds];
  for (int32_t k = 0; k < kAqcModuleKinds; ++k) table[k] = TestModules::Registrars()[k];
  table[kAqcModSpeechEva] = &AqcSpeechEvaModRegister;
  return table;
}

struct ApiOutcome {
  int32_t answer;
  AqcMeasures measures;
};

// `builtIn`: the chain's own registrar table and the module alone (a
// recording of at most 2 s, as nothing consumes the buffer).
ApiOutcome RunThroughApi(const std::vector<int16_t>& recording, bool builtIn = false) {
  static const TrainedModelImages images(std::string(AVU_BINARY_DIR) + "/bin/resource/AccousticModel_16k.bin");
  EXPECT_FALSE(images.vad.empty());
  EngineTestHost host;
  EngineInitParam block = host.Block();
  AqcSetInitBlock(&block);
  TestModules::Reset();
  ApiOutcome out{};
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
  out.answer = AQCInitialize(&global, images.views,
                             builtIn ? "aqc_modules=AqcSpeechEvaMod" : "aqc_modules=AqcSpeechEvaMod#AqcPropCalcMod");
  if (out.answer == 0) out.answer = AQCCreateInstance(global, &instance);
  if (out.answer == 0) {
    if (!builtIn) AqcModChainUseRegistrars(&instance->chain, Registrars());
    out.answer = AQCStart(instance);
  }
  if (out.answer == 0) {
    EXPECT_EQ(instance->chain.count, builtIn ? 1u : 2u);
  }
  const std::vector<uint8_t> bytes = PcmBytes(recording);
  for (size_t at = 0; out.answer == 0 && at < bytes.size(); at += 3200) {
    const size_t n = std::min<size_t>(3200, bytes.size() - at);
    const AqcAudioData data{bytes.data() + at, static_cast<int32_t>(n), 0, at == 0 ? 0 : (at + n == bytes.size() ? 2 : 1)};
    out.answer = AQCAudioWrite(instance, &data);
  }
  if (instance != nullptr) {
    out.measures = instance->audio.measures;
    EXPECT_EQ(AQCDestoryInstance(global, instance), 0);
  }
  if (global != nullptr) { EXPECT_EQ(AQCUninitialize(global), 0); }
  AqcSetInitBlock(nullptr);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
  return out;
}

// A sustained vowel: the fixture generator's source-filter /a/ (glottal-like
// source, resonators at 700, 1220 and 2600 Hz), steady F0, level as RMS.
std::vector<int16_t> SustainedVowel(double f0Hz, double rmsDbfs, uint32_t samples) {
  return Testing::Synthesise(Testing::Wave::kVowel, Testing::SteadyF0(f0Hz), rmsDbfs, samples);
}

// A recording cut inside a sustained vowel at both edges is speech at the
// front and at the tail (60 % or more of the edge frames); the same
// recording padded with 0.5 s of digital silence (or of noise peaking at
// -60 dBFS) at an edge is not there (10 % or less). Vowels of a low and a
// high voice, at a speaking level and a quiet one.
TEST(SpeechEvaTrainedModel, EdgesInsideAVowelAndPaddedWithSilence) {
  struct Voice {
    double f0Hz;
    double rmsDbfs;
  };
  const Voice voices[] = {{120.0, -20.0}, {100.0, -35.0}, {220.0, -20.0}, {220.0, -35.0}};
  const std::vector<int16_t> pad = Zeros(8000);
  const std::vector<int16_t> quiet = Testing::WhiteNoise(3, -60.0, 8000);
  for (const Voice& voice : voices) {
    const std::vector<int16_t> vowel = SustainedVowel(voice.f0Hz, voice.rmsDbfs, 16000);
    struct Row {
      const char* name;
      std::vector<int16_t> recording;
      bool frontInside;
      bool tailInside;
    };
    const Row rows[] = {
        {"cut inside the vowel at both edges", vowel, true, true},
        {"padded at the front", Join({pad, vowel}), false, true},
        {"padded at the tail", Join({vowel, pad}), true, false},
        {"padded at both edges", Join({pad, vowel, pad}), false, false},
        {"padded with white noise peaking at -60 dBFS", Join({quiet, vowel, quiet}), false, false},
    };
    for (const Row& row : rows) {
      const std::string name = std::string(row.name) + ", " + std::to_string(static_cast<int32_t>(voice.f0Hz)) +
                               " Hz at " + std::to_string(static_cast<int32_t>(voice.rmsDbfs)) + " dBFS";
      SCOPED_TRACE(name);
      const ApiOutcome out = RunThroughApi(row.recording);
      ASSERT_EQ(out.answer, 0);
      const ApiOutcome alone = RunThroughApi(row.recording, true);
      ASSERT_EQ(alone.answer, 0);
      EXPECT_EQ(alone.measures.frontSpeechPct, out.measures.frontSpeechPct) << "the built-in table";
      EXPECT_EQ(alone.measures.tailSpeechPct, out.measures.tailSpeechPct);
      EXPECT_EQ(alone.measures.frontPitchFrames, out.measures.frontPitchFrames);
      EXPECT_EQ(alone.measures.tailPitchFrames, out.measures.tailPitchFrames);
      std::printf("[ figures  ] %s: frontSpeechPct %u, tailSpeechPct %u\n", name.c_str(),
                  out.measures.frontSpeechPct, out.measures.tailSpeechPct);
      if (row.frontInside) {
        EXPECT_GE(out.measures.frontSpeechPct, 60);
      } else {
        EXPECT_LE(out.measures.frontSpeechPct, 10);
      }
      if (row.tailInside) {
        EXPECT_GE(out.measures.tailSpeechPct, 60);
      } else {
        EXPECT_LE(out.measures.tailSpeechPct, 10);
      }
    }
  }
}

}  // namespace
}  // namespace Corvane::Engines
