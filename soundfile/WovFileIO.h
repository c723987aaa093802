// WOV files and WOV images in memory: a 44-byte header followed by 70-byte
// records, each one Speex wideband frame at quality 8 (SpeexCodec.h) whose
// seven 10-byte chunks are stored in an order the writer chooses at random
// for each file. The order is carried in the header as two code words.
//
// Header (little-endian):
//   0   4  magic "WOV " (a reader checks the first three letters, any case)
//   4   2  version 1
//   6   2  reserved, 0
//   8   4  data length: bytes of records after the header
//   12  4  duration in milliseconds
//   16  4  format constant kWovFormatConstant
//   20  4  first code word: the order's first digit, coded
//   24  4  second code word: the order's other six digits, coded
//   28  9  reserved, 0
//   37  7  tag "corvane"
// A placeholder header (data length and duration 0) is written at Open and
// the real one at WriteHead.
//
// Chunk order: a permutation order[0..6] of 0..6; stored chunk k of a record
// holds chunk order[k] of the frame. Its order number N is the seven entries
// read as decimal digits, order[0] first; the high part N / 1000000 and the
// low part N % 1000000 are each coded as part^e mod m (0 stays 0) with the
// format's built-in modulus and exponents, by decimal big-integer
// arithmetic. A reader refuses a header whose words do not decode to a
// permutation, so a crafted order can never move a chunk outside its frame.
//
// Reader consistency rule: when the duration is not 0 and the data length
// equals duration * 70 / 20, both are taken as they stand; otherwise both
// are recomputed from the size (size - 44 must be a positive multiple of
// 70); when that fails too, the header is refused.
//
// The class writes its few messages to the process's standard output, as
// the SPX class does; failures that the format's own texts do not cover go
// through the logging facade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "soundfile/ByteSource.h"
#include "soundfile/SoundFileIO.h"
#include "soundfile/SpeexCodec.h"

namespace Corvane::SoundUtility {

constexpr int kWovHeaderBytes = 44;
constexpr int kWovRecordBytes = kSpeexFrameBytesAtQuality8;  // 70
constexpr int kWovChunkCount = 7;
constexpr int kWovChunkBytes = 10;
// The same in every WOV file: 0x3E80 (16000 Hz), quality 8, 0x46 (70-byte
// records).
constexpr uint32_t kWovFormatConstant = 0x3E800846u;

class WovFileIO final : public SoundFileIO {
 public:
  WovFileIO(const std::string& fileName, int mode);
  WovFileIO(const uint8_t* data, uint32_t size, int mode);
  // Calls Close.
  ~WovFileIO() override;

  // Mode 0: opens the file (or prepares the image) and makes the decoder.
  // Mode 1: chooses a new chunk order, creates the file, writes the
  // placeholder header and makes the encoder.
  bool Open() override;
  // Releases the codec, then closes the file; true for an object on memory.
  bool Close() override;
  // Checks the header and reads the chunk order back; true when the
  // duration is at least 100 ms.
  bool ReadHead(int* timeLen) override;
  // Rewrites the header with the data length and duration written so far.
  bool WriteHead(int* timeLen) override;
  // Whole 640-byte frames only; needs a header accepted by ReadHead.
  bool ReadData(uint8_t* buffer, int* len) override;
  bool ReadDataEx(uint8_t* buffer, int* len, float* progress) override;
  // Encodes whole 640-byte blocks (a remainder is dropped) into records in
  // this file's chunk order. Only records written whole are counted; a
  // failed write answers false.
  bool WriteData(const uint8_t* data, int len) override;
  // Offsets from the start of the records, whole 70-byte records: the start
  // rounded down, the end rounded up.
  bool SetRange(float begin, float end) override;
  // An image of this object's header (its chunk order) whose body is the
  // `len` bytes of PCM encoded as records, as WriteData makes them: whole
  // 640-byte blocks, data length blocks * 70, duration blocks * 20 ms.
  // Needs a header accepted by ReadHead.
  bool BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) override;

  const int32_t* Order() const { return _order; }
  const uint8_t* Header() const { return _header; }

  // Shuffles the order in place with a generator of its own, seeded afresh
  // from the system's entropy on every call.
  static void ShuffleCode(int32_t order[kWovChunkCount]);
  // The two code words of order number N (at most 9999999). Throws a
  // big-integer error text (const char*) when memory runs out.
  static void EncodeCode(uint32_t orderNumber, uint32_t* outFirst, uint32_t* outSecond);
  // The order number of two code words, in 64 bits: words that no writer
  // made decode to any value below 2^32 * 10^6 + 2^32. Throws as EncodeCode.
  static uint64_t DecodeCode(uint32_t first, uint32_t second);
  // Spreads N's seven decimal digits into the order, order[0] the most
  // significant. True when N has at most seven digits and they are a
  // permutation of 0..6; the order is left alone otherwise.
  static bool SetCodeDigits(uint64_t orderNumber, int32_t order[kWovChunkCount]);
  // The order number of a permutation.
  static uint32_t OrderNumber(const int32_t order[kWovChunkCount]);
  static bool IsPermutation(const int32_t order[kWovChunkCount]);

  // The header test of an image: more than 44 bytes, magic, version and
  // format constant, then the consistency rule; the accepted header, with
  // recomputed fields where the rule recomputed them, goes to `out`.
  static bool ParseHead(const uint8_t* data, size_t size, uint8_t* outHeader44);
  // The same on this object's open file, whose size is taken from its end.
  bool ParseHead(uint8_t* outHeader44);

 private:
  static bool CheckHeader(ByteSource& source, uint8_t* outHeader44);
  bool WriteHeaderBlock();
  void FillPlaceholderHeader(uint32_t first, uint32_t second);
  void Scramble(const uint8_t* frame, uint8_t* outRecord) const;
  void Unscramble(const uint8_t* record, uint8_t* outFrame) const;
  uint32_t RecordBytes() const;  // data length from the accepted header

  SpeexCodec _codec;
  bool _opened = false;
  uint8_t _header[kWovHeaderBytes] = {};
  int32_t _order[kWovChunkCount] = {0, 1, 2, 3, 4, 5, 6};
  bool _headerAccepted = false;
  uint32_t _imageSize = 0;  // bytes of the memory image; 0 for a file
};

}  // namespace Corvane::SoundUtility
