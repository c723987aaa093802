/*
 * Reads and writes speech as a 44-byte header followed by Speex frames whose ten-byte chunks are
 * reordered by a permutation kept in the header. Writing runs Open, WriteData as often as needed,
 * WriteHead, then Close; Open leaves zero length and duration in the header until WriteHead fills
 * them in. Reading runs Open, ReadHead, then ReadData or SetRange, and ReadHead must accept the
 * header before either will work. Both directions share _order, _dataSize (header included) and
 * _durationMs, while _position counts record bytes without the header.
 */
#include "soundfile/WovFileIO.h"

#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include "base/LogFacade.h"
#include "soundfile/BigInt.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_WAN;
using Base::LogStream;

namespace {

// The chunk-order code: m = 65521 * 65519, e * d = 1 modulo the Carmichael
// function of m, so (p^e)^d = p mod m for every part p below m; the parts
// reach 666666 at most.
constexpr uint32_t kCodeModulus = 4292870399u;
constexpr uint32_t kEncodeExponent = 65537u;
constexpr uint32_t kDecodeExponent = 1475213633u;

constexpr uint32_t kPartSplit = 1000000u;
constexpr uint64_t kLargestOrderNumber = 9999999u;
// A full batch is 64 * 70 = 4480 bytes, handed to the file in one fwrite.
constexpr int kFramesPerBatch = 64;
// _dataSize is a 32-bit count of header plus records, so neither reading nor writing may go past
// this.
constexpr uint32_t kMaxContainerBytes = 0xFFFFFFFFu;

constexpr char kMagic[] = "WOV ";
constexpr char kTag[] = "corvane";
constexpr int kTagOffset = 37;
constexpr int kVersion = 1;

// The format's texts go to the process's standard output, one per line.
void PrintLine(const char* text) {
  // The flush brings each line out at once even when standard output is a pipe or a file, where it
  // would otherwise wait in the buffer.
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

constexpr char kOpenFailure[] = "WaveFileIO::WaveFileIO Open input file failure(fp==NULL)!";

// base^exponent mod the format's modulus, through the decimal text.
uint32_t CodePower(uint32_t base, uint32_t exponent) {
  // PowMod takes the base in value and leaves the result there too, which is why value is what
  // gets turned into text.
  BigInt value(base);
  BigInt(exponent).PowMod(value, BigInt(kCodeModulus));
  return TextToUInt32(BigInt::ToString(value));
}

uint32_t SeedFromSystem() {
  try {
    // Both making a random_device and drawing from it may throw, so both stand inside the try.
    std::random_device device;
    return device();
  } catch (...) {
    // No entropy source: the clock's finest count still differs between
    // two files made in the same second.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The upper half of the tick count is folded into the lower, so that the cast to 32 bits does
    // not simply discard it.
    return static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
  }
}

}  // namespace

WovFileIO::WovFileIO(const std::string& fileName, int mode) : SoundFileIO(fileName, mode) {}

// _imageSize keeps the real size of the image, because ReadHead later overwrites _dataSize with
// what the header claims. ReadData checks its copies against the real one.
WovFileIO::WovFileIO(const uint8_t* data, uint32_t size, int mode)
    : SoundFileIO(data, size, mode), _imageSize(_dataSize) {}

WovFileIO::~WovFileIO() { Close(); }

void WovFileIO::ShuffleCode(int32_t order[kWovChunkCount]) {
  std::mt19937 generator(SeedFromSystem());
  for (int i = 0; i < kWovChunkCount; ++i) {
    // Position i is swapped with a place from i to 6, itself included, so each of the 5040 orders
    // comes from exactly one series of picks. Drawing from 0 to 6 every time would favour some
    // orders. Since entries are only swapped, a permutation stays one.
    std::uniform_int_distribution<int> pick(i, kWovChunkCount - 1);
    const int j = pick(generator);
    if (j != i) {
      const int32_t t = order[i];
      order[i] = order[j];
      order[j] = t;
    }
  }
}

void WovFileIO::EncodeCode(uint32_t orderNumber, uint32_t* outFirst, uint32_t* outSecond) {
  // Order 3,0,1,2,4,5,6 has the number 3012456, which splits into 3 and 12456. An order starting
  // with 0, such as 0123456, has the high part 0, and its first word is then 0 as well.
  const uint32_t high = orderNumber / kPartSplit;
  const uint32_t low = orderNumber % kPartSplit;
  const uint32_t first = high != 0 ? CodePower(high, kEncodeExponent) : 0;
  const uint32_t second = low != 0 ? CodePower(low, kEncodeExponent) : 0;
  if (outFirst != nullptr) *outFirst = first;
  if (outSecond != nullptr) *outSecond = second;
}

uint64_t WovFileIO::DecodeCode(uint32_t first, uint32_t second) {
  const uint64_t high = first != 0 ? CodePower(first, kDecodeExponent) : 0;
  const uint64_t low = second != 0 ? CodePower(second, kDecodeExponent) : 0;
  // The high part has to be 64 bits wide here: a word not made by EncodeCode can decode to
  // billions, and times 1000000 that would wrap in 32 bits and might pass for a valid order
  // number.
  return high * kPartSplit + low;
}

bool WovFileIO::IsPermutation(const int32_t order[kWovChunkCount]) {
  bool seen[kWovChunkCount] = {};
  for (int k = 0; k < kWovChunkCount; ++k) {
    // The range test comes first because the entry is then used as an index into seen. Seven
    // entries in 0..6 without a repeat must cover all seven values.
    if (order[k] < 0 || order[k] >= kWovChunkCount || seen[order[k]]) return false;
    seen[order[k]] = true;
  }
  return true;
}

bool WovFileIO::SetCodeDigits(uint64_t orderNumber, int32_t order[kWovChunkCount]) {
  // Without this limit the loop would drop the digits above the seventh, and a number such as
  // 10123456 would pass as 0123456.
  if (orderNumber > kLargestOrderNumber) return false;
  int32_t digits[kWovChunkCount];
  // Filling from the last digit backwards restores leading zeros: 123456 becomes 0,1,2,3,4,5,6.
  for (int k = kWovChunkCount - 1; k >= 0; --k) {
    digits[k] = static_cast<int32_t>(orderNumber % 10);
    orderNumber /= 10;
  }
  if (!IsPermutation(digits)) return false;
  // The digits are copied only after the check, so a refused number leaves the caller's order as
  // it was.
  std::memcpy(order, digits, sizeof digits);
  return true;
}

uint32_t WovFileIO::OrderNumber(const int32_t order[kWovChunkCount]) {
  uint32_t n = 0;
  for (int k = 0; k < kWovChunkCount; ++k) n = n * 10 + static_cast<uint32_t>(order[k]);
  return n;
}

void WovFileIO::Scramble(const uint8_t* frame, uint8_t* outRecord) const {
  for (int k = 0; k < kWovChunkCount; ++k) {
    // With _order[0] = 2, bytes 20..29 of the frame become bytes 0..9 of the record. The two
    // buffers must not overlap.
    std::memcpy(outRecord + kWovChunkBytes * k, frame + kWovChunkBytes * _order[k], kWovChunkBytes);
  }
}

void WovFileIO::Unscramble(const uint8_t* record, uint8_t* outFrame) const {
  for (int k = 0; k < kWovChunkCount; ++k) {
    // The exact inverse of Scramble: with _order[0] = 2, bytes 0..9 of the record go back to
    // 20..29 of the frame. The whole frame is filled only because _order is a permutation.
    std::memcpy(outFrame + kWovChunkBytes * _order[k], record + kWovChunkBytes * k, kWovChunkBytes);
  }
}

// The subtraction is unsigned and would wrap for a _dataSize below 44, so callers test
// _headerAccepted first.
uint32_t WovFileIO::RecordBytes() const { return _dataSize - kWovHeaderBytes; }

bool WovFileIO::CheckHeader(ByteSource& source, uint8_t* outHeader44) {
  uint8_t header[kWovHeaderBytes];
  if (!source.ReadExactly(0, header, sizeof header)) return false;
  for (int i = 0; i < 3; ++i) {
    uint8_t c = header[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c != static_cast<uint8_t>(kMagic[i])) return false;
  }
  if (LoadLE16(header + 4) != kVersion || LoadLE32(header + 16) != kWovFormatConstant) return false;

  // A duration of 1000 ms agrees with a length of 1000 * 70 / 20 = 3500 bytes. In that case the
  // real size is not consulted, so the length may promise more records than are present; ReadData
  // has its own checks for the end.
  const uint32_t dataLength = LoadLE32(header + 8);
  const uint32_t durationMs = LoadLE32(header + 12);
  // Computed in 64 bits: a crafted duration must not wrap into agreement.
  const bool consistent = durationMs != 0 &&
                          static_cast<uint64_t>(durationMs) * kWovRecordBytes / kSpeexFrameMs == dataLength &&
                          dataLength <= kMaxContainerBytes - kWovHeaderBytes;
  if (!consistent) {
    // The zero duration of the placeholder header leads here, so a recording that never got its
    // WriteHead can still be read. A size of 7044 gives a body of 7000 bytes, which is 100 records
    // or 2000 ms.
    const uint64_t size = source.Size();
    if (size <= static_cast<uint64_t>(kWovHeaderBytes)) return false;
    const uint64_t body = size - kWovHeaderBytes;
    if (body % kWovRecordBytes != 0 || body > kMaxContainerBytes - kWovHeaderBytes) return false;
    StoreLE32(header + 8, static_cast<uint32_t>(body));
    StoreLE32(header + 12, static_cast<uint32_t>(body / kWovRecordBytes * kSpeexFrameMs));
  }
  // The caller's buffer is filled only on success, and with the recomputed fields rather than the
  // stored ones.
  std::memcpy(outHeader44, header, sizeof header);
  return true;
}

bool WovFileIO::ParseHead(const uint8_t* data, size_t size, uint8_t* outHeader44) {
  if (data == nullptr || size <= static_cast<size_t>(kWovHeaderBytes)) {
    PrintLine("WovFileIO::ParseHead data is too short!");
    return false;
  }
  if (outHeader44 == nullptr) return false;
  MemoryByteSource source(data, size);
  return CheckHeader(source, outHeader44);
}

bool WovFileIO::ParseHead(uint8_t* outHeader44) {
  if (_pFile == nullptr || outHeader44 == nullptr) return false;
  FileByteSource source(_pFile);
  if (source.Size() < static_cast<uint64_t>(kWovHeaderBytes)) {
    PrintLine("WovFileIO::ParseHead File is too short!");
    return false;
  }
  return CheckHeader(source, outHeader44);
}

void WovFileIO::FillPlaceholderHeader(uint32_t first, uint32_t second) {
  // The zeros matter: length and duration stay 0 until WriteHead, and the reserved bytes are never
  // set otherwise.
  std::memset(_header, 0, sizeof _header);
  std::memcpy(_header, kMagic, 4);
  StoreLE16(_header + 4, kVersion);
  StoreLE32(_header + 16, kWovFormatConstant);
  StoreLE32(_header + 20, first);
  StoreLE32(_header + 24, second);
  // Seven bytes from offset 37 end exactly at byte 44, so the text's terminating zero has no room
  // and is not copied.
  std::memcpy(_header + kTagOffset, kTag, 7);
}

bool WovFileIO::WriteHeaderBlock() {
  if (_pFile == nullptr) return false;
  if (::fseeko(_pFile, 0, SEEK_SET) != 0) return false;
  // The results are combined only at the return, so the flush and the seek to the end take place
  // even after a failed write.
  const bool written = std::fwrite(_header, 1, sizeof _header, _pFile) == sizeof _header;
  const bool flushed = std::fflush(_pFile) == 0;
  // Back to the end, so that nothing written later lands on a record.
  const bool atEnd = ::fseeko(_pFile, 0, SEEK_END) == 0;
  return written && flushed && atEnd;
}

bool WovFileIO::Open() {
  _opened = false;
  bool ok = false;
  if (_mode == 0) {
    if (!IsOnMemory()) _pFile = OpenReadFile();
    const bool haveSource = _pFile != nullptr || (IsOnMemory() && _imageSize > 0);
    ok = haveSource && _codec.OpenDecoder();
  } else if (_mode == 1) {
    // The shuffle only swaps entries, so it has to start from a valid permutation. The order must
    // be settled before EncodeCode puts it in the header, and must not change afterwards, since
    // WriteData scrambles by it.
    for (int k = 0; k < kWovChunkCount; ++k) _order[k] = k;
    ShuffleCode(_order);
    _pFile = OpenWriteFile();
    if (_pFile != nullptr && _codec.OpenEncoder()) {
      // Every record goes to the file in one system call, so a failed
      // write tells exactly which records reached it.
      std::setvbuf(_pFile, nullptr, _IONBF, 0);
      try {
        uint32_t first = 0;
        uint32_t second = 0;
        EncodeCode(OrderNumber(_order), &first, &second);
        FillPlaceholderHeader(first, second);
        _dataSize = 0;
        _durationMs = 0;
        ok = WriteHeaderBlock();
        // Set only once the header is in the file; WriteHead refuses to run while _dataSize is
        // below 44.
        if (ok) _dataSize = kWovHeaderBytes;
      } catch (const char* text) {
        LogStream(LOG_LVL_ERR) << "WovFileIO::Open - " << text;
      } catch (const std::bad_alloc&) {
        LogStream(LOG_LVL_ERR) << "WovFileIO::Open - out of memory";
      }
    }
  }
  // Any mode other than 0 or 1 ends here too. Whatever was already opened stays held until Close
  // or the destructor, which release it whether or not _opened is set.
  if (!ok) {
    PrintLine(kOpenFailure);
    return false;
  }
  _opened = true;
  return true;
}

bool WovFileIO::Close() {
  _codec.Close();
  _opened = false;
  if (IsOnMemory()) return true;
  // A second Close on a file object answers false, as there is no file left to close.
  if (_pFile == nullptr) return false;
  const bool ok = std::fclose(_pFile) == 0;
  _pFile = nullptr;
  return ok;
}

// The time is given in tenths of a second, rounded down: 1250 ms gives 12.
bool WovFileIO::ReadHead(int* timeLen) {
  if (!_opened || _mode != 0 || timeLen == nullptr) return false;
  // With a duration already known the header is not parsed again, so a repeated call does not move
  // the file back to the first record in the middle of reading.
  if (_durationMs != 0) {
    *timeLen = _durationMs / 100;
    return true;
  }
  uint8_t header[kWovHeaderBytes];
  bool accepted;
  // Wherever parsing leaves the file position, the file branch then moves it to the first record,
  // because ReadData reads on from the current position.
  if (IsOnMemory()) {
    accepted = ParseHead(_pData.get(), _imageSize, header);
  } else {
    accepted = ParseHead(header);
    ::fseeko(_pFile, kWovHeaderBytes, SEEK_SET);
  }
  if (accepted) {
    try {
      const uint64_t orderNumber = DecodeCode(LoadLE32(header + 20), LoadLE32(header + 24));
      if (!SetCodeDigits(orderNumber, _order)) {
        LogStream(LOG_LVL_ERR) << "WovFileIO::ReadHead - the chunk order is not a permutation of 0..6";
        accepted = false;
      }
    } catch (const char* text) {
      LogStream(LOG_LVL_ERR) << "WovFileIO::ReadHead - " << text;
      accepted = false;
    } catch (const std::bad_alloc&) {
      LogStream(LOG_LVL_ERR) << "WovFileIO::ReadHead - out of memory";
      accepted = false;
    }
  }
  // The object's state changes only once both the header and the order have been accepted.
  // CheckHeader has limited the length to 2^32 - 1 - 44, so adding the header size cannot wrap.
  if (accepted) {
    std::memcpy(_header, header, sizeof header);
    _durationMs = static_cast<int32_t>(LoadLE32(header + 12));
    _dataSize = LoadLE32(header + 8) + kWovHeaderBytes;
    _headerAccepted = true;
  }
  *timeLen = _durationMs / 100;
  return *timeLen > 0;
}

bool WovFileIO::WriteHead(int* timeLen) {
  if (_mode != 1 || !_opened || _dataSize < static_cast<uint32_t>(kWovHeaderBytes)) return false;
  // After 100 records _dataSize is 7044 and the header gets 7000 bytes and 2000 ms. Close does not
  // call this method, so the caller must do so before closing. It may also be called between
  // writes, as WriteHeaderBlock returns to the end of the file.
  StoreLE32(_header + 8, _dataSize - kWovHeaderBytes);
  StoreLE32(_header + 12, static_cast<uint32_t>(_durationMs));
  if (!WriteHeaderBlock()) {
    LogStream(LOG_LVL_ERR) << "WovFileIO::WriteHead - the header could not be written: " << _fileName;
    return false;
  }
  if (timeLen != nullptr) *timeLen = _durationMs / 100;
  return true;
}

bool WovFileIO::WriteData(const uint8_t* data, int len) {
  if (!_opened || _mode != 1) return false;
  if (len < 0 || (data == nullptr && len > 0)) return false;
  const int blocks = len / kSpeexFramePcmBytes;
  // Tested in 64 bits and before anything is encoded, so a refused call writes nothing and the
  // 32-bit _dataSize cannot wrap below.
  if (static_cast<uint64_t>(_dataSize) + static_cast<uint64_t>(blocks) * kWovRecordBytes > kMaxContainerBytes) {
    LogStream(LOG_LVL_ERR) << "WovFileIO::WriteData - the file would exceed 4 GiB: " << _fileName;
    return false;
  }

  uint8_t frame[kSpeexMaxFrameBytes];
  uint8_t batch[kFramesPerBatch * kWovRecordBytes];
  int written = 0;
  bool ok = true;
  for (int done = 0; done < blocks && ok;) {
    int inBatch = 0;
    for (; inBatch < kFramesPerBatch && done + inBatch < blocks; ++inBatch) {
      const int n = _codec.EncodeFrame(data + static_cast<size_t>(done + inBatch) * kSpeexFramePcmBytes, frame);
      if (n != kWovRecordBytes) {
        // Every quality-8 frame is 70 bytes; anything else cannot be a record.
        LogStream(LOG_LVL_ERR) << "WovFileIO::WriteData - the encoder gave a frame of " << n << " bytes";
        // The break skips the increment, so inBatch counts only finished records, and those are
        // still written before the outer loop stops.
        ok = false;
        break;
      }
      Scramble(frame, batch + inBatch * kWovRecordBytes);
    }
    const size_t bytes = static_cast<size_t>(inBatch) * kWovRecordBytes;
    const size_t put = bytes > 0 ? std::fwrite(batch, 1, bytes, _pFile) : 0;
    // The division drops a record that was cut short: 150 bytes written count as 2 records.
    written += static_cast<int>(put / kWovRecordBytes);
    if (put != bytes) {
      LogStream(LOG_LVL_ERR) << "WovFileIO::WriteData - write failed after " << written << " records: "
                             << _fileName;
      ok = false;
    }
    done += inBatch;
  }
  if (std::fflush(_pFile) != 0) ok = false;
  // Counted after a failure too, so that a later WriteHead describes the records that did reach
  // the file.
  _dataSize += static_cast<uint32_t>(written) * kWovRecordBytes;
  _durationMs += written * kSpeexFrameMs;
  return ok;
}

bool WovFileIO::ReadData(uint8_t* buffer, int* len) {
  if (!_opened || _mode != 0 || len == nullptr) return false;
  if (!_headerAccepted || buffer == nullptr) return false;
  if (!IsOnMemory() && std::feof(_pFile)) {
    *len = 0;
    return false;
  }
  const uint32_t recordBytes = RecordBytes();
  if (_position >= recordBytes) {
    *len = 0;
    return false;
  }
  // On entry *len is the room in the buffer and on return the bytes decoded. Room for 1500 bytes
  // allows 2 frames of 640.
  uint64_t frames = *len > 0 ? static_cast<uint64_t>(*len) / kSpeexFramePcmBytes : 0;
  if (_position < _rangeBegin) return false;
  // With the range ending at 700 and _position at 560, a request for 10 frames is cut to 140 / 70
  // = 2. At the end of the range the call still answers true with *len 0, whereas at the end of
  // the data it answers false, so callers need to look at both.
  if (_rangeEnd != kNoRangeEnd && _position + frames * kWovRecordBytes > _rangeEnd) {
    frames = _position >= _rangeEnd ? 0 : (_rangeEnd - _position) / kWovRecordBytes;
  }

  uint8_t record[kWovRecordBytes];
  uint8_t frame[kWovRecordBytes];
  uint64_t decoded = 0;
  while (decoded < frames) {
    if (IsOnMemory()) {
      const uint64_t offset = static_cast<uint64_t>(kWovHeaderBytes) + _position;
      if (offset + kWovRecordBytes > _imageSize) break;
      std::memcpy(record, _pData.get() + offset, kWovRecordBytes);
    } else {
      if (std::feof(_pFile)) break;
      // A record cut short at the end of the file is not decoded: its
      // missing chunks would be stale bytes.
      if (std::fread(record, 1, kWovRecordBytes, _pFile) != static_cast<size_t>(kWovRecordBytes)) break;
    }
    // Advanced before decoding, so that _position stays in step with the file even when the record
    // is bad.
    _position += kWovRecordBytes;
    Unscramble(record, frame);
    if (!_codec.DecodeFrame(frame, kWovRecordBytes, buffer + decoded * kSpeexFramePcmBytes)) {
      // The record is skipped; the next call goes on after it.
      LogStream(LOG_LVL_WAN) << "WovFileIO::ReadData - a record does not decode at " << _position;
      break;
    }
    ++decoded;
  }
  *len = static_cast<int>(decoded * kSpeexFramePcmBytes);
  return true;
}

bool WovFileIO::ReadDataEx(uint8_t* buffer, int* len, float* progress) {
  const bool result = ReadData(buffer, len);
  // Progress is measured over all the records, not over a range set by SetRange, and is also given
  // when the read itself answered false.
  if (progress != nullptr && _headerAccepted) {
    const uint32_t recordBytes = RecordBytes();
    *progress = recordBytes > 0 ? static_cast<float>(_position) / static_cast<float>(recordBytes) : 0.0f;
  }
  return result;
}

bool WovFileIO::SetRange(float begin, float end) {
  if (!_opened || _mode != 0 || !_headerAccepted) return false;
  // begin and end are fractions of the data. With 7000 bytes, 0.123 to 0.456 is 12.3 to 45.6
  // records, which becomes records 12 to 46, or bytes 840 to 3220.
  const float d = static_cast<float>(RecordBytes());
  const float recordsBegin = std::floor(d * begin / static_cast<float>(kWovRecordBytes));
  const float recordsEnd = std::ceil(d * end / static_cast<float>(kWovRecordBytes));
  const uint64_t rangeBegin = static_cast<uint64_t>(FloatToUint32Clamped(recordsBegin)) * kWovRecordBytes;
  const uint64_t rangeEnd = static_cast<uint64_t>(FloatToUint32Clamped(recordsEnd)) * kWovRecordBytes;
  // A clamped record count times 70 can exceed 32 bits, so the product is made in 64 bits and
  // capped before it is narrowed.
  _rangeBegin = rangeBegin > kMaxContainerBytes ? kMaxContainerBytes : static_cast<uint32_t>(rangeBegin);
  _rangeEnd = rangeEnd > kMaxContainerBytes ? kMaxContainerBytes : static_cast<uint32_t>(rangeEnd);
  // The file position and _position must move together, since ReadData reads from the one and
  // checks its limits by the other.
  if (!IsOnMemory()) ::fseeko(_pFile, static_cast<off_t>(kWovHeaderBytes) + _rangeBegin, SEEK_SET);
  _position = _rangeBegin;
  return true;
}

bool WovFileIO::BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) {
  if (!_headerAccepted || outLen == nullptr || out == nullptr) return false;
  if (len < 0 || (data == nullptr && len > 0)) return false;
  const int blocks = len / kSpeexFramePcmBytes;
  // Two blocks need 44 + 140 = 184 bytes. *outLen holds the room in out on entry and is changed
  // only on success.
  const int64_t imageBytes = kWovHeaderBytes + static_cast<int64_t>(blocks) * kWovRecordBytes;
  if (*outLen < imageBytes) return false;

  // An encoder of its own is needed because a header is accepted only in mode 0, where _codec was
  // opened as a decoder; reading can go on undisturbed afterwards.
  SpeexCodec encoder;
  if (!encoder.OpenEncoder()) {
    LogStream(LOG_LVL_ERR) << "WovFileIO::BuildBinary - the encoder cannot be made";
    return false;
  }
  uint8_t frame[kSpeexMaxFrameBytes];
  for (int i = 0; i < blocks; ++i) {
    if (encoder.EncodeFrame(data + static_cast<size_t>(i) * kSpeexFramePcmBytes, frame) != kWovRecordBytes) {
      LogStream(LOG_LVL_ERR) << "WovFileIO::BuildBinary - the encoder gave a frame that is no record";
      return false;
    }
    Scramble(frame, out + kWovHeaderBytes + static_cast<size_t>(i) * kWovRecordBytes);
  }
  // The copied header carries the code words for the same _order that Scramble has just used, so
  // only the length and the duration have to be replaced.
  std::memcpy(out, _header, kWovHeaderBytes);
  StoreLE32(out + 8, static_cast<uint32_t>(blocks) * kWovRecordBytes);
  StoreLE32(out + 12, static_cast<uint32_t>(blocks) * kSpeexFrameMs);
  *outLen = static_cast<int>(imageBytes);
  return true;
}

}  // namespace Corvane::SoundUtility
