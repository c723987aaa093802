/*
 * Collects the pieces of one message in a stream object and passes the finished text to a
 * process-wide hook when that object is destroyed. Each operator converts its value to the
 * stream's own width and appends it. The wide and narrow streams share the number and pointer
 * formatting, so both show the same text.
 */
#include "base/LogFacade.h"

#include <charconv>
#include <cstdio>
#include <new>

#include "base/NumberText.h"
#include "base/TextConvert.h"

namespace Corvane::Base {

LogHooks& GetLogHooks() {
  // Never destroyed: threads may still log while the library unloads. Kept
  // in the library's own storage rather than on the heap, so that unloading
  // the library leaves nothing behind.
  alignas(LogHooks) static unsigned char storage[sizeof(LogHooks)];
  // The language runs this initialiser once, even when several threads make the first call
  // together.
  static LogHooks* hooks = new (storage) LogHooks();
  return *hooks;
}

std::u16string LogText::Wide(double v) { return AsciiToWide(DoubleToString(v)); }
std::string LogText::Narrow(double v) { return DoubleToString(v); }

namespace {

std::string IntegerText(long long s, bool isUnsigned, unsigned long long u) {
  char buf[32];
  // The longest 64-bit values take 20 characters, so the buffer always suffices. to_chars writes
  // no terminator, hence the explicit end.
  auto r = isUnsigned ? std::to_chars(buf, buf + sizeof buf, u) : std::to_chars(buf, buf + sizeof buf, s);
  return std::string(buf, r.ptr);
}

std::string PointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

}  // namespace

LogStream::~LogStream() {
  // Loaded once into a local, so a hook cleared by another thread between test and call cannot
  // become a null call. Without a hook the text is dropped.
  WideLogHook hook = _hooks->wide.load(std::memory_order_acquire);
  if (hook == nullptr) return;
  try {
    // An exception must not leave a destructor, as that would end the process.
    hook(_level, _text.c_str());
  } catch (...) {
    // Logging never changes a result.
  }
}

LogStream& LogStream::operator<<(const char16_t* text) {
  if (text) _text.append(text);
  return *this;
}

LogStream& LogStream::operator<<(std::string_view text) {
  _text.append(StringToWString(text));
  return *this;
}

LogStream& LogStream::operator<<(const char* text) {
  // A null pointer adds nothing; building a string_view from it would be undefined.
  if (text) *this << std::string_view(text);
  return *this;
}

LogStream& LogStream::operator<<(const void* p) {
  _text.append(AsciiToWide(PointerText(p)));
  return *this;
}

// Both forms arrive and isUnsigned picks one: an int of -1 prints as "-1", not as its huge
// unsigned value.
void LogStream::AppendInteger(long long s, bool isUnsigned, unsigned long long u) {
  _text.append(AsciiToWide(IntegerText(s, isUnsigned, u)));
}

LogStreamA::~LogStreamA() {
  NarrowLogHook hook = _hooks->narrow.load(std::memory_order_acquire);
  if (hook == nullptr) return;
  try {
    hook(_level, _text.c_str());
  } catch (...) {
  }
}

LogStreamA& LogStreamA::operator<<(const char* text) {
  if (text) _text.append(text);
  return *this;
}

LogStreamA& LogStreamA::operator<<(std::u16string_view text) {
  _text.append(WStringToString(text));
  return *this;
}

LogStreamA& LogStreamA::operator<<(const char16_t* text) {
  if (text) *this << std::u16string_view(text);
  return *this;
}

LogStreamA& LogStreamA::operator<<(const void* p) {
  _text.append(PointerText(p));
  return *this;
}

void LogStreamA::AppendInteger(long long s, bool isUnsigned, unsigned long long u) {
  _text.append(IntegerText(s, isUnsigned, u));
}

}  // namespace Corvane::Base
