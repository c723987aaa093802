// The system volumes on the fake audio backend: the scalar mapping on
// several element ranges, clamping, and controls that lack an element.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/CVolumeCtrl.h"
#include "platform/FakeAudioSystem.h"

using namespace Corvane::SoundUtility;
using Corvane::Platform::AudioResult;
using Corvane::Platform::FakeAudioSystem;
using Corvane::Platform::FakeMixerElement;
using Corvane::Platform::FakeMixerScript;

namespace {

// An element serves one direction only: capture is the opposite of playback. Its channel values
// are left as FakeMixerElement sets them.
FakeMixerElement Element(const char* name, bool playback, long minValue, long maxValue, unsigned channels) {
  FakeMixerElement e;
  e.name = name;
  e.playback = playback;
  e.capture = !playback;
  e.minValue = minValue;
  e.maxValue = maxValue;
  e.channels = channels;
  return e;
}

class SystemVolumeFake : public ::testing::Test {
 protected:
  // The fixture and the volume object share one backend, so a card set through system is what the
  // next volume call meets, and what that call writes can be read through Value.
  SystemVolumeFake() : system(std::make_shared<FakeAudioSystem>()), volume(system) {}

  // Replaces the whole "default" control, so values and scripted failures from an earlier card are
  // gone. Master gets two channels and Capture one, both on the same range.
  void Card(long minValue, long maxValue, bool withCapture = true) {
    FakeMixerScript card;
    card.elements.push_back(Element("Master", true, minValue, maxValue, 2));
    if (withCapture) card.elements.push_back(Element("Capture", false, minValue, maxValue, 1));
    system->SetMixer("default", card);
  }
  // Gives -1 when no element has the name. On a range that goes below zero, -1 can also be a real
  // value.
  long Value(const char* name, unsigned channel = 0) const {
    for (const auto& e : system->Mixer("default").elements) {
      if (e.name == name) return e.values[channel];
    }
    return -1;
  }
  // Works on a copy of the card, so the change counts only once SetMixer puts it back. The value
  // is not held to the element's range, which lets a test place 70000 on a maximum of 65535.
  void SetValue(const char* name, long value) {
    FakeMixerScript card = system->Mixer("default");
    for (auto& e : card.elements) {
      if (e.name == name) e.values[0] = e.values[1] = value;
    }
    system->SetMixer("default", card);
  }

