/*
 * Turns each message into one line and sends it to the outputs that the settings ask for, while
 * keeping the log file's banners, rotation and settings re-read in step. A line takes the lifetime
 * lock shared, lets the periodic re-read run, copies the settings, tests the level, builds prefix
 * and cut body, then writes. Locks are taken in the order _lifeMutex, file lock, _settingsMutex.
 * Methods ending in Now leave _lifeMutex to their callers, because one thread must not lock a
 * std::shared_mutex twice. WriteHeadNow, WriteTailNow and BackupNow also expect the file lock to
 * be held.
 */
#include "base/LogCore.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/LogPaths.h"
#include "base/TextConvert.h"

#ifndef AVUKIT_VERSION_TEXT
#define AVUKIT_VERSION_TEXT ""
#endif

namespace Corvane::Base {

namespace {

constexpr int kBannerRuleWidth = 61;
constexpr int kLineRuleWidth = 80;
// A message-box line is prefixed with its caption.
constexpr char kWideBoxCaption[] = "Logger";

int64_t NowSeconds() { return static_cast<int64_t>(::time(nullptr)); }

// Setting the wall clock does not make this count jump, so it suits delays such as the rotation
// retry, but it says nothing about the date.
int64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string Rule(int width) { return std::string(static_cast<size_t>(width), '=') + "\n"; }

// Four is the least number of digits, not a limit: 255 gives "00ff" and 70000 gives "11170".
std::string Hex04(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x", value);
  return buf;
}

std::string PidText() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return std::to_string(pid) + " (0x" + Hex04(pid) + ")";
}

// Cuts a UTF-16 text to at most `max` units without splitting a pair.
std::u16string_view CutWide(std::u16string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  // A high surrogate in the last kept place has its partner beyond the cut, so it is dropped too.
  // With max 3 and a pair at units 2 and 3, n goes from 3 to 2.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

// Cuts a UTF-8 text to at most `max` bytes without splitting a sequence.
std::string_view CutNarrow(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte left out, and it exists because the text is longer than max. While
  // it is a continuation byte the cut lies inside a sequence and moves back. For the bytes 61 C3
  // A9 and max 2, n stops at 1 and only 61 is kept.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

bool EndsWithLineEnd(std::string_view line) {
  return !line.empty() && (line.back() == '\n' || line.back() == '\r');
}

void ToStdout(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

// Standard error stands in for the debugger and the message box. Those
// outputs must never hold up the logging thread, so bytes go out only while
// the descriptor takes them at once; the rest of a line is dropped.
void ToStderrNoWait(std::string_view text) {
  static constexpr size_t kChunk = 4096;  // PIPE_BUF: one poll's worth
  while (!text.empty()) {
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    // The zero timeout makes poll report the state without waiting. It is asked again before each
    // chunk, since the previous write may have filled the pipe.
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLOUT) == 0) return;
    // A text of 10000 bytes goes out as 4096, 4096 and 1808 if each write is complete; after a
    // short write the loop goes on from the first byte not taken.
    const ssize_t n = ::write(STDERR_FILENO, text.data(), std::min(text.size(), kChunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void ToMessageBox(std::string_view caption, std::string_view line) {
  std::string box;
  box.reserve(caption.size() + 2 + line.size() + 1);
  box.append(caption).append(": ").append(line);
  if (box.empty() || box.back() != '\n') box.push_back('\n');
  ToStderrNoWait(box);
}

enum class TimeForm { kBackup, kShort, kLong };

std::string FormatTime(int64_t seconds, TimeForm form) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  // A time that cannot be converted prints from zeroed fields, so the backup form reads
  // "1900-01-00_00-00-00".
  if (::localtime_r(&t, &local) == nullptr) local = tm{};
  char buf[64];
  const int year = local.tm_year + 1900;
  if (form == TimeForm::kBackup) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", year, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
  } else if (form == TimeForm::kShort) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d-%02d:%02d:%02d", year % 100, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
  }
  return buf;
}

// The version shown in the opening banner: this library's own for the
// library; the host executable has none.
std::string VersionText(Log_Module module) {
  if (module == nullptr) return {};
  const std::string path = log_module_file_name(module);
  if (path.empty() || path == log_module_file_name(nullptr)) return {};
  return AVUKIT_VERSION_TEXT;
}

}  // namespace

uint32_t log_tick_count() { return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicMs())); }

