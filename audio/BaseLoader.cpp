/*
 * Opens a shared library and keeps its handle only when the derived class finds its symbols, so a
 * failed load can be tried again.
 */
#include "audio/BaseLoader.h"

#include <dlfcn.h>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStreamA;

BaseLoader::~BaseLoader() {
  if (_module != nullptr) dlclose(_module);
}

bool BaseLoader::Load(const std::string& path) {
  // A second call succeeds at once without looking at its path.
  if (_module != nullptr) return true;
  if (path.empty() || path[0] != '/') {
    LogStreamA(LOG_LVL_ERR) << "BaseLoader::Load - no absolute path to load from: \"" << path << "\"";
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  _module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (_module == nullptr) {
    const char* reason = dlerror();
    LogStreamA(LOG_LVL_ERR) << "BaseLoader::Load - " << path << " cannot be loaded: " << (reason ? reason : "");
    return false;
  }
  // The handle is already set here because Symbol answers null without it.
  if (!Resolve()) {
    LogStreamA(LOG_LVL_ERR) << "BaseLoader::Load - " << path << " lacks what it must export";
    dlclose(_module);
    // Cleared so that the destructor does not close the handle twice.
    _module = nullptr;
    return false;
  }
  return true;
}

void* BaseLoader::Symbol(const char* name) const {
  if (_module == nullptr) return nullptr;
  return dlsym(_module, name);
}

}  // namespace Corvane::SoundUtility