  std::shared_ptr<FakeAudioSystem> system;
  CVolumeCtrl volume;
};

// The expected element value for a percent, from the mapping's own
// definition: the percent as a 32-bit float scalar, scaled and rounded.
long Expected(int percent, long minValue, long maxValue) {
  const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const float scalar = static_cast<float>(p) / 100.0f;
  // The distance from the minimum is rounded, not the final value, and for negative ranges this
  // matters. 50 percent of -10239..400 is a distance of 5319.5, rounded to 5320, which gives
  // -4919; rounding the sum -4919.5 would give -4920.
  return minValue + std::lround(static_cast<double>(scalar) * (static_cast<double>(maxValue) - minValue));
}

TEST_F(SystemVolumeFake, SetAndReadBackOnSeveralRanges) {
  const struct {
    long minValue;
    long maxValue;
  } ranges[] = {{0, 65535}, {0, 87}, {0, 65536}, {-6400, 0}, {-10239, 400}};
  for (const auto& r : ranges) {
    Card(r.minValue, r.maxValue);
    for (int percent : {-3, 0, 1, 25, 50, 70, 99, 100, 120}) {
      ASSERT_TRUE(volume.SetPlayVolume(percent));
      ASSERT_TRUE(volume.SetRecordVolume(percent));
      const long expected = Expected(percent, r.minValue, r.maxValue);
      EXPECT_EQ(Value("Master", 0), expected) << r.maxValue << " " << percent;
      EXPECT_EQ(Value("Master", 1), expected) << r.maxValue << " " << percent;
      EXPECT_EQ(Value("Capture"), expected) << r.maxValue << " " << percent;
      const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
      // The widths 65535, 65536 and 10639 take the exact branch, 87 and 6400 the tolerant one. On
      // 0..87, 50 percent is stored as 44, and 44/87 is 0.506, which reads back as 51; hence the
      // tolerance of 1.
      if (r.maxValue - r.minValue >= 10000) {
        // Fine ranges give the percent back unchanged.
        EXPECT_EQ(volume.GetPlayVolume(), clamped) << r.maxValue << " " << percent;
        EXPECT_EQ(volume.GetRecordVolume(), clamped) << r.maxValue << " " << percent;
      } else {
        EXPECT_NEAR(volume.GetPlayVolume(), clamped, 1) << r.maxValue << " " << percent;
      }
    }
  }
}

TEST_F(SystemVolumeFake, ReadingIsRoundedAndKeptWithin0To100) {
  Card(0, 65535);
  const struct {
    long value;
    int percent;
  } cases[] = {
      {65273, 100},  // 0.996
      {16384, 25},   // 0.25
      {327, 0},      // 0.00499
      {328, 1},      // 0.005
      {65535, 100},
      {0, 0},
      {70000, 100},  // beyond the range
      {-5, 0},
  };
  for (const auto& c : cases) {
    SetValue("Master", c.value);
    SetValue("Capture", c.value);
    // 70000 of 65535 would come out as 107 if the result were not limited to 100.
    EXPECT_EQ(volume.GetPlayVolume(), c.percent) << c.value;
    EXPECT_EQ(volume.GetRecordVolume(), c.percent) << c.value;
  }
}

// The two directions are looked up apart from each other: a missing Capture makes the record calls
// fail, while Master still sets and reads 40.
TEST_F(SystemVolumeFake, WithoutACaptureElementOnlyPlaybackWorks) {
  Card(0, 65535, false);
  EXPECT_EQ(volume.GetRecordVolume(), 0);
  EXPECT_FALSE(volume.SetRecordVolume(50));
  EXPECT_TRUE(volume.SetPlayVolume(40));
  EXPECT_EQ(volume.GetPlayVolume(), 40);
}

TEST_F(SystemVolumeFake, FailuresGiveZeroAndFalse) {
  // No control at all.
  EXPECT_EQ(volume.GetPlayVolume(), 0);
  // No test code has called SetMixer yet, so the backend has no "default" control to open.
  EXPECT_FALSE(volume.SetPlayVolume(50));
  // A range that cannot be converted.
  Card(100, 100);
  // With minimum and maximum equal the range has no width to scale by, so reading gives 0 and
  // setting is refused although the element exists.
  EXPECT_EQ(volume.GetRecordVolume(), 0);
  EXPECT_FALSE(volume.SetRecordVolume(50));
  // Scripted failures of the control.
  AudioResult FakeMixerScript::*const fields[] = {&FakeMixerScript::openResult, &FakeMixerScript::rangeResult,
                                                  &FakeMixerScript::getResult, &FakeMixerScript::setResult};
  // Each round starts from a fresh card, so exactly one of the four steps fails at a time.
  for (auto field : fields) {
    Card(0, 65535);
    FakeMixerScript card = system->Mixer("default");
    card.*field = AudioResult::kFailed;
    system->SetMixer("default", card);
    // A failed open or range query stops both directions. A failed get stops only reading and a
    // failed set only writing, so each flag leaves out the one step its direction does not use.
    const bool getFails = field != &FakeMixerScript::setResult;
    const bool setFails = field != &FakeMixerScript::getResult;
    EXPECT_EQ(volume.SetPlayVolume(50), !setFails);
    EXPECT_EQ(volume.SetRecordVolume(50), !setFails);
    if (getFails) {
      EXPECT_EQ(volume.GetPlayVolume(), 0);
      EXPECT_EQ(volume.GetRecordVolume(), 0);
    }
  }
}

TEST_F(SystemVolumeFake, ThePlaybackElementIsMasterElsePcm) {
  FakeMixerScript card;
  // With PCM as the sole playback element, 100 percent must land on its maximum of 255.
  card.elements.push_back(Element("PCM", true, 0, 255, 2));
  system->SetMixer("default", card);
  ASSERT_TRUE(volume.SetPlayVolume(100));
  EXPECT_EQ(system->Mixer("default").elements[0].values[0], 255);
  // Master is added behind PCM, so choosing it shows that the name decides and not the position.
  card.elements.push_back(Element("Master", true, 0, 100, 2));
  system->SetMixer("default", card);
  ASSERT_TRUE(volume.SetPlayVolume(30));
  EXPECT_EQ(system->Mixer("default").elements[1].values[0], 30);
  // Putting the local card back also reset PCM, as the 255 was written to the backend's card and
  // not to this one. The 0 therefore shows that the second set left PCM alone.
  EXPECT_EQ(system->Mixer("default").elements[0].values[0], 0);
}

}  // namespace
