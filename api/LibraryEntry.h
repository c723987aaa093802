#pragma once

namespace Corvane::SoundUtility {

// Runs once when the library is loaded: fills the module paths. Safe to call
// again (does nothing then).
void OnLibraryLoad();

}  // namespace Corvane::SoundUtility
