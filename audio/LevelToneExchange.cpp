/*
 * Sends one request to the headset controller in a HID report and collects the answer from the
 * product string. LevelToneExchange checks the request's own length byte, pads the request into a
 * fixed-size report, writes it, pauses, and then lets ReadReply join one or two reads into a
 * single reply. The status word is found from the end of that reply, so ReadReply must settle the
 * length first. No state is kept between calls.
 */
#include "audio/LevelToneExchange.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

// The buffer a request is laid out in before it becomes a report.
constexpr size_t kRequestBufferSize = 256;
// An index into the buffer, not the report: behind the report number it becomes report byte 154,
// the last one sent. The longest request ends at index 151, so it cannot reach this byte.
constexpr size_t kLengthByteAt = 153;

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Reads the reply of `n` bytes announced by the first read into `outReply`.
// False (with a log line) when the device's counts do not hold up.
bool ReadReply(Platform::HidDevice& device, uint8_t* outReply, size_t replyCapacity, size_t* outCount) {
  *outCount = 0;
  uint8_t first[kLevelToneReadCapacity] = {};
  size_t firstCount = 0;
  if (!device.ReadProductString(first, sizeof first, &firstCount)) return false;
  if (firstCount == 0) return true;  // an empty string: no reply at all
  if (firstCount > sizeof first) firstCount = sizeof first;
  const size_t n = first[0];
  // Byte 0 is the count, so the payload is one byte shorter. The empty read has already returned,
  // so this cannot wrap below zero.
  const size_t firstBytes = firstCount - 1;
  if (n > replyCapacity) {
    LogStream(LOG_LVL_ERR) << "LevelToneExchange - reply of " << n << " bytes refused, room for " << replyCapacity;
    return false;
  }
  if (n < kLevelToneLongReply) {
    if (n > firstBytes) {
      LogStream(LOG_LVL_ERR) << "LevelToneExchange - reply announces " << n << " bytes but holds " << firstBytes;
      return false;
    }
    if (n > 0) std::memcpy(outReply, first + 1, n);
    *outCount = n;
    return true;
  }
  uint8_t second[kLevelToneReadCapacity] = {};
  size_t secondCount = 0;
  if (!device.ReadProductString(second, sizeof second, &secondCount)) return false;
  if (secondCount > sizeof second) secondCount = sizeof second;
  const size_t m = secondCount > 0 ? second[0] : 0;
  const size_t secondBytes = secondCount > 0 ? secondCount - 1 : 0;
  // Every byte of the reply must come from one of the two reads: the first
  // covers [0, firstBytes), the second [93, 93 + m).
  const size_t secondEnd = kLevelToneSecondPartOffset + m;
  const size_t covered = firstBytes > secondEnd ? firstBytes : secondEnd;
  // With n = 200 and 153 first bytes, m = 107 reaches 93 + 107 = 200 and passes, while m = 100
  // reaches only 193 and is refused. Fewer than 93 first bytes would leave a gap before the second
  // part.
  if (m > secondBytes || firstBytes < kLevelToneSecondPartOffset || covered < n) {
    LogStream(LOG_LVL_ERR) << "LevelToneExchange - long reply of " << n << " bytes not covered by its reads ("
                           << firstBytes << " and " << secondBytes << " bytes, second count " << m << ")";
    return false;
  }
  std::memcpy(outReply, first + 1, firstBytes < n ? firstBytes : n);
  // Cut at n: for n = 130 and m = 50 the end 143 becomes 130, so 37 bytes are stored. They
  // overwrite what the first read put from offset 93 on.
  const size_t secondStored = (secondEnd < n ? secondEnd : n) - kLevelToneSecondPartOffset;
  std::memcpy(outReply + kLevelToneSecondPartOffset, second + 1, secondStored);
  *outCount = n;
  return true;
}

}  // namespace

int LevelToneExchange(Platform::HidDevice& device, const uint8_t* request, uint8_t* outReply,
                      size_t replyCapacity, size_t* outLength, int replyDelayMs) {
  *outLength = 0;
  const size_t requestLength = request[0];
  if (requestLength < 2 || requestLength > kLevelToneMaxRequest) {
    LogStream(LOG_LVL_ERR) << "LevelToneExchange - request of " << requestLength << " bytes cannot be sent";
    return kLevelToneIoFailed;
  }
  uint8_t buffer[kRequestBufferSize] = {};
  std::memcpy(buffer, request, requestLength);
  buffer[kLengthByteAt] = static_cast<uint8_t>(requestLength);
  uint8_t report[kLevelToneReportSize] = {};
  report[0] = 0;
  std::memcpy(report + 1, buffer, kLevelToneReportSize - 1);
  if (!device.WriteOutputReport(report, sizeof report)) {
    Print("返回的是-1\n");
    return kLevelToneIoFailed;
  }
  if (replyDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(replyDelayMs));
  size_t n = 0;
  if (!ReadReply(device, outReply, replyCapacity, &n)) return kLevelToneIoFailed;
  // An empty product string also ends here, because ReadReply reports it as success with n = 0.
  // Below 2 the index n - 2 would wrap.
  if (n < 2) {
    Print("收到的数据是全0\t");
    return kLevelToneReplyTooShort;
  }
  const uint8_t high = outReply[n - 2];
  const uint8_t low = outReply[n - 1];
  const int status = (high << 8) | low;
  // Another status is printed but still returned with its data length. It lies in 0 to 0xFFFF, so
  // it cannot be confused with the negative failure codes.
  if (status != kLevelToneStatusOk) {
    std::printf("not here ? %x,%x\n", high, low);
    std::fflush(stdout);
  }
  *outLength = n - 2;
  return status;
}

}  // namespace Corvane::SoundUtility
