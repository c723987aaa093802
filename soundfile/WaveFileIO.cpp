#include "soundfile/WaveFileIO.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_WAN;
using Base::LogStream;

namespace {

constexpr uint64_t kNoAudioLimit = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMaxSize32 = 0xFFFFFFFFu;

// Header offsets.
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kWaveTagAt = 8;
constexpr size_t kFormatSizeAt = 16;
constexpr size_t kFormatTagAt = 20;
constexpr size_t kChannelsAt = 22;
constexpr size_t kSampleRateAt = 24;
constexpr size_t kByteRateAt = 28;
constexpr size_t kBlockAlignAt = 32;
constexpr size_t kBitsAt = 34;
constexpr size_t kDataTagAt = 36;
constexpr size_t kDataLengthAt = 40;

// The only width this class reads or writes.
constexpr uint16_t kBitsPerSample = 16;

uint8_t LowerAscii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }
uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

bool TagIsDataAnyCase(const uint8_t* tag) {
  return LowerAscii(tag[0]) == 'd' && LowerAscii(tag[1]) == 'a' && LowerAscii(tag[2]) == 't' &&
         LowerAscii(tag[3]) == 'a';
}

bool TagIsWaveAnyCase(const uint8_t* tag) {
  return UpperAscii(tag[0]) == 'W' && UpperAscii(tag[1]) == 'A' && UpperAscii(tag[2]) == 'V' &&
         UpperAscii(tag[3]) == 'E';
}

// Fills the format from a raw header; false when the rate or the channel
// count is 0 (the derivation would divide by zero).
bool FillFormat(const uint8_t* header, WaveFormatInfo* outFormat) {
  WaveFormatInfo format;
  format.headerSize = kWaveHeaderBytes;
  format.sampleRate = LoadLE32(header + kSampleRateAt);
  format.channels = LoadLE16(header + kChannelsAt);
  format.dataBytes = LoadLE32(header + kDataLengthAt);
  if (format.sampleRate == 0 || format.channels == 0) return false;
  const uint32_t byteRate = LoadLE32(header + kByteRateAt);
  const uint32_t derived = (byteRate / format.sampleRate) * 8u / format.channels;
  format.bitsPerSample = static_cast<uint16_t>(std::min<uint32_t>(derived, 0xFFFFu));
  *outFormat = format;
  return true;
}

// The duration and the read length both divide by the byte rate derived
// from these fields. A byte rate of 0 (or one below the sample rate) derives
// 0 bits and would make that a division by zero, so only 16 derived bits
// pass; that also means a byte rate of at least 2 bytes per sample.
bool HasReadableWidth(const WaveFormatInfo& format) {
  return format.bitsPerSample == kBitsPerSample;
}

// Parses the raw header of a source: "data" at 36, then the 44 bytes.
bool ReadRawHeader(ByteSource& source, uint8_t* outHeader44) {
  uint8_t tag[4];
  if (!source.ReadExactly(kDataTagAt, tag, sizeof tag) || !TagIsDataAnyCase(tag)) return false;
  return source.ReadExactly(0, outHeader44, kWaveHeaderBytes);
}

bool MatchesLayout(const uint8_t* header, uint16_t channels) {
  return LoadLE16(header + kChannelsAt) == channels && LoadLE32(header + kSampleRateAt) == 16000 &&
         LoadLE16(header + kBitsAt) == kBitsPerSample && LoadLE32(header + kFormatSizeAt) == 16;
}

bool FileMatchesLayout(const std::string& path, uint16_t channels) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t header[kWaveHeaderBytes];
  const int parsed = WaveFileIO::ParseHead(file, header);
  std::fclose(file);
  return parsed == 1 && MatchesLayout(header, channels);
}

bool ImageMatchesLayout(const uint8_t* data, size_t size, uint16_t channels) {
  uint8_t header[kWaveHeaderBytes];
  return WaveFileIO::ParseHead(data, size, header) == 1 && MatchesLayout(header, channels);
}

// Duration in milliseconds as the header gives it: the quotient rounded to a
// 32-bit float, then up to a whole number.
int32_t DurationMsOf(const WaveFormatInfo& format) {
  const uint32_t byteRate = (static_cast<uint32_t>(format.bitsPerSample) * format.sampleRate / 8u) *
                            format.channels;
  if (byteRate == 0) return 0;
  const float ms = static_cast<float>(static_cast<double>(format.dataBytes) / byteRate * 1000.0);
  const double up = std::ceil(static_cast<double>(ms));
  return up >= 2147483647.0 ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(up);
}

}  // namespace