// Holds the file lock for a scope. When the named lock cannot be taken the
// logger's own mutex still serialises its threads.
class Log_Impl_T::FileGuard {
 public:
  explicit FileGuard(const Log_Impl_T& owner) : _owner(owner) {
    // Before open and after close there is no lock object, so the fallback mutex is used then as
    // well. _named records which of the two was taken, so that the destructor releases the same
    // one.
    _named = owner._lock != nullptr && owner._lock->lock(-1) == 0;
    if (!_named) owner._fallbackMutex.lock();
  }
  ~FileGuard() {
    if (_named) {
      _owner._lock->unlock();
    } else {
      _owner._fallbackMutex.unlock();
    }
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 private:
  const Log_Impl_T& _owner;
  bool _named;
};

Log_Impl_T::Log_Impl_T() : _cfg("telo.log", "Running Information") {}

Log_Impl_T::~Log_Impl_T() { close(); }

// The five values are copied under one lock, so a line is judged by one consistent set even when
// another thread's re-read changes them halfway through.
Log_Impl_T::Settings Log_Impl_T::CurrentSettings() const {
  std::lock_guard<std::mutex> guard(_settingsMutex);
  return Settings{_cfg.output(), _cfg.level(), _cfg.style(), _cfg.console_level(), _cfg.flush()};
}

Log_Cfg_T Log_Impl_T::config() const {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  // The re-read changes the record under the file lock.
  FileGuard file(*this);
  std::lock_guard<std::mutex> guard(_settingsMutex);
  return _cfg;
}

void Log_Impl_T::expire_timers() {
  // This field is atomic and needs no lock, while _backupRetryAtMs below is a plain integer that
  // may only be touched under the file lock.
  _lastReloadCheck.store(0);
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  FileGuard guard(*this);
  _backupRetryAtMs = 0;
}

int Log_Impl_T::open(const Log_Cfg_T* cfg, Log_IO* io, uintptr_t word) {
  std::unique_lock<std::shared_mutex> life(_lifeMutex);
  // Must come before the new configuration is stored, because the closing banner still needs the
  // old title and settings.
  CloseNow();
  {
    std::lock_guard<std::mutex> guard(_settingsMutex);
    if (io != nullptr && io->cfg() != nullptr) _cfg = Log_Cfg_T(*io->cfg());
    if (cfg != nullptr) _cfg = *cfg;
    // Start time and start tick are taken together, as time_stamp measures from the pair. A start
    // time that the configuration already carries is kept.
    if (_cfg.start_time() == 0) _cfg.set_start(NowSeconds(), log_tick_count());
  }
  // The "locale" setting is kept but never applied: the file is always
  // UTF-8 and the process locale belongs to the host.
  if (io != nullptr && io->lock() != nullptr) {
    _lock = io->lock();
    _lockOwned = false;
  } else {
    std::string name = std::string("Telo_Logger_Mutex_") + _cfg.title();
    // The default title gives "Telo_Logger_Mutex_Running_Information". The name depends on the
    // title alone, so loggers with equal titles ask for the same lock.
    for (char& c : name) {
      if (c == ' ') c = '_';
    }
    auto* mutex = new Log_Win32_Process_Mutex();
    const int error = mutex->create(name.c_str());
    // A failure here does not stop the opening. The object is kept, and FileGuard turns to the
    // fallback mutex whenever its lock() reports an error.
    if (error != 0) {
      std::printf("Log_Impl_T::open open lock name %s failed, error = %d.\n", name.c_str(), error);
    }
    _lock = mutex;
    _lockOwned = true;
  }
  _versionText = VersionText(_cfg.module());
  _backupRetryAtMs = 0;
  _lastReloadCheck.store(0);
  // Set before the file is opened, so that the early return on a file error still leaves the
  // logger serving its other outputs.
  _opened = true;
  // Without this bit _io stays null. A later re-read that switches the bit on does not open a
  // file; WriteLineToFile then returns at its FileOpen test.
  if ((_cfg.output() & kLogOutputFile) != 0) {
    FileGuard guard(*this);
    if (io != nullptr) {
      _io = io;
      _ioOwned = false;
    } else {
      _io = new Log_IO_FILE();
      _ioOwned = true;
      _io->set_lock(_lock);
      log_create_folders(log_folder_part(_cfg.file()));
      const int error = _io->open(_cfg.file(), _lock, _cfg.mode(), word);
      // _io is kept on this path, so the next CloseNow still deletes it.
      if (error != 0) return error;
    }
    if (_cfg.head()) WriteHeadNow(true);
    _io->set_cfg(&_cfg);
  }
  return 0;
}

int Log_Impl_T::close() {
  std::unique_lock<std::shared_mutex> life(_lifeMutex);
  CloseNow();
  return 0;
}

// The caller holds _lifeMutex exclusively, so no line is using _io or _lock while they go away.
// Every pointer is reset, so a second call finds nothing left to release.
void Log_Impl_T::CloseNow() {
  if (_io != nullptr) {
    // This guard has to end with the inner block: its destructor unlocks through _lock, which is
    // deleted further down.
    FileGuard guard(*this);
    // An _io handed in by the caller gets no closing banner and is neither closed nor deleted,
    // only forgotten.
    if (_ioOwned) {
      if (_cfg.head()) WriteTailNow(true);
      _io->close();
      delete _io;
    }
    _io = nullptr;
    _ioOwned = true;
  }
  if (_lockOwned) {
    _lock->close();
    delete _lock;
  }
  _lock = nullptr;
  _lockOwned = false;
  _opened = false;
}

// _lifeMutex is held only during the call. The caller may keep the file lock afterwards without
// holding up open or close through _lifeMutex.
int Log_Impl_T::lock(int64_t waitMs) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  return _lock != nullptr ? _lock->lock(waitMs) : -1;
}

