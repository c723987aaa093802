// The player, the recorder and the file scanner on the fake audio system,
// which plays and captures in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ActionTestSupport.h"
#include "audio/SoundOut.h"
#include "base/ModulePaths.h"
#include "base/NumberText.h"
#include "base/TextConvert.h"
#include "workers/Cache4RecData.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"
#include "workers/WorkerTestSupport.h"

namespace {

using namespace Corvane::SoundUtility;
using ActionTest::RunLog;
using AudioTest::Clock;
using AudioTest::LogCapture;
using AudioTest::SecondsSince;
using Corvane::Base::StringToWString;
using Corvane::Platform::FakeStreamScript;
using Testing::MonoPcm;
using Testing::WavImage;

// Twelve bytes of RIFF and WAVE tags, 24 for the PCM "fmt " chunk and 8 for the "data" chunk's own
// header. What follows in a recorded file is sound only.
constexpr size_t kWavHeaderBytes = 44;

// A file no longer than the header gives an empty vector. The size check has to come first, as
// `bytes.begin() + from` past the end would be undefined.
std::vector<uint8_t> Tail(const std::vector<uint8_t>& bytes, size_t from) {
  return from >= bytes.size() ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.begin() + from, bytes.end());
}

// Members are destroyed in reverse order: `log` goes first, then the player whose callbacks were
// bound to it, then the devices the player was built with. A run should therefore be over before
// the test body returns.
class PlayerTest : public ::testing::Test {
 protected:
  // The counter rises before its value is used, so the first file is in1.wav, and a second call in
  // the same test gets a name of its own.
  std::string WriteWav(const std::vector<uint8_t>& pcm, uint16_t channels = 1) {
    const std::string path = devices.dir.path() + "/in" + std::to_string(++files) + ".wav";
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile
    // in a function that returns a string.
    EXPECT_TRUE(ActionTest::WriteAll(path, WavImage(pcm, channels)));
    return path;
  }
  ActionTest::FakeDevices devices;
  std::unique_ptr<PlayerImpl> player = std::make_unique<PlayerImpl>(devices.Choice());
  RunLog log;
  int files = 0;
};

TEST_F(PlayerTest, PlaysAFileByteForByteWithItsChunksAsNotices) {
  const std::vector<uint8_t> pcm = MonoPcm(5);
  // The flag chooses the kind of notice for mono chunks: false logs "data", true logs "dataEx",
  // whose text carries the position. Binding comes before Start so that the first notices are not
  // missed.
  log.BindTo(*player, false);
  int timeLen = 0;
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(pcm)), &timeLen, nullptr));
  // Lengths are in tenths of a second. One block is 1600 samples of 16 bits, or 3200 bytes, so the
  // 16000 bytes from MonoPcm(5) give 5.
  EXPECT_EQ(timeLen, 5);
  // Start returns while the sound is still being played, so what the device got can be compared
  // only after the end notice.
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(devices.system->Played("default"), pcm);
  EXPECT_EQ(log.Data(), pcm);
  EXPECT_EQ(log.Count("data"), 5);
  // A play that runs out of data by itself reports 0 here; one that the host stops reports 1.
  EXPECT_EQ(log.EndText(), "{\"media_stop\":0}");
  player->Stop();
}

TEST_F(PlayerTest, ZoomScalesWhatIsPlayedAndNoticed) {
  // 1600 samples are a single block. At a zoom of 50 percent each sample becomes 1000 * 50 / 100 =
  // 500, both on the device and in the notice.
  const std::vector<uint8_t> pcm = ActionTest::Constant16(1600, 1000);
  player->SetZoom(50);
  log.BindTo(*player, false);
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(pcm)), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(devices.system->Played("default"), ActionTest::Constant16(1600, 500));
  EXPECT_EQ(log.Data(), ActionTest::Constant16(1600, 500));
  player->Stop();
}

