// Opening sound files without ever waiting on them.
//
// A plain open() of a FIFO blocks until another process opens its other
// end, which may be never, and a device or a socket named like a sound
// file is no sound file either. The sound-file classes, the layout tests
// and the channel join therefore open their files through these functions:
// the open itself never blocks (O_NONBLOCK), what was opened is checked with
// fstat, and only a regular file (for writing, also a device that takes its
// bytes at once) is handed back, as a blocking stream.
// Checking the opened descriptor rather than the name closes the window in
// which a file could be replaced by a FIFO between a stat and the open.
#pragma once

#include <cstdio>
#include <string>

namespace Corvane::SoundUtility {

// What a path names, in words for a log line: empty for a regular file;
// otherwise for example "not a regular file (a FIFO)" or, when the path
// cannot be examined, "cannot be examined (No such file or directory)".
// Never opens the file.
std::string RegularFileFault(const std::string& path);

// Opens an existing regular file for reading ("rb"). Null when the path
// cannot be opened or names anything but a regular file; `outFault`, when
// given, then gets the reason in the words of RegularFileFault.
FILE* OpenRegularFileForReading(const std::string& path, std::string* outFault = nullptr);

// Creates or truncates a file for writing ("wb", mode 0666 less the umask).
// Null when it cannot be opened or when the path names a FIFO, a socket or
// a folder, which is neither waited on nor truncated. A device that takes
// bytes at once (/dev/null, /dev/full) is opened: nothing waits on it.
FILE* OpenRegularFileForWriting(const std::string& path, std::string* outFault = nullptr);

}  // namespace Corvane::SoundUtility
