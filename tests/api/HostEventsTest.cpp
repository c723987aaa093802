// Host events: scripted fake runs drive begin, data, pause, resume and end
// through the instance's callback members, the device monitor sends its
// events, and the host calls back into the library from inside its
// callbacks (stop, destroy, parameters) on every kind of thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "FakeComponents.h"
#include "api/InstanceRegistry.h"
#include "avuKit.h"

using namespace avutest;
using namespace std::chrono_literals;

namespace {

// One call of the host's event callback, with what could be seen at that moment. The text is
// copied into a string, so it does not depend on the callback's pointer after the call returns.
struct Event {
  int code;
  std::string text;
  void* user;
  AvuActivityState state;  // the instance's state when the event arrived
  std::thread::id thread;
};

// The host side of the tests: what the callbacks received, and what the
// host does from inside them.
struct Host {
  // Guards events, streamLengths, instance and onEvent, which the test thread and the delivering
  // threads share.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;
  std::vector<int> streamLengths;
  AvuKitImpl* instance = nullptr;  // for reading the state; null once destroyed
  std::function<void(int code)> onEvent;

  // Returns a copy, so a test can loop over it while further events arrive.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const Event& e : Events()) codes.push_back(e.code);
    return codes;
  }
  // Polls as well as waking on events: some conditions (a release at the
  // end of a thread) come with no event.
  bool WaitFor(std::function<bool()> done, std::chrono::milliseconds limit = 10000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex);
    // done() runs with the mutex held, so it must not call Events() or Codes(), which would lock
    // it a second time. CountLocked is meant for use here; the journal is also fine, as it has a
    // mutex of its own.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // The wait gives up the mutex, which is what lets HostNotify record new events in the
      // meantime.
      changed.wait_for(lock, 10ms);
    }
    return true;
  }
  // The caller must already hold the mutex.
  size_t CountLocked(int code) const {
    size_t n = 0;
    for (const Event& e : events) n += e.code == code ? 1 : 0;
    return n;
  }
};

// The callbacks are plain functions and their user pointer belongs to the test's script, so they
// find their Host through this. The fixture sets it for the length of one test.
Host* gHost = nullptr;

void HostNotify(int code, const char16_t* text, void* user) {
  Host& h = *gHost;
  // Stays -1 when the instance has been forgotten, a value that marks an event with no state to
  // read.
  AvuActivityState state = -1;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    // Read under the same lock that Forget takes, so the pointer cannot be cleared between the
    // check and the call.
    if (h.instance) state = h.instance->GetState();
    h.events.push_back({code, Corvane::Base::WStringToString(text), user, state, std::this_thread::get_id()});
  }
  h.changed.notify_all();
  std::function<void(int)> action;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    // The action is copied out and run without the lock, because it may stop or destroy the
    // instance and so cause further events, and each event needs this mutex. As the event is
    // recorded first, a waiting test can see it before the action has finished.
    action = h.onEvent;
  }
  if (action) action(code);
}

// A second valid callback that drops its events, used to switch between two real functions while a
// run is going.
void OtherNotify(int, const char16_t*, void*) {}

void HostStream(const char*, int len, void*) {
  std::lock_guard<std::mutex> lock(gHost->mutex);
  gHost->streamLengths.push_back(len);
}

// Callback pointers travel through SetParam as decimal text. The text "0" takes the callback away
// again.
std::u16string Addr(const void* p) {
  return Corvane::Base::StringToWString(std::to_string(reinterpret_cast<uintptr_t>(p)));
}

