// Text conversions of the host program: UTF-8 on the command line and on
// standard output, UTF-16 at the library's exports and in its callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace avuhost {

// UTF-8 to UTF-16. No validation beyond replacing what is malformed with
// U+FFFD: the texts are the program's own arguments.
std::u16string Utf16(const std::string& text);

// UTF-16 to UTF-8; a lone surrogate becomes "?".
std::string Utf8(const char16_t* text, size_t length);
// The same up to the first NUL; a null text gives "".
std::string Utf8(const char16_t* text);

// "0x" and the value in lower-case hexadecimal.
std::string Hex(uintptr_t value);

// The path made absolute from the current folder: a path that does not begin
// with "/" gets the current folder and "/" in front. The empty path, and any
// path when the current folder cannot be read, stay as they are, so that the
// library sees and refuses them itself.
std::string AbsoluteFromCurrentFolder(const std::string& path);

}  // namespace avuhost
