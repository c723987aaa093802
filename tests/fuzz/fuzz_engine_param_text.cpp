// Splits arbitrary text as an engine parameter text into an array of exactly
// the capacity named by the first byte (so that a write past the array is a
// heap overflow), then reads every value as an integer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/runtime/EngineParamText.h"

using namespace Corvane::Engines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t capacity = data[0] % 40;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // up to the first NUL, as a C text
  std::vector<ParamItem> items(static_cast<size_t>(capacity));
  int32_t count = -1;
  const int32_t result = RtParseParamList(text.c_str(), items.data(), capacity, &count);
  if (result != 0) {
    if (result != 3 || count != -1) __builtin_trap();
    return 0;
  }
  if (count < 0 || count > capacity) __builtin_trap();
  for (int32_t i = 0; i < count; ++i) {
    const ParamItem& item = items[static_cast<size_t>(i)];
    if (std::strlen(item.key) > 31 || std::strlen(item.value) > 299) __builtin_trap();
    if (std::strchr(item.key, ' ') != nullptr || std::strchr(item.value, ',') != nullptr) __builtin_trap();
    int32_t value = 0;
    if (RtParseInt(item.value, &value) == 0) {
      char digits[16];
      const int32_t written = RtIntToStr(value, digits);
      if (written < 1 || written > 10) __builtin_trap();
    }
    (void)RtStrCmp(item.key, item.value);
  }
  return 0;
}
