// The voice-activity engine through its API: handles, states and codes, the
// data path (statuses, margins, the two output streams, time-outs, a full
// output ring, a stream longer than the status history), chunk-size
// invariance on the speech fixtures, model confirmation, memory and
// allocation failures.
//
// Most data-path cases run a scripted detector (through the instance's
// detector seam) whose result for every frame is given by the test and whose
// position D is the number of frames it has seen, so that every emission can
// be worked out by hand from the rules of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "../FeatureTestSupport.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadEngineInternal.h"
#include "engines/vad/VadMixture.h"
#include "engines/vad/VadModelScore.h"
#include "engines/vad/VoiceActivity.h"
#include "tools/vadimage/VadImageWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

constexpr int32_t kShift = 320;   // bytes at 16 kHz
constexpr int32_t kWindow = 800;  // bytes at 16 kHz
constexpr int32_t kSamplesPerShift = kShift / 2;

const char* const kRecorderText =
    "vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 200,"
    "vad_eos_margine = 200,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,"
    "vad_response_time_out = -1,vad_silence_wait = -1,vad_speech_memory_size = 10000,"
    "vad_silence_memory_size = 10000,vad_sensitivity = 0";

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  return out;
}

// Frames read from `bytes` bytes at 16 kHz: one per shift once a window is in.
int32_t FramesOf(size_t bytes) {
  return bytes < static_cast<size_t>(kWindow) ? 0 : static_cast<int32_t>((bytes - kWindow) / kShift + 1);
}

std::vector<uint8_t> AnalyticImage() {
  return Tools::WriteVadImage(Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults()));
}

// --- the scripted detector --------------------------------------------------

struct Script {
  std::vector<int16_t> results;       // r of frame k; 0 past the end
  std::vector<int16_t> confirms;      // model results passed to confirm
  std::vector<int32_t> confirmSteps;  // the step (1-based frame count) of each
};

// Reports the script's result with D = frames seen. Frozen by a model result
// 5 it reports 5; a rejection (0) silences it until the script itself says
// 0 or 1 again, as a real detector returns to silence.
struct FakeState {
  EngineRuntime* runtime;
  Script* script;
  int32_t n;
  int32_t frozen;
  int32_t muted;
};

int32_t FakeCreate(void** out, const VadParam* /*param*/, EngineRuntime* runtime) {
  auto* state = static_cast<FakeState*>(RtAlloc(runtime, sizeof(FakeState)));
  if (state == nullptr) return 7;
  *state = FakeState{runtime, nullptr, 0, 0, 0};
  *out = state;
  return 0;
}
int32_t FakeReset(void* s) {
  auto* state = static_cast<FakeState*>(s);
  state->n = 0;
  state->frozen = 0;
  state->muted = 0;
  return 0;
}
int32_t FakeStep(void* s, int16_t* r, int32_t* d, const int16_t* frame, uint8_t /*phase*/) {
  if (frame == nullptr) return 3;
  auto* state = static_cast<FakeState*>(s);
  ++state->n;
  *d = state->n;
  int16_t v = 0;
  if (state->script != nullptr && static_cast<size_t>(state->n - 1) < state->script->results.size()) {
    v = state->script->results[static_cast<size_t>(state->n - 1)];
  }
  if (state->muted != 0) {
    if (v == kVadStepNonSpeech || v == kVadStepCandidate) {
      state->muted = 0;
    } else {
      v = kVadStepNonSpeech;
    }
  }
  if (state->frozen != 0) v = kVadStepFrozen;
  *r = v;
  return 0;
}
void FakeDestroy(void* s) {
  auto* state = static_cast<FakeState*>(s);
  RtFree(state->runtime, state);
}
int32_t FakeConfirm(void* s, int16_t m) {
  auto* state = static_cast<FakeState*>(s);
  if (state->script != nullptr) {
    state->script->confirms.push_back(m);
    state->script->confirmSteps.push_back(state->n);
  }
  if (m == kVadModelDeciding) {
    state->frozen = 1;
  } else if (m == kVadModelConfirmed) {
    state->frozen = 0;
  } else if (m == kVadModelRejected) {
    state->frozen = 0;
    state->muted = 1;
  } else {
    return 3;
  }
  return 0;
}
const VadDetectorOps kFakeOps{FakeCreate, FakeReset, FakeReset, FakeStep, FakeDestroy, FakeConfirm};

// Results by runs: {count, r}, ...
std::vector<int16_t> Runs(std::initializer_list<std::pair<int32_t, int16_t>> runs) {
  std::vector<int16_t> out;
  for (const auto& [count, r] : runs) out.insert(out.end(), static_cast<size_t>(count), r);
  return out;
}

// --- an engine on a counting host --------------------------------------------

class Engine {
 public:
  // `text` empty: no text. With `script` the scripted detector is used.
  explicit Engine(const std::string& text, const std::vector<uint8_t>& image = {}, Script* script = nullptr) {
    _block = _host.Block();
    result = scVADInitialize(&global, &_block, image.empty() ? nullptr : image.data(),
                             static_cast<uint32_t>(image.size()), text.empty() ? nullptr : text.c_str());
    if (result != 0) return;
    result = scVADCreateInstance(global, &instance);
    if (result != 0) return;
    if (script != nullptr) {
      EXPECT_EQ(VadUseDetectorOps(instance, &kFakeOps), 0);
    }
    result = scVADStart(instance);
    if (result == 0 && script != nullptr) static_cast<FakeState*>(instance->detector.state)->script = script;
  }
  ~Engine() {
    if (instance != nullptr) { EXPECT_EQ(scVADDestroyInstance(global, instance), 0); }
    if (global != nullptr) { EXPECT_EQ(scVADUnInitialize(global), 0); }
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
    EXPECT_FALSE(_host.UnknownFree());
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int32_t Write(const uint8_t* data, size_t bytes, int32_t status, VadWriteResult* out = nullptr) {
    VadWriteResult local{};
    const VadAudioData in{data, static_cast<int32_t>(bytes), 0, status};
    return scVADWriteData(instance, &in, out != nullptr ? out : &local);
  }

  VadGlobal* global = nullptr;
  VadInstance* instance = nullptr;
  int32_t result = -1;

 private:
  EngineTestHost _host;
  EngineInitParam _block{};
};

// What a caller sees of one stream.
struct StreamRun {
  std::vector<int32_t> codes;  // of every write
  std::vector<VadWriteResult> results;
  std::vector<int16_t> statuses;  // collected after every write
  std::vector<uint8_t> stream[2];
  int32_t endCode = 0;  // of the status query at the first index without a status
  int64_t lost = 0;
};

void Drain(VadInstance* instance, int16_t stream, std::vector<uint8_t>* out) {
  static std::vector<uint8_t> buffer(115200);
  for (;;) {
    VadReadDesc desc{buffer.data(), -1, 0, 0};
    ASSERT_EQ(scVADReadData(instance, &desc, static_cast<int32_t>(buffer.size()), stream), 0);
    out->insert(out->end(), buffer.begin(), buffer.begin() + desc.bytes);
    if (desc.status == 2) return;
  }
}

void CollectStatuses(VadInstance* instance, StreamRun* run) {
  for (;;) {
    int16_t status = -1;
    const auto index = static_cast<int32_t>(run->statuses.size());
    const int32_t code = scVADGetStatus(instance, index, &status);
    run->endCode = code;
    if (code != 0) return;
    run->statuses.push_back(status);
  }
}

// Writes `bytes` in chunks of `chunk` bytes (0: random sizes from 1 to
// 4000), the first with status 0 and the last with status 2, collecting
// statuses and (with `read`) both streams after every write.
StreamRun Stream(Engine& engine, const std::vector<uint8_t>& bytes, size_t chunk, uint32_t seed = 7, bool read = true) {
  StreamRun run;
  std::mt19937 rng(seed);
  size_t at = 0;
  bool first = true;
  while (first || at < bytes.size()) {
    size_t size = chunk != 0 ? chunk : 1 + rng() % 4000;
    if (size > bytes.size() - at) size = bytes.size() - at;
    const bool last = at + size == bytes.size();
    VadWriteResult result{-1, -1, -1};
    run.codes.push_back(engine.Write(bytes.data() + at, size, first ? kVadChunkFirst : (last ? kVadChunkLast : 1),
                                     &result));
    run.results.push_back(result);
    first = false;
    at += size;
    CollectStatuses(engine.instance, &run);
    if (read) {
      Drain(engine.instance, kVadStreamNonSpeech, &run.stream[0]);
      Drain(engine.instance, kVadStreamSpeech, &run.stream[1]);
    }
  }
  run.lost = VadLostBytes(engine.instance);
  return run;
}

// Every frame with a status has its bytes in the stream of that status, in
// order, and nothing else is there: bytes of both streams plus bytes lost
// equal the bytes of the frames emitted.
void ExpectStreamsFollowStatuses(const StreamRun& run, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> expected[2];
  for (size_t k = 0; k < run.statuses.size(); ++k) {
    const int16_t v = run.statuses[k];
    ASSERT_TRUE(v == 0 || v == 1) << "frame " << k;
    ASSERT_LE((k + 1) * kShift, input.size());
    expected[v].insert(expected[v].end(), input.begin() + static_cast<std::ptrdiff_t>(k * kShift),
                       input.begin() + static_cast<std::ptrdiff_t>((k + 1) * kShift));
  }
  EXPECT_EQ(run.lost, 0);
  EXPECT_EQ(run.stream[0].size() + run.stream[1].size() + static_cast<size_t>(run.lost),
            run.statuses.size() * kShift);
  EXPECT_TRUE(run.stream[0] == expected[0]) << "non-speech stream differs";
  EXPECT_TRUE(run.stream[1] == expected[1]) << "speech stream differs";
}

// Digital silence of `frames` shifts' worth of samples plus the window tail.
std::vector<uint8_t> SilenceBytes(int32_t frames) {
  return std::vector<uint8_t>(static_cast<size_t>(frames - 1) * kShift + kWindow, 0);
}

// A ramp that makes every shift of the stream distinct, so a stream that
// took the wrong frame's bytes cannot match.
std::vector<uint8_t> CountingBytes(int32_t frames) {
  std::vector<uint8_t> out(static_cast<size_t>(frames - 1) * kShift + kWindow);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((i * 7 + i / kShift) & 0xFF);
  return out;
}

// --- handles, states and codes -----------------------------------------------

TEST(VoiceActivityApi, NullArgumentsAndWrongHandlesGive3) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  VadGlobal* global = nullptr;
  EXPECT_EQ(scVADInitialize(nullptr, &block, nullptr, 0, nullptr), 3);
  EXPECT_EQ(scVADInitialize(&global, nullptr, nullptr, 0, nullptr), 3);
  EXPECT_EQ(global, nullptr);
  ASSERT_EQ(scVADInitialize(&global, &block, nullptr, 0, "vad_sample_rate = sample_rate_16k"), 0);
  VadInstance* instance = nullptr;
  EXPECT_EQ(scVADCreateInstance(nullptr, &instance), 3);
  EXPECT_EQ(scVADCreateInstance(global, nullptr), 3);
  ASSERT_EQ(scVADCreateInstance(global, &instance), 0);
  EXPECT_EQ(global->magic, kVadGlobalMagic);
  EXPECT_EQ(instance->magic, kVadInstanceMagic);

