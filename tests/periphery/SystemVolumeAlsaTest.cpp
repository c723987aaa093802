// The system volumes through ALSA, on the test control plugin whose
// "Master" and "Capture" values persist in a state file, at several
// element ranges.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <string>

#include "AlsaTestConfig.h"
#include "TempDir.h"
#include "audio/CVolumeCtrl.h"
#include "platform/AlsaAudioSystem.h"

using namespace Corvane::SoundUtility;

namespace {

// The fields start at -1, a value the tests never write. A state file that cannot be opened leaves
// them untouched, so a lost file shows as -1 and not as a true 0.
struct State {
  long left = -1;
  long right = -1;
  long capture = -1;
};

class SystemVolumeAlsa : public ::testing::Test {
 protected:
  // The member volume is built before this body runs, so the variable is set only afterwards. The
  // tests rely on it being looked up when a volume call is made.
  SystemVolumeAlsa() : statePath(dir.path() + "/ctl.state") {
    setenv("AVU_TEST_CTL_STATE", statePath.c_str(), 1);
  }
  // The environment belongs to the whole process, so a range or path left set here would reach the
  // next test.
  ~SystemVolumeAlsa() override {
    unsetenv("AVU_TEST_CTL_STATE");
    unsetenv("AVU_TEST_CTL_MAX");
  }
  void Range(long maxValue) { setenv("AVU_TEST_CTL_MAX", std::to_string(maxValue).c_str(), 1); }
  void Write(long left, long right, long capture) {
    ASSERT_TRUE(avutest::WriteWhole(statePath, std::to_string(left) + " " + std::to_string(right) + " " +
                                                   std::to_string(capture) + "\n"));
  }
  State Read() const {
    State s;
    std::ifstream in(statePath);
    in >> s.left >> s.right >> s.capture;
    return s;
  }

  // Declared before statePath, whose initialiser calls dir.path().
  TempDir dir;
  std::string statePath;
  CVolumeCtrl volume;  // the shipped set-up: ALSA's "default" control
};

// Clamps first, then scales in the order float, double, lround. 50 on a maximum of 87 gives 43.5,
// which lround takes away from zero to 44; 120 counts as 100 and gives 87.
long Expected(int percent, long maxValue) {
  const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  return std::lround(static_cast<double>(static_cast<float>(p) / 100.0f) * maxValue);
}

TEST_F(SystemVolumeAlsa, SetsOnTheElementsRange) {
  for (long maxValue : {65535L, 87L, 65536L}) {
    Range(maxValue);
    Write(0, 0, 0);
    // Each percent expects another value than the one before it (the first starts from 0), so a
    // set that reports success but writes nothing is caught.
    for (int percent : {50, 120, -3, 1, 70, 100, 0}) {
      ASSERT_TRUE(volume.SetRecordVolume(percent)) << maxValue << " " << percent;
      ASSERT_TRUE(volume.SetPlayVolume(percent)) << maxValue << " " << percent;
      const State s = Read();
      const long expected = Expected(percent, maxValue);
      EXPECT_EQ(s.capture, expected) << maxValue << " " << percent;
      EXPECT_EQ(s.left, expected) << maxValue << " " << percent;
      EXPECT_EQ(s.right, expected) << maxValue << " " << percent;
    }
    // 120 is the scalar 1.0, -3 the scalar 0.0.
    ASSERT_TRUE(volume.SetRecordVolume(120));
    EXPECT_EQ(Read().capture, maxValue);
    ASSERT_TRUE(volume.SetRecordVolume(-3));
    EXPECT_EQ(Read().capture, 0);
  }
}

TEST_F(SystemVolumeAlsa, ReadsAsRoundedPercent) {
  const struct {
    long maxValue;
    long value;
    int percent;
  } cases[] = {
      {65535, 65273, 100},  // 0.996
      {65535, 16384, 25},   // 0.25
      {65535, 32767, 50},
      {65536, 16384, 25},   // exactly 0.25
      {65536, 65274, 100},  // 0.996
      {65536, 65536, 100},
      {87, 22, 25},         // 0.2529
      {87, 86, 99},         // 0.9885
      {87, 87, 100},
      {87, 0, 0},
  };
  for (const auto& c : cases) {
    Range(c.maxValue);
    // The right channel stays at 0 while the left has the value, so the play volume must come from
    // the left one. A mean of 65273 and 0 would read as 50, not 100.
    Write(c.value, 0, c.value);
    EXPECT_EQ(volume.GetRecordVolume(), c.percent) << c.maxValue << " " << c.value;
    EXPECT_EQ(volume.GetPlayVolume(), c.percent) << c.maxValue << " " << c.value;
  }
}

TEST_F(SystemVolumeAlsa, SetAndReadBackOnAFineRange) {
  // About 655 steps lie in one percent here, so rounding to a step cannot move the percent read
  // back. A maximum of 87 has fewer steps than there are percents and could not pass.
  Range(65535);
  Write(0, 0, 0);
  for (int percent = 0; percent <= 100; ++percent) {
    ASSERT_TRUE(volume.SetRecordVolume(percent));
    ASSERT_TRUE(volume.SetPlayVolume(percent));
    EXPECT_EQ(volume.GetRecordVolume(), percent);
    EXPECT_EQ(volume.GetPlayVolume(), percent);
  }
}

TEST_F(SystemVolumeAlsa, AControlThatCannotBeOpened) {
  // Without its state file the control cannot be opened. A getter then gives 0, the same as for a
  // silent control; only the setters tell a failure apart.
  unsetenv("AVU_TEST_CTL_STATE");
  EXPECT_EQ(volume.GetRecordVolume(), 0);
  EXPECT_EQ(volume.GetPlayVolume(), 0);
  EXPECT_FALSE(volume.SetRecordVolume(50));
  EXPECT_FALSE(volume.SetPlayVolume(50));
}

}  // namespace
