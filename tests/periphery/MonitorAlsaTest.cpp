// The device monitor through ALSA: a device with a hint description is
// added to the configuration and removed again while the monitor runs.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AlsaTestConfig.h"
#include "audio/HardwareMonitorImpl.h"
#include "base/TextConvert.h"

using namespace Corvane::SoundUtility;

namespace {

class Events {
 public:
  HardwareMonitorImpl::NotifyCallback Function() {
    return [this](int code, const std::u16string& text, void* user) {
      std::lock_guard<std::mutex> lock(_mutex);
      _events.emplace_back(code, Corvane::Base::WStringToString(text));
      if (user != nullptr) _userSeen = true;
      _changed.notify_all();
    };
  }
  // Waits (at most 15 s) for the event; true when it came.
  bool WaitFor(int code, const std::string& text) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(15), [&] {
      for (const auto& e : _events) {
        if (e.first == code && e.second == text) return true;
      }
      return false;
    });
  }
  std::vector<std::pair<int, std::string>> All() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
  }
  bool UserSeen() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _userSeen;
  }

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<std::pair<int, std::string>> _events;
  bool _userSeen = false;
};

const char kHeadset[] =
    "pcm.avuperiphery_headset {\n"
    "  type null\n"
    "  hint {\n"
    "    show on\n"
    "    description \"Periphery Test Headset\"\n"
    "  }\n"
    "}\n";

TEST(MonitorAlsa, AHintedDeviceComesAndGoes) {
  ASSERT_TRUE(avutest::WriteWhole(AVU_PERIPHERY_DEVICES_CONF, "# no extra devices\n"));
  HardwareMonitorImpl monitor;  // the shipped set-up: ALSA, one poll a second
  const std::u16string before = monitor.GetWaveOutInfo();
  EXPECT_EQ(before.find(u"Periphery Test Headset"), std::u16string::npos);
  Events events;
  ASSERT_TRUE(monitor.Start(events.Function()));
  // The monitor takes its first lists as its thread starts; the headset
  // must come after them to be seen as added.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  ASSERT_TRUE(avutest::WriteWhole(AVU_PERIPHERY_DEVICES_CONF, kHeadset));
  EXPECT_TRUE(events.WaitFor(0x4234, "Periphery Test Headset"));
  EXPECT_TRUE(events.WaitFor(0x4230, "Periphery Test Headset"));
  EXPECT_NE(monitor.GetWaveOutInfo().find(u"Periphery Test Headset$"), std::u16string::npos);
  EXPECT_NE(monitor.GetWaveInInfo().find(u"Periphery Test Headset$"), std::u16string::npos);

  ASSERT_TRUE(avutest::WriteWhole(AVU_PERIPHERY_DEVICES_CONF, "# the headset is gone\n"));
  EXPECT_TRUE(events.WaitFor(0x4232, "Periphery Test Headset"));
  EXPECT_TRUE(events.WaitFor(0x4228, "Periphery Test Headset"));
  monitor.RequestStop();
  monitor.WaitStopped();

  // Each change once, both arrivals before both departures; the
  // configuration's other devices stayed and were never reported. Within a
  // pair the order is playback first only when the file changed between two
  // polls: a change that lands between a poll's playback and recording
  // listings is seen on the recording side one poll earlier.
  std::vector<std::pair<int, std::string>> all = events.All();
  ASSERT_EQ(all.size(), 4u);
  std::sort(all.begin(), all.begin() + 2);
  std::sort(all.begin() + 2, all.end());
  EXPECT_EQ(all, (std::vector<std::pair<int, std::string>>{{0x4230, "Periphery Test Headset"},
                                                           {0x4234, "Periphery Test Headset"},
                                                           {0x4228, "Periphery Test Headset"},
                                                           {0x4232, "Periphery Test Headset"}}));
  EXPECT_FALSE(events.UserSeen());
}

}  // namespace
