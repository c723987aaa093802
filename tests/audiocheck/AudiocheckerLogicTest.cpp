// The audio checker's own logic, with a recording double in place of the
// audio-quality engine: the verdict keys and the winning code of each check
// model, how the captured audio is written to the engine, the failures
// before and after the verdict, the model files, the selections.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CheckerTestSupport.h"
#include "api/LogCapture.h"
#include "workers/SoundWorker.h"

namespace {

using namespace checktest;
using Corvane::SoundUtility::Testing::MonoPcm;
using Corvane::SoundUtility::Testing::SpeechLikePcm;
using Corvane::SoundUtility::Testing::WavImage;
using Corvane::SoundUtility::Testing::WriteFileBytes;

constexpr char kFailedText[] = "{\"err_code\":39169,\"media_stop\":0}";

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return avutest::LogCapture::Contains(lines, line);
}

// The items of a result in which the checks of `failed` failed: slots 3 to
// 10 always report (code 1000 when passed); the rate and length checks
// (slots 1 and 2) only when they failed. Values are zero but slot 3's 7.
std::vector<Engines::AqcResultItem> ResultWith(const std::vector<int32_t>& failed, bool withSlot8 = true) {
  std::vector<Engines::AqcResultItem> items;
  auto failedCode = [&](int32_t slot) {
    for (int32_t code : failed) {
      if (code == 1000 + slot) return code;
    }
    return 1000;
  };
  for (int32_t slot = 1; slot <= 10; ++slot) {
    const int32_t code = failedCode(slot);
    if (slot <= 2 && code == 1000) continue;
    if (slot == 8 && !withSlot8) continue;
    items.push_back(Item(slot, code, slot == 3 ? 7 : 0));
  }
  return items;
}

class CheckerLogic : public ::testing::Test {
 protected:
  // A file of `pcm` in the host folder.
  std::string File(const Bytes& pcm, uint16_t channels = 1, const std::string& name = "in.wav") {
    const std::string path = host.Path(name);
    EXPECT_TRUE(WriteFileBytes(path, WavImage(pcm, channels)));
    return path;
  }
  CheckRun Run(const Bytes& pcm, const std::function<void()>& onData = nullptr) {
    return RunChecker(checker, File(pcm), onData);
  }

  HostFolder host;
  avutest::LogCapture log;
  RecordingChecker checker;
};

// The end text: every reported slot's key in the engine's order, then the
// winner; "Aqc_SnrLowErr" -1000 when no item set it, "err_code" 1000 when
// no code of the model's order matched, in this key order.
TEST_F(CheckerLogic, EndTextOfAResult) {
  const struct {
    const char* name;
    std::vector<Engines::AqcResultItem> items;
    const char* expected;
  } cases[] = {
      {"every key; 1004 and 1009 failed under Manual",
       {Item(3, 1000, 12), Item(4, 1004, 3, 1250), Item(5, 1000, 70), Item(6, 1000, 1), Item(7, 1000, 2),
        Item(8, 1000, 2, 2530), Item(9, 1009, 40), Item(10, 1000, 5)},
       "{\"agc_code\":1,\"Aqc_NonSpeechErr\":12,\"Aqc_CutRateErr\":12.5,\"Aqc_VoiceLowErr\":70,"
       "\"Aqc_SpeechFrontCutErr\":1,\"Aqc_SpeechEndCutErr\":2,\"Aqc_SnrLowErr\":25.3,\"Aqc_NonVoiceErr\":40,"
       "\"Aqc_FrametoZero\":5,\"err_code\":1009,\"media_stop\":0}"},
      {"all passed",
       {Item(3, 1000), Item(4, 1000, 0, 5), Item(5, 1000), Item(6, 1000), Item(7, 1000), Item(8, 1000, 0, -150),
        Item(9, 1000), Item(10, 1000)},
       "{\"agc_code\":1,\"Aqc_NonSpeechErr\":0,\"Aqc_CutRateErr\":0.05,\"Aqc_VoiceLowErr\":0,"
       "\"Aqc_SpeechFrontCutErr\":0,\"Aqc_SpeechEndCutErr\":0,\"Aqc_SnrLowErr\":-1.5,\"Aqc_NonVoiceErr\":0,"
       "\"Aqc_FrametoZero\":0,\"err_code\":1000,\"media_stop\":0}"},
      {"no slot 8, a code matched",
       {Item(2, 1002, 9), Item(3, 1003, 99)},
       "{\"agc_code\":1,\"Aqc_NonSpeechErr\":99,\"err_code\":1003,\"Aqc_SnrLowErr\":-1000,\"media_stop\":0}"},
      {"no slot 8, nothing matched",
       {Item(3, 1000, 4)},
       "{\"agc_code\":1,\"Aqc_NonSpeechErr\":4,\"Aqc_SnrLowErr\":-1000,\"err_code\":1000,\"media_stop\":0}"},
      {"the rate item alone: no key, and Manual lists no 1001",
       {Item(1, 1001, 8000)},
       "{\"agc_code\":1,\"Aqc_SnrLowErr\":-1000,\"err_code\":1000,\"media_stop\":0}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    checker.items = c.items;
    const CheckRun run = Run(MonoPcm(3));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.endText, c.expected);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Has(lines, "W4 pResult->nCnt " + std::to_string(c.items.size())));
  }
}

