// A holder of one loaded shared library: loads it from a full path, lets the
// derived class resolve what it needs from it, and unloads it with the
// holder. Used by one owner; the delayed form (BaseLoader4DealyInit) adds
// the once-only loading that shared holders need.
#pragma once

#include <string>

namespace Corvane::SoundUtility {

class BaseLoader {
 public:
  BaseLoader() = default;
  // Unloads the library when it was loaded.
  virtual ~BaseLoader();
  BaseLoader(const BaseLoader&) = delete;
  BaseLoader& operator=(const BaseLoader&) = delete;

  bool IsLoaded() const { return _module != nullptr; }

 protected:
  // Loads the library at `path` (an absolute path: a bare name would send
  // the loader searching the system's folders) and resolves it. False, with
  // a log line, when it cannot be loaded or resolved; it is then unloaded.
  bool Load(const std::string& path);
  // Looks up what the derived class needs; true when everything was found.
  virtual bool Resolve() = 0;
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;

 private:
  void* _module = nullptr;
};

}  // namespace Corvane::SoundUtility
