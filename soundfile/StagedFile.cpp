#include "soundfile/StagedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "soundfile/SoundFileFactory.h"

namespace Corvane::SoundUtility {

namespace {

constexpr mode_t kDefaultUmask = 022;

// The process's umask without changing it: umask() can only be read by
// setting it, which would race with other threads creating files. Linux
// shows it in /proc/self/status; without that the usual 022 is assumed.
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return kDefaultUmask;
  char line[256];
  mode_t mask = kDefaultUmask;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(line + 6, &end, 8);
      if (end != line + 6) mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

std::string ErrnoText(int error) {
  char buffer[128];
  // The GNU strerror_r returns its text, which may or may not be `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
}

// mkstemps on `folder` + `name` + "XXXXXX" + `suffix`; the fd, or -1 with
// errno set.
int MakeUnique(const std::string& folder, const std::string& name, const std::string& suffix,
               std::string* outPath) {
  std::string pattern = folder + name + "XXXXXX" + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd;
  do {
    fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) *outPath = buffer.data();
  return fd;
}

}  // namespace

StagedFile::StagedFile(const std::string& destination) : _target(destination) {
  if (destination.empty() || destination.back() == '/') {
    _failure = "the destination names no file";
    return;
  }
  struct stat linkStat {};
  if (::lstat(destination.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(destination.c_str(), resolved) != nullptr) _target = resolved;
  }
  struct stat targetStat {};
  const bool exists = ::stat(_target.c_str(), &targetStat) == 0;
  if (exists && !S_ISREG(targetStat.st_mode)) {
    _failure = "the destination exists and is not a regular file";
    return;
  }
  const mode_t mode = exists ? (targetStat.st_mode & 07777) : (0666 & ~CurrentUmask());

  const std::string folder = Base::GetDirectoryOfPath(_target);
  const std::string name = _target.substr(folder.size());
  const std::string extension = GetFileExtension(name);
  std::string path;
  int fd = MakeUnique(folder, "." + name + ".", extension, &path);
  if (fd < 0 && errno == ENAMETOOLONG) fd = MakeUnique(folder, ".avu.", extension, &path);
  if (fd < 0) {
    _failure = "no temporary file beside the destination (" + ErrnoText(errno) + ")";
    return;
  }
  // A failed fchmod leaves the file private to its owner (mkstemps gives
  // 0600), which is safe; the content is still written.
  (void)::fchmod(fd, mode);
  ::close(fd);
  _tempPath = path;
}

StagedFile::~StagedFile() {
  if (!_tempPath.empty()) ::unlink(_tempPath.c_str());
}

bool StagedFile::Commit() {
  if (_tempPath.empty()) {
    if (_failure.empty()) _failure = "nothing to commit";
    return false;
  }
  if (::rename(_tempPath.c_str(), _target.c_str()) != 0) {
    _failure = "the destination could not be replaced (" + ErrnoText(errno) + ")";
    ::unlink(_tempPath.c_str());
    _tempPath.clear();
    return false;
  }
  _tempPath.clear();
  return true;
}

std::unique_ptr<SoundFileIO> CreateStagedWriter(const char* operation, const std::string& destination,
                                                StagedFile& stage) {
  if (!stage.IsReady()) {
    Base::LogStream(Base::LOG_LVL_ERR) << operation << " - " << stage.FailureText() << ": " << destination << "\n";
    return nullptr;
  }
  // The writer is made on the staged file, but a refusal names the
  // destination: the staged file is only this operation's business.
  std::string path = stage.TempPath();
  std::string refusal;
  std::unique_ptr<SoundFileIO> writer = CreateSoundFileIO(1, path, false, &refusal);
  if (!writer) LogRefusedFile(operation, destination, refusal);
  return writer;
}

bool CommitStaged(const char* operation, const std::string& destination, StagedFile& stage) {
  if (stage.Commit()) return true;
  Base::LogStream(Base::LOG_LVL_ERR) << operation << " - " << stage.FailureText() << ": " << destination << "\n";
  return false;
}

}  // namespace Corvane::SoundUtility
