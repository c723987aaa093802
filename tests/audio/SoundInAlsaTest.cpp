// The capture device through real ALSA, on the test PCM plugin, which
// captures from a file in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "CaptureCollector.h"
#include "TempDir.h"
#include "audio/SoundIn.h"
#include "platform/AlsaAudioSystem.h"

namespace {

using AudioTest::CaptureCollector;
using AudioTest::Clock;
using AudioTest::CountingPcm;
using AudioTest::IniWithName;
using AudioTest::LogCapture;
using AudioTest::NotifyLog;
using AudioTest::ScopedEnv;
using AudioTest::SecondsSince;
using AudioTest::WriteFile;
using Corvane::Platform::AlsaAudioSystem;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::SoundIn;

// The recording goes through ALSA to a test plugin steered by environment variables, which the
// tests set before Start: the file it captures from, the number of frames after which it stalls or
// fails, and the error it gives on opening. Deliveries land in each test's CaptureCollector,
// notifications in _events.
class SoundInAlsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _iniPath = _dir.path() + "/avuKit.ini";
    _captureFile = _dir.path() + "/capture.raw";
    // 64000 bytes are two seconds: 20 blocks of 3200 bytes, each holding 1600 samples of 16 bits
    // or 100 ms.
    _sound = CountingPcm(64000);
    ASSERT_TRUE(WriteFile(_captureFile, std::string(_sound.begin(), _sound.end())));
    _in = std::make_unique<SoundIn>(DeviceChoice(AlsaAudioSystem::Shared(), _iniPath));
    _in->SetNotify(_events.Function(), nullptr);
  }
  double StopAndMark(CaptureCollector* collector, bool* outResult = nullptr) {
    const auto start = Clock::now();
    const bool result = _in->Stop();
    // Must follow Stop at once: the collector counts a delivery after this mark as late.
    collector->StopReturned();
    if (outResult) *outResult = result;
    return SecondsSince(start);
  }

  TempDir _dir;
  std::string _iniPath;
  std::string _captureFile;
  std::vector<uint8_t> _sound;
  std::unique_ptr<SoundIn> _in;
  NotifyLog _events;
};

TEST_F(SoundInAlsaTest, TwoSecondsArriveByteIdenticalIn3200ByteBlocksInRealTime) {
  ScopedEnv capture("AVU_TEST_CAPTURE_FILE", _captureFile);
  CaptureCollector collector;
  const auto start = Clock::now();
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(20, 4.0));
  const auto deliveries = collector.Deliveries();
  const double seconds = std::chrono::duration<double>(deliveries[19].at - start).count();
  // Twenty blocks of 100 ms take 2 s. The lower bound catches sound handed over faster than real
  // time, and the longer wait of 4 s above lets a slow run get as far as the upper bound.
  EXPECT_GE(seconds, 1.9);
  EXPECT_LE(seconds, 2.5);
  std::vector<uint8_t> received;
  for (size_t i = 0; i < 20; ++i) {
    ASSERT_EQ(deliveries[i].size, 3200) << i;
    received.insert(received.end(), deliveries[i].data.begin(), deliveries[i].data.end());
  }
  EXPECT_TRUE(received == _sound);

  bool stopped = false;
  EXPECT_LT(StopAndMark(&collector, &stopped), 0.3);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(collector.Deliveries().back().hasData);
  // Two blocks' time, in which a capture thread still running would show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(collector.Late(), 0) << "no delivery after Stop returned";
  EXPECT_TRUE(_events.Events().empty());
}

TEST_F(SoundInAlsaTest, StopOnAStalledDeviceReturnsWithin300Ms) {
  // 2400 frames of 2 bytes are 4800 bytes, one block of 3200 and half a block of 1600. The half
  // arrives about 50 ms after the first delivery, within the sleep of 200 ms, so Stop finds it and
  // delivers it before the closing call.
  ScopedEnv stall("AVU_TEST_STALL_AFTER", "2400");
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(1, 2.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(StopAndMark(&collector), 0.3);
  const auto deliveries = collector.Deliveries();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0].size, 3200);
  EXPECT_EQ(deliveries[1].size, 1600) << "the block cut short";
  EXPECT_FALSE(deliveries[2].hasData);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(collector.Late(), 0);
}

