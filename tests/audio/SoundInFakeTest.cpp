// The capture device on the fake backend, which captures in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "CaptureCollector.h"
#include "TempDir.h"
#include "audio/SoundIn.h"
#include "platform/FakeAudioSystem.h"

namespace {

using AudioTest::CaptureCollector;
using AudioTest::Clock;
using AudioTest::CountingPcm;
using AudioTest::CountingPosition;
using AudioTest::IniWithName;
using AudioTest::LogCapture;
using AudioTest::NotifyLog;
using AudioTest::SecondsSince;
using AudioTest::WriteFile;
using Corvane::Platform::AudioDirection;
using Corvane::Platform::AudioResult;
using Corvane::Platform::FakeAudioSystem;
using Corvane::Platform::FakeStreamScript;
using Corvane::SoundUtility::DeviceChoice;
using Corvane::SoundUtility::SoundIn;

// A marker whose address is handed to SetNotify as the user pointer; tests check that the same
// pointer comes back. Its value plays no part.
int kUser = 0;

// The fake's default device plays _sound at real speed, and a test shapes the run by scripting
// that device before Start. No device is added and no ini file written here, so Start opens
// "default" unless a test does both. The journal of the fake shows the opens and closes, the
// collector the deliveries and _events the notifications.
class SoundInFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _iniPath = _dir.path() + "/avuKit.ini";
    // 40 blocks of 100 ms are four seconds, more than the tests normally record, so the sound
    // doesn't run out in the middle of one.
    _sound = CountingPcm(40 * 3200);
    FakeStreamScript script;
    script.captureData = _sound;
    _system->SetScript("default", script);
    Make();
  }
  void Make() {
    _in = std::make_unique<SoundIn>(DeviceChoice(_system, _iniPath));
    _in->SetNotify(_events.Function(), &kUser);
  }
  // Replaces the whole script of the default device and puts the sound back in, so a test sets
  // just the fault it's about. Script(FakeStreamScript{}) therefore makes a faulty device work
  // again.
  void Script(FakeStreamScript script) {
    script.captureData = _sound;
    _system->SetScript("default", script);
  }
  // Stop, marking the moment it returned; the time it took.
  double StopAndMark(CaptureCollector* collector, bool* outResult = nullptr) {
    const auto start = Clock::now();
    const bool result = _in->Stop();
    collector->StopReturned();
    if (outResult) *outResult = result;
    return SecondsSince(start);
  }
  size_t CountInJournal(const std::string& entry) const {
    const auto journal = _system->Journal();
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), entry));
  }

  TempDir _dir;
  std::string _iniPath;
  std::vector<uint8_t> _sound;
  std::shared_ptr<FakeAudioSystem> _system = std::make_shared<FakeAudioSystem>();
  std::unique_ptr<SoundIn> _in;
  NotifyLog _events;
};

TEST_F(SoundInFakeTest, DeliversTheSoundIn3200ByteBlocksInRealTime) {
  CaptureCollector collector;
  const auto start = Clock::now();
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(10, 3.0));
  const double seconds = std::chrono::duration<double>(collector.Deliveries()[9].at - start).count();
  // Ten blocks of 100 ms take 1 s, so sound handed over as fast as it can be read fails the lower
  // bound.
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 1.4);
  bool stopped = false;
  EXPECT_LT(StopAndMark(&collector, &stopped), 0.3);
  EXPECT_TRUE(stopped);

  const auto deliveries = collector.Deliveries();
  // Ten blocks waited for, the block being filled at the stop and the closing call make at least
  // twelve.
  ASSERT_GE(deliveries.size(), 12u);
  // Full blocks, then the block cut short or completed by the stop, then
  // the closing call.
  for (size_t i = 0; i + 2 < deliveries.size(); ++i) EXPECT_EQ(deliveries[i].size, 3200) << i;
  EXPECT_LE(deliveries[deliveries.size() - 2].size, 3200);
  EXPECT_TRUE(deliveries[deliveries.size() - 2].hasData);
  EXPECT_EQ(deliveries.back().size, 0);
  EXPECT_FALSE(deliveries.back().hasData);
  const std::vector<uint8_t> full = collector.FullBlocks();
  EXPECT_TRUE(std::equal(full.begin(), full.end(), _sound.begin()));

  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(collector.Late(), 0);
  EXPECT_EQ(_system->Journal().back(), "close");
}

