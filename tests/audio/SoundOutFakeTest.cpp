// The playback device on the fake backend, which plays in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "TempDir.h"
#include "audio/SoundOut.h"
#include "platform/FakeAudioSystem.h"

namespace {

using AudioTest::Clock;
using AudioTest::CountingPcm;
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
using Corvane::SoundUtility::SoundOut;

// Runs SoundOut on a fake system that the fixture shares with it. Tests set a script for "default"
// before the open that should meet it, then read the journal of opens, writes, drains and closes,
// and the bytes in Played. In mono a 3200-byte buffer is 1600 frames or 100 ms, and SoundOut
// cycles through four of them.
class SoundOutFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    _iniPath = _dir.path() + "/avuKit.ini";
    // The first text is the name that DeviceName reports, the second the id that RemoveDevice
    // takes. Without an ini file the tests still open "default", not this device.
    _system->AddDevice(AudioDirection::kPlayback, {"Speakers", "speakers", "mixer"});
    _out = std::make_unique<SoundOut>(DeviceChoice(_system, _iniPath));
    _out->SetNotify(_events.Function());
  }
  // The frame counts of the writes in the journal.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const auto& line : _system->Journal()) {
      // rfind with position 0 tests for the prefix alone; "write 1600" then yields "1600".
      if (line.rfind("write ", 0) == 0) writes.push_back(line.substr(6));
    }
    return writes;
  }
  // Compares whole entries, so "drain" does not count "drain timed out".
  size_t CountInJournal(const std::string& entry) const {
    const auto journal = _system->Journal();
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), entry));
  }

  TempDir _dir;
  std::string _iniPath;
  std::shared_ptr<FakeAudioSystem> _system = std::make_shared<FakeAudioSystem>();
  std::unique_ptr<SoundOut> _out;
  NotifyLog _events;
};

TEST_F(SoundOutFakeTest, FourWritesOf1000BytesFillTheFirstBufferAndSpillIntoTheSecond) {
  ASSERT_TRUE(_out->Start());
  const std::vector<uint8_t> data = CountingPcm(4000);
  // The fourth write has 200 bytes of room left in buffer 0. They complete it, it goes out as 1600
  // frames, and the other 800 bytes start buffer 1.
  const struct {
    size_t writes;
    int buffer;
    uint32_t fill;
  } after[] = {{0, 0, 1000}, {0, 0, 2000}, {0, 0, 3000}, {1, 1, 800}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("after write " + std::to_string(i + 1));
    ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()) + i * 1000, 1000));
    EXPECT_EQ(Writes().size(), after[i].writes);
    EXPECT_EQ(_out->CurrentBuffer(), after[i].buffer);
    EXPECT_EQ(_out->CurrentFill(), after[i].fill);
  }
  EXPECT_EQ(Writes(), std::vector<std::string>{"1600"});
  // Far less than 100 ms has passed here, so Played holds what was handed to the device, not what
  // has already sounded. The 800 bytes in buffer 1 are still missing from it.
  EXPECT_EQ(_system->Played("default"), std::vector<uint8_t>(data.begin(), data.begin() + 3200));
}

TEST_F(SoundOutFakeTest, AWriteOf16000BytesKeepsAtMostFourBuffersQueued) {
  ASSERT_TRUE(_out->Start());
  const std::vector<uint8_t> data = CountingPcm(16000);
  const auto start = Clock::now();
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 16000));
  const double seconds = SecondsSince(start);
  // Buffers 0 to 3 go out at once, buffer 0 again once the first has
  // played (100 ms), and the call returns once the second has (200 ms).
  EXPECT_GE(seconds, 0.19);
  // All five buffers last 500 ms, so the call must return before the sound ends.
  EXPECT_LT(seconds, 0.40);
  EXPECT_EQ(Writes(), std::vector<std::string>(5, "1600"));
  // The writes used buffers 0, 1, 2, 3 and 0 again, which leaves buffer 1 next and empty.
  EXPECT_EQ(_out->CurrentBuffer(), 1);
  EXPECT_EQ(_out->CurrentFill(), 0u);
  EXPECT_EQ(_system->Played("default"), data);
}

TEST_F(SoundOutFakeTest, LengthZeroOpensTheDeviceAndPlaysNothing) {
  // No Start comes first: PlayData opens the device itself, in mono, and with length zero the null
  // pointer does no harm.
  EXPECT_TRUE(_out->PlayData(nullptr, 0));
  EXPECT_TRUE(_out->IsOpen());
  EXPECT_FALSE(_out->IsStereo());
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(_out->CurrentFill(), 0u);
}

