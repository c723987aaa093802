// A headset controller in memory, for the level-tone command: it checks the
// output reports it is sent, answers the three commands the way the real
// controller does (chip identifier, proof check, level), and can be told to
// answer with scripted product-string reads instead.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HidDevice.h"

namespace avutest {

struct FakeHeadsetState {
  std::mutex mutex;
  std::vector<uint8_t> chipId;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> expectedProof;  // least significant byte first
  uint8_t fixedBytes[2] = {0, 0};
  uint8_t levelResult = 1;
  bool failWrites = false;
  bool failReads = false;

  // What the controller received, one request per report.
  std::vector<std::vector<uint8_t>> requests;
  std::vector<std::string> reportFaults;
  int opens = 0;
  int closes = 0;
  int openNow = 0;
  int mostOpenAtOnce = 0;

  // When a command has reads here, they are answered instead of the
  // controller's own reply (each entry one product-string read).
  std::map<uint8_t, std::deque<std::vector<uint8_t>>> scriptedReads;
  // Pending product-string reads.
  std::deque<std::vector<uint8_t>> reads;

  void Answer(const std::vector<uint8_t>& request);
};

class FakeHeadsetDevice : public Corvane::Platform::HidDevice {
 public:
  explicit FakeHeadsetDevice(std::shared_ptr<FakeHeadsetState> state);
  ~FakeHeadsetDevice() override;
  bool WriteOutputReport(const uint8_t* report, size_t size) override;
  bool ReadProductString(uint8_t* outBuffer, size_t capacity, size_t* outCount) override;

 private:
  std::shared_ptr<FakeHeadsetState> _state;
};

// Bytes of a hexadecimal text ("0a1b" → {0x0a, 0x1b}).
std::vector<uint8_t> HexBytes(const std::string& hex);

}  // namespace avutest
