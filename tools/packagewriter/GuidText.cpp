#include "tools/packagewriter/GuidText.h"

#include <cstdint>

namespace Corvane::Tools {

namespace {

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hex digits at `at`; false when one is not a digit.
bool Hex(const std::string& text, size_t at, size_t digits, uint64_t* out) {
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int32_t d = HexDigit(text[at + i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  *out = value;
  return true;
}

}  // namespace

std::optional<Evaluation::YatGuid> GuidFromText(const std::string& text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  Evaluation::YatGuid guid{};
  uint64_t d1 = 0, d2 = 0, d3 = 0, d4a = 0, d4b = 0;
  if (!Hex(text, 1, 8, &d1) || !Hex(text, 10, 4, &d2) || !Hex(text, 15, 4, &d3) || !Hex(text, 20, 4, &d4a) ||
      !Hex(text, 25, 12, &d4b)) {
    return std::nullopt;
  }
  guid.Data1 = static_cast<uint32_t>(d1);
  guid.Data2 = static_cast<uint16_t>(d2);
  guid.Data3 = static_cast<uint16_t>(d3);
  // Data4 keeps the text's byte order: the two bytes of the fourth group,
  // then the six of the last.
  guid.Data4[0] = static_cast<uint8_t>(d4a >> 8);
  guid.Data4[1] = static_cast<uint8_t>(d4a);
  for (int32_t i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<uint8_t>(d4b >> (8 * (5 - i)));
  return guid;
}

Evaluation::YatGuid Guid(const std::string& text) {
  return GuidFromText(text).value_or(Evaluation::YatGuid{});
}

}  // namespace Corvane::Tools
