// The chunked PCM copy shared by the whole-file operations and the range
// operations: 16 kHz 16-bit mono PCM moves from a reader to a writer in
// chunks of at most 3200 bytes (100 ms), one chunk buffer per call.
#pragma once

#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

// Bytes asked of ReadData per call: one tenth of a second of mono PCM.
constexpr int kCopyChunkBytes = 3200;

enum class PcmCopyResult {
  kDone,         // the reader delivered everything it had, all of it written
  kWriteFailed,  // the writer refused a chunk; the copy stopped there
};

// Reads from `reader` (opened, its head read, its range set) until a read
// fails or delivers nothing, and writes every chunk delivered to `writer`
// (opened). A failed read ends the data, as it always has; a failed write
// ends the copy and is reported, since the destination would lack audio.
PcmCopyResult CopyPcm(SoundFileIO& reader, SoundFileIO& writer);

}  // namespace Corvane::SoundUtility
