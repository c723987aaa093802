// Calls into the worker while a run starts and from inside the run's own
// callbacks: a pause issued while the run starts, Stop, Start and Pause
// from inside notices, and a worker released on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WorkerTestSupport.h"
#include "api/ThreadExitRelease.h"
#include "base/CvEvent.h"

namespace Corvane::SoundUtility::Testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(WorkerTest, APauseIssuedWhileTheRunStartsWaitsForTheLoopAndIsHonoured) {
  Base::CvEvent release;
  ASSERT_TRUE(release.Create(nullptr, false));
  worker->script.inWorkBegin = [&release] { release.WaitFor(-1); };
  worker->script.endless = true;
  worker->script.stepSleepUs = 500;
  // The first step waits (at most 5 s) until the pause has returned, so that
  // "the step under way" does not depend on how soon the pausing thread is
  // scheduled once the loop has begun.
  std::atomic<bool> pauseReturned{false};
  worker->script.inStep = [&pauseReturned](int step) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (step == 0 && !pauseReturned.load() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  ASSERT_TRUE(StartOn(MonoPcm(20)));
  EXPECT_EQ(worker->GetState(), kWorkStarting);

  std::atomic<bool> pauseResult{false};
  std::thread pauser([&] {
    pauseResult = worker->Pause();
    pauseReturned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pauseReturned.load()) << "Pause returned before the run's loop began";
  release.Set();
  pauser.join();
  EXPECT_TRUE(pauseResult.load());

  ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, 1));
  // The run pauses at its next step: at most the step that was under way.
  int chunksBeforePause = 0;
  for (const Notice& notice : journal.Notices()) {
    if (notice.kind == Notice::kPaused) break;
    chunksBeforePause += notice.kind == Notice::kData ? 1 : 0;
  }
  EXPECT_LE(chunksBeforePause, 1);
  EXPECT_EQ(worker->GetState(), kWorkWorking);
  ASSERT_TRUE(worker->Continue());
  ASSERT_TRUE(journal.WaitForCount(Notice::kData, chunksBeforePause + 2));
  ASSERT_TRUE(worker->Stop());
}

// The run used to set "working" before it opened the gate; a pause that fell
// between the two was answered true and then lost.
TEST_F(WorkerTest, EveryPauseRightAfterAStartIsHonoured) {
  worker->script.endless = true;
  worker->script.stepSleepUs = 100;
  const Bytes pcm = MonoPcm(20);
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(StartOn(pcm));
    ASSERT_TRUE(worker->Pause()) << "start " << i;
    ASSERT_TRUE(journal.WaitForCount(Notice::kPaused, i, 5000)) << "start " << i << " did not pause";
    ASSERT_TRUE(worker->Stop());
  }
  EXPECT_EQ(journal.Count(Notice::kEnd), 200);
}

// ---------------------------------------------------------------------------
// From inside the run's callbacks.

struct ReentryCase {
  const char* name;
  bool endless;           // the run lasts until it is stopped
  bool hostPausesFirst;   // the host pauses the run once its data flows
  Notice::Kind trigger;   // the first notice of this kind acts
  std::function<bool(ScriptWorker& worker, const Bytes& image)> action;
  bool result;
  int endNotices;
  const char* firstEndText;  // "" for any
  const char* logPart;       // "" for none
};

bool StartAgain(ScriptWorker& worker, const Bytes& image) {
  int timeLen = 0;
  return worker.StartBinary(nullptr, u".wav", reinterpret_cast<const char*>(image.data()),
                            static_cast<int>(image.size()), &timeLen, nullptr);
}

class ReentryTest : public WorkerTest, public ::testing::WithParamInterface<ReentryCase> {
 protected:
  // Members, not locals: the callbacks of a later run still look at `acted`
  // while the test ends, and the fixture outlives the worker's threads.
  std::atomic<bool> acted{false};
  std::atomic<bool> done{false};
  std::atomic<bool> result{false};
  std::atomic<long long> elapsedMs{-1};
};

