// The speech segments of a ten-minute 16 kHz mono WAV file through the
// export avuGetVAD of the shipped library (loaded from beside this program,
// with the model the build puts there), the file joined from the speech
// fixtures and looped. Goal: at least 500 x real time on one core
// ("x_realtime": seconds of audio per second of CPU).
//
// In the same run, on the same samples, the voice detection of Debian's
// libwebrtc-audio-processing as an outside reference: its speed, the ratio
// of the two, and the share of 10-ms frames on which it agrees with our
// segments. Last, the recorder's wrapper on the same audio in 3200-byte
// chunks: the worst and the mean wall time of one VadImpl::doWorking with
// its drains.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "BenchCpuClock.h"
#include "BenchSpeechWav.h"
#include "WebRtcVoiceDetection.h"
#include "avuKit.h"
#include "base/ModulePaths.h"
#include "workers/VadImpl.h"

namespace {

constexpr size_t kSeconds = 600;
constexpr size_t kSamples = 16000 * kSeconds;
constexpr size_t kChunkBytes = 3200;

using GetVadFn = int (*)(void*, const char16_t*, char16_t*);

using BenchCpuClock::CpuSeconds;

// The fixtures joined and looped to ten minutes.
const std::vector<int16_t>& Audio() {
  static const std::vector<int16_t> audio = BenchSpeechWav::LoopedFixtures(AVU_SPEECH_DATA_DIR, kSamples);
  return audio;
}

// The ten minutes as a WAV file in a private folder.
const std::string& WavePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/avukit-bench-vad-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return std::string();
    const std::string file = std::string(pattern) + "/ten-minutes.wav";
    const std::vector<int16_t>& audio = Audio();
    BenchSpeechWav::Write16kMono(file, reinterpret_cast<const uint8_t*>(audio.data()), audio.size() * 2);
    return file;
  }();
  return path;
}

struct Summary {
  double oursRealtime = 0;
  double webrtcRealtime = 0;
  std::string segments;
  std::vector<int8_t> webrtc;
  double worstChunkUs = 0;
  double meanChunkUs = 0;
  size_t chunks = 0;
  std::string error;
};

Summary& Results() {
  static Summary s;
  return s;
}