WaveFileIO::WaveFileIO(const std::string& fileName, int mode)
    : SoundFileIO(fileName, mode), _audioLimit(kNoAudioLimit) {}

WaveFileIO::WaveFileIO(const uint8_t* data, uint32_t size, int mode)
    : SoundFileIO(data, size, mode), _audioLimit(kNoAudioLimit) {}

WaveFileIO::~WaveFileIO() {
  if (_pFile != nullptr) {
    std::fclose(_pFile);
    _pFile = nullptr;
  }
}

bool WaveFileIO::Open() {
  _opened = false;
  if (_mode == 0 && IsOnMemory()) {
    _position = 0;
    _opened = true;
    return true;
  }
  if (_mode == 0) {
    _pFile = OpenReadFile();
    if (_pFile == nullptr) {
      LogStream(LOG_LVL_ERR) << "WaveFileIO::WaveFileIO Open input file failure(fp==NULL)!";
      return false;
    }
    _opened = true;
    return true;
  }
  _pFile = OpenWriteFile();
  if (_pFile == nullptr) {
    LogStream(LOG_LVL_ERR) << "WaveFileIO::WaveFileIO Open output file failure(fp==NULL)!";
    return false;
  }
  const uint8_t placeholder[kWaveHeaderBytes] = {};
  _dataSize += static_cast<uint32_t>(std::fwrite(placeholder, 1, sizeof placeholder, _pFile));
  _format = WaveFormatInfo{kWaveHeaderBytes, 0, 1, kBitsPerSample, 16000};
  _opened = true;
  return true;
}

bool WaveFileIO::Close() {
  _opened = false;
  if (IsOnMemory()) return true;
  if (_pFile == nullptr) return false;
  const int rc = std::fclose(_pFile);
  _pFile = nullptr;
  return rc == 0;
}

uint64_t WaveFileIO::AudioLimitFor(uint64_t containerSize) const {
  const uint64_t available = containerSize > kWaveHeaderBytes ? containerSize - kWaveHeaderBytes : 0;
  if (_format.dataBytes > 0 && _format.dataBytes <= available) return _format.dataBytes;
  return kNoAudioLimit;
}

bool WaveFileIO::ReadHead(int* timeLen) {
  if (!_opened || _mode != 0 || timeLen == nullptr) return false;
  if (_durationMs == 0) {
    if (IsOnMemory()) {
      WaveFormatInfo format;
      if (ParseBinaryHead(_pData.get(), _dataSize, _header, &format) != 1) return false;
      _format = format;
      _audioLimit = AudioLimitFor(_dataSize);
    } else {
      FileByteSource source(_pFile);
      WaveFormatInfo format;
      const int parsed = ParseHeadExFrom(source, &format);
      ::fseeko(_pFile, kWaveHeaderBytes, SEEK_SET);
      if (parsed != 1) return false;
      _format = format;
      _dataSize = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(format.dataBytes) + kWaveHeaderBytes, kMaxSize32));
      _audioLimit = AudioLimitFor(source.Size());
    }
    if (_format.dataBytes == 0) return false;
    _durationMs = DurationMsOf(_format);
    if (_durationMs == 0) return false;
  }
  *timeLen = _durationMs / 100;
  return true;
}

bool WaveFileIO::WriteHead(int* timeLen) {
  if (!_opened || _mode != 1 || _pFile == nullptr) return false;
  const uint32_t dataLength = _dataSize >= kWaveHeaderBytes ? _dataSize - kWaveHeaderBytes : 0;
  uint8_t header[kWaveHeaderBytes];
  BuildHeader(header, dataLength);
  if (timeLen != nullptr) {
    const float tenths = static_cast<float>(dataLength) / 32000.0f * 10.0f;
    *timeLen = static_cast<int>(std::ceil(tenths));
  }
  if (::fseeko(_pFile, 0, SEEK_SET) != 0) return false;
  const bool written = std::fwrite(header, 1, sizeof header, _pFile) == sizeof header;
  // Later appends must land after the audio, never over it.
  ::fseeko(_pFile, 0, SEEK_END);
  return written;
}

