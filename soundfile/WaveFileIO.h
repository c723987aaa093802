// PCM WAV files whose audio begins at byte 44, and WAV images in memory.
//
// Written: only the canonical 44-byte header for 16 kHz, 16-bit mono PCM
// ("RIFF", size, "WAVE", a 16-byte "fmt " chunk, "data", length). Read: mono
// or stereo files of that rate and width. The readers take the first 44
// bytes as that header and never search for chunks; the audio starts at
// byte 44. Its length is the header's data length, but never more than the
// file or image holds after byte 44: chunks that editors append after the
// data are never played, and a header that promises more audio than there
// is (a file cut short, or a length field left at its maximum by a
// streaming writer) gives the duration, ranges and progress of the audio
// actually present. The factories test a file with IsMonoWav16k or
// IsStereoWav16k before they make a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "soundfile/ByteSource.h"
#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

constexpr int kWaveHeaderBytes = 44;

// What the readers learnt from a header.
struct WaveFormatInfo {
  uint16_t headerSize = 0;     // 44
  // The header's data length, lowered by ReadHead to what the file or image
  // holds after byte 44 (0 for a new writer).
  uint32_t dataBytes = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;  // derived: (byte rate / sample rate) * 8 / channels
  uint32_t sampleRate = 0;
};

class WaveFileIO final : public SoundFileIO {
 public:
  WaveFileIO(const std::string& fileName, int mode);
  WaveFileIO(const uint8_t* data, uint32_t size, int mode);
  // Closes an open file without writing a header.
  ~WaveFileIO() override;

  bool Open() override;
  bool Close() override;
  bool ReadHead(int* timeLen) override;
  // The lengths written are those of the audio in the file (a half sample
  // at its end is cut off), whatever was handed over; false when buffered
  // audio did not reach the file, the header is then still written for
  // what did.
  bool WriteHead(int* timeLen) override;
  bool ReadData(uint8_t* buffer, int* len) override;
  bool ReadDataEx(uint8_t* buffer, int* len, float* progress) override;
  bool WriteData(const uint8_t* data, int len) override;
  // Offsets in bytes from the start of the data, rounded down to multiples
  // of 32 (16 mono samples), so a range never splits a sample.
  bool SetRange(float begin, float end) override;
  // The image's header is the one ReadHead read from this object's memory
  // image, with the RIFF size and data length set for `len`.
  bool BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) override;

  const WaveFormatInfo& Format() const { return _format; }

  // The canonical header for `dataLength` bytes of 16 kHz 16-bit mono PCM.
  static void BuildHeader(uint8_t* outHeader44, uint32_t dataLength);
  // Layout test of a file: at least 44 bytes and "data" (any case) at 36;
  // copies bytes 0..43 and leaves the stream after byte 44. 1 or 0.
  static int ParseHead(FILE* file, uint8_t* outHeader44);
  // The same on an image, which must be longer than 44 bytes.
  static int ParseHead(const uint8_t* data, size_t size, uint8_t* outHeader44);
  // ReadHead's test of a file: "WAVE" (any case) at 8, a 16-byte format
  // chunk, a non-zero rate and channel count, and 16 bits per sample both in
  // the field and as derived from a non-zero byte rate. 1 or 0.
  static int ParseHeadEx(FILE* file, WaveFormatInfo* outFormat);
  // ReadHead's test of an image: ParseHead, then the rate, channel and
  // bits tests of ParseHeadEx. 1 or 0.
  static int ParseBinaryHead(const uint8_t* data, size_t size, uint8_t* outHeader44,
                             WaveFormatInfo* outFormat);
  // Why ParseHeadEx refuses a 44-byte header, in words for a log line
  // (for example "its format chunk holds 18 bytes, not 16"); empty when it
  // accepts it. Writes no message.
  static std::string HeaderFault(const uint8_t* header44);

 private:
  static int ParseHeadExFrom(ByteSource& source, WaveFormatInfo* outFormat);
  // Lowers the data length to the bytes after the header in a container of
  // `containerSize` bytes and limits the reads to it.
  void LimitToHeldAudio(uint64_t containerSize);

  uint8_t _header[kWaveHeaderBytes] = {};
  bool _opened = false;
  int32_t _writeCount = 0;
  WaveFormatInfo _format;
  // Bytes of audio from byte 44 that reads may deliver; no limit until
  // ReadHead has measured the audio.
  uint64_t _audioLimit;
  // The header promised more audio than the file or image holds, so the
  // audio ends where the file does.
  bool _audioEndsAtFileEnd = false;
};

// Layout tests for the factories: ParseHead passes and the header says 1 (or
// 2) channels, 16000 Hz, 16 bits and a 16-byte format chunk. A file that
// cannot be opened is no match.
bool IsMonoWav16k(const std::string& path);
bool IsMonoWav16k(const uint8_t* data, size_t size);
bool IsStereoWav16k(const std::string& path);
bool IsStereoWav16k(const uint8_t* data, size_t size);

// Why the file at `path` passes neither layout test, in words for a log
// line: not a regular file, too short, another chunk where the canonical
// header has "fmt " or "data", or the format chunk size, channel count,
// sample rate or width. Empty when it passes one of them; *outChannels
// (when given) is then 1 or 2. Writes no message and never waits on a FIFO.
std::string WavLayoutFault(const std::string& path, int* outChannels);

}  // namespace Corvane::SoundUtility
