// Runs a program with an argument vector (no shell) in a given folder and
// collects its standard output and exit status. For host-level tests.
//
// The child is made with posix_spawn rather than fork: a forked copy of a
// test process under ThreadSanitizer can fail for lack of memory, and the
// spawn needs no copy of the caller at all.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ProcessResult {
  int exitCode = -1;     // -1 when it did not exit normally
  int signal = 0;
  std::string output;    // standard output
};

// Where the child's standard error goes.
struct ChildStderr {
  enum Kind { kInherited, kOutputPipe, kFile };
  Kind kind = kInherited;
  std::string path;  // kFile: made or emptied, readable by the owner only

  static ChildStderr OnOutputPipe() { return {kOutputPipe, ""}; }
  static ChildStderr ToFile(const std::string& path) { return {kFile, path}; }
};

// Starts `argv` in `workDir` (the caller's folder when empty) with its
// standard output on a pipe and the caller's environment. Returns the
// child's pid and puts the pipe's reading end into `*outReadFd`; -1 when
// the program could not be started (nothing is left open then).
inline pid_t SpawnWithOutputPipe(const std::vector<std::string>& argv, const std::string& workDir,
                                 int* outReadFd, const ChildStderr& err = {}) {
  int pipeFd[2];
  if (argv.empty() || pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears the close-on-exec flag of the copy; the originals close.
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  if (err.kind == ChildStderr::kOutputPipe) posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDERR_FILENO);
  if (err.kind == ChildStderr::kFile) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = -1;
  const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  if (r != 0) {
    close(pipeFd[0]);
    return -1;
  }
  *outReadFd = pipeFd[0];
  return pid;
}

// Fills in how a child that has ended ended, from its wait status.
inline void TakeWaitStatus(int status, ProcessResult* result) {
  if (WIFEXITED(status)) result->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

// Waits for the child and fills in how it ended.
inline void WaitForChild(pid_t pid, ProcessResult* result) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return;
  TakeWaitStatus(status, result);
}

// Reads the child's output until it closes it, closes the reading end and
// waits for the child.
inline ProcessResult CollectChild(pid_t pid, int readFd) {
  ProcessResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(readFd, buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(readFd);
  WaitForChild(pid, &result);
  return result;
}

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir = "") {
  int readFd = -1;
  const pid_t pid = SpawnWithOutputPipe(argv, workDir, &readFd);
  if (pid < 0) return ProcessResult();
  return CollectChild(pid, readFd);
}

// A run with a time limit.
struct BoundedResult {
  ProcessResult process;
  bool timedOut = false;  // the child had not ended at the bound and was killed
};

// Waits for the child at most until `deadline`, then kills it.
inline void ReapBefore(pid_t pid, std::chrono::steady_clock::time_point deadline, BoundedResult* result) {
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      TakeWaitStatus(status, &result->process);
      return;
    }
    if (done < 0) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      result->timedOut = true;
      kill(pid, SIGKILL);
      if (waitpid(pid, &status, 0) == pid) TakeWaitStatus(status, &result->process);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// RunProcess with a bound: the output is read until the child closes it or
// the bound passes, and a child that has not ended by then, or still holds
// its output open, is killed.
inline BoundedResult RunProcessBounded(const std::vector<std::string>& argv, const std::string& workDir,
                                       std::chrono::milliseconds limit, const ChildStderr& err = {}) {
  BoundedResult result;
  int readFd = -1;
  const pid_t pid = SpawnWithOutputPipe(argv, workDir, &readFd, err);
  if (pid < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool closed = false;
  char buf[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{readFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(readFd, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      break;
    }
    result.process.output.append(buf, static_cast<size_t>(n));
  }
  close(readFd);
  if (!closed) {
    result.timedOut = true;
    kill(pid, SIGKILL);
  }
  ReapBefore(pid, deadline, &result);
  return result;
}

// Lowers this process's file size limit (RLIMIT_FSIZE) to `limitBytes` and
// ignores SIGXFSZ while the object lives, so that a child spawned meanwhile
// inherits both: its writes past the limit fail with EFBIG, as writes to a
// full disk fail, instead of ending it. Both are put back at the end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limitBytes) {
    if (getrlimit(RLIMIT_FSIZE, &_old) != 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &_previous) != 0) return;
    _signalSet = true;
    rlimit limited = _old;
    limited.rlim_cur = limitBytes;
    _limitSet = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    if (_limitSet) setrlimit(RLIMIT_FSIZE, &_old);
    if (_signalSet) sigaction(SIGXFSZ, &_previous, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Whether the limit holds (false: nothing was changed that is not put back).
  bool Set() const { return _limitSet; }

 private:
  rlimit _old {};
  struct sigaction _previous {};
  bool _signalSet = false;
  bool _limitSet = false;
};
