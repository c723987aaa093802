// The device monitor on the fake audio backend: the events of devices that
// come and go, empty lists, duplicate names, and its one thread through
// starts, stops, calls from its own events and its release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "audio/HardwareMonitorImpl.h"
#include "base/TextConvert.h"
#include "platform/FakeAudioSystem.h"

using namespace Corvane::SoundUtility;
using Corvane::Platform::AudioDeviceInfo;
using Corvane::Platform::AudioDirection;
using Corvane::Platform::FakeAudioSystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Event {
  int code;
  std::string text;
  bool nullUser;
  bool operator==(const Event& o) const { return code == o.code && text == o.text && nullUser == o.nullUser; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << std::hex << "0x" << e.code << std::dec << " " << e.text << (e.nullUser ? "" : " (user set)");
}

class EventLog {
 public:
  HardwareMonitorImpl::NotifyCallback Function() {
    return [this](int code, const std::u16string& text, void* user) {
      std::lock_guard<std::mutex> lock(_mutex);
      _events.push_back({code, Corvane::Base::WStringToString(text), user == nullptr});
      _changed.notify_all();
    };
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
  }
  // Waits (at most 10 s) until there are `count` events.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _events.size() >= count; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.clear();
  }

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Event> _events;
};

AudioDeviceInfo Device(const std::string& name, const std::string& pcm) { return {name, pcm, "default"}; }

class MonitorFake : public ::testing::Test {
 protected:
  MonitorFake() : system(std::make_shared<FakeAudioSystem>()) {}
  ~MonitorFake() override {
    if (monitor) monitor->WaitStopped();
  }
  void StartMonitor(int pollMs = 20) {
    monitor = std::make_unique<HardwareMonitorImpl>(system, pollMs);
    ASSERT_TRUE(monitor->Start(log.Function()));
  }
  // Lets `polls` more polls pass: the events of one poll come together, so
  // waiting for a known event count is enough where it is known.
  void SettleFor(int polls, int pollMs = 20) { std::this_thread::sleep_for(std::chrono::milliseconds(polls * pollMs)); }

  std::shared_ptr<FakeAudioSystem> system;
  EventLog log;
  std::unique_ptr<HardwareMonitorImpl> monitor;
};

TEST_F(MonitorFake, AHeadsetLeavesAndComesBack) {
  system->AddDevice(AudioDirection::kPlayback, Device("Speakers", "spk"));
  system->AddDevice(AudioDirection::kPlayback, Device("Headset Earphone", "hs"));
  system->AddDevice(AudioDirection::kCapture, Device("Headset Microphone", "hs"));
  system->AddDevice(AudioDirection::kCapture, Device("Line In", "line"));
  StartMonitor();
  SettleFor(3);
  EXPECT_TRUE(log.Events().empty());  // devices present at the start are not reported
  system->RemoveDevice("hs");
  ASSERT_TRUE(log.WaitFor(2));
  system->AddDevice(AudioDirection::kPlayback, Device("Headset Earphone", "hs"));
  system->AddDevice(AudioDirection::kCapture, Device("Headset Microphone", "hs"));
  ASSERT_TRUE(log.WaitFor(4));
  SettleFor(3);
  // Playback first in each poll.
  EXPECT_EQ(log.Events(), (std::vector<Event>{{0x4232, "Headset Earphone", true},
                                              {0x4228, "Headset Microphone", true},
                                              {0x4234, "Headset Earphone", true},
                                              {0x4230, "Headset Microphone", true}}));
}

TEST_F(MonitorFake, EmptyListsAreReportedAtEveryPoll) {
  system->AddDevice(AudioDirection::kPlayback, Device("Speakers", "spk"));
  StartMonitor();
  // No recording device from the start: reported at once and then at every
  // poll.
  ASSERT_TRUE(log.WaitFor(3));
  for (const Event& e : log.Events()) EXPECT_EQ(e, (Event{0x4236, "无录音设备", true}));
  system->RemoveDevice("spk");
  SettleFor(5);
  system->AddDevice(AudioDirection::kPlayback, Device("Speakers", "spk"));
  const size_t before = log.Events().size();
  ASSERT_TRUE(log.WaitFor(before + 2));
  SettleFor(3);
  monitor->WaitStopped();
  int noPlayback = 0;
  bool addedAgain = false;
  for (const Event& e : log.Events()) {
    EXPECT_NE(e.code, 0x4232) << "the last playback device leaving is reported as no device, not as removed";
    if (e.code == 0x4240) {
      EXPECT_EQ(e.text, "无播放设备");
      EXPECT_FALSE(addedAgain);
      ++noPlayback;
    }
    if (e.code == 0x4234) {
      EXPECT_EQ(e.text, "Speakers");
      addedAgain = true;
    }
  }
  EXPECT_GE(noPlayback, 2);
  EXPECT_TRUE(addedAgain);
}

