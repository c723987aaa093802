/*
 * Wraps the load in call_once, so that simultaneous first callers wait for it and then read the
 * same stored result.
 */
#include "audio/BaseLoader4DealyInit.h"

#include <utility>

namespace Corvane::SoundUtility {

BaseLoader4DealyInit::BaseLoader4DealyInit(std::string path) : _path(std::move(path)) {}

BaseLoader4DealyInit::~BaseLoader4DealyInit() = default;

bool BaseLoader4DealyInit::EnsureLoaded() {
  std::call_once(_once, [this] { _loaded = Load(_path); });
  return _loaded;
}

}  // namespace Corvane::SoundUtility
