// The audio check end to end through the export avuAudiocheck of the shipped
// library (loaded from beside this program, with the four model files the
// build puts into bin/resource/), on ten minutes of the 16 kHz speech
// fixtures joined and looped, written as a WAV file. Measured from the call
// to the end event 0x4226, the models' loading included. Goal: at least
// 200 x real time on one core ("x_realtime_cpu": seconds of audio per second
// of the process's CPU time; the check runs on one worker thread, the host's
// thread only waits). No outside tool makes this check.
//
// Also the end-of-run latency: from the last chunk the scan hands on (the
// last data-stream call) to the end event, for ten seconds and ten minutes
// of audio ("end_latency_ms", the mean over the runs, and its worst).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "BenchFileJob.h"
#include "BenchSpeechWav.h"
#include "avuKit.h"

namespace {

using BenchFileJob::Clock;
using BenchFileJob::Wide;

// The end of the running check, and when its last chunk came.
BenchFileJob::EndEvent gEnd;
std::mutex gChunkLock;
Clock::time_point gLastChunk;

void OnEvent(int code, const char16_t* text, void*) {
  if (code == AVU_EVENT_CHECK_END) gEnd.Report(text);
}

void OnChunk(const char*, int, void*) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(gChunkLock);
  gLastChunk = now;
}

// The fixtures joined and looped to `seconds`, as a WAV file in a private
// folder; empty when it cannot be made.
std::string SpeechWav(size_t seconds) {
  char pattern[] = "/tmp/avukit-bench-audiocheck-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return std::string();
  const std::string file = std::string(pattern) + "/speech-" + std::to_string(seconds) + "s.wav";
  const std::vector<int16_t> audio = BenchSpeechWav::LoopedFixtures(AVU_SPEECH_DATA_DIR, 16000 * seconds);
  if (audio.empty() ||
      !BenchSpeechWav::Write16kMono(file, reinterpret_cast<const uint8_t*>(audio.data()), audio.size() * 2)) {
    return std::string();
  }
  return file;
}

void BM_Audiocheck(benchmark::State& state) {
  const size_t seconds = static_cast<size_t>(state.range(0));
  const BenchFileJob::Exports& lib = BenchFileJob::Load("avuAudiocheck");
  if (!lib.Complete()) {
    state.SkipWithError("cannot load " AVUKIT_PATH " or find its exports");
    return;
  }
  const std::string wav = SpeechWav(seconds);
  if (wav.empty()) {
    state.SkipWithError("no speech fixtures in " AVU_SPEECH_DATA_DIR);
    return;
  }
  void* handle = nullptr;
  lib.create(&handle);
  if (handle == nullptr) {
    state.SkipWithError("no instance");
    return;
  }
  lib.setParam(handle, u"notify", Wide(std::to_string(reinterpret_cast<uintptr_t>(&OnEvent))).c_str());
  lib.setParam(handle, u"datastream", Wide(std::to_string(reinterpret_cast<uintptr_t>(&OnChunk))).c_str());
  const std::u16string path = Wide(wav);
  double cpu = 0;
  double latencySum = 0;
  double latencyWorst = 0;
  std::u16string text;
  for (auto _ : state) {
    BenchFileJob::End end;
    if (const char* failure = gEnd.Run(lib, handle, path, std::chrono::minutes(10), &end)) {
      state.SkipWithError(failure);
      break;
    }
    Clock::time_point lastChunk;
    {
      std::lock_guard<std::mutex> hold(gChunkLock);
      lastChunk = gLastChunk;
    }
    cpu += end.cpuSpent;
    const double latencyMs = std::chrono::duration<double, std::milli>(end.at - lastChunk).count();
    latencySum += latencyMs;
    latencyWorst = std::max(latencyWorst, latencyMs);
    text = end.text;
  }
  lib.destroy(&handle);
  const double runs = static_cast<double>(state.iterations());
  const double audio = static_cast<double>(seconds) * runs;
  state.counters["x_realtime_cpu"] = cpu > 0 ? audio / cpu : 0.0;
  state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["end_latency_ms"] = runs > 0 ? latencySum / runs : 0.0;
  state.counters["end_latency_worst_ms"] = latencyWorst;
  // The verdict, so that a run that failed (39169) does not pass for a fast
  // one.
  const size_t at = text.find(u"\"err_code\":");
  state.counters["err_code"] =
      at == std::u16string::npos ? -1.0 : std::strtod(std::string(text.begin() + at + 11, text.end()).c_str(), nullptr);
  std::remove(wav.c_str());
  rmdir(wav.substr(0, wav.rfind('/')).c_str());
}
BENCHMARK(BM_Audiocheck)->Arg(10)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
