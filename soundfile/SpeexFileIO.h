// SPX files: a bare stream of Speex wideband records (4-byte little-endian
// count, one frame; see SpeexCodec.h) with no header and no trailer, and SPX
// streams in memory. Callers exchange 16 kHz 16-bit mono PCM with the
// object, one 20 ms frame (640 bytes) at a time; it encodes on writing and
// decodes on reading. Positions and ranges are byte offsets in the stream,
// counts included; ranges are whole 74-byte records.
//
// The format's few open and end-of-data messages go to the process's
// standard output, as the library has always written them.
#pragma once

#include <cstdint>
#include <string>

#include "soundfile/SoundFileIO.h"
#include "soundfile/SpeexCodec.h"

namespace Corvane::SoundUtility {

class SpeexFileIO final : public SoundFileIO {
 public:
  SpeexFileIO(const std::string& fileName, int mode);
  // Memory images are read only (mode 0).
  SpeexFileIO(const uint8_t* data, uint32_t size, int mode);
  // Calls Close.
  ~SpeexFileIO() override;

  bool Open() override;
  bool Close() override;
  // Counts the records once (CountFrames); true when they last 100 ms or
  // more the first time, and whenever a count was cached.
  bool ReadHead(int* timeLen) override;
  // The stream has no header: reports the duration of the records written
  // so far, in tenths of a second rounded up.
  bool WriteHead(int* timeLen) override;
  // Decodes whole frames only: a capacity below 640 bytes delivers nothing.
  // Reading stops before a record that is cut short, carries a count of 0
  // or above 400, or that the decoder refuses; such a record is never
  // decoded and the position stays on it.
  bool ReadData(uint8_t* buffer, int* len) override;
  bool ReadDataEx(uint8_t* buffer, int* len, float* progress) override;
  // Encodes whole 640-byte blocks, one record each, and drops the rest.
  // Every write is checked: a failed one answers false and its record is not
  // counted, and the writer takes no more data, since a record cut short
  // would leave every later record unreadable.
  bool WriteData(const uint8_t* data, int len) override;
  bool SetRange(float begin, float end) override;
  // Encodes the PCM given (whole 640-byte blocks) with a fresh encoder into
  // a record stream, the image of an SPX file holding that audio.
  bool BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) override;

  // Walks the stream from the start and sets the duration: 20 ms per record,
  // the closing record of count 0 included; the walk stops at the end of the
  // data, after a record of count 0, and before a record cut short or with a
  // count above 400. For a file, `_dataSize` becomes the bytes walked and the
  // file is put back at byte 0. Answers the duration in milliseconds.
  int CountFrames();

  uint64_t RecordsWritten() const { return _recordsWritten; }

 private:
  bool ReadFrameFromFile(uint8_t* frame, uint32_t* outFrameBytes);
  bool ReadFrameFromMemory(uint8_t* frame, uint32_t* outFrameBytes);

  SpeexCodec _codec;  // the decoder (mode 0) or encoder (mode 1) with its bit buffer
  bool _opened = false;
  bool _writeFailed = false;
  uint64_t _recordsWritten = 0;
};

}  // namespace Corvane::SoundUtility
