// The voice-activity engine as the recorder runs it (four_threshold_model,
// the recorder's vad_* text, the analytic model image) over ten minutes of
// the 16 kHz speech fixtures joined and looped: chunks of 3200 bytes, both
// output streams read with 115200-byte buffers after every write. Goal: at
// least 1000 x real time on one core.
//
// Beside it, on the same audio, the voice detection of Debian's
// libwebrtc-audio-processing (10-ms frames at 16 kHz mono through
// ProcessStream, stream_has_voice() per frame). Both report "x_realtime"
// (seconds of audio per second of CPU); the summary after the runs gives
// both figures, their ratio and the share of 10-ms frames on which the two
// detectors agree (ours: scVADGetStatus of each frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchCpuClock.h"
#include "BenchSpeechWav.h"
#include "WebRtcVoiceDetection.h"
#include "engines/vad/VoiceActivity.h"
#include "tests/HeapEngineBlock.h"
#include "tools/vadimage/VadImageWriter.h"

namespace {

using namespace Corvane::Engines;

constexpr size_t kSeconds = 600;
constexpr size_t kSamples = 16000 * kSeconds;
constexpr size_t kChunkBytes = 3200;
constexpr int32_t kReadBytes = 115200;
constexpr size_t kFrameSamples = BenchWebRtc::kFrameSamples;  // 10 ms

constexpr const char* kRecorderText =
    "vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 200,"
    "vad_eos_margine = 200,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,"
    "vad_response_time_out = -1,vad_silence_wait = -1,vad_speech_memory_size = 10000,"
    "vad_silence_memory_size = 10000,vad_sensitivity = 0";

// Ten minutes of the fixtures, one after another, looped.
const std::vector<int16_t>& Audio() {
  static const std::vector<int16_t> audio = BenchSpeechWav::LoopedFixtures(AVU_SPEECH_DATA_DIR, kSamples);
  return audio;
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image =
      Corvane::Tools::WriteVadImage(Corvane::Tools::VadAnalyticSpec(Corvane::Tools::VadAnalyticDefaults()));
  return image;
}

using BenchCpuClock::CpuSeconds;

struct Summary {
  double oursRealtime = 0;
  double webrtcRealtime = 0;
  std::vector<int8_t> ours;    // per 10-ms frame, -1 unknown
  std::vector<int8_t> webrtc;  // per 10-ms frame
  std::string error;
};
Summary& Results() {
  static Summary summary;
  return summary;
}

// An engine instance on a malloc block, started; null handles on failure.
struct Engine {
  VadGlobal* global = nullptr;
  VadInstance* instance = nullptr;
  int32_t code = 0;