  // A handle of the other kind is refused.
  auto* globalAsInstance = reinterpret_cast<VadInstance*>(global);
  auto* instanceAsGlobal = reinterpret_cast<VadGlobal*>(instance);
  EXPECT_EQ(scVADStart(globalAsInstance), 3);
  EXPECT_EQ(scVADStop(globalAsInstance), 3);
  EXPECT_EQ(scVADCreateInstance(instanceAsGlobal, &instance), 3);
  EXPECT_EQ(scVADDestroyInstance(instanceAsGlobal, instance), 3);
  EXPECT_EQ(scVADDestroyInstance(global, globalAsInstance), 3);
  EXPECT_EQ(scVADUnInitialize(instanceAsGlobal), 3);

  EXPECT_EQ(scVADStart(nullptr), 3);
  ASSERT_EQ(scVADStart(instance), 0);
  uint8_t data[640] = {};
  VadWriteResult out{};
  const VadAudioData in{data, sizeof(data), 0, 0};
  EXPECT_EQ(scVADWriteData(nullptr, &in, &out), 3);
  EXPECT_EQ(scVADWriteData(instance, nullptr, &out), 3);
  EXPECT_EQ(scVADWriteData(instance, &in, nullptr), 3);
  const VadAudioData negative{data, -2, 0, 0};
  EXPECT_EQ(scVADWriteData(instance, &negative, &out), 3);
  const VadAudioData noData{nullptr, 2, 0, 0};
  EXPECT_EQ(scVADWriteData(instance, &noData, &out), 3);
  ASSERT_EQ(scVADWriteData(instance, &in, &out), 0);

  uint8_t buffer[64];
  VadReadDesc desc{buffer, 0, 0, 0};
  EXPECT_EQ(scVADReadData(nullptr, &desc, 64, 0), 3);
  EXPECT_EQ(scVADReadData(instance, nullptr, 64, 0), 3);
  VadReadDesc noBuffer{nullptr, 0, 0, 0};
  EXPECT_EQ(scVADReadData(instance, &noBuffer, 64, 0), 3);
  EXPECT_EQ(scVADReadData(instance, &desc, 0, 0), 3);
  EXPECT_EQ(scVADReadData(instance, &desc, -1, 0), 3);
  EXPECT_EQ(scVADReadData(instance, &desc, 64, 2), 3);
  EXPECT_EQ(scVADReadData(instance, &desc, 64, -1), 3);
  int16_t status = 0;
  EXPECT_EQ(scVADGetStatus(nullptr, 0, &status), 3);
  EXPECT_EQ(scVADGetStatus(instance, 0, nullptr), 3);

  EXPECT_EQ(scVADDestroyInstance(nullptr, instance), 3);
  EXPECT_EQ(scVADDestroyInstance(global, nullptr), 3);
  EXPECT_EQ(scVADDestroyInstance(global, instance), 0);
  EXPECT_EQ(scVADUnInitialize(nullptr), 3);
  EXPECT_EQ(scVADUnInitialize(global), 0);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

TEST(VoiceActivityApi, CallsOutOfOrderGive10) {
  Engine engine("vad_sample_rate = sample_rate_16k");
  ASSERT_EQ(engine.result, 0);
  VadInstance* instance = engine.instance;
  // Started, nothing written: no read, no status, no second start.
  uint8_t buffer[64];
  VadReadDesc desc{buffer, 0, 0, 0};
  int16_t status = 0;
  EXPECT_EQ(scVADReadData(instance, &desc, 64, 1), 10);
  EXPECT_EQ(scVADGetStatus(instance, 0, &status), 10);
  EXPECT_EQ(scVADStart(instance), 10);
  const std::vector<uint8_t> data(3200, 0);
  EXPECT_EQ(engine.Write(data.data(), data.size(), kVadChunkFirst), 0);
  EXPECT_EQ(instance->state, 2);
  EXPECT_EQ(scVADStart(instance), 10);
  EXPECT_EQ(scVADStop(instance), 0);
  EXPECT_EQ(instance->state, 4);
  EXPECT_EQ(engine.Write(data.data(), data.size(), kVadChunkFirst), 10);
  EXPECT_EQ(scVADReadData(instance, &desc, 64, 1), 10);
  EXPECT_EQ(scVADGetStatus(instance, 0, &status), 10);
  EXPECT_EQ(scVADStop(instance), 0);  // stopped again
  EXPECT_EQ(scVADStart(instance), 0);
  EXPECT_EQ(engine.Write(data.data(), data.size(), kVadChunkFirst), 0);

  // A created, never started instance.
  VadInstance* fresh = nullptr;
  ASSERT_EQ(scVADCreateInstance(engine.global, &fresh), 0);
  EXPECT_EQ(scVADStop(fresh), 10);
  EXPECT_EQ(engine.Write(data.data(), 0, 0), 0);  // the engine's instance is fine
  VadWriteResult out{};
  const VadAudioData in{data.data(), 320, 0, 0};
  EXPECT_EQ(scVADWriteData(fresh, &in, &out), 10);
  EXPECT_EQ(scVADDestroyInstance(engine.global, fresh), 0);
}

// Detector types at the first start: "model" is parsed and refused there,
// as is a model type without an image.
TEST(VoiceActivityApi, DetectorTypeAtFirstStart) {
  const std::vector<uint8_t> image = AnalyticImage();
  struct Case {
    const char* type;
    bool withImage;
    int32_t start;
  } cases[] = {
      {"double_threshold", false, 0},     {"four_threshold", false, 0},
      {"model", false, 3},                {"model", true, 3},
      {"double_threshold_model", false, 3}, {"four_threshold_model", false, 3},
      {"double_threshold_model", true, 0},  {"four_threshold_model", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.withImage ? " with image" : ""));
    const std::string text = std::string("vad_sample_rate = sample_rate_16k, vad_type = ") + c.type;
    Engine engine(text, c.withImage ? image : std::vector<uint8_t>{});
    EXPECT_EQ(engine.result, c.start);
    if (c.start != 0) {
      // Refused again, nothing left built.
      EXPECT_EQ(engine.instance->built, 0);
      EXPECT_EQ(scVADStart(engine.instance), c.start);
    }
  }
}

