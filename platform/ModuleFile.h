// Where the host executable and the library lie on disk.
#pragma once

#include <string>

namespace Corvane::Platform {

// Full, resolved path of the module holding `addressInModule`; with a null
// address the host executable (/proc/self/exe). Empty when the system cannot
// tell.
std::string ModuleFilePath(const void* addressInModule);

}  // namespace Corvane::Platform