TEST_P(ReentryTest, ReturnsWithinOneSecondAndTheRunStillEnds) {
  const ReentryCase& c = GetParam();
  worker->script.endless = c.endless;
  worker->script.stepSleepUs = 500;
  journal.onNotice = [&](const Notice& notice) {
    if (notice.kind != c.trigger || acted.exchange(true)) return;
    const auto t0 = Clock::now();
    result = c.action(*worker, image);
    elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    done = true;
  };
  image = WavImage(MonoPcm(10));
  ASSERT_TRUE(StartAgain(*worker, image));
  if (c.hostPausesFirst) {
    ASSERT_TRUE(journal.WaitForCount(Notice::kData, 1));
    ASSERT_TRUE(worker->Pause());
  }
  ASSERT_TRUE(journal.WaitUntil([&](const std::vector<Notice>&) { return done.load(); })) << journal.Sequence();
  EXPECT_EQ(result.load(), c.result);
  EXPECT_LT(elapsedMs.load(), 1000);
  WaitRunEnded(c.endNotices);
  EXPECT_EQ(journal.Count(Notice::kEnd), c.endNotices);
  EXPECT_EQ(journal.Notices().back().kind, Notice::kEnd) << journal.Sequence();
  if (*c.firstEndText != '\0') {
    for (const Notice& notice : journal.Notices()) {
      if (notice.kind != Notice::kEnd) continue;
      EXPECT_EQ(U8(notice.text), c.firstEndText);
      break;
    }
  }
  if (*c.logPart != '\0') {
    EXPECT_TRUE(LogHas(c.logPart)) << c.logPart;
  }
  EXPECT_NE(worker->GetState(), kWorkStarting);
  EXPECT_NE(worker->GetState(), kWorkWorking);
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, ReentryTest,
    ::testing::Values(
        ReentryCase{"StopFromADataNotice", true, false, Notice::kData,
                    [](ScriptWorker& w, const Bytes&) { return w.Stop(); }, true, 1, "{\"media_stop\":1}",
                    "SoundWorker::Stop - stop requested on the worker's own thread"},
        ReentryCase{"StopFromTheBeginNotice", true, false, Notice::kBegin,
                    [](ScriptWorker& w, const Bytes&) { return w.Stop(); }, true, 1, "{\"media_stop\":1}", ""},
        ReentryCase{"StopFromThePausedNotice", true, true, Notice::kPaused,
                    [](ScriptWorker& w, const Bytes&) { return w.Stop(); }, true, 1, "", ""},
        ReentryCase{"PauseFromTheBeginNotice", false, false, Notice::kBegin,
                    [](ScriptWorker& w, const Bytes&) { return w.Pause(); }, false, 1, "{\"media_stop\":0}",
                    "SoundWorker::Pause - the run is starting and cannot be waited for on its own thread"},
        ReentryCase{"ContinueFromThePausedNotice", false, true, Notice::kPaused,
                    [](ScriptWorker& w, const Bytes&) { return w.Continue(); }, true, 1, "{\"media_stop\":0}", ""},
        ReentryCase{"StartFromADataNotice", false, false, Notice::kData,
                    [](ScriptWorker& w, const Bytes& image) { return StartAgain(w, image); }, false, 1,
                    "{\"media_stop\":0}", "cannot start a run from inside a callback of its running run"},
        ReentryCase{"StartFromTheEndNotice", false, false, Notice::kEnd,
                    [](ScriptWorker& w, const Bytes& image) { return StartAgain(w, image); }, true, 2,
                    "{\"media_stop\":0}", ""},
        ReentryCase{"StartAndStopFromTheEndNotice", false, false, Notice::kEnd,
                    [](ScriptWorker& w, const Bytes& image) { return StartAgain(w, image) && w.Stop(); }, true, 2, "",
                    ""}),
    [](const ::testing::TestParamInfo<ReentryCase>& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, APauseFromInsideADataNoticeIsContinuedFromThePausedNotice) {
  std::atomic<int> pauses{0};
  journal.onNotice = [&](const Notice& notice) {
    if (notice.kind == Notice::kData && pauses.fetch_add(1) < 3) worker->Pause();
    if (notice.kind == Notice::kPaused) worker->Continue();
  };
  ASSERT_TRUE(StartOn(MonoPcm(10)));
  WaitRunEnded();
  EXPECT_EQ(journal.Count(Notice::kPaused), 3);
  EXPECT_EQ(journal.Count(Notice::kResumed), 3);
  EXPECT_EQ(journal.Count(Notice::kData), 10);
  EXPECT_EQ(LastEndText(), "{\"media_stop\":0}");
}

// A host that destroys its instance from inside the end notice has the
// release carried out when the worker thread ends; the worker then goes on
// its own thread and must not join it.
TEST_F(WorkerTest, AWorkerReleasedOnItsOwnThreadAtItsEndDoesNotJoinItself) {
  struct Watched : ScriptWorker {
    std::atomic<bool>* destroyed = nullptr;
    std::atomic<bool>* onOwnThread = nullptr;
    std::thread::id runThread;
    ~Watched() override {
      *onOwnThread = std::this_thread::get_id() == runThread;
      *destroyed = true;
    }
  };
  std::atomic<bool> destroyed{false};
  std::atomic<bool> onOwnThread{false};
  RunJournal ownJournal;
  auto* released = new Watched();
  released->destroyed = &destroyed;
  released->onOwnThread = &onOwnThread;
  ownJournal.Bind(*released);
  std::atomic<bool> queued{false};
  ownJournal.onNotice = [&](const Notice& notice) {
    if (notice.kind == Notice::kBegin) released->runThread = std::this_thread::get_id();
    if (notice.kind == Notice::kEnd) queued = RunAtThreadExit([released] { delete released; });
  };
  image = WavImage(MonoPcm(3));
  ASSERT_TRUE(StartAgain(*released, image));
  ASSERT_TRUE(ownJournal.WaitForCount(Notice::kEnd, 1));
  ASSERT_TRUE(WaitForThreadCount(baselineThreads));
  EXPECT_TRUE(queued.load());
  EXPECT_TRUE(destroyed.load());
  EXPECT_TRUE(onOwnThread.load());
}

// A notice sees the old or the new callback, never a half-replaced one, and
// no chunk is lost or delivered twice while the host swaps them.
TEST_F(WorkerTest, CallbacksSwappedDuringARunDeliverEveryChunkOnce) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  worker->script.stepSleepUs = 50;
  ASSERT_TRUE(StartOn(MonoPcm(200)));
  for (int i = 0; journal.Count(Notice::kEnd) == 0; ++i) {
    if (i % 2 == 0) {
      worker->SetDataCallback([&first](const char*, int, void*) { ++first; });
    } else {
      worker->SetDataCallback([&second](const char*, int, void*) { ++second; });
    }
  }
  WaitRunEnded();
  EXPECT_EQ(first + second + journal.Count(Notice::kData), 200);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