// The winner is the first code of the model's order that an item carries.
TEST_F(CheckerLogic, WinningCodeOfEachCheckModel) {
  const struct {
    const char16_t* model;
    std::vector<int32_t> failed;
    int32_t expected;
  } cases[] = {
      {u"Audio_Check_Model_Manual", {1004, 1009}, 1009},
      {u"Audio_Check_Model_Machine", {1002, 1003}, 1003},
      {u"Audio_Check_Model_Manual", {}, 1000},
      {u"Audio_Check_Model_Machine", {}, 1000},
      {u"Audio_Check_Model_Manual", {1002, 1010}, 1010},
      {u"Audio_Check_Model_Machine", {1002, 1010}, 1002},
      {u"Audio_Check_Model_Manual", {1005, 1008}, 1005},
      {u"Audio_Check_Model_Machine", {1005, 1008}, 1008},
      {u"Audio_Check_Model_Manual", {1006, 1007}, 1006},
      {u"Audio_Check_Model_Machine", {1007, 1006}, 1006},
      {u"Audio_Check_Model_Manual", {1002}, 1002},
      {u"Audio_Check_Model_Machine", {1001}, 1001},
      {u"Audio_Check_Model_Manual", {1001}, 1000},
      {u"Audio_Check_Model_Machine", {1004, 1010, 1009}, 1009},
      {u"Audio_Check_Model_Manual", {1004, 1010, 1008}, 1008},
  };
  for (const auto& c : cases) {
    const std::string model = Corvane::Base::WStringToString(c.model);
    SCOPED_TRACE(model + " failed " + ::testing::PrintToString(c.failed));
    ASSERT_EQ(checker.SetParam(u"Audio_Check_Model", c.model), 0);
    checker.items = ResultWith(c.failed);
    const CheckRun run = Run(MonoPcm(3));
    ASSERT_TRUE(run.started);
    EXPECT_NE(run.endText.find(",\"err_code\":" + std::to_string(c.expected) + ","), std::string::npos)
        << run.endText;
    EXPECT_EQ(run.endText.find("err_code"), run.endText.rfind("err_code")) << run.endText;
  }
}

