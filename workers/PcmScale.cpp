/*
 * Mixes 16-bit stereo down to one channel: MixFrames takes each frame apart byte by byte,
 * MixSample weights and joins the two samples in floating point, and Saturate brings the result
 * back to 16 bits.
 */
#include "workers/PcmScale.h"

namespace Corvane::SoundUtility {

namespace {

constexpr double kFullScale = 32767.0;  // 2^15 - 1

int16_t Saturate(double value) {
  // Truncation toward zero first, then the 16-bit range; a value outside
  // the range is not converted before it is clamped (that would be
  // undefined).
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(value));
}

}  // namespace

int16_t PcmScale::MixSample(int16_t left, int16_t right, int leftRate, int rightRate) {
  const double a = static_cast<double>(left) * leftRate / 100.0;
  const double b = static_cast<double>(right) * rightRate / 100.0;
  // The product of two negative values is positive, so adding it pulls the sum toward zero: -20000
  // twice at 100 percent gives -40000 + 12207.4, truncated to -27792.
  if (left < 0 && right < 0) return Saturate(a + b + a * b / kFullScale);
  if (left >= 0 && right >= 0) return Saturate(a + b - a * b / kFullScale);
  return Saturate(a + b);
}

void PcmScale::MixFrames(const char* interleaved, int frameCount, int leftRate, int rightRate, char* outMono) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(interleaved);
  unsigned char* out = reinterpret_cast<unsigned char*>(outMono);
  for (int k = 0; k < frameCount; ++k) {
    // Frame 3 is read from bytes 12 to 15 and its mix is written to bytes 6 and 7.
    const unsigned char* f = in + 4 * k;
    const int16_t left = static_cast<int16_t>(static_cast<uint16_t>(f[0] | (f[1] << 8)));
    const int16_t right = static_cast<int16_t>(static_cast<uint16_t>(f[2] | (f[3] << 8)));
    const uint16_t m = static_cast<uint16_t>(MixSample(left, right, leftRate, rightRate));
    out[2 * k] = static_cast<unsigned char>(m & 0xFF);
    out[2 * k + 1] = static_cast<unsigned char>(m >> 8);
  }
}

}  // namespace Corvane::SoundUtility
