/*
 * Reads that consume bytes all end in Take, which checks the bound and moves the position. The
 * unsigned reads copy into a local array through Bytes and assemble the value there; the signed
 * and float reads convert that result. Seek and Sub check their own ranges, and nothing here
 * clears the failed flag once it is set.
 */
#include "engines/runtime/ByteReader.h"

#include <cstring>

namespace Corvane::Engines {

namespace {

// Little-endian assembly of loaded bytes; independent of the host's order.
uint32_t Assemble(const uint8_t* bytes, int32_t count) {
  // Runs from the last byte down: bytes 34 12 (hex) give 0x12, then 0x1234.
  uint32_t value = 0;
  for (int32_t i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

ByteReader::ByteReader(const void* data, uint64_t size)
    : _data(static_cast<const uint8_t*>(data)), _size(data != nullptr ? size : 0) {}

const uint8_t* ByteReader::Take(uint64_t count) {
  // _position <= _size always holds, so the subtraction cannot wrap.
  if (_failed || count > _size - _position) {
    _failed = true;
    return nullptr;
  }
  const uint8_t* start = _data + _position;
  _position += count;
  return start;
}

uint8_t ByteReader::U8() {
  uint8_t bytes[1] = {0};
  if (!Bytes(bytes, 1)) return 0;
  return bytes[0];
}

int8_t ByteReader::I8() { return static_cast<int8_t>(U8()); }

uint16_t ByteReader::U16() {
  uint8_t bytes[2] = {0, 0};
  if (!Bytes(bytes, 2)) return 0;
  return static_cast<uint16_t>(Assemble(bytes, 2));
}

int16_t ByteReader::I16() { return static_cast<int16_t>(U16()); }

uint32_t ByteReader::U32() {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (!Bytes(bytes, 4)) return 0;
  return Assemble(bytes, 4);
}

int32_t ByteReader::I32() { return static_cast<int32_t>(U32()); }

float ByteReader::F32() {
  uint32_t bits = U32();
  float value;
  static_assert(sizeof value == sizeof bits, "float must be 32 bits");
  // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool ByteReader::Bytes(void* out, uint64_t count) {
  const uint8_t* start = Take(count);
  if (start == nullptr) return false;
  if (count != 0) std::memcpy(out, start, static_cast<size_t>(count));
  return true;
}

const uint8_t* ByteReader::View(uint64_t count) { return Take(count); }

bool ByteReader::Skip(uint64_t count) { return Take(count) != nullptr; }

// An offset equal to the size is accepted: it is the end, with nothing left to read.
bool ByteReader::Seek(uint64_t offset) {
  if (_failed || offset > _size) {
    _failed = true;
    return false;
  }
  _position = offset;
  return true;
}

ByteReader ByteReader::Sub(uint64_t offset, uint64_t length) {
  // The offset is tested first, so the subtraction after it cannot wrap. It counts from the start
  // of the image, and this reader's position stays put.
  if (_failed || offset > _size || length > _size - offset) {
    _failed = true;
    ByteReader empty(nullptr, 0);
    // Without the flag, an empty reader would still answer Ok() until its first read.
    empty._failed = true;
    return empty;
  }
  return ByteReader(_data + offset, length);
}

}  // namespace Corvane::Engines