// The whole buffer of run length x 3200 bytes goes to the engine in pieces
// of 3200 bytes, the first "first", the last "last" (also when it is the
// only one), the others "more"; audio beyond the run length is cut.
TEST_F(CheckerLogic, PiecesWrittenToTheEngine) {
  const struct {
    size_t samples;
    int timeLen;
  } cases[] = {{40000, 25}, {40800, 25}, {1600, 1}, {3200, 2}, {4700, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples");
    checker.items = ResultWith({});
    checker.writes.clear();
    checker.written.clear();
    const Bytes pcm = SpeechLikePcm(c.samples, 3);
    const CheckRun run = Run(pcm);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.timeLen, c.timeLen);
    ASSERT_EQ(checker.writes.size(), static_cast<size_t>(c.timeLen));
    for (size_t i = 0; i < checker.writes.size(); ++i) {
      const int32_t status = i + 1 == checker.writes.size() ? 2 : (i == 0 ? 0 : 1);
      EXPECT_EQ(checker.writes[i].status, status) << "piece " << i;
      EXPECT_EQ(checker.writes[i].bytes, 3200) << "piece " << i;
    }
    EXPECT_EQ(checker.written, Bytes(pcm.begin(), pcm.begin() + 3200 * c.timeLen));
    EXPECT_NE(run.endText.find("\"err_code\":1000,"), std::string::npos) << run.endText;
  }
}

// A run stopped after its first chunk still judges its buffer: the audio it
// read, then zeros up to the run length.
TEST_F(CheckerLogic, StoppedRunLeavesZerosAfterItsAudio) {
  checker.items = ResultWith({});
  const Bytes pcm = MonoPcm(6);
  const CheckRun run = Run(pcm, [this] { EXPECT_TRUE(checker.Stop()); });
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.dataNotices, 1);
  ASSERT_EQ(checker.written.size(), pcm.size());
  EXPECT_EQ(Bytes(checker.written.begin(), checker.written.begin() + 3200), Bytes(pcm.begin(), pcm.begin() + 3200));
  EXPECT_EQ(Bytes(checker.written.begin() + 3200, checker.written.end()), Bytes(pcm.size() - 3200, 0));
  EXPECT_NE(run.endText.find("\"err_code\":1000,\"media_stop\":1}"), std::string::npos) << run.endText;
}

// The calls of a check that runs through: the model list in the engine's
// order with the files' sizes, the selected preset, the rate set before the
// start, everything released.
TEST_F(CheckerLogic, EngineCallsOfACheck) {
  checker.items = ResultWith({});
  ASSERT_TRUE(Run(MonoPcm(4)).started);
  const std::vector<std::string> expected = {"initialize", "create", "setparam", "start", "write",
                                             "result", "stop", "destroy", "uninitialize"};
  EXPECT_EQ(checker.calls, expected);
  ASSERT_EQ(checker.modelSizes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(checker.modelSizes[i], std::filesystem::file_size(host.Path("resource/") + kModelFiles[i]))
        << kModelFiles[i];
  }
  EXPECT_EQ(checker.setKey, "aqc_sample_rate");
  EXPECT_EQ(checker.setValue, "16000");
  // The construction default is the loose set: 55, 10 and 120.
  EXPECT_NE(checker.config.find("aqc_min_speech_energy = 55,"), std::string::npos);
  EXPECT_NE(checker.config.find("aqc_max_cut_rate = 10,"), std::string::npos);
  EXPECT_NE(checker.config.find("aqc_min_snr = 120,"), std::string::npos);
  const struct {
    const char16_t* value;
    const char* energy;
    const char* cut;
    const char* snr;
  } presets[] = {{u"Audio_Threshold_Model_Strict", "65", "2", "170"},
                 {u"Audio_Threshold_Model_Moderate", "60", "5", "150"},
                 {u"Audio_Threshold_Model_Loose", "55", "10", "120"}};
  for (const auto& p : presets) {
    ASSERT_EQ(checker.SetParam(u"Audio_Threshold_Model", p.value), 0);
    ASSERT_TRUE(Run(MonoPcm(2)).started);
    SCOPED_TRACE(checker.config);
    EXPECT_NE(checker.config.find(std::string("aqc_min_speech_energy = ") + p.energy + ","), std::string::npos);
    EXPECT_NE(checker.config.find(std::string("aqc_max_cut_rate = ") + p.cut + ","), std::string::npos);
    EXPECT_NE(checker.config.find(std::string("aqc_min_snr = ") + p.snr + ","), std::string::npos);
  }
}

