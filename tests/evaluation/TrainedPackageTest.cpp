// The shipped acoustic package (resource/qvORVU31_Model.qrf) and its
// trainer, over the speech corpora that this tree's corpus fixture
// regenerates (tools/speechcorpus: the training corpus and the held-out
// readings):
//   - read from the package bytes here, independently of the engine's
//     loader: the 39 feature shifts (bytes 208-285 of the model-set section
//     {D82DE045-C940-4376-9349-9E0DCD12A4FB}) lie in 17..48, and every
//     state with M mixtures keeps max over them of (constant >> 2) +
//     5182 (M - 1) <= 0 — a mixture scores at most constant >> 2 and each
//     log-addition adds at most 5182, so no frame can score above 0;
//   - the engine's own state scoring over the features that a fresh
//     engine's front-end makes of every training reading, noise file and
//     held-out reading (and of dithered zeros): no state of the package
//     scores above 0 on any frame;
//   - the trainer, run on the regenerated corpus, writes the committed
//     package byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProcess.h"
#include "TempDir.h"
#include "evaluation/EvalTestHost.h"
#include "evaluation/SpeechReadingRun.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"
#include "tools/acoustic/CorpusList.h"
#include "tools/tonephone/ToneFrontRun.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Testing;

namespace {

constexpr uint32_t kThreads = 4;
const std::string kPackagePath = AVU_SOURCE_DIR "/resource/qvORVU31_Model.qrf";

uint32_t Le16(const std::vector<uint8_t>& b, uint64_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, uint64_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The model-set section, found through the package directory: u32 length
// at 8, u32 section count at 12, then 28-byte entries (GUID as u32, u16,
// u16, 8 bytes; u32 offset; u32 size; 4 unread bytes).
bool ModelSetSection(const std::vector<uint8_t>& package, std::vector<uint8_t>* section, std::string* error) {
  const uint8_t guidTail[8] = {0x93, 0x49, 0x9E, 0x0D, 0xCD, 0x12, 0xA4, 0xFB};
  if (package.size() < 16 || Le32(package, 8) != package.size()) {
    *error = "the package's stated length is not its size";
    return false;
  }
  const uint64_t count = Le32(package, 12);
  if (16 + 28 * count > package.size()) {
    *error = "the directory runs past the package";
    return false;
  }
  for (uint64_t e = 0; e < count; ++e) {
    const uint64_t at = 16 + 28 * e;
    if (Le32(package, at) != 0xD82DE045u || Le16(package, at + 4) != 0xC940 || Le16(package, at + 6) != 0x4376 ||
        std::memcmp(package.data() + at + 8, guidTail, 8) != 0) {
      continue;
    }
    const uint64_t offset = Le32(package, at + 16);
    const uint64_t size = Le32(package, at + 20);
    if (offset + size > package.size() || size < 300) {
      *error = "the model-set section does not lie in the package";
      return false;
    }
    section->assign(package.begin() + offset, package.begin() + offset + size);
    return true;
  }
  *error = "no model-set section";
  return false;
}

// ", in the section {Data1...}" of the directory entry holding `offset`.
std::string SectionOf(const std::vector<uint8_t>& package, uint64_t offset) {
  if (package.size() < 16) return "";
  const uint64_t count = Le32(package, 12);
  for (uint64_t e = 0; e < count && 16 + 28 * (e + 1) <= package.size(); ++e) {
    const uint64_t at = 16 + 28 * e;
    const uint64_t start = Le32(package, at + 16);
    if (offset >= start && offset < start + Le32(package, at + 20)) {
      char text[64];
      std::snprintf(text, sizeof text, ", in the section {%08X-...} at its byte %llu", Le32(package, at),
                    static_cast<unsigned long long>(offset - start));
      return text;
    }
  }
  return "";
}

using Corvane::Tools::SplitTabs;

// The WAV paths of one column of a corpus list.
std::vector<std::string> ListedWavs(const std::string& folder, const std::string& list, size_t column, size_t fields) {
  std::vector<std::string> wavs;
  std::ifstream in(folder + "/" + list);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() == fields) wavs.push_back(folder + "/" + f[column]);
  }
  return wavs;
}

TEST(TrainedPackage, ShiftsAndMixtureConstantsKeepTheirRanges) {
  const std::vector<uint8_t> package = ReadFileBytes(kPackagePath);
  std::vector<uint8_t> set;
  std::string error;
  ASSERT_TRUE(ModelSetSection(package, &set, &error)) << error;
  for (uint32_t d = 0; d < 39; ++d) {
    const uint32_t shift = Le16(set, 208 + 2 * d);
    EXPECT_TRUE(shift >= 17 && shift <= 48) << "shift " << d << ": " << shift;
  }
  const uint64_t stateCount = Le32(set, 24);
  const uint64_t stateTable = Le32(set, 28);
  const uint64_t mixtureTable = Le32(set, 36);
  const uint64_t mixtureCount = Le32(set, 40);
  ASSERT_LE(stateTable + 8 * stateCount, set.size());
  ASSERT_LE(mixtureTable + 160 * mixtureCount, set.size());
  int64_t worst = INT64_MIN;
  for (uint64_t s = 0; s < stateCount; ++s) {
    const uint64_t mixtures = Le16(set, stateTable + 8 * s);
    const uint64_t first = Le16(set, stateTable + 8 * s + 6);
    ASSERT_LE(first + mixtures, mixtureCount) << "state " << s;
    if (mixtures == 0) continue;
    int64_t best = INT64_MIN;
    for (uint64_t m = first; m < first + mixtures; ++m) {
      const int32_t constant = static_cast<int32_t>(Le32(set, mixtureTable + 160 * m));
      // An arithmetic shift: floors.
      best = std::max<int64_t>(best, constant >> 2);
    }
    const int64_t bound = best + 5182 * int64_t(mixtures - 1);
    worst = std::max(worst, bound);
    EXPECT_LE(bound, 0) << "state " << s << " with " << mixtures << " mixtures";
  }
  std::printf("largest state bound (constant >> 2) + 5182 (M - 1): %lld over %llu states\n",
              static_cast<long long>(worst), static_cast<unsigned long long>(stateCount));
}

