// The activity state of an instance, Stop, Pause and Continue, and what
// construction and destruction do in which order.
#include <gtest/gtest.h>

#include "FakeComponents.h"

using namespace avutest;

namespace {

// Forces an instance into each activity state and checks which worker Stop, Pause and Continue
// reach, then covers what construction releases on failure and the order in which destruction
// stops and frees things. The fakes write every call into one shared journal, so order is checked
// by comparing entries or their positions. The fixture clears that journal after Create, which
// keeps construction entries out of the comparisons. The tests that observe creation or
// destruction build their own instance instead.
class StateTest : public ::testing::Test {
 protected:
  StateTest() : fakes(std::make_shared<FakeComponents>()), impl(AvuKitImpl::Create(fakes)) {
    fakes->journal->Clear();
  }
  std::shared_ptr<FakeComponents> fakes;
  std::unique_ptr<AvuKitImpl> impl;
};

}  // namespace

TEST(AvuKitCreate, SpeexFailureGivesNoInstanceAndReleasesWhatWasMade) {
  auto fakes = std::make_shared<FakeComponents>();
  fakes->speexFails = true;
  // Speex fails after other parts exist, so each of them must leave a "destroyed" entry even
  // though the caller gets no instance.
  EXPECT_EQ(AvuKitImpl::Create(fakes), nullptr);
  const auto j = fakes->journal;
  EXPECT_TRUE(j->Has("speex:create"));
  for (const char* part : {"player:destroyed", "monitor:destroyed", "recorder:destroyed", "checker:destroyed",
                           "volume:destroyed"}) {
    EXPECT_TRUE(j->Has(part)) << part;
  }
}

TEST(AvuKitCreate, ProductionComponentsMakeAnIdleInstance) {
  auto impl = AvuKitImpl::Create(std::make_shared<AvuKitComponents>());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  EXPECT_EQ(impl->Stop(), 1);
  EXPECT_EQ(impl->Pause(), 1);
  // The device monitor starts, and stops again.
  EXPECT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);
  std::u16string text;
  EXPECT_EQ(impl->GetParam(u"check_hardware", text), 0);
  EXPECT_EQ(text, u"1");
  EXPECT_EQ(impl->SetParam(u"check_hardware", u"0"), 0);
  text.clear();
  EXPECT_EQ(impl->GetParam(u"check_hardware", text), 0);
  EXPECT_EQ(text, u"0");
}

TEST_F(StateTest, PauseAndContinueActOnlyOnPlaysAndRecordings) {
  const struct {
    AvuActivityState state;
    int result;
    const char* pauseEntry;  // "" when no worker is paused
  } cases[] = {
      {kActivityIdle, 1, ""},         {kActivityPlaying, 0, "player:pause"},
      {kActivityRecording, 0, "recorder:pause"}, {kActivityScanning, 1, ""},
      {kActivityAutoGain, 1, ""},     {kActivityFileGain, 1, ""},
      {kActivityAudioCheck, 1, ""},
  };
  for (const auto& c : cases) {
    fakes->journal->Clear();
    // SetState changes only the state and starts no work, so the entries that follow come from
    // Pause and Continue.
    impl->SetState(c.state);
    EXPECT_EQ(impl->Pause(), c.result) << c.state;
    EXPECT_EQ(impl->Continue(), c.result) << c.state;
    EXPECT_EQ(impl->GetState(), c.state);
    const std::vector<std::string> entries = fakes->journal->Entries();
    if (*c.pauseEntry == '\0') {
      // In a state that cannot be paused, neither call may touch a worker, not even the one that
      // is active.
      EXPECT_TRUE(entries.empty()) << c.state;
    } else {
      EXPECT_TRUE(fakes->journal->Has(c.pauseEntry)) << c.state;
    }
  }
  // Destruction stops an activity that is still set, so the forced state is taken back first.
  impl->SetState(kActivityIdle);
}

