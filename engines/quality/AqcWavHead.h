// The WAV-head sniffer of the audio-quality input path. It looks at the
// first bytes of a recording and recognises four head lengths (44, 58, 60
// and 90 bytes) by the ASCII tag "data" at a fixed place, only when the
// bytes go on behind the head (a piece of exactly 44 bytes is audio).
//
// | head | "data" at | data size at | sample width                      |
// | 44   | 36        | 40           | u16 at 34                         |
// | 58   | 50        | 54           | u16 at 34                         |
// | 60   | 52        | 56           | u32 at 28 / u32 at 24 (byte rate / rate) |
// | 90   | 82        | 86           | u16 at 34                         |
//
// The first matching row wins. In every row the channel count is the u16 at
// 22 and the sample rate (Hz) the u32 at 24, and the head must carry "RIFF"
// at 0, "WAVE" at 8 and "fmt " at 12. The 60-byte row is the form of
// compressed data: its width is bytes per second over samples per second, so
// a 16-bit mono head there gives a width of 2, not 16, and the head is
// refused later as not 16-bit; kept so. A rate of 0 in that row would divide
// by zero: such a head is refused as a bad head.
//
// The bytes are read only through the bounded reader; any input gives an
// answer, never a crash.
#pragma once

#include <cstdint>

#include "engines/quality/AqcCodes.h"

namespace Corvane::Engines {

struct AqcWavHead {
  // 0 when no row matched (the bytes are audio), else 44, 58, 60 or 90; set
  // also when the head is refused.
  uint32_t headBytes;
  uint32_t channels;
  uint32_t sampleRateHz;
  // Bits per sample (u16 rows) or byte rate / rate (60-byte row).
  uint32_t sampleWidth;
  // The data size field of the head; not used by the engine.
  uint32_t dataBytes;
  // No row matched and the bytes (more than 4) begin with "RIFF": the
  // caller prints its diagnostic line.
  bool notCommon;
};

// Looks at `count` bytes at `bytes` (null only with count 0). Fills `*out`
// (every field, zeros where nothing was found) and answers 0, or
// kAqcWavBadHead when a matched head lacks one of its three tags or, in the
// 60-byte row, has a rate of 0. A null `out` gives 3.
int32_t AqcSniffWavHead(const uint8_t* bytes, uint32_t count, AqcWavHead* out);

}  // namespace Corvane::Engines
