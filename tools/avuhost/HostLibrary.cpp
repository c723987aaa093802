/*
 * Owns a single dlopen handle, from which exports are looked up by name, and works out the default
 * path of the library. A load must succeed before a lookup can find anything, and unloading or
 * destroying the object gives the handle back.
 */
#include "HostLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace avuhost {

const std::vector<std::string>& ExportNames() {
  static const std::vector<std::string> names = {
      "avuCreateInstance", "avuDestoryInstance", "avuSetParam",      "avuGetParam",
      "avuStop",           "avuPause",           "avuContinue",      "avuPlay",
      "avuPlayA",          "avuPlayBinary",      "avuPlayData",      "avuRecord",
      "avuScanfile",       "avuScanfileA",       "avuScanfileBinary", "avuAudiocheck",
      "avuGetVAD",         "avuConvertfile",     "avuConvertfileA",  "avuNormalizefile",
      "avuNormalizefileA", "avuChannelfile",     "avuSliceFile",     "avuDeleteFile",
      "avuCutFile",        "avuCopyFile",        "avuAppendFile",    "avuMergeFile",
      "avuGetFileDetail",
  };
  return names;
}

HostLibrary::~HostLibrary() { Unload(); }

bool HostLibrary::Load(const std::string& path, std::string* outError) {
  // Unloading first means a failed load leaves the object empty instead of still holding the
  // earlier library.
  Unload();
  // A name without "/" would be searched on the library path; hosts load the
  // file they were given.
  std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of a
  // later call.
  _handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (_handle == nullptr && outError) {
    // dlerror clears its message once read, so it is called once and the pointer kept.
    const char* e = dlerror();
    *outError = e ? e : "dlopen failed";
  }
  return _handle != nullptr;
}

void HostLibrary::Unload() {
  if (_handle) dlclose(_handle);
  _handle = nullptr;
}

void* HostLibrary::Find(const char* name) const { return _handle ? dlsym(_handle, name) : nullptr; }

std::string DefaultLibraryPath() {
  char buf[PATH_MAX];
  // readlink adds no NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "avuKit.so";
  std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return exe.substr(0, slash + 1) + "avuKit.so";
}

}  // namespace avuhost
