// Ten thousand runs of one worker, driven from the host thread and from
// inside the runs' own callbacks. Run under ThreadSanitizer (label
// "threads"); no thread may be left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "WorkerTestSupport.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility::Testing {
namespace {

constexpr int kCycles = 10000;

class WorkerStressTest : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    // Tens of thousands of log lines would only slow the runs down.
    Base::GetLogHooks().wide.store(nullptr);
    // A run lasts until it is stopped, and its doStop ends its data, so a
    // Stop never has to wait for a join step to time out.
    worker->script.endless = true;
    worker->script.stepSleepUs = 20;
    pcm = MonoPcm(4);
  }
  Bytes pcm;
};

TEST_F(WorkerStressTest, StartPauseContinueStopFromTheHostThread) {
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_TRUE(StartOn(pcm)) << "cycle " << i;
    ASSERT_TRUE(worker->Pause()) << "cycle " << i;
    ASSERT_TRUE(worker->Continue()) << "cycle " << i;
    ASSERT_TRUE(worker->Stop()) << "cycle " << i;
    ASSERT_EQ(worker->GetState(), kWorkStopped) << "cycle " << i;
  }
  EXPECT_EQ(journal.Count(Notice::kEnd), kCycles);
  EXPECT_EQ(journal.Count(Notice::kBegin), kCycles);
  EXPECT_TRUE(WaitForThreadCount(baselineThreads));
}

// Each run pauses itself at its first chunk, continues from its paused
// notice, stops itself at its next chunk, and starts the next run from its
// end notice; meanwhile the host swaps the data callback, pauses, continues
// and reads the state.
TEST_F(WorkerStressTest, StartPauseContinueStopFromInsideTheCallbacks) {
  struct Chain {
    std::atomic<int> runs{0};
    std::atomic<int> chunks{0};
    std::atomic<bool> finished{false};
    std::atomic<int> failures{0};
  } chain;
  journal.onNotice = [&](const Notice& notice) {
    switch (notice.kind) {
      case Notice::kBegin:
        chain.chunks = 0;
        break;
      case Notice::kData: {
        const int chunk = chain.chunks.fetch_add(1);
        // The host's own Pause may have come first, which makes this one
        // answer false; either way the run pauses.
        if (chunk == 0) worker->Pause();
        if (chunk == 1 && !worker->Stop()) ++chain.failures;
        break;
      }
      case Notice::kPaused:
        // The host's own Pause may have come first; either Continue opens.
        worker->Continue();
        break;
      case Notice::kEnd:
        if (chain.runs.fetch_add(1) + 1 < kCycles) {
          if (!StartOn(pcm)) ++chain.failures;
        } else {
          chain.finished = true;
        }
        break;
      default:
        break;
    }
  };
  ASSERT_TRUE(StartOn(pcm));
  std::atomic<int> hostChunks{0};
  for (int i = 0; !chain.finished; ++i) {
    if (i % 64 == 0) {
      worker->SetDataCallback([&](const char*, int, void*) { ++hostChunks; });
      journal.Bind(*worker);
    }
    if (i % 16 == 0 && worker->Pause()) worker->Continue();
    worker->GetState();
    std::this_thread::yield();
  }
  ASSERT_TRUE(journal.WaitForCount(Notice::kEnd, kCycles, 60000));
  EXPECT_EQ(chain.failures.load(), 0);
  EXPECT_EQ(journal.Count(Notice::kEnd), kCycles);
  worker->Stop();
  EXPECT_TRUE(WaitForThreadCount(baselineThreads));
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
