// The shared owner of a temporary file: the file is deleted when the last
// holder lets go. Owners hold it through a std::shared_ptr, so copies of the
// pointer share the one object; the deletion runs on the thread that drops
// the last reference.
//
// The file named by the path belongs to the holders and nobody else deletes
// it. Every reader of the file must be released before the last holder goes:
// the file is then no longer in use when it is removed.
#pragma once

#include <string>

namespace Corvane::Base {

class DelFileOnDestroy {
 public:
  // Takes charge of the file at `path` (an absolute path, copied).
  explicit DelFileOnDestroy(const std::string& path);
  // Deletes the file if it still exists. A file that has already gone, or
  // that cannot be deleted, is left as it is without a message.
  ~DelFileOnDestroy();
  DelFileOnDestroy(const DelFileOnDestroy&) = delete;
  DelFileOnDestroy& operator=(const DelFileOnDestroy&) = delete;

  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

}  // namespace Corvane::Base
