// Joins two mono WAV files, one per channel, into one stereo WAV file: the
// first becomes the left channel, the second the right.
//
// Inputs: regular WAV files whose first 44 bytes are the canonical header
// ("data" at byte 36, any letter case), 1 channel, block align 2, 16000 Hz,
// and, since the output copies the left header, RIFF (not RIFX) files of
// 16-bit PCM (format tag 1) whose header the WAV reader accepts (ParseHeadEx:
// "WAVE", a 16-byte format chunk, 16 bits both in the field and as the byte
// rate gives them). A FIFO or device is refused without being opened. The
// audio of each is the header's data length from byte 44, but never more
// than the file holds: a file cut short gives the bytes it has.
//
// Output: the left input's 44-byte header with the RIFF size, the channel
// count (2), the byte rate (left + right), the block align (4) and the data
// length (2 * M) set, where M is the larger of the two audio lengths; then
// 4-byte frames of the left and the right sample. The shorter channel is
// padded with silence at its end, and the bytes that no whole sample reaches
// (an odd length) are zero.
//
// Paths are UTF-8 after conversion and are used as given: a relative path is
// relative to the process's current folder, not to the host's. The output
// is written beside the destination and renamed over it only when the whole
// join succeeded, so a destination that is also an input is safe and a
// failure leaves an existing destination untouched.
//
// The three inputs and the output are held whole in memory. Every failure is
// one ERR line through the logging facade; nothing is kept between calls.
#pragma once

#include <string>

namespace Corvane::SoundUtility {

// 0 for success, 1 for failure.
int SoundChannelfile(const std::u16string& left, const std::u16string& right, const std::u16string& dst);

}  // namespace Corvane::SoundUtility