TEST_F(PlayerTest, AMixedStereoPlayQueuesMonoWhileTheNoticesCarryStereo) {
  // Frames (20000, -20000): mixed to 0 with the opposite-sign rule.
  std::vector<uint8_t> stereo;
  // 3200 frames of 4 bytes make 12800 bytes, which is 0.2 seconds or two stereo chunks of 6400
  // bytes.
  for (int i = 0; i < 3200; ++i) {
    const auto left = ActionTest::Constant16(1, 20000);
    const auto right = ActionTest::Constant16(1, -20000);
    stereo.insert(stereo.end(), left.begin(), left.end());
    stereo.insert(stereo.end(), right.begin(), right.end());
  }
  // Set before the start, so the device is opened for one channel from the beginning and need not
  // be reopened during the play.
  ASSERT_EQ(player->SetParam(u"{\"mix_play\":\"1\"}"), 0);
  log.BindTo(*player, false);
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(stereo, 2)), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  // Two stereo chunks of 6400 bytes shrink to half when mixed: 3200 mono samples of zero, 6400
  // bytes. The notices below must still hold the unmixed input.
  EXPECT_EQ(devices.system->Played("default"), std::vector<uint8_t>(6400, 0));
  EXPECT_EQ(log.Data("stereo"), stereo);
  EXPECT_EQ(log.Count("stereo"), 2);
  const auto journal = devices.system->Journal();
  // The last number in a journal line is the channel count the device was opened with, so 1 shows
  // that the mix happened before the device and not in it.
  EXPECT_NE(std::find(journal.begin(), journal.end(), "open playback default 1"), journal.end());
  player->Stop();
}

TEST_F(PlayerTest, StopReturnsWithin300MsAndTheEndSaysStopped) {
  log.BindTo(*player, false);
  // Fifty blocks are five seconds of sound. After three chunks the play is far from its natural
  // end, so only Stop can finish it within the time allowed.
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(MonoPcm(50))), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("data", 3));
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(player->Stop());
  EXPECT_LT(SecondsSince(start), 0.3);
  // Read with no wait for "end": the end notice must already have been delivered when Stop
  // returns.
  EXPECT_EQ(log.EndText(), "{\"media_stop\":1}");
  EXPECT_EQ(player->GetState(), kWorkStopped);
}

TEST_F(PlayerTest, PositionsTravelWithTheChunksWhenAskedFor) {
  log.BindTo(*player, true);
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(MonoPcm(4))), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  std::vector<std::string> positions;
  for (const auto& notice : log.Notices()) {
    if (notice.kind == "dataEx") positions.push_back(notice.text);
  }
  ASSERT_EQ(positions.size(), 4u);
  // Positions are fractions of the whole file, so the last of the four chunks reports 1. The
  // expected text is made with the library's own number conversion to keep the test free of a
  // fixed number format.
  EXPECT_EQ(positions.back(), Corvane::Base::WStringToString(Corvane::Base::FloatToWString(1.0f)));
  player->Stop();
}

TEST_F(PlayerTest, ARangeStoredBeforeTheStartPlaysOnlyThatPart) {
  const std::vector<uint8_t> pcm = MonoPcm(10);
  // False because no run is there to take the range at once; during a run the same call returns
  // true, as the manual close test shows.
  EXPECT_FALSE(player->SetRange(0.2f, 0.5f));  // stored for the next start
  log.BindTo(*player, false);
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(pcm)), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  // Of ten blocks, 0.2 to 0.5 covers blocks 2, 3 and 4 counted from zero: bytes 6400 up to, but
  // not including, 16000.
  EXPECT_EQ(devices.system->Played("default"),
            std::vector<uint8_t>(pcm.begin() + 2 * 3200, pcm.begin() + 5 * 3200));
  player->Stop();
}

TEST_F(PlayerTest, ParametersAndRates) {
  LogCapture capture;
  // The cases run in order on one player, and the last accepted one decides what GetMixPlay
  // returns after the loop. The value may be a JSON string or a bare number, as the last two cases
  // show.
  const struct {
    const char16_t* text;
    int result;
    const char* line;
  } cases[] = {{u"{\"mix_play\":\"2\"}", 1, "The value is not 0 or 1."},
               {u"{\"mix_play\":\"x\"}", 1, "The value is not 0 or 1."},
               {u"{\"manual_close\":1}", 1, "The parameter not support!"},
               {u"{\"mix_play\":\"1\"}", 0, nullptr},
               {u"{\"mix_play\":0}", 0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(c.text));
    // Cases one and two expect the same message. Without clearing, the line left by the first
    // would satisfy the check of the second.
    capture.Clear();
    EXPECT_EQ(player->SetParam(c.text), c.result);
    if (c.line) {
      EXPECT_TRUE(capture.Has(c.line));
    }
  }
  // Starts at a value the player never reports, so a getter that leaves its output untouched is
  // noticed.
  uint8_t mix = 9;
  player->GetMixPlay(&mix);
  EXPECT_EQ(mix, 0);
  // Rates are held within 0 to 100 and not refused: -5 becomes 0 and 250 becomes 100.
  player->SetMixRate(-5, 250);
  int left = 0, right = 0;
  player->GetMixRate(&left, &right);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 100);
}