bool WaveFileIO::ReadData(uint8_t* buffer, int* len) {
  if (!_opened || _dataSize == 0 || _mode != 0 || buffer == nullptr || len == nullptr) return false;
  if (*len < 0) {
    *len = 0;
    return false;
  }
  const uint64_t p = _position;
  if (p < _rangeBegin) return false;
  if (p > _rangeEnd) {
    *len = 0;
    return true;
  }
  uint64_t want = static_cast<uint64_t>(*len);
  if (_rangeEnd != kNoRangeEnd && p + want > _rangeEnd) want = _rangeEnd - p;
  if (_audioLimit != kNoAudioLimit) want = std::min(want, _audioLimit > p ? _audioLimit - p : 0);
  want = std::min<uint64_t>(want, kMaxSize32 - p);  // the position stays a 32-bit count

  if (!IsOnMemory()) {
    if (std::feof(_pFile)) {
      LogStream(LOG_LVL_WAN) << "WaveFileIO::ReadData Read over !";
      *len = 0;
      return false;
    }
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(want), _pFile);
    *len = static_cast<int>(got);
    _position += static_cast<uint32_t>(got);
    return true;
  }
  // Signed 64-bit: a range or position past the image leaves nothing to read.
  const int64_t left = static_cast<int64_t>(_dataSize) - kWaveHeaderBytes - static_cast<int64_t>(p);
  const uint64_t n = std::min<uint64_t>(want, left > 0 ? static_cast<uint64_t>(left) : 0);
  if (n > 0) std::memcpy(buffer, _pData.get() + kWaveHeaderBytes + p, static_cast<size_t>(n));
  *len = static_cast<int>(n);
  _position += static_cast<uint32_t>(n);
  return true;
}

bool WaveFileIO::ReadDataEx(uint8_t* buffer, int* len, float* progress) {
  const bool ok = ReadData(buffer, len);
  if (progress != nullptr) {
    *progress = _format.dataBytes == 0
                    ? 0.0f
                    : static_cast<float>(_position) / static_cast<float>(_format.dataBytes);
  }
  return ok;
}

bool WaveFileIO::WriteData(const uint8_t* data, int len) {
  if (!_opened || _mode != 1 || _pFile == nullptr || len < 0 || (data == nullptr && len > 0)) {
    return false;
  }
  // The header counts the data in 32 bits; more would write a wrong header.
  if (static_cast<uint64_t>(_dataSize) + static_cast<uint64_t>(len) > kMaxSize32) {
    LogStream(LOG_LVL_ERR) << "WaveFileIO::WriteData - the file would exceed 4 GiB";
    return false;
  }
  const size_t written = len > 0 ? std::fwrite(data, 1, static_cast<size_t>(len), _pFile) : 0;
  _dataSize += static_cast<uint32_t>(written);
  if (written != static_cast<size_t>(len)) return false;
  if (++_writeCount >= 4) {
    _writeCount = 0;
    // A failed flush means buffered audio did not reach the file.
    if (std::fflush(_pFile) != 0) return false;
  }
  return true;
}

bool WaveFileIO::SetRange(float begin, float end) {
  if (!_opened || _mode != 0) return false;
  const float d = static_cast<float>(_format.dataBytes);
  const float first = std::floor(d * begin);
  const float last = std::ceil(d * end);
  _rangeBegin = FloatToUint32Clamped(first) & ~31u;
  _rangeEnd = FloatToUint32Clamped(last) & ~31u;
  if (!IsOnMemory()) {
    ::fseeko(_pFile, static_cast<off_t>(kWaveHeaderBytes) + static_cast<off_t>(_rangeBegin), SEEK_SET);
  }
  _position = _rangeBegin;
  return true;
}

bool WaveFileIO::BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) {
  if (out == nullptr || outLen == nullptr || len < 0 || (data == nullptr && len > 0)) return false;
  if (len > std::numeric_limits<int>::max() - kWaveHeaderBytes) return false;
  const int imageSize = len + kWaveHeaderBytes;
  if (*outLen < imageSize) return false;
  std::memcpy(out, _header, kWaveHeaderBytes);
  StoreLE32(out + kRiffSizeAt, static_cast<uint32_t>(kWaveHeaderBytes + len - 8));
  StoreLE32(out + kDataLengthAt, static_cast<uint32_t>(len));
  if (len > 0) std::memcpy(out + kWaveHeaderBytes, data, static_cast<size_t>(len));
  *outLen = imageSize;
  return true;
}

