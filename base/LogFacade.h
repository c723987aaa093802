// The logging facade: a process-wide pair of hooks (wide and narrow) and the
// stream objects that collect the text of one message and hand it, with its
// level bit, to the hook of their width when they are destroyed.
//
// The hooks are plain C functions so that a host can install its own through
// the keys "wlog_msg" and "log_msg":
//   void wide(int level, const char16_t* text);   // UTF-16, NUL-terminated
//   void narrow(int level, const char* text);     // UTF-8, NUL-terminated
// The text lives only for the duration of the call.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>

namespace Corvane::Base {

enum LogLevel : int {
  LOG_LVL_CRT = 1,
  LOG_LVL_ERR = 2,
  LOG_LVL_WAN = 4,
  LOG_LVL_INF = 8,
  LOG_LVL_VBS = 16,
  LOG_LVL_DBG = 32,
  LOG_LVL_PRF = 64,
  LOG_LVL_TRC = 128,
  LOG_LVL_SPK = 256,
};

using WideLogHook = void (*)(int level, const char16_t* text);
using NarrowLogHook = void (*)(int level, const char* text);

struct LogHooks {
  std::atomic<WideLogHook> wide{nullptr};
  std::atomic<NarrowLogHook> narrow{nullptr};
};

// The process-wide pair; both hooks are null until someone sets them.
LogHooks& GetLogHooks();

// Numbers and texts as a message shows them. Floats use the library's
// six-digit form; bool prints 1 or 0.
class LogText {
 public:
  static std::u16string Wide(double v);
  static std::string Narrow(double v);
};

class LogStream {
 public:
  explicit LogStream(int level) : _hooks(&GetLogHooks()), _level(level) {}
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  LogStream& operator<<(std::u16string_view text) { _text.append(text); return *this; }
  LogStream& operator<<(const char16_t* text);
  LogStream& operator<<(char16_t c) { _text.push_back(c); return *this; }
  // Narrow texts are UTF-8.
  LogStream& operator<<(std::string_view text);
  LogStream& operator<<(const char* text);
  LogStream& operator<<(char c) { _text.push_back(static_cast<unsigned char>(c)); return *this; }
  LogStream& operator<<(bool v) { _text.push_back(v ? u'1' : u'0'); return *this; }
  LogStream& operator<<(double v) { _text.append(LogText::Wide(v)); return *this; }
  LogStream& operator<<(float v) { return *this << static_cast<double>(v); }
  LogStream& operator<<(const void* p);
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  LogStream& operator<<(T v) {
    AppendInteger(static_cast<long long>(v), std::is_unsigned_v<T>, static_cast<unsigned long long>(v));
    return *this;
  }

  const std::u16string& Text() const { return _text; }

 private:
  void AppendInteger(long long s, bool isUnsigned, unsigned long long u);

  LogHooks* _hooks;
  int _level;
  std::u16string _text;
};

class LogStreamA {
 public:
  explicit LogStreamA(int level) : _hooks(&GetLogHooks()), _level(level) {}
  ~LogStreamA();
  LogStreamA(const LogStreamA&) = delete;
  LogStreamA& operator=(const LogStreamA&) = delete;

  LogStreamA& operator<<(std::string_view text) { _text.append(text); return *this; }
  LogStreamA& operator<<(const char* text);
  LogStreamA& operator<<(char c) { _text.push_back(c); return *this; }
  LogStreamA& operator<<(std::u16string_view text);
  LogStreamA& operator<<(const char16_t* text);
  LogStreamA& operator<<(bool v) { _text.push_back(v ? '1' : '0'); return *this; }
  LogStreamA& operator<<(double v) { _text.append(LogText::Narrow(v)); return *this; }
  LogStreamA& operator<<(float v) { return *this << static_cast<double>(v); }
  LogStreamA& operator<<(const void* p);
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  LogStreamA& operator<<(T v) {
    AppendInteger(static_cast<long long>(v), std::is_unsigned_v<T>, static_cast<unsigned long long>(v));
    return *this;
  }

  const std::string& Text() const { return _text; }

 private:
  void AppendInteger(long long s, bool isUnsigned, unsigned long long u);

  LogHooks* _hooks;
  int _level;
  std::string _text;
};

}  // namespace Corvane::Base
