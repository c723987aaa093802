// The gain control's recording volume on the platform mixer: gear values
// reach the element on the raw 0..65535 scale, never through percent.
#include <gtest/gtest.h>

#include <memory>

#include "TempDir.h"
#include "api/LogCapture.h"
#include "audio/AgcGearTable.h"
#include "audio/MixerRecordVolume.h"
#include "platform/FakeAudioSystem.h"

using namespace Corvane::SoundUtility;
using Corvane::Platform::AudioDirection;
using Corvane::Platform::FakeAudioSystem;
using Corvane::Platform::FakeMixerElement;
using Corvane::Platform::FakeMixerScript;

namespace {

// The table runs plain proportion between 0..65535 and the element's range, with fractions like
// 9.57 going up to 10. Levels outside the scale are clamped first: 70000 on 0..100 gives 100, and
// -4 gives 0.
TEST(MixerRecordVolume, LevelsAndValues) {
  const struct {
    int32_t level;
    long minValue;
    long maxValue;
    long value;
  } cases[] = {
      {7208, 0, 65535, 7208},   {17039, 0, 65535, 17039}, {65535, 0, 65535, 65535}, {0, 0, 65535, 0},
      {7208, 0, 87, 10},        {17039, 0, 87, 23},       {26869, 0, 87, 36},       {65535, 0, 87, 87},
      {32768, 0, 65536, 32769}, {65535, 0, 65536, 65536}, {5200, -6400, 0, -5892},  {70000, 0, 100, 100},
      {-4, 0, 100, 0},
  };
  // Two rows are easy to break. 5200 on -6400..0 is about 508 steps above the minimum, hence
  // -5892, so the minimum must be added back. For 32768 on 0..65536 the product is 2^31, more than
  // an int32_t holds.
  for (const auto& c : cases) {
    EXPECT_EQ(MixerRecordVolume::LevelToValue(c.level, c.minValue, c.maxValue), c.value)
        << c.level << " on " << c.minValue << ".." << c.maxValue;
  }
  // Back again; on a 0..65535 element the scale is the element's own.
  EXPECT_EQ(MixerRecordVolume::ValueToLevel(26869, 0, 65535), 26869);
  // 36 * 65535 / 87 is 27117.93, so cutting off the fraction would give 27117.
  EXPECT_EQ(MixerRecordVolume::ValueToLevel(36, 0, 87), 27118);
  // A value above the element's maximum is held to the top of the scale.
  EXPECT_EQ(MixerRecordVolume::ValueToLevel(90, 0, 87), 65535);
  // An empty range has no scale to divide by; -1 lies outside 0..65535 and cannot pass for a
  // level.
  EXPECT_EQ(MixerRecordVolume::ValueToLevel(5, 5, 5), -1);
}

// Through percent, neighbouring gears could fall on one value; on the raw
// scale every gear keeps its own value even on a coarse element.
TEST(MixerRecordVolume, EveryGearKeepsItsOwnValue) {
  for (long maxValue : {87L, 100L, 65535L}) {
    // Starting below the minimum lets the first gear sit at 0. The strict comparison also needs
    // the table's volumes in ascending order.
    long previous = -1;
    for (const GearRow& row : kGearTable) {
      const long value = MixerRecordVolume::LevelToValue(row.volume, 0, maxValue);
      EXPECT_GT(value, previous) << maxValue;
      previous = value;
    }
  }
}

class MixerRecordVolumeFake : public ::testing::Test {
 protected:
  MixerRecordVolumeFake() : system(std::make_shared<FakeAudioSystem>()) {}
  // The ini file does not exist until a test writes it, so a test starts with no device chosen.
  MixerRecordVolume Volume() { return MixerRecordVolume(DeviceChoice(system, dir.path() + "/avuKit.ini")); }
  static FakeMixerScript Card(long maxValue) {
    FakeMixerElement capture;
    capture.name = "Capture";
    capture.playback = false;
    capture.capture = true;
    capture.maxValue = maxValue;
    capture.channels = 1;
    FakeMixerScript card;
    card.elements.push_back(capture);
    return card;
  }

  TempDir dir;
  std::shared_ptr<FakeAudioSystem> system;
  avutest::LogCapture logs;
};

TEST_F(MixerRecordVolumeFake, TheChosenRecordingDevicesCardIsUsed) {
  system->SetMixer("default", Card(65535));
  system->SetMixer("hw:CARD=Headset", Card(87));
  MixerRecordVolume volume = Volume();
  ASSERT_TRUE(volume.SetRecordLevel(17039));
  EXPECT_EQ(system->Mixer("default").elements[0].values[0], 17039);
  EXPECT_EQ(volume.GetRecordLevel(), 17039);

  // With the headset chosen in the ini file, its card takes the volume.
  system->AddDevice(AudioDirection::kCapture, {"Headset Microphone", "plughw:CARD=Headset,DEV=0", "hw:CARD=Headset"});
  std::FILE* ini = std::fopen((dir.path() + "/avuKit.ini").c_str(), "wb");
  ASSERT_NE(ini, nullptr);
  std::fputs("[Audio Device Name]\nname=Headset\n", ini);
  std::fclose(ini);
  // This is the object that used the default card above, so the choice has to be looked up again
  // at each call. 17039 * 87 / 65535 is 22.62, stored as 23.
  ASSERT_TRUE(volume.SetRecordLevel(17039));
  EXPECT_EQ(system->Mixer("hw:CARD=Headset").elements[0].values[0], 23);
  // The coarse card cannot return 17039: step 23 reads back as roughly 17325.
  EXPECT_EQ(volume.GetRecordLevel(), MixerRecordVolume::ValueToLevel(23, 0, 87));
}

TEST_F(MixerRecordVolumeFake, FailuresAreLoggedAndReported) {
  MixerRecordVolume volume = Volume();
  // No mixer is registered yet, so this stage covers a missing card; the next one has a card whose
  // only element is no recording one.
  EXPECT_EQ(volume.GetRecordLevel(), -1);
  EXPECT_FALSE(volume.SetRecordLevel(100));
  FakeMixerScript noCapture;
  FakeMixerElement master;
  master.name = "Master";
  noCapture.elements.push_back(master);
  system->SetMixer("default", noCapture);
  EXPECT_EQ(volume.GetRecordLevel(), -1);
  EXPECT_FALSE(volume.SetRecordLevel(100));
  bool logged = false;
  for (const std::string& line : logs.Take()) {
    if (line.find("has no recording volume") != std::string::npos) logged = true;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
