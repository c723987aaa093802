// Path helpers of the instance's actions: the temporary files of the
// two-channel actions and the names they are made from. Paths use "/" as
// their folder separator.
#pragma once

#include <string>

namespace Corvane::SoundUtility {

class ActionPaths {
 public:
  // A fresh, empty file in the process's private temporary folder (a
  // mkdtemp folder of mode 0700; the name is reserved by an exclusive
  // create, so no other process can choose it or plant a link there),
  // named with a fixed prefix, a unique part and `suffix`. Empty on
  // failure (`suffix` holding a "/" included). The caller removes it.
  static std::string getNormalizerFilePath(const std::string& suffix);
  // From the last "." to the end when that dot lies after the last "/";
  // else empty.
  static std::u16string GetFileExtension(const std::u16string& path);
  // The text after the last "/" when a "." lies after it; a path without
  // "/" but with a "." is returned whole; else empty.
  static std::u16string GetFileNameOfPath(const std::u16string& path);
  // The path up to its last "." followed by `extension`, when that dot lies
  // after the last "/"; else the path unchanged.
  static std::u16string ReplaceFileExtension(const std::u16string& path, const std::u16string& extension);
  // True when an entry of the path exists and is not a folder.
  static bool FileExistsWide(const std::u16string& path);
};

}  // namespace Corvane::SoundUtility
