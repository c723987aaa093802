// The application volumes on the fake backend: the percent scale, the
// choice of mixer and element, and the failures of each step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "TempDir.h"
#include "audio/MvxHelper.h"
#include "platform/FakeAudioSystem.h"

namespace {

using AudioTest::IniWithName;
using AudioTest::LogCapture;
using AudioTest::WriteFile;
using Corvane::Platform::AudioDirection;
using Corvane::Platform::AudioResult;
using Corvane::Platform::FakeAudioSystem;
using Corvane::Platform::FakeMixerElement;
using Corvane::Platform::FakeMixerScript;
using Corvane::Platform::FakeStreamScript;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::MvxHelper;

// Builds an element of one direction: capture is set to the opposite of playback. The left and
// right values are raw numbers in the element's own range, not percents, and are stored without a
// check against that range.
FakeMixerElement Element(const std::string& name, bool playback, long minValue, long maxValue, unsigned channels,
                         long left = 0, long right = 0) {
  FakeMixerElement e;
  e.name = name;
  e.playback = playback;
  e.capture = !playback;
  e.minValue = minValue;
  e.maxValue = maxValue;
  e.channels = channels;
  e.values[0] = left;
  e.values[1] = right;
  return e;
}

// A card with a stereo "Master", a mono "Capture", both of the given range.
FakeMixerScript Card(long maxValue, long minValue = 0) {
  FakeMixerScript card;
  card.elements = {Element("Master", true, minValue, maxValue, 2), Element("Capture", false, minValue, maxValue, 1)};
  return card;
}

// The fixture gives the fake two devices but a mixer script for "default" alone, so a test that
// goes to a device's own card must first add a script under that card's name. No ini file is
// written here; tests that choose a device write it before they build the helper. Value and
// SetValue go past the helper to the raw values in the fake.
class MvxHelperFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _iniPath = _dir.path() + "/avuKit.ini";
    _system->AddDevice(AudioDirection::kPlayback, {"Speakers", "speakers", "hw:CARD=Speakers"});
    _system->AddDevice(AudioDirection::kCapture, {"Headset Microphone", "headset", "hw:CARD=Headset"});
    _system->SetMixer("default", Card(65535));
  }
  MvxHelper Helper() { return MvxHelper(DeviceChoice(_system, _iniPath)); }
  long Value(const std::string& mixer, const std::string& element, int channel = 0) const {
    for (const auto& e : _system->Mixer(mixer).elements) {
      if (e.name == element) return e.values[channel];
    }
    // Lies below the lowest minimum used in these tests, -10239, so a missing element fails the
    // comparison and can't pass for a volume of 0.
    return -999999;
  }
  void SetValue(const std::string& mixer, const std::string& element, long left, long right) {
    FakeMixerScript script = _system->Mixer(mixer);
    for (auto& e : script.elements) {
      if (e.name == element) {
        e.values[0] = left;
        e.values[1] = right;
      }
    }
    _system->SetMixer(mixer, script);
  }

  TempDir _dir;
  std::string _iniPath;
  std::shared_ptr<FakeAudioSystem> _system = std::make_shared<FakeAudioSystem>();
};

// Percents are held to 0..100, scaled over the span and cut down to a whole step above the
// minimum. Half of 65535 is 32767.5 and gives 32767, 1 percent of 87 is 0.87 and gives 0, and 50
// in -6000..0 is 3000 steps above -6000, so -3000.
TEST(MvxHelperScale, PercentToValueTable) {
  const struct {
    int percent;
    long minValue, maxValue, expected;
  } cases[] = {
      {100, 0, 65535, 65535}, {50, 0, 65535, 32767}, {1, 0, 65535, 655},   {0, 0, 65535, 0},
      {150, 0, 65535, 65535}, {-5, 0, 65535, 0},     {100, 0, 87, 87},      {50, 0, 87, 43},
      {1, 0, 87, 0},          {100, 0, 65536, 65536}, {50, -6000, 0, -3000}, {150, -6000, 0, 0},
      {-5, -6000, 0, -6000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MvxHelper::PercentToValue(c.percent, c.minValue, c.maxValue), c.expected)
        << c.percent << " in " << c.minValue << ".." << c.maxValue;
  }
}

