/*
 * Turns numbers into text and text into numbers without consulting the process locale. Writing
 * goes through std::to_chars into a stack buffer, and the wide variants widen the narrow result,
 * so both forms carry the same characters. Reading is done by hand in two ways: the strict reader
 * refuses what does not fit, while the prefixed reader saturates. Both accumulate in 64 bits, so
 * the 32-bit limits can be tested before narrowing.
 */
#include "base/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/TextConvert.h"

namespace Corvane::Base {

std::string IntToString(int32_t value) {
  // The longest result, "-2147483648", has 11 characters, so to_chars cannot run out of room.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::u16string IntToWString(int32_t value) { return AsciiToWide(IntToString(value)); }

std::string IntToHexString(int32_t value) {
  char buf[16];
  // The cast to unsigned makes -1 come out as "ffffffff"; to_chars on the signed value would write
  // "-1".
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value), 16);
  return std::string(buf, r.ptr);
}

std::u16string BoolToWString(bool value) { return value ? u"1" : u"0"; }

std::string DoubleToString(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  std::string s(buf, r.ptr);
  // to_chars writes at least two exponent digits; the texts carry three.
  const size_t e = s.find('e');
  if (e != std::string::npos && e + 2 < s.size()) {
    // Skips the "e" and its sign: "1.23457e+06" yields "06", which is padded to "006" and put back
    // as "1.23457e+006".
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    s = s.substr(0, e + 2) + digits;
  }
  return s;
}

std::string FloatToString(float value) { return DoubleToString(static_cast<double>(value)); }

std::u16string FloatToWString(float value) { return AsciiToWide(FloatToString(value)); }

namespace {

template <typename Char>
bool IsCSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
bool ReadDecimalImpl(std::basic_string_view<Char> text, int32_t* out) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  bool anyDigit = false;
  bool tooLarge = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    anyDigit = true;
    if (!tooLarge) {
      value = value * 10 + (text[i] - '0');
      // A magnitude of exactly 2^31 must pass here, because "-2147483648" is valid. Once the flag
      // is set the sum stops growing, so a long run of digits cannot overflow 64 bits.
      if (value > int64_t{1} << 31) tooLarge = true;
    }
  }
  if (!anyDigit || tooLarge) return false;
  if (negative) value = -value;
  // Refuses "2147483648" without a minus sign; the negated value has already become the lowest
  // int32_t and passes.
  if (value > std::numeric_limits<int32_t>::max()) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ReadDecimalInt32(std::u16string_view text, int32_t* out) { return ReadDecimalImpl(text, out); }
bool ReadDecimalInt32(std::string_view text, int32_t* out) { return ReadDecimalImpl(text, out); }

int32_t ReadPrefixedInt32Saturating(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '0') {
    const bool hexPrefix = i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
    // "0x" counts as a prefix only with a hexadecimal digit after it. Otherwise "0xg" is read as
    // octal: the "0" is taken, the "x" ends the number, and the result is 0.
    const bool hexDigitFollows =
        hexPrefix && i + 2 < text.size() &&
        ((text[i + 2] >= '0' && text[i + 2] <= '9') || (text[i + 2] >= 'a' && text[i + 2] <= 'f') ||
         (text[i + 2] >= 'A' && text[i + 2] <= 'F'));
    if (hexDigitFollows) {
      base = 16;
      i += 2;
    } else {
      // The zero itself is left to be read as a digit, so "0" gives 0, "010" gives 8 and "09"
      // stops at the 9 with 0.
      base = 8;
    }
  }
  const int64_t limit = negative ? (int64_t{1} << 31) : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else break;
    if (d >= base) break;
    // The value is at most 2^31 before this step, so even times 16 plus 15 stays far inside 64
    // bits.
    value = value * base + d;
    if (value > limit) value = limit;  // saturate, keep consuming digits
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t FloatToInt32Clamped(double value) {
  if (std::isnan(value)) return 0;
  // Both range tests must precede the cast. The two limits are exact as doubles, so what reaches
  // the cast truncates to a valid int32_t: -1.9 gives -1.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace Corvane::Base