TEST_F(SoundInFakeTest, OpenFailuresTable) {
  const struct {
    AudioResult result;
    int32_t code;
    const char* text;
    const char* mmr;
  } cases[] = {
      {AudioResult::kBadDevice, 0x4238, "无录音设备可用。", "mmr = 2"},
      {AudioResult::kBusy, 0x4238, "无录音设备可用。", "mmr = 4"},
      {AudioResult::kNoDriver, 0x4244, "请检查服务是否启动。", "mmr = 6"},
      {AudioResult::kFailed, 0, nullptr, "mmr = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mmr);
    FakeStreamScript script;
    script.openResult = c.result;
    _system->SetScript("default", script);
    NotifyLog events;
    SoundIn in(DeviceChoice(_system, _iniPath));
    in.SetNotify(events.Function(), &kUser);
    LogCapture log;
    CaptureCollector collector;
    EXPECT_FALSE(in.Start(&CaptureCollector::Capture, &collector));
    EXPECT_FALSE(in.IsCapturing());
    EXPECT_TRUE(log.Has(c.mmr));
    EXPECT_TRUE(log.Has("wavInBackHandler = 1"));
    // rfind from position 0 gives 0 just when the line begins with "CreateThread:", so this
    // asserts that a failed open ends Start before a thread is logged.
    for (const auto& line : log.Lines()) EXPECT_NE(line.text.rfind("CreateThread:", 0), 0u) << "no thread is made";
    const auto sent = events.Events();
    // kFailed is logged and makes Start fail like the other results, but the user hears nothing of
    // it: the null text marks a row without a notification.
    if (c.text == nullptr) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].code, c.code);
      EXPECT_EQ(sent[0].text, c.text);
      EXPECT_EQ(sent[0].user, &kUser);
    }
    // With no device open Stop has nothing to stop and returns false, and there's no closing call
    // either.
    EXPECT_FALSE(in.Stop());
    EXPECT_EQ(collector.Count(), 0u);
  }
}

TEST_F(SoundInFakeTest, StopDeliversTheBlockBeingFilledShortAfter250Ms) {
  FakeStreamScript script;
  script.stallAfterFrames = 2400;  // one block and a half
  Script(script);
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(1, 2.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The other half of the second block can't come, as the device has stalled. Stop gives the block
  // about 250 ms to fill and then hands over what there is: 4800 - 3200 = 1600 bytes, starting at
  // byte 3200 of the sound.
  const double seconds = StopAndMark(&collector);
  EXPECT_GE(seconds, 0.24);
  EXPECT_LT(seconds, 0.3);
  const auto deliveries = collector.Deliveries();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0].size, 3200);
  EXPECT_EQ(deliveries[1].size, 1600);
  EXPECT_TRUE(std::equal(deliveries[1].data.begin(), deliveries[1].data.end(), _sound.begin() + 3200));
  EXPECT_EQ(deliveries[2].size, 0);
}

TEST_F(SoundInFakeTest, StopOnAStalledDeviceReturnsWithin300Ms) {
  FakeStreamScript script;
  script.stallAfterFrames = 0;
  Script(script);
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(StopAndMark(&collector), 0.3);
  const auto deliveries = collector.Deliveries();
  // Both deliveries have size 0, so the data pointer tells them apart: the empty block has one,
  // the closing call has none. A receiver must not take size 0 alone for the end.
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].size, 0) << "an empty block";
  EXPECT_TRUE(deliveries[0].hasData);
  EXPECT_FALSE(deliveries[1].hasData);
}

TEST_F(SoundInFakeTest, StopWhilePausedEndsAtOnceWithTheClosingCall) {
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(2, 2.0));
  _in->PauseGate().Reset();
  const size_t beforePause = collector.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(collector.Count(), beforePause + 1) << "at most the block that was just arriving";
  const size_t atStop = collector.Count();
  EXPECT_LT(StopAndMark(&collector), 0.3);
  const auto deliveries = collector.Deliveries();
  // One more delivery than at the stop: in a pause the closing call comes without a block cut
  // short before it, unlike a stop while capture is running.
  ASSERT_EQ(deliveries.size(), atStop + 1);
  EXPECT_FALSE(deliveries.back().hasData);
  EXPECT_EQ(deliveries.back().size, 0);
}

TEST_F(SoundInFakeTest, SoundCapturedDuringAPauseIsDropped) {
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(2, 2.0));
  _in->PauseGate().Reset();
  const size_t beforePause = collector.Count();
  const size_t lastPosition = CountingPosition(collector.Deliveries()[beforePause - 1].data.data());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t paused = collector.Count();
  _in->PauseGate().Set();
  ASSERT_TRUE(collector.WaitFor(paused + 1, 2.0));
  const auto deliveries = collector.Deliveries();
  // Positions count samples. The last block before the pause covers lastPosition to lastPosition +
  // 1599, so unbroken sound would go on at lastPosition + 1600. The pause lasts 500 ms, and at 16
  // samples a millisecond 400 ms are 6400; the other 100 ms allow for one block that still gets
  // through as the gate closes.
  const size_t firstAfter = CountingPosition(deliveries[paused].data.data());
  // At least 400 ms (6400 samples) of the pause are missing from the stream.
  EXPECT_GE(firstAfter, lastPosition + 1600 + 6400);
  _in->Stop();
}