int Log_Impl_T::unlock() {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  return _lock != nullptr ? _lock->unlock() : -1;
}

void Log_Impl_T::log_msg_w(int level, std::u16string_view text) { log_msg_i_w(nullptr, level, 0, text); }

void Log_Impl_T::log_msg(int level, std::string_view text) { log_msg_i(nullptr, level, 0, text); }

std::string Log_Impl_T::Prefix(const char* subject, int level, int style) const {
  std::string prefix;
  // The long time wins when both time bits are set.
  if ((style & kLogStyleLongTime) != 0) {
    prefix += "[" + time_stamp(false, false) + "]";
  } else if ((style & kLogStyleShortTime) != 0) {
    prefix += "[" + time_stamp(false, true) + "]";
  }
  if ((style & kLogStyleLevel) != 0) prefix += std::string("[") + level_name(level) + "]";
  if ((style & kLogStyleProcess) != 0) prefix += "[Px" + Hex04(static_cast<unsigned>(::getpid())) + "]";
  if ((style & kLogStyleThread) != 0) prefix += "[Tx" + Hex04(static_cast<unsigned>(::gettid())) + "]";
  if ((style & kLogStyleSubject) != 0 && subject != nullptr) {
    char buf[16];
    // The subject is padded or cut to eight bytes so that columns line up: "net" gives "[net
    // ]" and "scheduler" gives "[schedule]". Ten characters and the terminator fit the buffer.
    std::snprintf(buf, sizeof buf, "[%-8.8s]", subject);
    prefix += buf;
  }
  return prefix;
}

void Log_Impl_T::WriteLineToFile(const std::string& line, bool flush, const char* failureText) {
  FileGuard guard(*this);
  if (!FileOpen()) return;
  try {
    // The size is tested before writing, so the line that would pass the limit goes in after the
    // rotation. With a limit of 1000 and 990 bytes used, a line of 10 still fits and one of 11
    // rotates. The result is ignored: if the rotation fails, the line is written anyway and the
    // file grows past its limit.
    if (_io->size() + line.size() > _cfg.maxsize()) BackupNow();
    _io->put(line);
    if (flush) _io->flush();
  } catch (...) {
    // The exception ends here, so the caller still goes on to the line's other outputs.
    std::fputs(failureText, stdout);
  }
}

