// The recording road of an instance on the fake audio system, with the
// energy and waveform events and the Speex data stream switched on: what a
// second of recorded audio costs the process in CPU, what one chunk costs
// the host-side path alone, how long a recording takes to deliver its first
// chunk, and how long a stop takes; and the same road with the
// voice-activity check and the evaluation of a test paper on, per chunk.
//
// The fake capture device keeps real time, so a recording of five seconds
// takes five seconds of wall time whatever the machine. The figures of the
// recordings are therefore taken by hand (manual time and counters), never
// from the wall clock around the loop.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchCpuClock.h"
#include "BenchSignals.h"
#include "BenchSpeechWav.h"
#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "audio/DeviceChoice.h"
#include "base/TextConvert.h"
#include "platform/FakeAudioSystem.h"
#include "platform/TempFolder.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"

namespace {

using namespace Corvane::SoundUtility;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kChunkBytes = 3200;       // 100 ms of 16 kHz 16-bit mono
constexpr int kRecordTenths = 50;       // the length limit of the CPU cases: five seconds
constexpr int kLongRecordTenths = 600;  // a limit the latency cases never reach

using BenchSignals::SpeechLikePcm;

using BenchCpuClock::CpuSeconds;

// CPU seconds of the calling thread so far.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the host sees of a recording. The instance hands the user pointer of
// Record to every callback, so each benchmark has a probe of its own.
struct Probe {
  static void Notify(int code, const char16_t* text, void* user) {
    Probe& probe = *static_cast<Probe*>(user);
    std::lock_guard<std::mutex> lock(probe.mutex);
    if (code == AVU_EVENT_ENERGY) ++probe.energyEvents;
    if (code == AVU_EVENT_WAVEFORM) ++probe.waveformEvents;
    if (code == AVU_EVENT_RECORD_END) {
      probe.ended = true;
      probe.endAt = Clock::now();
      probe.endText = text ? text : u"";
    }
    probe.changed.notify_all();
  }
  static void Stream(const char* data, int len, void* user) {
    Probe& probe = *static_cast<Probe*>(user);
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(probe.mutex);
    if (data == nullptr || len <= 0) return;
    // The recorder's worker calls this once per chunk: its CPU time since
    // the call before is what the last chunk cost it.
    const double threadCpu = ThreadCpuSeconds();
    if (probe.chunks > 0) {
      const double used = threadCpu - probe.lastThreadCpu;
      probe.worstChunkCpu = std::max(probe.worstChunkCpu, used);
      probe.chunkCpu += used;
    }
    probe.lastThreadCpu = threadCpu;
    probe.lastChunkAt = now;
    if (probe.chunks++ == 0) probe.firstChunkAt = now;
    probe.streamBytes += len;
    probe.changed.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    chunks = 0;
    streamBytes = 0;
    energyEvents = 0;
    waveformEvents = 0;
    ended = false;
    worstChunkCpu = 0;
    chunkCpu = 0;
    endText.clear();
  }
  template <typename Predicate>
  bool WaitUntil(Predicate done, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(*this); });
  }

  std::mutex mutex;
  std::condition_variable changed;
  int chunks = 0;
  int64_t streamBytes = 0;
  int64_t energyEvents = 0;
  int64_t waveformEvents = 0;
  bool ended = false;
  Clock::time_point firstChunkAt;
  Clock::time_point lastChunkAt;
  Clock::time_point endAt;
  double lastThreadCpu = 0;
  double worstChunkCpu = 0;  // seconds, the worst chunk after the first
  double chunkCpu = 0;       // seconds, all chunks after the first
  std::u16string endText;
};

// The instance's player and recorder on the fake system; every other
// component is the shipped one.
class FakeDeviceComponents : public AvuKitComponents {
 public:
  explicit FakeDeviceComponents(DeviceChoice choice) : _choice(std::move(choice)) {}
  std::unique_ptr<PlayerImpl> CreatePlayer() override { return std::make_unique<PlayerImpl>(_choice); }
  std::unique_ptr<RecorderImpl> CreateRecorder() override { return std::make_unique<RecorderImpl>(_choice); }

