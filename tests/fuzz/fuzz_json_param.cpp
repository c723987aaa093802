// Parses arbitrary UTF-16 text as a parameter set and prints it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/JsonParam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  // Low byte first: 41 00 becomes 'A'. An odd last byte is dropped, and unpaired surrogates are
  // passed on as they are.
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  Corvane::Base::JsonParam param(text);
  std::u16string printed = param.ToText();
  // The printed text must be parseable without a crash; the two sets are not compared.
  Corvane::Base::JsonParam again(printed);
  for (const std::u16string& key : param.KeyOrder()) {
    (void)param.GetInt(key);
    (void)param.GetString(key);
  }
  (void)again.ToText();
  return 0;
}
