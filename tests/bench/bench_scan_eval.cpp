// A reading scored against its test paper through the shipped library: the
// committed long held-out reading (tests/data/heldout/correct-10s.wav, its
// length taken from the file) scanned with the export avuScanfile after
// "paper_file" named a text of its sentence, with the packages the build
// puts into bin/resource/ beside this program ("paper_file" reaches the
// recorder and the scanner, so it makes two engines).
//   BM_ScanWithPaper: from the scan call (the file's first chunk is read
//     right after it) to the end event whose text holds "score" and
//     "read_code"; the trailing part of the evaluation (the end of the
//     audio, the last decoding and the scores) is in it. The scanner does
//     the work on one worker thread while this thread waits, so the
//     process's CPU time is the time of one core. Goal: at least 10 x real
//     time ("x_realtime_cpu"). Also "paper_file_ms", the parameter call
//     that loads both packages, makes the engines and compiles the paper.
//   BM_PocketsphinxFsg: beside it, Debian's pocketsphinx_continuous with
//     its en-us model and a JSGF grammar of the same sentence on the same
//     file, started without a shell. Its start-up (loading the model and
//     the dictionary) is taken off: the CPU time of a run on the reading
//     minus that of a run on 0.1 s of silence, the same grammar and model.
//     Its own "TOTAL fsg" line is the label.
// At the end both real-time factors and their ratio are printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchChildProcess.h"
#include "BenchFileJob.h"
#include "BenchSpeechWav.h"
#include "avuKit.h"

namespace {

using BenchFileJob::Clock;
using BenchFileJob::Wide;

const std::string kReadingWav = std::string(AVU_HELDOUT_DATA_DIR) + "/correct-10s.wav";
const std::string kReadingText = std::string(AVU_HELDOUT_DATA_DIR) + "/correct-10s.txt";

// The real-time factors of the two benchmarks, for the closing lines.
double gScanRealTime = 0;
double gPocketsphinxRealTime = 0;

// The sentence: the line "text: ..." beside the reading.
std::string Sentence() {
  std::ifstream in(kReadingText);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("text: ", 0) == 0) return line.substr(6);
  }
  return {};
}

double ReadingSeconds() {
  return static_cast<double>(BenchSpeechWav::ReadSamples(kReadingWav).size()) / 16000.0;
}

// A private folder for the paper, the grammar and the logs.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/avukit-bench-scan-eval-XXXXXX";
    return mkdtemp(pattern) == nullptr ? std::string() : std::string(pattern);
  }();
  return folder;
}

// The end of the running scan.
BenchFileJob::EndEvent gEnd;

