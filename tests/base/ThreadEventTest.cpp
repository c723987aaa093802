// Locks, threads, events and GUID texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <vector>

#include "base/CvEvent.h"
#include "base/CvLocker.h"
#include "base/CvThread.h"
#include "base/Guid.h"
#include "base/TextConvert.h"

using namespace Corvane::Base;
using Clock = std::chrono::steady_clock;

// Checks the recursive lock, the manual-reset event, the thread wrapper and the GUID texts. The
// threaded tests use events as gates: a worker blocks on one until the test has checked or
// prepared something, and then Set lets it go on. Waits on these gates carry a limit, so a lost
// signal shows as a failed expectation instead of a hang.
TEST(CvLocker, IsRecursive) {
  CvLocker lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());  // the owner may enter again
  lock.unlock();
  lock.unlock();
}

TEST(CvEvent, ManualResetSemantics) {
  CvEvent ev;
  EXPECT_FALSE(ev.Wait());  // not created yet
  const std::u16string prefix = u"worker_EVENT_";
  ASSERT_TRUE(ev.Create(&prefix, false));
  EXPECT_EQ(ev.Name().substr(0, prefix.size()), prefix);
  // The GUID adds 38 characters: 32 hex digits, 4 hyphens and 2 braces. With the 13 of the prefix
  // the name has 51.
  EXPECT_EQ(ev.Name().size(), prefix.size() + 38);

  const auto t0 = Clock::now();
  EXPECT_FALSE(ev.Wait());
  // A Wait that returned false at once would pass the line above; the elapsed time shows that it
  // blocked first.
  EXPECT_GE(Clock::now() - t0, std::chrono::microseconds(900));

  ev.Set();
  EXPECT_TRUE(ev.Wait());
  EXPECT_TRUE(ev.Wait());  // stays set until reset
  ev.Reset();
  EXPECT_FALSE(ev.WaitFor(0));

  CvEvent open;
  ASSERT_TRUE(open.Create(nullptr, true));
  EXPECT_TRUE(open.IsSet());
  EXPECT_EQ(open.Name().size(), 38u);
}

TEST(CvEvent, SetReleasesEveryWaiter) {
  CvEvent gate;
  ASSERT_TRUE(gate.Create(nullptr, false));
  std::atomic<int> passed{0};
  std::vector<std::unique_ptr<CvThread>> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::make_unique<CvThread>(
        [&](uintptr_t) {
          if (gate.WaitFor(5000)) passed.fetch_add(1);
        },
        0));
  }
  // Some workers may not have reached WaitFor yet. They still pass, because the event stays set.
  gate.Set();
  for (auto& t : threads) EXPECT_TRUE(t->Join(5000));
  EXPECT_EQ(passed.load(), 4);
}

TEST(CvThread, RunsWithArgumentAndJoinsWithTimeout) {
  std::atomic<uintptr_t> seen{0};
  CvEvent release;
  ASSERT_TRUE(release.Create(nullptr, false));
  CvThread thread(
      [&](uintptr_t arg) {
        seen = arg;
        release.WaitFor(5000);
      },
      42);
  ASSERT_TRUE(thread.IsValid());
  EXPECT_FALSE(thread.IsCurrentThread());
  // A join that times out must leave the thread joinable, as the later Join relies on it.
  EXPECT_FALSE(thread.Join(20));  // still waiting
  release.Set();
  EXPECT_TRUE(thread.Join(5000));
  EXPECT_TRUE(thread.HasFinished());
  EXPECT_EQ(seen.load(), 42u);
  EXPECT_TRUE(thread.Join(0));  // joined already
}

TEST(CvThread, NeverJoinsItselfAndMayOutliveItsObject) {
  // Starts at -1 so that a refused join (0) differs from a body that never ran.
  std::atomic<int> selfJoin{-1};
  std::atomic<bool> isCurrent{false};
  CvEvent done;
  ASSERT_TRUE(done.Create(nullptr, false));
  auto* holder = new std::unique_ptr<CvThread>();
  CvEvent started;
  ASSERT_TRUE(started.Create(nullptr, false));
  *holder = std::make_unique<CvThread>(
      [&, holder](uintptr_t) {
        // Holds the body back until the assignment to *holder is complete, since it reads *holder
        // next.
        started.WaitFor(5000);
        isCurrent = (*holder)->IsCurrentThread();
        selfJoin = (*holder)->Join(10) ? 1 : 0;
        // The thread drops its own object: it is detached, not joined.
        holder->reset();
        // The closure's captures are still read here, after the CvThread is gone, so the running
        // thread must keep the closure alive itself.
        delete holder;
        done.Set();
      },
      0);
  started.Set();
  ASSERT_TRUE(done.WaitFor(5000));
  EXPECT_TRUE(isCurrent.load());
  EXPECT_EQ(selfJoin.load(), 0);
}

TEST(CvThread, DestroyedWhileRunningDoesNotWait) {
  CvEvent release;
  ASSERT_TRUE(release.Create(nullptr, false));
  std::atomic<bool> ran{false};
  {
    CvThread thread([&ran, release_core = &release](uintptr_t) {
      release_core->WaitFor(5000);
      ran = true;
    }, 0);
  }
  release.Set();
  // No object is left to join, so the flag is polled, for at least 1 s (500 x 2 ms) before giving
  // up.
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ran.load());
}

TEST(Guid, FormatAndUniqueness) {
  const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
  std::set<std::u16string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::u16string g = CreateGuidText();
    ASSERT_EQ(g.size(), 38u);
    EXPECT_TRUE(std::regex_match(WStringToString(g), form));
    EXPECT_TRUE(seen.insert(g).second);
  }
}

TEST(Guid, RefusedRandomnessStillGivesNewTexts) {
  // Reports failure and leaves the buffer untouched, so the texts must differ by something other
  // than these bytes.
  auto refuse = [](unsigned char*, size_t) { return false; };
  std::set<std::u16string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::u16string g = GuidDetail::CreateGuidTextWith(refuse);
    ASSERT_EQ(g.size(), 38u);
    EXPECT_TRUE(seen.insert(g).second) << "repeated: " << WStringToString(g);
  }
}
