// Helpers of the audio device tests: the log lines and device events that a
// test collects, the ini file of the device choice, and test signals.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/LogFacade.h"
#include "base/TextConvert.h"

namespace AudioTest {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Collects every log line (wide and narrow) while it lives, with the time
// it was written. One at a time.
class LogCapture {
 public:
  struct Line {
    int level;
    std::string text;
    Clock::time_point at;
  };

  LogCapture() {
    Instance() = this;
    auto& hooks = Corvane::Base::GetLogHooks();
    hooks.wide = &Wide;
    hooks.narrow = &Narrow;
  }
  ~LogCapture() {
    auto& hooks = Corvane::Base::GetLogHooks();
    hooks.wide = nullptr;
    hooks.narrow = nullptr;
    Instance() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
  }
  // The texts of the lines at this level, in order.
  std::vector<std::string> Texts(int level) const {
    std::vector<std::string> texts;
    for (const Line& line : Lines()) {
      if (line.level == level) texts.push_back(line.text);
    }
    return texts;
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const Line& line : Lines()) n += line.text == text ? 1 : 0;
    return n;
  }
  bool Has(const std::string& text) const { return Count(text) > 0; }
  // The time of the first line with this text; Clock::time_point{} if none.
  Clock::time_point FirstAt(const std::string& text) const {
    for (const Line& line : Lines()) {
      if (line.text == text) return line.at;
    }
    return Clock::time_point{};
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.clear();
  }

 private:
  static LogCapture*& Instance() {
    static LogCapture* instance = nullptr;
    return instance;
  }
  void Add(int level, std::string text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.push_back({level, std::move(text), Clock::now()});
  }
  static void Wide(int level, const char16_t* text) {
    if (Instance()) Instance()->Add(level, Corvane::Base::WStringToString(text));
  }
  static void Narrow(int level, const char* text) {
    if (Instance()) Instance()->Add(level, text);
  }

  mutable std::mutex _mutex;
  std::vector<Line> _lines;
};

// The events a device sent through its notify function.
class NotifyLog {
 public:
  struct Event {
    int32_t code;
    std::string text;
    void* user;
  };

  // A notify function that records into this log.
  auto Function() {
    return [this](int32_t code, const std::u16string& text, void* user) {
      std::lock_guard<std::mutex> lock(_mutex);
      _events.push_back({code, Corvane::Base::WStringToString(text), user});
    };
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<Event> _events;
};

inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets an environment variable (or unsets it for a null value) while it
// lives, and puts back what was there. Only while no other thread can be
// reading the environment.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : _name(name) {
    const char* old = getenv(name);
    _had = old != nullptr;
    if (_had) _old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (_had) {
      setenv(_name.c_str(), _old.c_str(), 1);
    } else {
      unsetenv(_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string _name;
  std::string _old;
  bool _had = false;
};

// Runs an outside tool with an argument vector (no shell) and collects its
// standard output; the exit status, or -1. posix_spawn rather than fork:
// under ThreadSanitizer a fork of the test process can fail for want of
// memory, its mappings being that large.
struct ToolResult {
  int exitCode = -1;
  std::string output;
};

inline ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult result;
  int fds[2];
  if (argv.empty() || pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  close(fds[0]);
  return result;
}

// The device choice's ini file with the one key it reads.
inline std::string IniWithName(const std::string& value) { return "[Audio Device Name]\nname=" + value + "\n"; }

// 16-bit little-endian PCM in which every sample tells its own position:
// sample i holds (i * 7 + seed) mod 65536, so any shift, drop or repeat
// shows.
inline std::vector<uint8_t> CountingPcm(size_t bytes, unsigned seed = 0) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t v = static_cast<uint16_t>((i / 2) * 7 + seed);
    data[i] = static_cast<uint8_t>(v & 0xFF);
    data[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return data;
}

// The sample position that a block of CountingPcm(…, 0) starts with.
inline size_t CountingPosition(const uint8_t* block) {
  const uint16_t v = static_cast<uint16_t>(block[0] | (block[1] << 8));
  // 7 is invertible modulo 65536: 7 * 28087 = 196609 = 3 * 65536 + 1.
  return static_cast<uint16_t>(v * 28087u);
}

}  // namespace AudioTest
