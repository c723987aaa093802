// The evaluation engine's audio front-end over 60 s of the speech fixtures:
// 16 kHz input and 44100 Hz input (the same audio brought to 44100 Hz by
// linear interpolation here), both with the endpoint detector and a pitch
// contour, appended in 100 ms blocks with a drain and the feature read-out
// after each, then the end of audio. Beside it sox converting the 44100 Hz
// audio to 16000 Hz from a WAV file. Goal: at least 100 x real time on one
// core for each input. All report "x_realtime": seconds of audio per second
// of CPU.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchSpeechWav.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/frontend/YatFront.h"
#include "soundfile/ByteSource.h"

namespace {

using namespace Corvane::Evaluation;

// This length fixes the sample counts of both inputs, the contour's size and the numerator of
// x_realtime, so they change together.
constexpr size_t kSeconds = 60;

const std::vector<int16_t>& Speech16k() {
  // Built on the first call and kept, so the benchmarks share one copy of 960000 samples. The
  // callers take an empty vector to mean missing fixtures.
  static const std::vector<int16_t> s = BenchSpeechWav::LoopedFixtures(AVU_SPEECH_DATA_DIR, 16000 * kSeconds);
  return s;
}

// The same audio at 44100 Hz, linearly interpolated (enough for timing).
const std::vector<int16_t>& Speech44k() {
  static const std::vector<int16_t> s = [] {
    const std::vector<int16_t>& in = Speech16k();
    // An empty source gives an empty result, which also keeps the loop from indexing into nothing.
    // Otherwise 60 s make 2646000 samples.
    std::vector<int16_t> out(in.empty() ? 0 : 44100 * kSeconds);
    for (size_t i = 0; i < out.size(); ++i) {
      // Output sample 3 falls at 3 * 16000 / 44100 = 1.088 in the source, so it is in[1] plus
      // 0.088 of the step to in[2].
      const double t = static_cast<double>(i) * 16000.0 / 44100.0;
      const size_t k = static_cast<size_t>(t);
      const double f = t - static_cast<double>(k);
      // The last output sample lands at about 959999.64, where k is the last source index. It then
      // blends with itself instead of reading past the end.
      const double b = k + 1 < in.size() ? in[k + 1] : in[k];
      out[i] = static_cast<int16_t>(in[k] + f * (b - in[k]));
    }
    return out;
  }();
  return s;
}

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* p) { std::free(p); }

