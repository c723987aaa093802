// The file side of the logger: the file output `Log_IO_FILE` that the core
// writes through (interface `Log_IO`), and the names, listing and pruning of
// the backups that a full log file rotates into.
//
// A log file is UTF-8 with LF line ends, opened O_APPEND|O_CLOEXEC; each call
// of write(), put() or put_w() is one write() of a text built completely in
// memory, so that lines of several processes appending to one file never mix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/LogConfig.h"
#include "base/LogMutex.h"

namespace Corvane::Base {

// Open modes ("mode"): 0 and 1 append (0 starts a new line when the file does
// not end in one), 2 and 3 empty the file at open. Any other value is 0.
constexpr int kLogModeAppend = 0;
constexpr int kLogModeAppendBinary = 1;
constexpr int kLogModeTruncate = 2;
constexpr int kLogModeTruncateBinary = 3;

class Log_IO {
 public:
  virtual ~Log_IO() = default;
  // Opens the file and attaches it to `lock` (which the caller holds).
  // Returns 0 or an errno.
  virtual int open(const char* path, Log_Mutex* lock, int mode, uintptr_t word) = 0;
  virtual int close() = 0;
  // Returns the count written, -1 on failure or when closed.
  virtual int64_t write(const void* bytes, size_t count) = 0;
  // The text as UTF-8; 0 when written, -1 on failure or when closed.
  virtual int put_w(std::u16string_view text) = 0;
  virtual int put(std::string_view text) = 0;
  // Cuts the file to 0 bytes: 0, or -1 when closed or refused.
  virtual int truncate() = 0;
  virtual void flush() = 0;
  // The file's size in bytes; 0 when closed.
  virtual uint64_t size() = 0;
  // Copies the file to `newPath` (unless it is the file's own path), then
  // empties it. 0, or the errno of the copy (the file is then left alone).
  virtual int backup(const char* newPath) = 0;
  // The descriptor, -1 when closed.
  virtual int handle() const = 0;
  virtual void set_lock(Log_Mutex* lock) = 0;
  virtual Log_Mutex* lock() const = 0;
  virtual void set_cfg(Log_Cfg* cfg) = 0;
  virtual Log_Cfg* cfg() const = 0;
};

class Log_IO_FILE : public Log_IO {
 public:
  Log_IO_FILE() = default;
  ~Log_IO_FILE() override;
  Log_IO_FILE(const Log_IO_FILE&) = delete;
  Log_IO_FILE& operator=(const Log_IO_FILE&) = delete;

  int open(const char* path, Log_Mutex* lock, int mode, uintptr_t word) override;
  int close() override;
  int64_t write(const void* bytes, size_t count) override;
  int put_w(std::u16string_view text) override;
  int put(std::string_view text) override;
  int truncate() override;
  // Nothing is buffered in the process: every line reached the system with
  // its own write().
  void flush() override {}
  uint64_t size() override;
  int backup(const char* newPath) override;
  int handle() const override { return _fd; }
  void set_lock(Log_Mutex* lock) override { _lock = lock; }
  Log_Mutex* lock() const override { return _lock; }
  void set_cfg(Log_Cfg* cfg) override { _cfg = cfg; }
  Log_Cfg* cfg() const override { return _cfg; }
  const std::string& name() const { return _name; }

 private:
  int _fd = -1;
  std::string _name;
  Log_Mutex* _lock = nullptr;  // not owned
  Log_Cfg* _cfg = nullptr;     // not owned
};

// One backup of a log file, as found in its folder.
struct Log_Backup {
  std::string path;
  std::string stamp;  // "YYYY-MM-DD_HH-MM-SS"
  uint32_t serial;    // the "_n" after the stamp; 0 without
};

// The backup name of the log file for the stamp: the log's path without the
// extension of its file name, "_", the stamp, "_n" when `serial` is not 0,
// and ".log".
std::string log_backup_name(std::string_view logPath, std::string_view stamp, uint32_t serial);

// The first backup name of the stamp that names no existing file (serial 0,
// then 1, 2, ...); empty when every serial up to kLogMaxBackupSerial is taken.
constexpr uint32_t kLogMaxBackupSerial = 9999;
std::string log_free_backup_name(std::string_view logPath, std::string_view stamp);

// When `fileName` is exactly "<base>_YYYY-MM-DD_HH-MM-SS.log" or
// "<base>_YYYY-MM-DD_HH-MM-SS_n.log" (n from 1, no leading zero): its stamp
// and serial.
bool log_parse_backup_name(std::string_view fileName, std::string_view base, Log_Backup& out);

// The backups of the log file in its own folder (never below it), oldest
// first: by stamp, then by serial.
std::vector<Log_Backup> log_list_backups(std::string_view logPath);

// The pruning step of a rotation: when `maxcount` > 0 and at least that many
// backups exist, the one to delete (the second-oldest, or the only one);
// empty otherwise.
std::string log_backup_to_prune(const std::vector<Log_Backup>& oldestFirst, int maxcount);

}  // namespace Corvane::Base
