#include "platform/ModuleFile.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace Corvane::Platform {

namespace {

std::string Resolve(const char* path) {
  if (path == nullptr || *path == 0) return {};
  std::unique_ptr<char, decltype(&free)> real(realpath(path, nullptr), &free);
  if (real) return real.get();
  return {};
}

}  // namespace

std::string ModuleFilePath(const void* addressInModule) {
  if (addressInModule == nullptr) {
    return Resolve("/proc/self/exe");
  }
  Dl_info info{};
  if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return {};
  // dli_fname is the name the loader was given (it may be relative to the
  // working folder at load time, or the bare name of the main program).
  std::string resolved = Resolve(info.dli_fname);
  if (resolved.empty()) return {};
  return resolved;
}

}  // namespace Corvane::Platform
