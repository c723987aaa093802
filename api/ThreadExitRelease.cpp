#include "api/ThreadExitRelease.h"

#include <utility>
#include <vector>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

namespace {

// A thread-local object is destroyed when its thread ends, after the
// thread's function (and with it everything the owner's code was doing on
// it) has returned.
struct ExitTasks {
  std::vector<std::function<void()>> tasks;
  ~ExitTasks() {
    // A task may queue another one (a release that releases); run until
    // none is left.
    while (!tasks.empty()) {
      std::vector<std::function<void()>> batch;
      batch.swap(tasks);
      for (std::function<void()>& task : batch) {
        try {
          task();
        } catch (...) {
          Base::LogStream(Base::LOG_LVL_ERR) << "RunAtThreadExit - a release at thread end failed";
        }
      }
    }
  }
};

thread_local ExitTasks tExitTasks;

}  // namespace

bool RunAtThreadExit(std::function<void()> task) {
  try {
    tExitTasks.tasks.push_back(std::move(task));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Corvane::SoundUtility