 private:
  DeviceChoice _choice;
};

// An instance with the three chunk outputs on, whose microphone speaks for
// six seconds (silence after that), or says `capture`.
struct Rig {
  explicit Rig(Bytes capture = SpeechLikePcm(16000 * 6)) {
    system->AddDevice(Corvane::Platform::AudioDirection::kCapture, {"Microphone", "mic", "mixer"});
    system->AddDevice(Corvane::Platform::AudioDirection::kPlayback, {"Speakers", "speakers", "mixer"});
    Corvane::Platform::FakeStreamScript script;
    script.captureData = std::move(capture);
    system->SetScript(Corvane::Platform::kDefaultPcmName, script);
    // No ini file lies there, so the system's default device is chosen.
    const std::string ini = Corvane::Platform::GetPrivateTempFolder() + "/avuKit.ini";
    impl = AvuKitImpl::Create(std::make_shared<FakeDeviceComponents>(DeviceChoice(system, ini)));
    if (!impl) return;
    ok = impl->SetParam(u"notify", Address(&Probe::Notify)) == 0 &&
         impl->SetParam(u"datastream", Address(&Probe::Stream)) == 0 &&
         impl->SetParam(u"notify_energy", u"1") == 0 && impl->SetParam(u"notify_waveform", u"1") == 0 &&
         impl->SetParam(u"datastreamtype", u"1") == 0;
  }
  ~Rig() {
    impl.reset();
    for (const std::string& path : files) ::unlink(path.c_str());
  }
  template <typename Function>
  static std::u16string Address(Function* function) {
    return Corvane::Base::StringToWString(std::to_string(reinterpret_cast<uintptr_t>(function)));
  }
  std::u16string File(const std::string& extension) {
    files.push_back(Corvane::Platform::GetPrivateTempFolder() + "/record_road" + extension);
    return Corvane::Base::StringToWString(files.back());
  }

  std::shared_ptr<Corvane::Platform::FakeAudioSystem> system =
      std::make_shared<Corvane::Platform::FakeAudioSystem>();
  std::unique_ptr<AvuKitImpl> impl;
  std::vector<std::string> files;
  bool ok = false;
};

// Figure 1: the CPU time of the whole process (capture thread, recorder
// worker, file writing, analysis, Speex, host callbacks) from the Record
// call to the end event of a five-second recording that runs to its limit,
// per second of audio. 10 ms per second means the road takes 1 % of one
// core. The manual time of each iteration is that CPU time, not the five
// seconds the recording lasts.
void BM_RecordCpu(benchmark::State& state, const char* extension) {
  Probe probe;  // made first, so that it outlives any run of the instance
  Rig rig;
  if (!rig.ok) return state.SkipWithError("the instance cannot be made");
  const std::u16string file = rig.File(extension);
  double cpuSeconds = 0;
  int64_t chunks = 0;
  for (auto _ : state) {
    probe.Reset();
    const double before = CpuSeconds();
    if (rig.impl->Record(file, kRecordTenths, &probe) != 0) return state.SkipWithError("Record failed");
    if (!probe.WaitUntil([](const Probe& p) { return p.ended; }, 3 * kRecordTenths * 100)) {
      return state.SkipWithError("the recording did not end");
    }
    const double used = CpuSeconds() - before;
    state.SetIterationTime(used);
    cpuSeconds += used;
    std::lock_guard<std::mutex> lock(probe.mutex);
    chunks += probe.chunks;
  }
  const double audioSeconds = static_cast<double>(state.iterations()) * kRecordTenths / 10.0;
  state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpuSeconds / audioSeconds;
  state.counters["chunks"] = benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kAvgIterations);
}

