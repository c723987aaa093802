/*
 * Turns a configured list of name parts into the index of a present sound device. Select takes a
 * snapshot of the devices, gets the list through ReadNameList and passes both to Choose, which
 * works on plain strings and needs no audio system. Each step that yields nothing leaves the
 * Selection at its defaults, so callers get a usable device entry in these cases too.
 */
#include "audio/DeviceChoice.h"

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "platform/AlsaAudioSystem.h"
#include "platform/ProfileFile.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_DBG;
using Base::LOG_LVL_WAN;
using Base::LogStream;
using Platform::AudioDirection;

namespace {

constexpr const char* kIniFile = "resource/avuKit.ini";
constexpr const char* kSection = "Audio Device Name";
constexpr const char* kKey = "name";
// The value was read into a buffer of 1024 wide characters.
constexpr size_t kMaxValueUnits = 1023;

}  // namespace

DeviceChoice::DeviceChoice(std::shared_ptr<Platform::AudioSystem> system, std::string iniPath)
    : _system(std::move(system)), _iniPath(std::move(iniPath)) {}

DeviceChoice DeviceChoice::Default() { return DeviceChoice(Platform::AlsaAudioSystem::Shared(), DefaultIniPath()); }

std::string DeviceChoice::DefaultIniPath() { return Base::MakeAbsolutePath(kIniFile); }

std::optional<std::string> DeviceChoice::ReadNameList() const {
  const auto value = Platform::ProfileFile::Read(_iniPath).GetString(kSection, kKey);
  // An empty value counts as a missing one, so Select handles both in the same way.
  if (!value || value->empty()) return std::nullopt;
  return LimitToBuffer(*value);
}

std::string DeviceChoice::LimitToBuffer(std::string_view value) {
  // The limit counts UTF-16 units, not bytes, so the text is widened, cut and converted back;
  // cutting the bytes directly would shorten non-ASCII names too early.
  std::u16string wide = Base::StringToWString(value);
  if (wide.size() > kMaxValueUnits) wide.resize(kMaxValueUnits);
  return Base::WStringToString(wide);
}

std::vector<std::string> DeviceChoice::SplitNameParts(std::string_view nameList) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    // "A||B" gives "A", "" and "B", and an empty list gives one empty part, so the result is never
    // empty.
    const size_t bar = nameList.find('|', start);
    if (bar == std::string_view::npos) {
      parts.emplace_back(nameList.substr(start));
      return parts;
    }
    parts.emplace_back(nameList.substr(start, bar - start));
    start = bar + 1;
  }
}

uint32_t DeviceChoice::Choose(const std::vector<std::string>& deviceNames, std::string_view nameList, Form form) {
  // Parts form the outer loop so that their order outranks the device index: with devices "USB
  // Mic", "Line In" and the list "Line|USB", the result is 1, not 0.
  for (const std::string& part : SplitNameParts(nameList)) {
    // find() reports an empty string at position 0 of any name, so without this skip a stray "|"
    // would pick the first device.
    if (part.empty()) continue;
    for (size_t i = 0; i < deviceNames.size(); ++i) {
      if (form == Form::kCapture) LogStream(LOG_LVL_WAN) << "struWaveInCap.szPname = " << deviceNames[i];
      if (deviceNames[i].find(part) != std::string::npos) return static_cast<uint32_t>(i);
    }
  }
  return kWaveMapper;
}

DeviceChoice::Selection DeviceChoice::Select(AudioDirection direction, Form form) const {
  Selection selection;
  const std::vector<Platform::AudioDeviceInfo> devices = _system->ListDevices(direction);
  if (form == Form::kCapture) {
    LogStream(LOG_LVL_WAN) << "nDevCnt = " << devices.size();
    for (const auto& device : devices) LogStream(LOG_LVL_WAN) << "wavecap.szPname = " << device.name;
  }
  // Leaving before the ini file is read means that a missing value is not reported when there is
  // no device to choose.
  if (devices.empty()) return selection;
  const std::optional<std::string> nameList = ReadNameList();
  if (!nameList) {
    // The debugger output of the original platform; the log's debug level
    // is the nearest thing here.
    if (form != Form::kMixer) LogStream(LOG_LVL_DBG) << "读取avuKit.ini失败";
    return selection;
  }
  // The names keep the order of `devices`, which is what makes the index from Choose valid for
  // `devices[chosen]` below.
  std::vector<std::string> names;
  names.reserve(devices.size());
  for (const auto& device : devices) names.push_back(device.name);
  const uint32_t chosen = Choose(names, *nameList, form);
  if (chosen != kWaveMapper) {
    selection.deviceId = chosen;
    selection.device = devices[chosen];
  }
  return selection;
}

}  // namespace Corvane::SoundUtility
