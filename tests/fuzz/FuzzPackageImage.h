#pragma once
// A fuzz input as the file behind an engine resource record: the read
// callback hands out the bytes asked for, or fails for a range that is not
// all inside the input.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzimage {

struct Image {
  const uint8_t* bytes;
  size_t size;
};

// The resource record's read callback over an Image: -1 on success, 0 for
// a range outside the bytes.
inline int32_t ReadImage(void* file, void* buffer, int32_t offset, uint32_t count) {
  const auto* image = static_cast<const Image*>(file);
  if (offset < 0 || uint64_t(offset) + count > image->size) return 0;
  if (count != 0) std::memcpy(buffer, image->bytes + offset, count);
  return -1;
}

}  // namespace fuzzimage
