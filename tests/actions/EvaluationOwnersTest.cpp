// The recorder and the file scanner with a test paper, on the real engine
// with the packages the build puts beside the test programs (bin/resource):
// their end texts carry the scores a wrapper fed directly gives, the scan
// volume does not reach the engine, and the paper's parameter answers for
// missing papers and packages.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ActionTestSupport.h"
#include "RunProcess.h"
#include "api/ChunkAnalysis.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "workers/EvaluationEnd.h"
#include "workers/EvluationImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"
#include "workers/WorkerTestSupport.h"

namespace {

using namespace Corvane::SoundUtility;
using ActionTest::RunLog;
using AudioTest::LogCapture;
using Corvane::Base::StringToWString;
using Testing::WavImage;

constexpr size_t kBlock = 3200;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The committed reading's samples, cut to whole 100-ms blocks (a recording
// holds whole blocks only), and its sentence.
std::vector<uint8_t> ReadingPcm() {
  const std::vector<uint8_t> wav = ActionTest::ReadAll(AVU_HELDOUT_DATA_DIR "/correct-short.wav");
  const std::string bytes(wav.begin(), wav.end());
  const size_t at = bytes.find("data");
  if (at == std::string::npos) return {};
  std::vector<uint8_t> pcm(wav.begin() + static_cast<long>(at + 8), wav.end());
  pcm.resize(pcm.size() / kBlock * kBlock);
  return pcm;
}

// The line "text: ..." of the reading's description.
std::string ReadingText() {
  const std::vector<uint8_t> bytes = ActionTest::ReadAll(AVU_HELDOUT_DATA_DIR "/correct-short.txt");
  const std::string about = "\n" + std::string(bytes.begin(), bytes.end());
  const size_t at = about.find("\ntext: ");
  if (at == std::string::npos) return {};
  return about.substr(at + 7, about.find('\n', at + 1) - at - 7);
}

// The end text's evaluation keys as a wrapper fed the blocks directly
// gives them.
std::string DirectEnd(const std::string& paper, const std::vector<uint8_t>& pcm) {
  EvluationImpl wrapper;
  if (wrapper.doStart(paper) != 0) return "no start";
  int32_t readCode = static_cast<int32_t>(wrapper.Start());
  std::vector<char> chunk(kBlock);
  for (size_t at = 0; at < pcm.size() && readCode == 0; at += kBlock) {
    std::memcpy(chunk.data(), pcm.data() + at, kBlock);
    char* data = chunk.data();
    int len = static_cast<int>(kBlock);
    readCode = static_cast<int32_t>(wrapper.doWorking(&data, &len));
  }
  Corvane::Base::JsonParam text;
  AddEvaluationEnd(&wrapper, &readCode, &text);
  std::string out = Corvane::Base::WStringToString(text.ToText());
  return out.substr(1, out.size() - 2);  // without the braces
}

const std::regex kEvaluationEnd(
    "\"score\":\"nOralScore:[0-9]+,nCorrectScore:[0-9]+,nFluencyScore:[0-9]+,nRateScore:[0-9]+,"
    "nRhythmDtwScore:[0-9]+,nPitchDtwScore:[0-9]+,nRateDtwScore:[0-9]+\",\"read_code\":\"0x(0|8000000f)\"");

class EvaluationOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paper = devices.dir.path() + "/paper.txt";
    ASSERT_FALSE(ReadingText().empty());
    ASSERT_TRUE(ActionTest::WriteAll(paper, Bytes(ReadingText())));
    pcm = ReadingPcm();
    ASSERT_GE(pcm.size(), 10 * kBlock);
  }
  std::string Scan(ScanfileImpl& scanner, const std::vector<uint8_t>& samples, int zoom) {
    const std::string in = devices.dir.path() + "/scan" + std::to_string(++files) + ".wav";
    EXPECT_TRUE(ActionTest::WriteAll(in, WavImage(samples)));
    RunLog log;
    log.BindTo(scanner, false);
    scanner.SetZoom(zoom);
    EXPECT_TRUE(scanner.Start(nullptr, StringToWString(in), nullptr, nullptr));
    EXPECT_TRUE(log.WaitFor("end", 1, 600000));
    scanner.Stop();
    scanner.SetZoom(100);
    return log.EndText();
  }
  std::string SetPaper(SoundWorker& worker, const std::string& path) {
    return std::to_string(worker.SetParam(u"{\"paper_file\":\"" + StringToWString(path) + u"\"}"));
  }

  ActionTest::FakeDevices devices;
  std::string paper;
  std::vector<uint8_t> pcm;
  int files = 0;
};

// The scan's end text holds what the wrapper alone gives, at any scan
// volume (the engine gets the samples as read); a paper cleared with "0"
// leaves only the frame's key.
TEST_F(EvaluationOwnersTest, AScanEndsWithTheScoresOfTheSamplesAsRead) {
  const std::string direct = DirectEnd(paper, pcm);
  ASSERT_TRUE(std::regex_match(direct, kEvaluationEnd)) << direct;
  // The volume is seen by the engine: samples at 2 % score otherwise.
  std::vector<uint8_t> quiet = pcm;
  ApplyVolumePercent(reinterpret_cast<char*>(quiet.data()), static_cast<int>(quiet.size()), 2);
  EXPECT_NE(DirectEnd(paper, quiet), direct);
  ScanfileImpl scanner;
  ASSERT_EQ(SetPaper(scanner, paper), "0");
  for (int zoom : {100, 2}) {
    SCOPED_TRACE(zoom);
    EXPECT_EQ(Scan(scanner, pcm, zoom), "{" + direct + ",\"media_stop\":0}");
  }
  ASSERT_EQ(scanner.SetParam(u"{\"paper_file\":\"0\"}"), 0);
  EXPECT_EQ(Scan(scanner, pcm, 100), "{\"media_stop\":0}");
}

