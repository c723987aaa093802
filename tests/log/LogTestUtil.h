// Helpers of the logger tests: files, captured standard streams, child
// processes and the line patterns of the log file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
// GCC 12 with the sanitizers warns of maybe-uninitialized members deep in
// <regex>'s compiler (a false positive inside the standard library).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace LogTest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Gives the file a modification time of its own, so that a rewrite within
// the file system's time granularity still counts as a change.
inline void SetMtime(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The lines of a text, each without its "\n"; a last line without one is
// kept.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

inline size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Sends one standard descriptor (1 or 2) into a file while it lives.
class CapturedFd {
 public:
  explicit CapturedFd(int fd) : _fd(fd) {
    std::fflush(nullptr);
    char name[] = "/tmp/avukit-log-capture-XXXXXX";
    _file = ::mkstemp(name);
    _path = name;
    _saved = ::dup(_fd);
    ::dup2(_file, _fd);
  }
  ~CapturedFd() { Restore(); ::unlink(_path.c_str()); }
  // Ends the capture and answers what was written.
  std::string Text() {
    Restore();
    return ReadFile(_path);
  }

 private:
  void Restore() {
    if (_saved < 0) return;
    std::fflush(nullptr);
    ::dup2(_saved, _fd);
    ::close(_saved);
    ::close(_file);
    _saved = -1;
  }
  int _fd;
  int _file = -1;
  int _saved = -1;
  std::string _path;
};

// Starts a program with an argument vector (no shell); the process id or -1.
// Its standard output goes to /dev/null.
inline pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// The exit status of the process, -1 when it did not exit normally.
inline int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int Run(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  return pid < 0 ? -1 : Wait(pid);
}

// Prefix patterns of a line, as the styles write them.
inline const std::string kLongTime = R"(\[\d\d/\d\d/\d\d-\d\d:\d\d:\d\d \d{3}\])";
inline const std::string kShortTime = R"(\[\d\d:\d\d:\d\d \d{3}\])";
inline const std::string kProcess = R"(\[Px[0-9a-f]{4,}\])";
inline const std::string kThread = R"(\[Tx[0-9a-f]{4,}\])";

inline bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// The opening banner, line by line (without "\n").
inline std::vector<std::string> HeadPattern(const std::string& title, bool created, const std::string& app,
                                            const std::string& version) {
  auto quote = [](const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
  };
  return {
      std::string(61, '='),
      "\tTeloran log file",
      "\tSubject:\t" + quote(title),
      std::string("\t") + (created ? "Created" : "Continued") + R"(-Time:\t\d\d/\d\d/\d\d-\d\d:\d\d:\d\d \d{3})",
      "\tApplication:\t" + (app.empty() ? std::string(".*") : quote(app)),
      R"(\tPID: (\d+) \(0x[0-9a-f]{4,}\) Version: )" + quote(version),
      std::string(61, '='),
  };
}

inline std::vector<std::string> TailPattern(const std::string& title, bool ended) {
  auto quote = [](const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
  };
  return {
      std::string(61, '='),
      "\t" + quote(title) + (ended ? " End" : " Continue") + R"(-Time: \d\d/\d\d/\d\d-\d\d:\d\d:\d\d \d{3})",
      R"(\tPID: \d+ \(0x[0-9a-f]{4,}\))",
      std::string(61, '='),
  };
}

// True when `lines` from `at` match the patterns one by one.
inline bool MatchesAt(const std::vector<std::string>& lines, size_t at, const std::vector<std::string>& patterns) {
  if (at + patterns.size() > lines.size()) return false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!Matches(lines[at + i], patterns[i])) return false;
  }
  return true;
}

}  // namespace LogTest
