// Parses arbitrary bytes as a configuration file and looks keys up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profile = Corvane::Platform::ProfileFile::Parse(text);
  for (const auto& name : profile.SectionNames()) {
    (void)profile.GetString(name, "level");
    (void)profile.GetInt(name, "maxsize", 7);
  }
  return 0;
}