// The way back rounds up where PercentToValue cuts down, which makes the pair agree: 50 is stored
// as 32767, or 49.999 percent, and reads as 50 again. For the same reason 1 of 65535 reads as 1
// and not 0, and 1 of 87, at 1.15 percent, reads as 2.
TEST(MvxHelperScale, ValueToPercentTable) {
  const struct {
    long value, minValue, maxValue;
    int expected;
  } cases[] = {
      {65535, 0, 65535, 100}, {32767, 0, 65535, 50}, {1, 0, 65535, 1},     {0, 0, 65535, 0},
      {655, 0, 65535, 1},     {87, 0, 87, 100},      {43, 0, 87, 50},      {1, 0, 87, 2},
      {65536, 0, 65536, 100}, {65535, 0, 65536, 100}, {-3000, -6000, 0, 50}, {70000, 0, 65535, 100},
      {-1, 0, 65535, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MvxHelper::ValueToPercent(c.value, c.minValue, c.maxValue), c.expected)
        << c.value << " in " << c.minValue << ".." << c.maxValue;
  }
}

TEST(MvxHelperScale, NoPercentLeavesZeroTo100AtAnyRange) {
  const struct {
    long minValue, maxValue;
  } ranges[] = {{0, 1}, {0, 87}, {0, 100}, {0, 127}, {0, 65535}, {0, 65536}, {-10239, 0}, {-6000, 600}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.minValue) + ".." + std::to_string(r.maxValue));
    const long span = r.maxValue - r.minValue;
    // Wide ranges are walked in steps of 7 to keep the loop short. That can miss the maximum: 7 *
    // 9362 is 65534, so 65535 is not visited, and the maximum gets its own check after the loop.
    const long step = span > 20000 ? 7 : 1;
    for (long v = r.minValue; v <= r.maxValue; v += step) {
      const int percent = MvxHelper::ValueToPercent(v, r.minValue, r.maxValue);
      ASSERT_GE(percent, 0) << v;
      ASSERT_LE(percent, 100) << v;
    }
    EXPECT_EQ(MvxHelper::ValueToPercent(r.maxValue, r.minValue, r.maxValue), 100);
    for (int p = -10; p <= 110; ++p) {
      // A coarse range can't hold each percent, so the check on reading back is an upper bound and
      // not equality: in 0..1, 50 percent is cut down to 0 and reads as 0.
      const long v = MvxHelper::PercentToValue(p, r.minValue, r.maxValue);
      ASSERT_GE(v, r.minValue) << p;
      ASSERT_LE(v, r.maxValue) << p;
      // Reading back never gives more than was set.
      ASSERT_LE(MvxHelper::ValueToPercent(v, r.minValue, r.maxValue), std::clamp(p, 0, 100)) << p;
    }
  }
}

