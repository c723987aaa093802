// Where the loaded library writes its log, and the ERR lines it wrote there
// during one call.
//
// The library decides its log file at load time from its configuration (see
// the README) and keeps it open for appending until it is unloaded. Rather
// than repeat that search, the host program looks at what the load opened:
// the descriptors that appeared during dlopen, of which the log file is the
// one regular file open for appending. This follows whatever the
// configuration said, and finds nothing when it turned the file output off.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace avuhost {

class LogFileProbe {
 public:
  // The process's open descriptors, taken before the library is loaded.
  static std::set<int> OpenDescriptors();

  // Finds the log file among the descriptors not in `before`.
  void FindAfterLoad(const std::set<int>& before);
  // The log file's path; empty when none was found.
  const std::string& Path() const { return _path; }

  // Remembers where the file ends, before a call.
  void Mark();
  // The last line written since Mark() that carries the level tag "[ERR]"
  // (without its line end); empty when there is none, when the log's style
  // leaves the level out, or when there is no log file. A file that shrank
  // since the mark (it rotated) is read from its start.
  std::string LastErrLineSinceMark() const;

 private:
  std::string _path;
  uint64_t _markBytes = 0;
};

}  // namespace avuhost
