#include "platform/TempFolder.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Corvane::Platform {

namespace {

// The folder's path and whether it has been removed. Trivially
// destructible, so it is never torn down: whatever still asks for the folder
// while the process ends (a static destroyed after the remover below, a
// thread not yet stopped) finds a valid object and the answer "no folder".
struct FolderState {
  std::mutex mutex;
  char path[PATH_MAX] = {};  // empty until the folder is made
  bool removed = false;      // the remover has run; no folder is made again
};
static_assert(std::is_trivially_destructible<FolderState>::value, "the state must outlive every destructor");

FolderState& State() {
  static FolderState state;
  return state;
}

// Removes the folder with everything left in it. The folder is this
// process's own (mode 0700): what is still in it when the library unloads
// or the process ends is a temporary file whose holder is going away with
// the process, possibly destroyed after this object, so nothing in it is
// of use to anyone.
void RemoveFolder() {
  FolderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.path[0] != '\0') {
    std::error_code ignored;
    std::filesystem::remove_all(state.path, ignored);
    state.path[0] = '\0';
  }
  state.removed = true;
}

// Made when the folder is made, destroyed when the library is unloaded or
// the process ends.
struct FolderRemover {
  ~FolderRemover() { RemoveFolder(); }
};

std::string MakeFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string base = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/avuKit-XXXXXX";
  if (pattern.size() >= PATH_MAX) return {};
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data());
}

}  // namespace

std::string GetPrivateTempFolder() {
  FolderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.path[0] == '\0' && !state.removed) {
    const std::string made = MakeFolder();
    if (!made.empty()) {
      std::memcpy(state.path, made.c_str(), made.size() + 1);
      static FolderRemover remover;
      (void)remover;
    }
  }
  return std::string(state.path);
}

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
