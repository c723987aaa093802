/*
 * Alternates reads and writes through one stack buffer until either side stops, and closes
 * neither.
 */
#include "soundfile/PcmCopy.h"

#include <cstdint>

namespace Corvane::SoundUtility {

PcmCopyResult CopyPcm(SoundFileIO& reader, SoundFileIO& writer) {
  uint8_t chunk[kCopyChunkBytes] = {};
  for (;;) {
    // Set anew each pass, because a short read leaves its smaller count here and would shrink the
    // next request.
    int len = kCopyChunkBytes;
    if (!reader.ReadData(chunk, &len) || len <= 0) return PcmCopyResult::kDone;
    if (!writer.WriteData(chunk, len)) return PcmCopyResult::kWriteFailed;
  }
}

}  // namespace Corvane::SoundUtility