TEST_F(SoundOutFakeTest, StereoBuffersHold800Frames) {
  ASSERT_TRUE(_out->Start_Stereo());
  // The last number in the entry is the channel count.
  EXPECT_EQ(_system->Journal().front(), "open playback default 2");
  const std::vector<uint8_t> data = CountingPcm(6400);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 6400));
  // A buffer stays 3200 bytes in stereo, but a frame now takes four bytes: 3200 / 4 = 800.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"800", "800"}));
}

TEST_F(SoundOutFakeTest, OpenFailuresTable) {
  // A null text marks the case that sends no event; its code is then not looked at.
  const struct {
    AudioResult result;
    int32_t code;
    const char* text;
    const char* mmr;
  } cases[] = {
      {AudioResult::kBadDevice, 0x4242, "无播放设备可用。", "mmr = 2"},
      {AudioResult::kBusy, 0x4242, "无播放设备可用。", "mmr = 4"},
      {AudioResult::kNoDriver, 0x4244, "请检查服务是否启动。", "mmr = 6"},
      {AudioResult::kBadFormat, 0, nullptr, "mmr = 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mmr);
    auto system = std::make_shared<FakeAudioSystem>();
    FakeStreamScript script;
    script.openResult = c.result;
    system->SetScript("default", script);
    NotifyLog events;
    // Each case has its own system and SoundOut, so no failure or event carries over to the next.
    SoundOut out(DeviceChoice(system, _iniPath));
    out.SetNotify(events.Function());
    LogCapture log;
    EXPECT_FALSE(out.Start());
    EXPECT_TRUE(out.IsFailed());
    EXPECT_TRUE(log.Has(c.mmr));
    EXPECT_TRUE(log.Has("wavOutBackHandler = 1"));
    // 4294967295 is -1 as an unsigned 32-bit number.
    EXPECT_TRUE(log.Has("_nDeviceID = 4294967295"));
    const auto sent = events.Events();
    if (c.text == nullptr) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].code, c.code);
      EXPECT_EQ(sent[0].text, c.text);
      EXPECT_EQ(sent[0].user, nullptr);
    }
    // The stereo open sends the same events but logs none of the lines.
    log.Clear();
    EXPECT_FALSE(out.Start_Stereo());
    EXPECT_FALSE(log.Has(c.mmr));
    // sent is a copy taken before the stereo open, so one event becomes two and none stays none.
    EXPECT_EQ(events.Events().size(), sent.size() * 2);
  }
}

TEST_F(SoundOutFakeTest, AStalledDeviceTimesOutReopensOnceThenFails) {
  FakeStreamScript script;
  // The device opens and takes writes but never plays a frame, so no buffer comes free.
  script.stallAfterFrames = 0;
  _system->SetScript("default", script);
  LogCapture log;
  ASSERT_TRUE(_out->Start());
  const std::vector<uint8_t> data = CountingPcm(9 * 3200);
  const auto start = Clock::now();
  EXPECT_FALSE(_out->PlayData(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())));
  const double seconds = SecondsSince(start);
  // Covers both waits, one before the reopen and one after it; the first alone is measured below.
  EXPECT_GE(seconds, 4.9);
  EXPECT_LT(seconds, 6.5);
  EXPECT_EQ(log.Count("SoundOut::PlayData - Overtime!"), 2u);
  const double firstTimeOut = std::chrono::duration<double>(log.FirstAt("SoundOut::PlayData - Overtime!") - start).count();
  EXPECT_GE(firstTimeOut, 2.5);
  EXPECT_LT(firstTimeOut, 3.5);
  EXPECT_EQ(CountInJournal("open playback default 1"), 2u) << "one reopen";
  EXPECT_TRUE(_out->IsFailed());
  // The stalled device was closed with the second time-out: the next
  // PlayData opens afresh.
  EXPECT_FALSE(_out->IsOpen());
  _system->SetScript("default", FakeStreamScript{});
  // No Close or Start is needed after the second time-out. The play succeeds on a third open and
  // clears the failed state.
  EXPECT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
  EXPECT_FALSE(_out->IsFailed());
  EXPECT_EQ(CountInJournal("open playback default 1"), 3u);
}