void BM_YatFront(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const std::vector<int16_t>& audio = rate == 16000 ? Speech16k() : Speech44k();
  if (audio.empty()) {
    state.SkipWithError("speech fixtures missing");
    return;
  }
  OrvuInitBlock block{};
  block.nSize = sizeof block;
  block.pfnAlloc = &Alloc;
  block.pfnFree = &Free;
  OrvuInstance* instance = nullptr;
  if (YatCoreCreate(&instance, &block) != qvORVU_OK) {
    state.SkipWithError("no instance");
    return;
  }
  uint8_t config[kYatFrontConfigBytes] = {};
  for (uint32_t d = 0; d < kYatFeatureDims; ++d) {
    // Each scale is written low byte first as 0x7FFF, which is 32767. The entries are 4 bytes
    // apart from offset 52, so at most 39 of them fit before the shifts at 208.
    config[52 + 4 * d] = 0xFF;
    config[53 + 4 * d] = 0x7F;
    config[208 + 2 * d] = 17;
  }
  // Built in storage that belongs to the instance, so it is never deleted and must be destroyed
  // before the instance is.
  YatFront* front = new (instance->frontEndArea) YatFront;
  // 6100 entries, 100 for each second of audio and 100 to spare. It outlives the loop because
  // every reset is handed the same buffer.
  std::vector<uint16_t> contour(100 * kSeconds + 100);
  if (YatFrontCreate(front, &instance->core, config) != qvORVU_OK) {
    state.SkipWithError("no front-end");
    YatCoreDestroy(instance);
    return;
  }
  const size_t blockSamples = rate / 10;
  uint64_t features = 0;
  for (auto _ : state) {
    // Settings and reset are repeated inside the timed loop, so each iteration starts a new stream
    // and their cost counts.
    YatFrontSetSampleRate(front, rate);
    YatFrontSetVad(front, true);
    YatFrontSetResponseTime(front, -1);
    YatFrontSetSilWaitTime(front, 30000);
    if (YatFrontReset(front, contour.data(), static_cast<uint32_t>(contour.size())) != qvORVU_OK) {
      state.SkipWithError("reset failed");
      break;
    }
    YatFeatureOut out;
    for (size_t at = 0; at < audio.size(); at += blockSamples) {
      const auto n = static_cast<uint32_t>(std::min(blockSamples, audio.size() - at));
      if (YatFrontAppendAudio(front, audio.data() + at, n) != qvORVU_OK) {
        state.SkipWithError("append refused");
        break;
      }
      // While audio is still coming, qvORVU_OK ends the draining. After the end of audio the loop
      // below waits for qvORVU_DONE instead, so the two conditions are not interchangeable.
      while (YatFrontDrain(front) != qvORVU_OK) {
      }
      while (YatFrontReadFeature(front, &out) == qvORVU_OK) ++features;
    }
    YatFrontEndAudio(front);
    while (YatFrontDrain(front) != qvORVU_DONE) {
    }
    while (YatFrontReadFeature(front, &out) == qvORVU_OK) ++features;
    benchmark::DoNotOptimize(out);
  }
  // The rate counter divides by CPU time: 10 iterations in 3 s of CPU give 60 * 10 / 3 = 200.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  // The count runs over all iterations, so this is the mean per pass.
  state.counters["features"] = static_cast<double>(features) / static_cast<double>(state.iterations());
  YatFrontDestroy(front);
  YatCoreDestroy(instance);
}
BENCHMARK(BM_YatFront)->Arg(16000)->Arg(44100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Writes a mono 16-bit PCM file with a 44-byte header. Returns false if the file can't be opened,
// fully written or closed.
bool WriteWav44k(const std::string& path, const std::vector<int16_t>& samples) {
  uint8_t h[44];
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
  // samples.
  Corvane::SoundUtility::StoreLE32(h + 4, bytes + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Corvane::SoundUtility::StoreLE32(h + 16, 16);
  Corvane::SoundUtility::StoreLE16(h + 20, 1);
  Corvane::SoundUtility::StoreLE16(h + 22, 1);
  Corvane::SoundUtility::StoreLE32(h + 24, 44100);
  Corvane::SoundUtility::StoreLE32(h + 28, 88200);
  Corvane::SoundUtility::StoreLE16(h + 32, 2);
  Corvane::SoundUtility::StoreLE16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Corvane::SoundUtility::StoreLE32(h + 40, bytes);
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i < samples.size(); ++i) Corvane::SoundUtility::StoreLE16(pcm.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(pcm.data(), 1, bytes, f) == bytes;
  // fclose stands first so that it runs even after a short write, and a failed final flush also
  // counts as failure.
  return std::fclose(f) == 0 && written;
}

// sox's own CPU time (its children's usage) per run, as manual time.
void BM_SoxRate44100To16000(benchmark::State& state) {
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char folder[] = "/tmp/avu_bench_yat_front_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string wav = std::string(folder) + "/speech44k.wav";
  const std::string out = std::string(folder) + "/speech16k.wav";
  if (Speech44k().empty() || !WriteWav44k(wav, Speech44k())) {
    state.SkipWithError("no input file");
    rmdir(folder);
    return;
  }
  // -D turns off sox's dithering, so no noise is added to the converted samples.
  const std::vector<std::string> command = {"sox", "-D", wav, out, "rate", "16000"};
  for (auto _ : state) {
    const double before = BenchChildProcess::ChildCpuSeconds();
    if (!BenchChildProcess::RunQuiet(command)) {
      state.SkipWithError("sox failed or is not installed");
      break;
    }
    state.SetIterationTime(BenchChildProcess::ChildCpuSeconds() - before);
  }
  // With manual time the rate divides by the CPU seconds set above, not by this process's own
  // time.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  // rmdir only removes an empty folder, so both files go first. This is also reached after a
  // failed run, when the output may not exist.
  std::remove(wav.c_str());
  std::remove(out.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SoxRate44100To16000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
