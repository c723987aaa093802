// The logger: `Log_Impl_T` turns one message (a level bit and a text, wide
// or narrow) into one line whose prefix the style bits choose, and writes it
// to the log file, standard output (the console), and standard error (the
// debugger and message-box outputs), as its configuration asks.
//
// Any thread may log at any time. The file step of a line, the banners, the
// rotation and the re-read of the configuration run under the file lock
// (Log_Win32_Process_Mutex), which other processes writing the same file
// share. Building a line and the other outputs run outside it. Lines are
// built on the heap, never in large buffers on the caller's stack.
//
// open() and close() wait for the lines in progress; a line that starts
// while the logger is not open does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/LogConfig.h"
#include "base/LogFile.h"
#include "base/LogMutex.h"

namespace Corvane::Base {

// A formatted text (and so a line, prefix included) holds at most this many
// characters: UTF-16 units for wide texts, bytes for narrow ones.
constexpr size_t kLogMaxLineChars = 81919;
// Seconds between two looks at the configuration file.
constexpr int64_t kLogReloadSeconds = 10;
// After a failed backup copy the rotation waits this long before it tries
// again, so that a full disk does not make every line copy the whole file.
constexpr int64_t kLogBackupRetryMs = 60000;

class Log_Impl_T final {
 public:
  // The configuration starts with the file "telo.log" and the title
  // "Running Information"; nothing is open.
  Log_Impl_T();
  ~Log_Impl_T();
  Log_Impl_T(const Log_Impl_T&) = delete;
  Log_Impl_T& operator=(const Log_Impl_T&) = delete;

  // Closes what is open, takes the configuration (that of `io` first when it
  // has one, then `cfg`), makes the lock and, with output bit 1, opens the
  // file (or takes `io`, which then stays the caller's) and writes the
  // opening banner. Returns 0 or the errno of opening the file; the logger
  // is open either way and still serves its other outputs.
  int open(const Log_Cfg_T* cfg, Log_IO* io, uintptr_t word);
  // Writes the closing banner ("End"), closes the file and drops the lock.
  int close();

  // The file lock. lock: 0, an errno, or -1 without a lock.
  int lock(int64_t waitMs);
  int unlock();

  void log_msg_w(int level, std::u16string_view text);
  void log_msg(int level, std::string_view text);
  // One line; `subject` may be null, `style` 0 means the configured style.
  void log_msg_i_w(const char* subject, int level, int style, std::u16string_view text);
  // The narrow twin: the include/exclude filter applies.
  void log_msg_i(const char* subject, int level, int style, std::string_view text);

  // Bytes to the file under the lock: the count written, -1 without a file.
  int64_t write_raw(const void* bytes, size_t length);
  // A line of 80 copies of `c`.
  void write_line(char c);

  // The number as "%8x".
  static std::string id_text(uint32_t number);
  // The name of the smallest level bit that is at least `level` ("CRT" for 0
  // and 1 ... "SPK" for 129 to 256); "UNK" above 256 and for negatives.
  static const char* level_name(int level);
  bool subject_enabled(const char* name) const;
  // 32 and above: true; 0 to 31: that bit of `subjects`.
  bool subject_enabled(int number) const;

  // The banners, under the lock; nothing without an open file or with style
  // 256.
  void write_head(bool created);
  void write_tail(bool ended);
  // Rotates the file now (as when it is full): 0 or an errno.
  int backup();
  // "YYYY-MM-DD_HH-MM-SS" (backup form), "HH:MM:SS mmm" (short form) or
  // "YY/MM/DD-HH:MM:SS mmm" (long form), local time.
  std::string time_stamp(bool backupForm, bool shortForm) const;
  // The periodic re-read of the configuration file; runs at the start of
  // every line. Always 0.
  int reload();

  // The per-level functions (levels 2, 4, 8, 16, 32). The text is copied as
  // it is, never used as a format; a longer one is cut to kLogMaxLineChars.
  // The ERR and WAN ones flush the file afterwards.
  void log_err_w(std::u16string_view text) { LevelW(2, text, true); }
  void log_wan_w(std::u16string_view text) { LevelW(4, text, true); }
  void log_inf_w(std::u16string_view text) { LevelW(8, text, false); }
  void log_vbs_w(std::u16string_view text) { LevelW(16, text, false); }
  void log_dbg_w(std::u16string_view text) { LevelW(32, text, false); }
  void log_err(std::string_view text) { LevelA(2, text, true); }
  void log_wan(std::string_view text) { LevelA(4, text, true); }
  void log_inf(std::string_view text) { LevelA(8, text, false); }
  void log_vbs(std::string_view text) { LevelA(16, text, false); }
  void log_dbg(std::string_view text) { LevelA(32, text, false); }
  // Flushes the file under the lock.
  void log_flush();

  // A copy of the working configuration.
  Log_Cfg_T config() const;

  // For tests: the next line looks at the configuration file again, and a
  // rotation that failed may be tried again at once.
  void expire_timers();

 private:
  struct Settings {
    int output;
    int level;
    int style;
    int consoleLevel;
    bool flush;
  };
  class FileGuard;

  Settings CurrentSettings() const;
  void LevelW(int bit, std::u16string_view text, bool flushAfter);
  void LevelA(int bit, std::string_view text, bool flushAfter);
  std::string Prefix(const char* subject, int level, int style) const;
  void WriteLineToFile(const std::string& line, bool flush, const char* failureText);
  bool FileOpen() const { return _io != nullptr && _io->handle() >= 0; }
  void CloseNow();
  void ReloadNow();
  int BackupNow();
  void WriteHeadNow(bool created);
  void WriteTailNow(bool ended);

  // Guards _cfg's output, level, style, console_level and flush, which the
  // re-read changes while other threads read them. Taken last, held briefly.
  mutable std::mutex _settingsMutex;
  // Shared by every line; exclusive for open and close.
  mutable std::shared_mutex _lifeMutex;
  // Serialises the file in-process when the named lock could not be made.
  mutable std::recursive_mutex _fallbackMutex;

  Log_Cfg_T _cfg;
  Log_IO* _io = nullptr;
  bool _ioOwned = true;
  Log_Mutex* _lock = nullptr;
  bool _lockOwned = false;
  bool _opened = false;
  std::atomic<int64_t> _lastReloadCheck{0};
  // Under the file lock: when a failed rotation may be tried again
  // (monotonic milliseconds; 0: at once).
  int64_t _backupRetryAtMs = 0;
  std::string _versionText;
};

// Milliseconds of the monotonic clock modulo 2^32 (the system tick count).
uint32_t log_tick_count();

}  // namespace Corvane::Base
