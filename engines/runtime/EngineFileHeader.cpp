/*
 * Converts between the stored header and native values, and checks a whole image against its
 * header. Reading loads all the fields first and then judges them in order: length, magic, check
 * word. The image check continues with the same reader, which then stands at the first data byte,
 * and writing fills a local array before handing it on.
 */
#include "engines/runtime/EngineFileHeader.h"

#include <cstring>

namespace Corvane::Engines {

namespace {

uint32_t ByteSwap(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

}  // namespace

// For "abc" the terms are 97 + 97 = 194, (196 << 1) + 98 = 490 and (297 << 2) + 99 = 1287,
// together 1971.
uint32_t RtEngineFileChecksum(const uint8_t* bytes, uint32_t byteCount) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < byteCount; ++i) {
    const uint32_t b = bytes[i];
    // All in uint32_t: the product and the shift are kept to 32 bits, as the
    // sum is taken modulo 2^32. The shift count is i mod 16.
    sum += (((i + 1) * b) << (i & 15u)) + b;
  }
  return sum;
}

EngineFileHeaderStatus RtReadEngineFileHeader(ByteReader& reader, EngineFileHeader* out) {
  uint8_t magic[kEngineFileMagicBytes] = {};
  if (!reader.Bytes(magic, sizeof magic)) return EngineFileHeaderStatus::kTooShort;
  const uint8_t mark = reader.U8();
  reader.Skip(3);
  uint32_t checkWord = reader.U32();
  uint32_t dataSize = reader.U32();
  uint32_t checksum = reader.U32();
  // One test covers all the reads above, since a failure sticks; it comes before the magic test,
  // so a short input answers kTooShort whatever its bytes are.
  if (!reader.Ok()) return EngineFileHeaderStatus::kTooShort;
  if (std::memcmp(magic, kEngineFileMagic, kEngineFileMagicBytes) != 0) {
    return EngineFileHeaderStatus::kBadMagic;
  }
  bool swapped = false;
  // A check word that matches natively is accepted whatever the mark is. The mark counts only for
  // a swapped word, which reads as 0xAA55FEFF here.
  if (checkWord != kEngineFileCheckWord) {
    if (mark != kEngineFileSwappedMark || ByteSwap(checkWord) != kEngineFileCheckWord) {
      return EngineFileHeaderStatus::kBadCheckWord;
    }
    swapped = true;
    checkWord = ByteSwap(checkWord);
    dataSize = ByteSwap(dataSize);
    checksum = ByteSwap(checksum);
  }
  out->byteOrderMark = mark;
  out->swapped = swapped;
  out->dataSize = dataSize;
  out->checksum = checksum;
  return EngineFileHeaderStatus::kOk;
}

EngineFileHeaderStatus RtCheckEngineFileImage(const uint8_t* image, uint64_t imageBytes,
                                              bool verifyChecksum, EngineFileHeader* out) {
  ByteReader reader(image, imageBytes);
  EngineFileHeader header{};
  const EngineFileHeaderStatus status = RtReadEngineFileHeader(reader, &header);
  if (status != EngineFileHeaderStatus::kOk) return status;
  // The size is proven to fit before the checksum loop uses it. Bytes behind the data are allowed
  // and ignored.
  const uint8_t* data = reader.View(header.dataSize);
  if (data == nullptr) return EngineFileHeaderStatus::kDataBeyondImage;
  if (verifyChecksum && header.checksum != 0 &&
      RtEngineFileChecksum(data, header.dataSize) != header.checksum) {
    return EngineFileHeaderStatus::kBadChecksum;
  }
  *out = header;
  return EngineFileHeaderStatus::kOk;
}

bool RtWriteEngineFileHeader(ByteWriter& writer, uint32_t dataSize, uint32_t checksum) {
  // The fields fill the array exactly: 12 + 1 + 3 + 4 + 4 + 4 = 28. The checksum is stored as the
  // caller gives it, not computed here.
  uint8_t header[kEngineFileHeaderBytes] = {};
  ByteWriter fields(header, sizeof header);
  fields.Bytes(kEngineFileMagic, kEngineFileMagicBytes);
  fields.U8(kEngineFileLittleEndianMark);
  const uint8_t reserved[3] = {0, 0, 0};
  fields.Bytes(reserved, sizeof reserved);
  fields.U32(kEngineFileCheckWord);
  fields.U32(dataSize);
  fields.U32(checksum);
  // Built aside first, so that a writer without room gets nothing at all.
  return fields.Ok() && writer.Bytes(header, sizeof header);
}

}  // namespace Corvane::Engines
