// A destination file written in two steps, so that no operation can destroy
// a file it has not finished replacing.
//
// The result is written to a new temporary file in the destination's own
// folder, named "." + the destination's name + six characters chosen by the
// system + the destination's extension (".out.wav.k3Xq9z.wav"), so that the
// factories, which choose the writer by the extension, make the same writer
// for it. Commit renames it over the destination; within one folder that is
// a single step, and readers of the destination see either the old file or
// the complete new one. Until then the destination is untouched, so a
// destination that is also a source of the operation stays readable, and an
// operation that fails leaves an existing destination as it was.
//
// The temporary file is removed on every path that does not commit. It gets
// the mode of the file it replaces, or for a new destination the mode that
// creating the file directly would have given (0666 less the umask). A
// destination that is a symbolic link is followed: the file it names is
// replaced and the link stays. A destination that exists but is not a
// regular file (a folder, a device, a FIFO) is refused.
//
// One object per operation and thread; nothing is shared.
#pragma once

#include <memory>
#include <string>

#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

class StagedFile {
 public:
  // `destination` is used as given: an absolute path, or a path relative to
  // the process's current folder. Check IsReady afterwards.
  explicit StagedFile(const std::string& destination);
  // Removes the temporary file unless Commit moved it into place.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // True when the temporary file exists and waits for its content.
  bool IsReady() const { return !_tempPath.empty(); }
  // The temporary file to write; empty when not ready.
  const std::string& TempPath() const { return _tempPath; }
  // Why the object is not ready, or why Commit failed: one short sentence
  // for the caller's log line.
  const std::string& FailureText() const { return _failure; }

  // Moves the temporary file over the destination. Every writer of the
  // temporary file must have closed it first. True on success; false (with
  // FailureText set) when the rename failed, the temporary file is then
  // removed and the destination is as it was.
  bool Commit();

 private:
  std::string _target;    // the file that Commit replaces
  std::string _tempPath;  // empty once committed or when not ready
  std::string _failure;
};

// A writer (mode 1, no conversion) on the staged file of `stage`, chosen by
// the destination's extension; null after an ERR line naming `operation`
// and `destination` (never the staged file) when the stage is not ready or
// the factories have no writer for the extension.
std::unique_ptr<SoundFileIO> CreateStagedWriter(const char* operation, const std::string& destination,
                                                StagedFile& stage);

// Commit, with an ERR line naming `operation` and `destination` when it
// fails.
bool CommitStaged(const char* operation, const std::string& destination, StagedFile& stage);

}  // namespace Corvane::SoundUtility