void BM_GetVad10Minutes(benchmark::State& state) {
  if (Audio().empty() || WavePath().empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  void* library = dlopen(AVUKIT_PATH, RTLD_NOW | RTLD_LOCAL);
  auto getVad = library ? reinterpret_cast<GetVadFn>(dlsym(library, "avuGetVAD")) : nullptr;
  if (getVad == nullptr) {
    state.SkipWithError("avuKit.so or its avuGetVAD cannot be loaded");
    return;
  }
  const std::u16string path(WavePath().begin(), WavePath().end());
  std::vector<char16_t> buffer(AVU_GETVAD_CAPACITY + 1, u'\0');
  double cpu = 0;
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), u'\0');
    const double before = CpuSeconds();
    const int result = getVad(nullptr, path.c_str(), buffer.data());
    cpu += CpuSeconds() - before;
    if (result != 0) {
      state.SkipWithError("avuGetVAD answered 1 (see avuKit.log beside the library)");
      break;
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (cpu > 0) Results().oursRealtime = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / cpu;
  Results().segments.clear();
  for (const char16_t* c = buffer.data(); *c != 0; ++c) Results().segments.push_back(static_cast<char>(*c));
  dlclose(library);
}
BENCHMARK(BM_GetVad10Minutes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WebRtcVoiceDetection10Minutes(benchmark::State& state) {
  if (Audio().empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  std::vector<int8_t> decisions;
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    if (!BenchWebRtc::VoiceDetection(Audio(), &decisions)) {
      state.SkipWithError("webrtc voice detection failed");
      return;
    }
    cpu += CpuSeconds() - before;
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (cpu > 0) Results().webrtcRealtime = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / cpu;
  Results().webrtc = decisions;
}
BENCHMARK(BM_WebRtcVoiceDetection10Minutes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Once, untimed by the library: every doWorking of the recorder's wrapper
// on the ten minutes, each timed on the wall clock.
void TimeRecorderChunks() {
  Corvane::Base::GetModulePaths().Init(nullptr, "avuKit");
  Corvane::SoundUtility::VadImpl vad;
  if (!vad.Init() || !vad.Start()) {
    Results().error = "the recorder's wrapper did not start (no model beside this program?)";
    return;
  }
  const std::vector<int16_t>& audio = Audio();
  const char* bytes = reinterpret_cast<const char*>(audio.data());
  const size_t total = audio.size() * 2;
  double worst = 0;
  double sum = 0;
  size_t chunks = 0;
  for (size_t at = 0; at + kChunkBytes <= total; at += kChunkBytes) {
    std::string report;
    const auto before = std::chrono::steady_clock::now();
    const int result = vad.doWorking(bytes + at, static_cast<int>(kChunkBytes), &report);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
    if (result == 0) {
      Results().error = "doWorking failed";
      break;
    }
    worst = std::max(worst, us);
    sum += us;
    ++chunks;
  }
  vad.Stop();
  Results().worstChunkUs = worst;
  Results().meanChunkUs = chunks ? sum / static_cast<double>(chunks) : 0;
  Results().chunks = chunks;
}

// Our segments "[[s,e],...]" (tenths of a second, frames s*10 to e*10) as
// one decision per 10-ms frame.
std::vector<int8_t> FramesOfSegments(const std::string& text, size_t frames) {
  std::vector<int8_t> out(frames, 0);
  size_t at = 1;
  while ((at = text.find('[', at)) != std::string::npos) {
    double s = 0;
    double e = 0;
    if (std::sscanf(text.c_str() + at, "[%lf,%lf]", &s, &e) != 2) break;
    if (s >= 0 && e >= s) {
      const size_t first = static_cast<size_t>(s * 10.0 + 0.5);
      const size_t last = std::min(frames - 1, static_cast<size_t>(e * 10.0 + 0.5));
      for (size_t k = first; k <= last && k < frames; ++k) out[k] = 1;
    }
    at = text.find(']', at);
  }
  return out;
}

void PrintSummary() {
  const Summary& s = Results();
  std::printf("\nspeech segments of %zu s of 16 kHz fixtures:\n", kSeconds);
  std::printf("  avuGetVAD %10.0f x real time (CPU)\n", s.oursRealtime);
  std::printf("  webrtc    %10.0f x real time (CPU)\n", s.webrtcRealtime);
  if (s.oursRealtime > 0 && s.webrtcRealtime > 0)
    std::printf("  ratio     %10.2f\n", s.oursRealtime / s.webrtcRealtime);
  if (!s.segments.empty() && !s.webrtc.empty()) {
    const std::vector<int8_t> ours = FramesOfSegments(s.segments, s.webrtc.size());
    size_t agreeing = 0;
    size_t speech = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
      agreeing += ours[k] == s.webrtc[k] ? 1 : 0;
      speech += static_cast<size_t>(ours[k]);
    }
    std::printf("  agreement on %zu 10-ms frames: %.1f %% (ours speech %.1f %%)\n", ours.size(),
                100.0 * static_cast<double>(agreeing) / static_cast<double>(ours.size()),
                100.0 * static_cast<double>(speech) / static_cast<double>(ours.size()));
  }
  if (!s.error.empty()) std::printf("  recorder's wrapper: %s\n", s.error.c_str());
  std::printf("  VadImpl::doWorking on %zu chunks of 3200 bytes: worst %.0f us, mean %.1f us\n", s.chunks,
              s.worstChunkUs, s.meanChunkUs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  TimeRecorderChunks();
  PrintSummary();
  if (!WavePath().empty()) {
    std::remove(WavePath().c_str());
    rmdir(WavePath().substr(0, WavePath().rfind('/')).c_str());
  }
  return 0;
}
