#include "platform/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <utility>

extern char** environ;

namespace Corvane::Platform {

namespace {

// How often a running child is looked at when it writes nothing: it may
// have ended while a process it started still holds the pipe open.
constexpr int kPollSliceMs = 100;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return _fd; }
  void Reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd = -1;
};

// Moves a descriptor to 3 or above (keeping close-on-exec), so that none of
// the child's dup2 calls has a source that is already one of its targets.
int AboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(AboveStandard(fds[0]));
  writeEnd.Reset(AboveStandard(fds[1]));
  return readEnd.Get() >= 0 && writeEnd.Get() >= 0;
}

// Only async-signal-safe calls from here to the exec: the parent may have
// other threads, whose locks the child's copy of memory holds for ever.
[[noreturn]] void ExecChild(const char* program, char* const* argv, const char* workDir, int nullFd,
                            int outFd, int statusFd, int maxFd) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int err = 0;
  if (::dup2(nullFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(outFd, 2) < 0) err = errno;
  if (err == 0 && workDir != nullptr && ::chdir(workDir) != 0) err = errno;
  if (err == 0) {
    // The status pipe stays open (close-on-exec) to report a failed exec.
    const bool closed = statusFd > 3 ? ::close_range(3, static_cast<unsigned>(statusFd) - 1, 0) == 0 : true;
    if (!closed || ::close_range(static_cast<unsigned>(statusFd) + 1, ~0u, 0) != 0) {
      for (int fd = 3; fd <= maxFd; ++fd) {
        if (fd != statusFd) ::close(fd);
      }
    }
    ::execve(program, argv, environ);
    err = errno;
  }
  ssize_t ignored = ::write(statusFd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

void KeepTail(std::string& text, size_t limit) {
  if (text.size() > limit) text.erase(0, text.size() - limit);
}

// Reads what is there without blocking; false once the pipe has ended.
bool Drain(int fd, std::string& output, size_t limit) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
      if (output.size() > 2 * limit + sizeof buffer) KeepTail(output, limit);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

bool RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildProcessOptions& options, ChildProcessResult* out) {
  ChildProcessResult result;
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  Fd outRead, outWrite, statusRead, statusWrite;
  Fd nullFd(AboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!MakePipe(outRead, outWrite) || !MakePipe(statusRead, statusWrite) || nullFd.Get() < 0) {
    result.error = errno;
    if (out != nullptr) *out = std::move(result);
    return false;
  }
  struct rlimit limit {};
  int maxFd = 65535;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < INT_MAX) {
    maxFd = static_cast<int>(limit.rlim_cur) - 1;
  }
  const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();

  // No signal handler of the parent may run in the child before the exec.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ExecChild(program.c_str(), argv.data(), workDir, nullFd.Get(), outWrite.Get(), statusWrite.Get(), maxFd);
  }
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  outWrite.Reset();
  statusWrite.Reset();
  nullFd.Reset();
  if (pid < 0) {
    result.error = forkError;
    if (out != nullptr) *out = std::move(result);
    return false;
  }

  // The status pipe ends at the exec (close-on-exec) or brings the errno
  // of the failure.
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(statusRead.Get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  statusRead.Reset();
  if (got == static_cast<ssize_t>(sizeof childError)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.error = childError;
    if (out != nullptr) *out = std::move(result);
    return false;
  }
  result.started = true;

  ::fcntl(outRead.Get(), F_SETFL, ::fcntl(outRead.Get(), F_GETFL) | O_NONBLOCK);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs < 0 ? 0 : options.timeoutMs);
  bool pipeOpen = true;
  bool ended = false;
  int status = 0;
  for (;;) {
    int waitMs = kPollSliceMs;
    if (options.timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.timedOut = true;
        break;
      }
      if (left < waitMs) waitMs = static_cast<int>(left);
    }
    if (pipeOpen) {
      struct pollfd p {outRead.Get(), POLLIN, 0};
      ::poll(&p, 1, waitMs);
      pipeOpen = Drain(outRead.Get(), result.output, options.outputLimitBytes);
    }
    const pid_t r = pipeOpen || options.timeoutMs >= 0 ? ::waitpid(pid, &status, WNOHANG)
                                                      : ::waitpid(pid, &status, 0);
    if (r == pid) {
      ended = true;
      if (pipeOpen) Drain(outRead.Get(), result.output, options.outputLimitBytes);
      break;
    }
    if (r < 0 && errno != EINTR) break;  // not our child any more (SIGCHLD ignored)
    if (!pipeOpen && options.timeoutMs >= 0) {
      // Nothing more to read: sleep a slice while waiting for the end.
      ::poll(nullptr, 0, waitMs);
    }
  }
  KeepTail(result.output, options.outputLimitBytes);
  if (ended) {
    result.finished = true;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  const bool finished = result.finished;
  if (out != nullptr) *out = std::move(result);
  return finished;
}

}  // namespace Corvane::Platform
