// The writing side of ByteReader: fields stored byte by byte in
// little-endian order into a buffer of fixed size, never through a cast
// structure. A store that does not fit fails, writes nothing and makes every
// later store fail (sticky, like the reader), so a writer of a record checks
// Ok() once at the end.
//
// The writer does not own the buffer; it must outlive the writer.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

class ByteWriter {
 public:
  // `size` bytes at `data`; a null `data` is taken as an empty buffer.
  ByteWriter(void* data, uint64_t size);

  bool Ok() const { return !_failed; }
  uint64_t Position() const { return _position; }

  bool U8(uint8_t value);
  bool U32(uint32_t value);
  bool Bytes(const void* source, uint64_t count);

 private:
  uint8_t* Take(uint64_t count);

  uint8_t* _data;
  uint64_t _size;
  uint64_t _position = 0;
  bool _failed = false;
};

}  // namespace Corvane::Engines