class HostEventsTest : public ::testing::Test {
 protected:
  HostEventsTest() : fakes(std::make_shared<FakeComponents>()) {
    gHost = &host;
    handle = InstanceRegistry::Instance().Add(AvuKitImpl::Create(fakes));
    // Only a raw pointer is kept, so impl does not keep the instance alive and must not be used
    // once a test has destroyed it.
    impl = InstanceRegistry::Instance().Find(handle).get();
    // Set before the callback is installed, so the first event can already read the state.
    host.instance = impl;
    impl->SetParam(u"notify", Addr(reinterpret_cast<const void*>(&HostNotify)));
  }
  ~HostEventsTest() override {
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      // Cleared before the destroy, because end events can still arrive during it and the action
      // captures locals of a test body that has already returned.
      host.onEvent = nullptr;
    }
    // The address of a copy is passed, here and in the tests, so handle keeps its old value and
    // can be used to check calls on a stale handle.
    void* h = handle;
    avuDestoryInstance(&h);
    // Must come after the destroy: HostNotify and HostStream dereference gHost without a check.
    gHost = nullptr;
  }
  // Forget the instance: the test has destroyed it.
  void Forget() {
    std::lock_guard<std::mutex> lock(host.mutex);
    host.instance = nullptr;
  }
  void OnEvent(std::function<void(int)> action) {
    std::lock_guard<std::mutex> lock(host.mutex);
    host.onEvent = std::move(action);
  }
  bool WaitForCode(int code, size_t count = 1) {
    // Uses CountLocked because WaitFor evaluates the condition with the host's mutex held.
    return host.WaitFor([&] { return host.CountLocked(code) >= count; });
  }

  Host host;
  std::shared_ptr<FakeComponents> fakes;
  void* handle = nullptr;
  AvuKitImpl* impl = nullptr;
};

// Only its address matters: it shows that the user pointer given to Run comes back unchanged in
// the events.
int gUser = 0;

}  // namespace

TEST_F(HostEventsTest, RecordRunWithoutEventCallbackReturnsToIdle) {
  // With the host callback removed, the bound members still have to bring the state back to idle
  // when the end notice comes.
  impl->SetParam(u"notify", u"0");
  impl->BindRecordCallbacks();
  impl->SetState(kActivityRecording);
  fakes->recorder->Run({Begin(300), DataEx(3200, 0x4250, u"{}"), DataEx(3200, 0x4200, u"")}, &gUser);
  fakes->recorder->WaitFinished();
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  EXPECT_TRUE(host.Events().empty());
}

TEST_F(HostEventsTest, BeginPauseResumeAndEndTexts) {
  impl->BindPlayCallbacks(true);
  impl->SetState(kActivityPlaying);
  fakes->player->Run({Begin(35), Paused(35), Resumed(35)}, &gUser, false, u"{\"media_stop\":0}");
  // Each run is waited for before the next begins, so the events of four different threads form
  // one fixed sequence.
  fakes->player->WaitFinished();
  impl->BindRecordCallbacks();
  fakes->recorder->Run({Begin(300)}, &gUser, false, u"{\"err_code\":0,\"media_stop\":1}");
  fakes->recorder->WaitFinished();
  impl->BindCheckCallbacks();
  fakes->checker->Run({Begin(12)}, &gUser);
  fakes->checker->WaitFinished();
  impl->BindScanCallbacks();
  fakes->scanner.Run({Begin(7)}, &gUser);
  fakes->scanner.WaitFinished();

  const std::vector<Event> events = host.Events();
  // Play and scan begins carry the time length, while record and check begins have an empty text
  // even though their scripts pass 300 and 12.
  const std::vector<std::pair<int, std::string>> expected = {
      {AVU_EVENT_PLAY_BEGIN, "{\"time_len\":35}"},  {AVU_EVENT_PAUSED, "{\"time_len\":35}"},
      {AVU_EVENT_CONTINUED, "{\"time_len\":35}"},   {AVU_EVENT_PLAY_END, "{\"media_stop\":0}"},
      {AVU_EVENT_RECORD_BEGIN, ""},                 {AVU_EVENT_RECORD_END, "{\"err_code\":0,\"media_stop\":1}"},
      {AVU_EVENT_CHECK_BEGIN, ""},                  {AVU_EVENT_CHECK_END, "{\"media_stop\":0}"},
      {AVU_EVENT_SCAN_BEGIN, "{\"time_len\":7}"},   {AVU_EVENT_SCAN_END, "{\"media_stop\":0}"},
  };
  // An assertion, not an expectation, since the loop below indexes events by the size of expected.
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].code, expected[i].first) << i;
    EXPECT_EQ(events[i].text, expected[i].second) << i;
    EXPECT_EQ(events[i].user, &gUser) << i;
  }
}

