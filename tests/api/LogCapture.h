// Collects the log lines that reach the two log hooks during a test and
// puts the previous hooks back afterwards.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/LogFacade.h"
#include "base/TextConvert.h"

namespace avutest {

class LogCapture {
 public:
  LogCapture() {
    auto& hooks = Corvane::Base::GetLogHooks();
    _oldWide = hooks.wide.exchange(&Wide);
    _oldNarrow = hooks.narrow.exchange(&Narrow);
    Lines().clear();
  }
  ~LogCapture() {
    auto& hooks = Corvane::Base::GetLogHooks();
    hooks.wide = _oldWide;
    hooks.narrow = _oldNarrow;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as "W2 text" (wide hook) or "N2 text" (8-bit hook), with the level.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> lines;
    lines.swap(Lines());
    return lines;
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Wide(int level, const char16_t* text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back("W" + std::to_string(level) + " " + Corvane::Base::WStringToString(text));
  }
  static void Narrow(int level, const char* text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back("N" + std::to_string(level) + " " + std::string(text));
  }

  Corvane::Base::WideLogHook _oldWide;
  Corvane::Base::NarrowLogHook _oldNarrow;
};

}  // namespace avutest
