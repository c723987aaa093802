// The audio checker with the real audio-quality engine and the models that
// the build puts into "resource/" beside this program, on fixtures of the
// verdict suite: what the end text holds for clean speech, for digital
// silence, and for a WAV head inside the data.
#include <gtest/gtest.h>

#include <string>

#include "CheckerTestSupport.h"

namespace {

using namespace checktest;

std::string Fixture(const std::string& name) { return std::string(AVU_AQCSUITE_DIR) + "/" + name; }

// The end text's "err_code" (the last one, as a reader of the text sees it).
int ErrCode(const std::string& text) {
  const size_t at = text.rfind("\"err_code\":");
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + 11));
}

class CheckerEngine : public ::testing::Test {
 protected:
  void SetUp() override { Corvane::Base::GetModulePaths().Init(nullptr, "avuKit"); }
  CheckRun Check(const std::string& name, const char16_t* checkModel) {
    AudiocheckerImpl checker;
    EXPECT_EQ(checker.SetParam(u"Audio_Check_Model", checkModel), 0);
    return RunChecker(checker, Fixture(name));
  }
};

// Clean speech passes every check under the construction defaults (Manual,
// Loose), with a key for every check slot.
TEST_F(CheckerEngine, CleanSpeechPassesWithEveryKey) {
  AudiocheckerImpl checker;
  const CheckRun run = RunChecker(checker, Fixture("base.wav"));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.begins, 1);
  EXPECT_EQ(run.timeLen, 44);  // 71756 samples
  EXPECT_EQ(run.endText.rfind("{\"agc_code\":1,", 0), 0u) << run.endText;
  for (const char* key : {"Aqc_NonSpeechErr", "Aqc_CutRateErr", "Aqc_VoiceLowErr", "Aqc_SpeechFrontCutErr",
                          "Aqc_SpeechEndCutErr", "Aqc_SnrLowErr", "Aqc_NonVoiceErr", "Aqc_FrametoZero"}) {
    EXPECT_NE(run.endText.find(std::string("\"") + key + "\":"), std::string::npos) << key << " in " << run.endText;
  }
  EXPECT_EQ(ErrCode(run.endText), 1000) << run.endText;
  EXPECT_NE(run.endText.find(",\"err_code\":1000,\"media_stop\":0}"), std::string::npos) << run.endText;
}

// Digital silence holds no speech under either check model.
TEST_F(CheckerEngine, DigitalSilenceIsNoSpeech) {
  for (const char16_t* model : {u"Audio_Check_Model_Manual", u"Audio_Check_Model_Machine"}) {
    SCOPED_TRACE(Corvane::Base::WStringToString(model));
    const CheckRun run = Check("silence.wav", model);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(ErrCode(run.endText), 1003) << run.endText;
  }
}

// The scanner hands the engine samples only, so the rate check fails only
// for a head inside the data: Machine puts 1001 first; Manual does not list
// it, and the base speech passes slot 9.
TEST_F(CheckerEngine, HeadInsideTheDataFailsTheRateCheck) {
  const CheckRun machine = Check("head8k.wav", u"Audio_Check_Model_Machine");
  ASSERT_TRUE(machine.started);
  EXPECT_EQ(ErrCode(machine.endText), 1001) << machine.endText;
  const CheckRun manual = Check("head8k.wav", u"Audio_Check_Model_Manual");
  ASSERT_TRUE(manual.started);
  EXPECT_EQ(ErrCode(manual.endText), 1000) << manual.endText;
}

}  // namespace