TEST_F(MonitorFake, DuplicateNamesCountWhileOneDeviceBearsThem) {
  system->AddDevice(AudioDirection::kPlayback, Device("USB Audio", "usb1"));
  system->AddDevice(AudioDirection::kPlayback, Device("USB Audio", "usb2"));
  system->AddDevice(AudioDirection::kCapture, Device("Mic", "mic"));
  StartMonitor();
  system->RemoveDevice("usb2");
  SettleFor(5);
  EXPECT_TRUE(log.Events().empty());
  system->RemoveDevice("usb1");
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.Events()[0], (Event{0x4240, "无播放设备", true}));
}

TEST_F(MonitorFake, DeviceNameTextsAndCounts) {
  HardwareMonitorImpl idle(system);
  EXPECT_EQ(idle.GetWaveOutInfo(), u"");
  EXPECT_EQ(idle.GetWaveInInfo(), u"");
  EXPECT_EQ(idle.GetWaveOutCount(), 0);
  system->AddDevice(AudioDirection::kPlayback, Device("Speakers", "spk"));
  EXPECT_EQ(idle.GetWaveOutInfo(), u"Speakers$");
  system->AddDevice(AudioDirection::kPlayback, Device("Headphones", "hp"));
  system->AddDevice(AudioDirection::kCapture, Device("Micro 麦克风", "mic"));
  EXPECT_EQ(idle.GetWaveOutInfo(), u"Speakers$Headphones$");
  EXPECT_EQ(idle.GetWaveInInfo(), u"Micro 麦克风$");
  EXPECT_EQ(idle.GetWaveOutCount(), 2);
  EXPECT_EQ(idle.GetWaveInCount(), 1);
  EXPECT_FALSE(idle.IsRunning());
}

TEST_F(MonitorFake, AStopEndsTheThreadWithoutWaitingForThePoll) {
  // A poll interval far longer than the test: only a wake-up can end it.
  StartMonitor(600000);
  ASSERT_TRUE(log.WaitFor(2));  // the first poll runs at once
  EXPECT_TRUE(monitor->IsRunning());
  const Clock::time_point start = Clock::now();
  monitor->RequestStop();
  EXPECT_FALSE(monitor->IsRunning());
  monitor->WaitStopped();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(log.Events().size(), 2u);  // no poll after the stop
}

TEST_F(MonitorFake, StartWhileRunningKeepsTheThreadAndTakesTheNewCallable) {
  StartMonitor(600000);
  ASSERT_TRUE(log.WaitFor(2));
  EventLog second;
  EXPECT_TRUE(monitor->Start(second.Function()));
  EXPECT_TRUE(monitor->IsRunning());
  // A new thread would poll at once; the running one sleeps on.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(second.Events().empty());
  EXPECT_EQ(log.Events().size(), 2u);
}

TEST_F(MonitorFake, WithoutACallableNothingIsSent) {
  monitor = std::make_unique<HardwareMonitorImpl>(system, 5);
  ASSERT_TRUE(monitor->Start(nullptr));
  SettleFor(4, 5);
  monitor->WaitStopped();
  EXPECT_FALSE(monitor->IsRunning());
}

// An audio system that notes how many threads list devices at once.
class CountingSystem : public Corvane::Platform::AudioSystem {
 public:
  std::vector<AudioDeviceInfo> ListDevices(AudioDirection) override {
    const int now = ++_inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++calls;
    --_inside;
    return {};
  }
  Corvane::Platform::AudioResult OpenPcm(const Corvane::Platform::PcmRequest&,
                                         std::unique_ptr<Corvane::Platform::AudioPcm>*) override {
    return Corvane::Platform::AudioResult::kFailed;
  }
  Corvane::Platform::AudioResult OpenMixer(const std::string&, const Corvane::Platform::MixerElementNames&,
                                           std::unique_ptr<Corvane::Platform::AudioMixer>*) override {
    return Corvane::Platform::AudioResult::kFailed;
  }
  std::atomic<int> most{0};
  std::atomic<int> calls{0};

 private:
  std::atomic<int> _inside{0};
};

