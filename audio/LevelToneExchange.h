// One request and reply with the headset's controller: the request goes out
// as an output report, and after a pause the reply is read as the device's
// product string.
//
// Output report: 155 bytes, byte 0 the report number 0, bytes 1 to 154 the
// first 154 bytes of a 256-byte buffer holding the request at its start,
// zeros after it, and the request's length at buffer byte 153. A request is
// its own length byte, a command byte and parameters, at most 152 bytes.
//
// Reply: a product-string read of up to 154 bytes whose byte 0 is the reply
// length n and bytes 1 to n the reply. When n is 124 or more a second read
// follows, whose bytes (again a count, then the bytes) go into the reply from
// offset 93 on. The reply's last two bytes are the status word, high byte
// first (0x9000 is success); they are taken off.
//
// The device's own counts are never trusted: a reply longer than the
// caller's buffer, or one that the reads do not fully cover, is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/HidDevice.h"

namespace Corvane::SoundUtility {

inline constexpr int kLevelToneStatusOk = 0x9000;
// A failed write or read, or a refused reply.
inline constexpr int kLevelToneIoFailed = -1;
// A reply shorter than its status word.
inline constexpr int kLevelToneReplyTooShort = -2;

inline constexpr size_t kLevelToneReportSize = 155;
inline constexpr size_t kLevelToneMaxRequest = 152;
inline constexpr size_t kLevelToneReadCapacity = 154;
// Replies of this length or more continue in a second read.
inline constexpr size_t kLevelToneLongReply = 124;
// Where the second read's bytes go in the reply.
inline constexpr size_t kLevelToneSecondPartOffset = 93;

// Sends `request` (its byte 0 is its length), waits `replyDelayMs`, and
// reads the reply into `outReply`, which holds `replyCapacity` bytes: the
// whole reply, status word included, must fit. `*outLength` is the length
// of the reply data without the status word (0 unless a status was read).
// Returns the status word, kLevelToneIoFailed or kLevelToneReplyTooShort.
// Prints the protocol's messages on standard output.
int LevelToneExchange(Platform::HidDevice& device, const uint8_t* request, uint8_t* outReply,
                      size_t replyCapacity, size_t* outLength, int replyDelayMs);

}  // namespace Corvane::SoundUtility
