#include "platform/TempFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Corvane::Platform {

namespace {

// Owns the folder's name. Destroyed when the library is unloaded (or the
// process ends); it then removes the folder if nothing was left in it.
class PrivateFolder {
 public:
  ~PrivateFolder() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_path.empty()) ::rmdir(_path.c_str());
  }

  std::string Path() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_path.empty()) _path = Make();
    return _path;
  }

 private:
  static std::string Make() {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env != nullptr && env[0] != '\0') ? env : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/avuKit-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return {};
    return std::string(buffer.data());
  }

  std::mutex _mutex;
  std::string _path;
};

PrivateFolder& Folder() {
  static PrivateFolder folder;
  return folder;
}

}  // namespace

std::string GetPrivateTempFolder() { return Folder().Path(); }

std::string MakeTempFile(std::string_view prefix, std::string_view suffix) {
  if (prefix.find('/') != std::string_view::npos || suffix.find('/') != std::string_view::npos) {
    return {};
  }
  const std::string folder = GetPrivateTempFolder();
  if (folder.empty()) return {};
  std::string pattern = folder + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd;
  do {
    fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  ::close(fd);
  return std::string(buffer.data());
}

}  // namespace Corvane::Platform
