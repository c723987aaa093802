// The device-choice rule on the fake backend: which device an ini value
// picks, and what the rule says while it chooses.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "TempDir.h"
#include "audio/DeviceChoice.h"
#include "base/PathUtil.h"
#include "platform/FakeAudioSystem.h"

namespace {

using AudioTest::IniWithName;
using AudioTest::LogCapture;
using AudioTest::WriteFile;
using Corvane::Base::LOG_LVL_DBG;
using Corvane::Base::LOG_LVL_WAN;
using Corvane::Platform::AudioDirection;
using Corvane::Platform::AudioDeviceInfo;
using Corvane::Platform::FakeAudioSystem;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::kWaveMapper;

// Each test puts capture devices into a fake system, writes a name list to a temporary ini file
// and checks what Select returns or logs. The list is split at the bars, and the parts are tried
// in order against the device names; the first part found in a name decides, and without a match
// the result is kWaveMapper with the "default" names. The Form argument governs what is logged on
// the way. Choice adds to the current _system, so devices pile up if it is called twice without a
// new one.
class DeviceChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _iniPath = _dir.path() + "/avuKit.ini";
  }
  // A choice over capture devices of these names; the ini file holds
  // `value` as its name list, or is missing.
  DeviceChoice Choice(const std::vector<std::string>& names, const std::optional<std::string>& value) {
    // The index goes into the other two names, so device 1 is "pcm1" and "mixer1" and a result can
    // be traced to its place.
    for (size_t i = 0; i < names.size(); ++i) {
      _system->AddDevice(AudioDirection::kCapture, {names[i], "pcm" + std::to_string(i), "mixer" + std::to_string(i)});
    }
    // Without a value the file is left as it is: one written earlier stays in use, which the test
    // of section and key relies on.
    if (value) {
      EXPECT_TRUE(WriteFile(_iniPath, IniWithName(*value)));
    }
    return DeviceChoice(_system, _iniPath);
  }

  TempDir _dir;
  std::string _iniPath;
  std::shared_ptr<FakeAudioSystem> _system = std::make_shared<FakeAudioSystem>();
};

TEST_F(DeviceChoiceTest, IniValueTable) {
  // With "Headset|USB", the part "Headset" is tried on both devices first and matches index 1, so
  // "USB", which would give index 0, is never reached.
  const std::vector<std::string> twoDevices = {"USB Audio Device", "Headset Microphone"};
  const struct {
    const char* what;
    std::vector<std::string> devices;
    std::optional<std::string> value;
    uint32_t expected;
  } cases[] = {
      {"the first part wins over the device order", twoDevices, "Headset|USB", 1},
      {"parts match case-sensitively", twoDevices, "usb", kWaveMapper},
      {"a single bar gives two empty parts", twoDevices, "|", kWaveMapper},
      {"an empty last part is skipped", twoDevices, "Headset|", 1},
      {"an empty first part is skipped", twoDevices, "|USB", 0},
      {"a part that matches nothing is passed over", twoDevices, "Speaker|Microphone", 1},
      {"a part matches anywhere in the name", twoDevices, "Audio Dev", 0},
      {"spaces belong to the part", twoDevices, "Device X", kWaveMapper},
      {"among devices matching one part the lowest index wins", {"Mic A", "Mic B"}, "Mic", 0},
      {"an empty value gives the default device", twoDevices, "", kWaveMapper},
      {"no ini file gives the default device", twoDevices, std::nullopt, kWaveMapper},
      {"no device gives the default device", {}, "USB", kWaveMapper},
      {"a name in the system code page", {"Micrófono USB", "耳机麦克风"}, "麦克风", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh system for each row, or the devices of earlier rows would come first and shift the
    // indices.
    _system = std::make_shared<FakeAudioSystem>();
    // The row without an ini file would otherwise read the value of the row before it.
    std::remove(_iniPath.c_str());
    const DeviceChoice choice = Choice(c.devices, c.value);
    const DeviceChoice::Selection selection = choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kPlayback);
    EXPECT_EQ(selection.deviceId, c.expected);
    if (c.expected == kWaveMapper) {
      // The fallback has names that can be opened but an empty display name, as no listed device
      // was chosen.
      EXPECT_EQ(selection.device.pcmName, "default");
      EXPECT_EQ(selection.device.mixerName, "default");
      EXPECT_EQ(selection.device.name, "");
    } else {
      EXPECT_EQ(selection.device.name, c.devices[c.expected]);
      EXPECT_EQ(selection.device.pcmName, "pcm" + std::to_string(c.expected));
    }
  }
}