TEST_F(MvxHelperFakeTest, SetAndReadThePlaybackVolume) {
  MvxHelper helper = Helper();
  const struct {
    int set;
    long value;
    int reads;
  } cases[] = {{150, 65535, 100}, {-5, 0, 0}, {50, 32767, 50}, {1, 655, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_TRUE(helper.SetPlayVolume(-1, c.set));
    EXPECT_EQ(Value("default", "Master", 0), c.value);
    EXPECT_EQ(Value("default", "Master", 1), c.value);
    EXPECT_EQ(helper.GetPlayVolume(-1), c.reads);
  }
  // Puts the channels far apart to show how one number stands for two: GetPlayVolume gives 1, the
  // left channel's percent, not the mean of about 50, while the stereo call reports both.
  SetValue("default", "Master", 1, 65535);
  EXPECT_EQ(helper.GetPlayVolume(-1), 1);
  EXPECT_EQ(helper.GetPlayVolumeStereo(-1), u"{\"left\":\"1\",\"right\":\"100\"}");
}

TEST_F(MvxHelperFakeTest, StereoVolumesPerChannel) {
  MvxHelper helper = Helper();
  EXPECT_TRUE(helper.SetPlayVolumeStereo(-1, 50, 100));
  EXPECT_EQ(Value("default", "Master", 0), 32767);
  EXPECT_EQ(Value("default", "Master", 1), 65535);
  EXPECT_EQ(helper.GetPlayVolumeStereo(-1), u"{\"left\":\"50\",\"right\":\"100\"}");
  // A one-channel element takes the left value.
  FakeMixerScript mono;
  mono.elements = {Element("Master", true, 0, 65535, 1)};
  _system->SetMixer("default", mono);
  // 30 percent of 65535 is 19660.5, stored as 19660 and rounded up to 30 on reading. The 70 has no
  // channel to go to, and the read repeats the left value on the right.
  EXPECT_TRUE(helper.SetPlayVolumeStereo(-1, 30, 70));
  EXPECT_EQ(helper.GetPlayVolumeStereo(-1), u"{\"left\":\"30\",\"right\":\"30\"}");
}

TEST_F(MvxHelperFakeTest, SetAndReadTheRecordingVolume) {
  MvxHelper helper = Helper();
  EXPECT_TRUE(helper.SetRecVolume(-1, 150));
  EXPECT_EQ(Value("default", "Capture"), 65535);
  EXPECT_EQ(helper.GetRecVolume(-1), 100);
  EXPECT_TRUE(helper.SetRecVolume(-1, -5));
  EXPECT_EQ(Value("default", "Capture"), 0);
  SetValue("default", "Capture", 1, 0);
  EXPECT_EQ(helper.GetRecVolume(-1), 1);
}

TEST_F(MvxHelperFakeTest, ThePcmElementComesBeforeMaster) {
  FakeMixerScript card = Card(65535);
  // PCM is added behind Master, so the name decides and not the place in the list. The range of
  // 0..255 shows which element's scale was used.
  card.elements.push_back(Element("PCM", true, 0, 255, 2));
  _system->SetMixer("default", card);
  MvxHelper helper = Helper();
  EXPECT_TRUE(helper.SetPlayVolume(-1, 100));
  EXPECT_EQ(Value("default", "PCM"), 255);
  EXPECT_EQ(Value("default", "Master"), 0);
}

TEST_F(MvxHelperFakeTest, TheChosenDevicesCardIsTheMixer) {
  // The cards get different ranges, so 50 percent leaves a different mark on each: 43.5 cut to 43
  // on the speakers and 50 on the headset. The zeros on the default card then show that neither
  // call went there.
  _system->SetMixer("hw:CARD=Speakers", Card(87));
  _system->SetMixer("hw:CARD=Headset", Card(100));
  WriteFile(_iniPath, IniWithName("Headset|Speakers"));
  MvxHelper helper = Helper();
  // An identifier is an index into this list: 0 is the default mixer, then come the capture
  // device's card and the playback device's card. That's why the headset is 1 and the speakers are
  // 2 below.
  EXPECT_EQ(helper.MixerNames(), (std::vector<std::string>{"default", "hw:CARD=Headset", "hw:CARD=Speakers"}));
  int mixer = -2;
  EXPECT_TRUE(helper.GetRecHardWare(&mixer));
  EXPECT_EQ(mixer, 1);
  EXPECT_TRUE(helper.GetPlayHardWare(2, &mixer));
  EXPECT_EQ(mixer, 2);
  EXPECT_TRUE(helper.SetPlayVolume(-1, 50));
  EXPECT_TRUE(helper.SetRecVolume(-1, 50));
  EXPECT_EQ(Value("hw:CARD=Speakers", "Master"), 43);
  EXPECT_EQ(Value("hw:CARD=Headset", "Capture"), 50);
  EXPECT_EQ(Value("default", "Master"), 0);
  EXPECT_EQ(Value("default", "Capture"), 0);
}

TEST_F(MvxHelperFakeTest, AChosenDeviceWhoseMixerCannotBeOpened) {
  _system->AddDevice(AudioDirection::kCapture, {"Odd Mic", "odd", "hw:CARD=Odd"});
  WriteFile(_iniPath, IniWithName("Odd"));
  MvxHelper helper = Helper();
  int mixer = -2;
  EXPECT_TRUE(helper.GetRecHardWare(&mixer));
  // Finding the mixer succeeds although nothing is scripted for hw:CARD=Odd: the default is 0, the
  // headset's card 1 and this one 2. The failure comes with the open in SetRecVolume.
  EXPECT_EQ(mixer, 2);
  LogCapture log;
  EXPECT_FALSE(helper.SetRecVolume(-1, 50));
  EXPECT_EQ(log.Texts(Corvane::Base::LOG_LVL_ERR), std::vector<std::string>{"MvxHelper::SetRecVolume- mixerOpen failed"});
  EXPECT_EQ(Value("default", "Capture"), 0) << "the default mixer is not touched instead";
}

// The rows down to "reading fails" follow the order in which a read goes through its steps:
// device, mixer, element, range, value. The logged text tells how far the call came. A failed
// playback read gives an empty string, a failed recording read -1.
TEST_F(MvxHelperFakeTest, FailureTable) {
  const struct {
    const char* what;
    FakeMixerScript mixer;
    FakeStreamScript defaultDevice;
    bool playbackDevices;
    std::vector<std::string> playLog;
    int recResult;
    std::vector<std::string> recLog;
  } cases[] = {
      {"the default device cannot be opened", Card(65535), [] {
         FakeStreamScript s;
         s.openResult = AudioResult::kBadDevice;
         return s;
       }(),
       true, {"MvxHelper::GetPlayHardWare- waveOutOpen failed"}, -1,
       {"MvxHelper::GetRecHardWare- waveInOpen failed", "MvxHelper::GetRecVolume- Couldn't get the current RecDevs."}},
      {"the mixer cannot be opened", [] {
         FakeMixerScript m = Card(65535);
         m.openResult = AudioResult::kBadDevice;
         return m;
       }(),
       {}, true, {"MvxHelper::GetPlayVolumeStereo- mixerOpen failed"}, -1, {}},
      {"no elements", FakeMixerScript{}, {}, true, {"MvxHelper::DoPlayVolume- mixerGetLineInfo failed"}, -1,
       {"MvxHelper::DoRecVolume- mixerGetLineInfo failed", "MvxHelper::GetRecVolume failed."}},
      {"no range", [] {
         FakeMixerScript m = Card(65535);
         m.rangeResult = AudioResult::kFailed;
         return m;
       }(),
       {}, true, {"MvxHelper::DoPlayVolume- mixerGetLineControls failed"}, -1,
       {"MvxHelper::DoRecVolume- mixerGetLineControls failed", "MvxHelper::GetRecVolume failed."}},
      {"an empty range", Card(0), {}, true, {"MvxHelper::DoPlayVolume- mixerGetLineControls failed"}, -1,
       {"MvxHelper::DoRecVolume- mixerGetLineControls failed", "MvxHelper::GetRecVolume failed."}},
      {"reading fails", [] {
         FakeMixerScript m = Card(65535);
         m.getResult = AudioResult::kFailed;
         return m;
       }(),
       {}, true, {"MvxHelper::DoPlayVolume- mixerGetControlDetails failed"}, -1,
       {"MvxHelper::DoRecVolume- mixerGetControlDetails failed", "MvxHelper::GetRecVolume failed."}},
      {"no playback device", Card(65535), {}, false, {"MvxHelper::GetPlayHardWare- waveOutGetNumDevs == 0"}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh system for each row, since the fixture's has a playback device already and the last
    // row needs none. In that row the recording result of 0 is the raw value of Capture, not an
    // error.
    auto system = std::make_shared<FakeAudioSystem>();
    if (c.playbackDevices) system->AddDevice(AudioDirection::kPlayback, {"Speakers", "speakers", "default"});
    system->AddDevice(AudioDirection::kCapture, {"Mic", "mic", "default"});
    // Card(0) makes a range of 0..0, with no span to scale a percent over; the helper treats it
    // like a range that can't be read and logs the same line.
    system->SetMixer("default", c.mixer);
    system->SetScript("default", c.defaultDevice);
    MvxHelper helper(DeviceChoice(system, _iniPath));
    LogCapture log;
    EXPECT_EQ(helper.GetPlayVolumeStereo(-1), u"");
    EXPECT_EQ(log.Texts(Corvane::Base::LOG_LVL_ERR), c.playLog);
    log.Clear();
    EXPECT_EQ(helper.GetRecVolume(-1), c.recResult);
    EXPECT_EQ(log.Texts(Corvane::Base::LOG_LVL_ERR), c.recLog);
  }
}

TEST_F(MvxHelperFakeTest, SettingFailuresAreReported) {
  FakeMixerScript card = Card(65535);
  card.setResult = AudioResult::kFailed;
  _system->SetMixer("default", card);
  MvxHelper helper = Helper();
  LogCapture log;
  EXPECT_FALSE(helper.SetPlayVolume(-1, 50));
  EXPECT_FALSE(helper.SetPlayVolumeStereo(-1, 50, 60));
  EXPECT_FALSE(helper.SetRecVolume(-1, 50));
  // Three failing calls leave four lines, because recording reports twice: the step in DoRecVolume
  // and then the whole call in SetRecVolume. Playback logs the step alone.
  EXPECT_EQ(log.Texts(Corvane::Base::LOG_LVL_ERR), (std::vector<std::string>{
                                                       "MvxHelper::DoPlayVolume- mixerSetControlDetails failed",
                                                       "MvxHelper::DoPlayVolume- mixerSetControlDetails failed",
                                                       "MvxHelper::DoRecVolume- mixerSetControlDetails failed",
                                                       "MvxHelper::SetRecVolume failed.",
                                                   }));
}

TEST_F(MvxHelperFakeTest, ABusyDefaultDeviceStillHasItsVolume) {
  FakeStreamScript busy;
  // Busy differs from the bad device in FailureTable: there the failed open ends the call, here
  // the volume is still set and read.
  busy.openResult = AudioResult::kBusy;
  _system->SetScript("default", busy);
  MvxHelper helper = Helper();
  EXPECT_TRUE(helper.SetRecVolume(-1, 40));
  EXPECT_EQ(helper.GetRecVolume(-1), 40);
}

TEST_F(MvxHelperFakeTest, NoMicrophoneIsSaidButTheDefaultStillWorks) {
  // Starts from an empty system because the fixture's already has a headset. A missing capture
  // device is logged and the default mixer used, whereas FailureTable shows that a missing
  // playback device makes the call fail.
  auto system = std::make_shared<FakeAudioSystem>();
  system->AddDevice(AudioDirection::kPlayback, {"Speakers", "speakers", "default"});
  system->SetMixer("default", Card(65535));
  MvxHelper helper(DeviceChoice(system, _iniPath));
  LogCapture log;
  EXPECT_TRUE(helper.SetRecVolume(-1, 20));
  EXPECT_TRUE(log.Has("Microphone not Existed!\n"));
  EXPECT_EQ(helper.GetRecVolume(-1), 20);
}

TEST_F(MvxHelperFakeTest, AMixerIdentifierOutOfRangeFailsToOpen) {
  MvxHelper helper = Helper();
  LogCapture log;
  // The list holds three mixers, 0 to 2, so 7 names none of them. Three calls fail but two lines
  // are logged: GetRecVolume returns -1 without one, as it does in FailureTable when the mixer
  // can't be opened.
  EXPECT_FALSE(helper.SetPlayVolume(7, 50));
  EXPECT_EQ(helper.GetPlayVolume(7), -1);
  EXPECT_EQ(helper.GetRecVolume(7), -1);
  EXPECT_EQ(log.Texts(Corvane::Base::LOG_LVL_ERR), (std::vector<std::string>{
                                                       "MvxHelper::SetPlayVolume- mixerOpen failed",
                                                       "MvxHelper::GetPlayVolume- mixerOpen failed",
                                                   }));
}

}  // namespace
