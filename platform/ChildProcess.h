// Runs a program as a child process and collects what it writes.
//
// The child gets an argument vector, never a shell command line, so no
// character of an argument has a meaning of its own. Its standard output
// and standard error both go into one pipe that the parent reads while the
// child runs, so a child that writes much to both never blocks; its
// standard input is /dev/null. Every other descriptor is closed in the
// child, whether or not its owner set close-on-exec. The child runs in the
// working folder given and inherits the caller's environment.
//
// May be called from any thread; each call is independent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Corvane::Platform {

struct ChildProcessResult {
  bool started = false;   // the program was executed (exec succeeded)
  bool finished = false;  // it ended and its status was collected
  bool timedOut = false;  // it was killed at the time limit (and reaped)
  int exitCode = -1;      // when it exited normally
  int signal = 0;         // when a signal ended it
  std::string output;     // the last `outputLimitBytes` bytes it wrote
  int error = 0;          // errno of a failure to start
};

struct ChildProcessOptions {
  std::string workDir;                   // empty: the caller's folder
  int timeoutMs = -1;                    // negative: no limit
  size_t outputLimitBytes = 64 * 1024;   // older output is dropped
};

// `program` is the path of the executable (not searched on PATH);
// `arguments` follow it as argv[1...]; argv[0] is `program`. Answers
// `finished`.
bool RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildProcessOptions& options, ChildProcessResult* out);

}  // namespace Corvane::Platform