TEST_F(StateTest, RecordingPauseClosesTheCaptureGateFirst) {
  impl->SetState(kActivityRecording);
  EXPECT_EQ(impl->Pause(), 0);
  EXPECT_EQ(impl->Continue(), 0);
  // The whole list is compared, so order counts: the gate is reset before the recorder pauses and
  // set again before it continues. The other way round, data could pass between the two steps.
  EXPECT_EQ(fakes->journal->Entries(),
            (std::vector<std::string>{"recorder:gate-reset", "recorder:pause", "recorder:gate-set",
                                      "recorder:continue"}));
  impl->SetState(kActivityIdle);
}

TEST_F(StateTest, StopPicksTheWorkerOfTheState) {
  const struct {
    AvuActivityState state;
    const char* entry;
  } cases[] = {
      {kActivityPlaying, "player:stop"},     {kActivityRecording, "recorder:stop"},
      {kActivityScanning, "scanner:stop"},   {kActivityAutoGain, "autogain:stop"},
      {kActivityFileGain, "filegain:stop"},  {kActivityAudioCheck, "checker:stop"},
  };
  for (const auto& c : cases) {
    fakes->journal->Clear();
    impl->SetState(c.state);
    EXPECT_EQ(impl->Stop(), 0);
    EXPECT_EQ(impl->GetState(), kActivityIdle);
    // Exactly one entry is allowed, so stopping a second worker as well would fail the test.
    EXPECT_EQ(fakes->journal->Entries(), std::vector<std::string>{c.entry});
  }
  // The last Stop returned the state to idle, so a repeated call has nothing to end and answers 1.
  EXPECT_EQ(impl->Stop(), 1);
}

TEST_F(StateTest, StopDuringARecordingEndsTheRecorderThreadFirst) {
  impl->BindRecordCallbacks();
  impl->SetState(kActivityRecording);
  // Looping keeps the events coming, so Stop meets a live recorder thread instead of one that has
  // already run out of data.
  fakes->recorder->Run({Begin(300), Data(3200)}, nullptr, /*loop=*/true);
  EXPECT_EQ(impl->Stop(), 0);
  EXPECT_TRUE(fakes->recorder->Finished());
  EXPECT_EQ(impl->GetState(), kActivityIdle);
}

TEST_F(StateTest, PauseDuringAScanOrCheckKeepsTheWorkerRunning) {
  impl->SetState(kActivityScanning);
  fakes->scanner.Run({Begin(10), Data(3200)}, nullptr, /*loop=*/true);
  // Pause is refused for a scan, and the check on the next line makes sure that the refusal did
  // not end the worker as a side effect.
  EXPECT_EQ(impl->Pause(), 1);
  EXPECT_FALSE(fakes->scanner.Finished());
  EXPECT_EQ(impl->Stop(), 0);
}

TEST(AvuKitDestroy, StopsThePlayThenTheMonitorBeforeReleasing) {
  auto fakes = std::make_shared<FakeComponents>();
  auto impl = AvuKitImpl::Create(fakes);
  ASSERT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);
  impl->BindPlayCallbacks(true);
  impl->SetState(kActivityPlaying);
  fakes->player->Run({Begin(50), Data(3200)}, nullptr, /*loop=*/true);
  // Runs the destructor while a play and the monitor are both active. The journal outlives the
  // instance because the test still holds the fakes.
  impl.reset();
  const auto j = fakes->journal;
  const int stop = j->IndexOf("player:stop");
  const int monitorEnded = j->IndexOf("monitor:thread-ended");
  const int firstRelease = j->IndexOf("volume:destroyed");
  // These two must be known to exist first, since a negative index would satisfy the comparisons
  // below. Later entries stand on the larger side of a comparison, where a negative index fails by
  // itself.
  ASSERT_GE(stop, 0);
  ASSERT_GE(monitorEnded, 0);
  EXPECT_LT(stop, monitorEnded);
  EXPECT_LT(monitorEnded, firstRelease);
  // The parts are released in the order volume, checker, recorder, monitor, player.
  EXPECT_LT(firstRelease, j->IndexOf("checker:destroyed"));
  EXPECT_LT(j->IndexOf("checker:destroyed"), j->IndexOf("recorder:destroyed"));
  EXPECT_LT(j->IndexOf("recorder:destroyed"), j->IndexOf("monitor:destroyed"));
  EXPECT_LT(j->IndexOf("monitor:destroyed"), j->IndexOf("player:destroyed"));
}