TEST_F(SoundInAlsaTest, ADeviceThatVanishesTakesTheBreakDownPath) {
  ScopedEnv capture("AVU_TEST_CAPTURE_FILE", _captureFile);
  ScopedEnv fail("AVU_TEST_FAIL_AFTER", "8800");  // within the sixth block
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  // 8800 frames are 17600 bytes, or five blocks and a half. The sixth delivery is the size -1 that
  // reports the break, and the further 100 ms show that no closing call follows it.
  ASSERT_TRUE(collector.WaitFor(6, 3.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto deliveries = collector.Deliveries();
  ASSERT_EQ(deliveries.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(deliveries[i].size, 3200);
  EXPECT_EQ(deliveries[5].size, -1);
  const auto sent = _events.Events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x4238);
  EXPECT_EQ(sent[0].text, "录音过程中，设备中断");
  EXPECT_FALSE(_in->Stop()) << "the vanished device fails to stop";
  EXPECT_FALSE(_in->IsCapturing());
}

TEST_F(SoundInAlsaTest, OpenErrorsTable) {
  const struct {
    int error;
    int32_t code;
    const char* text;
    const char* mmr;
  } cases[] = {
      {ENODEV, 0x4238, "无录音设备可用。", "mmr = 2"},
      {EBUSY, 0x4238, "无录音设备可用。", "mmr = 4"},
      {ECONNREFUSED, 0x4244, "请检查服务是否启动。", "mmr = 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mmr);
    // ENODEV and EBUSY look the same to the user, with one code and one text; the mmr number in
    // the log tells them apart. A NotifyLog for each row keeps the count of one notification
    // exact.
    ScopedEnv error("AVU_TEST_OPEN_ERRNO", std::to_string(c.error));
    NotifyLog events;
    _in->SetNotify(events.Function(), nullptr);
    LogCapture log;
    CaptureCollector collector;
    EXPECT_FALSE(_in->Start(&CaptureCollector::Capture, &collector));
    EXPECT_TRUE(log.Has(c.mmr));
    const auto sent = events.Events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, c.code);
    EXPECT_EQ(sent[0].text, c.text);
    EXPECT_FALSE(_in->IsCapturing());
  }
}

TEST_F(SoundInAlsaTest, AnOverrunIsRecoveredFrom) {
  ScopedEnv capture("AVU_TEST_CAPTURE_FILE", _captureFile);
  LogCapture log;
  CaptureCollector collector;
  // The first block's delivery takes longer than the device's buffer.
  collector.onDelivery = [](int32_t size) {
    static bool slept = false;
    if (size == 3200 && !slept) {
      slept = true;
      // Sleeping in the delivery holds up the reading of the device, so its buffer fills and
      // overruns. The recovery stays hidden from the receiver: no -1 is delivered and no
      // notification sent, and the four deliveries waited for show that capture went on.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
  };
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(4, 3.0));
  _in->Stop();
  EXPECT_TRUE(log.Has("AlsaAudioPcm - overrun on default, recovering"));
  for (const auto& d : collector.Deliveries()) EXPECT_NE(d.size, -1);
  EXPECT_TRUE(_events.Events().empty());
}

TEST_F(SoundInAlsaTest, RecordsFromTheDeviceTheIniNames) {
  // The start of 999 makes this sound differ from _sound. Both files are offered to the plugin, so
  // opening the default device by mistake would deliver the wrong bytes and fail the comparison.
  const std::vector<uint8_t> headsetSound = CountingPcm(6400, 999);
  const std::string headsetFile = _dir.path() + "/headset.raw";
  ASSERT_TRUE(WriteFile(headsetFile, std::string(headsetSound.begin(), headsetSound.end())));
  ASSERT_TRUE(WriteFile(_iniPath, IniWithName("Headset")));
  ScopedEnv capture("AVU_TEST_CAPTURE_FILE", _captureFile);
  ScopedEnv headset("AVU_TEST_HEADSET_CAPTURE_FILE", headsetFile);
  EXPECT_EQ(_in->SelectDevice(), 1u);
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(2, 2.0));
  _in->Stop();
  const auto deliveries = collector.Deliveries();
  EXPECT_TRUE(std::equal(deliveries[0].data.begin(), deliveries[0].data.end(), headsetSound.begin()));
  EXPECT_TRUE(std::equal(deliveries[1].data.begin(), deliveries[1].data.end(), headsetSound.begin() + 3200));
}

}  // namespace