TEST_F(PlayerTest, NoPlaybackDeviceEndsTheRunWithTheErrorCodeAndTellsTheDevice) {
  FakeStreamScript script;
  script.openResult = Corvane::Platform::AudioResult::kBadDevice;
  devices.system->SetScript("default", script);
  std::vector<int> deviceCodes;
  std::mutex m;
  // The callback may fire while the test thread is waiting for the end, so the list of codes is
  // filled and read under the mutex.
  player->SetDeviceNotifyCallback([&](int code, const std::u16string&, void*) {
    std::lock_guard<std::mutex> lock(m);
    deviceCodes.push_back(code);
  });
  log.BindTo(*player, false);
  // Start still succeeds, since the device is opened in the run itself. The failure shows up only
  // in the end notice, and no begin notice comes before it.
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(MonoPcm(2))), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(log.EndText(), "{\"err_code\":39169,\"media_stop\":0}");
  EXPECT_EQ(log.Count("begin"), 0);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_FALSE(deviceCodes.empty());
  player->Stop();
}

// With "manual_close" the play rests at the end of its data: a notice without
// data says why ("2" at the end of the sound, "-2" at the end of a range set
// during the run), the run pauses and stays until the host stops it.
TEST_F(PlayerTest, AManualCloseRestsAtTheEndUntilStopped) {
  const std::vector<uint8_t> pcm = MonoPcm(10);
  EXPECT_EQ(player->SetParam(u"{\"manual_close\":1}"), 1);  // taken by the frame, "not support" here
  log.BindTo(*player, true);
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(pcm)), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("paused"));
  // Three blocks' worth of time, enough for a run that wrongly closed itself to deliver its end
  // notice before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(log.Count("end"), 0);
  // A resting play still counts as working; the pause is reported through the "paused" notice and
  // not through this state.
  EXPECT_EQ(player->GetState(), kWorkWorking);

  // A range set during the rest is taken at once and sets the play going again: blocks 5, 6 and 7
  // are played, then it rests a second time. WaitFor counts from the beginning of the log, hence 2
  // below.
  ASSERT_TRUE(player->SetRange(0.5f, 0.8f));
  ASSERT_TRUE(log.WaitFor("paused", 2));
  EXPECT_TRUE(player->Stop());
  EXPECT_EQ(log.EndText(), "{\"media_stop\":1}");

  std::vector<std::string> texts;
  std::vector<int> lengths;
  for (const auto& notice : log.Notices()) {
    if (notice.kind == "dataEx") {
      texts.push_back(notice.text);
      lengths.push_back(notice.len);
    }
  }
  // Ten chunks of the whole sound, the rest notice "2", three chunks of the range and the rest
  // notice "-2": 15 in all. Indexes 9 and 10 below are therefore the last chunk of the first pass
  // and the notice that follows it.
  ASSERT_EQ(texts.size(), 10u + 1u + 3u + 1u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[9], Corvane::Base::WStringToString(Corvane::Base::FloatToWString(1.0f)));
  EXPECT_EQ(texts[10], "2");
  EXPECT_EQ(lengths[10], 0);
  EXPECT_EQ(texts.back(), "-2");
  EXPECT_EQ(lengths.back(), 0);
  // The device gets the whole sound and then bytes 16000 to 25600 once more, 41600 bytes in total.
  // The rest notices have length 0 and add nothing to it.
  std::vector<uint8_t> expected = pcm;
  expected.insert(expected.end(), pcm.begin() + 5 * 3200, pcm.begin() + 8 * 3200);
  EXPECT_EQ(devices.system->Played("default"), expected);
}

