// Work that the calling thread does as the very last thing before it ends,
// after its thread function has returned and nothing of the thread's owner
// is in use any more. An instance destroyed from inside one of its own
// callbacks is released this way: the worker, monitor or device thread that
// is calling it cannot free it while its own frames still use it, but it
// can once it has finished.
#pragma once

#include <functional>

namespace Corvane::SoundUtility {

// Runs `task` when the calling thread ends (tasks of one thread in the
// order they were given). False when it could not be queued.
bool RunAtThreadExit(std::function<void()> task);

}  // namespace Corvane::SoundUtility
