// The Speex wideband convention shared by SPX files, WOV files and the data
// stream to and from the host, and the record framing of SPX streams.
//
// Codec: wideband mode, 16 kHz. One frame is 320 samples = 640 bytes of PCM
// = 20 ms. The encoder runs at quality 8 and nothing else is set (no
// variable bit rate), so every frame is 556 bits, written as 70 bytes with
// the terminator filling the last byte. The decoder has perceptual
// enhancement on. Each codec object owns its state and one bit buffer; two
// objects never share them.
//
// A record is a 4-byte little-endian byte count n followed by the n bytes of
// one frame; at quality 8 every record is 74 bytes. A count of 0 ends a
// stream; a count above 400 is more than an encoder ever writes.
#pragma once

#include <cstdint>
#include <memory>

#include "soundfile/ByteSource.h"

namespace Corvane::SoundUtility {

constexpr int kSpeexFrameSamples = 320;
constexpr int kSpeexFramePcmBytes = 640;         // 20 ms of 16 kHz 16-bit mono
constexpr int kSpeexFrameMs = 20;
constexpr int kSpeexQuality = 8;
constexpr int kSpeexFrameBytesAtQuality8 = 70;
constexpr uint32_t kSpeexMaxFrameBytes = 400;    // the frame buffer's size
constexpr int kSpeexRecordHeaderBytes = 4;
constexpr int kSpeexRecordBytes = kSpeexRecordHeaderBytes + kSpeexFrameBytesAtQuality8;  // 74
constexpr int kSpeexMaxRecordBytes = kSpeexRecordHeaderBytes + static_cast<int>(kSpeexMaxFrameBytes);

// One encoder or one decoder with its bit buffer. Move-only.
class SpeexCodec {
 public:
  SpeexCodec();
  ~SpeexCodec();
  SpeexCodec(SpeexCodec&& other) noexcept;
  SpeexCodec& operator=(SpeexCodec&& other) noexcept;
  SpeexCodec(const SpeexCodec&) = delete;
  SpeexCodec& operator=(const SpeexCodec&) = delete;

  // Make the wideband encoder at quality 8, or the decoder with enhancement
  // on. False when the codec cannot be made or refuses its setting; what was
  // made stays until Close.
  bool OpenEncoder();
  bool OpenDecoder();
  // Releases the state and the bit buffer; safe to call at any time.
  void Close();
  bool IsEncoder() const { return _state != nullptr && _isEncoder; }
  bool IsDecoder() const { return _state != nullptr && !_isEncoder; }

  // Encodes 640 bytes of little-endian PCM into `outFrame` (room for 400
  // bytes); answers the frame's byte count, 0 when this is no encoder.
  int EncodeFrame(const uint8_t* pcm, uint8_t* outFrame);
  // Encodes 640 bytes of PCM into one record at `outRecord` (room for
  // kSpeexMaxRecordBytes); answers the record's size, 0 when this is no
  // encoder.
  int EncodeRecord(const uint8_t* pcm, uint8_t* outRecord);
  // Decodes one frame of `frameBytes` (1..400) bytes into 640 bytes of
  // little-endian PCM at `outPcm`. False, with `outPcm` untouched, when this
  // is no decoder or the decoder refuses the frame (end-of-stream code or
  // corrupt bits), so no stale samples are ever delivered.
  bool DecodeFrame(const uint8_t* frame, uint32_t frameBytes, uint8_t* outPcm);

 private:
  void* _state = nullptr;
  bool _isEncoder = false;
  struct Bits;
  std::unique_ptr<Bits> _bits;
};

// What lies at a position of a record stream.
enum class SpeexRecordStatus {
  kFrame,       // a whole record with 1..400 frame bytes
  kEndMark,     // a record whose count is 0: the end of the stream
  kTruncated,   // fewer than 4 bytes left, or the frame runs past the end
  kTooLong,     // a count above 400
};

// Reads the count at `position` of `source` and checks it against the
// source's size (in 64 bits, so no count can wrap the test).
SpeexRecordStatus InspectSpeexRecord(ByteSource& source, uint64_t position, uint32_t* outFrameBytes);

// True for a count that a reader may decode: 0 < n <= 400.
inline bool IsDecodableFrameLength(uint32_t n) { return n > 0 && n <= kSpeexMaxFrameBytes; }

}  // namespace Corvane::SoundUtility