TEST_F(HostEventsTest, EveryEndEventArrivesWithTheInstanceIdle) {
  impl->BindPlayCallbacks(false);
  impl->BindRecordCallbacks();
  impl->BindCheckCallbacks();
  impl->BindScanCallbacks();
  const struct {
    AvuActivityState state;
    std::function<void()> run;
    int endCode;
  } cases[] = {
      {kActivityPlaying, [&] { fakes->player->Run({Begin(1), Data(3200)}, nullptr); }, AVU_EVENT_PLAY_END},
      {kActivityRecording, [&] { fakes->recorder->Run({Begin(1), Data(3200)}, nullptr); }, AVU_EVENT_RECORD_END},
      {kActivityScanning, [&] { fakes->scanner.Run({Begin(1), Data(3200)}, nullptr); }, AVU_EVENT_SCAN_END},
      {kActivityAudioCheck, [&] { fakes->checker->Run({Begin(1), Data(3200)}, nullptr); }, AVU_EVENT_CHECK_END},
  };
  // HostNotify stores the state as each event arrives, so the check holds for the moment of the
  // callback and not just for some time after it. Each case sets its busy state first; otherwise
  // an idle reading would prove nothing.
  for (const auto& c : cases) {
    impl->SetState(c.state);
    c.run();
    ASSERT_TRUE(WaitForCode(c.endCode));
    for (const Event& e : host.Events()) {
      if (e.code == c.endCode) {
        EXPECT_EQ(e.state, kActivityIdle) << c.endCode;
      }
    }
  }
}

TEST_F(HostEventsTest, RecordChunkCodesComeBeforeTheChunksAnalysis) {
  impl->SetParam(u"notify_energy", u"1");
  impl->BindRecordCallbacks();
  impl->SetState(kActivityRecording);
  fakes->recorder->Run({Begin(300), DataEx(3200, 0x4200, u"nothing"), DataEx(3200, 0x4252, u"{\"vad\":1}"),
                        DataEx(3200, 0x4200, u"")},
                       nullptr);
  fakes->recorder->WaitFinished();
  // Of the three chunks only the one with 0x4252 adds an event of its own, and it comes ahead of
  // that chunk's energy. The first chunk has a text, but with 0x4200 it adds nothing.
  EXPECT_EQ(host.Codes(), (std::vector<int>{AVU_EVENT_RECORD_BEGIN, AVU_EVENT_ENERGY, AVU_EVENT_SILENCE_TOO_LONG,
                                            AVU_EVENT_ENERGY, AVU_EVENT_ENERGY, AVU_EVENT_RECORD_END}));
  EXPECT_EQ(host.Events()[2].text, "{\"vad\":1}");
}

TEST_F(HostEventsTest, PlayPositionsFollowEachChunkUntilSwitchedOff) {
  impl->SetParam(u"notify_energy", u"1");
  ASSERT_EQ(impl->SetParam(u"notify_curplaypos", u"1"), 0);
  impl->SetState(kActivityPlaying);
  // The host switches the positions off from inside the second one.
  int positions = 0;
  OnEvent([&](int code) {
    if (code == AVU_EVENT_PLAY_POS && ++positions == 2) avuSetParam(handle, u"notify_curplaypos", u"0");
  });
  fakes->player->Run({Begin(4), Data(3200), Data(3200), Data(3200), Data(3200)}, nullptr);
  fakes->player->WaitFinished();
  // Four chunks give four energy events but two positions: the second position switches them off,
  // so chunks three and four bring energy alone. This relies on the worker fetching its callbacks
  // again for every step.
  EXPECT_EQ(host.Codes(), (std::vector<int>{AVU_EVENT_PLAY_BEGIN, AVU_EVENT_ENERGY, AVU_EVENT_PLAY_POS,
                                            AVU_EVENT_ENERGY, AVU_EVENT_PLAY_POS, AVU_EVENT_ENERGY,
                                            AVU_EVENT_ENERGY, AVU_EVENT_PLAY_END}));
  // The "0.5" is what ScriptedWorker passes to dataEx for a plain Data step, so this also shows
  // which callback the chunk took.
  EXPECT_EQ(host.Events()[2].text, "0.5");
}

