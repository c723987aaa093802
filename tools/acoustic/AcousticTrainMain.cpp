// Trains the evaluation engine's acoustic package from a speech corpus
// folder and writes it.
//   avu_acoustic_train --corpus <folder> --dict <dictionary package> --out <package>
//                      [--threads N] [--report <file>] [--align-rounds R]
// The model set comes from AcousticTrainer (labels, then re-alignments by
// the engine), the scoring section from ScoreFitter over the same corpus.
// The package is written to <package>.part and renamed over <package>, so
// a reader never sees half a file. With --report, once the package is
// written, every training reading is scored once more with it (its own
// text as the reference), and the report gives how many pass the check
// nPitchDtwScore < 22528 that the strict reject model applies.
// R: re-alignments by the engine (default 2, at most 3). The bytes do not
// depend on N (default 4). Exit status 1 on any failure,
// 2 on bad arguments.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/acoustic/AcousticTrainer.h"
#include "tools/acoustic/CorpusList.h"
#include "tools/acoustic/ReadingPool.h"
#include "tools/acoustic/ReadingScorer.h"
#include "tools/acoustic/ScoreFitter.h"
#include "tools/acoustic/ScoringSectionWriter.h"

namespace {

namespace Tools = Corvane::Tools;

// The strict reject model's limit on nPitchDtwScore (accepted below it).
constexpr uint16_t kStrictPitchLimit = 22528;
constexpr uint32_t kMaxAlignRounds = 3;

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Writes <path>.part and renames it over `path`. A `path` that exists and
// is not a regular file (a device such as /dev/null, a folder) is refused:
// the rename would replace it.
bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The check of the written package over the training readings.
std::string CheckTrainingReadings(const std::vector<uint8_t>& package, const Tools::AcousticTrainInput& input) {
  const size_t n = input.readings.size();
  std::vector<Tools::ReadingScore> scores(n);
  std::vector<char> ok(n, 0);
  Tools::RunJobs(n, input.threads, [&](size_t r) {
    std::vector<int16_t> samples;
    std::string error;
    ok[r] = Tools::ReadWav16k(input.readings[r].wav, &samples, &error) &&
                    Tools::ScoreReading(package, input.dictionaryPackage, input.readings[r].text, samples, &scores[r],
                                        &error)
                ? 1
                : 0;
  });
  uint32_t failed = 0, accepted = 0, rejected = 0, passed = 0;
  std::vector<uint16_t> pitch;
  for (size_t r = 0; r < n; ++r) {
    if (ok[r] == 0) {
      ++failed;
      continue;
    }
    if (scores[r].code != 0)
      ++rejected;
    else
      ++accepted;
    const uint16_t p = scores[r].scores[Tools::kReadingPitchDtw];
    pitch.push_back(p);
    if (p < kStrictPitchLimit) ++passed;
  }
  std::sort(pitch.begin(), pitch.end());
  std::ostringstream o;
  o << "check of the written package on the " << n << " training readings: " << failed << " failed, " << rejected
    << " rejected by the engine, nPitchDtwScore < " << kStrictPitchLimit << " on " << passed << "/" << pitch.size();
  if (!pitch.empty()) {
    o << " (median " << pitch[pitch.size() / 2] << ", 90th percentile " << pitch[pitch.size() * 9 / 10] << ", max "
      << pitch.back() << ")";
  }
  o << "\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus, dictionary, out, reportPath;
  uint32_t threads = 4;
  uint32_t alignRounds = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--corpus" && hasValue)
      corpus = argv[++i];
    else if (a == "--dict" && hasValue)
      dictionary = argv[++i];
    else if (a == "--out" && hasValue)
      out = argv[++i];
    else if (a == "--report" && hasValue)
      reportPath = argv[++i];
    else if (a == "--threads" && hasValue)
      threads = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--align-rounds" && hasValue)
      alignRounds = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else {
      corpus.clear();
      break;
    }
  }
  if (corpus.empty() || dictionary.empty() || out.empty() || alignRounds > kMaxAlignRounds) {
    std::fprintf(stderr,
                 "usage: avu_acoustic_train --corpus <folder> --dict <dictionary package> --out <package> "
                 "[--threads N] [--report <file>] [--align-rounds 0-3]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  Tools::AcousticTrainInput input;
  input.threads = std::max<uint32_t>(1, threads);
  input.alignRounds = alignRounds;
  if (!Tools::ReadCorpusList(corpus, &input.readings, &error)) {
    std::fprintf(stderr, "corpus: %s\n", error.c_str());
    return 1;
  }
  input.noiseFiles = Tools::CorpusNoiseFiles(corpus);
  if (!ReadFile(dictionary, &input.dictionaryPackage)) {
    std::fprintf(stderr, "cannot read %s\n", dictionary.c_str());
    return 1;
  }

  Tools::AcousticModelDescription model;
  Tools::AcousticTrainReport report;
  if (!Tools::TrainAcousticModel(input, &model, &report, &error)) {
    std::fprintf(stderr, "training: %s\n", error.c_str());
    return 1;
  }
  const double trainSeconds = Seconds(start);

  Tools::ScoreFitInput fit;
  fit.acousticPackage = Tools::WriteAcousticPackage(model);
  fit.dictionaryPackage = input.dictionaryPackage;
  fit.corpusDir = corpus;
  fit.threads = input.threads;
  Tools::ScoringResources scoring;
  Tools::ScoreFitReport fitReport;
  if (!Tools::FitScoringResources(fit, &scoring, &fitReport, &error)) {
    std::fprintf(stderr, "score fit: %s\n", error.c_str());
    return 1;
  }
  Tools::UseScoringResources(&model, scoring);
  const std::vector<uint8_t> package = Tools::WriteAcousticPackage(model);
  if (!WriteAtomically(out, package)) {
    std::fprintf(stderr, "cannot write %s (a regular file is written and renamed over it)\n", out.c_str());
    return 1;
  }
  const double wholeSeconds = Seconds(start);

  std::ostringstream text;
  text << report.Text();
  text << "score fit:\n";
  for (const std::string& line : fitReport.lines) text << "  " << line << "\n";
  text << "threads " << input.threads << ", model set " << trainSeconds << " s, with the score fit " << wholeSeconds
       << " s (wall)\n";
  text << "package " << package.size() << " bytes\n";
  if (!reportPath.empty()) {
    const auto checkStart = std::chrono::steady_clock::now();
    text << CheckTrainingReadings(package, input);
    text << "check " << Seconds(checkStart) << " s (wall)\n";
  }
  const std::string s = text.str();
  std::fputs(s.c_str(), stdout);
  if (!reportPath.empty()) {
    std::ofstream r(reportPath, std::ios::trunc);
    r << s;
    if (!r) {
      std::fprintf(stderr, "cannot write %s\n", reportPath.c_str());
      return 1;
    }
  }
  return 0;
}