void OnEvent(int code, const char16_t* text, void*) {
  if (code == AVU_EVENT_SCAN_END) gEnd.Report(text);
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void BM_ScanWithPaper(benchmark::State& state) {
  const BenchFileJob::Exports& lib = BenchFileJob::Load("avuScanfile");
  if (!lib.Complete()) {
    state.SkipWithError("cannot load " AVUKIT_PATH " or find its exports");
    return;
  }
  const double seconds = ReadingSeconds();
  const std::string sentence = Sentence();
  if (seconds <= 0 || sentence.empty() || Folder().empty()) {
    state.SkipWithError(("no reading or sentence: " + kReadingWav).c_str());
    return;
  }
  const std::string paper = Folder() + "/paper.txt";
  std::ofstream(paper) << sentence << "\n";
  void* handle = nullptr;
  lib.create(&handle);
  if (handle == nullptr) {
    state.SkipWithError("no instance");
    return;
  }
  lib.setParam(handle, u"notify", Wide(std::to_string(reinterpret_cast<uintptr_t>(&OnEvent))).c_str());
  const Clock::time_point paperStart = Clock::now();
  const int paperResult = lib.setParam(handle, u"paper_file", Wide(paper).c_str());
  const double paperMs = std::chrono::duration<double, std::milli>(Clock::now() - paperStart).count();
  if (paperResult != 0) {
    lib.destroy(&handle);
    state.SkipWithError("\"paper_file\" answered non-zero (are the packages in bin/resource?)");
    return;
  }
  const std::u16string path = Wide(kReadingWav);
  double cpu = 0;
  std::u16string text;
  for (auto _ : state) {
    BenchFileJob::End end;
    if (const char* failure = gEnd.Run(lib, handle, path, std::chrono::minutes(5), &end)) {
      state.SkipWithError(failure);
      break;
    }
    cpu += end.cpuSpent;
    text = end.text;
  }
  lib.destroy(&handle);
  // A scan whose evaluation failed has no "score" and must not pass for a
  // fast one.
  if (text.find(u"\"score\":\"nOralScore:") == std::u16string::npos) {
    state.SkipWithError(("the end text has no \"score\": " + Narrow(text)).c_str());
    return;
  }
  const double audio = seconds * static_cast<double>(state.iterations());
  gScanRealTime = cpu > 0 ? audio / cpu : 0.0;
  state.counters["x_realtime_cpu"] = gScanRealTime;
  state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["paper_file_ms"] = paperMs;
  state.SetLabel(Narrow(text));
}
BENCHMARK(BM_ScanWithPaper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// 0.1 s of digital silence, for the run that measures the start-up alone.
std::string SilenceWav() {
  const std::string file = Folder() + "/silence.wav";
  const std::vector<uint8_t> zeros(3200, 0);
  return BenchSpeechWav::Write16kMono(file, zeros.data(), zeros.size()) ? file : std::string();
}

void BM_PocketsphinxFsg(benchmark::State& state) {
  const std::string model = "/usr/share/pocketsphinx/model/en-us";
  if (access("/usr/bin/pocketsphinx_continuous", X_OK) != 0 || access((model + "/en-us/mdef").c_str(), R_OK) != 0) {
    std::printf("pocketsphinx_continuous with the en-us model: not installed\n");
    state.SkipWithError("pocketsphinx_continuous or its en-us model: not installed");
    return;
  }
  const double seconds = ReadingSeconds();
  const std::string silence = Folder().empty() ? std::string() : SilenceWav();
  if (seconds <= 0 || silence.empty()) {
    state.SkipWithError(("no reading: " + kReadingWav).c_str());
    return;
  }
  std::string words;
  for (char c : Sentence()) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ' || c == '\'') {
      words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  const std::string jsgf = Folder() + "/sentence.jsgf";
  std::ofstream(jsgf) << "#JSGF V1.0;\ngrammar sentence;\npublic <sentence> = " << words << ";\n";
  const std::string log = Folder() + "/pocketsphinx.txt";
  auto command = [&](const std::string& wav) {
    return std::vector<std::string>{"/usr/bin/pocketsphinx_continuous", "-hmm", model + "/en-us", "-dict",
                                    model + "/cmudict-en-us.dict", "-jsgf", jsgf, "-infile", wav};
  };
  double decode = 0;
  std::string total;
  for (auto _ : state) {
    const double before = BenchChildProcess::ChildCpuSeconds();
    if (!BenchChildProcess::Run(command(silence), "/dev/null")) {
      state.SkipWithError("pocketsphinx_continuous failed on silence");
      break;
    }
    const double startUp = BenchChildProcess::ChildCpuSeconds() - before;
    if (!BenchChildProcess::Run(command(kReadingWav), log)) {
      state.SkipWithError("pocketsphinx_continuous failed on the reading");
      break;
    }
    const double reading = BenchChildProcess::ChildCpuSeconds() - before - startUp;
    const double used = reading > startUp ? reading - startUp : 0.0;
    state.SetIterationTime(used);
    decode += used;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find("TOTAL fsg") != std::string::npos && line.find(" CPU ") != std::string::npos) total = line;
    }
  }
  const double audio = seconds * static_cast<double>(state.iterations());
  gPocketsphinxRealTime = decode > 0 ? audio / decode : 0.0;
  state.counters["x_realtime_cpu"] = gPocketsphinxRealTime;
  state.SetLabel(total.empty() ? "(no TOTAL fsg line)" : total.substr(total.find("TOTAL fsg")));
}
BENCHMARK(BM_PocketsphinxFsg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("scan with a paper: %.1f x real time on one core (goal: at least 10)\n", gScanRealTime);
  std::printf("pocketsphinx_continuous, start-up taken off: %.1f x real time\n", gPocketsphinxRealTime);
  if (gScanRealTime > 0 && gPocketsphinxRealTime > 0) {
    std::printf("ratio (scan / pocketsphinx): %.2f\n", gScanRealTime / gPocketsphinxRealTime);
  }
  return 0;
}
