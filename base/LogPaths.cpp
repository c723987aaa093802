/*
 * Splits and joins paths as plain text at "/" and creates missing folders on disk. The splitting
 * and joining functions normalise copies of their input, so "/a//b" and "/a/b" give the same
 * parts; log_normalize_path() alone changes its argument.
 */
#include "base/LogPaths.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/ModuleFile.h"

namespace Corvane::Base {

namespace {

// Its address stands for this library.
const char kThisModuleAnchor = 0;

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat() follows links, so a link to a folder counts as one.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Log_Module log_this_module() { return &kThisModuleAnchor; }

std::string log_module_file_name(Log_Module module) { return Platform::ModuleFilePath(module); }

size_t log_normalize_path(std::string& inoutPath) {
  std::string out;
  out.reserve(inoutPath.size());
  for (char c : inoutPath) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  inoutPath.swap(out);
  return inoutPath.size();
}

std::string log_module_folder(Log_Module module) {
  return log_folder_part(log_module_file_name(module));
}

bool log_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string log_join_path(std::string_view name, std::string_view folder) {
  std::string n(name);
  log_normalize_path(n);
  if (folder.empty()) return n;
  std::string joined(folder);
  log_normalize_path(joined);
  // back() has a character to read: the folder is not empty here, and normalising never removes
  // the first character.
  if (joined.back() != '/') joined.push_back('/');
  if (!n.empty() && n.front() == '/') n.erase(0, 1);
  joined.append(n);
  return joined;
}

std::string log_file_name_part(std::string_view path) {
  std::string p(path);
  log_normalize_path(p);
  const size_t slash = p.rfind('/');
  // A path ending in "/" gives an empty name.
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string log_folder_part(std::string_view path) {
  std::string p(path);
  log_normalize_path(p);
  const size_t slash = p.rfind('/');
  // Keeping the "/" means folder part plus name part rebuilds the normalised path.
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

int log_create_folders(std::string_view folder) {
  const std::string path(folder);
  if (path.empty() || IsFolder(path)) return 0;
  // Every prefix that ends just before a "/" (and the whole path) is a folder
  // to make; the root "/" itself is never made.
  for (size_t i = 1; i <= path.size(); ++i) {
    // `i` is the length of a prefix: "/a/b" stops at 2 for "/a" and at 4 for "/a/b", so parents
    // are made before children.
    if (i < path.size() && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;  // a run of separators or the root
    const std::string prefix = path.substr(0, i);
    if (IsFolder(prefix)) continue;
    // EEXIST is no failure yet, as another process may have made the folder since the check. The
    // next test tells a folder from a file of that name.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    if (!IsFolder(prefix)) return ENOTDIR;
  }
  return 0;
}

}  // namespace Corvane::Base
