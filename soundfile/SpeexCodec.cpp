/*
 * Wraps the Speex library's wideband encoder and decoder in one object and converts between the
 * library's native samples and the little-endian PCM bytes callers exchange. Either Open method
 * first closes what was there, so an object has one role at a time, and the frame calls refuse to
 * work in the wrong role. InspectSpeexRecord needs no codec: it classifies a record by its count
 * and position without decoding it.
 */
#include "soundfile/SpeexCodec.h"

#include <speex/speex.h>

#include <utility>

namespace Corvane::SoundUtility {

struct SpeexCodec::Bits {
  SpeexBits bits{};
};

SpeexCodec::SpeexCodec() = default;

SpeexCodec::~SpeexCodec() { Close(); }

// Taking the state pointer out of `other` leaves it neither encoder nor decoder, so its destructor
// cannot destroy the library state a second time.
SpeexCodec::SpeexCodec(SpeexCodec&& other) noexcept
    : _state(std::exchange(other._state, nullptr)),
      _isEncoder(other._isEncoder),
      _bits(std::move(other._bits)) {}

SpeexCodec& SpeexCodec::operator=(SpeexCodec&& other) noexcept {
  if (this != &other) {
    Close();
    _state = std::exchange(other._state, nullptr);
    _isEncoder = other._isEncoder;
    _bits = std::move(other._bits);
  }
  return *this;
}

bool SpeexCodec::OpenEncoder() {
  // Close must run before `_isEncoder` changes, since it picks the library's destroy call by that
  // flag.
  Close();
  _isEncoder = true;
  _state = speex_encoder_init(&speex_wb_mode);
  if (_state == nullptr) return false;
  int quality = kSpeexQuality;
  // A refused setting returns with `_state` set but no `_bits`, which is why EncodeFrame and
  // DecodeFrame test `_bits` as well.
  if (speex_encoder_ctl(_state, SPEEX_SET_QUALITY, &quality) != 0) return false;
  _bits = std::make_unique<Bits>();
  speex_bits_init(&_bits->bits);
  return true;
}

bool SpeexCodec::OpenDecoder() {
  Close();
  _isEncoder = false;
  _state = speex_decoder_init(&speex_wb_mode);
  if (_state == nullptr) return false;
  int enhancement = 1;
  if (speex_decoder_ctl(_state, SPEEX_SET_ENH, &enhancement) != 0) return false;
  _bits = std::make_unique<Bits>();
  speex_bits_init(&_bits->bits);
  return true;
}

void SpeexCodec::Close() {
  if (_state != nullptr) {
    if (_isEncoder) {
      speex_encoder_destroy(_state);
    } else {
      speex_decoder_destroy(_state);
    }
    _state = nullptr;
  }
  if (_bits) {
    speex_bits_destroy(&_bits->bits);
    _bits.reset();
  }
}

int SpeexCodec::EncodeFrame(const uint8_t* pcm, uint8_t* outFrame) {
  if (!IsEncoder() || !_bits || pcm == nullptr || outFrame == nullptr) return 0;
  spx_int16_t samples[kSpeexFrameSamples];
  for (int i = 0; i < kSpeexFrameSamples; ++i) {
    samples[i] = static_cast<spx_int16_t>(LoadLE16(pcm + 2 * i));
  }
  // Without the reset the new frame would be appended to the bits of the previous one.
  speex_bits_reset(&_bits->bits);
  speex_encode_int(_state, samples, &_bits->bits);
  const int n = speex_bits_write(&_bits->bits, reinterpret_cast<char*>(outFrame),
                                 static_cast<int>(kSpeexMaxFrameBytes));
  return n > 0 ? n : 0;
}

int SpeexCodec::EncodeRecord(const uint8_t* pcm, uint8_t* outRecord) {
  if (outRecord == nullptr) return 0;
  // The frame is encoded behind a 4-byte gap and the count is filled in once known: a 70-byte
  // frame stores 70 and returns 74.
  const int n = EncodeFrame(pcm, outRecord + kSpeexRecordHeaderBytes);
  if (n <= 0) return 0;
  StoreLE32(outRecord, static_cast<uint32_t>(n));
  return kSpeexRecordHeaderBytes + n;
}

bool SpeexCodec::DecodeFrame(const uint8_t* frame, uint32_t frameBytes, uint8_t* outPcm) {
  if (!IsDecoder() || !_bits || frame == nullptr || outPcm == nullptr) return false;
  if (!IsDecodableFrameLength(frameBytes)) return false;
  // The library takes a non-const pointer but only reads the bytes.
  speex_bits_read_from(&_bits->bits, reinterpret_cast<char*>(const_cast<uint8_t*>(frame)),
                       static_cast<int>(frameBytes));
  spx_int16_t samples[kSpeexFrameSamples] = {};
  if (speex_decode_int(_state, &_bits->bits, samples) != 0) return false;
  for (int i = 0; i < kSpeexFrameSamples; ++i) {
    StoreLE16(outPcm + 2 * i, static_cast<uint16_t>(samples[i]));
  }
  return true;
}

SpeexRecordStatus InspectSpeexRecord(ByteSource& source, uint64_t position, uint32_t* outFrameBytes) {
  uint8_t count[kSpeexRecordHeaderBytes];
  if (!source.ReadExactly(position, count, sizeof count)) return SpeexRecordStatus::kTruncated;
  const uint32_t n = LoadLE32(count);
  if (outFrameBytes != nullptr) *outFrameBytes = n;
  if (n == 0) return SpeexRecordStatus::kEndMark;
  if (n > kSpeexMaxFrameBytes) return SpeexRecordStatus::kTooLong;
  // In a source of 200 bytes, a count of 70 at position 148 needs 148 + 4 + 70 = 222 bytes, so the
  // record is truncated.
  if (position + kSpeexRecordHeaderBytes + n > source.Size()) return SpeexRecordStatus::kTruncated;
  return SpeexRecordStatus::kFrame;
}

}  // namespace Corvane::SoundUtility
