// An engine resource over package bytes held in memory: its read callback
// copies from the bytes the caller keeps alive, and shares nothing
// mutable, so instances on several threads may read one package at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "evaluation/core/YatCore.h"

namespace Corvane::Tools {

struct PackageBytes {
  const std::vector<uint8_t>* bytes;

  // The engine's read: -1 for the whole range, 0 for one outside the bytes.
  static int32_t Read(void* file, void* buffer, int32_t offset, uint32_t count) {
    const std::vector<uint8_t>& b = *static_cast<PackageBytes*>(file)->bytes;
    if (offset < 0 || uint64_t(offset) + count > b.size()) return 0;
    if (count != 0) std::memcpy(buffer, b.data() + offset, count);
    return -1;
  }

  Evaluation::OrvuResource Resource() {
    Evaluation::OrvuResource r{};
    r.hFile = this;
    r.pfnRead = &Read;
    return r;
  }
};

}  // namespace Corvane::Tools
