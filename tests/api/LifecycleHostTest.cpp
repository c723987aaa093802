// From outside: the lifecycle host program loads the shipped library with
// dlopen and drives it as a host does: instances made, used and destroyed on
// several threads at once, the library unloaded while a play, a recording,
// a scan and the device monitor run, and instances made with no file
// descriptor left. Each run of the program has a time limit: a hang is
// killed and fails the test instead of blocking the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct BoundedRun {
  bool finished = false;  // false: killed at the time limit
  int exitCode = -1;
  int signal = 0;
  std::string output;  // standard output and standard error together
};

// Runs `argv` in `workDir` with both output streams on one pipe; kills it
// when it has not ended within `limitMs`.
BoundedRun RunBounded(const std::vector<std::string>& argv, const std::string& workDir, int limitMs) {
  BoundedRun run;
  int pipeFd[2];
  if (argv.empty() || pipe2(pipeFd, O_CLOEXEC) != 0) return run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  if (spawned != 0) {
    close(pipeFd[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  run.finished = true;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.finished = false;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{pipeFd[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  close(pipeFd[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

bool HasLine(const std::string& output, const std::string& line) {
  std::istringstream in(output);
  std::string l;
  while (std::getline(in, l)) {
    if (l == line) return true;
  }
  return false;
}

std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& head) {
  std::vector<std::string> found;
  std::istringstream in(output);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind(head, 0) == 0) found.push_back(l);
  }
  return found;
}

void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

// A 16 kHz, 16-bit mono WAV of `tenths` tenths of a second holding a slow
// ramp, so that no chunk is silent.
void WriteWav(const std::string& path, int tenths) {
  const uint32_t dataBytes = static_cast<uint32_t>(tenths) * 3200u;
  std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
  PutLe(&image, dataBytes + 36, 4);
  image.insert(image.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(&image, 16, 4);
  PutLe(&image, 1, 2);
  PutLe(&image, 1, 2);
  PutLe(&image, 16000, 4);
  PutLe(&image, 32000, 4);
  PutLe(&image, 2, 2);
  PutLe(&image, 16, 2);
  image.insert(image.end(), {'d', 'a', 't', 'a'});
  PutLe(&image, dataBytes, 4);
  for (uint32_t i = 0; i < dataBytes / 2; ++i) PutLe(&image, static_cast<uint16_t>((i * 13) % 20000), 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

class LifecycleHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    fs::copy_file(LIFECYCLE_HOST_PATH, File("lifecycle_host"));
    fs::copy_file(AVUKIT_PATH, File("avuKit.so"));
    for (const char* name : {"AVU_TEST_CAPTURE_FILE", "AVU_TEST_FAIL_AFTER", "AVU_TEST_STALL_AFTER",
                             "AVU_TEST_OPEN_ERRNO"}) {
      unsetenv(name);
    }
    // What is played goes to a file of the test's own.
    setenv("AVU_TEST_PLAYBACK_FILE", File("speaker.raw").c_str(), 1);
  }
  void TearDown() override { unsetenv("AVU_TEST_PLAYBACK_FILE"); }
  std::string File(const std::string& name) const { return _dir.path() + "/" + name; }
  BoundedRun Host(std::vector<std::string> args, int limitMs) {
    args.insert(args.begin(), {File("lifecycle_host")});
    return RunBounded(args, _dir.path(), limitMs);
  }
  TempDir _dir;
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
      const BoundedRun run = Host({"scan-threads", File("avuKit.so"), File("three-seconds.wav"),
                                   std::to_string(c.instanceThreads), std::to_string(c.fileThreads),
                                   std::to_string(c.loops), _dir.path()},
                                  60000);
      ASSERT_TRUE(run.finished) << "the host program hung\n" << run.output;
      ASSERT_EQ(run.signal, 0) << run.output;
      ASSERT_EQ(run.exitCode, 0) << run.output;
      // Each scan waits for the one before it, of whichever instance, and
      // then starts: none is refused, and a destroy never cuts another
      // instance's scan short.
      const std::vector<std::string> summary = LinesStartingWith(run.output, "scan-threads ");
      ASSERT_EQ(summary.size(), 1u) << run.output;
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
  setenv("ASAN_OPTIONS", (oldAsan + (oldAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  struct RestoreAsan {
    std::string old;
    bool had;
    ~RestoreAsan() { had ? setenv("ASAN_OPTIONS", old.c_str(), 1) : unsetenv("ASAN_OPTIONS"); }
  } restore{oldAsan, asan != nullptr};
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    SCOPED_TRACE("run " + std::to_string(repeat));
    const BoundedRun run = Host(
        {"unload", File("avuKit.so"), File("long.wav"), File("three-seconds.wav"), _dir.path(), "3"}, 60000);
    ASSERT_TRUE(run.finished) << "the host program hung\n" << run.output;
    ASSERT_EQ(run.signal, 0) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> cycles = LinesStartingWith(run.output, "cycle ");
    ASSERT_EQ(cycles.size(), 3u) << run.output;
    for (size_t c = 0; c < cycles.size(); ++c) {
      const std::string expected =
          "cycle " + std::to_string(c) + " play=0 record=0 scan=0 monitor=0 begun=yes unloaded=yes";
      EXPECT_EQ(cycles[c].rfind(expected, 0), 0u) << cycles[c];
    }
    // No event reached the host after the library had gone.
    EXPECT_TRUE(HasLine(run.output, "unload done late=0")) << run.output;
  }
}

TEST_F(LifecycleHostTest, NoInstanceIsHandedOutWithoutItsParts) {
  WriteWav(File("three-seconds.wav"), 30);
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    SCOPED_TRACE("run " + std::to_string(repeat));
    const BoundedRun run = Host({"no-descriptors", File("avuKit.so"), File("three-seconds.wav")}, 60000);
    ASSERT_TRUE(run.finished) << "the host program hung\n" << run.output;
    ASSERT_EQ(run.signal, 0) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The export answers 0 and a null handle, which is what the host tests.
    const std::vector<std::string> created = LinesStartingWith(run.output, "create ");
    ASSERT_EQ(created.size(), 1u) << run.output;
    EXPECT_EQ(created[0].rfind("create result=0 handle=null play=-1 scan=-1 ", 0), 0u) << created[0];
    // With an ERR line (level 2) that says why.
    bool errLine = false;
    for (const std::string& line : LinesStartingWith(run.output, "log: level=2 ")) {
      if (line.find("AvuKitImpl::Create") != std::string::npos) errLine = true;
    }
    EXPECT_TRUE(errLine) << run.output;
    // Once descriptors are back, instances are made again.
    EXPECT_TRUE(HasLine(run.output, "after release handle=set")) << run.output;
  }
}

}  // namespace