void Log_Impl_T::log_msg_i_w(const char* subject, int level, int style, std::u16string_view text) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (!_opened) return;
  ReloadNow();
  // Read after ReloadNow, so that a level or output changed in the configuration file already
  // counts for this line.
  const Settings s = CurrentSettings();
  if (style == 0) style = s.style;
  if (s.output == 0 || (level & s.level) == 0) return;
  try {
    const std::string prefix = Prefix(subject, level, style);
    const bool lineEnd = (style & kLogStyleLineEnd) != 0;
    // The min keeps the unsigned subtraction from wrapping when the prefix alone fills the line.
    // With a 30-byte prefix and a line end, 32 places are used and 81887 remain. They count UTF-16
    // units, so the UTF-8 body can be longer in bytes.
    const size_t room = kLogMaxLineChars - std::min(kLogMaxLineChars, prefix.size() + 1 + (lineEnd ? 1 : 0));
    const std::string body = WStringToString(CutWide(text, room));
    std::string line;
    line.reserve(prefix.size() + 1 + body.size() + 1);
    line.append(prefix).append(" ").append(body);
    if (lineEnd && !EndsWithLineEnd(line)) line.push_back('\n');
    if ((s.output & kLogOutputFile) != 0) {
      WriteLineToFile(line, s.flush, "\nLog_Impl_T<IO, LOCK, CFG>::log_msg_i_w catch exception CATCHED.\n");
    }
    // A level outside the console level still prints here, but as the bare body without prefix or
    // added line end; the narrow twin prints nothing in that case.
    if ((s.output & kLogOutputConsole) != 0) ToStdout((level & s.consoleLevel) != 0 ? line : body);
    if ((s.output & kLogOutputDebugger) != 0) ToStderrNoWait(line);
    if ((s.output & kLogOutputMessageBox) != 0) ToMessageBox(kWideBoxCaption, line);
  } catch (const std::exception&) {
    // Out of memory while building the line: the message is lost, the
    // caller goes on.
  }
}

void Log_Impl_T::log_msg_i(const char* subject, int level, int style, std::string_view text) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (!_opened) return;
  ReloadNow();
  const Settings s = CurrentSettings();
  if (style == 0) style = s.style;
  if (s.output == 0 || (level & s.level) == 0) return;
  // The filter sees the whole text, before it is cut, and a rejected message reaches none of the
  // outputs.
  if (!_cfg.passes_filter(text, subject)) return;
  try {
    const std::string prefix = Prefix(subject, level, style);
    const bool lineEnd = (style & kLogStyleLineEnd) != 0;
    // Without a prefix no separating space is written, so none is counted.
    const size_t used = prefix.empty() ? 0 : prefix.size() + 1;
    const size_t room = kLogMaxLineChars - std::min(kLogMaxLineChars, used + (lineEnd ? 1 : 0));
    const std::string_view body = CutNarrow(text, room);
    std::string line;
    line.reserve(used + body.size() + 1);
    if (!prefix.empty()) line.append(prefix).append(" ");
    line.append(body);
    if (lineEnd && !EndsWithLineEnd(line)) line.push_back('\n');
    if ((s.output & kLogOutputFile) != 0) {
      WriteLineToFile(line, s.flush, "\nLog_Impl_T<IO, LOCK, CFG>::log_msg_i catch exception CATCHED.\n");
    }
    if ((s.output & kLogOutputConsole) != 0 && (level & s.consoleLevel) != 0) ToStdout(line);
    if ((s.output & kLogOutputDebugger) != 0) ToStderrNoWait(line);
    if ((s.output & kLogOutputMessageBox) != 0) ToMessageBox(_cfg.title(), line);
  } catch (const std::exception&) {
  }
}

// The level test is left to the line itself, after its re-read of the
// configuration: a text blanked here by the level of before would reach the
// file as an empty line when that re-read switches the level on.
void Log_Impl_T::LevelW(int bit, std::u16string_view text, bool flushAfter) {
  if (CurrentSettings().output == 0) return;
  log_msg_i_w(nullptr, bit, 0, CutWide(text, kLogMaxLineChars));
  // Called only after the line has returned and given up its locks, since log_flush takes
  // _lifeMutex again. It flushes whether or not the configured flush is on.
  if (flushAfter) log_flush();
}

void Log_Impl_T::LevelA(int bit, std::string_view text, bool flushAfter) {
  if (CurrentSettings().output == 0) return;
  log_msg_i(nullptr, bit, 0, CutNarrow(text, kLogMaxLineChars));
  if (flushAfter) log_flush();
}