// A "mix_play" change during a stereo play reopens the device at the next
// chunk: for one channel when it is turned on, for two when turned off.
TEST_F(PlayerTest, TurningTheMixOnAndOffReopensTheDevice) {
  // Writing each byte twice turns 64000 mono bytes into 128000, which are 20 stereo chunks or two
  // seconds. That leaves time for both switches before the sound ends.
  std::vector<uint8_t> stereo;
  for (const uint8_t b : MonoPcm(20)) {
    stereo.push_back(b);
    stereo.push_back(b);
  }
  log.BindTo(*player, false);
  ASSERT_TRUE(player->Start(nullptr, StringToWString(WriteWav(stereo, 2)), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("stereo", 3));
  ASSERT_EQ(player->SetParam(u"{\"mix_play\":\"1\"}"), 0);
  // The count is taken after the change, and three more chunks must pass before the mix is turned
  // off again. If both changes fell between two chunks, the player could see no difference and
  // never reopen the device.
  const int mixedFrom = log.Count("stereo");
  ASSERT_TRUE(log.WaitFor("stereo", mixedFrom + 3));
  ASSERT_EQ(player->SetParam(u"{\"mix_play\":\"0\"}"), 0);
  ASSERT_TRUE(log.WaitFor("end"));
  player->Stop();
  std::vector<std::string> opens;
  for (const std::string& line : devices.system->Journal()) {
    // `rfind` with position 0 can match only at the start of the line, which makes it a prefix
    // test.
    if (line.rfind("open playback", 0) == 0) opens.push_back(line);
  }
  EXPECT_EQ(opens, (std::vector<std::string>{"open playback default 2", "open playback default 1",
                                             "open playback default 2"}));
  // The notices carry the file's stereo chunks whatever the device got.
  EXPECT_EQ(log.Data("stereo"), stereo);
}

// ---------------------------------------------------------------------------

class RecorderTest : public ::testing::Test {
 protected:
  // Scripts the default device so that it captures these bytes. Call it before Start, because the
  // recording opens the device then.
  void Feed(const std::vector<uint8_t>& pcm) {
    FakeStreamScript script;
    script.captureData = pcm;
    devices.system->SetScript("default", script);
  }
  std::string Out(const std::string& name) { return devices.dir.path() + "/" + name; }
  ActionTest::FakeDevices devices;
  std::unique_ptr<RecorderImpl> recorder = std::make_unique<RecorderImpl>(devices.Choice());
  RunLog log;
};

TEST_F(RecorderTest, ALimitOfTenRecordsExactlyTenBlocks) {
  // Twice as much sound as the limit allows, so it is the limit that ends the run and not a lack
  // of data. Ten tenths of a second make 10 * 3200 = 32000 bytes.
  const std::vector<uint8_t> pcm = MonoPcm(20);
  Feed(pcm);
  log.BindTo(*recorder, true);
  int limit = 10;
  const std::string out = Out("ten.wav");
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(out), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(log.Count("dataEx"), 10);
  EXPECT_EQ(log.Data("dataEx"), std::vector<uint8_t>(pcm.begin(), pcm.begin() + 32000));
  EXPECT_EQ(log.EndText(), "{\"time_len\":10,\"media_stop\":0}");
  const std::vector<uint8_t> file = ActionTest::ReadAll(out);
  // Compares the whole file, so the sizes in the header must match the recorded part as well.
  EXPECT_EQ(file, WavImage(std::vector<uint8_t>(pcm.begin(), pcm.begin() + 32000)));
  // The first notice carries the start's code, later ones none.
  EXPECT_EQ(log.Notices()[1].code, 1);
  EXPECT_EQ(log.Notices()[2].code, 0x4200);
  recorder->Stop();
}

TEST_F(RecorderTest, ALimitOfZeroEndsBeforeTheFirstBlock) {
  Feed(MonoPcm(5));
  log.BindTo(*recorder, true);
  // Zero is a real limit and does not mean "unlimited": the run begins and ends normally, but
  // without a single block.
  int limit = 0;
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("zero.wav")), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(log.Count("dataEx"), 0);
  EXPECT_EQ(log.EndText(), "{\"time_len\":0,\"media_stop\":0}");
  recorder->Stop();
}

TEST_F(RecorderTest, StopEndsQuicklyAndLosesNothingCaptured) {
  const std::vector<uint8_t> pcm = MonoPcm(100);
  Feed(pcm);
  log.BindTo(*recorder, true);
  // 600 tenths are a minute, while ten seconds of sound are fed and five blocks awaited. The limit
  // cannot end the run before Stop does.
  int limit = 600;
  const std::string out = Out("stop.wav");
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(out), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("dataEx", 5));
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(recorder->Stop());
  EXPECT_LT(SecondsSince(start), 0.3);
  const std::vector<uint8_t> noticed = log.Data("dataEx");
  const std::vector<uint8_t> file = ActionTest::ReadAll(out);
  ASSERT_GE(file.size(), kWavHeaderBytes);
  // The file holds a prefix of what was fed, in order, and at least every
  // block that was noticed.
  const std::vector<uint8_t> body = Tail(file, kWavHeaderBytes);
  ASSERT_GE(body.size(), noticed.size());
  EXPECT_EQ(body, std::vector<uint8_t>(pcm.begin(), pcm.begin() + body.size()));
  // Stopping never cuts a block in two; the file grows by whole blocks of 3200 bytes.
  EXPECT_EQ(body.size() % 3200, 0u);
}