TEST_F(SoundInFakeTest, BreakDownTable) {
  const struct {
    AudioResult failure;
    const char* text;
    bool minusOne;
  } cases[] = {
      {AudioResult::kBrokeDown, "录音过程中，设备中断", true},
      {AudioResult::kRestartFailed, "录音过程中，设备中断2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeStreamScript script;
    // Three whole blocks of 1600 frames and 400 frames of the fourth, so the device fails after
    // about 325 ms and the wait of 600 ms leaves time for anything that follows.
    script.failAfterFrames = 3 * 1600 + 400;
    script.failResult = c.failure;
    Script(script);
    NotifyLog events;
    _in->SetNotify(events.Function(), &kUser);
    CaptureCollector collector;
    ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto sent = events.Events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x4238);
    EXPECT_EQ(sent[0].text, c.text);
    EXPECT_EQ(sent[0].user, &kUser);
    const auto deliveries = collector.Deliveries();
    ASSERT_EQ(deliveries.size(), c.minusOne ? 4u : 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(deliveries[i].size, 3200);
    // kBrokeDown tells the receiver too, with a size of -1; after kRestartFailed the deliveries
    // just end, and the notification is what reports it.
    if (c.minusOne) {
      EXPECT_EQ(deliveries[3].size, -1);
      EXPECT_TRUE(deliveries[3].hasData);
    }
    // The device stays open until Stop, which reports what the device says.
    EXPECT_TRUE(_in->IsCapturing());
    EXPECT_FALSE(_in->Stop());
    EXPECT_FALSE(_in->IsCapturing());
    EXPECT_EQ(collector.Count(), deliveries.size()) << "the ended thread makes no closing call";
  }
}

TEST_F(SoundInFakeTest, AFailingStopIsReportedAndStillClosesTheDevice) {
  const struct {
    AudioResult result;
    int32_t code;
    const char* text;
  } cases[] = {
      {AudioResult::kBadDevice, 0x4238, "无录音设备可用。"},
      {AudioResult::kNoDriver, 0x4244, "请检查服务是否启动。"},
      {AudioResult::kFailed, 0, nullptr},
  };
  // The rows share one SoundIn, so each Start after the first also shows that the failed Stop
  // before it left the object usable.
  for (const auto& c : cases) {
    SCOPED_TRACE(AudioResultDescription(c.result));
    FakeStreamScript script;
    script.dropResult = c.result;
    Script(script);
    NotifyLog events;
    _in->SetNotify(events.Function(), &kUser);
    CaptureCollector collector;
    ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
    // Clears the entries of the opening and of earlier rows, so the one "close" found belongs to
    // this Stop.
    _system->ClearJournal();
    EXPECT_FALSE(_in->Stop());
    EXPECT_EQ(CountInJournal("close"), 1u);
    const auto sent = events.Events();
    if (c.text == nullptr) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].code, c.code);
      EXPECT_EQ(sent[0].text, c.text);
    }
  }
  Script(FakeStreamScript{});
  CaptureCollector collector;
  EXPECT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  EXPECT_TRUE(_in->Stop());
}

TEST_F(SoundInFakeTest, ASecondStopFindsNoDevice) {
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  EXPECT_TRUE(_in->Stop());
  const auto journal = _system->Journal();
  EXPECT_FALSE(_in->Stop());
  // An equal journal means that the second Stop left no trace on the device.
  EXPECT_EQ(_system->Journal(), journal);
}

TEST_F(SoundInFakeTest, NoDeliveryOfAnEarlierRunReachesTheNextOne) {
  // Regression: Stop did not wait for the capture thread, whose late
  // closing call could end the next recording at once.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    CaptureCollector collector;
    ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
    ASSERT_TRUE(collector.WaitFor(1, 2.0));
    StopAndMark(&collector);
    const auto deliveries = collector.Deliveries();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_FALSE(deliveries.back().hasData) << "the closing call came before Stop returned";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(collector.Late(), 0);
  }
}

