/*
 * Runs a fixed conversation with a HID headset: open, read the chip identifier, answer with a
 * proof computed from it, then send the level bytes. Run drives the steps in that order under one
 * process-wide lock and stops at the first failure, closing the handle on the way out. The steps
 * share member state: requestCid fills _chipId, sendEncryptCid computes from it and builds
 * _request, and setLevel reuses that same buffer, so none of them can be moved or run alone.
 */
#include "audio/LevelToneDevice.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#include "audio/BigUInt.h"
#include "audio/LevelToneExchange.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStreamA;

namespace {

constexpr uint8_t kCmdChipId = 0x85;
constexpr uint8_t kCmdProof = 0x86;
constexpr uint8_t kCmdLevel = 0x87;
// The proof request: length, command, the two fixed bytes, then the data.
constexpr size_t kProofHeader = 4;

// One mutex serves all LevelToneDevice objects, since separate objects may address the same
// headset; as a local static it exists from its first use on.
std::mutex& LevelToneMutex() {
  static std::mutex mutex;
  return mutex;
}

void PrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
  // Flushed at once so that the line is not held back when standard output is a pipe or a file.
  std::fflush(stdout);
}

// The bytes from the last to the first, two lower-case digits each: the
// text of the little-endian number they hold.
std::string LittleEndianHex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  // Testing before the decrement lets the unsigned index reach 0 without wrapping. The bytes 0x01,
  // 0xAB give "ab01".
  for (size_t i = count; i-- > 0;) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

// The caller passes hexadecimal digits only; other characters are not detected and would give a
// meaningless number. Both letter cases are accepted.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

LevelToneDevice::LevelToneDevice(Opener opener, std::optional<LevelToneSettings> settings, int replyDelayMs)
    : _opener(std::move(opener)), _settings(std::move(settings)), _replyDelayMs(replyDelayMs) {}

LevelToneDevice::~LevelToneDevice() { closeDevice(); }

bool LevelToneDevice::SetLevelTone(uint8_t firstLevel, uint8_t secondLevel) {
  LevelToneDevice device([] { return Platform::OpenHidDevice(kVendorId, kProductId); }, LevelToneSettings::Load());
  return device.Run(firstLevel, secondLevel);
}

bool LevelToneDevice::Run(uint8_t firstLevel, uint8_t secondLevel) {
  // Held for the whole conversation, reply delays included, so a second caller waits until this
  // one has finished. The mutex is not recursive: an opener must not call Run.
  std::lock_guard<std::mutex> lock(LevelToneMutex());
  // Cleared first so that after an early failure the accessors do not show values of the previous
  // run, and no old proof bytes remain in the request.
  _chipIdLen = 0;
  _chipIdHex.clear();
  _answerHex.clear();
  std::fill(std::begin(_request), std::end(_request), uint8_t{0});
  if (!initDevice()) {
    PrintLine("initDevice....fail");
    return false;
  }
  if (!requestCid()) {
    PrintLine("requestCid....fail");
    closeDevice();
    return false;
  }
  if (!sendEncryptCid()) {
    PrintLine("sendEncryptCid.....fail");
    closeDevice();
    return false;
  }
  const bool result = setLevel(firstLevel, secondLevel);
  closeDevice();
  return result;
}

bool LevelToneDevice::initDevice() {
  closeDevice();
  // Calling an empty std::function would throw; with this test a missing opener counts as a
  // headset that is not attached.
  if (_opener) _handle = _opener();
  return _handle != nullptr;
}

void LevelToneDevice::closeDevice() { _handle.reset(); }

bool LevelToneDevice::requestCid() {
  // The length byte counts itself: two bytes, length and command, with no data.
  const uint8_t request[2] = {2, kCmdChipId};
  size_t length = 0;
  if (LevelToneExchange(*_handle, request, _chipId, sizeof _chipId, &length, _replyDelayMs) != kLevelToneStatusOk) {
    return false;
  }
  _chipIdLen = static_cast<uint8_t>(length);
  return true;
}

