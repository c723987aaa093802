// The one interface through which the library reads and writes sound,
// whatever the container. Callers exchange 16 kHz, 16-bit signed
// little-endian PCM with it (one channel; two only when a stereo WAV file is
// read); the object encodes or decodes. Durations are reported in tenths of a
// second: 3200 bytes of mono PCM are 100 ms, 640 bytes are one 20 ms frame.
//
// Objects are made by the factories in SoundFileFactory.h. The calling order
// for reading is Open, ReadHead, optionally SetRange, then ReadData or
// ReadDataEx until the end (SetRange again at any time to move), Close; for
// writing Open, WriteData any number of times, WriteHead, Close. Nothing but
// the destructor may be called before a successful Open. Destroying an object
// releases everything it holds, without rewriting a header or flushing an
// encoder. An object has no lock: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Corvane::SoundUtility {

class SoundFileIO {
 public:
  static constexpr uint32_t kNoRangeEnd = 0xFFFFFFFFu;

  virtual ~SoundFileIO();
  SoundFileIO(const SoundFileIO&) = delete;
  SoundFileIO& operator=(const SoundFileIO&) = delete;

  // True when no file is open: an object on memory, or a file object that is
  // not (or no longer) open.
  virtual bool IsBinary() const { return _pFile == nullptr; }

  // Mode 0 opens the file for reading (or prepares the memory image); mode 1
  // creates or truncates the file. False, after a message, when the file
  // cannot be opened or the codec cannot be made.
  virtual bool Open() = 0;
  // True when the file closed without error, or for an object on memory;
  // false when no file was open or closing failed.
  virtual bool Close() = 0;
  // Mode 0: learns the duration once and caches it; *timeLen = duration in
  // tenths of a second, truncated, so (timeLen + 1) * 3200 bytes always hold
  // a mono file's PCM.
  virtual bool ReadHead(int* timeLen) = 0;
  // Mode 1: writes the container's header for the data so far and reports
  // the duration in tenths of a second.
  virtual bool WriteHead(int* timeLen) = 0;
  // Mode 0: writes PCM into `buffer`; *len is the capacity in bytes on entry
  // and the bytes delivered on return. False, or true with *len = 0, when
  // nothing is left. A read never crosses the range set by SetRange.
  virtual bool ReadData(uint8_t* buffer, int* len) = 0;
  // ReadData, then *progress = read position / data length, 0..1.
  virtual bool ReadDataEx(uint8_t* buffer, int* len, float* progress) = 0;
  // Mode 1: takes `len` bytes of mono PCM. Formats coded in 20 ms frames drop
  // a remainder below 640 bytes.
  virtual bool WriteData(const uint8_t* data, int len) = 0;
  // Mode 0: `begin` and `end` are fractions 0..1 of the data; the start is
  // rounded down and the end up to the format's step; the read position
  // moves to the start.
  virtual bool SetRange(float begin, float end) = 0;
  // Builds in `out` a complete memory image of the same container holding
  // the `len` bytes of PCM given. *outLen is the capacity on entry and the
  // image size on return; false, with nothing written, when it is too small.
  virtual bool BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) = 0;

  // What the object learnt; exposed read-only for callers and tests.
  int Mode() const { return _mode; }
  int32_t DurationMs() const { return _durationMs; }
  uint32_t DataSize() const { return _dataSize; }
  uint32_t Position() const { return _position; }
  uint32_t RangeBegin() const { return _rangeBegin; }
  uint32_t RangeEnd() const { return _rangeEnd; }
  const std::string& FileName() const { return _fileName; }

  // Channels of the PCM read or written: 1, or 2 for a stereo WAV file or
  // image being read. Set by the factories, read by the file operations.
  int32_t _channels = 1;

 protected:
  // On a file: `fileName` is the absolute path; no file is opened yet.
  SoundFileIO(const std::string& fileName, int mode);
  // On memory: keeps its own copy of the `size` bytes at `data`.
  SoundFileIO(const uint8_t* data, uint32_t size, int mode);

  // Open `_fileName` for reading ("rb") or for writing ("wb", creating or
  // truncating); other handles may read and write the file at the same time.
  // Null, without waiting, for anything but a regular file (RegularFile.h).
  FILE* OpenReadFile() const;
  FILE* OpenWriteFile() const;

  bool IsOnMemory() const { return _fileName.empty(); }

  FILE* _pFile = nullptr;
  std::unique_ptr<uint8_t[]> _pData;
  std::string _fileName;
  int32_t _mode = 0;
  int32_t _durationMs = 0;
  uint32_t _dataSize = 0;
  uint32_t _position = 0;
  uint32_t _rangeBegin = 0;
  uint32_t _rangeEnd = kNoRangeEnd;
};

// Converts a range product to a byte offset: NaN and values below 0 give 0,
// values beyond 32 bits give 0xFFFFFFFF (the plain conversion is undefined).
uint32_t FloatToUint32Clamped(double value);

}  // namespace Corvane::SoundUtility
