/*
 * Turns hexadecimal text from a configuration section into the byte arrays of the headset's proof
 * step. Load finds the file and section and passes them to FromProfile, which fetches the four
 * keys through ReadBytes; that in turn uses ParseHexBytes and checks the length. The caller gets
 * either a complete set or nothing, since the settings are filled in only after all the checks
 * have passed.
 */
#include "audio/LevelToneSettings.h"

#include "base/LogFacade.h"
#include "base/ModulePaths.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStreamA;

namespace {

constexpr const char* kSection = "level_tone";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for an empty vector as well; the modulus has already been checked to be 128 bytes long when
// it gets here.
bool IsAllZero(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

// The key's bytes when they are `minBytes` to `maxBytes` long.
std::optional<std::vector<uint8_t>> ReadBytes(const Platform::ProfileFile& profile, std::string_view section,
                                              const char* key, size_t minBytes, size_t maxBytes) {
  const std::optional<std::string> text = profile.GetString(section, key);
  if (!text) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneSettings - key \"" << key << "\" missing in section [" << section << "]";
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> bytes = LevelToneSettings::ParseHexBytes(*text);
  // Text that is not hexadecimal and text of the wrong length share one log line, which names the
  // key but does not show its value.
  if (!bytes || bytes->size() < minBytes || bytes->size() > maxBytes) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneSettings - key \"" << key << "\" must hold " << minBytes
                            << (minBytes == maxBytes ? std::string() : " to " + std::to_string(maxBytes))
                            << " bytes as hexadecimal digits";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// Empty text gives an empty vector, not a failure; ReadBytes turns it down through its minimum
// length, which is at least 1 for the four keys.
std::optional<std::vector<uint8_t>> LevelToneSettings::ParseHexBytes(std::string_view text) {
  // An even length also keeps text[i + 1] inside the text in the loop below.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "1b" this is 1 * 16 + 11 = 27, so the result always fits one byte.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<LevelToneSettings> LevelToneSettings::FromProfile(const Platform::ProfileFile& profile,
                                                                std::string_view section) {
  LevelToneSettings settings;
  // All four keys are read before the first test, so one run logs a line for each key that is
  // missing or malformed.
  auto exponent = ReadBytes(profile, section, "exponent", kNumberBytes, kNumberBytes);
  auto modulus = ReadBytes(profile, section, "modulus", kNumberBytes, kNumberBytes);
  auto request = ReadBytes(profile, section, "request_bytes", 2, 2);
  auto mask = ReadBytes(profile, section, "reply_mask", 1, kMaxMaskBytes);
  if (!exponent || !modulus || !request || !mask) return std::nullopt;
  // No remainder is defined for a modulus of zero, so it is refused here although its length is
  // right.
  if (IsAllZero(*modulus)) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneSettings - key \"modulus\" is zero";
    return std::nullopt;
  }
  settings.exponent = std::move(*exponent);
  settings.modulus = std::move(*modulus);
  settings.requestBytes[0] = (*request)[0];
  settings.requestBytes[1] = (*request)[1];
  settings.replyMask = std::move(*mask);
  return settings;
}

std::optional<LevelToneSettings> LevelToneSettings::Load() {
  Base::cfi found;
  if (!Base::LocateConfigFile(Base::GetModulePaths(), found, kSection, ".cfg")) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneSettings::Load - no section \"" << kSection
                            << "\" in the configuration; the headset's proof step cannot be made";
    return std::nullopt;
  }
  // The section name comes from the search result, not from kSection, because the name differs
  // with the file in which the section was found.
  return FromProfile(Platform::ProfileFile::Read(found.cfg_file), found.sec_name);
}

}  // namespace Corvane::SoundUtility
