// Random-access byte sources for the container parsers. The parsers ask for
// bytes at an offset and get back how many there were; they never cast a
// structure over the data, so a file and a memory image go through the same
// code, and a short or hostile input can only make a read come back short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Corvane::SoundUtility {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total bytes in the source.
  virtual uint64_t Size() = 0;
  // Copies up to `count` bytes from `offset` into `out`; answers how many were
  // copied (fewer at the end, 0 beyond it or on a read error).
  virtual size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) = 0;

  // True when all `count` bytes at `offset` were there.
  bool ReadExactly(uint64_t offset, uint8_t* out, size_t count) {
    return ReadAt(offset, out, count) == count;
  }
};

// A view of bytes owned by someone else; they must outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size) : _data(data), _size(data ? size : 0) {}
  uint64_t Size() override { return _size; }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) override;

 private:
  const uint8_t* _data;
  size_t _size;
};

// An open stream owned by someone else. Reads move the stream's position;
// callers that care put it back where they need it. The source lives for one
// parse: the size is taken from the end position once and then kept.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(FILE* file) : _file(file) {}
  // 0 when the stream cannot seek.
  uint64_t Size() override;
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) override;

 private:
  FILE* _file;
  bool _sizeKnown = false;
  uint64_t _size = 0;
};

// Little-endian fields of a byte buffer.
inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace Corvane::SoundUtility
