/*
 * Splits and rebuilds paths as plain text, with one shared test for a dot in the last path
 * component; only the temporary file and the existence check reach the file system.
 */
#include "api/ActionPaths.h"

#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "platform/TempFolder.h"

namespace Corvane::SoundUtility {

namespace {

constexpr char kTempPrefix[] = "avu";

// Positions of the last "." and the last "/"; npos counts as lying before
// every position.
bool DotAfterSlash(const std::u16string& path, size_t* outDot) {
  const size_t dot = path.rfind(u'.');
  const size_t slash = path.rfind(u'/');
  if (dot == std::u16string::npos) return false;
  // In "/a.b/c" the dot is at 2 and the slash at 4: the dot belongs to a folder, so the path has
  // no extension.
  if (slash != std::u16string::npos && dot < slash) return false;
  *outDot = dot;
  return true;
}

}  // namespace

std::string ActionPaths::getNormalizerFilePath(const std::string& suffix) {
  return Platform::MakeTempFile(kTempPrefix, suffix);
}

std::u16string ActionPaths::GetFileExtension(const std::u16string& path) {
  size_t dot = 0;
  return DotAfterSlash(path, &dot) ? path.substr(dot) : std::u16string();
}

std::u16string ActionPaths::GetFileNameOfPath(const std::u16string& path) {
  size_t dot = 0;
  if (!DotAfterSlash(path, &dot)) return std::u16string();
  const size_t slash = path.rfind(u'/');
  // The extension stays: "/x/a.mp3" gives "a.mp3", from which PrepareChannel makes the suffix
  // "a.mp3.wav".
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string ActionPaths::ReplaceFileExtension(const std::u16string& path, const std::u16string& extension) {
  size_t dot = 0;
  // The old dot is cut too, so `extension` must bring its own: "/x/a.wav" with ".bak" gives
  // "/x/a.bak".
  return DotAfterSlash(path, &dot) ? path.substr(0, dot) + extension : path;
}

bool ActionPaths::FileExistsWide(const std::u16string& path) {
  return Base::FileExists(Base::WStringToString(path));
}

}  // namespace Corvane::SoundUtility