void Log_Impl_T::log_flush() {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_io == nullptr) return;
  FileGuard guard(*this);
  _io->flush();
}

// Skips the size test of WriteLineToFile, so a raw write does not itself start a rotation.
int64_t Log_Impl_T::write_raw(const void* bytes, size_t length) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_io == nullptr) return -1;
  FileGuard guard(*this);
  return _io->write(bytes, length);
}

void Log_Impl_T::write_line(char c) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_io == nullptr) return;
  FileGuard guard(*this);
  if (!FileOpen()) return;
  _io->put(std::string(kLineRuleWidth, c) + "\n");
  _io->flush();
}

std::string Log_Impl_T::id_text(uint32_t number) {
  char buf[16];
  // Pads with spaces, not zeros: 255 gives six spaces and "ff".
  std::snprintf(buf, sizeof buf, "%8x", number);
  return buf;
}

const char* Log_Impl_T::level_name(int level) {
  static constexpr const char* kNames[] = {"CRT", "ERR", "WAN", "INF", "VBS", "DBG", "PRF", "TRC", "SPK"};
  if (level < 0 || level > 256) return "UNK";
  size_t index = 0;
  // Counts the doublings needed to reach the level: 3 passes 1 and 2, stops at 4 and gives index
  // 2, "WAN". The limit of 256 above keeps the index at 8 or less, within the table.
  for (int bit = 1; bit < level; bit <<= 1) ++index;
  return kNames[index];
}

bool Log_Impl_T::subject_enabled(const char* /*name*/) const { return true; }

bool Log_Impl_T::subject_enabled(int number) const {
  if (number >= 32) return true;
  if (number < 0) return false;
  // With subjects equal to 5, numbers 0 and 2 are on and 1 is off. The unsigned cast keeps the
  // sign bit from being copied down by the shift.
  return ((static_cast<uint32_t>(_cfg.subjects()) >> number) & 1u) != 0;
}

// Takes no lock, so it can be used while a line or banner holds them. The time is the start time
// plus the ticks since then; if the clock reads earlier than the start, or there is no start tick,
// it is the wall clock with milliseconds from the tick count.
std::string Log_Impl_T::time_stamp(bool backupForm, bool shortForm) const {
  const int64_t now = NowSeconds();
  const uint32_t tick = log_tick_count();
  int64_t seconds = now;
  uint32_t ms = tick % 1000;
  const int64_t start = _cfg.start_time();
  const uint32_t startTick = _cfg.start_tick();
  if (now >= start && startTick != 0) {
    // The tick count wraps every 2^32 ms (4294967 whole seconds); the wall
    // clock tells how many wraps have passed since the start.
    const uint32_t elapsed = tick - startTick;
    // Unsigned subtraction stays right across one wrap: a start tick of 4294967000 and a tick of
    // 704 give 1000 elapsed, so the stamp is one second after the start with 000 milliseconds.
    ms = elapsed % 1000;
    seconds = start + elapsed / 1000 + 4294967 * ((now - start) / 4294967);
  }
  if (backupForm) return FormatTime(seconds, TimeForm::kBackup);
  char msText[8];
  std::snprintf(msText, sizeof msText, " %03u", ms);
  return FormatTime(seconds, shortForm ? TimeForm::kShort : TimeForm::kLong) + msText;
}

void Log_Impl_T::write_head(bool created) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_io == nullptr) return;
  FileGuard guard(*this);
  WriteHeadNow(created);
}

void Log_Impl_T::write_tail(bool ended) {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_io == nullptr) return;
  FileGuard guard(*this);
  WriteTailNow(ended);
}

void Log_Impl_T::WriteHeadNow(bool created) {
  // The style is compared as a whole, not tested as a bit, so the value combined with other style
  // bits still gets banners.
  if (!FileOpen() || CurrentSettings().style == kLogStyleNoBanners) return;
  std::string text = Rule(kBannerRuleWidth);
  text += "\tTeloran log file\n";
  text += std::string("\tSubject:\t") + _cfg.title() + "\n";
  text += std::string("\t") + (created ? "Created" : "Continued") + "-Time:\t" + time_stamp(false, false) + "\n";
  text += "\tApplication:\t" + log_module_file_name(nullptr) + "\n";
  text += "\tPID: " + PidText() + " Version: " + _versionText + "\n";
  text += Rule(kBannerRuleWidth);
  _io->put(text);
  _io->flush();
}

