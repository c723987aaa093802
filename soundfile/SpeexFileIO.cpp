/*
 * Reads and writes streams of counted Speex records, in a file or, for reading only, in a memory
 * image, passing each frame through the codec the object owns. Open chooses the decoder or the
 * encoder by mode, and the reading and writing calls check both `_opened` and the mode. On a file,
 * ReadHead must come before SetRange and ReadData, because the record walk behind it gives
 * `_dataSize` its value; until then both see an empty stream. Before a record is read, `_position`
 * and the file offset must both rest on its first byte, so code that moves one must bring the
 * other along.
 */
#include "soundfile/SpeexFileIO.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

constexpr uint64_t kMaxSize32 = 0xFFFFFFFFu;

// Written to standard output rather than through the logging facade, as the
// hosts of this library have always seen them. The text of the open failure
// names the WAV class; hosts match on it as it is.
void PrintOpenFailure() {
  std::fputs("WaveFileIO::WaveFileIO Open input file failure(fp==NULL)!\n", stdout);
}

void PrintReadOver() { std::fputs("SpeexFileIO::ReadData Read over !\n", stdout); }

// The clamp takes effect above 107,374,182 records, where 20 ms each no longer fits in a signed
// 32-bit count.
int32_t MillisecondsOf(uint64_t records) {
  const uint64_t ms = records * static_cast<uint64_t>(kSpeexFrameMs);
  return ms > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(ms);
}

}  // namespace

SpeexFileIO::SpeexFileIO(const std::string& fileName, int mode) : SoundFileIO(fileName, mode) {}

SpeexFileIO::SpeexFileIO(const uint8_t* data, uint32_t size, int mode) : SoundFileIO(data, size, mode) {}

SpeexFileIO::~SpeexFileIO() { Close(); }

bool SpeexFileIO::Open() {
  _opened = false;
  bool ok = false;
  if (_mode == 0) {
    if (!IsOnMemory()) _pFile = OpenReadFile();
    const bool haveImage = IsOnMemory() && _dataSize > 0;
    ok = (_pFile != nullptr || haveImage) && _codec.OpenDecoder();
  } else if (_mode == 1) {
    _pFile = OpenWriteFile();
    ok = _pFile != nullptr && _codec.OpenEncoder();
  }
  if (!ok) {
    PrintOpenFailure();
    return false;
  }
  _opened = true;
  return true;
}

bool SpeexFileIO::Close() {
  _codec.Close();
  _opened = false;
  if (IsOnMemory()) return true;
  if (_pFile == nullptr) return false;
  const int rc = std::fclose(_pFile);
  // The handle is gone even when fclose reports an error, so it is cleared in both cases, and a
  // second Close on a file answers false.
  _pFile = nullptr;
  return rc == 0;
}

int SpeexFileIO::CountFrames() {
  FileByteSource fileSource(_pFile);
  MemoryByteSource memorySource(_pData.get(), _dataSize);
  const bool onFile = !IsOnMemory();
  ByteSource& source = onFile ? static_cast<ByteSource&>(fileSource) : memorySource;
  // Positions are 32-bit counts; a longer stream is walked up to that.
  const uint64_t limit = std::min<uint64_t>(source.Size(), kMaxSize32);
  uint64_t position = 0;
  uint64_t records = 0;
  for (;;) {
    uint32_t n = 0;
    const SpeexRecordStatus status = InspectSpeexRecord(source, position, &n);
    // Three 74-byte frames and a closing count of 0 give 4 records, 80 ms and 3 * 74 + 4 = 226
    // bytes.
    if (status == SpeexRecordStatus::kEndMark) {
      if (position + kSpeexRecordHeaderBytes > limit) break;
      ++records;
      position += kSpeexRecordHeaderBytes;
      break;
    }
    if (status != SpeexRecordStatus::kFrame) break;
    if (position + kSpeexRecordHeaderBytes + n > limit) break;
    ++records;
    position += kSpeexRecordHeaderBytes + n;
  }
  if (onFile) {
    ::fseeko(_pFile, 0, SEEK_SET);
    // Bytes after the last accepted record drop out of the size, so SetRange's fractions and the
    // end test in ReadData cover only what was walked. A memory image keeps its full size.
    _dataSize = static_cast<uint32_t>(position);
  }
  _durationMs = MillisecondsOf(records);
  return _durationMs;
}