TEST_F(RecorderTest, PauseAndContinueKeepTheFileInOrderAndDoNotEndTheRun) {
  const std::vector<uint8_t> pcm = MonoPcm(100);
  Feed(pcm);
  log.BindTo(*recorder, true);
  int limit = 20;
  const std::string out = Out("pause.wav");
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(out), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("dataEx", 3));
  // The gate is closed before the pause, so the worker finds it shut once it is paused. On the way
  // back the order is the same: the gate is opened first and then the run continued.
  recorder->ResetCaptureGate();
  ASSERT_TRUE(recorder->Pause());
  ASSERT_TRUE(log.WaitFor("paused"));
  // Far longer than a block: the worker must wait at the gate, not end.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(recorder->GetState(), kWorkWorking);
  EXPECT_EQ(log.Count("end"), 0);
  recorder->SetCaptureGate();
  ASSERT_TRUE(recorder->Continue());
  ASSERT_TRUE(log.WaitFor("end"));
  // Time spent paused does not count against the limit. All 20 blocks arrive although the run
  // rested for longer than 400 ms.
  EXPECT_EQ(log.Count("dataEx"), 20);
  EXPECT_EQ(log.EndText(), "{\"time_len\":20,\"media_stop\":0}");
  // What the file holds is exactly what was noticed, in order.
  EXPECT_EQ(Tail(ActionTest::ReadAll(out), kWavHeaderBytes), log.Data("dataEx"));
  recorder->Stop();
}

TEST_F(RecorderTest, StopDuringAPauseEndsTheRunWithTheRecordedLength) {
  Feed(MonoPcm(100));
  log.BindTo(*recorder, true);
  int limit = 600;
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("pstop.wav")), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("dataEx", 3));
  recorder->ResetCaptureGate();
  ASSERT_TRUE(recorder->Pause());
  ASSERT_TRUE(log.WaitFor("paused"));
  // The gate is still closed here, so Stop has to get the worker out of its wait by itself.
  EXPECT_TRUE(recorder->Stop());
  ASSERT_TRUE(log.WaitFor("end"));
  const std::string end = log.EndText();
  EXPECT_NE(end.find("\"time_len\":"), std::string::npos);
  // The exact length depends on when the pause took hold, but three blocks were already noticed,
  // so it cannot be zero. The comma in the search text limits the match to the whole number 0.
  EXPECT_EQ(end.find("\"time_len\":0,"), std::string::npos);
}

TEST_F(RecorderTest, ADeviceFailureEndsTheRunKeepingWhatWasCaptured) {
  FakeStreamScript script;
  script.captureData = MonoPcm(50);
  // 16000 frames are ten blocks, or 32000 bytes, out of the 50 blocks offered, so the failure
  // comes in the middle of the recording.
  script.failAfterFrames = 16000;  // one second
  devices.system->SetScript("default", script);
  log.BindTo(*recorder, true);
  int limit = 600;
  const std::string out = Out("fail.wav");
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(out), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end", 1, 15000));
  const std::string end = log.EndText();
  // Only the code is searched for, because the rest of the text may differ with the length
  // recorded up to the failure.
  EXPECT_NE(end.find("\"err_code\":39169"), std::string::npos) << end;
  const std::vector<uint8_t> body = Tail(ActionTest::ReadAll(out), kWavHeaderBytes);
  // Two of the ten blocks delivered before the failure may be missing; at least 25600 bytes must
  // have reached the file.
  EXPECT_GE(body.size(), 3200u * 8);
  recorder->Stop();
}

TEST_F(RecorderTest, NoCaptureDeviceEndsTheRunAtOnce) {
  FakeStreamScript script;
  script.openResult = Corvane::Platform::AudioResult::kBadDevice;
  devices.system->SetScript("default", script);
  log.BindTo(*recorder, true);
  int limit = 30;
  // As with the player, a device that cannot be opened does not make Start fail. The run ends with
  // the error code, without a begin notice or any block.
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("none.wav")), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(log.EndText(), "{\"err_code\":39169,\"media_stop\":0}");
  EXPECT_EQ(log.Count("begin"), 0);
  EXPECT_EQ(log.Count("dataEx"), 0);
}

