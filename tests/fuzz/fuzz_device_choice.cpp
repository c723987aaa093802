// The device choice on arbitrary input: an ini file (parsed as the rule
// reads it), then, after a NUL byte, device names one per line. The chosen
// index must name one of the devices, or be the default.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "audio/DeviceChoice.h"
#include "platform/ProfileFile.h"

using Corvane::SoundUtility::DeviceChoice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view ini = input.substr(0, split);
  const std::string_view names = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  std::vector<std::string> devices;
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\n', start);
    if (end == std::string_view::npos) end = names.size();
    devices.emplace_back(names.substr(start, end - start));
    start = end + 1;
  }

  const auto value = Corvane::Platform::ProfileFile::Parse(ini).GetString("Audio Device Name", "name");
  if (!value || value->empty()) return 0;
  const std::string limited = DeviceChoice::LimitToBuffer(*value);
  const uint32_t chosen = DeviceChoice::Choose(devices, limited, DeviceChoice::Form::kMixer);
  if (chosen != Corvane::SoundUtility::kWaveMapper && chosen >= devices.size()) std::abort();
  size_t parts = 0;
  for (const std::string& part : DeviceChoice::SplitNameParts(limited)) parts += part.size() + 1;
  if (parts != limited.size() + 1) std::abort();
  return 0;
}