bool SpeexFileIO::ReadHead(int* timeLen) {
  if (!_opened || _mode != 0 || timeLen == nullptr) return false;
  // A duration of 0 doubles as "not counted yet", so a stream without records is walked again on
  // the next call.
  if (_durationMs != 0) {
    *timeLen = _durationMs / 100;
    return true;
  }
  CountFrames();
  *timeLen = _durationMs / 100;
  return *timeLen > 0;
}

// Seven records are 140 ms and give (140 + 99) / 100 = 2 tenths, whereas ReadHead truncates the
// same stream to 1.
bool SpeexFileIO::WriteHead(int* timeLen) {
  if (!_opened || _mode != 1) return false;
  if (timeLen != nullptr) {
    // records * 20 / 100 tenths of a second, rounded up.
    const uint64_t tenths = (_recordsWritten * kSpeexFrameMs + 99) / 100;
    *timeLen = tenths > static_cast<uint64_t>(std::numeric_limits<int>::max())
                   ? std::numeric_limits<int>::max()
                   : static_cast<int>(tenths);
  }
  return true;
}

bool SpeexFileIO::ReadFrameFromFile(uint8_t* frame, uint32_t* outFrameBytes) {
  uint8_t count[kSpeexRecordHeaderBytes];
  if (std::fread(count, 1, sizeof count, _pFile) != sizeof count) return false;
  const uint32_t n = LoadLE32(count);
  if (!IsDecodableFrameLength(n)) {
    // Stay on the record: the next call meets it again and stops again.
    ::fseeko(_pFile, static_cast<off_t>(_position), SEEK_SET);
    return false;
  }
  // A short read means the file ended inside the frame: never decode the
  // bytes that a previous frame left in the buffer.
  if (std::fread(frame, 1, n, _pFile) != n) return false;
  *outFrameBytes = n;
  return true;
}

bool SpeexFileIO::ReadFrameFromMemory(uint8_t* frame, uint32_t* outFrameBytes) {
  MemoryByteSource source(_pData.get(), _dataSize);
  uint32_t n = 0;
  // kFrame guarantees that n is 1 to 400 and that the frame lies inside the image, which keeps the
  // copy below within both buffers.
  if (InspectSpeexRecord(source, _position, &n) != SpeexRecordStatus::kFrame) return false;
  std::memcpy(frame, _pData.get() + _position + kSpeexRecordHeaderBytes, n);
  *outFrameBytes = n;
  return true;
}

bool SpeexFileIO::ReadData(uint8_t* buffer, int* len) {
  if (!_opened || _mode != 0 || buffer == nullptr || len == nullptr) return false;
  // The end-of-file flag is set when an earlier read ran past the last byte, and a successful seek
  // clears it. A call that stopped exactly at the end is caught by the position test that follows,
  // without the message.
  if (_pFile != nullptr && std::feof(_pFile)) {
    PrintReadOver();
    *len = 0;
    return false;
  }
  if (_position >= _dataSize || *len < 0) {
    *len = 0;
    return false;
  }
  uint64_t frames = static_cast<uint64_t>(*len) / kSpeexFramePcmBytes;
  if (_position < _rangeBegin) return false;
  // With a range end of 592 and the position at 148, a request for 10 frames would reach 148 + 740
  // = 888, so it is cut to (592 - 148) / 74 = 6 frames.
  if (_rangeEnd != kNoRangeEnd &&
      static_cast<uint64_t>(_position) + frames * kSpeexRecordBytes > _rangeEnd) {
    frames = _position >= _rangeEnd ? 0 : (_rangeEnd - _position) / kSpeexRecordBytes;
  }
  uint8_t frame[kSpeexMaxFrameBytes];
  uint64_t decoded = 0;
  while (decoded < frames) {
    uint32_t n = 0;
    const bool got = _pFile != nullptr ? ReadFrameFromFile(frame, &n) : ReadFrameFromMemory(frame, &n);
    // Leaving the loop early still returns true, and *len tells how much was decoded. At a closing
    // count of 0 the position stays below `_dataSize`, so further calls return true with *len = 0,
    // and a caller's loop must stop on that too.
    if (!got) break;
    if (static_cast<uint64_t>(_position) + kSpeexRecordHeaderBytes + n > kMaxSize32 ||
        !_codec.DecodeFrame(frame, n, buffer + decoded * kSpeexFramePcmBytes)) {
      // The record's bytes were already consumed; going back brings the file offset level with
      // `_position` again.
      if (_pFile != nullptr) ::fseeko(_pFile, static_cast<off_t>(_position), SEEK_SET);
      break;
    }
    _position += kSpeexRecordHeaderBytes + n;
    ++decoded;
  }
  *len = static_cast<int>(decoded * kSpeexFramePcmBytes);
  return true;
}

