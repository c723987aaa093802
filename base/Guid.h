#pragma once

#include <string>

namespace Corvane::Base {

// A new GUID as 38 wide characters, braces and upper-case hexadecimal:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. Random (version 4) from the
// kernel; if the kernel refuses, a text made unique from the process id, the
// time and a counter, never a repeat of an earlier text.
std::u16string CreateGuidText();

}  // namespace Corvane::Base