TEST_F(HostEventsTest, DataStreamGetsMonoAndStereoChunks) {
  impl->SetParam(u"datastream", Addr(reinterpret_cast<const void*>(&HostStream)));
  impl->SetParam(u"notify_energy", u"1");
  impl->BindPlayCallbacks(false);
  impl->SetState(kActivityPlaying);
  fakes->player->Run({Begin(1), Data(3200), Stereo(6400)}, nullptr);
  fakes->player->WaitFinished();
  // With Speex records asked for, a 3200-byte mono chunk becomes five
  // 74-byte records; stereo chunks always stay raw PCM.
  impl->SetParam(u"datastreamtype", u"1");
  impl->SetState(kActivityPlaying);
  fakes->player->Run({Begin(1), Data(3200), Stereo(6400)}, nullptr);
  fakes->player->WaitFinished();
  {
    std::lock_guard<std::mutex> lock(host.mutex);
    // The first run gives 3200 and 6400 raw bytes. In the second the mono chunk turns into 5 x 74
    // = 370 bytes, one record for each 640 bytes of input, and the stereo chunk stays 6400.
    EXPECT_EQ(host.streamLengths, (std::vector<int>{3200, 6400, 370, 6400}));
  }
  const std::vector<int> codes = host.Codes();
  // One stereo chunk per run over two runs; the stream type has no effect on the analysis.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), AVU_EVENT_STEREO_ENERGY), 2);
}

TEST_F(HostEventsTest, StopFromInsideTheEndCallbackReturnsAtOnce) {
  impl->BindPlayCallbacks(false);
  impl->SetState(kActivityPlaying);
  // Starts at -1 so that an action that never ran cannot pass for a result of 0 or 1. Atomic
  // because the worker's thread writes it.
  std::atomic<int> stopResult{-1};
  OnEvent([&](int code) {
    if (code == AVU_EVENT_PLAY_END) stopResult = avuStop(handle);
  });
  fakes->player->Run({Begin(1), Data(3200)}, nullptr);
  fakes->player->WaitFinished();
  EXPECT_EQ(stopResult.load(), 1);  // the end callback has already made the instance idle
  // The stop was answered from the idle state, so the worker itself was never asked.
  EXPECT_FALSE(fakes->journal->Has("player:stop"));
}

TEST_F(HostEventsTest, StopFromInsideADataCallbackDoesNotJoinItsOwnThread) {
  impl->SetParam(u"notify_energy", u"1");
  impl->BindPlayCallbacks(false);
  impl->SetState(kActivityPlaying);
  std::atomic<int> stopResult{-1};
  OnEvent([&](int code) {
    // Only the first energy event stops the run; later ones would overwrite the result under test.
    if (code == AVU_EVENT_ENERGY && stopResult == -1) stopResult = avuStop(handle);
  });
  // The script loops, so the end event awaited below can only come from the stop inside the
  // callback. If that were lost, the wait would give up after its ten seconds.
  fakes->player->Run({Begin(1), Data(3200)}, nullptr, /*loop=*/true);
  ASSERT_TRUE(WaitForCode(AVU_EVENT_PLAY_END));
  EXPECT_EQ(stopResult.load(), 0);
  EXPECT_TRUE(fakes->journal->Has("player:stop-requested-on-own-thread"));
  EXPECT_EQ(impl->GetState(), kActivityIdle);
}