bool SpeexFileIO::ReadDataEx(uint8_t* buffer, int* len, float* progress) {
  const bool ok = ReadData(buffer, len);
  if (progress != nullptr) {
    *progress = _dataSize == 0 ? 0.0f : static_cast<float>(_position) / static_cast<float>(_dataSize);
  }
  return ok;
}

bool SpeexFileIO::WriteData(const uint8_t* data, int len) {
  if (!_opened || _mode != 1 || _pFile == nullptr || len < 0 || (data == nullptr && len > 0)) {
    return false;
  }
  if (_writeFailed) return false;
  // Nothing carries over between calls: 1500 bytes give 2 blocks and the last 220 are lost, so a
  // caller that splits its audio should do so at multiples of 640.
  const int blocks = len / kSpeexFramePcmBytes;
  uint8_t record[kSpeexMaxRecordBytes];
  uint64_t written = 0;
  bool ok = true;
  for (int b = 0; b < blocks; ++b) {
    const int size = _codec.EncodeRecord(data + static_cast<size_t>(b) * kSpeexFramePcmBytes, record);
    if (size <= 0 || std::fwrite(record, 1, static_cast<size_t>(size), _pFile) != static_cast<size_t>(size)) {
      ok = false;
      break;
    }
    ++written;
  }
  // Buffered records reach the file here; if they cannot, none of this
  // call's records is known to be in the file.
  if (std::fflush(_pFile) != 0) {
    ok = false;
    written = 0;
  }
  _recordsWritten += written;
  _durationMs = MillisecondsOf(_recordsWritten);
  if (!ok) {
    _writeFailed = true;
    LogStream(LOG_LVL_ERR) << "SpeexFileIO::WriteData - write failure, the file ends after record "
                           << _recordsWritten;
  }
  return ok;
}

bool SpeexFileIO::SetRange(float begin, float end) {
  if (!_opened || _mode != 0) return false;
  const float s = static_cast<float>(_dataSize);
  // With 10 records (740 bytes), the fractions 0.25 and 0.75 give floor(2.5) = 2 and ceil(7.5) =
  // 8, a range from byte 148 to byte 592.
  const float first = std::floor(s * begin / static_cast<float>(kSpeexRecordBytes));
  const float last = std::ceil(s * end / static_cast<float>(kSpeexRecordBytes));
  _rangeBegin = static_cast<uint32_t>(
      std::min<uint64_t>(static_cast<uint64_t>(FloatToUint32Clamped(first)) * kSpeexRecordBytes, kMaxSize32));
  _rangeEnd = static_cast<uint32_t>(
      std::min<uint64_t>(static_cast<uint64_t>(FloatToUint32Clamped(last)) * kSpeexRecordBytes, kMaxSize32));
  // The seek also clears the end-of-file flag, so reading can resume after a call that ran into
  // the end.
  if (_pFile != nullptr) ::fseeko(_pFile, static_cast<off_t>(_rangeBegin), SEEK_SET);
  _position = _rangeBegin;
  return true;
}

bool SpeexFileIO::BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) {
  if (out == nullptr || outLen == nullptr || len < 0 || (data == nullptr && len > 0)) return false;
  // A local encoder leaves `_codec` alone, so an object open for reading can build images without
  // disturbing its decoder.
  SpeexCodec encoder;
  if (!encoder.OpenEncoder()) {
    LogStream(LOG_LVL_ERR) << "SpeexFileIO::BuildBinary - the encoder cannot be made";
    return false;
  }
  // The image is built aside first, so that a capacity found too small
  // leaves `out` untouched. At quality 8 it needs 74 bytes per block.
  const size_t blocks = static_cast<size_t>(len) / kSpeexFramePcmBytes;
  std::vector<uint8_t> image;
  image.reserve(blocks * kSpeexRecordBytes);
  uint8_t record[kSpeexMaxRecordBytes];
  for (size_t b = 0; b < blocks; ++b) {
    const int n = encoder.EncodeRecord(data + b * kSpeexFramePcmBytes, record);
    if (n <= 0) return false;
    image.insert(image.end(), record, record + n);
  }
  // A negative capacity counts as 0. Two blocks need 148 bytes; input below 640 bytes yields an
  // empty image, which fits any capacity and sets *outLen to 0.
  if (static_cast<uint64_t>(*outLen < 0 ? 0 : *outLen) < image.size()) return false;
  if (!image.empty()) std::memcpy(out, image.data(), image.size());
  *outLen = static_cast<int>(image.size());
  return true;
}

}  // namespace Corvane::SoundUtility
