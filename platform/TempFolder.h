// The process's private temporary folder and the unique files made in it.
//
// The folder is made with mkdtemp (mode 0700) on first use, under $TMPDIR
// when that is set and not empty, else under /tmp, and is the same for the
// whole process from then on. Files made in it are created by mkstemps with
// mode 0600 and kept: the name is reserved because the file exists, so no
// other process or thread can be handed the same name. Their owner deletes
// them when done. The folder, with whatever is still in it, is removed when
// the library is unloaded or the process ends (by exit or a return from
// main; a process that ends by _exit or a signal leaves it). From then on
// no folder is made again: the functions answer empty.
//
// All functions may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace Corvane::Platform {

// The folder's path without a trailing "/"; empty when it cannot be made
// (a later call tries again) or has been removed.
std::string GetPrivateTempFolder();

// Creates an empty file named `prefix`, six characters chosen by the system
// and `suffix` in the private folder and returns its full path; empty on
// failure. The prefix and suffix must not contain "/".
std::string MakeTempFile(std::string_view prefix, std::string_view suffix);

}  // namespace Corvane::Platform