TEST_F(RecorderTest, TheEngineSwitchesAreRefusedWhileARunStartsOrWorks) {
  Feed(MonoPcm(100));
  log.BindTo(*recorder, true);
  // A recording's begin callback runs while the state is still "starting".
  std::atomic<int> duringStart{-1};
  // Installed after BindTo so that this callback is the one in place when the run begins. The
  // initial -1 would remain if it were never called, and the check for 1 would fail.
  recorder->SetBeginCallback([&](int, void*) { duringStart = recorder->SetParam(u"{\"vad_check\":\"1\"}"); });
  int limit = 600;
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("busy.wav")), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("dataEx", 1));
  EXPECT_EQ(duringStart.load(), 1);
  EXPECT_EQ(recorder->SetParam(u"{\"vad_check\":\"1\"}"), 1);
  EXPECT_EQ(recorder->SetParam(u"{\"paper_file\":\"0\"}"), 1);
  std::u16string value;
  EXPECT_EQ(recorder->GetParam(u"vad_check", &value), 0);
  // The refused calls must leave the setting as it was, not only return 1.
  EXPECT_EQ(value, u"0");
  recorder->Stop();
}

// The evaluation packages are built into the test programs' folder
// (bin/resource), so a paper that exists is loaded.
TEST_F(RecorderTest, ParameterTable) {
  LogCapture capture;
  const std::string paper = devices.dir.path() + "/paper.txt";
  const std::string text = "The cat sat on the mat.";
  ASSERT_TRUE(ActionTest::WriteAll(paper, std::vector<uint8_t>(text.begin(), text.end())));
  // The cases run in order on one recorder and build on each other: a refused value leaves the
  // last accepted one in place. The values read back after the loop are thus the results of the
  // accepted cases.
  const struct {
    std::u16string text;
    int result;
    const char* line;
  } cases[] = {
      {u"{\"vad_check\":\"2\"}", 1, "The values is not 0 or 1."},
      {u"{\"vad_check\":\"1\"}", 0, nullptr},
      {u"{\"paper_file\":\"0\"}", 0, nullptr},
      {u"{\"paper_file\":\"/no/such/paper.txt\"}", 1,
       "RecorderImpl SetParam failed, the file \"/no/such/paper.txt\" is not exists."},
      {u"{\"paper_file\":\"" + StringToWString(paper) + u"\"}", 0, nullptr},
      {u"{\"vad_speech_time\":\"25\"}", 0, nullptr},
      {u"{\"vad_slience_time\":\"x5\"}", 1, "The data is illegal digital!"},
      {u"{\"vad_slience_time\":\"0\"}", 1, "The values <= 0"},
      {u"{\"Reject_Threshold_Model\":\"m\"}", 1, "The values m is invalid"},
      {u"{\"Reject_Threshold_Model\":\"Reject_Threshold_Model_Loose\"}", 0, nullptr},
      {u"{\"other\":1}", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(c.text));
    capture.Clear();
    EXPECT_EQ(recorder->SetParam(c.text), c.result);
    if (c.line) {
      EXPECT_TRUE(capture.Has(c.line));
    }
  }
  std::u16string value = u"?";
  EXPECT_EQ(recorder->GetParam(u"paper_file", &value), 0);
  // The path accepted after the missing file was refused, and so the last one stored.
  EXPECT_EQ(value, StringToWString(paper));
  EXPECT_EQ(recorder->GetParam(u"Reject_Threshold_Model", &value), 0);
  EXPECT_EQ(value, u"Reject_Threshold_Model_Loose");
  EXPECT_EQ(recorder->GetParam(u"vad_check", &value), 0);
  EXPECT_EQ(value, u"1");
  EXPECT_EQ(recorder->GetParam(u"vad_speech_time", &value), 0);
  EXPECT_EQ(value, u"25");
  EXPECT_EQ(recorder->GetParam(u"vad_slience_time", &value), 0);
  // Both attempts to set this one were refused, so the value it had from the beginning is still
  // there.
  EXPECT_EQ(value, u"100");
  // Reading an unknown name fails, although setting one, like "other" above, returns 0.
  EXPECT_EQ(recorder->GetParam(u"nothing", &value), 1);
}

