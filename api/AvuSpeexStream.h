// The instance's Speex wideband states for the data stream: an encoder at
// quality 8 for the chunks handed to the host, a decoder with perceptual
// enhancement for the records the host plays back. Each direction has its
// own bit buffer (2000 bytes, owned by it), because the encoder runs on the
// worker thread while the decoder runs on the host's thread.
//
// Making the states can fail (the codec allocates); Create then releases
// whatever it had made and answers null, and the instance is not made.
//
// This build converts no stream: both conversions answer 1 with an ERR line.
#pragma once

#include <memory>

namespace Corvane::SoundUtility {

class AvuSpeexStream {
 public:
  static std::unique_ptr<AvuSpeexStream> Create();
  virtual ~AvuSpeexStream();
  AvuSpeexStream(const AvuSpeexStream&) = delete;
  AvuSpeexStream& operator=(const AvuSpeexStream&) = delete;

  // `*inoutCapacity`: the output's room in bytes in, the bytes written out.
  // 0 done, 1 failed (capacity left as it was).
  virtual int PcmToSpeex(const char* pcm, int pcmLength, char* out, int* inoutCapacity);
  virtual int SpeexToPcm(const char* stream, int streamLength, char* out, int* inoutCapacity);

  bool HasStates() const { return _encoder != nullptr && _decoder != nullptr; }

 protected:
  AvuSpeexStream();

 private:
  bool Open();
  void Close();

  struct Bits;
  void* _decoder = nullptr;
  void* _encoder = nullptr;
  std::unique_ptr<Bits> _encoderBits;
  std::unique_ptr<Bits> _decoderBits;
};

}  // namespace Corvane::SoundUtility
