// The key material of the headset's proof step. It belongs to the headset's
// firmware, not to the library, so it comes from the library's
// configuration: the section "level_tone" of "avuKit.cfg" beside the
// library, or "avuKit_level_tone" in the host's own configuration file.
//
// Keys (every value is hexadecimal text, two digits per byte, in the byte
// order given):
//   "exponent"       the 128-byte exponent, least significant byte first
//   "modulus"        the 128-byte modulus, least significant byte first
//                    (not zero)
//   "request_bytes"  the two fixed bytes of the proof request, in order
//   "reply_mask"     the bytes the device's answer is combined with, from
//                    the first on; at least as long as the chip identifier
//                    (1 to 98 bytes)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProfileFile.h"

namespace Corvane::SoundUtility {

struct LevelToneSettings {
  static constexpr size_t kNumberBytes = 128;
  static constexpr size_t kMaxMaskBytes = 98;

  std::vector<uint8_t> exponent;
  std::vector<uint8_t> modulus;
  uint8_t requestBytes[2] = {0, 0};
  std::vector<uint8_t> replyMask;

  // From the section of a profile; nothing (and a log line naming the key)
  // when a key is missing or its value is not of its form.
  static std::optional<LevelToneSettings> FromProfile(const Platform::ProfileFile& profile,
                                                      std::string_view section);
  // From the library's configuration, found as the header says.
  static std::optional<LevelToneSettings> Load();

  // "0a1B" → {0x0a, 0x1b}; nothing for an odd count or a non-hex digit.
  static std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);
};

}  // namespace Corvane::SoundUtility
