// The ALSA backend itself, through real alsa-lib with the test plugins: the
// device list, the open results, the bounded waits and alsa-lib's messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "TempDir.h"
#include "platform/AlsaAudioSystem.h"

namespace {

using AudioTest::Clock;
using AudioTest::LogCapture;
using AudioTest::ScopedEnv;
using AudioTest::SecondsSince;
using AudioTest::WriteFile;
using Corvane::Platform::AlsaAudioSystem;
using Corvane::Platform::AudioDeviceInfo;
using Corvane::Platform::AudioDirection;
using Corvane::Platform::AudioPcm;
using Corvane::Platform::AudioResult;
using Corvane::Platform::AudioWakeup;
using Corvane::Platform::DeadlineAfterMs;
using Corvane::Platform::PcmRequest;

// Each test takes the shared ALSA system, shapes its surroundings through environment variables or
// configuration files, and checks what listing or opening then gives. Names reduces a device list
// to display names so that content and order are compared in one step, and Request builds a mono
// request for "default" that a test may alter before opening. A ScopedEnv has to outlive the calls
// that depend on it, as its destructor puts the old value back. The stall test drives one PCM in a
// fixed order: fill the buffer, wait, write, drain, drop.
std::vector<std::string> Names(const std::vector<AudioDeviceInfo>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.name);
  return names;
}

// Leaves periodFrames at the default of PcmRequest. A null wakeup is enough for tests that never
// interrupt a wait.
PcmRequest Request(AudioDirection direction, std::shared_ptr<AudioWakeup> wakeup = nullptr) {
  PcmRequest request;
  request.direction = direction;
  request.pcmName = "default";
  request.channels = 1;
  request.wakeup = std::move(wakeup);
  return request;
}

TEST(AlsaDevices, ListsTheConfiguredDevicesWithHintsOnly) {
  auto system = AlsaAudioSystem::Shared();
  for (AudioDirection direction : {AudioDirection::kCapture, AudioDirection::kPlayback}) {
    const auto devices = system->ListDevices(direction);
    // No card here; alsa-lib's own "null" and the default device are not
    // devices to choose.
    EXPECT_EQ(Names(devices), (std::vector<std::string>{"USB Audio Device", "Headset Microphone"}));
    // Stops the test here if the list is shorter, since the lines below index it.
    ASSERT_EQ(devices.size(), 2u);
    // The plug wrapper lets alsa-lib convert channels, rate and format where the device itself
    // does not take them.
    EXPECT_EQ(devices[0].pcmName, "plug:\"avutest_usb\"");
    EXPECT_EQ(devices[0].mixerName, "default") << "no control of its own";
    EXPECT_EQ(devices[1].mixerName, "avutest_headset");
  }
}

TEST(AlsaDevices, AnEditedConfigurationAddsAndRemovesADevice) {
  TempDir dir;
  const std::string extra = dir.path() + "/extra.conf";
  // The hint block puts the device in the list, and its description becomes the name expected
  // below.
  const std::string device =
      "pcm.avutest_added { type plug slave.pcm { type avutest } hint { show on description \"Added Speaker\" } }\n";
  ASSERT_TRUE(WriteFile(extra, device));
  // The path is a colon-separated list: appending keeps the two configured devices and adds a
  // third. ALSA_CONFIG_PATH must already be set, as a string cannot be built from a null pointer.
  ScopedEnv path("ALSA_CONFIG_PATH", std::string(getenv("ALSA_CONFIG_PATH")) + ":" + extra);
  auto system = AlsaAudioSystem::Shared();
  EXPECT_EQ(Names(system->ListDevices(AudioDirection::kPlayback)),
            (std::vector<std::string>{"USB Audio Device", "Headset Microphone", "Added Speaker"}));
  // A new file in place of the old one, as an editor saves it.
  ASSERT_TRUE(WriteFile(extra + ".new", "# nothing\n"));
  // The rename swaps the content under an unchanged path, so the next list can differ only if the
  // file itself is looked at again.
  ASSERT_EQ(std::rename((extra + ".new").c_str(), extra.c_str()), 0);
  EXPECT_EQ(Names(system->ListDevices(AudioDirection::kPlayback)),
            (std::vector<std::string>{"USB Audio Device", "Headset Microphone"}));
}

TEST(AlsaDevices, OpenErrorsTable) {
  const struct {
    int error;
    AudioResult expected;
  } cases[] = {
      {ENOENT, AudioResult::kBadDevice},     {ENODEV, AudioResult::kBadDevice}, {ENXIO, AudioResult::kBadDevice},
      {EBUSY, AudioResult::kBusy},           {ECONNREFUSED, AudioResult::kNoDriver},
      {ECONNRESET, AudioResult::kNoDriver},  {EACCES, AudioResult::kFailed},
  };
  auto system = AlsaAudioSystem::Shared();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Lives for one row only, so the injected error is gone before the open after the loop.
    ScopedEnv error("AVU_TEST_OPEN_ERRNO", std::to_string(c.error));
    for (AudioDirection direction : {AudioDirection::kCapture, AudioDirection::kPlayback}) {
      std::unique_ptr<AudioPcm> pcm;
      EXPECT_EQ(system->OpenPcm(Request(direction), &pcm), c.expected);
      EXPECT_EQ(pcm, nullptr);
    }
  }
  std::unique_ptr<AudioPcm> pcm;
  // No error is injected here: the name lookup in alsa-lib fails by itself and must end in the
  // same result as ENOENT in the table.
  PcmRequest unknown = Request(AudioDirection::kCapture);
  unknown.pcmName = "avutest_no_such_device";
  EXPECT_EQ(system->OpenPcm(unknown, &pcm), AudioResult::kBadDevice);
}

