// Numbers written as text and read from text, independent of the process
// locale. The forms are those the library's texts have always carried:
// six significant digits with a three-digit exponent (1.23457e+006).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Corvane::Base {

std::string IntToString(int32_t value);
std::u16string IntToWString(int32_t value);
// Lower-case hexadecimal without prefix; negatives as 32-bit two's complement.
std::string IntToHexString(int32_t value);
std::u16string BoolToWString(bool value);

// The value widened to double, six significant digits: plain notation when the
// decimal exponent lies from -4 to 5, else mantissa, "e", sign and at least
// three exponent digits; trailing zeros and a trailing point dropped.
// Infinities and NaN give "inf", "-inf" and "nan".
std::string DoubleToString(double value);
std::string FloatToString(float value);
std::u16string FloatToWString(float value);

// Leading white space, an optional sign and a run of decimal digits; stops at
// the first other character. Answers false (and leaves *out alone) when no
// digit was read or the number does not fit in 32 signed bits.
bool ReadDecimalInt32(std::u16string_view text, int32_t* out);
bool ReadDecimalInt32(std::string_view text, int32_t* out);

// The C library's strtol with base 0 ("0x" hexadecimal, a leading 0 octal,
// else decimal), saturating at the 32-bit limits instead of at 64 bits.
// Text that does not start with a number gives 0.
int32_t ReadPrefixedInt32Saturating(std::string_view text);

// Converts a float to a 32-bit integer by truncation; NaN gives 0 and
// values beyond the range clamp to its ends (the plain conversion is undefined).
int32_t FloatToInt32Clamped(double value);

}  // namespace Corvane::Base
