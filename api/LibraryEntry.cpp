#include "api/LibraryEntry.h"

#include "api/InstanceRegistry.h"

#include "base/LogHolder.h"
#include "base/ModulePaths.h"

namespace Corvane::SoundUtility {

namespace {

// An address inside this library, to find its file.
const int kModuleAnchor = 0;

}  // namespace

void OnLibraryLoad() {
  Base::GetModulePaths().Init(&kModuleAnchor, std::string());
  // Made once, after the module paths it reads; destroyed with the other
  // statics when the library unloads, which writes the closing banner. It
  // opens the log file and installs the log hooks; it starts no thread.
  static Base::LogHolder logHolder;
  (void)logHolder;
}

void OnLibraryUnload() {
  // How long the unload waits, at most, for the threads of all instances
  // together. A stop ends a worker or the monitor within a poll or a
  // device period; a thread that takes longer is most likely waiting for
  // the loader's lock, which this unload holds, and waiting on would hang
  // the host.
  constexpr int kUnloadWaitMs = 2000;
  InstanceRegistry::StopAllAtUnload(kUnloadWaitMs);
}

}  // namespace Corvane::SoundUtility

// The load-time entry. It starts no thread and loads no library.
[[gnu::constructor]] static void AvuKitAttach() { Corvane::SoundUtility::OnLibraryLoad(); }

// The unload-time entry. It runs before the run time destroys the
// library's process-wide objects (those are destroyed after every function
// of this kind has run), so the instances' threads end while everything
// they use is still there. At process exit the run time may have destroyed
// those objects first; the registry is then gone and this does nothing.
[[gnu::destructor]] static void AvuKitDetach() { Corvane::SoundUtility::OnLibraryUnload(); }
