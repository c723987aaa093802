// The playback device through real ALSA, on the test PCM plugin, which
// plays into a file in real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "TempDir.h"
#include "audio/SoundOut.h"
#include "platform/AlsaAudioSystem.h"

namespace {

using AudioTest::Clock;
using AudioTest::CountingPcm;
using AudioTest::IniWithName;
using AudioTest::LogCapture;
using AudioTest::NotifyLog;
using AudioTest::ReadFile;
using AudioTest::RunTool;
using AudioTest::ScopedEnv;
using AudioTest::SecondsSince;
using AudioTest::WriteFile;
using Corvane::Platform::AlsaAudioSystem;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::SoundOut;

// Runs SoundOut against the ALSA backend. The tests steer the device through environment variables
// or the ini file, set before Start opens it, and then check the played file, the captured log or
// the events in _events. Sound is 16-bit at 16 kHz, so mono takes 32000 bytes a second and a
// 3200-byte buffer lasts 100 ms.
class SoundOutAlsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    // Only the path is set here. Unless a test writes the file, there is no device name to follow
    // and the play goes to "default".
    _iniPath = _dir.path() + "/avuKit.ini";
    _playbackFile = _dir.path() + "/played.raw";
    _out = std::make_unique<SoundOut>(DeviceChoice(AlsaAudioSystem::Shared(), _iniPath));
    _out->SetNotify(_events.Function());
  }
  // Plays `data` as the player does, chunk by chunk.
  bool PlayInChunks(const std::vector<uint8_t>& data, size_t chunk = 3200) {
    // Stops at the first chunk that PlayData refuses. True means that every chunk was taken, not
    // that it has been heard: a rest smaller than a buffer goes out only with Close.
    for (size_t at = 0; at < data.size(); at += chunk) {
      const size_t n = std::min(chunk, data.size() - at);
      if (!_out->PlayData(reinterpret_cast<const char*>(data.data()) + at, static_cast<uint32_t>(n))) return false;
    }
    return true;
  }

  TempDir _dir;
  std::string _iniPath;
  std::string _playbackFile;
  std::unique_ptr<SoundOut> _out;
  NotifyLog _events;
};

TEST_F(SoundOutAlsaTest, PlayedBytesComeOutIdenticalInRealTime) {
  ScopedEnv playback("AVU_TEST_PLAYBACK_FILE", _playbackFile);
  // 49234 bytes are 15 full buffers and 1234 bytes, 1.54 s in mono. 35216 bytes are 11 full
  // buffers and 16 bytes, or four stereo frames, 0.55 s at twice the byte rate.
  const struct {
    size_t bytes;
    bool stereo;
  } cases[] = {{48000 + 1234, false}, {32000 + 3200 + 16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> data = CountingPcm(c.bytes, static_cast<unsigned>(c.bytes));
    const auto start = Clock::now();
    ASSERT_TRUE(c.stereo ? _out->Start_Stereo() : _out->Start());
    // 1000 does not divide 3200, so chunks regularly straddle two buffers.
    ASSERT_TRUE(PlayInChunks(data, 1000));
    ASSERT_TRUE(_out->Close());
    const double seconds = SecondsSince(start);
    const double expected = static_cast<double>(c.bytes) / (c.stereo ? 64000.0 : 32000.0);
    // The lower bound shows that Close waits until the sound has played; the upper one leaves half
    // a second for opening and draining.
    EXPECT_GE(seconds, expected - 0.02);
    EXPECT_LE(seconds, expected + 0.5);
    // In the second round this holds only if the new open starts the file afresh instead of
    // appending to it.
    EXPECT_TRUE(ReadFile(_playbackFile) == data) << "the last partial buffer is played too";
  }
  EXPECT_TRUE(_events.Events().empty());
}

TEST_F(SoundOutAlsaTest, ASignalMadeBySoxPlaysOutUnchanged) {
  const std::string sox = "/usr/bin/sox";
  if (access(sox.c_str(), X_OK) != 0) GTEST_SKIP() << "sox is not installed";
  // 1.25 s of a 440 Hz tone, made by the outside tool as raw 16 kHz mono.
  const std::string tone = _dir.path() + "/tone.raw";
  ASSERT_EQ(RunTool({sox, "-n", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed-integer", "-t", "raw", tone,
                     "synth", "1.25", "sine", "440", "vol", "0.5"})
                .exitCode,
            0);
  const std::vector<uint8_t> data = ReadFile(tone);
  // 1.25 s * 16000 samples * 2 bytes = 40000 bytes, which is 12 full buffers and a half one.
  ASSERT_EQ(data.size(), 40000u);
  ScopedEnv playback("AVU_TEST_PLAYBACK_FILE", _playbackFile);
  ASSERT_TRUE(_out->Start());
  ASSERT_TRUE(PlayInChunks(data, 3200));
  ASSERT_TRUE(_out->Close());
  EXPECT_TRUE(ReadFile(_playbackFile) == data);
  // And sox reads the played file back as the same 1.25 s.
  const std::string wav = _dir.path() + "/played.wav";
  // Raw data has no header, so the format has to be spelled out again for the reading side.
  ASSERT_EQ(
      RunTool({sox, "-t", "raw", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed-integer", _playbackFile, wav})
          .exitCode,
      0);
  EXPECT_EQ(RunTool({"/usr/bin/soxi", "-D", wav}).output, "1.250000\n");
}

TEST_F(SoundOutAlsaTest, AStalledDeviceTimesOutAndIsReopenedOnce) {
  ScopedEnv stall("AVU_TEST_STALL_AFTER", "0");
  LogCapture log;
  ASSERT_TRUE(_out->Start());
  // Nine buffers are enough for both rounds: at most four are queued at a time, so the queue fills
  // once before the first time-out and again after the reopen.
  const std::vector<uint8_t> data = CountingPcm(9 * 3200);
  const auto start = Clock::now();
  EXPECT_FALSE(PlayInChunks(data));
  // The time is taken from the log because PlayInChunks returns only after the second time-out.
  const Clock::time_point firstTimeOut = log.FirstAt("SoundOut::PlayData - Overtime!");
  ASSERT_NE(firstTimeOut, Clock::time_point{});
  const double seconds = std::chrono::duration<double>(firstTimeOut - start).count();
  EXPECT_GE(seconds, 2.5);
  EXPECT_LE(seconds, 3.5);
  EXPECT_EQ(log.Count("SoundOut::PlayData - Overtime!"), 2u);
  EXPECT_TRUE(_out->IsFailed());
  EXPECT_TRUE(_out->Close());
}

TEST_F(SoundOutAlsaTest, ADeviceThatVanishesFailsThePlay) {
  ScopedEnv fail("AVU_TEST_FAIL_AFTER", "4800");
  ASSERT_TRUE(_out->Start());
  // Two seconds of sound with at most 400 ms queued keep PlayData busy long enough to meet the
  // failure.
  EXPECT_FALSE(PlayInChunks(CountingPcm(20 * 3200)));
  const auto sent = _events.Events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x4242);
  // This text ends with a full stop; the one that Close sends for a removed device does not.
  EXPECT_EQ(sent[0].text, "播放过程中，设备中断。");
  EXPECT_TRUE(_out->IsFailed());
  EXPECT_TRUE(_out->Close());
}

TEST_F(SoundOutAlsaTest, AnUnderrunIsRecoveredFrom) {
  ScopedEnv playback("AVU_TEST_PLAYBACK_FILE", _playbackFile);
  LogCapture log;
  const std::vector<uint8_t> data = CountingPcm(4 * 3200);
  ASSERT_TRUE(_out->Start());
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 6400));
  // The 6400 bytes last 200 ms, so after 400 ms the device has run dry.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()) + 6400, 6400));
  ASSERT_TRUE(_out->Close());
  EXPECT_TRUE(log.Has("AlsaAudioPcm - underrun on default, recovering"));
  // Recovery neither loses nor repeats a byte around the gap.
  EXPECT_TRUE(ReadFile(_playbackFile) == data);
}