TEST_F(SoundInFakeTest, StartWhileCapturingEndsTheFirstRunFirst) {
  CaptureCollector first;
  CaptureCollector second;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &first));
  ASSERT_TRUE(first.WaitFor(1, 2.0));
  // The second Start ends the first run itself. When it returns, the first collector has its
  // closing call, and the journal shows two opens but one close until the final Stop.
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &second));
  first.StopReturned();
  ASSERT_TRUE(second.WaitFor(1, 2.0));
  EXPECT_FALSE(first.Deliveries().back().hasData);
  EXPECT_EQ(first.Late(), 0);
  EXPECT_EQ(CountInJournal("open capture default 1"), 2u);
  EXPECT_EQ(CountInJournal("close"), 1u);
  _in->Stop();
}

TEST_F(SoundInFakeTest, StopFromTheNotifyFunctionOnTheCaptureThread) {
  FakeStreamScript script;
  script.failAfterFrames = 1600 + 100;
  Script(script);
  NotifyLog events;
  std::atomic<int> stopResult{-1};
  _in->SetNotify(
      [&](int32_t code, const std::u16string& text, void* user) {
        events.Function()(code, text, user);
        // Stop runs here on the capture thread, the one it otherwise waits for, so it has to end
        // the run without waiting for itself. stopResult goes from -1 to 1 or 0 once Stop has
        // returned, which the loop below polls for up to about 1 s.
        stopResult = _in->Stop() ? 1 : 0;
      },
      &kUser);
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  for (int i = 0; i < 200 && stopResult < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(stopResult, 1);
  EXPECT_FALSE(_in->IsCapturing());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto deliveries = collector.Deliveries();
  ASSERT_EQ(deliveries.size(), 1u) << "the run ended in the notify function: no (data, -1) after it";
  EXPECT_EQ(deliveries[0].size, 3200);
  // The object is usable again.
  Script(FakeStreamScript{});
  // The lambda refers to events and stopResult, which end with this test, so it's taken out before
  // the next run.
  _in->SetNotify(nullptr, nullptr);
  CaptureCollector next;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &next));
  EXPECT_TRUE(next.WaitFor(1, 2.0));
  EXPECT_TRUE(_in->Stop());
}

TEST_F(SoundInFakeTest, StopFromTheCaptureFunctionEndsTheDeliveries) {
  CaptureCollector collector;
  std::atomic<bool> stopped{false};
  collector.onDelivery = [&](int32_t size) {
    // The exchange lets Stop be called once. Called from inside a delivery, it makes that delivery
    // the last: no rest of a block and no closing call follow, so the count stays at 1 through the
    // 400 ms, the time of four blocks.
    if (size == 3200 && !stopped.exchange(true)) _in->Stop();
  };
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(collector.Count(), 1u);
  EXPECT_FALSE(_in->IsCapturing());
  collector.onDelivery = nullptr;
  CaptureCollector next;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &next));
  EXPECT_TRUE(next.WaitFor(1, 2.0));
  EXPECT_TRUE(_in->Stop());
}

TEST_F(SoundInFakeTest, DestroyingARunningCaptureStopsIt) {
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  ASSERT_TRUE(collector.WaitFor(1, 2.0));
  // The destructor ends the run as Stop does: when reset returns, the closing call has been made.
  // The collector must outlive the capture, so _in goes first.
  _in.reset();
  collector.StopReturned();
  EXPECT_FALSE(collector.Deliveries().back().hasData);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(collector.Late(), 0);
}

TEST_F(SoundInFakeTest, OpensTheChosenDevice) {
  _system->AddDevice(AudioDirection::kCapture, {"USB Audio Device", "usb", "usb-mixer"});
  _system->AddDevice(AudioDirection::kCapture, {"Headset Microphone", "headset", "headset-mixer"});
  WriteFile(_iniPath, IniWithName("Headset|USB"));
  // The order of the names in the ini decides, not that of the devices: the headset is named first
  // and chosen, though it was added second and has index 1.
  EXPECT_EQ(_in->SelectDevice(), 1u);
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  EXPECT_EQ(_system->Journal().front(), "open capture headset 1");
  _in->Stop();
}

TEST_F(SoundInFakeTest, WithoutDevicesTheDefaultDeviceIsOpened) {
  // With no capture device there's no index to return; kWaveMapper stands for the default device,
  // which Start then opens.
  EXPECT_EQ(_in->SelectDevice(), Corvane::SoundUtility::kWaveMapper);
  CaptureCollector collector;
  ASSERT_TRUE(_in->Start(&CaptureCollector::Capture, &collector));
  EXPECT_EQ(_system->Journal().front(), "open capture default 1");
  _in->Stop();
}

}  // namespace