// The build puts the voice-activity model beside the test programs, in the
// host executable's folder.
TEST_F(RecorderTest, AShortVadRecordingHasNoVadEventsAndReportsVadCode1) {
  // Fills in the process-wide paths, from which the model's folder is taken when the run starts
  // the voice-activity check.
  Corvane::Base::GetModulePaths().Init(nullptr, "avuKit");
  Feed(MonoPcm(10));
  ASSERT_EQ(recorder->SetParam(u"{\"vad_check\":\"1\"}"), 0);
  log.BindTo(*recorder, true);
  int limit = 3;
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("vad.wav")), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  EXPECT_EQ(log.EndText(), "{\"time_len\":3,\"vad_code\":1,\"media_stop\":0}");
  for (const auto& notice : log.Notices()) {
    EXPECT_NE(notice.code, 0x4250);
    EXPECT_NE(notice.code, 0x4252);
  }
  recorder->Stop();
}

// Without a model the voice-activity wrapper does not start: the recording
// runs without its events and "vad_check" reads back 0.
TEST_F(RecorderTest, AVadRecordingWithoutAModelRunsWithVadCheckOff) {
  // A reference to the one object shared by the whole process, so a change to it lasts beyond this
  // test unless it is undone.
  Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
  paths.Init(nullptr, "avuKit");
  const std::string saved = paths.exe_dir;
  // The temporary folder holds no model. The separator is added because file names are appended
  // directly to this path.
  paths.exe_dir = devices.dir.path() + "/";
  Feed(MonoPcm(10));
  // Accepted even though no model can be found: the setting is only stored here, and the wrapper's
  // failure shows when the recording starts.
  ASSERT_EQ(recorder->SetParam(u"{\"vad_check\":\"1\"}"), 0);
  log.BindTo(*recorder, true);
  int limit = 3;
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("novad.wav")), &limit, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  // Put back only after the end notice, so that the run sees the folder without a model
  // throughout.
  paths.exe_dir = saved;
  // No "vad_code" appears here, unlike in the recording with a model: the field belongs to runs in
  // which the check was really working.
  EXPECT_EQ(log.EndText(), "{\"time_len\":3,\"media_stop\":0}");
  std::u16string value;
  EXPECT_EQ(recorder->GetParam(u"vad_check", &value), 0);
  EXPECT_EQ(value, u"0");
  recorder->Stop();
}

TEST_F(RecorderTest, ALimitBeyond32BitsOfBytesIsNoLimitViolation) {
  // 700000 tenths of a second x 3200 bytes passes 2^31.
  Feed(MonoPcm(5));
  log.BindTo(*recorder, true);
  // The product is 2240000000. In a signed 32-bit number it would wrap to -2054967296, and the
  // first block would already seem to pass the limit.
  int limit = 700000;
  ASSERT_TRUE(recorder->Start(nullptr, StringToWString(Out("long.wav")), &limit, nullptr));
  // The second block proves that the run went on after its first comparison with the limit.
  ASSERT_TRUE(log.WaitFor("dataEx", 2));
  EXPECT_TRUE(recorder->Stop());
  EXPECT_GE(log.Count("dataEx"), 2);
}

// ---------------------------------------------------------------------------

class ScannerTest : public ::testing::Test {
 protected:
  ActionTest::FakeDevices devices;  // only its folder
  // Declared before the log and so destroyed after it; as with the player, a scan should be over
  // when the test body returns.
  ScanfileImpl scanner;
  RunLog log;
};

TEST_F(ScannerTest, ACopyReceivesTheScaledChunksAndItsHeader) {
  // 50 percent of -3 is -1.5, which is cut towards zero to -1. Rounding down would give -2 and
  // fail both comparisons below.
  const std::vector<uint8_t> pcm = ActionTest::Constant16(8000, -3);  // half a second
  const std::string in = devices.dir.path() + "/in.wav";
  const std::string copy = devices.dir.path() + "/in.bak.wav";
  ASSERT_TRUE(ActionTest::WriteAll(in, WavImage(pcm)));
  scanner.SetZoom(50);
  log.BindTo(scanner, false);
  int timeLen = 0;
  ASSERT_TRUE(scanner.Start(ScanfileImpl::MakeScanTask(StringToWString(copy), u""), StringToWString(in), &timeLen,
                            nullptr));
  EXPECT_EQ(timeLen, 5);
  ASSERT_TRUE(log.WaitFor("end"));
  // Stops the scanner before the copy is read back, so that the file is no longer being written.
  scanner.Stop();
  EXPECT_EQ(log.EndText(), "{\"media_stop\":0}");
  EXPECT_EQ(log.Data(), ActionTest::Constant16(8000, -1));
  EXPECT_EQ(ActionTest::ReadAll(copy), WavImage(ActionTest::Constant16(8000, -1)));
}