TEST_F(SoundOutAlsaTest, OpenErrorsTable) {
  // The first two errors give the same event, so only the mmr number in the log tells them apart.
  const struct {
    int error;
    int32_t code;
    const char* text;
    const char* mmr;
  } cases[] = {
      {ENOENT, 0x4242, "无播放设备可用。", "mmr = 2"},
      {EBUSY, 0x4242, "无播放设备可用。", "mmr = 4"},
      {ECONNREFUSED, 0x4244, "请检查服务是否启动。", "mmr = 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mmr);
    ScopedEnv error("AVU_TEST_OPEN_ERRNO", std::to_string(c.error));
    // A fresh log for each case keeps the count of one event per failed Start.
    NotifyLog events;
    _out->SetNotify(events.Function());
    LogCapture log;
    EXPECT_FALSE(_out->Start());
    EXPECT_TRUE(log.Has(c.mmr));
    const auto sent = events.Events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, c.code);
    EXPECT_EQ(sent[0].text, c.text);
  }
}

TEST_F(SoundOutAlsaTest, PlaysOnTheDeviceTheIniNames) {
  ScopedEnv playback("AVU_TEST_USB_PLAYBACK_FILE", _playbackFile);
  // _out was built in SetUp, before this file existed, so the name must be looked up later than
  // construction.
  ASSERT_TRUE(WriteFile(_iniPath, IniWithName("Speaker|USB")));
  const std::vector<uint8_t> data = CountingPcm(6400 + 100);
  ASSERT_TRUE(_out->Start());
  EXPECT_EQ(_out->DeviceName(), u"USB Audio Device");
  ASSERT_TRUE(PlayInChunks(data));
  ASSERT_TRUE(_out->Close());
  EXPECT_TRUE(ReadFile(_playbackFile) == data);
}

TEST_F(SoundOutAlsaTest, ADeviceTakenOutOfTheConfigurationIsReportedAtClose) {
  const std::string extra = _dir.path() + "/extra.conf";
  // The hint with "show on" puts the device into ALSA's list of names, with the description that
  // DeviceName returns below.
  ASSERT_TRUE(WriteFile(extra,
                        "pcm.avutest_removable { type plug slave.pcm { type avutest } "
                        "hint { show on description \"Removable Speaker\" } }\n"));
  // The extra file is appended, so the configuration already in use stays in force. The variable
  // must be set beforehand, as getenv's result goes straight into a std::string.
  ScopedEnv path("ALSA_CONFIG_PATH", std::string(getenv("ALSA_CONFIG_PATH")) + ":" + extra);
  ASSERT_TRUE(WriteFile(_iniPath, IniWithName("Removable")));
  ASSERT_TRUE(_out->Start());
  EXPECT_EQ(_out->DeviceName(), u"Removable Speaker");
  ASSERT_TRUE(PlayInChunks(CountingPcm(3200)));
  ASSERT_TRUE(WriteFile(extra + ".new", "# the device is gone\n"));
  // The rename swaps the whole file in one step, so ALSA cannot read a half-written one, and the
  // new inode shows it that the file has changed.
  ASSERT_EQ(std::rename((extra + ".new").c_str(), extra.c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(_out->Close());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n硬件改动\n");
  const auto sent = _events.Events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x4242);
  EXPECT_EQ(sent[0].text, "播放过程中，设备中断");
}

}  // namespace
