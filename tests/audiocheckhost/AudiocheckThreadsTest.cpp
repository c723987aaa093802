// Two instances of the shipped library, loaded into this test, checking at
// once: each end text equals the one its file gets when the instances check
// one after the other. The models are the ones the build puts beside the
// test programs (the host executable's folder).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avuKit.h"

namespace {

using CreateFn = int (*)(void**);
using DestroyFn = int (*)(void**);
using SetParamFn = int (*)(void*, const char16_t*, const char16_t*);
using CheckFn = int (*)(void*, const char16_t*, int*, void*);

constexpr int kCheckEnd = 0x4226;

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The end texts that arrived, per user pointer (the instance's slot).
struct Ends {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::u16string> texts[2];
};
Ends gEnds;
int gSlots[2] = {0, 1};

void OnEvent(int code, const char16_t* text, void* user) {
  if (code != kCheckEnd) return;
  const int slot = *static_cast<const int*>(user);
  std::lock_guard<std::mutex> hold(gEnds.lock);
  gEnds.texts[slot].push_back(text ? std::u16string(text) : std::u16string());
  gEnds.changed.notify_all();
}

// Waits until the slot has `count` end texts, at most a minute.
bool WaitForEnds(int slot, size_t count) {
  std::unique_lock<std::mutex> hold(gEnds.lock);
  return gEnds.changed.wait_for(hold, std::chrono::minutes(1), [&] { return gEnds.texts[slot].size() >= count; });
}

TEST(AudiocheckThreads, TwoInstancesCheckingAtOnceGetTheTextsOfOneAfterTheOther) {
  void* library = dlopen(AVUKIT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateFn>(dlsym(library, "avuCreateInstance"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(library, "avuDestoryInstance"));
  auto setParam = reinterpret_cast<SetParamFn>(dlsym(library, "avuSetParam"));
  auto check = reinterpret_cast<CheckFn>(dlsym(library, "avuAudiocheck"));
  ASSERT_TRUE(create && destroy && setParam && check);
  {
    std::lock_guard<std::mutex> hold(gEnds.lock);
    for (auto& texts : gEnds.texts) texts.clear();
  }
  // Different files and presets, so that a mix-up of the two runs shows.
  const std::u16string files[2] = {Wide(std::string(AVU_AQC_SUITE_DIR) + "/base.wav"),
                                   Wide(std::string(AVU_AQC_SUITE_DIR) + "/snr10.wav")};
  const std::u16string presets[2] = {u"Audio_Threshold_Model_Loose", u"Audio_Threshold_Model_Strict"};
  const std::u16string notify = Wide(std::to_string(reinterpret_cast<uintptr_t>(&OnEvent)));
  void* handles[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(create(&handles[k]), 0);
    ASSERT_EQ(setParam(handles[k], u"notify", notify.c_str()), 0);
    ASSERT_EQ(setParam(handles[k], u"Audio_Threshold_Model", presets[k].c_str()), 0);
  }
  // One after the other.
  for (int k = 0; k < 2; ++k) {
    int tenths = 0;
    ASSERT_EQ(check(handles[k], files[k].c_str(), &tenths, &gSlots[k]), 0);
    EXPECT_GT(tenths, 0);
    ASSERT_TRUE(WaitForEnds(k, 1));
  }
  // At once: a host thread per instance, both let go together, each
  // checking round after round, so that the two checks overlap.
  constexpr size_t kRounds = 3;
  std::atomic<int> waiting{2};
  int failures[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&, k] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (size_t round = 1; round <= kRounds; ++round) {
        int tenths = 0;
        if (check(handles[k], files[k].c_str(), &tenths, &gSlots[k]) != 0 || !WaitForEnds(k, round + 1)) {
          ++failures[k];
          return;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  for (int k = 0; k < 2; ++k) destroy(&handles[k]);
  std::lock_guard<std::mutex> hold(gEnds.lock);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(gEnds.texts[k].size(), kRounds + 1);
    EXPECT_NE(gEnds.texts[k][0].find(u"\"err_code\":"), std::u16string::npos);
    EXPECT_EQ(gEnds.texts[k][0].find(u"39169"), std::u16string::npos);
    for (size_t round = 1; round <= kRounds; ++round) EXPECT_EQ(gEnds.texts[k][round], gEnds.texts[k][0]) << round;
  }
  EXPECT_NE(gEnds.texts[0][0], gEnds.texts[1][0]);
  // The library stays loaded: a worker may still be returning from its end
  // event when its instance is gone.
}

}  // namespace
