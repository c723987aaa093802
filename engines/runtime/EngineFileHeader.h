// The 28-byte header in front of every engine data file and mapped image,
// shared by all engines of this library (the evaluation engine's session
// file uses it too):
//
//   offset size
//    0     12   magic, the ASCII bytes "Teloran File" (no terminator)
//   12      1   byte-order mark of the writer: 0xFF little-endian (the only
//               value written here); 0 marks byte-swapped 32-bit fields
//   13      3   reserved; written as 0, never read
//   16      4   check word 0xFFFE55AA in the writer's byte order
//   20      4   data size: bytes that follow the header
//   24      4   checksum of those bytes; 0 = none given
//
// The header is read and written field by field (ByteReader, ByteWriter).
#pragma once

#include <cstdint>

#include "engines/runtime/ByteReader.h"
#include "engines/runtime/ByteWriter.h"

namespace Corvane::Engines {

constexpr uint32_t kEngineFileHeaderBytes = 28;
constexpr char kEngineFileMagic[] = "Teloran File";
constexpr uint32_t kEngineFileMagicBytes = 12;
static_assert(sizeof kEngineFileMagic == kEngineFileMagicBytes + 1, "12 magic bytes");
constexpr uint8_t kEngineFileLittleEndianMark = 0xFF;
constexpr uint8_t kEngineFileSwappedMark = 0;
constexpr uint32_t kEngineFileCheckWord = 0xFFFE55AAu;

struct EngineFileHeader {
  // Byte 12 as found.
  uint8_t byteOrderMark;
  // True when the three 32-bit fields were byte-swapped to be read.
  bool swapped;
  uint32_t dataSize;
  uint32_t checksum;
};

enum class EngineFileHeaderStatus : int32_t {
  kOk = 0,
  // Fewer than 28 bytes.
  kTooShort,
  kBadMagic,
  // The check word reads 0xFFFE55AA neither natively nor, with byte 12 = 0,
  // swapped.
  kBadCheckWord,
  // The data size reaches beyond the bytes of the image.
  kDataBeyondImage,
  // A non-zero checksum that the data do not match (when it is verified).
  kBadChecksum,
};

// The checksum of `byteCount` bytes: the sum, modulo 2^32, over i from 0 of
// (((i + 1) * b_i) << (i mod 16)) kept to 32 bits, plus b_i. "abc" gives
// 1971.
uint32_t RtEngineFileChecksum(const uint8_t* bytes, uint32_t byteCount);

// Reads a header at the reader's position (28 bytes) and applies the
// byte-order rules. On kOk `*out` holds the native values; otherwise `*out`
// is not written. The reader moves past what it read.
EngineFileHeaderStatus RtReadEngineFileHeader(ByteReader& reader, EngineFileHeader* out);

// A whole image in memory: the header, then a data size that must fit in
// the bytes behind it, then (when `verifyChecksum` and the checksum is not 0)
// the checksum over those bytes.
EngineFileHeaderStatus RtCheckEngineFileImage(const uint8_t* image, uint64_t imageBytes,
                                              bool verifyChecksum, EngineFileHeader* out);

// Writes a little-endian header (mark 0xFF, reserved bytes 0). False when the
// writer has no 28 bytes left.
bool RtWriteEngineFileHeader(ByteWriter& writer, uint32_t dataSize, uint32_t checksum);

}  // namespace Corvane::Engines
