// The fields of an MPEG audio Layer III frame header that fix the frame's
// length, as the encoder writes them.
//
// Header bits (big-endian, 32): 11 sync bits, 2 version bits (00 MPEG-2.5,
// 01 reserved, 10 MPEG-2, 11 MPEG-1), 2 layer bits (01 Layer III), 1
// protection bit (0: a 16-bit CRC follows the header), 4 bitrate-index bits,
// 2 sample-rate-index bits, 1 padding bit, then private, mode and emphasis
// bits. Mode 11 is mono.
#pragma once

#include <cstdint>

namespace Corvane::SoundUtility::MpegTables {

// Layer III bitrates in kbit/s by bitrate index; index 0 is "free format"
// (no fixed length) and 15 is invalid, both 0 here.
constexpr uint32_t kLayer3KbpsMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t kLayer3KbpsMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Sample rates in Hz by sample-rate index (3 is reserved, 0 here).
constexpr uint32_t kRateHzMpeg1[4] = {44100, 48000, 32000, 0};
constexpr uint32_t kRateHzMpeg2[4] = {22050, 24000, 16000, 0};
constexpr uint32_t kRateHzMpeg25[4] = {11025, 12000, 8000, 0};

// Bytes of a Layer III frame = factor * kbps / rate + padding, with the
// factor 144000 for MPEG-1 (1152 samples a frame) and 72000 for MPEG-2 and
// MPEG-2.5 (576 samples a frame).
constexpr uint32_t kFrameFactorMpeg1 = 144000;
constexpr uint32_t kFrameFactorMpeg2 = 72000;

// Bytes of side information after the header (and its CRC), where the
// encoder puts its "Xing"/"Info" tag in the first frame.
constexpr uint32_t kSideInfoBytesMpeg1Mono = 17;
constexpr uint32_t kSideInfoBytesMpeg1Stereo = 32;
constexpr uint32_t kSideInfoBytesMpeg2Mono = 9;
constexpr uint32_t kSideInfoBytesMpeg2Stereo = 17;

}  // namespace Corvane::SoundUtility::MpegTables