void Log_Impl_T::WriteTailNow(bool ended) {
  if (!FileOpen() || CurrentSettings().style == kLogStyleNoBanners) return;
  std::string text = Rule(kBannerRuleWidth);
  text += std::string("\t") + _cfg.title() + " " + (ended ? "End" : "Continue") + "-Time: " +
          time_stamp(false, false) + "\n";
  text += "\tPID: " + PidText() + "\n";
  text += Rule(kBannerRuleWidth);
  _io->put(text);
  _io->flush();
}

int Log_Impl_T::backup() {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_io == nullptr) return EBADF;
  FileGuard guard(*this);
  if (!FileOpen()) return EBADF;
  return BackupNow();
}

// Expects the file lock and an open file. The old content gets a "Continue" banner before the
// copy, and the file gets a "Continued" one after it.
int Log_Impl_T::BackupNow() {
  const int64_t nowMs = MonotonicMs();
  // Leaves before any banner is written, so lines arriving during the delay do not fill the file
  // with them. A direct call of backup() gets EAGAIN here too.
  if (_backupRetryAtMs != 0 && nowMs < _backupRetryAtMs) return EAGAIN;
  const std::string file = _cfg.file();
  const std::string target = _cfg.overwrite() ? file : log_free_backup_name(file, time_stamp(true, false));
  // Listed before the copy, deleted only after it worked, so that a failed
  // rotation costs no backup.
  const std::string pruned = log_backup_to_prune(_cfg.maxcount() > 0 ? log_list_backups(file)
                                                                      : std::vector<Log_Backup>(),
                                                 _cfg.maxcount());
  if (_cfg.head()) WriteTailNow(false);
  // An empty target means that no free backup name was found; nothing is copied, and it is handled
  // like a failed copy.
  const int error = target.empty() ? EEXIST : _io->backup(target.c_str());
  if (error == 0) {
    if (!pruned.empty()) ::unlink(pruned.c_str());
    _backupRetryAtMs = 0;
  } else {
    // Counted from the start of the attempt: a failure at 5000 ms blocks further tries until 65000
    // ms.
    _backupRetryAtMs = nowMs + kLogBackupRetryMs;
    std::printf("Log_Impl_T::backup copy to %s failed, error = %d.\n", target.c_str(), error);
  }
  // Written after a failure as well, because the closing banner is already in the file and logging
  // goes on below it.
  if (_cfg.head()) WriteHeadNow(false);
  return error;
}

int Log_Impl_T::reload() {
  std::shared_lock<std::shared_mutex> life(_lifeMutex);
  if (_opened) ReloadNow();
  return 0;
}

void Log_Impl_T::ReloadNow() {
  const int64_t now = NowSeconds();
  // This first test needs no lock, which keeps the usual line cheap. After a look at second 100,
  // second 110 still returns and 111 looks again.
  if (now - _lastReloadCheck.load() <= kLogReloadSeconds) return;
  FileGuard guard(*this);
  // Another thread may have looked while this one waited for the lock.
  if (now - _lastReloadCheck.load() <= kLogReloadSeconds) return;
  const std::string path = _cfg.cfg_path();
  const int64_t mtime = log_file_mtime(path);
  // Any difference counts, so replacing the file with an older one is noticed too.
  if (mtime != _cfg.cfg_mtime()) {
    _cfg.set_cfg_mtime(mtime);
    // The file is loaded into a copy, so _settingsMutex is not held during the reading and values
    // that must not change at run time never reach _cfg.
    Log_Cfg_T copy = _cfg;
    const std::string section = copy.section();
    copy.load(section.c_str(), path.c_str());
    // Only these follow the file while the library runs; the file, the
    // title, the size limit and the rest keep the values of the start.
    std::lock_guard<std::mutex> settings(_settingsMutex);
    _cfg.set_output(copy.output());
    _cfg.set_level(copy.level());
    _cfg.set_style(copy.style());
    _cfg.set_flush(copy.flush());
    _cfg.set_console_level(copy.level());
  }
  // Stored even when the file is unchanged, so that the following lines skip the look.
  _lastReloadCheck.store(now);
}

}  // namespace Corvane::Base
