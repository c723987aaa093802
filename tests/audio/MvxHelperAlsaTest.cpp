// The application volumes through real ALSA, on the test control plugin,
// whose values live in a state file ("left right capture").
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "TempDir.h"
#include "audio/MvxHelper.h"
#include "platform/AlsaAudioSystem.h"

namespace {

using AudioTest::IniWithName;
using AudioTest::LogCapture;
using AudioTest::ReadFile;
using AudioTest::ScopedEnv;
using AudioTest::WriteFile;
using Corvane::Platform::AlsaAudioSystem;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::MvxHelper;

// Each test prepares the state file, calls the helper with device -1 and checks the percentage
// returned or the text left in the file. AVU_TEST_CTL_STATE names that file and AVU_TEST_CTL_MAX
// sets the top of the range, and both must be in force before the call. The helper is built in
// SetUp, before the tests set these variables or write an ini file, so it has to pick up the
// current settings at each call. Percentages are cut down when stored and rounded up when read.
class MvxHelperAlsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _iniPath = _dir.path() + "/avuKit.ini";
    _state = _dir.path() + "/default.state";
    _helper = std::make_unique<MvxHelper>(DeviceChoice(AlsaAudioSystem::Shared(), _iniPath));
  }
  void SetState(long left, long right, long capture) {
    // A failed ASSERT leaves only this function, and the calling test runs on.
    ASSERT_TRUE(WriteFile(_state, std::to_string(left) + " " + std::to_string(right) + " " + std::to_string(capture)));
  }
  // The plugin ends its line with a newline and SetState does not, so it is stripped to make both
  // compare alike.
  std::string State() const {
    const auto bytes = ReadFile(_state);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  TempDir _dir;
  std::string _iniPath;
  std::string _state;
  std::unique_ptr<MvxHelper> _helper;
};

TEST_F(MvxHelperAlsaTest, VolumeTablesAtBothRanges) {
  ScopedEnv state("AVU_TEST_CTL_STATE", _state);
  // The percentage is first limited to 0..100, so 150 stores the maximum and -5 stores 0. Then the
  // fraction is cut: 50 percent of 87 is 43.5 and gives 43.
  const struct {
    long max;
    int set;
    const char* stored;
  } sets[] = {
      {65535, 150, "65535 65535 65535"}, {65535, -5, "0 0 0"},  {65535, 50, "32767 32767 32767"},
      {87, 150, "87 87 87"},             {87, -5, "0 0 0"},     {87, 50, "43 43 43"},
  };
  for (const auto& c : sets) {
    SCOPED_TRACE(std::to_string(c.max) + " set " + std::to_string(c.set));
    ScopedEnv max("AVU_TEST_CTL_MAX", std::to_string(c.max));
    // 7 is in none of the expected results, so a channel that was not written shows.
    SetState(7, 7, 7);
    // This call sets the first two numbers and the next one the third, so both are needed for the
    // expected text.
    EXPECT_TRUE(_helper->SetPlayVolume(-1, c.set));
    EXPECT_TRUE(_helper->SetRecVolume(-1, c.set));
    EXPECT_EQ(State(), c.stored);
  }
  // Reading rounds up: 1 of 87 is 1.15 percent and gives 2. That makes a stored 50 come back
  // whole, as 43 of 87 is 49.4 percent and reads as 50.
  const struct {
    long max;
    long value;
    int percent;
  } reads[] = {{65535, 1, 1}, {65535, 65535, 100}, {65535, 32767, 50}, {65535, 0, 0},
               {87, 1, 2},    {87, 87, 100},       {87, 43, 50},       {87, 0, 0}};
  for (const auto& c : reads) {
    SCOPED_TRACE(std::to_string(c.max) + " value " + std::to_string(c.value));
    ScopedEnv max("AVU_TEST_CTL_MAX", std::to_string(c.max));
    SetState(c.value, c.value, c.value);
    EXPECT_EQ(_helper->GetPlayVolume(-1), c.percent);
    EXPECT_EQ(_helper->GetRecVolume(-1), c.percent);
  }
}

