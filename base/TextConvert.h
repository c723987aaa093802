// Conversions between the wide texts of the exports (UTF-16, char16_t) and
// the 8-bit texts used inside the library. On Linux "the system code page" is
// UTF-8; the conversion is our own and never looks at the process locale.
#pragma once

#include <string>
#include <string_view>

namespace Corvane::Base {

// Code page argument kept for the callers' sake; every value means UTF-8.
constexpr unsigned kSystemCodePage = 0;

// UTF-8 to UTF-16. Malformed bytes become U+FFFD, one per maximal bad
// sequence; embedded NUL characters are converted like any other.
std::u16string StringToWString(std::string_view text, unsigned codePage = kSystemCodePage);

// UTF-16 to UTF-8. A lone surrogate becomes "?", the default character.
std::string WStringToString(std::u16string_view text, unsigned codePage = kSystemCodePage);

// Length of a NUL-terminated UTF-16 text (null counts as empty).
size_t WideLength(const char16_t* text);

// Builds a wide text from ASCII-only narrow text (for literals and numbers).
std::u16string AsciiToWide(std::string_view ascii);

}  // namespace Corvane::Base