bool LevelToneDevice::sendEncryptCid() {
  if (!_settings) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneDevice::sendEncryptCid - no level_tone settings, no proof can be made";
    return false;
  }
  // The identifier is read as a little-endian number: the bytes 0x01, 0x02 become "0201", which is
  // 513.
  _chipIdHex = LittleEndianHex(_chipId, _chipIdLen);
  const LevelToneSettings& s = *_settings;
  BigUInt x;
  BigUInt exponent;
  BigUInt modulus;
  BigUInt y;
  // The short-circuit order matters: ModPower runs only once all three numbers have been parsed.
  // The result is x raised to the exponent, modulo the modulus.
  if (!BigUInt::Parse(_chipIdHex, 16, &x) ||
      !BigUInt::Parse(LittleEndianHex(s.exponent.data(), s.exponent.size()), 16, &exponent) ||
      !BigUInt::Parse(LittleEndianHex(s.modulus.data(), s.modulus.size()), 16, &modulus) ||
      !BigUInt::ModPower(x, exponent, modulus, &y)) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneDevice::sendEncryptCid - the proof cannot be computed";
    return false;
  }
  _answerHex = y.ToText(16);
  // A leading zero digit makes the text a whole number of bytes, so that
  // the last digit is not lost.
  std::string digits = _answerHex.size() % 2 != 0 ? "0" + _answerHex : _answerHex;
  const size_t k = digits.size() / 2;
  // Tested before the loop below writes into _request, because the size of the proof depends on
  // the configured modulus.
  if (kProofHeader + k > kLevelToneMaxRequest) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneDevice::sendEncryptCid - the proof of " << k << " bytes does not fit a request";
    return false;
  }
  // The pairs from the left are the number's bytes from the most
  // significant; the request carries them least significant first.
  for (size_t i = 0; i < k; ++i) {
    // For "0abc", k is 2: the first pair puts 0x0a at _request[5] and the second puts 0xbc at
    // _request[4].
    const uint8_t byte = static_cast<uint8_t>(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
    _request[kProofHeader + (k - 1 - i)] = byte;
  }
  // The length covers the four header bytes as well, so a proof of 2 bytes gives 6.
  _request[0] = static_cast<uint8_t>(kProofHeader + k);
  _request[1] = kCmdProof;
  _request[2] = s.requestBytes[0];
  _request[3] = s.requestBytes[1];

  uint8_t reply[kChipIdCapacity] = {};
  size_t length = 0;
  if (LevelToneExchange(*_handle, _request, reply, sizeof reply, &length, _replyDelayMs) != kLevelToneStatusOk) {
    return false;
  }
  // Both tests must precede the loop, which indexes the mask and the chip identifier by the
  // reply's length.
  if (length != _chipIdLen || s.replyMask.size() < length) {
    LogStreamA(LOG_LVL_ERR) << "LevelToneDevice::sendEncryptCid - answer of " << length << " bytes for a chip id of "
                            << static_cast<int>(_chipIdLen) << " (mask " << s.replyMask.size() << ")";
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    // The reply with the mask removed must equal the chip identifier: for an identifier byte 0x5A
    // and a mask byte 0x0F the device has to send 0x55.
    if (static_cast<uint8_t>(reply[i] ^ s.replyMask[i]) != _chipId[i]) {
      LogStreamA(LOG_LVL_ERR) << "LevelToneDevice::sendEncryptCid - the device's answer does not match";
      return false;
    }
  }
  return true;
}

bool LevelToneDevice::setLevel(uint8_t firstLevel, uint8_t secondLevel) {
  // The rest of the request (its length byte and the data after byte 3)
  // stays as the proof step left it.
  _request[1] = kCmdLevel;
  // The two level bytes take the places of the fixed bytes that the proof request carried here.
  _request[2] = firstLevel;
  _request[3] = secondLevel;
  uint8_t reply[kLevelReplyCapacity] = {};
  size_t length = 0;
  const int status = LevelToneExchange(*_handle, _request, reply, sizeof reply, &length, _replyDelayMs);
  // An exchange that went well is not enough: the device must also have sent a first byte of
  // exactly 1. The length is tested so that an empty reply counts as failure.
  return status == kLevelToneStatusOk && length >= 1 && reply[0] == 1;
}

}  // namespace Corvane::SoundUtility