TEST_F(DeviceChoiceTest, ReadsTheSectionAndKeyWithoutRegardToCase) {
  WriteFile(_iniPath, "[other]\nname=Headset\n[audio device name]\nNAME = Headset \n");
  const DeviceChoice choice = Choice({"USB Audio Device", "Headset Microphone"}, std::nullopt);
  // The blanks around the equals sign and at the end of the line are dropped, although blanks
  // inside a part count.
  EXPECT_EQ(choice.ReadNameList(), std::optional<std::string>("Headset"));
  EXPECT_EQ(choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer).deviceId, 1u);
}

TEST_F(DeviceChoiceTest, UsesAtMost1023UnitsOfTheValue) {
  // The part that would match begins at unit 1023, which no longer fits.
  const std::string value = std::string(1022, 'x') + "|Headset";
  const DeviceChoice choice = Choice({"Headset Microphone"}, value);
  // 1022 letters and the bar make 1023 units. What is left splits into a long part that matches
  // nothing and an empty one that is skipped.
  EXPECT_EQ(choice.ReadNameList()->size(), 1023u);
  EXPECT_EQ(choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer).deviceId, kWaveMapper);
  // One unit shorter and the part's first letter still fits: "H" matches.
  WriteFile(_iniPath, IniWithName(std::string(1021, 'x') + "|Headset"));
  // The same choice object sees the rewritten file: 1021 letters, the bar and "H" make 1023 units.
  EXPECT_EQ(choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer).deviceId, 0u);
}

TEST_F(DeviceChoiceTest, SplitKeepsEveryPartInOrder) {
  // Empty parts are kept here and skipped only during selection. The number of parts is the number
  // of bars plus one: four bars give five parts.
  EXPECT_EQ(DeviceChoice::SplitNameParts("a|b c||d|"), (std::vector<std::string>{"a", "b c", "", "d", ""}));
  EXPECT_EQ(DeviceChoice::SplitNameParts(""), (std::vector<std::string>{""}));
  EXPECT_EQ(DeviceChoice::SplitNameParts("|"), (std::vector<std::string>{"", ""}));
}

TEST_F(DeviceChoiceTest, TheCaptureFormLogsTheDeviceList) {
  LogCapture log;
  const DeviceChoice choice = Choice({"USB Audio Device", "Headset Microphone"}, "Headset");
  EXPECT_EQ(choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kCapture).deviceId, 1u);
  // The comparison is exact: one count line, then two passes over two devices, five lines in all
  // at this level.
  EXPECT_EQ(log.Texts(LOG_LVL_WAN), (std::vector<std::string>{
                                        "nDevCnt = 2",
                                        "wavecap.szPname = USB Audio Device",
                                        "wavecap.szPname = Headset Microphone",
                                        "struWaveInCap.szPname = USB Audio Device",
                                        "struWaveInCap.szPname = Headset Microphone",
                                    }));
  // Without this the lines of the capture form would still be there for the check below.
  log.Clear();
  choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kPlayback);
  // The playback form writes nothing at any level when the ini value is present.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DeviceChoiceTest, AMissingValueIsSaidOnlyWhenThereAreDevices) {
  LogCapture log;
  const std::string message = "读取avuKit.ini失败";
  // Shares _system with the second choice below, so it has to select before a device is added
  // there.
  DeviceChoice noDevices = Choice({}, std::nullopt);
  noDevices.Select(AudioDirection::kCapture, DeviceChoice::Form::kCapture);
  EXPECT_FALSE(log.Has(message)) << "the ini is not read without devices";

  const DeviceChoice choice = Choice({"USB Audio Device"}, std::nullopt);
  choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer);
  EXPECT_FALSE(log.Has(message)) << "the mixer form says nothing";
  choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kPlayback);
  // Exactly one line: this also shows that the two earlier selections added none at this level.
  EXPECT_EQ(log.Texts(LOG_LVL_DBG), std::vector<std::string>{message});
}

TEST_F(DeviceChoiceTest, AnEditedIniTakesEffectAtTheNextChoice) {
  const DeviceChoice choice = Choice({"USB Audio Device", "Headset Microphone"}, "USB");
  // The choice is built once and stays const, so the second result can change only if Select reads
  // the file each time.
  EXPECT_EQ(choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer).deviceId, 0u);
  WriteFile(_iniPath, IniWithName("Headset"));
  EXPECT_EQ(choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer).deviceId, 1u);
}

TEST(DeviceChoiceDefault, TheIniLiesInTheResourceFolderBesideTheHost) {
  // The parts are joined without a slash, so the module directory must end with its own separator.
  EXPECT_EQ(DeviceChoice::DefaultIniPath(), Corvane::Base::GetModuleDirectory() + "resource/avuKit.ini");
}

}  // namespace
