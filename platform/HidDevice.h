// A HID device of the system, found by its vendor and product id, for the
// few commands the library sends to a headset's controller.
//
// Linux form: the device is found among the hidraw nodes ("/dev/hidraw0",
// "/dev/hidraw1", …) by the ids that HIDIOCGRAWINFO reports; output reports
// are written to the node. The device's answer is its USB product string,
// which the controller changes after each command: hidraw only hands back
// the name cached when the device was enumerated, so the string is read
// live from the USB device behind the node, with libusb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Corvane::Platform {

class HidDevice {
 public:
  virtual ~HidDevice();

  // Writes one output report (byte 0 is the report number). True only when
  // every byte was written.
  virtual bool WriteOutputReport(const uint8_t* report, size_t size) = 0;

  // Reads the device's product string as it is now, as raw bytes (UTF-16LE
  // code units as the device sends them), at most `capacity` of them.
  // `*outCount` is the number of bytes stored. False when it cannot be read.
  virtual bool ReadProductString(uint8_t* outBuffer, size_t capacity, size_t* outCount) = 0;
};

// Opens the first device with these ids. The nodes are tried by index from
// 0; a node that cannot be opened is skipped, and after 32 consecutive
// indexes without one the search ends. A node whose ids cannot be read ends
// the search too. Null when no such device is attached (or the one found
// has no USB device behind it); the reason is logged. `nodePrefix` is the
// path before the index ("/dev/hidraw").
std::unique_ptr<HidDevice> OpenHidDevice(uint16_t vendorId, uint16_t productId,
                                         const std::string& nodePrefix = "/dev/hidraw");

}  // namespace Corvane::Platform
