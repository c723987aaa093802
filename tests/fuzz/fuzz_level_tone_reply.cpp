// Feeds arbitrary product-string reads to the headset exchange and to the
// whole level-tone command, and arbitrary digits to the big integer: no
// count the device gives may move bytes past a buffer, and the remainder
// must always end below the modulus.
//
// Input: a selector byte, then reads, each a length byte and that many
// bytes (the last one takes what is left).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/BigUInt.h"
#include "audio/LevelToneDevice.h"
#include "audio/LevelToneExchange.h"

using namespace Corvane::SoundUtility;

namespace {

class ScriptedDevice : public Corvane::Platform::HidDevice {
 public:
  explicit ScriptedDevice(std::deque<std::vector<uint8_t>> reads) : _reads(std::move(reads)) {}
  bool WriteOutputReport(const uint8_t* report, size_t size) override {
    if (size != kLevelToneReportSize || report[0] != 0) std::abort();
    return true;
  }
  bool ReadProductString(uint8_t* outBuffer, size_t capacity, size_t* outCount) override {
    *outCount = 0;
    if (_reads.empty()) return false;
    std::vector<uint8_t> read = std::move(_reads.front());
    _reads.pop_front();
    const size_t n = read.size() < capacity ? read.size() : capacity;
    for (size_t i = 0; i < n; ++i) outBuffer[i] = read[i];
    *outCount = n;
    return true;
  }

 private:
  std::deque<std::vector<uint8_t>> _reads;
};

std::deque<std::vector<uint8_t>> SplitReads(const uint8_t* data, size_t size) {
  std::deque<std::vector<uint8_t>> reads;
  size_t at = 0;
  while (at < size) {
    size_t length = data[at++];
    if (length > size - at) length = size - at;
    reads.emplace_back(data + at, data + at + length);
    at += length;
  }
  return reads;
}

LevelToneSettings FixedSettings() {
  LevelToneSettings s;
  s.exponent.assign(LevelToneSettings::kNumberBytes, 0x5b);
  s.modulus.assign(LevelToneSettings::kNumberBytes, 0xc7);
  s.requestBytes[0] = 0x12;
  s.requestBytes[1] = 0x34;
  s.replyMask.assign(LevelToneSettings::kMaxMaskBytes, 0xa5);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The protocol prints its messages; keep the fuzzer's output readable.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  const uint8_t selector = data[0];
  ++data;
  --size;
  switch (selector % 3) {
    case 0: {
      // One exchange into a buffer of a size the input chooses.
      const size_t capacity = size > 0 ? 2 + data[0] % 255 : 2;
      std::vector<uint8_t> reply(capacity, 0);
      ScriptedDevice device(SplitReads(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0));
      const uint8_t request[2] = {2, 0x85};
      size_t length = 0;
      const int status = LevelToneExchange(device, request, reply.data(), reply.size(), &length, 0);
      // Data only comes with a status word, and both fit the buffer.
      if (length != 0 && (status < 0 || length + 2 > capacity)) std::abort();
      break;
    }
    case 1: {
      // The whole command on a device whose answers are the input.
      auto reads = SplitReads(data, size);
      LevelToneDevice command([&reads] { return std::make_unique<ScriptedDevice>(reads); }, FixedSettings(), 0);
      command.Run(0xb3, 0xb3);
      break;
    }
    default: {
      // Digits: the first half is a value, the second a modulus.
      const std::string text(reinterpret_cast<const char*>(data), size);
      BigUInt a;
      BigUInt m;
      if (!BigUInt::Parse(text.substr(0, text.size() / 2), 16, &a)) break;
      if (!BigUInt::Parse(text.substr(text.size() / 2), 16, &m)) break;
      BigUInt r;
      if (BigUInt::Remainder(a, m, &r) && BigUInt::Compare(r, m) >= 0) std::abort();
      BigUInt y;
      if (m.WordCount() <= 32 && !m.IsZero() && BigUInt::ModPower(a, BigUInt(65537), m, &y) &&
          BigUInt::Compare(y, m) >= 0) {
        std::abort();
      }
      break;
    }
  }
  return 0;
}