// A failure before the verdict: the run ends with the frame's error code,
// the ERR line names the call, and what was made before it is released.
TEST_F(CheckerLogic, FailuresBeforeTheVerdict) {
  const struct {
    const char* name;
    int32_t RecordingChecker::*answer;
    int32_t code;
    bool noItems;
    const char* line;
    std::vector<std::string> calls;
    size_t writes;
  } cases[] = {
      {"initialize", &RecordingChecker::initAnswer, 7, false, "W2 AQCInitialize failed! nRet = 7", {"initialize"}, 0},
      {"create", &RecordingChecker::createAnswer, 7, false, "W2 AQCCreateInstance failed!7",
       {"initialize", "create", "uninitialize"}, 0},
      {"set rate", &RecordingChecker::setAnswer, 332, false, "W2 AQCSetParam aqc_sample_rate failed! 332",
       {"initialize", "create", "setparam", "destroy", "uninitialize"}, 0},
      {"start", &RecordingChecker::startAnswer, 7, false, "W2 AQCStart failed! 7",
       {"initialize", "create", "setparam", "start", "destroy", "uninitialize"}, 0},
      {"write", &RecordingChecker::writeAnswer, 4, false, "W2 AQCAudioWrite failed! 4",
       {"initialize", "create", "setparam", "start", "write", "stop", "destroy", "uninitialize"}, 1},
      {"result", &RecordingChecker::resultAnswer, 331, false, "W2 AQCGetResult failed! 331",
       {"initialize", "create", "setparam", "start", "write", "result", "stop", "destroy", "uninitialize"}, 5},
      {"no items", &RecordingChecker::resultAnswer, 0, true, "W2 AQCGetResult failed! 0",
       {"initialize", "create", "setparam", "start", "write", "result", "stop", "destroy", "uninitialize"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingChecker failing;
    failing.*(c.answer) = c.code;
    if (!c.noItems) failing.items = ResultWith({});
    const CheckRun run = RunChecker(failing, File(MonoPcm(5)));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.endText, kFailedText);
    EXPECT_EQ(failing.calls, c.calls);
    EXPECT_EQ(failing.writes.size(), c.writes);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Has(lines, c.line)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "W2 SoundWorker::run_work - doWorkEnd failed！"));
  }
}

// The release after the verdict fails at every step: the verdict's code
// stays, each failure is logged, and the instance is destroyed once more so
// that it is freed.
TEST_F(CheckerLogic, ReleaseFailuresKeepTheVerdict) {
  checker.items = ResultWith({1004, 1009});
  checker.stopAnswer = 331;
  checker.destroyAnswer = 3;
  checker.uninitAnswer = 3;
  const CheckRun run = Run(MonoPcm(5));
  ASSERT_TRUE(run.started);
  EXPECT_NE(run.endText.find(",\"err_code\":1009,"), std::string::npos) << run.endText;
  EXPECT_EQ(run.endText.find("39169"), std::string::npos) << run.endText;
  const std::vector<std::string> expected = {"initialize", "create", "setparam", "start", "write", "result",
                                             "stop", "destroy", "destroy", "uninitialize"};
  EXPECT_EQ(checker.calls, expected);
  const std::vector<std::string> lines = log.Take();
  EXPECT_TRUE(Has(lines, "W2 AQCStop failed! 331"));
  EXPECT_TRUE(Has(lines, "W2 AQCDestoryInstance failed! 3"));
  EXPECT_TRUE(Has(lines, "W2 AQCUninitialize failed! 3"));
  EXPECT_FALSE(Has(lines, "W2 SoundWorker::run_work - doWorkEnd failed！"));
}

