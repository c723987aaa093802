// The instance's audio check with the real engine: a model file missing
// from the host folder ends the check with the error code, and the instance
// is idle and can check again once the file is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CheckerTestSupport.h"
#include "actions/ActionTestSupport.h"
#include "actions/FakeDeviceComponents.h"
#include "api/AvuKitImpl.h"
#include "api/LogCapture.h"

namespace {

using namespace Corvane::SoundUtility;
using ActionTest::FakeDeviceComponents;
using checktest::HostFolder;
using Testing::MonoPcm;
using Testing::WavImage;

// Collects the instance's notifications for the test body to wait on. The callback is a plain
// function address with no object behind it, so the events live in one static instance.
struct HostEvents {
  // A null text is stored as an empty string. The event is added under the lock before waiters are
  // woken, so a woken `Until` finds it in the list.
  static void Notify(int code, const char16_t* text, void*) {
    std::lock_guard<std::mutex> lock(Instance().mutex);
    Instance().events.push_back({code, Corvane::Base::WStringToString(text ? text : u"")});
    Instance().changed.notify_all();
  }
  static HostEvents& Instance() {
    static HostEvents events;
    return events;
  }
  // The events up to the `count`-th of `code`; empty after the time-out.
  std::vector<std::pair<int, std::string>> Until(int code, int count) {
    // The list is never cleared, so `count` includes events of earlier checks: the second check's
    // end is number 2, not 1.
    std::unique_lock<std::mutex> lock(mutex);
    auto reached = [&] {
      int n = 0;
      for (const auto& e : events) n += e.first == code ? 1 : 0;
      return n >= count;
    };
    // The predicate is tested before sleeping as well, so an event that came before this call is
    // not missed.
    if (!changed.wait_for(lock, std::chrono::seconds(60), reached)) return {};
    // A copy of everything recorded so far, made while the lock is still held.
    return events;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, std::string>> events;
};

TEST(AudiocheckAction, MissingModelEndsWithTheErrorCodeAndTheInstanceChecksAgain) {
  HostFolder host("DNNModel_F.bin");
  avutest::LogCapture log;
  ActionTest::FakeDevices devices;
  std::unique_ptr<AvuKitImpl> impl = AvuKitImpl::Create(std::make_shared<FakeDeviceComponents>(devices));
  ASSERT_NE(impl, nullptr);
  // Parameters are text, so the callback's address is passed as a decimal number.
  ASSERT_EQ(impl->SetParam(u"notify", Corvane::Base::StringToWString(
                                          std::to_string(reinterpret_cast<uintptr_t>(&HostEvents::Notify)))),
            0);
  const std::string file = host.Path("in.wav");
  ASSERT_TRUE(Testing::WriteFileBytes(file, WavImage(MonoPcm(20))));

  int timeLength = 0;
  ASSERT_EQ(impl->Audiocheck(Corvane::Base::StringToWString(file), &timeLength, nullptr), 0);
  EXPECT_EQ(timeLength, 20);
  std::vector<std::pair<int, std::string>> events = HostEvents::Instance().Until(AVU_EVENT_CHECK_END, 1);
  // A time-out gives an empty list and stops the test here, before the indexing below.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, AVU_EVENT_CHECK_BEGIN);
  EXPECT_EQ(events[1].first, AVU_EVENT_CHECK_END);
  EXPECT_EQ(events[1].second, "{\"err_code\":39169,\"media_stop\":0}");
  // Read straight after the end event, so the instance must already be idle when that event
  // arrives.
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  EXPECT_TRUE(avutest::LogCapture::Contains(log.Take(), "W2 AudiocheckerImpl::doWordEnd " + host.Folder() +
                                                            "resource/DNNModel_F.bin Not Existed! file=" +
                                                            host.Folder()));

  // With the network in place the same instance judges the file.
  std::filesystem::copy_file(std::string(AVU_RESOURCE_DIR) + "/DNNModel_F.bin", host.Path("resource/DNNModel_F.bin"));
  ASSERT_EQ(impl->Audiocheck(Corvane::Base::StringToWString(file), &timeLength, nullptr), 0);
  events = HostEvents::Instance().Until(AVU_EVENT_CHECK_END, 2);
  // Two events from the failed check plus two from this one.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].first, AVU_EVENT_CHECK_BEGIN);
  // Searching back from position 0 makes this a prefix test; the failed check's text starts with
  // "err_code" instead.
  EXPECT_EQ(events[3].second.rfind("{\"agc_code\":1,", 0), 0u) << events[3].second;
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  EXPECT_EQ(impl->Stop(), 1);
}

}  // namespace
