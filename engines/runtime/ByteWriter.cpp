/*
 * Every store goes through Take, which claims the range or sets the failed flag before a byte is
 * copied, so a value is written whole or not at all. U8 and U32 share the copy in Bytes.
 */
#include "engines/runtime/ByteWriter.h"

#include <cstddef>
#include <cstring>

namespace Corvane::Engines {

ByteWriter::ByteWriter(void* data, uint64_t size)
    : _data(static_cast<uint8_t*>(data)), _size(data != nullptr ? size : 0) {}

uint8_t* ByteWriter::Take(uint64_t count) {
  if (_failed || count > _size - _position) {
    _failed = true;
    return nullptr;
  }
  uint8_t* start = _data + _position;
  _position += count;
  return start;
}

bool ByteWriter::U8(uint8_t value) { return Bytes(&value, 1); }

bool ByteWriter::U32(uint32_t value) {
  // Lowest byte first: 0x11223344 is stored as 44 33 22 11 on any host.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return Bytes(bytes, sizeof bytes);
}

bool ByteWriter::Bytes(const void* source, uint64_t count) {
  uint8_t* start = Take(count);
  if (start == nullptr) return false;
  if (count != 0) std::memcpy(start, source, static_cast<size_t>(count));
  return true;
}

}  // namespace Corvane::Engines
