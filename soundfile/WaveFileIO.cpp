#include "soundfile/WaveFileIO.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/LogFacade.h"
#include "soundfile/RegularFile.h"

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
  FILE* file = OpenRegularFileForReading(path);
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

// A chunk tag for a log line: printable ASCII as it is, other bytes as \xNN.
std::string TagText(const uint8_t* tag) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = tag[i];
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      text += "\\x";
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 15]);
    }
  }
  return text + "\"";
}

std::string FormatSizeFault(uint32_t formatSize) {
  return "its format chunk holds " + std::to_string(formatSize) + " bytes, not 16";
}

// Why a raw header fails the layout test of MatchesLayout for both channel
// counts, checked in the order a person would fix them; empty when it
// passes, with *outChannels set.
std::string LayoutFaultOf(const uint8_t* header, int* outChannels) {
  const uint32_t formatSize = LoadLE32(header + kFormatSizeAt);
  if (formatSize != 16) return FormatSizeFault(formatSize);
  const uint16_t channels = LoadLE16(header + kChannelsAt);
  if (channels != 1 && channels != 2) return std::to_string(channels) + " channels, not 1 or 2";
  const uint32_t rate = LoadLE32(header + kSampleRateAt);
  if (rate != 16000) return "a sample rate of " + std::to_string(rate) + " Hz, not 16000";
  const uint16_t bits = LoadLE16(header + kBitsAt);
  if (bits != kBitsPerSample) return std::to_string(bits) + " bits per sample, not 16";
  if (!MatchesLayout(header, channels)) return "a header the layout test refuses";
  *outChannels = channels;
  return {};
}

// Why "data" is not at byte 36: another chunk before the format chunk, a
// longer format chunk, or something else at 36.
std::string DataTagFault(const uint8_t* header) {
  static const uint8_t kFmt[4] = {'f', 'm', 't', ' '};
  if (std::memcmp(header + 12, kFmt, 4) != 0) {
    return "its first chunk is " + TagText(header + 12) + ", not \"fmt \", so the audio does not start at byte 44";
  }
  const uint32_t formatSize = LoadLE32(header + kFormatSizeAt);
  if (formatSize != 16) return FormatSizeFault(formatSize) + ", so the audio does not start at byte 44";
  return "the chunk at byte 36 is " + TagText(header + kDataTagAt) + ", not \"data\"";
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

void WaveFileIO::LimitToHeldAudio(uint64_t containerSize) {
  const uint64_t held = containerSize > kWaveHeaderBytes ? containerSize - kWaveHeaderBytes : 0;
  _audioEndsAtFileEnd = _format.dataBytes > held;
  if (_audioEndsAtFileEnd) _format.dataBytes = static_cast<uint32_t>(held);
  _audioLimit = _format.dataBytes;
}

bool WaveFileIO::ReadHead(int* timeLen) {
  if (!_opened || _mode != 0 || timeLen == nullptr) return false;
  if (_durationMs == 0) {
    if (IsOnMemory()) {
      WaveFormatInfo format;
      if (ParseBinaryHead(_pData.get(), _dataSize, _header, &format) != 1) return false;
      _format = format;
      LimitToHeldAudio(_dataSize);
    } else {
      FileByteSource source(_pFile);
      WaveFormatInfo format;
      const int parsed = ParseHeadExFrom(source, &format);
      ::fseeko(_pFile, kWaveHeaderBytes, SEEK_SET);
      if (parsed != 1) return false;
      _format = format;
      LimitToHeldAudio(source.Size());
      _dataSize = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(_format.dataBytes) + kWaveHeaderBytes, kMaxSize32));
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
  // The header describes the audio that is in the file. On a full disk the
  // stream takes bytes into its buffer that then never reach the file (the
  // failed write of the buffer drops them), so the count of bytes handed
  // over may be more than the file holds: the length is the file's own,
  // measured once the buffer is written (or dropped), and a half sample at
  // its end is cut off.
  const bool flushed = std::fflush(_pFile) == 0;
  const int fd = ::fileno(_pFile);
  struct stat st {};
  uint64_t fileBytes = _dataSize;
  if (::fstat(fd, &st) == 0 && st.st_size >= 0) fileBytes = static_cast<uint64_t>(st.st_size);
  const uint64_t held = fileBytes > static_cast<uint64_t>(kWaveHeaderBytes) ? fileBytes - kWaveHeaderBytes : 0;
  const uint32_t dataLength = static_cast<uint32_t>(std::min<uint64_t>(held, kMaxSize32 - kWaveHeaderBytes)) & ~1u;
  bool trimmed = true;
  if (fileBytes > static_cast<uint64_t>(dataLength) + kWaveHeaderBytes) {
    trimmed = ::ftruncate(fd, static_cast<off_t>(dataLength) + kWaveHeaderBytes) == 0;
  }
  _dataSize = dataLength + kWaveHeaderBytes;
  uint8_t header[kWaveHeaderBytes];
  BuildHeader(header, dataLength);
  if (timeLen != nullptr) {
    const float tenths = static_cast<float>(dataLength) / 32000.0f * 10.0f;
    *timeLen = static_cast<int>(std::ceil(tenths));
  }
  // Written past the stream, which holds nothing now; the stream then goes
  // to the end of the file, so later appends land after the audio, never
  // over it.
  const bool written = ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  ::fseeko(_pFile, 0, SEEK_END);
  return flushed && trimmed && written;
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
    // A file cut short ends its audio at the end of the file: a read that
    // starts there finds that end as surely as one that hit it.
    const bool atCutEnd = _audioEndsAtFileEnd && p >= _audioLimit;
    if (std::feof(_pFile) || atCutEnd) {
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
  if (!HeaderFault(header).empty()) return 0;
  WaveFormatInfo format;
  if (!FillFormat(header, &format)) return 0;
  *outFormat = format;
  return 1;
}

std::string WaveFileIO::HeaderFault(const uint8_t* header44) {
  if (!TagIsWaveAnyCase(header44 + kWaveTagAt)) return "the form tag at byte 8 is " + TagText(header44 + kWaveTagAt) + ", not \"WAVE\"";
  const uint32_t formatSize = LoadLE32(header44 + kFormatSizeAt);
  if (formatSize != 16) return FormatSizeFault(formatSize);
  WaveFormatInfo format;
  if (!FillFormat(header44, &format)) return "a sample rate or channel count of 0";
  const uint16_t bitsField = LoadLE16(header44 + kBitsAt);
  if (format.bitsPerSample != bitsField) {
    return "its byte rate gives " + std::to_string(format.bitsPerSample) + " bits per sample, its bits field " +
           std::to_string(bitsField);
  }
  if (!HasReadableWidth(format)) return std::to_string(bitsField) + " bits per sample, not 16";
  return {};
}

std::string WavLayoutFault(const std::string& path, int* outChannels) {
  std::string fault;
  FILE* file = OpenRegularFileForReading(path, &fault);
  if (file == nullptr) return fault;
  FileByteSource source(file);
  const uint64_t size = source.Size();
  uint8_t header[kWaveHeaderBytes];
  const bool whole = size >= kWaveHeaderBytes && source.ReadExactly(0, header, sizeof header);
  std::fclose(file);
  if (!whole) return "it holds " + std::to_string(size) + " bytes, fewer than the 44 of a WAV header";
  if (!TagIsDataAnyCase(header + kDataTagAt)) return DataTagFault(header);
  int channels = 0;
  fault = LayoutFaultOf(header, &channels);
  if (fault.empty() && outChannels != nullptr) *outChannels = channels;
  return fault;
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
