// From outside: the lifecycle host program loads the shipped library with
// dlopen and drives it as a host does: instances made, used and destroyed on
// several threads at once, the library unloaded while a play, a recording,
// a scan and the device monitor run, and instances made with no file
// descriptor left. Each run of the program has a time limit: a hang is
// killed and fails the test instead of blocking the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"

namespace {

using namespace hosttest;

std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& head) {
  std::vector<std::string> found;
  for (const std::string& l : Lines(output)) {
    if (l.rfind(head, 0) == 0) found.push_back(l);
  }
  return found;
}

// A 16 kHz, 16-bit mono WAV of `tenths` tenths of a second holding a slow
// ramp, so that no chunk is silent.
void WriteWav(const std::string& path, int tenths) {
  const uint32_t dataBytes = static_cast<uint32_t>(tenths) * 3200u;
  Bytes image = CanonicalHeader(dataBytes);
  for (uint32_t i = 0; i < dataBytes / 2; ++i) PutLe(&image, static_cast<uint16_t>((i * 13) % 20000), 2);
  WriteBytes(path, image);
}

class LifecycleHostTest : public HostFolderTest {
 protected:
  LifecycleHostTest() : HostFolderTest(LIFECYCLE_HOST_PATH, AVUKIT_PATH, "lifecycle_host") {}
  void SetUp() override {
    HostFolderTest::SetUp();
    // What is played goes to a file of the test's own.
    setenv("AVU_TEST_PLAYBACK_FILE", File("speaker.raw").c_str(), 1);
  }
  // The host program with `args`, its standard output and standard error
  // together; killed when it has not ended within `limitMs`.
  BoundedResult Host(std::vector<std::string> args, int limitMs) {
    args.insert(args.begin(), {File("lifecycle_host")});
    return RunProcessBounded(args, _dir.path(), std::chrono::milliseconds(limitMs), ChildStderr::OnOutputPipe());
  }
};

// Every run of the host program is repeated: the faults these tests catch
// are races, which a single run shows only now and then.
constexpr int kRepeats = 5;

TEST_F(LifecycleHostTest, DestroyedInstancesAreNeverCalledByTheSharedScanner) {
  WriteWav(File("three-seconds.wav"), 30);
  const struct {
    int instanceThreads;
    int fileThreads;
    int loops;
  } cases[] = {
      {2, 0, 20},   // two host threads, each with its own instances
      {8, 16, 10},  // eight instance threads beside sixteen file threads
  };
  for (const auto& c : cases) {
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      SCOPED_TRACE(std::to_string(c.instanceThreads) + " instance threads, " + std::to_string(c.fileThreads) +
                   " file threads, run " + std::to_string(repeat));
      const BoundedResult run = Host({"scan-threads", File("avuKit.so"), File("three-seconds.wav"),
                                      std::to_string(c.instanceThreads), std::to_string(c.fileThreads),
                                      std::to_string(c.loops), _dir.path()},
                                     60000);
      ASSERT_FALSE(run.timedOut) << "the host program hung\n" << run.process.output;
      ASSERT_EQ(run.process.signal, 0) << run.process.output;
      ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
      // Each scan waits for the one before it, of whichever instance, and
      // then starts: none is refused, and a destroy never cuts another
      // instance's scan short.
      const std::vector<std::string> summary = LinesStartingWith(run.process.output, "scan-threads ");
      ASSERT_EQ(summary.size(), 1u) << run.process.output;
      const std::string expected =
          "scan-threads scans=" + std::to_string(c.instanceThreads * c.loops) + " failed=0 null=0 files=";
      EXPECT_EQ(summary[0].rfind(expected, 0), 0u) << summary[0];
      EXPECT_NE(summary[0].find(" file_failed=0"), std::string::npos) << summary[0];
    }
  }
}

TEST_F(LifecycleHostTest, UnloadStopsEveryActivityAndTheMonitorAndNeverHangs) {
  WriteWav(File("long.wav"), 300);  // 30 s: the play is still running at every unload
  WriteWav(File("three-seconds.wav"), 30);
  // The instances stay alive at the unload, as the host left them, and
  // their memory with them: that is not a leak to report here.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string oldAsan = asan ? asan : "";
  const ScopedVariable noLeakCheck("ASAN_OPTIONS", oldAsan + (oldAsan.empty() ? "" : ":") + "detect_leaks=0");
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    SCOPED_TRACE("run " + std::to_string(repeat));
    const BoundedResult run = Host(
        {"unload", File("avuKit.so"), File("long.wav"), File("three-seconds.wav"), _dir.path(), "3"}, 60000);
    ASSERT_FALSE(run.timedOut) << "the host program hung\n" << run.process.output;
    ASSERT_EQ(run.process.signal, 0) << run.process.output;
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    const std::vector<std::string> cycles = LinesStartingWith(run.process.output, "cycle ");
    ASSERT_EQ(cycles.size(), 3u) << run.process.output;
    for (size_t c = 0; c < cycles.size(); ++c) {
      const std::string expected =
          "cycle " + std::to_string(c) + " play=0 record=0 scan=0 monitor=0 begun=yes unloaded=yes";
      EXPECT_EQ(cycles[c].rfind(expected, 0), 0u) << cycles[c];
    }
    // No event reached the host after the library had gone.
    EXPECT_TRUE(HasLine(run.process.output, "unload done late=0")) << run.process.output;
  }
}

TEST_F(LifecycleHostTest, NoInstanceIsHandedOutWithoutItsParts) {
  WriteWav(File("three-seconds.wav"), 30);
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    SCOPED_TRACE("run " + std::to_string(repeat));
    const BoundedResult run = Host({"no-descriptors", File("avuKit.so"), File("three-seconds.wav")}, 60000);
    ASSERT_FALSE(run.timedOut) << "the host program hung\n" << run.process.output;
    ASSERT_EQ(run.process.signal, 0) << run.process.output;
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    // The export answers 0 and a null handle, which is what the host tests.
    const std::vector<std::string> created = LinesStartingWith(run.process.output, "create ");
    ASSERT_EQ(created.size(), 1u) << run.process.output;
    EXPECT_EQ(created[0].rfind("create result=0 handle=null play=-1 scan=-1 ", 0), 0u) << created[0];
    // With an ERR line (level 2) that says why.
    bool errLine = false;
    for (const std::string& line : LinesStartingWith(run.process.output, "log: level=2 ")) {
      if (line.find("AvuKitImpl::Create") != std::string::npos) errLine = true;
    }
    EXPECT_TRUE(errLine) << run.process.output;
    // Once descriptors are back, instances are made again.
    EXPECT_TRUE(HasLine(run.process.output, "after release handle=set")) << run.process.output;
  }
}

}  // namespace
