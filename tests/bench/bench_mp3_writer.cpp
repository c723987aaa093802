// MP3 writing of ten minutes of 16 kHz mono speech-like audio: our writer
// in the recorder's 3200-byte chunks beside the outside encoder's raw-input
// command line on the same samples, which gives the same bytes. Each
// benchmark's label says whether its file equals the other's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSignals.h"
#include "platform/ChildProcess.h"
#include "platform/TempFolder.h"
#include "soundfile/Mp3FileIO.h"

namespace {

using Corvane::SoundUtility::Mp3FileIO;
using Bytes = std::vector<uint8_t>;

constexpr size_t kSamples = 16000 * 600;  // ten minutes

// Ten minutes of the benchmarks' speech-like signal, made once.
const Bytes& TenMinutesOfPcm() {
  // The static local is filled on the first call. Both benchmarks call this before their loops, so
  // making the signal is never timed.
  static const Bytes pcm = BenchSignals::SpeechLikePcm(kSamples);
  return pcm;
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

// Splits PATH at the colons and returns the first executable hit, or an empty string. With
// "/usr/bin:/bin" it tries "/usr/bin/lame", then "/bin/lame"; start then becomes 14, past the
// length of 13, and the loop ends.
std::string FindLame() {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string candidate = list.substr(start, end - start) + "/lame";
    // An empty PATH entry gives end == start and is passed over, since its candidate would be
    // "/lame" in the root folder.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The name is made once and kept, so the writer, the comparison and the cleanup all mean the same
// file.
std::string OursPath() {
  static const std::string p = Corvane::Platform::MakeTempFile("bench", ".ours.mp3");
  return p;
}
std::string TheirsPath() {
  static const std::string p = Corvane::Platform::MakeTempFile("bench", ".lame.mp3");
  return p;
}

void SetLabel(benchmark::State& state) {
  const Bytes ours = ReadFile(OursPath());
  const Bytes theirs = ReadFile(TheirsPath());
  // ReadFile gives no bytes for a missing file as for an empty one; with nothing to compare, the
  // benchmark stays unlabelled.
  if (ours.empty() || theirs.empty()) return;
  state.SetLabel(ours == theirs ? "bytes equal" : "BYTES DIFFER");
}

void BM_Mp3FileIO_TenMinutes(benchmark::State& state) {
  const Bytes& pcm = TenMinutesOfPcm();
  for (auto _ : state) {
    Mp3FileIO writer(OursPath(), 1);
    if (!writer.Open()) {
      state.SkipWithError("cannot create the file");
      return;
    }
    // Each call passes a full 3200 bytes, so the signal's size has to be a multiple of that:
    // 9,600,000 samples of two bytes are 19,200,000 bytes, or 6000 chunks.
    for (size_t at = 0; at < pcm.size(); at += 3200) writer.WriteData(pcm.data() + at, 3200);
    int tenths = 0;
    writer.WriteHead(&tenths);
    writer.Close();
  }
  // Counts PCM bytes read, not MP3 bytes written, as the other benchmark does, so the two rates
  // compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pcm.size()));
  SetLabel(state);
}

void BM_LameCommandLine_TenMinutes(benchmark::State& state) {
  const std::string lame = FindLame();
  if (lame.empty()) {
    state.SkipWithError("lame is not installed");
    return;
  }
  const Bytes& pcm = TenMinutesOfPcm();
  // The samples are written once, ahead of the loop; the timing covers the encoder's process from
  // start to exit, its reading of this file included.
  const std::string raw = Corvane::Platform::MakeTempFile("bench", ".raw");
  if (FILE* f = std::fopen(raw.c_str(), "wb")) {
    std::fwrite(pcm.data(), 1, pcm.size(), f);
    std::fclose(f);
  }
  Corvane::Platform::ChildProcessOptions options;
  for (auto _ : state) {
    Corvane::Platform::ChildProcessResult result;
    Corvane::Platform::RunChildProcess(lame,
                                       {"-r", "-s", "16", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m",
                                        "-h", "--quiet", raw, TheirsPath()},
                                       options, &result);
    if (result.exitCode != 0) state.SkipWithError("lame failed");
  }
  ::unlink(raw.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pcm.size()));
  SetLabel(state);
}

// Wall time is used because the encoder works in a child process, whose CPU time is not this
// process's own.
BENCHMARK(BM_Mp3FileIO_TenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LameCommandLine_TenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Runs the benchmarks, then removes the two files.
struct Cleanup {
  ~Cleanup() {
    ::unlink(OursPath().c_str());
    ::unlink(TheirsPath().c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  Cleanup cleanup;
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left is an error. The early return
  // still runs the destructor of cleanup.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
