#pragma once

#include <cstddef>
#include <string>

namespace Corvane::Base {

// A new GUID as 38 wide characters, braces and upper-case hexadecimal:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. Random (version 4) from the
// kernel; if the kernel refuses, a text made unique from the process id, the
// time and a counter, never a repeat of an earlier text.
std::u16string CreateGuidText();

namespace GuidDetail {
// The same with another source of random bytes (for tests of the fallback).
using RandomSource = bool (*)(unsigned char* out, size_t count);
std::u16string CreateGuidTextWith(RandomSource source);
}  // namespace GuidDetail

}  // namespace Corvane::Base
