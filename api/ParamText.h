// The value forms of the parameter keywords: digits, numbers, flags and
// callback addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Corvane::SoundUtility {

// True when every unit is one of "0" to "9"; the empty text passes.
bool IsAllDigits(std::u16string_view text);

// A decimal 32-bit signed number read as a formatted stream extraction does:
// leading white space, an optional sign, digits, stopping at the first other
// unit ("12ab" gives 12). No number, or one outside the 32-bit range, gives 0.
int32_t WStringToInt(std::u16string_view text);

// A callback address: an unsigned 64-bit decimal, with the leading white
// space and optional "+" of the number form above. The empty text, a text
// without digits, a negative number and a number beyond 64 bits give 0,
// which clears the callback.
uintptr_t ReadCallbackAddress(std::u16string_view text);

// The address as the decimal that ReadCallbackAddress reads back; "0" for null.
std::u16string CallbackAddressText(uintptr_t address);

}  // namespace Corvane::SoundUtility