// A model file that is missing (or cannot be read) stops the check before
// the engine is touched.
TEST_F(CheckerLogic, ModelFilesMissingOrUnreadable) {
  for (const char* name : kModelFiles) {
    SCOPED_TRACE(name);
    HostFolder without(name);
    RecordingChecker lacking;
    lacking.items = ResultWith({});
    const CheckRun run = RunChecker(lacking, File(MonoPcm(3)));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.endText, kFailedText);
    EXPECT_TRUE(lacking.calls.empty()) << ::testing::PrintToString(lacking.calls);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Has(lines, "W2 AudiocheckerImpl::doWordEnd " + without.Folder() + "resource/" + name +
                               " Not Existed! file=" + without.Folder()))
        << ::testing::PrintToString(lines);
  }
  // An empty file is there, but no model can be read from it.
  HostFolder emptySvm("svmmodel.bin");
  ASSERT_TRUE(WriteFileBytes(emptySvm.Path("resource/svmmodel.bin"), {}));
  const CheckRun run = Run(MonoPcm(3));
  EXPECT_EQ(run.endText, kFailedText);
  EXPECT_TRUE(checker.calls.empty());
  EXPECT_TRUE(Has(log.Take(), "W2 GetModel failed! file = " + emptySvm.Path("resource/svmmodel.bin")));
}

// A run shorter than a tenth of a second leaves nothing to check: the end
// text is the scanner's alone, and the engine is not touched.
TEST_F(CheckerLogic, NothingToCheckInAnEmptyRun) {
  checker.items = ResultWith({1003});
  const CheckRun run = Run(SpeechLikePcm(800, 2));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.timeLen, 0);
  EXPECT_EQ(run.endText, "{\"media_stop\":0}");
  EXPECT_TRUE(checker.calls.empty());
}

// A stereo file cannot be judged as mono: its start fails.
TEST_F(CheckerLogic, StereoFileFailsTheStart) {
  checker.items = ResultWith({});
  const CheckRun run = RunChecker(checker, File(SpeechLikePcm(9600, 4), 2, "stereo.wav"));
  EXPECT_FALSE(run.started);
  EXPECT_TRUE(checker.calls.empty());
  EXPECT_TRUE(Has(log.Take(), "W2 AudiocheckerImpl::doStart - the sound has 2 channels; only mono sound is checked"));
  // The checker is not harmed by it.
  EXPECT_TRUE(Run(MonoPcm(2)).started);
  EXPECT_EQ(checker.writes.size(), 2u);
}

TEST_F(CheckerLogic, SelectionsSetAndRead) {
  const struct {
    const char16_t* key;
    const char16_t* value;
    int result;
    const char* line;  // ERR line, or empty
  } cases[] = {
      {u"Audio_Threshold_Model", u"Audio_Check_Model_Manual", 1,
       "W2 The values Audio_Check_Model_Manual is invalid"},
      {u"Audio_Check_Model", u"Audio_Threshold_Model_Loose", 1,
       "W2 The values Audio_Threshold_Model_Loose is invalid"},
      {u"Audio_Check_Model", u"audio_check_model_machine", 1, "W2 The values audio_check_model_machine is invalid"},
      {u"Audio_Threshold_Model", u"", 1, "W2 The values  is invalid"},
      {u"Audio_Check_Model", u"Audio_Check_Model_Machine", 0, ""},
      {u"Audio_Threshold_Model", u"Audio_Threshold_Model_Strict", 0, ""},
      {u"Audio_Threshold_Model", u"Audio_Threshold_Model_Moderate", 0, ""},
      {u"Audio_Check_Model", u"Audio_Check_Model_Manual", 0, ""},
      {u"audio_check_model", u"Audio_Check_Model_Machine", 1, ""},
      {u"Reject_Threshold_Model", u"Audio_Threshold_Model_Strict", 1, ""},
  };
  std::u16string checkModel = u"Audio_Check_Model_Manual";
  std::u16string thresholdModel = u"Audio_Threshold_Model_Loose";
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(std::u16string(c.key) + u" = " + c.value));
    EXPECT_EQ(checker.SetParam(c.key, c.value), c.result);
    if (c.result == 0) (std::u16string(c.key) == u"Audio_Check_Model" ? checkModel : thresholdModel) = c.value;
    const std::vector<std::string> lines = log.Take();
    if (*c.line) {
      EXPECT_TRUE(Has(lines, c.line)) << ::testing::PrintToString(lines);
    } else {
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    }
    std::u16string text = u"untouched";
    EXPECT_EQ(checker.GetParam(u"Audio_Check_Model", &text), 0);
    EXPECT_EQ(text, checkModel);
    EXPECT_EQ(checker.GetParam(u"Audio_Threshold_Model", &text), 0);
    EXPECT_EQ(text, thresholdModel);
  }
  std::u16string text = u"untouched";
  EXPECT_EQ(checker.GetParam(u"audio_check_model", &text), 1);
  EXPECT_EQ(checker.GetParam(u"paper_file", &text), 1);
  EXPECT_EQ(text, u"untouched");
}

