#include "api/LibraryEntry.h"

#include "base/ModulePaths.h"

namespace Corvane::SoundUtility {

namespace {

// An address inside this library, to find its file.
const int kModuleAnchor = 0;

}  // namespace

void OnLibraryLoad() { Base::GetModulePaths().Init(&kModuleAnchor, std::string()); }

}  // namespace Corvane::SoundUtility

// The load-time entry. It starts no thread and loads no library.
[[gnu::constructor]] static void AvuKitAttach() { Corvane::SoundUtility::OnLibraryLoad(); }
