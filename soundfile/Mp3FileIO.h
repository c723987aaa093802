// The MP3 writer: 16 kHz 16-bit mono PCM into an MP3 file through the MP3
// encoding driver (Mp3Encoder.h) with the one option "-h" (quality 2). The
// library decides everything else, which for this input is 16 kHz mono
// MPEG-2 layer III at 24 kbit/s with no ID3 tag; at that rate the library's
// tag frame does not fit, so the file is the frames alone.
//
// The object only writes: the factory makes it for ".mp3" paths in mode 1.
// ReadHead, ReadData, ReadDataEx, SetRange and BuildBinary do nothing and
// answer true, leaving their out-arguments as they were.
//
// Life: constructed (encoder made and set up) -> Open (file created) ->
// WriteData... (frames appended as the encoder makes them) -> WriteHead
// (duration reported) -> Close (encoder flushed, encoder and file
// released). The encoder exists from construction to Close or destruction,
// also when Open fails. Destroying an object that was not closed releases
// the encoder without flushing it and closes the file.
#pragma once

#include <lame/lame.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soundfile/Mp3Encoder.h"
#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

class Mp3FileIO final : public SoundFileIO {
 public:
  // 1600 samples (100 ms) are one tenth of a second of WriteHead's count.
  static constexpr uint64_t kSamplesPerTenth = 1600;

  Mp3FileIO(const std::string& fileName, int mode);
  ~Mp3FileIO() override;

  // Creates or truncates the file; false in any mode but 1.
  bool Open() override;
  // Flushes the encoder, writes the last frames, releases the encoder and
  // closes the file. False when no file is open (the encoder is released
  // all the same), when the flush or the release fails, or when the file
  // does not close cleanly. A second Close answers false.
  bool Close() override;
  bool ReadHead(int* timeLen) override;
  // *timeLen = samples written / 1600, rounded up: tenths of a second of
  // audio (for the recorder's 3200-byte chunks, the number of chunks).
  bool WriteHead(int* timeLen) override;
  bool ReadData(uint8_t* buffer, int* len) override;
  bool ReadDataEx(uint8_t* buffer, int* len, float* progress) override;
  // Encodes the `len` bytes as 16-bit samples. An odd byte at the end is
  // kept and becomes the first byte of the next call's data, so a caller
  // that splits its PCM anywhere loses nothing.
  bool WriteData(const uint8_t* data, int len) override;
  bool SetRange(float begin, float end) override;
  bool BuildBinary(const uint8_t* data, int len, uint8_t* out, int* outLen) override;

  uint64_t SamplesWritten() const { return _samplesWritten; }

 private:
  void ReleaseEncoder();

  bool _opened = false;
  uint64_t _samplesWritten = 0;
  bool _hasCarry = false;
  uint8_t _carryByte = 0;
  // The carried byte and the next call's data put together.
  std::vector<uint8_t> _joined;
  lame_global_flags* _lame = nullptr;
  std::unique_ptr<Mp3Encoder> _encoder;
};

}  // namespace Corvane::SoundUtility
