/*
 * Turns parameter texts into numbers and callback addresses, and addresses back into text, without
 * throwing on malformed input: what cannot be read becomes 0.
 */
#include "api/ParamText.h"

#include <limits>

#include "base/NumberText.h"

namespace Corvane::SoundUtility {

namespace {

bool IsStreamSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

bool IsAllDigits(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

int32_t WStringToInt(std::u16string_view text) {
  int32_t value = 0;
  return Base::ReadDecimalInt32(text, &value) ? value : 0;
}

uintptr_t ReadCallbackAddress(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsStreamSpace(text[i])) ++i;
  // Only a plus is skipped. In "-5" the digit loop stops at the minus at once, so the value stays
  // 0.
  if (i < text.size() && text[i] == u'+') ++i;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - u'0');
    // Tested before multiplying, so the value cannot wrap. After 1844674407370955161 a further 5
    // still fits and gives the maximum, while a 6 lowers the bound to 1844674407370955160 and the
    // text gives 0.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  static_assert(sizeof(uintptr_t) == sizeof(uint64_t), "addresses are 64-bit on this platform");
  return static_cast<uintptr_t>(value);
}

std::u16string CallbackAddressText(uintptr_t address) {
  if (address == 0) return u"0";
  std::u16string digits;
  uint64_t value = address;
  while (value != 0) {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  }
  return digits;
}

}  // namespace Corvane::SoundUtility
