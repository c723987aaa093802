#pragma once

namespace Corvane::SoundUtility {

// Runs once when the library is loaded: fills the module paths. Safe to call
// again (does nothing then).
void OnLibraryLoad();

// Runs when the library is unloaded, before any of its process-wide objects
// is destroyed: stops the activities and device monitors of the instances
// that are still alive and waits for their threads (a bounded wait).
void OnLibraryUnload();

}  // namespace Corvane::SoundUtility