TEST_F(SoundOutFakeTest, AFailedOpenDoesNotFailTheNextPlayData) {
  FakeStreamScript broken;
  broken.openResult = AudioResult::kBadDevice;
  _system->SetScript("default", broken);
  const std::vector<uint8_t> data = CountingPcm(3200);
  // The open inside PlayData fails. Unlike a breakdown during play, this leaves nothing to close
  // before the next try.
  EXPECT_FALSE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
  EXPECT_FALSE(_out->IsOpen());
  _system->SetScript("default", FakeStreamScript{});
  EXPECT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
  EXPECT_TRUE(_out->Close());
  // The data appears once: the refused call kept none of its bytes for later.
  EXPECT_EQ(_system->Played("default"), data);
}

TEST_F(SoundOutFakeTest, ADeviceThatBreaksDownFailsThePlayUntilClosed) {
  FakeStreamScript script;
  // 3200 frames are two buffers, so the device breaks after 200 ms, well within the two seconds of
  // data.
  script.failAfterFrames = 3200;
  _system->SetScript("default", script);
  ASSERT_TRUE(_out->Start());
  const std::vector<uint8_t> data = CountingPcm(20 * 3200);
  EXPECT_FALSE(_out->PlayData(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())));
  const auto sent = _events.Events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x4242);
  EXPECT_EQ(sent[0].text, "播放过程中，设备中断。");
  // The failure sticks while the device has not been closed, so this call is refused too.
  EXPECT_FALSE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
  // Close ends the failed state, and the next PlayData can open the device under the new script.
  _out->Close();
  _system->SetScript("default", FakeStreamScript{});
  EXPECT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
}

TEST_F(SoundOutFakeTest, CloseWaitsForThePartialBufferToPlay) {
  ASSERT_TRUE(_out->Start());
  const std::vector<uint8_t> data = CountingPcm(5000);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 5000));
  const auto start = Clock::now();
  EXPECT_TRUE(_out->Close());
  // 1800 bytes more than the first buffer; the whole 5000 bytes take
  // 156 ms and the first buffer was already playing.
  EXPECT_GE(SecondsSince(start), 0.05);
  // PlayData wrote only the full buffer; the other 1800 bytes reached the device through Close.
  EXPECT_EQ(_system->Played("default"), data);
  EXPECT_FALSE(_out->IsOpen());
}

TEST_F(SoundOutFakeTest, TheNextPlayBeginsWithItsOwnData) {
  // Regression: a partial buffer used to stay behind, and the next play
  // began with that many zero bytes.
  ASSERT_TRUE(_out->Start());
  // Too short to fill a buffer, so nothing is written before Close.
  const std::vector<uint8_t> first = CountingPcm(1000, 1);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(first.data()), 1000));
  ASSERT_TRUE(_out->Close());
  ASSERT_TRUE(_out->Start());
  EXPECT_EQ(_out->CurrentFill(), 0u);
  // Exactly one buffer: if the fill were not back at zero, these bytes would be shifted and split
  // over two.
  const std::vector<uint8_t> second = CountingPcm(3200, 2);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(second.data()), 3200));
  ASSERT_TRUE(_out->Close());
  // Played keeps adding up over both opens, so the two plays must follow each other without a gap.
  std::vector<uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(_system->Played("default"), expected);
}

TEST_F(SoundOutFakeTest, CloseDropsAStalledQueueWithinItsBound) {
  FakeStreamScript script;
  // 1600 frames are one buffer. It plays, which lets PlayData return, and the other three stay
  // stuck.
  script.stallAfterFrames = 1600;
  _system->SetScript("default", script);
  ASSERT_TRUE(_out->Start());
  const std::vector<uint8_t> data = CountingPcm(4 * 3200);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())));
  const auto start = Clock::now();
  // Close gives up on the queue but still returns true; only the journal shows that the drain
  // timed out.
  EXPECT_TRUE(_out->Close());
  // Three buffers (300 ms) were left queued: the bound is 300 ms + 1 s.
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 1.2);
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(CountInJournal("drain timed out"), 1u);
}

TEST_F(SoundOutFakeTest, AfterAStopRequestCloseDropsAtOnce) {
  ASSERT_TRUE(_out->Start());
  // The four full buffers are written, and the last 100 bytes wait in a buffer for more data or
  // for Close.
  const std::vector<uint8_t> data = CountingPcm(4 * 3200 + 100);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())));
  // Joined at once, so the request from the other thread is sure to be in place before Close runs.
  std::thread([this] { _out->RequestStop(); }).join();
  const auto start = Clock::now();
  EXPECT_TRUE(_out->Close());
  // About 300 ms of sound is still queued here; waiting for it would break this limit.
  EXPECT_LT(SecondsSince(start), 0.1);
  EXPECT_EQ(CountInJournal("drain"), 0u);
  EXPECT_EQ(Writes().size(), 4u) << "the partial buffer is dropped too";
}

