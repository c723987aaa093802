// The walk over Speex records that the host hands to PlayData: the record
// count and the decoding, with room for every record and with too little.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "api/AvuSpeexStream.h"

using Corvane::SoundUtility::AvuSpeexStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  static std::unique_ptr<AvuSpeexStream> stream = AvuSpeexStream::Create();
  if (!stream) return 0;
  const auto* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  int64_t records = 0;
  if (!AvuSpeexStream::CountRecords(bytes, length, &records)) records = 0;
  std::vector<char> pcm(static_cast<size_t>(records) * 640 + 1);
  int capacity = static_cast<int>(records * 640);
  stream->SpeexToPcm(bytes, length, pcm.data(), &capacity);
  int small = capacity / 2;
  stream->SpeexToPcm(bytes, length, pcm.data(), &small);
  return 0;
}