TEST_F(MvxHelperAlsaTest, StereoVolumes) {
  ScopedEnv state("AVU_TEST_CTL_STATE", _state);
  SetState(32767, 65535, 0);
  EXPECT_EQ(_helper->GetPlayVolumeStereo(-1), u"{\"left\":\"50\",\"right\":\"100\"}");
  // 1 percent of 65535 is 655.35 and is stored as 655, while 200 is limited to 100. The capture
  // value stays 0.
  EXPECT_TRUE(_helper->SetPlayVolumeStereo(-1, 1, 200));
  EXPECT_EQ(State(), "655 65535 0");
}

TEST_F(MvxHelperAlsaTest, NoPercentAbove100AtAnyRange) {
  // The scale itself is swept value by value in the unit tests; here the
  // edges of each real range go through alsa-lib.
  ScopedEnv state("AVU_TEST_CTL_STATE", _state);
  for (long max : {87L, 65535L, 65536L}) {
    SCOPED_TRACE(max);
    ScopedEnv range("AVU_TEST_CTL_MAX", std::to_string(max));
    // Values close to the top are where rounding up could pass 100.
    for (long v : {0L, 1L, 2L, max / 3, max / 2, max - 2, max - 1, max}) {
      SetState(v, max, v);
      const int play = _helper->GetPlayVolume(-1);
      const int rec = _helper->GetRecVolume(-1);
      ASSERT_GE(play, 0) << v;
      ASSERT_LE(play, 100) << v;
      ASSERT_GE(rec, 0) << v;
      ASSERT_LE(rec, 100) << v;
      // Only the top value is pinned: 65534 of 65535 also rounds up to 100, so 100 does not prove
      // the maximum.
      if (v == max) {
        EXPECT_EQ(play, 100);
        EXPECT_EQ(rec, 100);
      }
    }
  }
}

TEST_F(MvxHelperAlsaTest, AMixerThatCannotBeOpenedGivesTheFailureValues) {
  // The null value unsets the variable, which leaves the control plugin without a state file.
  ScopedEnv state("AVU_TEST_CTL_STATE", nullptr);
  LogCapture log;
  EXPECT_EQ(_helper->GetPlayVolumeStereo(-1), u"");
  EXPECT_TRUE(log.Has("MvxHelper::GetPlayVolumeStereo- mixerOpen failed"));
  EXPECT_EQ(_helper->GetPlayVolume(-1), -1);
  EXPECT_EQ(_helper->GetRecVolume(-1), -1);
  EXPECT_FALSE(_helper->SetPlayVolume(-1, 10));
  EXPECT_FALSE(_helper->SetRecVolume(-1, 10));
}

TEST_F(MvxHelperAlsaTest, TheChosenHeadsetHasItsOwnControl) {
  const std::string headsetState = _dir.path() + "/headset.state";
  ScopedEnv state("AVU_TEST_CTL_STATE", _state);
  ScopedEnv headset("AVU_TEST_HEADSET_CTL_STATE", headsetState);
  // Three different values, so a change to any one of them shows at the end.
  SetState(1, 2, 3);
  // Written after the helper was built: the choice is made at the next call.
  ASSERT_TRUE(WriteFile(_iniPath, IniWithName("Headset")));
  EXPECT_TRUE(_helper->SetRecVolume(-1, 50));
  EXPECT_TRUE(_helper->SetPlayVolume(-1, 20));
  const auto bytes = ReadFile(headsetState);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "20 20 50\n") << "its range is 0..100";
  EXPECT_EQ(State(), "1 2 3") << "the default control is left alone";
  // The answer comes from the headset: the default control holds 3 of 65535, which would read as
  // 1.
  EXPECT_EQ(_helper->GetRecVolume(-1), 50);
}

}  // namespace
