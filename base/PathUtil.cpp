/*
 * Finds module paths, takes paths apart, changes extensions, normalises paths and asks the file
 * system what a path names. The splitting and joining functions work on text alone, so their
 * results need not exist on disk. MakeAbsolutePath builds on the others: it picks a base folder
 * and hands the joining to NormalizePath. The final "/" that the folder functions keep lets a file
 * name be appended directly.
 */
#include "base/PathUtil.h"

#include <sys/stat.h>

#include <vector>

#include "platform/ModuleFile.h"

namespace Corvane::Base {

std::string GetModuleFileNameString(const void* addressInModule) {
  return Platform::ModuleFilePath(addressInModule);
}

std::string GetModuleDirectory(const void* addressInModule) {
  return GetDirectoryOfPath(GetModuleFileNameString(addressInModule));
}

std::string GetDirectoryOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string GetDirectoryPart(std::string_view path) { return GetDirectoryOfPath(path); }

namespace {

// Position where the file name starts.
size_t NameStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string GetBaseName(std::string_view path) {
  std::string_view name = path.substr(NameStart(path));
  // Searching only the file name keeps dots in folder names out of it: "/a.b/lib" gives "lib".
  // Only the last extension goes, so "lib.so.1" gives "lib.so", and ".cfg" gives an empty text.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const size_t start = NameStart(path);
  const size_t dot = path.rfind('.');
  // A dot before the name start belongs to a folder, as in "/a.d/lib", and cutting there would
  // lose the file name.
  if (dot == std::string_view::npos || dot < start) return std::string(path);
  return std::string(path.substr(0, dot)) + std::string(extension);
}

std::string ChangeExtension(std::string_view path, std::string_view extension) {
  const size_t start = NameStart(path);
  if (start >= path.size()) return {};
  const size_t dot = path.rfind('.');
  // The "<=" differs from ReplaceExtension on purpose of the leading dot: with ".ini", "/a/.cfg"
  // becomes "/a/.cfg.ini" here but "/a/.ini" there.
  if (dot == std::string_view::npos || dot <= start) {
    return std::string(path) + std::string(extension);
  }
  return std::string(path.substr(0, dot)) + std::string(extension);
}

std::string NormalizePath(std::string_view relative, std::string_view base) {
  std::string joined;
  if (!relative.empty() && relative.front() == '/') {
    joined.assign(relative);
  } else {
    joined.assign(base);
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined.append(relative);
  }
  const bool absolute = !joined.empty() && joined.front() == '/';
  // Noted now because splitting into components drops the final "/".
  const bool trailingSlash = !joined.empty() && joined.back() == '/';
  // The parts are views into joined, which must stay unchanged until the output has been built.
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = (slash == std::string_view::npos) ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." must not be removed by the next one: with an empty base, "a/../../../b"
      // becomes "../../b". In an absolute path a ".." at the root is dropped, so "../../x" on "/a"
      // gives "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // a relative base keeps what cannot be resolved
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  // Without the test for parts, the root would come out as "//" and a relative "./" on an empty
  // base as "/".
  if (trailingSlash && !parts.empty()) out.push_back('/');
  return out;
}

std::string MakeAbsolutePath(std::string_view path, const std::string* baseDir) {
  if (path.empty() || path.front() == '/') return std::string(path);
  // The base is used as given, so a relative baseDir yields a relative result.
  if (baseDir) return NormalizePath(path, *baseDir);
  // The executable does not move while the process runs.
  static const std::string exeDir = GetModuleDirectory(nullptr);
  return NormalizePath(path, exeDir);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link is judged by its target and a dangling one counts as
  // absent. Any other stat failure, such as a folder that may not be searched, also gives false.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace Corvane::Base
