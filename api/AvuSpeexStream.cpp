#include "api/AvuSpeexStream.h"

#include <speex/speex.h>

#include <new>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

struct AvuSpeexStream::Bits {
  SpeexBits bits;
};

AvuSpeexStream::AvuSpeexStream() = default;

AvuSpeexStream::~AvuSpeexStream() { Close(); }

std::unique_ptr<AvuSpeexStream> AvuSpeexStream::Create() {
  std::unique_ptr<AvuSpeexStream> stream(new (std::nothrow) AvuSpeexStream());
  if (!stream || !stream->Open()) {
    Base::LogStream(Base::LOG_LVL_ERR) << "AvuSpeexStream::Create - the Speex states cannot be made";
    return nullptr;
  }
  return stream;
}

bool AvuSpeexStream::Open() {
  _decoder = speex_decoder_init(&speex_wb_mode);
  if (_decoder == nullptr) return false;
  int enhancement = 1;
  speex_decoder_ctl(_decoder, SPEEX_SET_ENH, &enhancement);
  _encoder = speex_encoder_init(&speex_wb_mode);
  if (_encoder == nullptr) {
    Close();
    return false;
  }
  int quality = 8;
  speex_encoder_ctl(_encoder, SPEEX_SET_QUALITY, &quality);
  // speex_bits_init gives each bit buffer a character buffer that it owns.
  _encoderBits.reset(new (std::nothrow) Bits());
  _decoderBits.reset(new (std::nothrow) Bits());
  if (!_encoderBits || !_decoderBits) {
    Close();
    return false;
  }
  speex_bits_init(&_encoderBits->bits);
  speex_bits_init(&_decoderBits->bits);
  if (_encoderBits->bits.chars == nullptr || _decoderBits->bits.chars == nullptr) {
    Close();
    return false;
  }
  return true;
}

void AvuSpeexStream::Close() {
  if (_decoder) speex_decoder_destroy(_decoder);
  _decoder = nullptr;
  if (_encoder) speex_encoder_destroy(_encoder);
  _encoder = nullptr;
  // A bit buffer whose init failed has no characters; destroying it is safe.
  if (_encoderBits) speex_bits_destroy(&_encoderBits->bits);
  if (_decoderBits) speex_bits_destroy(&_decoderBits->bits);
  _encoderBits.reset();
  _decoderBits.reset();
}

int AvuSpeexStream::PcmToSpeex(const char*, int pcmLength, char*, int*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::PcmToSpeex - no Speex stream conversion in this build, "
                                     << pcmLength << " bytes not encoded";
  return 1;
}

int AvuSpeexStream::SpeexToPcm(const char*, int streamLength, char*, int*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::SpeexToPcm - no Speex stream conversion in this build, "
                                     << streamLength << " bytes not decoded";
  return 1;
}

}  // namespace Corvane::SoundUtility