  Engine() {
    EngineInitParam block = HeapEngineBlock::Block();
    const std::vector<uint8_t>& image = Image();
    code = scVADInitialize(&global, &block, image.data(), static_cast<uint32_t>(image.size()), kRecorderText);
    if (code == 0) code = scVADCreateInstance(global, &instance);
    if (code == 0) code = scVADStart(instance);
  }
  ~Engine() {
    if (instance != nullptr) {
      scVADStop(instance);
      scVADDestroyInstance(global, instance);
    }
    if (global != nullptr) scVADUnInitialize(global);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

// One pass of the recorder's loop over the audio. With `statuses`, every
// decided frame's status is collected after each write as well. Returns
// the first non-zero code of a write or a read.
int32_t RunEngine(Engine& engine, std::vector<uint8_t>& readBuffer, std::vector<int8_t>* statuses,
                  size_t* outSpeechBytes) {
  const std::vector<int16_t>& audio = Audio();
  const auto* pcm = reinterpret_cast<const uint8_t*>(audio.data());
  const size_t total = audio.size() * 2;
  size_t speechBytes = 0;
  int32_t nextStatus = 0;
  for (size_t at = 0; at < total; at += kChunkBytes) {
    const size_t n = std::min(kChunkBytes, total - at);
    const int32_t chunkStatus = at == 0 ? kVadChunkFirst : (at + n == total ? kVadChunkLast : 1);
    const VadAudioData chunk{pcm + at, static_cast<int32_t>(n), 0, chunkStatus};
    VadWriteResult result{};
    const int32_t written = scVADWriteData(engine.instance, &chunk, &result);
    if (written != 0) return written;
    for (int16_t stream : {kVadStreamSpeech, kVadStreamNonSpeech}) {
      VadReadDesc desc{readBuffer.data(), 0, 0, 0};
      const int32_t read = scVADReadData(engine.instance, &desc, kReadBytes, stream);
      if (read != 0) return read;
      if (stream == kVadStreamSpeech) speechBytes += static_cast<size_t>(desc.bytes);
    }
    if (statuses != nullptr) {
      int16_t status = 0;
      while (scVADGetStatus(engine.instance, nextStatus, &status) == 0) {
        if (static_cast<size_t>(nextStatus) < statuses->size()) (*statuses)[nextStatus] = static_cast<int8_t>(status);
        ++nextStatus;
      }
    }
  }
  if (outSpeechBytes != nullptr) *outSpeechBytes = speechBytes;
  return 0;
}

void BM_VoiceActivityRecorder16k(benchmark::State& state) {
  if (Audio().empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  std::vector<uint8_t> readBuffer(kReadBytes);
  size_t speechBytes = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<Engine>();
    state.ResumeTiming();
    if (engine->code != 0) {
      state.SkipWithError(("the engine did not start: " + std::to_string(engine->code)).c_str());
      Results().error = "engine start " + std::to_string(engine->code);
      return;
    }
    const double before = CpuSeconds();
    const int32_t code = RunEngine(*engine, readBuffer, nullptr, &speechBytes);
    cpu += CpuSeconds() - before;
    if (code != 0) {
      state.SkipWithError(("a write or read failed: " + std::to_string(code)).c_str());
      Results().error = "engine write/read " + std::to_string(code);
      return;
    }
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["speech_pct"] = 100.0 * static_cast<double>(speechBytes) / static_cast<double>(kSamples * 2);
  Results().oursRealtime = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_VoiceActivityRecorder16k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WebRtcVoiceDetection16k(benchmark::State& state) {
  const std::vector<int16_t>& audio = Audio();
  if (audio.empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  const size_t frames = audio.size() / kFrameSamples;
  std::vector<int8_t> decisions;
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    if (!BenchWebRtc::VoiceDetection(audio, &decisions)) {
      state.SkipWithError("webrtc voice detection failed");
      return;
    }
    cpu += CpuSeconds() - before;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  size_t voiced = 0;
  for (int8_t d : decisions) voiced += static_cast<size_t>(d);
  state.counters["voice_pct"] = 100.0 * static_cast<double>(voiced) / static_cast<double>(frames);
  Results().webrtcRealtime = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / cpu;
  Results().webrtc = decisions;
}
BENCHMARK(BM_WebRtcVoiceDetection16k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Once, untimed: our per-frame statuses for the agreement.
void CollectOurStatuses() {
  if (Audio().empty()) return;
  Engine engine;
  if (engine.code != 0) return;
  std::vector<uint8_t> readBuffer(kReadBytes);
  std::vector<int8_t> statuses(Audio().size() / kFrameSamples, -1);
  if (RunEngine(engine, readBuffer, &statuses, nullptr) == 0) Results().ours = statuses;
}

void PrintSummary() {
  const Summary& s = Results();
  std::printf("\nvoice activity, %zu s of 16 kHz fixtures:\n", kSeconds);
  if (!s.error.empty()) std::printf("  engine: %s\n", s.error.c_str());
  std::printf("  ours   %10.0f x real time (CPU)\n", s.oursRealtime);
  std::printf("  webrtc %10.0f x real time (CPU)\n", s.webrtcRealtime);
  if (s.oursRealtime > 0 && s.webrtcRealtime > 0) std::printf("  ratio  %10.2f\n", s.oursRealtime / s.webrtcRealtime);
  size_t compared = 0;
  size_t agreeing = 0;
  size_t oursSpeech = 0;
  for (size_t k = 0; k < std::min(s.ours.size(), s.webrtc.size()); ++k) {
    if (s.ours[k] < 0) continue;
    ++compared;
    oursSpeech += static_cast<size_t>(s.ours[k]);
    agreeing += s.ours[k] == s.webrtc[k] ? 1 : 0;
  }
  if (compared > 0) {
    std::printf("  agreement on %zu 10-ms frames: %.1f %% (ours speech %.1f %%)\n", compared,
                100.0 * static_cast<double>(agreeing) / static_cast<double>(compared),
                100.0 * static_cast<double>(oursSpeech) / static_cast<double>(compared));
  } else {
    std::printf("  agreement: no statuses of ours\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  CollectOurStatuses();
  PrintSummary();
  return 0;
}