TEST(TrainedPackage, NoStateScoresAboveZeroOnTrainingOrHeldOutFrames) {
  const std::vector<uint8_t> package = ReadFileBytes(kPackagePath);
  std::vector<uint8_t> section;
  std::string error;
  ASSERT_TRUE(ModelSetSection(package, &section, &error)) << error;
  EvalTestHost host;
  OrvuInitBlock block = host.Block(true, false);
  OrvuInstance* core = nullptr;
  ASSERT_EQ(YatCoreCreate(&core, &block), qvORVU_OK);
  YatModelSet* set = nullptr;
  ASSERT_EQ(YatModelSetLoad(&core->core, section.data(), static_cast<uint32_t>(section.size()), &set), qvORVU_OK);
  const std::vector<uint8_t> config(section.begin(), section.begin() + 300);

  std::vector<std::string> wavs = ListedWavs(AVU_CORPUS_DIR, "train.tsv", 1, 5);
  const size_t training = wavs.size();
  for (const auto& entry : std::filesystem::directory_iterator(AVU_CORPUS_DIR "/noise")) {
    if (entry.path().extension() == ".wav") wavs.push_back(entry.path().string());
  }
  const size_t noise = wavs.size() - training;
  for (const std::string& w : ListedWavs(AVU_HELDOUT_DIR, "heldout.tsv", 2, 8)) wavs.push_back(w);
  EXPECT_GT(training, 0u);
  EXPECT_GT(noise, 0u);
  EXPECT_GT(wavs.size(), training + noise) << "no held-out readings";
  // Three seconds of zeros: the front-end's dither alone.
  wavs.push_back("");

  struct Worst {
    int32_t score = kYatScoreFloor;
    uint32_t state = 0;
    uint32_t frame = 0;
    uint64_t frames = 0;
    std::string error;
  };
  std::vector<Worst> worst(wavs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    workers.emplace_back([&]() {
      for (size_t i = next++; i < wavs.size(); i = next++) {
        Worst& w = worst[i];
        std::vector<int16_t> samples(48000, 0);
        if (!wavs[i].empty() && !ReadSpeechWav(wavs[i], &samples, &w.error)) continue;
        Corvane::Tools::ToneFrontResult front;
        if (!Corvane::Tools::RunToneFront(config, samples, &front, &w.error)) continue;
        w.frames = front.frameCount;
        for (uint32_t f = 0; f < front.frameCount; ++f) {
          const int16_t* x = front.features.data() + 39 * uint64_t{f};
          for (uint32_t s = 0; s < set->stateCount; ++s) {
            const int32_t score = YatStateScore(set, s, x);
            if (score > w.score) w = {score, s, f, w.frames, ""};
          }
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();

  uint64_t frames = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < wavs.size(); ++i) {
    EXPECT_EQ(worst[i].error, "") << (wavs[i].empty() ? "zeros" : wavs[i]);
    frames += worst[i].frames;
    if (worst[i].score > worst[worstAt].score) worstAt = i;
    EXPECT_LE(worst[i].score, 0) << (wavs[i].empty() ? "zeros" : wavs[i]) << ": state " << worst[i].state
                                 << " at frame " << worst[i].frame;
  }
  std::printf(
      "%zu training readings, %zu noise files, %zu held-out readings, zeros: %llu frames x %u states; "
      "highest state score %d (Q13) in %s\n",
      training, noise, wavs.size() - training - noise - 1, static_cast<unsigned long long>(frames), set->stateCount,
      worst[worstAt].score, wavs[worstAt].empty() ? "zeros" : wavs[worstAt].c_str());
  YatModelSetFree(&core->core, set);
  YatCoreDestroy(core);
}

TEST(TrainedPackage, TrainerRebuildsTheCommittedPackage) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string out = dir.path() + "/qvORVU31_Model.qrf";
  const ProcessResult r = RunProcess({AVU_ACOUSTIC_TRAIN, "--corpus", AVU_CORPUS_DIR, "--dict", AVU_DICTIONARY_PACKAGE,
                                      "--out", out, "--threads", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<uint8_t> rebuilt = ReadFileBytes(out);
  const std::vector<uint8_t> committed = ReadFileBytes(kPackagePath);
  ASSERT_FALSE(committed.empty());
  size_t differs = 0;
  while (differs < rebuilt.size() && differs < committed.size() && rebuilt[differs] == committed[differs]) ++differs;
  EXPECT_TRUE(rebuilt == committed) << "rebuilt " << rebuilt.size() << " bytes, committed " << committed.size()
                                    << ", first difference at byte " << differs << SectionOf(committed, differs);
}

}  // namespace
