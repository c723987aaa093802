/*
 * Plays a headset controller in memory for the level-tone code. A written output report is checked
 * for its layout, cut down to the request inside it and recorded, and answered at once by queuing
 * product-string reads, which later read calls take off one at a time. The reply is the test's
 * script for that command while it has entries, and otherwise is built from the chip identifier,
 * proof and level in the state. That state is shared by the device objects and can outlive them;
 * its mutex covers their writes, reads and open counts, and Answer relies on its caller holding
 * it.
 */
#include "FakeHeadset.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace avutest {

namespace {

std::vector<uint8_t> WithStatus(std::vector<uint8_t> data, uint8_t high, uint8_t low) {
  data.push_back(high);
  data.push_back(low);
  return data;
}

// A product-string read: the count, then the bytes.
std::vector<uint8_t> AsRead(const std::vector<uint8_t>& reply) {
  std::vector<uint8_t> read;
  // The count is one byte, so a reply has to stay within 255 bytes.
  read.push_back(static_cast<uint8_t>(reply.size()));
  read.insert(read.end(), reply.begin(), reply.end());
  return read;
}

}  // namespace

// Two digits make a byte; a last single digit is dropped, so abc gives only 0xab.
std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

void FakeHeadsetState::Answer(const std::vector<uint8_t>& request) {
  const uint8_t command = request.size() > 1 ? request[1] : 0;
  // Reads left over from an earlier request are dropped, so they cannot be taken for part of this
  // answer.
  reads.clear();
  auto scripted = scriptedReads.find(command);
  if (scripted != scriptedReads.end() && !scripted->second.empty()) {
    reads.push_back(scripted->second.front());
    scripted->second.pop_front();
    // A long reply's second part is scripted as the next entry.
    if (!reads.back().empty() && reads.back()[0] >= 124 && !scripted->second.empty()) {
      reads.push_back(scripted->second.front());
      scripted->second.pop_front();
    }
    return;
  }
  std::vector<uint8_t> reply;
  if (command == 0x85) {
    reply = WithStatus(chipId, 0x90, 0x00);
  } else if (command == 0x86) {
    // The min keeps the start inside a request shorter than four bytes, which gives an empty
    // proof.
    const std::vector<uint8_t> proof(request.begin() + std::min<size_t>(4, request.size()), request.end());
    if (request.size() >= 4 && request[2] == fixedBytes[0] && request[3] == fixedBytes[1] && proof == expectedProof) {
      std::vector<uint8_t> answer;
      // mask needs at least as many bytes as chipId.
      for (size_t i = 0; i < chipId.size(); ++i) answer.push_back(static_cast<uint8_t>(chipId[i] ^ mask[i]));
      reply = WithStatus(answer, 0x90, 0x00);
    } else {
      reply = WithStatus({}, 0x6a, 0x80);
    }
  } else if (command == 0x87) {
    reply = WithStatus({levelResult}, 0x90, 0x00);
  } else {
    reply = WithStatus({}, 0x6d, 0x00);
  }
  reads.push_back(AsRead(reply));
}

FakeHeadsetDevice::FakeHeadsetDevice(std::shared_ptr<FakeHeadsetState> state) : _state(std::move(state)) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  ++_state->opens;
  ++_state->openNow;
  _state->mostOpenAtOnce = std::max(_state->mostOpenAtOnce, _state->openNow);
}

FakeHeadsetDevice::~FakeHeadsetDevice() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  ++_state->closes;
  --_state->openNow;
}

bool FakeHeadsetDevice::WriteOutputReport(const uint8_t* report, size_t size) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (_state->failWrites) return false;
  // 155 bytes are the report number, which must be 0, and a 154-byte buffer: the request from
  // index 0, zeros after it, and the length again at 153.
  if (size != 155 || report[0] != 0) {
    _state->reportFaults.push_back("report of " + std::to_string(size) + " bytes, number " +
                                   std::to_string(report[0]));
    return false;
  }
  const uint8_t* buffer = report + 1;
  const size_t length = buffer[0];
  if (buffer[153] != length) _state->reportFaults.push_back("length byte at 153 differs");
  for (size_t i = length; i < 153; ++i) {
    if (buffer[i] != 0) {
      _state->reportFaults.push_back("byte " + std::to_string(i) + " after the request is not zero");
      break;
    }
  }
  std::vector<uint8_t> request(buffer, buffer + std::min<size_t>(length, 153));
  _state->requests.push_back(request);
  _state->Answer(request);
  return true;
}

bool FakeHeadsetDevice::ReadProductString(uint8_t* outBuffer, size_t capacity, size_t* outCount) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  *outCount = 0;
  if (_state->failReads) return false;
  // Nothing pending is a successful read of zero bytes, not a failure.
  if (_state->reads.empty()) return true;
  // Copied, since pop_front destroys the entry.
  const std::vector<uint8_t> read = _state->reads.front();
  _state->reads.pop_front();
  const size_t n = std::min(read.size(), capacity);
  if (n > 0) std::memcpy(outBuffer, read.data(), n);
  *outCount = n;
  return true;
}

}  // namespace avutest
