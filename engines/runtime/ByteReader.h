// A bounded little-endian reader over bytes that come from outside the
// engines: model images, resource packages, grammars and session files.
//
// The reader never casts a structure over the data. Every field is loaded
// byte by byte (through memcpy) and assembled in little-endian order, so the
// result does not depend on the host's byte order or on the alignment of the
// image. Offsets and lengths are checked in 64 bits against the size given at
// construction; a read that does not fit fails.
//
// Failure is sticky: the first read that does not fit sets the failed flag,
// returns 0 (or false, or null) and leaves the position where it was; every
// later read fails too. A parser can therefore read a whole record and check
// Ok() once at the end, and a short or hostile image can only make it fail.
//
// The reader does not own the bytes; they must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane::Engines {

class ByteReader {
 public:
  // `size` bytes at `data`; a null `data` is taken as an empty image.
  ByteReader(const void* data, uint64_t size);

  bool Ok() const { return !_failed; }
  uint64_t Size() const { return _size; }
  uint64_t Position() const { return _position; }
  // Bytes from the position to the end; 0 after a failure.
  uint64_t Remaining() const { return _failed ? 0 : _size - _position; }

  uint8_t U8();
  int8_t I8();
  uint16_t U16();
  int16_t I16();
  uint32_t U32();
  int32_t I32();
  // An IEEE-754 single read from its 32 little-endian bits.
  float F32();

  // Copies `count` bytes to `out`.
  bool Bytes(void* out, uint64_t count);
  // Points at `count` bytes in place and moves past them; null on failure.
  // The pointer lives as long as the image.
  const uint8_t* View(uint64_t count);
  bool Skip(uint64_t count);
  // Moves to an absolute offset, at most Size().
  bool Seek(uint64_t offset);
  // A reader over `length` bytes at absolute `offset` of this image, with its
  // own position and flag; a range that does not fit gives a failed reader
  // (and fails this one too).
  ByteReader Sub(uint64_t offset, uint64_t length);

 private:
  // Consumes `count` bytes and returns where they start, or null (and the
  // failed flag) when they do not fit.
  const uint8_t* Take(uint64_t count);

  const uint8_t* _data;
  uint64_t _size;
  uint64_t _position = 0;
  bool _failed = false;
};

}  // namespace Corvane::Engines
