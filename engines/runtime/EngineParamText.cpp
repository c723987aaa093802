#include "engines/runtime/EngineParamText.h"

namespace Corvane::Engines {

int32_t RtParseParamList(const char* text, ParamItem* items, int32_t capacity, int32_t* count) {
  if (text == nullptr) return kRtParamNullText;
  if (count == nullptr) return kRtParamBeyondBounds;
  if (items == nullptr || capacity < 0) capacity = 0;

  int32_t itemCount = 0;
  bool inKey = true;
  // Characters of the current key or value so far. Key characters are only
  // stored while the item fits the array: text after the last value that has
  // no '=' makes no item and is not refused, however long.
  int32_t keyChars = 0;
  int32_t valueChars = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    const char c = *at;
    if (c == ' ') continue;
    if (inKey) {
      if (c == '=') {
        if (itemCount >= capacity || keyChars > kParamKeyChars) return kRtParamBeyondBounds;
        items[itemCount].key[keyChars] = '\0';
        inKey = false;
        valueChars = 0;
        continue;
      }
      if (itemCount < capacity && keyChars < kParamKeyChars) items[itemCount].key[keyChars] = c;
      if (keyChars <= kParamKeyChars) ++keyChars;
      continue;
    }
    if (c == ',') {
      items[itemCount].value[valueChars] = '\0';
      ++itemCount;
      inKey = true;
      keyChars = 0;
      continue;
    }
    if (valueChars >= kParamValueChars) return kRtParamBeyondBounds;
    items[itemCount].value[valueChars++] = c;
  }
  if (!inKey) {
    items[itemCount].value[valueChars] = '\0';
    ++itemCount;
  }
  *count = itemCount;
  return 0;
}

int32_t RtParseInt(const char* text, int32_t* value) {
  if (text == nullptr || value == nullptr) return 3;
  const char* at = text;
  const bool negative = *at == '-';
  if (negative) ++at;
  // The magnitude in 64 bits, stopped as soon as it leaves the 32-bit range
  // (2^31 is allowed for a negative number).
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t magnitude = 0;
  for (; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return 3;
    magnitude = magnitude * 10 + (*at - '0');
    if (magnitude > limit) return 3;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 0;
}

int32_t RtIntToStr(int32_t value, char* buffer) {
  // The magnitude in unsigned 32 bits, so that INT32_MIN is written too.
  uint32_t rest = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char reversed[10];
  int32_t digits = 0;
  do {
    reversed[digits++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (int32_t i = 0; i < digits; ++i) buffer[i] = reversed[digits - 1 - i];
  return digits;
}

int32_t RtStrCmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<signed char>(*a);
    const auto y = static_cast<signed char>(*b);
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
}

}  // namespace Corvane::Engines
