#include "soundfile/RegularFile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Corvane::SoundUtility {

namespace {

std::string ErrnoText(int error) {
  char buffer[128];
  // The GNU strerror_r returns its text, which may or may not be `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string NotRegular(mode_t mode) { return std::string("not a regular file (") + KindOf(mode) + ")"; }

void SetFault(std::string* outFault, std::string text) {
  if (outFault != nullptr) *outFault = std::move(text);
}

// What a writer may open: anything that takes its bytes without waiting
// for another process. A FIFO (and a socket, which open() cannot open
// anyway) would wait for a reader; a device such as /dev/null or /dev/full
// answers at once.
bool WritableWithoutWaiting(mode_t mode) { return !S_ISFIFO(mode) && !S_ISSOCK(mode) && !S_ISDIR(mode); }

// Checks what `fd` is and turns it into a blocking stream; closes it and
// answers null when it is not a regular file (or, for a writer, when it is
// a file that would make the writes wait).
FILE* StreamOnRegular(int fd, const char* streamMode, bool forWriting, std::string* outFault) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetFault(outFault, "cannot be examined (" + ErrnoText(errno) + ")");
    ::close(fd);
    return nullptr;
  }
  if (forWriting ? !WritableWithoutWaiting(st.st_mode) : !S_ISREG(st.st_mode)) {
    SetFault(outFault, NotRegular(st.st_mode));
    ::close(fd);
    return nullptr;
  }
  // Reads and writes of a regular file never wait for another process, but
  // the stream functions expect a blocking descriptor all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, streamMode);
  if (file == nullptr) {
    SetFault(outFault, "cannot be opened (" + ErrnoText(errno) + ")");
    ::close(fd);
  }
  return file;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string RegularFileFault(const std::string& path) {
  struct stat st {};
  if (path.empty()) return "cannot be examined (empty path)";
  if (::stat(path.c_str(), &st) != 0) return "cannot be examined (" + ErrnoText(errno) + ")";
  return S_ISREG(st.st_mode) ? std::string() : NotRegular(st.st_mode);
}

FILE* OpenRegularFileForReading(const std::string& path, std::string* outFault) {
  // The name is checked first so that no device is opened at all; the
  // descriptor is checked again below, in case the name changed meanwhile.
  std::string fault = RegularFileFault(path);
  if (!fault.empty()) {
    SetFault(outFault, std::move(fault));
    return nullptr;
  }
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    SetFault(outFault, "cannot be opened (" + ErrnoText(errno) + ")");
    return nullptr;
  }
  return StreamOnRegular(fd, "rb", false, outFault);
}

FILE* OpenRegularFileForWriting(const std::string& path, std::string* outFault) {
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !WritableWithoutWaiting(st.st_mode)) {
    SetFault(outFault, NotRegular(st.st_mode));
    return nullptr;
  }
  // A FIFO that appears after the check: opened without waiting, it fails
  // (no reader) or is refused by the descriptor check; O_TRUNC does nothing
  // to it either way.
  const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetFault(outFault, "cannot be opened (" + ErrnoText(errno) + ")");
    return nullptr;
  }
  return StreamOnRegular(fd, "wb", true, outFault);
}

}  // namespace Corvane::SoundUtility
