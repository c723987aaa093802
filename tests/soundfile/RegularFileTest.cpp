// The opens of the sound-file classes never wait: a FIFO is refused whether
// or not some other process holds its other end, for reading and for
// writing, and the factory refuses it before any class opens it. Each call
// runs in a child process that is killed at a bound, so a call that waits
// fails the test instead of holding up the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "SoundTestSupport.h"
#include "soundfile/RegularFile.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/WaveFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

constexpr int kHangSeconds = 20;
constexpr int kTimedOut = -1;

// The child's exit code, or kTimedOut when it was still running at the
// bound (it is then killed).
int InChild(const std::function<int()>& call) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(call() & 0xFF);
  if (pid < 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Refused(FILE* file) {
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

TEST(RegularFile, FifosAreRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string regular = dir.File("plain.wav");
  ASSERT_TRUE(WriteFileBytes(regular, Bytes(100, 1)));
  struct Row {
    const char* name;
    bool otherEndOpen;  // some process holds the FIFO open for reading
    std::function<int()> call;
  };
  const Row rows[] = {
      {"read", false, [&] { return Refused(OpenRegularFileForReading(fifo)); }},
      {"write, no reader", false, [&] { return Refused(OpenRegularFileForWriting(fifo)); }},
      {"write, a reader waiting", true, [&] { return Refused(OpenRegularFileForWriting(fifo)); }},
      {"layout test", false, [&] { return IsMonoWav16k(fifo) ? 1 : 0; }},
      {"factory", false,
       [&] {
         std::string path = fifo;
         std::string why;
         const bool made = CreateSoundFileIO(0, path, true, &why) != nullptr;
         return made || why.find("FIFO") == std::string::npos ? 1 : 0;
       }},
      {"reader's Open", false,
       [&] {
         WaveFileIO reader(fifo, 0);
         return reader.Open() ? 1 : 0;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int reader = row.otherEndOpen ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    EXPECT_EQ(InChild(row.call), 0);
    if (reader >= 0) ::close(reader);
  }
  // A regular file opens as ever.
  EXPECT_EQ(Refused(OpenRegularFileForReading(regular)), 1);
  EXPECT_EQ(Refused(OpenRegularFileForWriting(dir.File("new.wav"))), 1);
  EXPECT_EQ(RegularFileFault(fifo), "not a regular file (a FIFO)");
  EXPECT_EQ(RegularFileFault(regular), "");
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
