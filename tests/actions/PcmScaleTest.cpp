// The stereo mix of the player, at its exact edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "workers/PcmScale.h"

namespace {

using Corvane::SoundUtility::PcmScale;

TEST(PcmScale, MixSampleEdges) {
  const struct {
    int16_t left, right;
    int leftRate, rightRate;
    int16_t mixed;
  } cases[] = {
      {32767, 32767, 100, 100, 32767},    // two full-scale positives stay full scale
      {-32768, -32768, 100, 100, -32766},  // the negative rule, truncated toward zero
      {20000, -20000, 100, 100, 0},        // opposite signs: the plain sum (not 12207)
      {-20000, 20000, 100, 100, 0},
      {30000, -1000, 100, 100, 29000},
      {0, 0, 100, 100, 0},
      {1000, 0, 100, 100, 1000},
      {1000, 1000, 0, 0, 0},
      {1000, 1000, 50, 100, 1484},  // 500 + 1000 - 500 * 1000 / 32767 = 1484.74, truncated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << " " << c.right << " " << c.leftRate << " " << c.rightRate);
    EXPECT_EQ(PcmScale::MixSample(c.left, c.right, c.leftRate, c.rightRate), c.mixed);
  }
}

TEST(PcmScale, MixFramesTakesLeftThenRight) {
  // Little-endian frames (1000, -1000) and (-32768, -32768).
  const std::vector<char> frames = {char(0xE8), char(0x03), char(0x18), char(0xFC),
                                    char(0x00), char(0x80), char(0x00), char(0x80)};
  std::vector<char> mono(4);
  PcmScale::MixFrames(frames.data(), 2, 100, 100, mono.data());
  const int16_t first = static_cast<int16_t>(static_cast<uint8_t>(mono[0]) | (static_cast<uint8_t>(mono[1]) << 8));
  const int16_t second = static_cast<int16_t>(static_cast<uint8_t>(mono[2]) | (static_cast<uint8_t>(mono[3]) << 8));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -32766);
}

}  // namespace
