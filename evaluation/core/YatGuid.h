// The 16-byte key of a resource section. In a package it is stored field by
// field, little-endian: Data1 (4 bytes), Data2 and Data3 (2 bytes each),
// then the 8 bytes of Data4 as they are. {BC4B0B29-7714-4B48-A035-...}
// is therefore stored as 29 0B 4B BC 14 77 48 4B A0 35 ...
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

struct YatGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

constexpr uint32_t kYatGuidBytes = 16;

}  // namespace Corvane::Evaluation