TEST_F(HostEventsTest, DestroyFromInsideADataCallbackIsFinishedByTheWorkerThread) {
  impl->SetParam(u"notify_energy", u"1");
  impl->BindPlayCallbacks(false);
  impl->SetState(kActivityPlaying);
  std::atomic<int> destroyResult{-1};
  OnEvent([&](int code) {
    if (code == AVU_EVENT_ENERGY && destroyResult == -1) {
      void* h = handle;
      destroyResult = avuDestoryInstance(&h);
    }
  });
  fakes->player->Run({Begin(1), Data(3200)}, nullptr, /*loop=*/true);
  // The release brings no host event, so it is WaitFor's 10 ms polling that notices the journal
  // entry.
  ASSERT_TRUE(host.WaitFor([&] { return fakes->journal->Has("player:destroyed-on-own-thread"); }));
  Forget();
  EXPECT_EQ(destroyResult.load(), 0);
  // The run was asked to stop without a join and still ended with its end
  // notice; the instance went only after that.
  const auto j = fakes->journal;
  EXPECT_TRUE(j->Has("player:request-stop"));
  EXPECT_TRUE(j->Has("monitor:destroyed"));
  // The end event is the last one the host received, after the chunk whose callback made the
  // destroy call.
  EXPECT_EQ(host.Codes().back(), AVU_EVENT_PLAY_END);
  EXPECT_EQ(avuStop(handle), 1);  // the handle is stale now
}

TEST_F(HostEventsTest, DestroyFromInsideTheEndCallbackIsFinishedByTheWorkerThread) {
  impl->BindRecordCallbacks();
  impl->SetState(kActivityRecording);
  OnEvent([&](int code) {
    // By the end event the script is already over, so unlike the previous test there is no loop
    // left to stop; what is tested is the release from the run's last callback.
    if (code == AVU_EVENT_RECORD_END) {
      void* h = handle;
      avuDestoryInstance(&h);
    }
  });
  fakes->recorder->Run({Begin(300), DataEx(3200, 0x4200, u"")}, nullptr);
  ASSERT_TRUE(host.WaitFor([&] { return fakes->journal->Has("recorder:destroyed-on-own-thread"); }));
  Forget();
  // A stale handle is answered with 1 here too, as avuStop does in the test above.
  EXPECT_EQ(avuSetParam(handle, u"wave_num", u"100"), 1);
}

TEST_F(HostEventsTest, MonitorEventsCarryANullUserAndRepeat) {
  ASSERT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);
  // The fake sends one event per round, so three of them prove that the monitor keeps polling.
  ASSERT_TRUE(WaitForCode(AVU_EVENT_NO_PLAY_DEVICE, 3));
  impl->SetParam(u"check_hardware", u"0");
  for (const Event& e : host.Events()) {
    EXPECT_EQ(e.code, AVU_EVENT_NO_PLAY_DEVICE);
    EXPECT_EQ(e.text, "无播放设备");
    EXPECT_EQ(e.user, nullptr);
  }
}

TEST_F(HostEventsTest, CheckHardwareOffAndOnFromAMonitorEventKeepsOneThread) {
  std::atomic<int> calls{0};
  OnEvent([&](int code) {
    // calls++ limits the off and on to the first event; the later events only show that the loop
    // survived it.
    if (code == AVU_EVENT_NO_PLAY_DEVICE && calls++ == 0) {
      avuSetParam(handle, u"check_hardware", u"0");
      avuSetParam(handle, u"check_hardware", u"1");
    }
  });
  ASSERT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);
  ASSERT_TRUE(WaitForCode(AVU_EVENT_NO_PLAY_DEVICE, 3));
  EXPECT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);  // while running: nothing new
  // The off and on ran on the monitor's own thread, where FakeMonitor::Start sets the running flag
  // again instead of creating a thread.
  EXPECT_EQ(fakes->monitor->threadsStarted.load(), 1);
  std::u16string running;
  impl->GetParam(u"check_hardware", running);
  EXPECT_EQ(running, u"1");
}

TEST_F(HostEventsTest, DestroyFromInsideAMonitorEventIsFinishedByTheMonitorThread) {
  OnEvent([&](int code) {
    if (code == AVU_EVENT_NO_PLAY_DEVICE) {
      void* h = handle;
      avuDestoryInstance(&h);
    }
  });
  ASSERT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);
  ASSERT_TRUE(host.WaitFor([&] { return fakes->journal->Has("monitor:destroyed-on-own-thread"); }));
  Forget();
  EXPECT_EQ(avuStop(handle), 1);
}