TEST(AlsaDevices, AlsaLibMessagesGoToTheLogAndNotToStandardError) {
  auto system = AlsaAudioSystem::Shared();
  LogCapture log;
  // Starts before the open, because alsa-lib's default error handler would print during that call.
  testing::internal::CaptureStderr();
  std::unique_ptr<AudioPcm> pcm;
  PcmRequest unknown = Request(AudioDirection::kPlayback);
  unknown.pcmName = "avutest_no_such_device";
  EXPECT_EQ(system->OpenPcm(unknown, &pcm), AudioResult::kBadDevice);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  bool found = false;
  for (const auto& line : log.Lines()) {
    // rfind from position 0 matches only at the start of the line. The second text may stand
    // anywhere, as alsa-lib puts its source position in between.
    if (line.level == Corvane::Base::LOG_LVL_VBS && line.text.rfind("ALSA lib ", 0) == 0 &&
        line.text.find("Unknown PCM avutest_no_such_device") != std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(AlsaDevices, AWaitOnAStalledDeviceEndsAtItsDeadline) {
  // The plugin wakes its pollers every 5 ms without room: a wait whose
  // time-out restarted at each wake-up would never end.
  ScopedEnv stall("AVU_TEST_STALL_AFTER", "0");
  auto system = AlsaAudioSystem::Shared();
  auto wakeup = std::make_shared<AudioWakeup>();
  std::unique_ptr<AudioPcm> pcm;
  ASSERT_EQ(system->OpenPcm(Request(AudioDirection::kPlayback, wakeup), &pcm), AudioResult::kOk);
  // Exactly one buffer in bytes: frames times bytes per frame.
  std::vector<char> silence(pcm->BufferFrames() * pcm->FrameBytes(), 0);
  size_t written = 0;
  // Fills the buffer to the last frame, so that every later wait starts without room.
  ASSERT_EQ(pcm->Write(silence.data(), pcm->BufferFrames(), DeadlineAfterMs(1000), &written), AudioResult::kOk);
  EXPECT_EQ(written, pcm->BufferFrames());

  auto start = Clock::now();
  EXPECT_EQ(pcm->WaitForRoom(pcm->PeriodFrames(), DeadlineAfterMs(300)), AudioResult::kTimedOut);
  double seconds = SecondsSince(start);
  // The bounds leave 10 ms for timer rounding below and 150 ms for scheduling above the 300 ms
  // deadline.
  EXPECT_GE(seconds, 0.29);
  EXPECT_LT(seconds, 0.45);

  start = Clock::now();
  // Even one frame finds no room, and written must go back to 0 instead of keeping the count of
  // the full write above.
  EXPECT_EQ(pcm->Write(silence.data(), 1, DeadlineAfterMs(300), &written), AudioResult::kTimedOut);
  EXPECT_EQ(written, 0u);
  EXPECT_GE(SecondsSince(start), 0.29);

  // The wake-up, from another thread, ends a wait without a deadline.
  std::thread waker([&] {
    // Gives the main thread time to enter the wait, so that a sleeping wait is interrupted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wakeup->Set();
  });
  start = Clock::now();
  EXPECT_EQ(pcm->WaitForRoom(pcm->PeriodFrames(), Corvane::Platform::kNoDeadline), AudioResult::kInterrupted);
  seconds = SecondsSince(start);
  waker.join();
  EXPECT_GE(seconds, 0.09);
  EXPECT_LT(seconds, 0.3);

  // Draining a stalled device ends at its deadline too.
  wakeup->Clear();
  start = Clock::now();
  EXPECT_EQ(pcm->Drain(DeadlineAfterMs(200)), AudioResult::kTimedOut);
  EXPECT_LT(SecondsSince(start), 0.35);
  // Discards the frames that could not play, and must work even after a drain that timed out.
  EXPECT_EQ(pcm->Drop(), AudioResult::kOk);
}

TEST(AlsaDevices, PeriodAndBufferAreAsAsked) {
  auto system = AlsaAudioSystem::Shared();
  for (unsigned channels : {1u, 2u}) {
    PcmRequest request = Request(AudioDirection::kPlayback);
    request.channels = channels;
    // 1600 frames for mono and 800 for stereo, so a period holds 1600 samples either way.
    request.periodFrames = 1600 / channels;
    std::unique_ptr<AudioPcm> pcm;
    ASSERT_EQ(system->OpenPcm(request, &pcm), AudioResult::kOk);
    EXPECT_EQ(pcm->Channels(), channels);
    EXPECT_EQ(pcm->PeriodFrames(), 1600u / channels);
    // The buffer is four periods: 6400 frames for mono, 3200 for stereo.
    EXPECT_EQ(pcm->BufferFrames(), 4 * 1600u / channels);
  }
}

}  // namespace
