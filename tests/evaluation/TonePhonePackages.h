// The tone-phone fixture's two packages, generated at build time into
// AVU_TONEPHONE_DIR (the including target defines it and depends on
// avu_tonephone_fixture). Each is read once; a missing file reads empty.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace TonePhonePackages {

inline std::vector<uint8_t> ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::vector<uint8_t>& AcousticPackage() {
  static const std::vector<uint8_t> bytes = ReadWhole(AVU_TONEPHONE_DIR "/tonephone-acoustic.pkg");
  return bytes;
}

inline const std::vector<uint8_t>& DictionaryPackage() {
  static const std::vector<uint8_t> bytes = ReadWhole(AVU_TONEPHONE_DIR "/tonephone-dictionary.pkg");
  return bytes;
}

}  // namespace TonePhonePackages