// Restarting quickly (a stop, then a start before the thread has ended)
// used to leave two threads on one monitor.
TEST(MonitorThreads, QuickRestartsKeepOneThread) {
  auto system = std::make_shared<CountingSystem>();
  {
    HardwareMonitorImpl monitor(system, 1);
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(monitor.Start([](int, const std::u16string&, void*) {}));
      monitor.RequestStop();
    }
    ASSERT_TRUE(monitor.Start(nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }  // destroyed while running: the thread ends first
  EXPECT_EQ(system->most.load(), 1);
  EXPECT_GT(system->calls.load(), 0);
}

TEST(MonitorThreads, StartsAndStopsFromSeveralHostThreads) {
  auto system = std::make_shared<CountingSystem>();
  HardwareMonitorImpl monitor(system, 1);
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([&monitor, t] {
      for (int i = 0; i < 100; ++i) {
        if ((i + t) % 3 == 0) {
          monitor.RequestStop();
        } else {
          monitor.Start([](int, const std::u16string&, void*) {});
        }
      }
    });
  }
  for (auto& h : hosts) h.join();
  monitor.WaitStopped();
  EXPECT_FALSE(monitor.IsRunning());
  EXPECT_EQ(system->most.load(), 1);
}

// The host may stop and start the monitor from inside one of its events,
// which run on the monitor's own thread: nothing may join that thread.
TEST(MonitorThreads, CallsFromItsOwnEvents) {
  auto system = std::make_shared<FakeAudioSystem>();  // no devices: two events per poll
  HardwareMonitorImpl monitor(system, 5);
  std::atomic<int> events{0};
  std::atomic<bool> stoppedFromInside{false};
  ASSERT_TRUE(monitor.Start([&](int, const std::u16string&, void*) {
    const int n = ++events;
    if (n == 3) {
      // Stop and start again at once: the thread keeps polling.
      monitor.RequestStop();
      monitor.Start(nullptr);
      monitor.Start([&](int, const std::u16string&, void*) {
        if (++events >= 8 && !stoppedFromInside) {
          stoppedFromInside = true;
          monitor.WaitStopped();  // returns at once on its own thread
        }
      });
    }
  }));
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (!stoppedFromInside && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stoppedFromInside.load());
  monitor.WaitStopped();
  EXPECT_FALSE(monitor.IsRunning());
}

// A stop from an event followed by a start from the host: the host's start
// joins the stopping thread while that thread may still be in its event.
TEST(MonitorThreads, HostRestartWhileTheThreadIsInAnEvent) {
  auto system = std::make_shared<FakeAudioSystem>();
  HardwareMonitorImpl monitor(system, 5);
  std::atomic<int> inEvent{0};
  std::atomic<bool> release{false};
  ASSERT_TRUE(monitor.Start([&](int, const std::u16string&, void*) {
    if (inEvent++ == 0) {
      monitor.RequestStop();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // From the stopping thread, after the host decided to replace it.
      monitor.Start(nullptr);
    }
  }));
  while (inEvent == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread host([&] { EXPECT_TRUE(monitor.Start(nullptr)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release = true;
  host.join();
  EXPECT_TRUE(monitor.IsRunning());
  monitor.WaitStopped();
}

// Released on its own thread at that thread's end, as an instance released
// from inside its own event is. The release is queued on the monitor's
// thread by its event and runs when that thread's thread-local objects go.
struct ReleaseAtExit {
  HardwareMonitorImpl* monitor = nullptr;
  std::atomic<bool>* released = nullptr;
  ~ReleaseAtExit() {
    if (monitor == nullptr) return;
    monitor->RequestStop();
    monitor->WaitStopped();  // on its own thread: returns at once
    delete monitor;
    *released = true;
  }
};
thread_local ReleaseAtExit tReleaseAtExit;

TEST(MonitorThreads, ReleaseOnItsOwnThreadAtThreadEnd) {
  auto system = std::make_shared<FakeAudioSystem>();
  auto* monitor = new HardwareMonitorImpl(system, 5);
  std::atomic<bool> released{false};
  // As with an instance, whose releasing call holds it until that call has
  // returned, the release is not queued before Start has returned.
  std::atomic<bool> started{false};
  ASSERT_TRUE(monitor->Start([&released, &started, monitor](int, const std::u16string&, void*) {
    if (started && tReleaseAtExit.monitor == nullptr) {
      tReleaseAtExit.monitor = monitor;
      tReleaseAtExit.released = &released;
      monitor->RequestStop();
    }
  }));
  started = true;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (!released && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(released.load());
}

}  // namespace