TEST_F(SoundOutFakeTest, AStopRequestEndsAWaitingPlayData) {
  FakeStreamScript script;
  script.stallAfterFrames = 0;
  _system->SetScript("default", script);
  ASSERT_TRUE(_out->Start());
  // More than the four buffers that fit in the queue, so PlayData is waiting on the stalled device
  // when the request comes after 200 ms.
  const std::vector<uint8_t> data = CountingPcm(8 * 3200);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    _out->RequestStop();
  });
  const auto start = Clock::now();
  // Being stopped counts as success, not as a failed play. The checks up to the join are EXPECT,
  // since an early return would destroy a running std::thread and end the program.
  EXPECT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())));
  EXPECT_LT(SecondsSince(start), 1.0);
  stopper.join();
  EXPECT_FALSE(_out->IsFailed());
  EXPECT_TRUE(_out->Close());
}

TEST_F(SoundOutFakeTest, StartClosesADeviceLeftOpen) {
  const std::vector<uint8_t> data = CountingPcm(3200);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
  // Start_Stereo itself plays out and closes the mono device before it opens the new one.
  ASSERT_TRUE(_out->Start_Stereo());
  const auto journal = _system->Journal();
  const auto firstOpen = std::find(journal.begin(), journal.end(), "open playback default 1");
  const auto close = std::find(journal.begin(), journal.end(), "close");
  const auto secondOpen = std::find(journal.begin(), journal.end(), "open playback default 2");
  ASSERT_NE(close, journal.end());
  // Iterators into one journal copy compare by position, which gives the order of the entries. A
  // missing first open would be end() and fail here.
  EXPECT_LT(firstOpen, close);
  EXPECT_LT(close, secondOpen);
  EXPECT_EQ(_system->Played("default"), data) << "the first device's sound was played out";
}

TEST_F(SoundOutFakeTest, ADeviceTakenAwayWhilePlayingIsReportedAtClose) {
  // "Speak" is only part of the device's name, and it is enough to choose "Speakers".
  WriteFile(_iniPath, IniWithName("Speak"));
  ASSERT_TRUE(_out->Start());
  EXPECT_EQ(_out->DeviceName(), u"Speakers");
  const std::vector<uint8_t> data = CountingPcm(3200);
  ASSERT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), 3200));
  _system->RemoveDevice("speakers");
  // Capturing starts just before Close, so the text below must come from Close alone.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(_out->Close());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n硬件改动\n");
  const auto sent = _events.Events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x4242);
  EXPECT_EQ(sent[0].text, "播放过程中，设备中断");
  // False reports the lost device, yet the close itself was carried out.
  EXPECT_FALSE(_out->IsOpen());
}

TEST_F(SoundOutFakeTest, TheDefaultDeviceIsNeverReportedAsTakenAway) {
  ASSERT_TRUE(_out->Start());
  EXPECT_EQ(_out->DeviceName(), u"");
  // With no name chosen, DeviceName is empty and Close has no device to miss, even though the only
  // listed one is gone.
  _system->RemoveDevice("speakers");
  EXPECT_TRUE(_out->Close());
  EXPECT_TRUE(_events.Events().empty());
}

TEST_F(SoundOutFakeTest, PlayDataFromTwoThreadsNeverInterleavesWithinACall) {
  ASSERT_TRUE(_out->Start());
  // Each call carries 9600 bytes of a single value, so any mixing inside a call would show as a
  // second value.
  const std::vector<uint8_t> a(3 * 3200, 0x11);
  const std::vector<uint8_t> b(3 * 3200, 0x22);
  auto play = [this](const std::vector<uint8_t>& data) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(_out->PlayData(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())));
    }
  };
  // std::thread copies its arguments unless they are wrapped in std::cref; both vectors outlive
  // the joins below.
  std::thread first(play, std::cref(a));
  std::thread second(play, std::cref(b));
  first.join();
  second.join();
  ASSERT_TRUE(_out->Close());
  const std::vector<uint8_t> played = _system->Played("default");
  ASSERT_EQ(played.size(), 8 * a.size());
  // Two threads with four calls each make eight runs of 9600 bytes. Their order is left open; only
  // each run must hold one value throughout.
  for (size_t call = 0; call < 8; ++call) {
    const auto begin = played.begin() + static_cast<long>(call * a.size());
    const uint8_t first = *begin;
    EXPECT_TRUE(std::all_of(begin, begin + static_cast<long>(a.size()), [&](uint8_t v) { return v == first; }))
        << "call " << call;
  }
}

}  // namespace