// Figure 1, the host-side part alone: one chunk through the entry point the
// recorder calls for every block (energy event, waveform event, five Speex
// records to the data stream), in a tight loop over the speech signal.
// "audio_s" is the seconds of audio that path handles per second on one
// core, i.e. how many times faster than real time it runs.
void BM_ChunkHostPath(benchmark::State& state) {
  Probe probe;
  Rig rig;
  if (!rig.ok) return state.SkipWithError("the instance cannot be made");
  const Bytes pcm = SpeechLikePcm(16000 * 6);
  size_t at = 0;
  for (auto _ : state) {
    rig.impl->OnRecordDataEx(reinterpret_cast<const char*>(pcm.data()) + at, kChunkBytes, AVU_EVENT_NONE,
                             std::u16string(), &probe);
    at = at + 2 * kChunkBytes <= pcm.size() ? at + kChunkBytes : 0;
  }
  // Five 74-byte Speex records per chunk, and both events for each.
  if (probe.chunks != static_cast<int>(state.iterations()) || probe.streamBytes != 370 * probe.chunks ||
      probe.energyEvents != probe.chunks || probe.waveformEvents != probe.chunks) {
    return state.SkipWithError("a chunk lost one of its outputs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
  state.counters["audio_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 10.0, benchmark::Counter::kIsRate);
}

// Figure 2: from the Record call to the first data-stream callback, mean
// over the iterations. The device has to capture 100 ms of sound before
// the first chunk exists, so about 100 ms of this is the chunk itself and
// the rest is the road's own delay (device open, thread start, cache).
void BM_StartToFirstChunk(benchmark::State& state) {
  Probe probe;
  Rig rig;
  if (!rig.ok) return state.SkipWithError("the instance cannot be made");
  const std::u16string file = rig.File(".wav");
  double totalMs = 0;
  for (auto _ : state) {
    probe.Reset();
    const Clock::time_point start = Clock::now();
    if (rig.impl->Record(file, kLongRecordTenths, &probe) != 0) return state.SkipWithError("Record failed");
    if (!probe.WaitUntil([](const Probe& p) { return p.chunks > 0; }, 5000)) {
      return state.SkipWithError("no chunk came");
    }
    Clock::time_point first;
    {
      std::lock_guard<std::mutex> lock(probe.mutex);
      first = probe.firstChunkAt;
    }
    rig.impl->Stop();
    const double ms = MillisecondsBetween(start, first);
    state.SetIterationTime(ms / 1000.0);
    totalMs += ms;
  }
  state.counters["first_chunk_ms"] = totalMs / static_cast<double>(state.iterations());
}

// Figure 3: a Stop made after about a second of recording (ten chunks):
// "stop_return_ms" until Stop returns, "stop_to_end_event_ms" until the host
// has the end event, means over the iterations. The end event comes from
// the worker's thread while Stop waits for it, so it may arrive before
// Stop returns. The manual time is the return time.
void BM_StopLatency(benchmark::State& state) {
  Probe probe;
  Rig rig;
  if (!rig.ok) return state.SkipWithError("the instance cannot be made");
  const std::u16string file = rig.File(".wav");
  double returnMs = 0;
  double endMs = 0;
  for (auto _ : state) {
    probe.Reset();
    if (rig.impl->Record(file, kLongRecordTenths, &probe) != 0) return state.SkipWithError("Record failed");
    if (!probe.WaitUntil([](const Probe& p) { return p.chunks >= 10; }, 5000)) {
      return state.SkipWithError("the recording delivered no second of chunks");
    }
    const Clock::time_point stop = Clock::now();
    rig.impl->Stop();
    const Clock::time_point returned = Clock::now();
    if (!probe.WaitUntil([](const Probe& p) { return p.ended; }, 5000)) {
      return state.SkipWithError("no end event after Stop");
    }
    const double ms = MillisecondsBetween(stop, returned);
    state.SetIterationTime(ms / 1000.0);
    returnMs += ms;
    std::lock_guard<std::mutex> lock(probe.mutex);
    endMs += MillisecondsBetween(stop, probe.endAt);
  }
  state.counters["stop_return_ms"] = returnMs / static_cast<double>(state.iterations());
  state.counters["stop_to_end_event_ms"] = endMs / static_cast<double>(state.iterations());
}

// Figure 4: the road with the voice-activity check and the evaluation on:
// "vad_check" 1 and a test paper of the sentence that the microphone says,
// the committed long held-out reading (tests/data/heldout); the packages
// and the voice-activity model come from bin/resource/ beside this program.
// "paper_file_ms": the parameter call, which loads both packages, makes
// the engines of the recorder and the scanner and compiles the paper (goal:
// under 0.5 s). "worst_chunk_ms": the most CPU time the recorder's worker
// spent on one chunk, between two data notices: its read from the cache,
// the file, the evaluation, the voice-activity check, the events and Speex
// (goal: under 20 ms, a fifth of the 100 ms a chunk lasts); the first
// chunk, which has no notice before it, is left out. "mean_chunk_ms" is
// the mean, "end_ms" the time from the last data notice to the end event,
// in which the capture stops and the evaluation finishes and scores (the
// fake device takes about 100 ms to stop, as Figure 3 shows). A recording
// whose end text has no "score" fails the benchmark. The manual time is
// the CPU time of the worst chunk.
void BM_RecordWithEvaluation(benchmark::State& state) {
  const std::string base = std::string(AVU_HELDOUT_DATA_DIR) + "/correct-10s";
  const std::vector<int16_t> samples = BenchSpeechWav::ReadSamples(base + ".wav");
  std::string sentence;
  std::ifstream text(base + ".txt");
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("text: ", 0) == 0) sentence = line.substr(6);
  }
  if (samples.empty() || sentence.empty()) return state.SkipWithError(("no reading or sentence: " + base).c_str());
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  const int tenths = static_cast<int>(samples.size() / 1600);
  Probe probe;
  Rig rig(Bytes(bytes, bytes + samples.size() * 2));
  if (!rig.ok || rig.impl->SetParam(u"vad_check", u"1") != 0) {
    return state.SkipWithError("the instance cannot be made");
  }
  const std::u16string file = rig.File(".wav");
  const std::u16string paper = rig.File("-paper.txt");
  std::ofstream(Corvane::Base::WStringToString(paper)) << sentence << "\n";
  const Clock::time_point paperStart = Clock::now();
  if (rig.impl->SetParam(u"paper_file", paper) != 0) {
    return state.SkipWithError("\"paper_file\" failed (are the packages in bin/resource?)");
  }
  const double paperMs = MillisecondsBetween(paperStart, Clock::now());
  double worst = 0;
  double chunkCpu = 0;
  double endMs = 0;
  int64_t chunks = 0;
  for (auto _ : state) {
    probe.Reset();
    if (rig.impl->Record(file, tenths, &probe) != 0) return state.SkipWithError("Record failed");
    if (!probe.WaitUntil([](const Probe& p) { return p.ended; }, 3 * tenths * 100 + 60000)) {
      return state.SkipWithError("the recording did not end");
    }
    std::lock_guard<std::mutex> lock(probe.mutex);
    if (probe.endText.find(u"\"score\":\"nOralScore:") == std::u16string::npos) {
      const std::string shown = Corvane::Base::WStringToString(probe.endText);
      return state.SkipWithError(("no \"score\" in the end text: " + shown).c_str());
    }
    state.SetIterationTime(probe.worstChunkCpu);
    worst = std::max(worst, probe.worstChunkCpu);
    chunkCpu += probe.chunkCpu;
    chunks += probe.chunks - 1;
    endMs += MillisecondsBetween(probe.lastChunkAt, probe.endAt);
    state.SetLabel(Corvane::Base::WStringToString(probe.endText));
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["paper_file_ms"] = paperMs;
  state.counters["worst_chunk_ms"] = 1000.0 * worst;
  state.counters["mean_chunk_ms"] = chunks > 0 ? 1000.0 * chunkCpu / static_cast<double>(chunks) : 0.0;
  state.counters["end_ms"] = runs > 0 ? endMs / runs : 0.0;
}

BENCHMARK_CAPTURE(BM_RecordCpu, wav, ".wav")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordCpu, spx, ".spx")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkHostPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartToFirstChunk)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopLatency)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWithEvaluation)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
