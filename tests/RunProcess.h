// Runs a program with an argument vector (no shell) in a given folder and
// collects its standard output and exit status. For host-level tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;     // -1 when it did not exit normally
  int signal = 0;
  std::string output;    // standard output
};

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir = "") {
  ProcessResult result;
  int pipeFd[2];
  if (argv.empty() || pipe2(pipeFd, O_CLOEXEC) != 0) return result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFd[1]);
  if (pid < 0) {
    close(pipeFd[0]);
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
