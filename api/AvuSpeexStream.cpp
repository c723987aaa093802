/*
 * Converts PCM to a stream of Speex records and back, where a record is a 32-bit little-endian
 * length followed by that many frame bytes. Create hands out an object only once both codec states
 * are open. Encoder and decoder each have their own lock, so the two directions can run side by
 * side while calls in the same direction take turns. Decoding walks the whole stream first to
 * check its lengths and size the output. In both directions one integer brings in the capacity
 * and, on success only, takes back the bytes used.
 */
#include "api/AvuSpeexStream.h"

#include <new>

#include "base/LogFacade.h"
#include "soundfile/ByteSource.h"

namespace Corvane::SoundUtility {

AvuSpeexStream::AvuSpeexStream() = default;

AvuSpeexStream::~AvuSpeexStream() = default;

std::unique_ptr<AvuSpeexStream> AvuSpeexStream::Create() {
  std::unique_ptr<AvuSpeexStream> stream(new (std::nothrow) AvuSpeexStream());
  if (!stream || !stream->Open()) {
    Base::LogStream(Base::LOG_LVL_ERR) << "AvuSpeexStream::Create - the Speex states cannot be made";
    return nullptr;
  }
  return stream;
}

bool AvuSpeexStream::Open() {
  // The encoder is opened only after the decoder, so a failure may leave the decoder open. Both
  // are closed for that reason.
  if (_decoder.OpenDecoder() && _encoder.OpenEncoder()) return true;
  _decoder.Close();
  _encoder.Close();
  return false;
}

int AvuSpeexStream::PcmToSpeex(const char* pcm, int pcmLength, char* out, int* inoutCapacity) {
  if (inoutCapacity == nullptr || pcmLength < 0 || (pcm == nullptr && pcmLength > 0)) {
    Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::PcmToSpeex - no PCM or no capacity given";
    return 1;
  }
  // Only whole blocks are encoded. With blocks of 640 bytes, 3300 bytes give 5 records and the
  // last 100 bytes are left out.
  const int blocks = pcmLength / kSpeexFramePcmBytes;
  const int64_t capacity = *inoutCapacity;
  int64_t written = 0;
  uint8_t frame[kSpeexMaxFrameBytes];
  // Held for the whole call, so that blocks of another chunk cannot come between these in the
  // encoder's state.
  std::lock_guard<std::mutex> lock(_encoderLock);
  for (int b = 0; b < blocks; ++b) {
    const auto* block = reinterpret_cast<const uint8_t*>(pcm) + static_cast<size_t>(b) * kSpeexFramePcmBytes;
    const int n = _encoder.EncodeFrame(block, frame);
    if (n <= 0) {
      Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::PcmToSpeex - the encoder gave no frame";
      return 1;
    }
    // The frame's size is known only after encoding, so the room is tested per record. With
    // 74-byte records a capacity of 100 takes the first and fails on the second, which would end
    // at 148; the first is then already in the output.
    if (out == nullptr || written + kSpeexRecordHeaderBytes + n > capacity) {
      Base::LogStream(Base::LOG_LVL_ERR) << "pcm to spx error!dest data size not enough";
      return 1;
    }
    auto* record = reinterpret_cast<uint8_t*>(out) + written;
    StoreLE32(record, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) record[kSpeexRecordHeaderBytes + i] = frame[i];
    written += kSpeexRecordHeaderBytes + n;
  }
  *inoutCapacity = static_cast<int>(written);
  return 0;
}

bool AvuSpeexStream::CountRecords(const char* stream, int streamLength, int64_t* outRecordCount) {
  if (streamLength < 0 || (stream == nullptr && streamLength > 0)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream);
  const int64_t length = streamLength;
  int64_t position = 0;
  int64_t count = 0;
  // The count comes from the host: it is checked, in 64 bits, before a
  // single frame byte is read.
  while (length - position >= kSpeexRecordHeaderBytes) {
    const auto n = static_cast<int32_t>(LoadLE32(bytes + position));
    // A length with its top bit set reads as negative and is refused. Zero passes, and the walk
    // still advances by the header.
    if (n < 0 || n > static_cast<int32_t>(kSpeexMaxFrameBytes)) return false;
    if (position + kSpeexRecordHeaderBytes + n > length) return false;
    position += kSpeexRecordHeaderBytes + n;
    ++count;
  }
  // Leftover bytes too few for a header are ignored, and an empty stream counts as 0 records.
  if (outRecordCount != nullptr) *outRecordCount = count;
  return true;
}

int AvuSpeexStream::SpeexToPcm(const char* stream, int streamLength, char* out, int* inoutCapacity) {
  if (inoutCapacity == nullptr) {
    Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::SpeexToPcm - no capacity given";
    return 1;
  }
  int64_t records = 0;
  if (!CountRecords(stream, streamLength, &records)) {
    Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::SpeexToPcm - a record's length is negative, above "
                                       << static_cast<int>(kSpeexMaxFrameBytes)
                                       << " or runs past the end of the data";
    return 1;
  }
  // Each record decodes to one full block whatever its length, so the output size follows from the
  // count alone.
  const int64_t needed = records * kSpeexFramePcmBytes;
  if (needed > *inoutCapacity || (out == nullptr && needed > 0)) {
    Base::LogStream(Base::LOG_LVL_ERR) << "spx to pcm error!dest data size not enough";
    return 1;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream);
  auto* pcm = reinterpret_cast<uint8_t*>(out);
  int64_t position = 0;
  std::lock_guard<std::mutex> lock(_decoderLock);
  for (int64_t r = 0; r < records; ++r) {
    // The length needs no second check, because CountRecords has already walked these bytes in the
    // same steps.
    const uint32_t n = LoadLE32(bytes + position);
    // A frame the decoder refuses is a failure, not a block of silence.
    if (!_decoder.DecodeFrame(bytes + position + kSpeexRecordHeaderBytes, n, pcm + r * kSpeexFramePcmBytes)) {
      Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::SpeexToPcm - record " << r
                                         << " of " << static_cast<int>(n) << " bytes cannot be decoded";
      return 1;
    }
    position += kSpeexRecordHeaderBytes + n;
  }
  *inoutCapacity = static_cast<int>(needed);
  return 0;
}

}  // namespace Corvane::SoundUtility
