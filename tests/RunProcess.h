// Runs a program with an argument vector (no shell) in a given folder and
// collects its standard output and exit status. For host-level tests.
//
// The child is made with posix_spawn rather than fork: a forked copy of a
// test process under ThreadSanitizer can fail for lack of memory, and the
// spawn needs no copy of the caller at all.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

struct ProcessResult {
  int exitCode = -1;     // -1 when it did not exit normally
  int signal = 0;
  std::string output;    // standard output
};

// Starts `argv` in `workDir` (the caller's folder when empty) with its
// standard output on a pipe and the caller's environment. Returns the
// child's pid and puts the pipe's reading end into `*outReadFd`; -1 when
// the program could not be started (nothing is left open then).
inline pid_t SpawnWithOutputPipe(const std::vector<std::string>& argv, const std::string& workDir,
                                 int* outReadFd) {
  int pipeFd[2];
  if (argv.empty() || pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears the close-on-exec flag of the copy; the originals close.
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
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

// Waits for the child and fills in how it ended.
inline void WaitForChild(pid_t pid, ProcessResult* result) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return;
  if (WIFEXITED(status)) result->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir = "") {
  ProcessResult result;
  int readFd = -1;
  const pid_t pid = SpawnWithOutputPipe(argv, workDir, &readFd);
  if (pid < 0) return result;
  char buf[4096];
  ssize_t n;
  while ((n = read(readFd, buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(readFd);
  WaitForChild(pid, &result);
  return result;
}
