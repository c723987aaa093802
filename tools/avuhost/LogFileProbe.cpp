/*
 * Finds the library's log by comparing the process's descriptors in /proc before and after the
 * load, then reads back what one call added to it. The order matters: take the descriptor set,
 * load the library, call FindAfterLoad, then call Mark before each call and LastErrLineSinceMark
 * after it. The log is reopened by path for reading, so the library's own descriptor and its
 * position are left alone.
 */
#include "LogFileProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace avuhost {

namespace {

// The "flags:" field of /proc/self/fdinfo/N (octal open flags), -1 when
// it cannot be read.
long DescriptorFlags(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  std::string key;
  std::string value;
  while (in >> key >> value) {
    // The field is octal: "02001" parses to 1025, which on common Linux platforms is O_APPEND
    // (1024) with O_WRONLY (1).
    if (key == "flags:") return std::strtol(value.c_str(), nullptr, 8);
  }
  return -1;
}

std::string DescriptorPath(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

uint64_t FileBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// At most this much of the file's end is read for the ERR line: one call
// writes a few lines, and a file grown by more came from other processes.
constexpr uint64_t kTailBytes = 1 << 20;

}  // namespace

std::set<int> LogFileProbe::OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  // Listing the folder opens a descriptor of its own, which is closed again below and so must not
  // be reported.
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != own) fds.insert(static_cast<int>(fd));
  }
  closedir(dir);
  return fds;
}

void LogFileProbe::FindAfterLoad(const std::set<int>& before) {
  _path.clear();
  for (int fd : OpenDescriptors()) {
    if (before.count(fd) != 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const long flags = DescriptorFlags(fd);
    // O_RDONLY is zero and cannot be tested as a bit, so the access mode is masked out and
    // compared.
    if (flags < 0 || (flags & O_APPEND) == 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
    _path = DescriptorPath(fd);
    // The set is ordered, so the lowest matching descriptor wins.
    if (!_path.empty()) return;
  }
}

void LogFileProbe::Mark() { _markBytes = _path.empty() ? 0 : FileBytes(_path); }

std::string LogFileProbe::LastErrLineSinceMark() const {
  if (_path.empty()) return std::string();
  const uint64_t size = FileBytes(_path);
  uint64_t from = size >= _markBytes ? _markBytes : 0;
  // Example: with the mark at 100 and a size of 2000100, reading starts at 951524, which may fall
  // inside a line.
  if (size - from > kTailBytes) from = size - kTailBytes;
  std::ifstream in(_path, std::ios::binary);
  if (!in) return std::string();
  in.seekg(static_cast<std::streamoff>(from));
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each match replaces the one before, which leaves the latest.
    if (line.find("[ERR]") != std::string::npos) last = line;
  }
  return last;
}

}  // namespace avuhost