TEST_F(HostEventsTest, DestroyFromInsideACaptureDeviceEventIsFinishedByTheCaptureThread) {
  impl->BindRecordCallbacks();
  // FailOnCaptureThread reports nothing unless a device callback is stored in the recorder.
  impl->BindDeviceNotifyCallbacks();
  impl->SetState(kActivityRecording);
  // Keeps the recorder's script thread busy while the capture thread destroys the instance, so two
  // of the recorder's threads are alive at that moment.
  fakes->recorder->Run({Begin(300), DataEx(3200, 0x4200, u"")}, nullptr, /*loop=*/true);
  OnEvent([&](int code) {
    if (code == AVU_EVENT_REC_DEVICE_FAIL) {
      void* h = handle;
      avuDestoryInstance(&h);
    }
  });
  fakes->recorder->FailOnCaptureThread(AVU_EVENT_REC_DEVICE_FAIL, u"录音过程中，设备中断");
  ASSERT_TRUE(host.WaitFor([&] { return fakes->journal->Has("recorder:destroyed-on-capture-thread"); }));
  Forget();
  // The looping run was asked to stop without a wait.
  EXPECT_TRUE(fakes->journal->Has("recorder:request-stop"));
}

TEST_F(HostEventsTest, OnNotifyWritesTwoConsoleLinesThenTellsTheHost) {
  ::testing::internal::CaptureStdout();
  impl->OnNotify(AVU_EVENT_REC_DEVICE_FAIL, u"录音过程中，设备中断", &gUser);
  impl->SetParam(u"notify", u"0");
  impl->OnNotify(AVU_EVENT_NO_PLAY_DEVICE, u"无播放设备", nullptr);  // printed even without a host callback
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The codes are printed in decimal: 16952 is 0x4238 and 16960 is 0x4240.
  EXPECT_EQ(out, "type:16952\nmsgValue:录音过程中，设备中断\ntype:16960\nmsgValue:无播放设备\n");
  // Only the first call reached the host, because the callback was removed before the second.
  ASSERT_EQ(host.Events().size(), 1u);
  EXPECT_EQ(host.Events()[0].user, &gUser);
}

// The host rebinds the player's data callbacks and replaces its own event
// callback while a run delivers chunks: every notice sees a whole function.
TEST_F(HostEventsTest, RebindingWhileAPlayDeliversChunks) {
  impl->SetParam(u"notify_energy", u"1");
  impl->BindPlayCallbacks(true);
  impl->SetState(kActivityPlaying);
  fakes->player->Run({Begin(1), Data(3200), Stereo(6400)}, nullptr, /*loop=*/true);
  // Long enough for many chunks to pass while the bindings change.
  for (int i = 0; i < 2000 || host.Events().size() < 500; ++i) {
    // The remainders by 2, 3 and 5 run out of step, so all thirty combinations of the three
    // settings come up in turn.
    avuSetParam(handle, u"notify_curplaypos", (i % 2) ? u"1" : u"0");
    // Every third pass sends the events to OtherNotify, where they go uncounted. That is why the
    // loop also waits for 500 recorded events and does not rely on its 2000 passes alone.
    avuSetParam(handle, u"notify", Addr(reinterpret_cast<const void*>((i % 3) ? &HostNotify : &OtherNotify)).c_str());
    avuSetParam(handle, u"notify_waveform", (i % 5) ? u"0" : u"1");
  }
  avuSetParam(handle, u"notify", Addr(reinterpret_cast<const void*>(&HostNotify)).c_str());
  // Called from the test's thread, so the stop joins the worker, and the checks below need no
  // further wait.
  EXPECT_EQ(avuStop(handle), 0);
  EXPECT_TRUE(fakes->player->Finished());
  EXPECT_EQ(impl->GetState(), kActivityIdle);
}
