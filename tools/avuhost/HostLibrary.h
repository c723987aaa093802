// Loads avuKit.so the way a host does and finds its exports by name.
#pragma once

#include <string>
#include <vector>

namespace avuhost {

// The 29 export names, in the order of the public header.
const std::vector<std::string>& ExportNames();

class HostLibrary {
 public:
  HostLibrary() = default;
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  // dlopen of `path` (a relative path is taken from the working folder).
  bool Load(const std::string& path, std::string* outError);
  void Unload();
  void* Find(const char* name) const;
  bool IsLoaded() const { return _handle != nullptr; }

 private:
  void* _handle = nullptr;
};

// avuKit.so beside the running executable.
std::string DefaultLibraryPath();

}  // namespace avuhost