// Silence: the engine rejects, the seven scores are zero and still come.
TEST_F(EvaluationOwnersTest, ASilentScanIsRejectedWithSevenZeroScores) {
  ScanfileImpl scanner;
  ASSERT_EQ(SetPaper(scanner, paper), "0");
  EXPECT_EQ(Scan(scanner, std::vector<uint8_t>(30 * kBlock, 0), 100),
            "{\"score\":\"nOralScore:0,nCorrectScore:0,nFluencyScore:0,nRateScore:0,nRhythmDtwScore:0,"
            "nPitchDtwScore:0,nRateDtwScore:0\",\"read_code\":\"0x8000000f\",\"media_stop\":0}");
}

// The recorder feeds the engine the blocks it records: the same blocks
// captured give the same end text as the wrapper fed directly.
TEST_F(EvaluationOwnersTest, ARecordingEndsWithTheScoresOfItsBlocks) {
  const std::string direct = DirectEnd(paper, pcm);
  Corvane::Platform::FakeStreamScript script;
  script.captureData = pcm;
  devices.system->SetScript("default", script);
  auto recorder = std::make_unique<RecorderImpl>(devices.Choice());
  ASSERT_EQ(SetPaper(*recorder, paper), "0");
  RunLog log;
  log.BindTo(*recorder, true);
  int limit = static_cast<int>(pcm.size() / kBlock);
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(devices.dir.path() + "/rec.wav"), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end", 1, 600000));
  recorder->Stop();
  EXPECT_EQ(log.EndText(), "{\"time_len\":" + std::to_string(limit) + "," + direct + ",\"media_stop\":0}");
}

// A path that names no file: 1 with the owner's line (the wrapper is not
// asked), and the paper set before is gone.
TEST_F(EvaluationOwnersTest, AMissingPaperPathLeavesNoPaper) {
  LogCapture capture;
  ScanfileImpl scanner;
  ASSERT_EQ(SetPaper(scanner, paper), "0");
  const std::string missing = devices.dir.path() + "/no-paper.txt";
  EXPECT_EQ(SetPaper(scanner, missing), "1");
  const auto errors = capture.Texts(Corvane::Base::LOG_LVL_ERR);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "RecorderImpl SetParam failed, the file \"" + missing + "\" is not exists.");
  EXPECT_FALSE(capture.Has("Evluation paper file is not exist!"));
  std::u16string value = u"?";
  EXPECT_EQ(scanner.GetParam(u"paper_file", &value), 0);
  EXPECT_EQ(value, u"");
  EXPECT_EQ(Scan(scanner, pcm, 100), "{\"media_stop\":0}");
}

// The packages are looked for beside the host program: a copy of this test
// program in a folder without them (then with the acoustic package only)
// gets 0x8000000E for the paper, with the wrapper's line, and keeps no
// paper. The copy runs the case below in its own process.
TEST(EvaluationPackagesTest, APaperWithoutThePackagesBesideTheProgramIsRefused) {
  const char* child = std::getenv("AVU_EVAL_PACKAGES_CHILD");
  if (child != nullptr) GTEST_SKIP() << "the copy runs the other case";
  TempDir dir;
  const std::string exe = Corvane::Base::GetModuleFileNameString(nullptr);
  const std::string copy = dir.path() + "/program";
  std::filesystem::copy_file(exe, copy);
  ::setenv("AVU_EVAL_PACKAGES_CHILD", (Corvane::Base::GetModuleDirectory(nullptr) + "resource/").c_str(), 1);
  const ProcessResult r = RunProcess({copy, "--gtest_filter=EvaluationPackagesChild.*"}, dir.path());
  ::unsetenv("AVU_EVAL_PACKAGES_CHILD");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

TEST(EvaluationPackagesChild, MissingPackages) {
  const char* resources = std::getenv("AVU_EVAL_PACKAGES_CHILD");
  if (resources == nullptr) GTEST_SKIP() << "run by the case above in a copy of this program";
  const std::string folder = Corvane::Base::GetModuleDirectory(nullptr);
  TempDir dir;
  const std::string paper = dir.path() + "/paper.txt";
  ASSERT_TRUE(ActionTest::WriteAll(paper, Bytes("The cat sat.")));
  const std::string setPaper = "{\"paper_file\":\"" + paper + "\"}";
  const struct {
    const char* copyIn;  // a package copied beside the program first
    std::string line;
  } cases[] = {
      {nullptr, "\\resource\\qvORVU31_Model.qrf Not Existed! file=" + folder + "resource/qvORVU31_Model.qrf"},
      {"qvORVU31_Model.qrf",
       "\\resource\\qvORVU_TxtFE_EE.qrf Not Existed! file=" + folder + "resource/qvORVU_TxtFE_EE.qrf"},
  };
  ScanfileImpl scanner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.copyIn) {
      ::mkdir((folder + "resource").c_str(), 0755);
      std::filesystem::copy_file(std::string(resources) + c.copyIn, folder + "resource/" + c.copyIn);
    }
    LogCapture capture;
    EXPECT_EQ(scanner.SetParam(StringToWString(setPaper)), static_cast<int>(0x8000000Eu));
    const auto errors = capture.Texts(Corvane::Base::LOG_LVL_ERR);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], c.line);
    EXPECT_EQ(errors[1], "Evaluation->doStart failed.");
    std::u16string value = u"?";
    EXPECT_EQ(scanner.GetParam(u"paper_file", &value), 0);
    EXPECT_EQ(value, u"");
  }
}

}  // namespace
