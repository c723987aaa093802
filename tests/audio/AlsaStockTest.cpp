// The devices with alsa-lib's stock configuration alone, as on a machine
// without a sound card: the default device does not exist.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AudioTestSupport.h"
#include "CaptureCollector.h"
#include "TempDir.h"
#include "audio/MvxHelper.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "platform/AlsaAudioSystem.h"

namespace {

using AudioTest::CaptureCollector;
using AudioTest::LogCapture;
using AudioTest::NotifyLog;
using Corvane::Platform::AlsaAudioSystem;
using Corvane::Platform::AudioDirection;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::MvxHelper;
using Corvane::SoundUtility::SoundIn;
using Corvane::SoundUtility::SoundOut;

// The capture, playback and volume classes run here over the shared ALSA system with nothing to
// open, and each must fail in its own visible way. Choice names an ini file that none of these
// tests writes, so no name list steers the selection. A failed start shows in three places: the
// false result, the "mmr = 2" log line and an event. The notify function and the log capture must
// therefore be in place before Start.
class AlsaStockTest : public ::testing::Test {
 protected:
  DeviceChoice Choice() const { return DeviceChoice(AlsaAudioSystem::Shared(), _dir.path() + "/avuKit.ini"); }
  TempDir _dir;
};

TEST_F(AlsaStockTest, ThereAreNoDevices) {
  EXPECT_TRUE(AlsaAudioSystem::Shared()->ListDevices(AudioDirection::kCapture).empty());
  EXPECT_TRUE(AlsaAudioSystem::Shared()->ListDevices(AudioDirection::kPlayback).empty());
}

TEST_F(AlsaStockTest, TheCaptureDeviceReportsABadDeviceIdentifier) {
  SoundIn in(Choice());
  NotifyLog events;
  // Only the address matters: it must come back unchanged in the event.
  int user = 0;
  in.SetNotify(events.Function(), &user);
  LogCapture log;
  CaptureCollector collector;
  EXPECT_FALSE(in.Start(&CaptureCollector::Capture, &collector));
  EXPECT_TRUE(log.Has("mmr = 2"));
  const auto sent = events.Events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x4238);
  EXPECT_EQ(sent[0].text, "无录音设备可用。");
  EXPECT_EQ(sent[0].user, &user);
  // The capture function must not be called at all, not even with an empty block.
  EXPECT_EQ(collector.Count(), 0u);
}

TEST_F(AlsaStockTest, ThePlaybackDeviceReportsABadDeviceIdentifier) {
  SoundOut out(Choice());
  NotifyLog events;
  out.SetNotify(events.Function());
  LogCapture log;
  EXPECT_FALSE(out.Start());
  EXPECT_TRUE(log.Has("mmr = 2"));
  EXPECT_FALSE(out.PlayData("\0\0", 2)) << "the next play tries again and fails again";
  const auto sent = events.Events();
  // One event from Start and one from PlayData: each failed attempt reports anew.
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& e : sent) {
    EXPECT_EQ(e.code, 0x4242);
    EXPECT_EQ(e.text, "无播放设备可用。");
  }
}

TEST_F(AlsaStockTest, TheVolumesFail) {
  MvxHelper helper(Choice());
  LogCapture log;
  // The failure values differ by type: an empty string for the stereo text, -1 for a single
  // percentage.
  EXPECT_EQ(helper.GetPlayVolumeStereo(-1), u"");
  EXPECT_EQ(helper.GetRecVolume(-1), -1);
  // Has compares whole lines, so the text must match to the last character, with no space before
  // the hyphen.
  EXPECT_TRUE(log.Has("MvxHelper::GetPlayHardWare- waveOutOpen failed"));
  EXPECT_TRUE(log.Has("MvxHelper::GetRecHardWare- waveInOpen failed"));
}

}  // namespace