void WaveFileIO::BuildHeader(uint8_t* outHeader44, uint32_t dataLength) {
  uint8_t* h = outHeader44;
  std::memcpy(h + 0, "RIFF", 4);
  StoreLE32(h + kRiffSizeAt, dataLength + 36u);
  std::memcpy(h + kWaveTagAt, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  StoreLE32(h + kFormatSizeAt, 16);
  StoreLE16(h + kFormatTagAt, 1);
  StoreLE16(h + kChannelsAt, 1);
  StoreLE32(h + kSampleRateAt, 16000);
  StoreLE32(h + kByteRateAt, 32000);
  StoreLE16(h + kBlockAlignAt, 2);
  StoreLE16(h + kBitsAt, kBitsPerSample);
  std::memcpy(h + kDataTagAt, "data", 4);
  StoreLE32(h + kDataLengthAt, dataLength);
}

int WaveFileIO::ParseHead(FILE* file, uint8_t* outHeader44) {
  if (file == nullptr || outHeader44 == nullptr) return 0;
  FileByteSource source(file);
  if (source.Size() < kWaveHeaderBytes) {
    LogStream(LOG_LVL_ERR) << "WaveFileIO::ParseHead File is too short!";
    return 0;
  }
  if (!ReadRawHeader(source, outHeader44)) return 0;
  ::fseeko(file, kWaveHeaderBytes, SEEK_SET);
  return 1;
}

int WaveFileIO::ParseHead(const uint8_t* data, size_t size, uint8_t* outHeader44) {
  if (data == nullptr || size <= static_cast<size_t>(kWaveHeaderBytes)) {
    LogStream(LOG_LVL_ERR) << "WaveFileIO::ParseHead binary data is too short!";
    return 0;
  }
  if (outHeader44 == nullptr) return 0;
  MemoryByteSource source(data, size);
  return ReadRawHeader(source, outHeader44) ? 1 : 0;
}

int WaveFileIO::ParseHeadEx(FILE* file, WaveFormatInfo* outFormat) {
  if (file == nullptr) return 0;
  FileByteSource source(file);
  return ParseHeadExFrom(source, outFormat);
}

int WaveFileIO::ParseHeadExFrom(ByteSource& source, WaveFormatInfo* outFormat) {
  if (outFormat == nullptr) return 0;
  if (source.Size() < kWaveHeaderBytes) {
    LogStream(LOG_LVL_ERR) << "WaveFileIO::ParseHeadEx File is too short!";
    return 0;
  }
  uint8_t header[kWaveHeaderBytes];
  if (!source.ReadExactly(0, header, sizeof header)) return 0;
  if (!TagIsWaveAnyCase(header + kWaveTagAt)) return 0;
  if (LoadLE32(header + kFormatSizeAt) != 16) return 0;
  WaveFormatInfo format;
  if (!FillFormat(header, &format)) return 0;
  if (format.bitsPerSample != LoadLE16(header + kBitsAt)) return 0;
  if (!HasReadableWidth(format)) return 0;
  *outFormat = format;
  return 1;
}

int WaveFileIO::ParseBinaryHead(const uint8_t* data, size_t size, uint8_t* outHeader44,
                                WaveFormatInfo* outFormat) {
  if (outHeader44 == nullptr || outFormat == nullptr) return 0;
  if (ParseHead(data, size, outHeader44) != 1) return 0;
  WaveFormatInfo format;
  if (!FillFormat(outHeader44, &format) || !HasReadableWidth(format)) return 0;
  *outFormat = format;
  return 1;
}

bool IsMonoWav16k(const std::string& path) { return FileMatchesLayout(path, 1); }
bool IsMonoWav16k(const uint8_t* data, size_t size) { return ImageMatchesLayout(data, size, 1); }
bool IsStereoWav16k(const std::string& path) { return FileMatchesLayout(path, 2); }
bool IsStereoWav16k(const uint8_t* data, size_t size) { return ImageMatchesLayout(data, size, 2); }

}  // namespace Corvane::SoundUtility
