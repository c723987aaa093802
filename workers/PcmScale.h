// Sample arithmetic of the player on 16-bit PCM: the mix of a stereo frame
// down to one channel. (The play and scan volume is the chunk analysis's
// ApplyVolumePercent.)
#pragma once

#include <cstdint>

namespace Corvane::SoundUtility {

class PcmScale {
 public:
  // One mixed sample from a left and a right sample weighted by their
  // rates (percent, 0..100). With a = left * leftRate / 100 and
  // b = right * rightRate / 100:
  //   both positive (or zero): a + b - a * b / 32767
  //   both negative:           a + b + a * b / 32767
  //   opposite signs:          a + b, saturated to 16 bits
  // truncated toward zero. The same-sign rules keep the sum inside the
  // 16-bit range; for opposite signs they would pull the result away from
  // the plain sum (20000 and -20000 would give 12207 instead of 0), so the
  // plain sum is used there.
  static int16_t MixSample(int16_t left, int16_t right, int leftRate, int rightRate);

  // Mixes `frameCount` interleaved little-endian stereo frames into
  // `outMono` (2 * frameCount bytes).
  static void MixFrames(const char* interleaved, int frameCount, int leftRate, int rightRate, char* outMono);
};

}  // namespace Corvane::SoundUtility