// The unit rule, the ranges and an unknown key as the engine applies them.
TEST(VoiceActivityApi, TextReachesTheInstance) {
  struct Case {
    const char* text;
    int32_t result;
    int16_t leadingMargin;
  } cases[] = {
      {"vad_bos_margine = 200", 0, 20}, {"vad_bos_margine = 9", 0, 9},  {"vad_bos_margine = 10", 0, 1},
      {"vad_bos_margine = 2010", 3, 0}, {"vad_no_such_key = 5", 0, 20}, {"", 0, 20},
      {"vad_bos_margine", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EngineTestHost host;
    EngineInitParam block = host.Block();
    VadGlobal* global = nullptr;
    const char* text = c.text[0] != 0 ? c.text : nullptr;
    ASSERT_EQ(scVADInitialize(&global, &block, nullptr, 0, text), c.result);
    if (c.result != 0) {
      EXPECT_EQ(global, nullptr);
    } else {
      VadInstance* instance = nullptr;
      ASSERT_EQ(scVADCreateInstance(global, &instance), 0);
      EXPECT_EQ(instance->param.leadingMarginFrames, c.leadingMargin);
      EXPECT_EQ(instance->param.frontEndSlot, &instance->frontEnd);
      EXPECT_EQ(scVADDestroyInstance(global, instance), 0);
      EXPECT_EQ(scVADUnInitialize(global), 0);
    }
    EXPECT_EQ(host.OutstandingBlocks(), 0);
  }
}

TEST(VoiceActivityApi, RingSizes) {
  struct Case {
    const char* text;
    uint32_t input;
    uint32_t speech;
    uint32_t silence;
  } cases[] = {
      {"vad_sample_rate = sample_rate_16k", 1280000, 4000 * 320, 4000 * 320},
      {"vad_sample_rate = sample_rate_8k", 1280000, 4000 * 160, 4000 * 160},
      // 10 x 320 x (200 + 500) bytes beat the minimum.
      {"vad_sample_rate = sample_rate_16k, vad_bos_margine = 2000, vad_min_speech_len = 5000,"
       "vad_speech_memory_size = 0, vad_silence_memory_size = 100",
       2240000, 0, 10 * 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Engine engine(c.text);
    ASSERT_EQ(engine.result, 0);
    const VadBufs& bufs = engine.instance->bufs;
    EXPECT_EQ(bufs.input.size, c.input);
    EXPECT_EQ(bufs.speech.size, c.speech);
    EXPECT_EQ(bufs.silence.size, c.silence);
    EXPECT_EQ(bufs.analysis.size, static_cast<uint32_t>(engine.instance->param.windowBytes));
  }
}

// --- the data path with the scripted detector -----------------------------------

// Pure non-speech, leading margin 20, minimum silence 5: statuses 0 appear
// 20 frames behind D after every write; the last chunk's flush marks the
// rest, and the query answers 101 at the number of frames read.
TEST(VoiceActivityDataPath, NonSpeechRunsBehindTheLeadingMargin) {
  Script script;
  Engine engine("vad_sample_rate = sample_rate_16k, vad_bos_margine = 200, vad_min_silence_len = 50", {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(400);
  StreamRun run;
  size_t at = 0;
  for (int32_t w = 0; at < input.size(); ++w) {
    const size_t size = std::min<size_t>(1024, input.size() - at);
    const bool last = at + size == input.size();
    VadWriteResult out{};
    ASSERT_EQ(engine.Write(input.data() + at, size, w == 0 ? 0 : (last ? 2 : 1), &out), 0);
    at += size;
    CollectStatuses(engine.instance, &run);
    const int32_t d = FramesOf(at);
    if (!last) {
      EXPECT_EQ(static_cast<int32_t>(run.statuses.size()), std::max(0, d - 20)) << "after " << at << " bytes";
      EXPECT_EQ(out.status, kVadInNonSpeech);
      EXPECT_EQ(out.end, static_cast<int32_t>(run.statuses.size()));
      EXPECT_EQ(run.endCode, 3);
    }
    Drain(engine.instance, 0, &run.stream[0]);
    Drain(engine.instance, 1, &run.stream[1]);
  }
  EXPECT_EQ(static_cast<int32_t>(run.statuses.size()), 400);
  EXPECT_EQ(run.endCode, kVadNoMoreStatus);
  int16_t status = 0;
  EXPECT_EQ(scVADGetStatus(engine.instance, 401, &status), 3);
  EXPECT_EQ(scVADGetStatus(engine.instance, -1, &status), 3);
  for (int16_t v : run.statuses) EXPECT_EQ(v, 0);
  ExpectStreamsFollowStatuses(run, input);
}

// Speech confirmed at D with candidate start K: the frames from K - 20 on
// are speech, so the speech stream starts 200 ms before the candidate.
TEST(VoiceActivityDataPath, SpeechStartsALeadingMarginBeforeTheCandidate) {
  // Frames 0-99 non-speech, a candidate at frame 100 (D = 101 = K), speech
  // from 101 to 199, non-speech after. Defaults: margins 20, minimum speech
  // 25, minimum silence 75.
  Script script;
  script.results = Runs({{100, 0}, {1, 1}, {99, 2}, {300, 0}});
  Engine engine("vad_sample_rate = sample_rate_16k", {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(500);
  const StreamRun run = Stream(engine, input, 3200);
  ASSERT_EQ(run.statuses.size(), 500u);
  // K = 101: speech from 81. The last speech step has D = 200; the first
  // non-speech step extends the speech to its D (S = 201), and the trailing
  // margin adds 20 frames: speech up to frame 220.
  for (int32_t k = 0; k < 500; ++k) {
    EXPECT_EQ(run.statuses[static_cast<size_t>(k)], (k >= 81 && k < 221) ? 1 : 0) << "frame " << k;
  }
  ExpectStreamsFollowStatuses(run, input);
  EXPECT_EQ(run.stream[1].size(), static_cast<size_t>(140 * kShift));
  EXPECT_TRUE(std::equal(run.stream[1].begin(), run.stream[1].begin() + kShift, input.begin() + 81 * kShift));
}

// A new candidate inside the trailing margin: after the margin's speech N
// lags E, and the non-speech before the candidate is counted from E (a count
// from N would run past the candidate and mark the new speech 0).
TEST(VoiceActivityDataPath, CandidateInsideTheTrailingMargin) {
  // Leading margin 0, trailing margin 200, minimum speech 10, minimum
  // silence 75. Candidates at frames 50 (K = 51) and 130 (K = 131).
  Script script;
  script.results = Runs({{50, 0}, {1, 1}, {49, 2}, {30, 0}, {1, 1}, {69, 2}, {100, 0}});
  Engine engine("vad_sample_rate = sample_rate_16k, vad_bos_margine = 0, vad_eos_margine = 2000,"
                "vad_min_speech_len = 100",
                {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(300);
  const StreamRun run = Stream(engine, input, 1024);
  ASSERT_EQ(run.statuses.size(), 300u);
  // Speech from 51; the margin's speech runs 100 .. 129; frame 130 (the
  // candidate's own frame, never emitted by the margin) is non-speech; the
  // second segment from 131 to the end, within its margin.
  for (int32_t k = 0; k < 300; ++k) {
    EXPECT_EQ(run.statuses[static_cast<size_t>(k)], (k < 51 || k == 130) ? 0 : 1) << "frame " << k;
  }
  ExpectStreamsFollowStatuses(run, input);
}

// The begin and end of the latest run after every write.
TEST(VoiceActivityDataPath, WriteResultTracksTheLatestRun) {
  Script script;
  script.results = Runs({{100, 0}, {1, 1}, {99, 2}, {300, 0}});
  Engine engine("vad_sample_rate = sample_rate_16k", {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(500);
  // One write per frame after the first window.
  VadWriteResult out{};
  ASSERT_EQ(engine.Write(input.data(), kWindow, 0, &out), 0);  // frame 0
  size_t at = kWindow;
  std::vector<VadWriteResult> after(500);
  after[0] = out;
  for (int32_t k = 1; k < 500; ++k) {
    ASSERT_EQ(engine.Write(input.data() + at, kShift, k == 499 ? 2 : 1, &out), 0);
    at += kShift;
    after[static_cast<size_t>(k)] = out;
  }
  // Frame 74 (D = 75): the first non-speech run, 0 .. 54.
  EXPECT_EQ(after[73].end, 0);
  EXPECT_EQ(after[74].status, 0);
  EXPECT_EQ(after[74].begin, 0);
  EXPECT_EQ(after[74].end, 55);
  // Frame 125 (D = 126): speech 81 .. 125.
  EXPECT_EQ(after[124].status, 0);
  EXPECT_EQ(after[125].status, 1);
  EXPECT_EQ(after[125].begin, 81);
  EXPECT_EQ(after[125].end, 126);
  // Speech goes on growing until frame 199.
  EXPECT_EQ(after[199].begin, 199);
  EXPECT_EQ(after[199].end, 200);
  // The silence after it: S = 201 (the extension), L = D - 201 reaches 75
  // at frame 275 (D = 276); non-speech from E = 221 to D - 20 = 256.
  EXPECT_EQ(after[274].status, 1);
  EXPECT_EQ(after[275].status, 0);
  EXPECT_EQ(after[275].begin, 221);
  EXPECT_EQ(after[275].end, 256);
}

// Response time-out and silence wait end the detection: the write during
// which D passes the limit returns the status, the next one (a first chunk
// included) 13, until a stop and a start.
TEST(VoiceActivityDataPath, TimeOutsEndTheDetection) {
  struct Case {
    const char* text;
    std::vector<int16_t> results;
    int32_t status;
    int32_t lastFrame;  // the frame whose step ends the detection
  } cases[] = {
      {"vad_response_time_out = 3000", {}, kVadResponseTimeOut, 300},  // D = 301 > 300
      // S = 101 after the extension at the first non-speech step.
      {"vad_silence_wait = 500", Runs({{50, 0}, {1, 1}, {49, 2}}), kVadSilenceWaitExceeded, 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Script script;
    script.results = c.results;
    Engine engine(std::string("vad_sample_rate = sample_rate_16k,") + c.text, {}, &script);
    ASSERT_EQ(engine.result, 0);
    const std::vector<uint8_t> input = SilenceBytes(600);
    // The write holding the end of frame lastFrame's window.
    const size_t endOfFrame = static_cast<size_t>(c.lastFrame) * kShift + kWindow;
    const size_t chunk = 3200;
    const size_t stopWrite = (endOfFrame - 1) / chunk;
    size_t at = 0;
    for (size_t w = 0; w <= stopWrite + 1; ++w) {
      VadWriteResult out{};
      const int32_t code = engine.Write(input.data() + at, chunk, w == 0 ? 0 : 1, &out);
      at += chunk;
      if (w < stopWrite) {
        ASSERT_EQ(code, 0);
        ASSERT_NE(out.status, c.status) << "write " << w;
      } else if (w == stopWrite) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out.status, c.status);
        // The feeding stopped at that frame.
        EXPECT_EQ(engine.instance->framesRead, c.lastFrame + 1);
      } else {
        EXPECT_EQ(code, kVadTimedOut);
      }
    }
    EXPECT_EQ(engine.Write(input.data(), chunk, kVadChunkFirst), kVadTimedOut);
    EXPECT_EQ(scVADStop(engine.instance), 0);
    EXPECT_EQ(scVADStart(engine.instance), 0);
    EXPECT_EQ(engine.Write(input.data(), chunk, kVadChunkFirst), 0);
  }
}

// A write of more bytes than the input ring's room returns 4 and changes
// nothing; the stream goes on when the room is there.
TEST(VoiceActivityDataPath, NoRoomInTheInputRing) {
  Script script;
  // Neither stream kept: everything stays in the input ring.
  Engine engine("vad_sample_rate = sample_rate_16k, vad_speech_memory_size = 0, vad_silence_memory_size = 0", {},
                &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> big(1280000 + 2, 0);
  EXPECT_EQ(engine.Write(big.data(), big.size(), kVadChunkFirst), kVadNoRoom);
  EXPECT_EQ(engine.instance->framesRead, 0);
  EXPECT_EQ(engine.instance->bufs.input.fill, 0u);
  ASSERT_EQ(engine.Write(big.data(), 1280000 - 640, kVadChunkFirst), 0);
  const int32_t frames = engine.instance->framesRead;
  const int32_t emitted = engine.instance->emitted;
  EXPECT_EQ(engine.Write(big.data(), 642, 1), kVadNoRoom);
  EXPECT_EQ(engine.instance->framesRead, frames);
  EXPECT_EQ(engine.instance->emitted, emitted);
  EXPECT_EQ(engine.instance->bufs.input.room, 640u);
  EXPECT_EQ(engine.Write(big.data(), 640, 2), 0);
  EXPECT_EQ(engine.instance->framesRead, FramesOf(1280000));
}

TEST(VoiceActivityDataPath, ReadReturnsWhatIsStoredAndMarksTheDrain) {
  // 180 frames of speech from frame 0 (K = 1, D - K reaches 25 at D = 26).
  Script script;
  script.results = Runs({{1, 1}, {200, 2}});
  Engine engine("vad_sample_rate = sample_rate_16k", {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(200);
  ASSERT_EQ(engine.Write(input.data(), static_cast<size_t>(159) * kShift + kWindow, 0), 0);
  // Frames 0 .. 159 are speech: 51200 bytes.
  EXPECT_EQ(engine.instance->bufs.speech.fill, 160u * kShift);
  std::vector<uint8_t> buffer(115200);
  VadReadDesc desc{buffer.data(), 0, 0, 0};
  ASSERT_EQ(scVADReadData(engine.instance, &desc, 1200, 1), 0);
  EXPECT_EQ(desc.bytes, 1200);
  EXPECT_EQ(desc.status, 0);
  ASSERT_EQ(scVADReadData(engine.instance, &desc, 115200, 1), 0);
  EXPECT_EQ(desc.bytes, 50000);
  EXPECT_EQ(desc.status, 2);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50000, input.begin() + 1200));
  // The engine never clears the status.
  ASSERT_EQ(scVADReadData(engine.instance, &desc, 115200, 0), 0);
  EXPECT_EQ(desc.bytes, 0);
  EXPECT_EQ(desc.status, 2);
}

// A full output ring: the frames it cannot take are dropped from the input
// ring and counted, the write returns 4, and both streams stay aligned.
TEST(VoiceActivityDataPath, FullOutputRingLosesFramesButStaysAligned) {
  Script script;
  script.results = Runs({{300, 0}, {1, 1}, {199, 2}, {300, 0}});
  // 60 frames of non-speech memory, not read until the end.
  Engine engine("vad_sample_rate = sample_rate_16k, vad_silence_memory_size = 600", {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(800);
  StreamRun run;
  size_t at = 0;
  bool sawNoRoom = false;
  for (size_t w = 0; at < input.size(); ++w) {
    const size_t size = std::min<size_t>(3200, input.size() - at);
    const bool last = at + size == input.size();
    const int32_t code = engine.Write(input.data() + at, size, w == 0 ? 0 : (last ? 2 : 1));
    at += size;
    const size_t before = run.statuses.size();
    CollectStatuses(engine.instance, &run);
    // 4 exactly when non-speech beyond the 60 frames was emitted.
    size_t silence = 0;
    for (int16_t v : run.statuses) silence += v == 0 ? 1 : 0;
    bool newSilence = false;
    for (size_t k = before; k < run.statuses.size(); ++k) newSilence |= run.statuses[k] == 0;
    EXPECT_EQ(code, (silence > 60 && newSilence) ? kVadNoRoom : 0) << "write " << w;
    sawNoRoom |= code == kVadNoRoom;
    Drain(engine.instance, 1, &run.stream[1]);
  }
  Drain(engine.instance, 0, &run.stream[0]);
  EXPECT_TRUE(sawNoRoom);
  ASSERT_EQ(run.statuses.size(), 800u);
  // The first emission (55 frames at D = 75) and five single frames fill
  // the 60 frames; every later non-speech frame is lost.
  size_t silence = 0;
  std::vector<uint8_t> speech;
  for (size_t k = 0; k < 800; ++k) {
    if (run.statuses[k] == 0) {
      ++silence;
    } else {
      speech.insert(speech.end(), input.begin() + static_cast<std::ptrdiff_t>(k * kShift),
                    input.begin() + static_cast<std::ptrdiff_t>((k + 1) * kShift));
    }
  }
  const int64_t lost = VadLostBytes(engine.instance);
  EXPECT_EQ(lost, static_cast<int64_t>(silence - 60) * kShift);
  EXPECT_EQ(run.stream[0].size() + run.stream[1].size() + static_cast<size_t>(lost), 800u * kShift);
  EXPECT_TRUE(std::equal(run.stream[0].begin(), run.stream[0].end(), input.begin()));
  EXPECT_EQ(run.stream[0].size(), 60u * kShift);
  EXPECT_TRUE(run.stream[1] == speech);
  // A new stream starts the count again.
  EXPECT_EQ(engine.Write(input.data(), kWindow, kVadChunkFirst), 0);
  EXPECT_EQ(VadLostBytes(engine.instance), 0);
}

// A stream longer than the status history (10240 frames, 102.4 s): the
// history wraps, old indices answer 3, and the tail is non-speech even where
// the entry at E mod 10240 still holds an old frame's speech.
TEST(VoiceActivityDataPath, StreamLongerThanTheHistory) {
  constexpr int32_t kFrames = 12000;
  // A candidate at frame 1699 (K = 1700), speech reported to 1899: speech
  // frames 1680 .. 1920. Frame 11980 - 10240 = 1740 is speech, and 11980 is
  // the first frame of the tail.
  Script script;
  script.results = Runs({{1699, 0}, {1, 1}, {200, 2}, {kFrames - 1900, 0}});
  Engine engine("vad_sample_rate = sample_rate_16k", {}, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = CountingBytes(kFrames);
  const StreamRun run = Stream(engine, input, 3200);
  ASSERT_EQ(static_cast<int32_t>(run.statuses.size()), kFrames);
  EXPECT_EQ(run.endCode, kVadNoMoreStatus);
  for (int32_t k = 0; k < kFrames; ++k) {
    const bool speech = k >= 1680 && k < 1921;
    ASSERT_EQ(run.statuses[static_cast<size_t>(k)], speech ? 1 : 0) << "frame " << k;
  }
  ExpectStreamsFollowStatuses(run, input);
  // After the end: the last 10240 frames answer, older ones 3.
  int16_t status = -1;
  EXPECT_EQ(scVADGetStatus(engine.instance, kFrames - 10240, &status), 0);
  EXPECT_EQ(scVADGetStatus(engine.instance, kFrames - 10241, &status), 3);
  EXPECT_EQ(scVADGetStatus(engine.instance, 1740, &status), 3);
  EXPECT_EQ(scVADGetStatus(engine.instance, kFrames - 1, &status), 0);
  EXPECT_EQ(status, 0);
}

// Statuses and streams do not depend on how the stream is cut.
TEST(VoiceActivityDataPath, ChunkSizesGiveTheSameStatuses) {
  Script script;
  script.results = Runs({{120, 0}, {1, 1}, {60, 2}, {10, 3}, {40, 2}, {100, 0}, {1, 1}, {10, 2}, {200, 0}});
  const std::vector<uint8_t> input = CountingBytes(600);
  std::vector<StreamRun> runs;
  for (size_t chunk : {size_t{1024}, size_t{3200}, size_t{0}, size_t{7}}) {
    Script copy;
    copy.results = script.results;
    Engine engine("vad_sample_rate = sample_rate_16k", {}, &copy);
    ASSERT_EQ(engine.result, 0);
    runs.push_back(Stream(engine, input, chunk));
    ExpectStreamsFollowStatuses(runs.back(), input);
  }
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].statuses, runs[0].statuses) << "cut " << i;
    EXPECT_TRUE(runs[i].stream[1] == runs[0].stream[1]);
  }
}

// --- the real detectors on the fixtures and on synthetic bursts ---------------------

std::vector<uint8_t> FixtureBytes(const std::string& name) { return Bytes(Testing::ReadSpeechFixture(name)); }

// Digital silence with tone bursts of the given lengths (frames) and gaps.
std::vector<uint8_t> Bursts(std::initializer_list<std::pair<int32_t, int32_t>> silenceThenTone, double dbfs) {
  std::vector<int16_t> samples;
  for (const auto& [silence, tone] : silenceThenTone) {
    samples.insert(samples.end(), static_cast<size_t>(silence) * kSamplesPerShift, 0);
    const std::vector<int16_t> t = Testing::Tone(440.0, 16000.0, dbfs, static_cast<uint32_t>(tone) * kSamplesPerShift);
    samples.insert(samples.end(), t.begin(), t.end());
  }
  samples.insert(samples.end(), 100 * kSamplesPerShift, 0);
  return Bytes(samples);
}

TEST(VoiceActivityDetectors, FixturesKeepTheBooksWithEveryCut) {
  const std::vector<uint8_t> image = AnalyticImage();
  const char* texts[] = {
      kRecorderText,
      "vad_type = four_threshold, vad_sample_rate = sample_rate_16k",
      "vad_type = double_threshold, vad_sample_rate = sample_rate_16k",
      "vad_type = double_threshold_model, vad_sample_rate = sample_rate_16k",
  };
  std::vector<std::vector<uint8_t>> inputs;
  for (const std::string& name : Testing::SpeechFixtureNames()) inputs.push_back(FixtureBytes(name));
  inputs.push_back(Bursts({{60, 5}, {60, 15}, {60, 80}, {40, 30}}, -12.0));
  for (const char* text : texts) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(std::string(text) + " input " + std::to_string(i));
      ASSERT_FALSE(inputs[i].empty());
      std::vector<StreamRun> runs;
      for (size_t chunk : {size_t{1024}, size_t{3200}, size_t{0}}) {
        Engine engine(text, image);
        ASSERT_EQ(engine.result, 0);
        runs.push_back(Stream(engine, inputs[i], chunk, static_cast<uint32_t>(i + 1)));
        for (int32_t code : runs.back().codes) ASSERT_EQ(code, 0);
        EXPECT_EQ(static_cast<int32_t>(runs.back().statuses.size()), FramesOf(inputs[i].size()));
        EXPECT_EQ(runs.back().endCode, kVadNoMoreStatus);
        ExpectStreamsFollowStatuses(runs.back(), inputs[i]);
        // Every input holds speech, which the four-threshold detector finds;
        // the double-threshold detector passes all speech through its state
        // 2, where the model confirms it.
        size_t speech = 0;
        for (int16_t v : runs.back().statuses) speech += v == 1 ? 1 : 0;
        if (std::string(text).find("four") != std::string::npos) { EXPECT_GT(speech, 0u); }
        if (speech > 0 && std::string(text).find("double_threshold_model") != std::string::npos) {
          VadModelDecisionView view{};
          EXPECT_EQ(VadLastModelDecision(engine.instance, &view), 0);
        }
      }
      EXPECT_EQ(runs[1].statuses, runs[0].statuses);
      EXPECT_EQ(runs[2].statuses, runs[0].statuses);
    }
  }
}

// With the real four-threshold detector and digital silence the response
// time-out comes after D passed 300, then 13.
TEST(VoiceActivityDetectors, ResponseTimeOutOnSilence) {
  Engine engine("vad_type = four_threshold, vad_sample_rate = sample_rate_16k, vad_response_time_out = 3000");
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = SilenceBytes(1000);
  size_t at = 0;
  int32_t timedOutAt = -1;
  for (size_t w = 0; at + 3200 <= input.size(); ++w, at += 3200) {
    VadWriteResult out{};
    const int32_t code = engine.Write(input.data() + at, 3200, w == 0 ? 0 : 1, &out);
    if (timedOutAt >= 0) {
      EXPECT_EQ(code, kVadTimedOut);
      break;
    }
    ASSERT_EQ(code, 0);
    if (out.status == kVadResponseTimeOut) {
      timedOutAt = static_cast<int32_t>(w);
      EXPECT_GT(engine.instance->detectorPosition, 300);
      EXPECT_GT(engine.instance->framesRead, 300);
    }
  }
  EXPECT_GE(timedOutAt, 0);
}

// --- model confirmation ---------------------------------------------------------------

// Silence with a tone burst of `tone` frames from frame `at`, `frames` in all.
std::vector<uint8_t> SilenceWithTone(int32_t frames, std::vector<std::pair<int32_t, int32_t>> bursts,
                                     double dbfs = -6.0, double hz = 1000.0) {
  std::vector<int16_t> samples(static_cast<size_t>(frames - 1) * kSamplesPerShift + kWindow / 2, 0);
  for (const auto& [at, length] : bursts) {
    const std::vector<int16_t> t =
        Testing::Tone(hz, 16000.0, dbfs, static_cast<uint32_t>(length) * kSamplesPerShift);
    std::copy(t.begin(), t.end(), samples.begin() + static_cast<std::ptrdiff_t>(at) * kSamplesPerShift);
  }
  return Bytes(samples);
}

// The acceptance of every classified frame of the last decision.
std::vector<bool> Acceptance(const VadInstance* instance, const VadModelDecisionView& view) {
  std::vector<bool> out;
  for (int32_t i = 0; i < view.classifiedFrames; ++i) {
    int16_t x[kVadMixtureDims];
    VadFrameVector(view.features, static_cast<uint32_t>(view.classifiedFrames), static_cast<uint32_t>(i), x);
    out.push_back(VadClassifyFrame(*instance->model, x, 0));
  }
  return out;
}

// The front-end's features of `frames` frames of the stream from frame
// `first` (zeros before the stream), on a front-end of its own.
std::vector<int16_t> ReferenceFeatures(const std::vector<uint8_t>& input, int32_t first, int32_t frames) {
  std::vector<uint8_t> audio;
  const int64_t begin = int64_t{first} * kShift;
  const int64_t end = begin + kWindow + int64_t{frames - 1} * kShift;
  for (int64_t b = begin; b < end; ++b) {
    audio.push_back(b < 0 || b >= static_cast<int64_t>(input.size()) ? 0 : input[static_cast<size_t>(b)]);
  }
  EngineTestHost host;
  EngineInitParam block = host.Block();
  FtrGlobal* global = nullptr;
  const std::string text = Tools::VadAnalyticFrontEndText();
  std::vector<int16_t> out;
  if (FtrInitialize(&global, &block, text.c_str()) != 0) return out;
  FtrInstance* instance = nullptr;
  EXPECT_EQ(FtrCreateInstance(global, &instance), 0);
  EXPECT_EQ(FtrStart(instance), 0);
  const FtrAudioData chunk{audio.data(), static_cast<uint32_t>(audio.size()), 0, kFtrChunkFirst};
  EXPECT_EQ(FtrAudioWrite(instance, &chunk), 0);
  const FtrAudioData last{audio.data(), 0, 0, kFtrChunkLast};
  EXPECT_EQ(FtrAudioWrite(instance, &last), 0);
  out.resize(static_cast<size_t>(frames) * 13 + 13);
  FtrFeatureBuf buf{out.data(), 0};
  EXPECT_EQ(FtrGetFeature(&buf, static_cast<int32_t>(out.size() * 2), instance), 0);
  out.resize(static_cast<size_t>(buf.byteCount) / 2);
  EXPECT_EQ(FtrDestroyInstance(instance, global), 0);
  EXPECT_EQ(FtrUninitialize(global), 0);
  return out;
}

const char* const kModelText = "vad_type = four_threshold_model, vad_sample_rate = sample_rate_16k";

// A decision that runs its full course: the detector reports speech from
// frame f, is frozen for 39 steps and told the outcome at the 40th; the
// features it classified are the stream's frames f - 10 ... f + 39.
TEST(VoiceActivityModel, DecisionAtTheFortiethStepOnTheStreamsFrames) {
  const std::vector<uint8_t> image = AnalyticImage();
  for (int32_t f : {100, 5}) {
    SCOPED_TRACE("speech from frame " + std::to_string(f));
    Script script;
    script.results = Runs({{f, 0}, {300, 2}});
    Engine engine(kModelText, image, &script);
    ASSERT_EQ(engine.result, 0);
    const std::vector<uint8_t> input = SilenceWithTone(f + 400, {{f - 5 > 0 ? f - 5 : 0, 100}});
    const StreamRun run = Stream(engine, input, 1024);
    ASSERT_GE(script.confirms.size(), 40u);
    for (size_t i = 0; i < 39; ++i) {
      EXPECT_EQ(script.confirms[i], kVadModelDeciding);
      EXPECT_EQ(script.confirmSteps[i], f + 1 + static_cast<int32_t>(i));
    }
    EXPECT_EQ(script.confirmSteps[39], f + 40);
    EXPECT_EQ(script.confirms[39], kVadModelConfirmed);
    VadModelDecisionView view{};
    ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
    EXPECT_EQ(view.decisionCount, 1);
    EXPECT_EQ(view.fedFrames, 50);
    EXPECT_EQ(view.deliveredFrames, 50);
    EXPECT_EQ(view.classifiedFrames, 50);
    EXPECT_EQ(view.firstStreamFrame, f - 10);
    const std::vector<int16_t> reference = ReferenceFeatures(input, f - 10, 50);
    ASSERT_GE(reference.size(), 50u * 13);
    EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + 50 * 13, view.features));
    // Confirmed: speech from the candidate (D = f + 1) less the margin.
    ASSERT_GT(run.statuses.size(), static_cast<size_t>(f + 40));
    const int32_t first = std::max(0, f + 1 - 20);
    EXPECT_EQ(run.statuses[static_cast<size_t>(first)], 1);
    if (first > 0) { EXPECT_EQ(run.statuses[static_cast<size_t>(first - 1)], 0); }
    ExpectStreamsFollowStatuses(run, input);
  }
}

// The ends of a stream: one shorter than a window has no frame and answers
// 101 at 0; a segment still waiting for the model when the last chunk comes
// is decided on the frames fed so far (the last chunk's final step has less
// than a window, so no step of the end phase would decide it): confirmed, it
// is speech from the leading margin before its candidate to the end;
// rejected, the tail is non-speech. The next stream starts clean.
TEST(VoiceActivityDataPath, StreamEnds) {
  const std::vector<uint8_t> image = AnalyticImage();
  {
    Script script;
    Engine engine("vad_sample_rate = sample_rate_16k", {}, &script);
    ASSERT_EQ(engine.result, 0);
    const std::vector<uint8_t> input = CountingBytes(1);
    VadWriteResult out{};
    ASSERT_EQ(engine.Write(input.data(), kWindow - 2, kVadChunkLast, &out), 0);
    EXPECT_EQ(engine.instance->framesRead, 0);
    int16_t status = 0;
    EXPECT_EQ(scVADGetStatus(engine.instance, 0, &status), kVadNoMoreStatus);
  }
  struct Case {
    int32_t toneFrames;  // of the 30 frames from 90 (the rest digital silence)
    int16_t outcome;
  } cases[] = {{30, kVadModelConfirmed}, {0, kVadModelRejected}};
  for (const Case& c : cases) {
    SCOPED_TRACE("tone frames " + std::to_string(c.toneFrames));
    Script script;
    script.results = Runs({{100, 0}, {100, 2}});
    const std::string text = std::string(kModelText) + ", vad_min_speech_len = 5";
    Engine engine(text, image, &script);
    ASSERT_EQ(engine.result, 0);
    const std::vector<uint8_t> input =
        c.toneFrames > 0 ? SilenceWithTone(120, {{90, c.toneFrames}}) : SilenceWithTone(120, {});
    const StreamRun run = Stream(engine, input, 3200);
    EXPECT_EQ(run.endCode, kVadNoMoreStatus);
    const int32_t framesRead = engine.instance->framesRead;
    ASSERT_EQ(run.statuses.size(), static_cast<size_t>(framesRead));
    VadModelDecisionView view{};
    ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
    EXPECT_EQ(view.decisionCount, 1);
    EXPECT_EQ(view.fedFrames, 10 + framesRead - 100);
    EXPECT_EQ(view.outcome, c.outcome);
    EXPECT_EQ(engine.instance->detector.score->busy, 0);
    ASSERT_FALSE(script.confirms.empty());
    EXPECT_EQ(script.confirms.back(), c.outcome);
    // The candidate is frame 101 (D = frames seen), speech from 20 before it.
    for (int32_t k = 0; k < framesRead; ++k) {
      const int16_t expected = c.outcome == kVadModelConfirmed && k >= 81 ? 1 : 0;
      ASSERT_EQ(run.statuses[static_cast<size_t>(k)], expected) << "frame " << k;
    }
    ExpectStreamsFollowStatuses(run, input);
    // A new stream: the collection starts again from a fresh history.
    script.results = Runs({{100, 0}, {100, 2}});
    script.confirms.clear();
    const StreamRun again = Stream(engine, SilenceWithTone(200, {{90, 100}}), 3200);
    ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
    EXPECT_EQ(view.decisionCount, 1);
    EXPECT_EQ(view.firstStreamFrame, 90);
    EXPECT_EQ(view.outcome, kVadModelConfirmed);
  }
}

// No segment becomes speech without a decision: a detector that goes from a
// candidate straight to a pause (3) is consulted as for speech (2).
TEST(VoiceActivityModel, APauseRightAfterTheCandidateIsDecidedToo) {
  const std::vector<uint8_t> image = AnalyticImage();
  Script script;
  script.results = Runs({{100, 0}, {1, 1}, {100, 3}});
  Engine engine(kModelText, image, &script);
  ASSERT_EQ(engine.result, 0);
  const std::vector<uint8_t> input = SilenceWithTone(300, {{90, 120}});
  const StreamRun run = Stream(engine, input, 3200);
  VadModelDecisionView view{};
  ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
  EXPECT_EQ(view.decisionCount, 1);
  EXPECT_EQ(view.firstStreamFrame, 91);
  ASSERT_GE(script.confirms.size(), 40u);
  EXPECT_EQ(script.confirms[0], kVadModelDeciding);
  ExpectStreamsFollowStatuses(run, input);
}

// Confirmed as soon as the accepted count exceeds a quarter of the 50
// frames: at the 13th accepted frame, whatever follows; 12 are not enough.
TEST(VoiceActivityModel, ThirteenAcceptedFramesOfFiftyConfirm) {
  const std::vector<uint8_t> image = AnalyticImage();
  constexpr int32_t f = 100;
  bool sawConfirmed = false;
  bool sawRejected = false;
  for (int32_t length = 4; length <= 20; ++length) {
    SCOPED_TRACE("tone of " + std::to_string(length) + " frames");
    Script script;
    script.results = Runs({{f, 0}, {300, 2}});
    Engine engine(kModelText, image, &script);
    ASSERT_EQ(engine.result, 0);
    // The tone at the start of the collected frames; a long one gives more
    // than 13 accepted frames, and the count stops at the 13th.
    const std::vector<uint8_t> input = SilenceWithTone(f + 400, {{f - 10, length}});
    const StreamRun run = Stream(engine, input, 3200);
    VadModelDecisionView view{};
    ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
    ASSERT_EQ(view.classifiedFrames, 50);
    const std::vector<bool> accepted = Acceptance(engine.instance, view);
    // Digital silence is not speech, and the inside of a tone is.
    EXPECT_FALSE(accepted[30]);
    if (length >= 5) { EXPECT_TRUE(accepted[static_cast<size_t>(length / 2)]); }
    int32_t count = 0;
    int32_t thirteenth = -1;
    for (int32_t i = 0; i < 50; ++i) {
      count += accepted[static_cast<size_t>(i)] ? 1 : 0;
      if (count == 13 && thirteenth < 0) thirteenth = i;
    }
    const bool confirm = thirteenth >= 0;
    EXPECT_EQ(view.outcome, confirm ? kVadModelConfirmed : kVadModelRejected);
    EXPECT_EQ(view.acceptedFrames, confirm ? 13 : count);
    EXPECT_EQ(script.confirms.back(), view.outcome);
    // Rejected: the detector went back to silence and the stream has no
    // speech; confirmed: speech from K - 20 = 81.
    bool anySpeech = false;
    for (int16_t v : run.statuses) anySpeech |= v == 1;
    EXPECT_EQ(anySpeech, confirm);
    if (confirm) { EXPECT_EQ(run.statuses[81], 1); }
    sawConfirmed |= confirm && count >= 13;
    sawRejected |= !confirm && count == 12;
    ExpectStreamsFollowStatuses(run, input);
  }
  EXPECT_TRUE(sawConfirmed);
  EXPECT_TRUE(sawRejected) << "no tone length gave exactly 12 accepted frames";
}

// After a decision the model waits for a segment start or silence before
// it is consulted again.
TEST(VoiceActivityModel, ConsultedOncePerSegment) {
  const std::vector<uint8_t> image = AnalyticImage();
  struct Case {
    std::vector<int16_t> results;
    int32_t decisions;
  } cases[] = {
      {Runs({{100, 0}, {100, 2}, {10, 3}, {50, 2}, {10, 4}, {50, 2}}), 1},
      {Runs({{100, 0}, {100, 2}, {10, 0}, {60, 2}}), 2},
      {Runs({{100, 0}, {100, 2}, {1, 1}, {60, 2}}), 2},
  };
  for (const Case& c : cases) {
    Script script;
    script.results = c.results;
    Engine engine(kModelText, image, &script);
    ASSERT_EQ(engine.result, 0);
    const std::vector<uint8_t> input = SilenceWithTone(500, {{80, 400}});
    const StreamRun run = Stream(engine, input, 3200);
    VadModelDecisionView view{};
    ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
    EXPECT_EQ(view.decisionCount, c.decisions);
    ExpectStreamsFollowStatuses(run, input);
  }
}

// A decision forced by the end of the stream is taken on the frames the
// front-end delivered: all of those fed without mean normalisation, none
// with it (nothing is normalised before a last chunk).
TEST(VoiceActivityModel, EndOfStreamDecidesOnDeliveredFramesOnly) {
  struct Case {
    std::string frontEndText;
    int32_t delivered;
  } cases[] = {
      {Tools::VadAnalyticFrontEndText(), 31},
      {Tools::VadAnalyticFrontEndText() + ",ftr_usecmn = 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frontEndText);
    Tools::VadImageSpec spec = Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults());
    spec.frontEndText = c.frontEndText;
    Script script;
    Engine engine(kModelText, Tools::WriteVadImage(spec), &script);
    ASSERT_EQ(engine.result, 0);
    VadModelScore* score = engine.instance->detector.score;
    ASSERT_NE(score, nullptr);
    // Loud frames: every one would be accepted.
    const std::vector<uint8_t> input = SilenceWithTone(100, {{0, 100}});
    const auto* frames = reinterpret_cast<const int16_t*>(input.data());
    int16_t r = 0;
    // 29 frames of history, then speech for 21 steps, the last at the end of
    // the stream: 10 + 21 frames fed.
    for (int32_t k = 0; k < 50; ++k) {
      r = k < 29 ? kVadStepNonSpeech : kVadStepSpeech;
      const uint8_t phase = k == 0 ? kVadPhaseFirst : (k == 49 ? kVadPhaseLast : kVadPhaseMore);
      ASSERT_EQ(VadModelScoreStep(score, &r, frames + static_cast<ptrdiff_t>(k) * kSamplesPerShift, phase, k), 0);
      if (k >= 29 && k < 49) { ASSERT_EQ(r, kVadStepFrozen) << k; }
    }
    VadModelDecisionView view{};
    ASSERT_EQ(VadLastModelDecision(engine.instance, &view), 0);
    EXPECT_EQ(view.fedFrames, 31);
    EXPECT_EQ(view.deliveredFrames, c.delivered);
    EXPECT_EQ(view.classifiedFrames, c.delivered);
    EXPECT_EQ(view.firstStreamFrame, 19);
    EXPECT_EQ(r, c.delivered > 0 ? kVadModelConfirmed : kVadModelRejected);
    EXPECT_EQ(score->busy, 0);
    EXPECT_EQ(score->fedCount, 0);
  }
}

// With the real four-threshold detector a rejected segment returns it to
// silence at once. Tones well above the detector's loud threshold (8 dB over
// digital silence) whose c0 lies below or above the analytic model's level:
// the level where both classes score alike, solved in double precision
// (precision 32767 is a factor of one to within 2^-15).
TEST(VoiceActivityModel, RejectionReturnsTheDetectorToSilence) {
  const Tools::VadAnalyticModel model = Tools::VadAnalyticDefaults();
  const double m0 = model.mean0, m1 = model.mean1;
  const double level = (static_cast<double>(model.constant0) - model.constant1 + m1 * m1 - m0 * m0) / (2.0 * (m1 - m0));
  const std::vector<uint8_t> image = AnalyticImage();
  bool sawRejected = false;
  bool sawConfirmed = false;
  // A 50 Hz tone is loud for the detector (its energy is over the whole
  // band) but weak in the filterbank, which pre-emphasis and the low band
  // edge keep from it.
  const std::pair<double, double> tones[] = {{1000.0, -6.0}, {1000.0, -30.0}, {50.0, -30.0}, {50.0, -40.0}};
  for (const auto& [hz, dbfs] : tones) {
    SCOPED_TRACE(std::to_string(hz) + " Hz " + std::to_string(dbfs) + " dBFS");
    const std::vector<uint8_t> input = SilenceWithTone(600, {{100, 300}}, dbfs, hz);
    // c0 of frames inside the tone, from a front-end of the test's own.
    const std::vector<int16_t> reference = ReferenceFeatures(input, 195, 10);
    ASSERT_GE(reference.size(), 130u);
    double c0 = 0;
    for (int32_t j = 0; j < 10; ++j) c0 += reference[static_cast<size_t>(j) * 13 + Tools::kVadAnalyticValue] / 10.0;
    ASSERT_TRUE(c0 < level - 300 || c0 > level + 300) << "c0 " << c0 << " too close to the level " << level;
    const bool speech = c0 > level;
    Engine engine(kModelText, image);
    ASSERT_EQ(engine.result, 0);
    // One frame per write until the first decision.
    ASSERT_EQ(engine.Write(input.data(), kWindow, kVadChunkFirst), 0);
    VadModelDecisionView view{};
    size_t at = kWindow;
    while (VadLastModelDecision(engine.instance, &view) != 0 && at + kShift < input.size()) {
      ASSERT_EQ(engine.Write(input.data() + at, kShift, 1), 0);
      at += kShift;
    }
    ASSERT_EQ(view.decisionCount, 1) << "no decision";
    EXPECT_EQ(view.outcome, speech ? kVadModelConfirmed : kVadModelRejected) << "c0 " << c0 << " level " << level;
    StreamRun run;
    CollectStatuses(engine.instance, &run);
    bool anySpeech = false;
    for (int16_t v : run.statuses) anySpeech |= v == 1;
    if (speech) {
      // Confirmed: the detector goes on from where it was frozen, and speech
      // follows once the minimum speech (25 frames) from the candidate is
      // reached.
      for (int32_t k = 0; k < 30 && engine.instance->detectionStatus != kVadInSpeech; ++k) {
        ASSERT_EQ(engine.Write(input.data() + at, kShift, 1), 0);
        at += kShift;
      }
      EXPECT_EQ(engine.instance->detectionStatus, kVadInSpeech);
      EXPECT_EQ(view.decisionCount, 1);
    } else {
      // Rejected: the step was non-speech (the candidate is gone) and no
      // frame is speech.
      EXPECT_EQ(engine.instance->candidateStart, -1);
      EXPECT_EQ(engine.instance->detectionStatus, kVadInNonSpeech);
      EXPECT_FALSE(anySpeech);
    }
    sawRejected |= !speech;
    sawConfirmed |= speech;
  }
  EXPECT_TRUE(sawRejected);
  EXPECT_TRUE(sawConfirmed);
}

// --- memory -----------------------------------------------------------------------

// Every allocation of Initialize, Create, Start and a write that starts a
// model decision fails in turn: each gives 7 (or the four-threshold
// history's 11), nothing crashes, and teardown leaves nothing outstanding.
TEST(VoiceActivityMemory, FailAtKSweep) {
  const std::vector<uint8_t> image = AnalyticImage();
  const std::vector<uint8_t> input = SilenceWithTone(300, {{100, 150}});
  struct Case {
    const char* text;
    bool scripted;
  } cases[] = {{kModelText, true}, {kModelText, false}, {kRecorderText, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.scripted ? " scripted" : ""));
    bool completed = false;
    bool failedAt[4] = {false, false, false, false};  // initialise, create, start, write
    for (int64_t k = 1; k < 400 && !completed; ++k) {
      EngineTestHost host;
      host.FailAllocationAt(k);
      EngineInitParam block = host.Block();
      VadGlobal* global = nullptr;
      VadInstance* instance = nullptr;
      int32_t stage = 0;
      int32_t code = scVADInitialize(&global, &block, image.data(), static_cast<uint32_t>(image.size()), c.text);
      if (code == 0) {
        stage = 1;
        code = scVADCreateInstance(global, &instance);
      }
      Script script;
      script.results = Runs({{110, 0}, {100, 2}});
      if (code == 0 && c.scripted) code = VadUseDetectorOps(instance, &kFakeOps);
      if (code == 0) {
        stage = 2;
        code = scVADStart(instance);
      }
      if (code == 0) stage = 3;
      if (code == 0 && c.scripted) static_cast<FakeState*>(instance->detector.state)->script = &script;
      for (size_t at = 0; code == 0 && at < input.size(); at += 3200) {
        const size_t size = std::min<size_t>(3200, input.size() - at);
        VadWriteResult out{};
        const VadAudioData in{input.data() + at, static_cast<int32_t>(size), 0,
                              at == 0 ? 0 : (at + size == input.size() ? 2 : 1)};
        code = scVADWriteData(instance, &in, &out);
      }
      if (code == 0) {
        completed = true;
        VadModelDecisionView view{};
        EXPECT_EQ(VadLastModelDecision(instance, &view), 0) << "no decision ran";
      } else {
        EXPECT_TRUE(code == 7 || code == 11) << "k " << k << " code " << code;
        failedAt[stage] = true;
      }
      if (instance != nullptr) { EXPECT_EQ(scVADDestroyInstance(global, instance), 0); }
      if (global != nullptr) { EXPECT_EQ(scVADUnInitialize(global), 0); }
      EXPECT_EQ(host.OutstandingBlocks(), 0) << "k " << k;
      EXPECT_FALSE(host.UnknownFree());
    }
    EXPECT_TRUE(completed);
    // Each call of the sequence failed for some k (the write when the
    // front-end of the model starts).
    for (bool failed : failedAt) EXPECT_TRUE(failed);
  }
}

// A runtime shared with another engine stays when the global goes.
TEST(VoiceActivityMemory, SharedRuntimeStays) {
  EngineTestHost host;
  EngineInitParam block = host.Block();
  EngineRuntime* runtime = nullptr;
  int32_t own = 0;
  ASSERT_EQ(RtCreateOrShare(&runtime, &own, &block, kRtMinPoolVoiceActivity), 0);
  VadGlobal* global = nullptr;
  const std::vector<uint8_t> image = AnalyticImage();
  ASSERT_EQ(scVADInitialize(&global, RtAsBlock(runtime), image.data(), static_cast<uint32_t>(image.size()), kModelText),
            0);
  EXPECT_EQ(global->ownRuntime, 0);
  VadInstance* instance = nullptr;
  ASSERT_EQ(scVADCreateInstance(global, &instance), 0);
  ASSERT_EQ(scVADStart(instance), 0);
  EXPECT_EQ(scVADDestroyInstance(global, instance), 0);
  EXPECT_EQ(scVADUnInitialize(global), 0);
  EXPECT_GT(host.OutstandingBlocks(), 0);  // the runtime itself
  RtDestroyIfOwned(runtime, own);
  EXPECT_EQ(host.OutstandingBlocks(), 0);
}

}  // namespace
}  // namespace Corvane::Engines
