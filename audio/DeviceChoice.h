// The device-choice rule: a deployment names the sound devices the library
// is to prefer in "resource/avuKit.ini" beside the host executable, section
// "Audio Device Name", key "name", as name parts separated by "|". The first
// part that occurs in a device's name picks that device (parts in their
// order of preference, devices in index order, matched case-sensitively
// with their spaces); with no match, no list, or no device at all the
// system's default device is used.
//
// The rule keeps no state between calls: the ini file and the device list
// are read anew at every choice, so a change takes effect at the next open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AudioSystem.h"

namespace Corvane::SoundUtility {

// The identifier of "no device chosen: the system's default device".
inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;

class DeviceChoice {
 public:
  // How a choice reports itself: the capture device's form logs the device
  // list at WAN, the playback device's form is quiet, and both say at DBG
  // when the ini value is missing; the mixer functions' form says nothing.
  enum class Form { kCapture, kPlayback, kMixer };

  struct Selection {
    // A device index, or kWaveMapper.
    uint32_t deviceId = kWaveMapper;
    // The chosen device; for kWaveMapper the default device with an empty
    // name.
    Platform::AudioDeviceInfo device{std::string(), Platform::kDefaultPcmName, Platform::kDefaultMixerName};
  };

  DeviceChoice(std::shared_ptr<Platform::AudioSystem> system, std::string iniPath);
  // The ALSA backend and the ini file beside the host executable.
  static DeviceChoice Default();
  // The host executable's folder followed by "resource/avuKit.ini".
  static std::string DefaultIniPath();

  Platform::AudioSystem& System() const { return *_system; }
  const std::shared_ptr<Platform::AudioSystem>& SharedSystem() const { return _system; }
  const std::string& IniPath() const { return _iniPath; }

  // Applies the rule to the devices of one direction.
  Selection Select(Platform::AudioDirection direction, Form form) const;

  // The ini value, at most 1023 UTF-16 units of it (the size of the buffer
  // it was read into); nothing when the file, section or key is missing or
  // the value is empty.
  std::optional<std::string> ReadNameList() const;
  // The part of a value that fits the 1024-unit buffer: at most 1023 UTF-16
  // units, back in the system code page.
  static std::string LimitToBuffer(std::string_view value);

  // The rule on given names: the index of the first device matching the
  // first part that matches any, else kWaveMapper. Empty parts never match.
  static uint32_t Choose(const std::vector<std::string>& deviceNames, std::string_view nameList, Form form);
  // The value split at every "|"; the text after the last one is a part
  // too, even when it is empty.
  static std::vector<std::string> SplitNameParts(std::string_view nameList);

 private:
  std::shared_ptr<Platform::AudioSystem> _system;
  std::string _iniPath;
};

}  // namespace Corvane::SoundUtility
