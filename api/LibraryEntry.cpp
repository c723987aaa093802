#include "api/LibraryEntry.h"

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

}  // namespace Corvane::SoundUtility

// The load-time entry. It starts no thread and loads no library.
[[gnu::constructor]] static void AvuKitAttach() { Corvane::SoundUtility::OnLibraryLoad(); }
