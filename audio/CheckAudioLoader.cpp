/*
 * Hands out the address of one function from a shared library. Function goes through EnsureLoaded
 * before it returns the pointer that Resolve stored, so callers get either a resolved address or
 * null.
 */
#include "audio/CheckAudioLoader.h"

#include <utility>

#include "base/ModulePaths.h"

namespace Corvane::SoundUtility {

namespace {

constexpr const char* kLibraryName = "check_audio.so";
constexpr const char* kFunctionName = "check_audio_process";

}  // namespace

CheckAudioLoader::CheckAudioLoader(std::string path) : BaseLoader4DealyInit(std::move(path)) {}

CheckAudioLoader::~CheckAudioLoader() = default;

CheckAudioLoader& CheckAudioLoader::Instance() {
  // The path is worked out once, when this static is initialised; a later change of the module
  // folder is not picked up.
  static CheckAudioLoader loader(PathIn(Base::GetModulePaths().module_dir));
  return loader;
}

std::string CheckAudioLoader::PathIn(const std::string& moduleDir) {
  if (moduleDir.empty()) return std::string();
  // No separator is inserted: "/opt/a/" gives "/opt/a/check_audio.so", but "/opt/a" would give
  // "/opt/acheck_audio.so".
  return moduleDir + kLibraryName;
}

CheckAudioLoader::CheckAudioProcessFn CheckAudioLoader::Function() {
  return EnsureLoaded() ? _function : nullptr;
}

bool CheckAudioLoader::Resolve() {
  _function = reinterpret_cast<CheckAudioProcessFn>(Symbol(kFunctionName));
  return _function != nullptr;
}

}  // namespace Corvane::SoundUtility
