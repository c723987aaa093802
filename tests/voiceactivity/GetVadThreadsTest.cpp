// Two host threads calling avuGetVAD at once, through the shipped library
// loaded into this test: each gets the list that it gets alone. The model is
// the one the build puts beside the test programs (the host executable's
// folder).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "avuKit.h"

namespace {

using GetVadFn = int (*)(void*, const char16_t*, char16_t*);

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The list the export wrote (it writes no NUL; the buffer starts cleared).
int Segments(GetVadFn getVad, const std::u16string& path, std::u16string* out) {
  std::vector<char16_t> buffer(AVU_GETVAD_CAPACITY + 1, u'\0');
  const int result = getVad(nullptr, path.c_str(), buffer.data());
  *out = buffer.data();
  return result;
}

TEST(GetVadThreads, TwoCallsAtOnceGetTheListsOfOneAfterTheOther) {
  void* library = dlopen(AVUKIT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto getVad = reinterpret_cast<GetVadFn>(dlsym(library, "avuGetVAD"));
  ASSERT_NE(getVad, nullptr);
  const std::u16string files[2] = {Wide(std::string(AVU_SPEECH_DATA_DIR) + "/clean-us-m.wav"),
                                   Wide(std::string(AVU_SPEECH_DATA_DIR) + "/white-snr20.wav")};
  std::u16string alone[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(Segments(getVad, files[k], &alone[k]), 0);
    ASSERT_NE(alone[k], u"[[-1,-1]]");
  }
  // Enough rounds that the two threads' calls overlap many times; both
  // start together.
  constexpr int kRounds = 16;
  std::atomic<int> waiting{2};
  std::vector<std::u16string> lists[2];
  int failures[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&, k] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        std::u16string list;
        if (Segments(getVad, files[k], &list) != 0) ++failures[k];
        lists[k].push_back(list);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(failures[k], 0);
    ASSERT_EQ(lists[k].size(), static_cast<size_t>(kRounds));
    for (const std::u16string& list : lists[k]) EXPECT_EQ(list, alone[k]);
  }
  dlclose(library);
}

}  // namespace
