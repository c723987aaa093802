// The level-tone command of the headset's controller behind "level_tone":
// finds the headset (vendor 0x7750, product 0x8195), reads its chip
// identifier, proves the host's right to command it with a modular power of
// that identifier, and sends the two level bytes (0xB3, 0xB3 switches the
// tone on, 0xFF, 0xFF off). Nothing is kept between calls: each call opens
// the device, runs every step and closes it again, and takes at least
// 600 ms (three replies of 200 ms each).
//
// Calls are serialised process-wide: two exchanges with the one device at
// the same time would mix their requests and replies.
//
// The protocol's progress messages go to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/LevelToneSettings.h"
#include "platform/HidDevice.h"

namespace Corvane::SoundUtility {

class LevelToneDevice {
 public:
  static constexpr uint16_t kVendorId = 0x7750;
  static constexpr uint16_t kProductId = 0x8195;
  static constexpr size_t kChipIdCapacity = 100;
  // The level command's reply buffer: its one result byte and the status
  // word, with room to spare.
  static constexpr size_t kLevelReplyCapacity = 16;
  static constexpr int kReplyDelayMs = 200;

  // Opens the headset; null when it is not attached.
  using Opener = std::function<std::unique_ptr<Platform::HidDevice>()>;

  // `settings` empty: the proof step fails (after the chip identifier has
  // been read).
  LevelToneDevice(Opener opener, std::optional<LevelToneSettings> settings, int replyDelayMs = kReplyDelayMs);
  ~LevelToneDevice();
  LevelToneDevice(const LevelToneDevice&) = delete;
  LevelToneDevice& operator=(const LevelToneDevice&) = delete;

  // The command on the system's headset with the configured settings. True
  // when every step succeeded.
  static bool SetLevelTone(uint8_t firstLevel, uint8_t secondLevel);

  // The command on this object's device. True when every step succeeded.
  bool Run(uint8_t firstLevel, uint8_t secondLevel);

  // What the last Run computed: the chip identifier as hexadecimal text and
  // the transformed identifier.
  const std::string& ChipIdHex() const { return _chipIdHex; }
  const std::string& AnswerHex() const { return _answerHex; }

 private:
  bool initDevice();
  bool requestCid();
  bool sendEncryptCid();
  bool setLevel(uint8_t firstLevel, uint8_t secondLevel);
  void closeDevice();

  Opener _opener;
  std::optional<LevelToneSettings> _settings;
  int _replyDelayMs;

  std::unique_ptr<Platform::HidDevice> _handle;
  uint8_t _chipId[kChipIdCapacity] = {};
  uint8_t _chipIdLen = 0;
  std::string _chipIdHex;
  std::string _answerHex;
  // Byte 0 length, byte 1 command, bytes 2 and 3 parameters, then data.
  uint8_t _request[256] = {};
};

}  // namespace Corvane::SoundUtility