TEST_F(ScannerTest, AStereoScanDeliversStereoChunks) {
  // A stereo chunk is a tenth of a second like a mono one, but with 1600 frames of 4 bytes, 6400
  // bytes in all. This makes three of them.
  std::vector<uint8_t> stereo(6400 * 3, 1);
  const std::string in = devices.dir.path() + "/st.wav";
  ASSERT_TRUE(ActionTest::WriteAll(in, WavImage(stereo, 2)));
  log.BindTo(scanner, false);
  // A null task asks for a plain scan, with no copy written.
  ASSERT_TRUE(scanner.Start(nullptr, StringToWString(in), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  scanner.Stop();
  EXPECT_EQ(log.Count("stereo"), 3);
  for (const auto& n : log.Notices()) {
    if (n.kind == "stereo") {
      EXPECT_EQ(n.len, 6400);
    }
  }
}

TEST_F(ScannerTest, AFailingCopyIsLoggedAndTheScanGoesOn) {
  LogCapture capture;
  const std::string in = devices.dir.path() + "/in.wav";
  ASSERT_TRUE(ActionTest::WriteAll(in, WavImage(MonoPcm(3))));
  // /dev/full accepts the open and fails every write.
  log.BindTo(scanner, false);
  ASSERT_TRUE(scanner.Start(ScanfileImpl::MakeScanTask(u"/dev/full", u""), StringToWString(in), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  scanner.Stop();
  // The write error must not cost the host any data: all three blocks are still delivered.
  EXPECT_EQ(log.Count("data"), 3);
  bool logged = false;
  for (const auto& line : capture.Texts(Corvane::Base::LOG_LVL_ERR)) {
    // The message has to name the path, but its other wording is left open.
    logged = logged || line.find("/dev/full") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// A scan stopped half way leaves a copy that holds exactly what was scanned,
// with a header that says so.
TEST_F(ScannerTest, AStoppedScanClosesTheCopyWithThePartScanned) {
  const std::vector<uint8_t> pcm = MonoPcm(50);
  const std::string in = devices.dir.path() + "/in.wav";
  const std::string copy = devices.dir.path() + "/in.bak.wav";
  ASSERT_TRUE(ActionTest::WriteAll(in, WavImage(pcm)));
  log.BindTo(scanner, false);
  // A scan reads as fast as it can: a host that takes 20 ms a chunk keeps
  // this one going for a second.
  std::mutex m;
  std::vector<uint8_t> scanned;
  // Installed after BindTo, so the chunks go to this callback while the end notice still reaches
  // the log.
  scanner.SetDataCallback([&](const char* data, int len, void*) {
    {
      // The inner block releases the lock before the sleep, so it is held only while the bytes are
      // appended.
      std::lock_guard<std::mutex> lock(m);
      scanned.insert(scanned.end(), data, data + len);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  ASSERT_TRUE(scanner.Start(ScanfileImpl::MakeScanTask(StringToWString(copy), u""), StringToWString(in), nullptr,
                            nullptr));
  // At 20 ms a chunk roughly ten of the 50 blocks pass in this time, so the stop falls well inside
  // the scan.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(scanner.Stop());
  // No wait is needed: Stop returns only after the end notice has been delivered, and it must have
  // come exactly once.
  ASSERT_EQ(log.Count("end"), 1);
  EXPECT_EQ(log.EndText(), "{\"media_stop\":1}");
  std::lock_guard<std::mutex> lock(m);
  EXPECT_LT(scanned.size(), pcm.size());
  ASSERT_FALSE(scanned.empty());
  // The expected image is built from the bytes the callback received, so the header must give the
  // shortened size and not that of the input.
  EXPECT_EQ(ActionTest::ReadAll(copy), WavImage(scanned));
  EXPECT_EQ(scanned, std::vector<uint8_t>(pcm.begin(), pcm.begin() + static_cast<long>(scanned.size())));
}

TEST_F(ScannerTest, AMissingFileFailsTheStart) {
  int timeLen = 0;
  // The input is opened by Start itself, so a missing file is reported by its result, unlike a
  // missing device, which appears only in the end notice.
  EXPECT_FALSE(scanner.Start(nullptr, u"/no/such/file.wav", &timeLen, nullptr));
  EXPECT_EQ(timeLen, 0);
}

}  // namespace