// While the run works, a threshold set comes with the warning and is still
// used by this run's check, whose selections are read once at the scan's
// end: a check model chosen during the check waits for the next run.
TEST_F(CheckerLogic, SelectionsDuringARun) {
  checker.items = ResultWith({1002, 1010});
  checker.onFirstWrite = [this] { EXPECT_EQ(checker.SetParam(u"Audio_Check_Model", u"Audio_Check_Model_Machine"), 0); };
  const CheckRun run = Run(MonoPcm(3), [this] {
    EXPECT_EQ(checker.SetParam(u"Audio_Threshold_Model", u"Audio_Threshold_Model_Strict"), 0);
  });
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(Has(log.Take(), "W4 AudioChecking...设置将在下次调用时生效!"));
  EXPECT_NE(checker.config.find("aqc_min_speech_energy = 65,"), std::string::npos);
  EXPECT_NE(run.endText.find(",\"err_code\":1010,"), std::string::npos) << run.endText;  // Manual's order
  checker.onFirstWrite = nullptr;
  const CheckRun next = Run(MonoPcm(3));
  EXPECT_NE(next.endText.find(",\"err_code\":1002,"), std::string::npos) << next.endText;  // Machine's
  // Outside a run no warning comes.
  EXPECT_EQ(checker.SetParam(u"Audio_Threshold_Model", u"Audio_Threshold_Model_Loose"), 0);
  EXPECT_FALSE(Has(log.Take(), "W4 AudioChecking...设置将在下次调用时生效!"));
}

// The host changes both selections while checks run: each check takes one
// check model as a whole (never a mix of the two lists) and one preset.
TEST_F(CheckerLogic, SelectionsChangedWhileChecksRun) {
  checker.items = ResultWith({1002, 1010});
  std::atomic<bool> running{true};
  std::thread host([&] {
    for (uint32_t i = 0; running; ++i) {
      checker.SetParam(u"Audio_Check_Model", i % 2 ? u"Audio_Check_Model_Machine" : u"Audio_Check_Model_Manual");
      checker.SetParam(u"Audio_Threshold_Model",
                       i % 2 ? u"Audio_Threshold_Model_Strict" : u"Audio_Threshold_Model_Moderate");
      std::u16string text;
      checker.GetParam(u"Audio_Check_Model", &text);
    }
  });
  for (int i = 0; i < 6; ++i) {
    const CheckRun run = Run(MonoPcm(2));
    ASSERT_TRUE(run.started);
    const bool manual = run.endText.find(",\"err_code\":1010,") != std::string::npos;
    const bool machine = run.endText.find(",\"err_code\":1002,") != std::string::npos;
    EXPECT_TRUE(manual != machine) << run.endText;
    EXPECT_TRUE(checker.config.find("aqc_min_speech_energy = 65,") != std::string::npos ||
                checker.config.find("aqc_min_speech_energy = 60,") != std::string::npos ||
                checker.config.find("aqc_min_speech_energy = 55,") != std::string::npos);
  }
  running = false;
  host.join();
}

}  // namespace
