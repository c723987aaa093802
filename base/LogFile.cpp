/*
 * Appends log text through one descriptor, which open() attaches to the caller's lock and close()
 * detaches again, and manages the dated copies a full log turns into. For a rotation,
 * log_free_backup_name() finds an unused name, backup() copies the open file there and empties it,
 * and log_list_backups() with log_backup_to_prune() tells which old copy should go; deleting it is
 * left to the caller. Writing, truncating and backing up take no lock themselves, so serialising
 * them is up to the caller. log_backup_name() and log_parse_backup_name() must keep to one name
 * form, or new backups would not be found again.
 */
#include "base/LogFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/LogPaths.h"
#include "base/TextConvert.h"

namespace Corvane::Base {

namespace {

// Writes all bytes, resuming after a signal or a short write (a short write to
// a regular file only happens when the disk fills up).
bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress counts as failure, since retrying could loop forever.
    if (n == 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Copies the whole file behind `fromFd` into a new file beside `toPath` and
// renames it over `toPath`, so that a failed copy leaves no half backup and
// replaces nothing. Returns 0 or an errno.
int CopyFile(int fromFd, const std::string& toPath) {
  struct stat st {};
  if (::fstat(fromFd, &st) != 0) return errno;
  std::string tmp = toPath + ".tmp-XXXXXX";
  // mkostemp() fills in the X's inside `tmp`, so the rename and unlink below use the real name.
  // Staying in the target's folder lets rename() replace the target in one step.
  const int toFd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (toFd < 0) return errno;
  int error = 0;
  // mkostemp() creates the file for its owner alone, so the log's own permission bits are put on
  // the copy.
  if (::fchmod(toFd, st.st_mode & 0777) != 0) error = errno;
  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  off_t offset = 0;
  while (error == 0) {
    // Reading at an explicit offset starts at byte 0 wherever the descriptor's position is, and
    // leaves that position alone.
    const ssize_t n = ::pread(fromFd, buffer.get(), kChunk, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(toFd, buffer.get(), static_cast<size_t>(n))) error = errno != 0 ? errno : EIO;
    offset += n;
  }
  // close() can report a late write error, so it is checked before the rename; an earlier error
  // takes precedence.
  if (::close(toFd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(tmp.c_str(), toPath.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(tmp.c_str());
  return error;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stamp form "YYYY-MM-DD_HH-MM-SS": digits and the separators in place.
bool IsStamp(std::string_view s) {
  static constexpr char kForm[] = "dddd-dd-dd_dd-dd-dd";
  if (s.size() != sizeof kForm - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only the shape is checked, not the calendar: a month of 99 passes.
    if (kForm[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != kForm[i]) return false;
  }
  return true;
}

// The file name without its extension (a leading dot is not an extension).
std::string NameWithoutExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  // "app.tar.log" gives "app.tar", while ".log" stays whole.
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat() does not follow links, so a dangling link also counts as a taken name.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Log_IO_FILE::~Log_IO_FILE() { close(); }

int Log_IO_FILE::open(const char* path, Log_Mutex* lock, int mode, uintptr_t /*word*/) {
  close();
  if (path == nullptr || *path == 0) return ENOENT;
  if (mode < kLogModeAppend || mode > kLogModeTruncateBinary) mode = kLogModeAppend;
  // Reading is needed too: the last-byte check below and the copy in backup() use this same
  // descriptor.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  // Only a regular file can be appended to, measured and rotated.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  // Under the caller's lock from here on, so that emptying the file or
  // finishing its last line never races another process's writing.
  if (lock) lock->attach_file(fd);
  if (mode == kLogModeTruncate || mode == kLogModeTruncateBinary) {
    if (::ftruncate(fd, 0) != 0) {
      // Saved first, because the detach and close that follow may change errno.
      const int error = errno;
      if (lock) lock->detach_file(fd);
      ::close(fd);
      return error;
    }
  } else if (mode == kLogModeAppend && ::fstat(fd, &st) == 0 && st.st_size > 0) {
    // In a file of 10 bytes the last one is at offset 9. Unless it is a line end, one is added so
    // that the next text starts on its own line.
    char last = 0;
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') WriteAll(fd, "\n", 1);
  }
  // Set only after every step succeeded, so a failed open leaves the object closed.
  _fd = fd;
  _lock = lock;
  _name = path;
  return 0;
}

int Log_IO_FILE::close() {
  if (_fd < 0) return 0;
  // Detached while the descriptor is still open, because the lock may have to release its flock()
  // through it. The lock pointer itself is kept.
  if (_lock) _lock->detach_file(_fd);
  CloseQuietly(_fd);
  _fd = -1;
  return 0;
}

int64_t Log_IO_FILE::write(const void* bytes, size_t count) {
  if (_fd < 0) return -1;
  if (count == 0) return 0;
  // On -1 part of the bytes may already be in the file.
  if (!WriteAll(_fd, static_cast<const char*>(bytes), count)) return -1;
  return static_cast<int64_t>(count);
}

int Log_IO_FILE::put_w(std::u16string_view text) { return put(WStringToString(text)); }

int Log_IO_FILE::put(std::string_view text) {
  if (_fd < 0) return -1;
  return write(text.data(), text.size()) < 0 ? -1 : 0;
}

int Log_IO_FILE::truncate() {
  if (_fd < 0) return -1;
  return ::ftruncate(_fd, 0) == 0 ? 0 : -1;
}

uint64_t Log_IO_FILE::size() {
  struct stat st {};
  if (_fd < 0 || ::fstat(_fd, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int Log_IO_FILE::backup(const char* newPath) {
  if (_fd < 0) return EBADF;
  // Paths are compared as text with the one given to open(). If they are equal, or `newPath` is
  // null, nothing is copied and the content is dropped.
  if (newPath != nullptr && _name != newPath) {
    const int error = CopyFile(_fd, newPath);
    if (error != 0) return error;
  }
  // Reached only with a complete copy or none wanted. Thanks to O_APPEND the next write lands at
  // offset 0 without a seek.
  if (::ftruncate(_fd, 0) != 0) return errno;
  return 0;
}

std::string log_backup_name(std::string_view logPath, std::string_view stamp, uint32_t serial) {
  std::string normal(logPath);
  log_normalize_path(normal);
  const std::string folder = log_folder_part(normal);
  // "/x//app.txt" with serial 2 becomes "/x/app_STAMP_2.log"; the log's own extension is not
  // carried over.
  std::string name = folder + NameWithoutExtension(log_file_name_part(normal)) + "_" + std::string(stamp);
  if (serial != 0) name += "_" + std::to_string(serial);
  return name + ".log";
}

std::string log_free_backup_name(std::string_view logPath, std::string_view stamp) {
  for (uint32_t serial = 0; serial <= kLogMaxBackupSerial; ++serial) {
    std::string name = log_backup_name(logPath, stamp, serial);
    if (!PathExists(name)) return name;
  }
  return {};
}

bool log_parse_backup_name(std::string_view fileName, std::string_view base, Log_Backup& out) {
  static constexpr std::string_view kExtension = ".log";
  static constexpr size_t kStampSize = 19;
  // This minimum keeps the indexing and substr() calls below in range: for the base "app" it is 3
  // + 1 + 19 + 4 = 27.
  if (fileName.size() < base.size() + 1 + kStampSize + kExtension.size()) return false;
  if (fileName.substr(0, base.size()) != base || fileName[base.size()] != '_') return false;
  if (fileName.substr(fileName.size() - kExtension.size()) != kExtension) return false;
  std::string_view rest = fileName.substr(base.size() + 1, fileName.size() - base.size() - 1 - kExtension.size());
  const std::string_view stamp = rest.substr(0, kStampSize);
  if (!IsStamp(stamp)) return false;
  rest.remove_prefix(kStampSize);
  uint32_t serial = 0;
  if (!rest.empty()) {
    if (rest.front() != '_') return false;
    rest.remove_prefix(1);
    // Nine digits, at most 999999999, cannot overflow 32 bits. Refusing a leading zero gives each
    // serial one spelling.
    if (!IsDigits(rest) || rest.front() == '0' || rest.size() > 9) return false;
    for (char c : rest) serial = serial * 10 + static_cast<uint32_t>(c - '0');
  }
  // `out` is touched only after a full match, and its path is left for the caller to fill.
  out.stamp = std::string(stamp);
  out.serial = serial;
  return true;
}

std::vector<Log_Backup> log_list_backups(std::string_view logPath) {
  std::vector<Log_Backup> found;
  std::string folder = log_folder_part(logPath);
  const std::string base = NameWithoutExtension(log_file_name_part(logPath));
  // A bare file name has no folder part, and opendir() needs a name for the current folder.
  if (folder.empty()) folder = "./";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    Log_Backup backup;
    if (!log_parse_backup_name(entry->d_name, base, backup)) continue;
    struct stat st {};
    // A link or folder whose name happens to fit is not taken for a backup.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    backup.path = folder + entry->d_name;
    found.push_back(std::move(backup));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const Log_Backup& a, const Log_Backup& b) {
    // Stamps have a fixed width with the largest unit first, so text order is time order. Serials
    // compare as numbers, which puts 2 before 10.
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.serial < b.serial;
  });
  return found;
}

std::string log_backup_to_prune(const std::vector<Log_Backup>& oldestFirst, int maxcount) {
  // Reaching the limit is enough: with `maxcount` 3, backups a, b, c give b, while a and b alone
  // give nothing. Each call names one file at most.
  if (maxcount <= 0 || oldestFirst.size() < static_cast<size_t>(maxcount)) return {};
  // The oldest backup is kept while there are two or more.
  return oldestFirst.size() >= 2 ? oldestFirst[1].path : oldestFirst[0].path;
}

}  // namespace Corvane::Base
