// The instance's Speex wideband states for the data stream: an encoder at
// quality 8 for the chunks handed to the host, a decoder with perceptual
// enhancement for the records the host plays back.
//
// The stream is a sequence of records, back to back, with no header or
// trailer: a signed 32-bit little-endian count N (0..400), then the N bytes
// of one frame. Each record stands for 640 bytes of 16 kHz 16-bit mono PCM;
// at quality 8 a record is 74 bytes, so 3200 bytes of PCM become 370.
//
// Threads: the encoder runs on a run's worker thread, the decoder on the
// host's thread (PlayData). Each codec has its own state, its own bit
// buffer and its own lock, so the two directions never share anything and
// two calls of one direction take turns.
//
// Making the states can fail (the codec allocates); Create then releases
// whatever it had made and answers null, and the instance is not made.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "soundfile/SpeexCodec.h"

namespace Corvane::SoundUtility {

class AvuSpeexStream {
 public:
  static std::unique_ptr<AvuSpeexStream> Create();
  virtual ~AvuSpeexStream();
  AvuSpeexStream(const AvuSpeexStream&) = delete;
  AvuSpeexStream& operator=(const AvuSpeexStream&) = delete;

  // Encodes every whole 640-byte block of `pcm` into one record; bytes
  // after the last whole block are dropped (and not kept for a later call).
  // `*inoutCapacity`: the output's room in bytes in, the bytes written out.
  // 0 done (also with no whole block: 0 bytes); 1 failed, with
  // `*inoutCapacity` left as it was: the room is not enough ("pcm to spx
  // error!dest data size not enough"), or an argument is unusable.
  virtual int PcmToSpeex(const char* pcm, int pcmLength, char* out, int* inoutCapacity);
  // Decodes the records of `stream` into 640 bytes of PCM each; fewer than
  // 4 bytes after the last record are ignored. 0 done; 1 failed, with
  // `*inoutCapacity` left as it was: a record whose
  // count is negative, above 400 or runs past the end of the input, a
  // frame the decoder refuses (a count of 0 or corrupt bits), or room for
  // less than 640 bytes per record ("spx to pcm error!dest data size not
  // enough"). Records are checked before any is decoded, so bad input
  // writes nothing; a frame refused by the decoder leaves the output
  // written up to it.
  virtual int SpeexToPcm(const char* stream, int streamLength, char* out, int* inoutCapacity);

  // The validated walk over the records of `stream`: true with the number
  // of whole records in `*outRecordCount` when every record's count lies in
  // 0..400 and its frame ends inside the input; false otherwise. The PCM
  // the records decode to is 640 bytes per record.
  static bool CountRecords(const char* stream, int streamLength, int64_t* outRecordCount);

  bool HasStates() const { return _encoder.IsEncoder() && _decoder.IsDecoder(); }

 protected:
  AvuSpeexStream();

 private:
  bool Open();

  std::mutex _encoderLock;  // guards _encoder
  SpeexCodec _encoder;
  std::mutex _decoderLock;  // guards _decoder
  SpeexCodec _decoder;
};

}  // namespace Corvane::SoundUtility
