// The second voice-activity module of the audio-quality chain
// ("AqcVadProMod"): it fills the speech and the non-speech chunk lists by
// cutting the input record's sample buffer along the segment list that
// AqcVadMod (earlier in the chain) fills. No preset names it.
//
// Per piece, every segment not cut yet, in list order: the non-speech
// stretch in front of it (for the first segment from frame 0, else from the
// frame after the previous segment's last one) goes to the non-speech list,
// then the segment's frames (first .. last inclusive) to the speech list, in
// chunks of at most chunkBytes = 2 x maxPieceBytes bytes. A frame f begins at
// byte f x fb - 2 x droppedSamples of the buffer (fb = 320 bytes, 160 at
// 8 kHz). Segments older than the buffer (or frames not buffered yet) would
// fall outside it, so every cut is clamped to the buffered samples: what has
// left the buffer is not cut, and an empty stretch gives no chunk. The
// samples up to the end of the last cut segment are then marked consumed in
// the input record, so that the input path drops them before the next piece.
//
// Counts and sizes are 32-bit. Answers: 0; 7 no memory (a chunk that cannot
// be linked is freed first); 10 missing audio state.
#pragma once

#include <cstdint>

#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;

// A scratch record of chunkBytes bytes, allocated and cleared, not otherwise
// used.
struct AqcVadProBuffer {
  uint8_t* data;
  uint32_t bytes;
};

struct AqcVadProMod {
  AqcVadProBuffer buffer;
  uint32_t chunkBytes;   // 2 x maxPieceBytes
  uint32_t cutSegments;  // segments of the list already cut
  AqcModule header;
};

AqcModule* AqcVadProModRegister(AqcContext* context);
AqcVadProMod* AqcVadProModOf(AqcModule* header);

}  // namespace Corvane::Engines
