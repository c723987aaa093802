// Slicing and copying a range of a ten-minute 16 kHz mono WAV: SliceFile
// (file to file) and CopyFile (memory to memory) beside `sox ... trim` on
// the same input and range (minute 1 to minute 9). Each benchmark's label
// says whether its audio equals sox's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/TempFolder.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/ByteSource.h"

namespace {

using Corvane::SoundUtility::AvuFileImpl;
using Bytes = std::vector<uint8_t>;

constexpr size_t kSamples = 16000 * 600;  // ten minutes
// The same range is given in two units, tenths of a second for our calls and samples for sox, and
// both pairs must change together: 600 tenths are 60 s or sample 960,000, and 5400 tenths are 540
// s or sample 8,640,000.
constexpr float kBeginTenths = 600;       // minute 1
constexpr float kEndTenths = 5400;        // minute 9
constexpr long long kBeginSample = 16000LL * 60;
constexpr long long kEndSample = 16000LL * 540;

// The canonical 44-byte header and a voiced signal with a moving pitch and
// syllable-rate loudness.
const Bytes& TenMinuteWav() {
  static const Bytes wav = [] {
    Bytes out(44 + kSamples * 2);
    uint8_t* h = out.data();
    const uint32_t dataLength = static_cast<uint32_t>(kSamples * 2);
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36:
    // 19,200,036 here.
    Corvane::SoundUtility::StoreLE32(h + 4, dataLength + 36);
    std::copy_n("WAVEfmt ", 8, h + 8);
    Corvane::SoundUtility::StoreLE32(h + 16, 16);
    Corvane::SoundUtility::StoreLE16(h + 20, 1);
    Corvane::SoundUtility::StoreLE16(h + 22, 1);
    Corvane::SoundUtility::StoreLE32(h + 24, 16000);
    // Bytes per second: 16000 samples of 2 bytes on one channel. The block size of 2 below follows
    // from the same figures.
    Corvane::SoundUtility::StoreLE32(h + 28, 32000);
    Corvane::SoundUtility::StoreLE16(h + 32, 2);
    Corvane::SoundUtility::StoreLE16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    Corvane::SoundUtility::StoreLE32(h + 40, dataLength);
    const double pi = 3.14159265358979323846;
    double phase = 0;
    for (size_t i = 0; i < kSamples; ++i) {
      const double t = static_cast<double>(i) / 16000.0;
      // The phase is summed step by step because the pitch moves, between 110 and 170 Hz; this
      // keeps the wave continuous while the frequency changes.
      phase += 2 * pi * (140.0 + 30.0 * std::sin(2 * pi * 0.7 * t)) / 16000.0;
      // The loudness factor runs from 0 to 1 four times a second and the two sines together stay
      // within 1.5, so no sample passes 9000 and the 16-bit cast cannot overflow.
      const double v = 6000.0 * (0.5 + 0.5 * std::sin(2 * pi * 4.0 * t)) * (std::sin(phase) + 0.5 * std::sin(2 * phase));
      Corvane::SoundUtility::StoreLE16(h + 44 + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return out;
  }();
  return wav;
}

Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// Returns the first executable file of that name in PATH order, or an empty string when PATH is
// unset or has none. Empty entries are skipped.
std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string candidate = list.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The first call creates and fills the file; later calls only return its name.
const std::string& InputPath() {
  static const std::string path = [] {
    const std::string p = Corvane::Platform::MakeTempFile("bench", ".in.wav");
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      std::fwrite(TenMinuteWav().data(), 1, TenMinuteWav().size(), f);
      std::fclose(f);
    }
    return p;
  }();
  return path;
}
const std::string& OursPath() {
  static const std::string p = Corvane::Platform::MakeTempFile("bench", ".ours.wav");
  return p;
}
const std::string& TheirsPath() {
  static const std::string p = Corvane::Platform::MakeTempFile("bench", ".sox.wav");
  return p;
}

// The audio after the 44-byte header.
Bytes Audio(const Bytes& file) { return file.size() > 44 ? Bytes(file.begin() + 44, file.end()) : Bytes(); }

void Label(benchmark::State& state, const Bytes& ours) {
  const Bytes theirs = Audio(ReadFile(TheirsPath()));
  // Without audio from sox there is no reference, so no label is set rather than a false
  // difference.
  if (theirs.empty()) return;
  state.SetLabel(ours == theirs ? "audio equals sox's" : "AUDIO DIFFERS FROM SOX'S");
}

void RunSox(benchmark::State& state) {
  const std::string sox = FindOnPath("sox");
  if (sox.empty()) {
    state.SkipWithError("sox is not installed");
    return;
  }
  Corvane::Platform::ChildProcessOptions options;
  Corvane::Platform::ChildProcessResult result;
  // Positions with the suffix "s" count samples, which spares any rounding of times. The "=" makes
  // the second one a position from the start of the audio; without it, trim would take it as a
  // length.
  Corvane::Platform::RunChildProcess(sox,
                                     {InputPath(), TheirsPath(), "trim", std::to_string(kBeginSample) + "s",
                                      "=" + std::to_string(kEndSample) + "s"},
                                     options, &result);
  if (result.exitCode != 0) state.SkipWithError("sox failed");
}

void BM_SoxTrim(benchmark::State& state) {
  // Called for its side effect: the input is generated and written before the timing starts.
  InputPath();
  for (auto _ : state) RunSox(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TenMinuteWav().size()));
}

void BM_SliceFile(benchmark::State& state) {
  InputPath();
  for (auto _ : state) {
    if (AvuFileImpl::Instance().SliceFile(InputPath(), OursPath(), kBeginTenths, kEndTenths) != 0) {
      state.SkipWithError("SliceFile failed");
      return;
    }
  }
  // The rate is based on the whole input, not on the eight minutes kept, in all three benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TenMinuteWav().size()));
  // Reading the result back and comparing it come after the loop and are not timed.
  Label(state, Audio(ReadFile(OursPath())));
}

void BM_CopyFile(benchmark::State& state) {
  const Bytes& wav = TenMinuteWav();
  // The output buffer is as large as the input, which is ample for a part of it, and is allocated
  // once outside the timing.
  std::vector<char> out(wav.size());
  int length = 0;
  for (auto _ : state) {
    // The length goes in as the room in the buffer and comes back as the size of the result, so it
    // is set again for each call; otherwise the second call would be offered only the size of the
    // first result.
    length = static_cast<int>(out.size());
    if (AvuFileImpl::Instance().CopyFile(u".wav", reinterpret_cast<const char*>(wav.data()),
                                         static_cast<int>(wav.size()), out.data(), &length, kBeginTenths,
                                         kEndTenths) != 0) {
      state.SkipWithError("CopyFile failed");
      return;
    }
    // Makes the compiler treat the output as used, so the copying cannot be dropped.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wav.size()));
  // Skips the 44-byte header and stops at the returned length, since the rest of the buffer is not
  // part of the result.
  Label(state, Bytes(out.begin() + 44, out.begin() + length));
}

// sox first, so that the others can compare their audio with its file.
BENCHMARK(BM_SoxTrim)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
// A run filtered to leave out BM_SoxTrim still measures this, but has no sox audio to compare with
// and shows no label.
BENCHMARK(BM_SliceFile)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Lives in main, so its destructor runs before the static path strings are destroyed. A path not
// yet asked for is created by the call here and then removed.
struct Cleanup {
  ~Cleanup() {
    ::unlink(InputPath().c_str());
    ::unlink(OursPath().c_str());
    ::unlink(TheirsPath().c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  Cleanup cleanup;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
