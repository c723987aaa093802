/*
 * Finds a USB HID device by its ids and pairs two ways to reach it: the hidraw node for writing
 * reports and a libusb handle for reading the product string. OpenHidDevice walks the nodes,
 * checks ids, asks FindUsbAddress to turn the matching node into a bus and address, and
 * OpenUsbSide opens that same device through libusb. The resulting HidrawUsbDevice owns the
 * descriptor, the context and the handle, and releases them together. Until that object exists,
 * the descriptor belongs to OpenHidDevice, which closes it on each failure.
 */
#include "platform/HidDevice.h"

#include <fcntl.h>
#include <libusb.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/LogFacade.h"
#include "base/NumberText.h"

namespace Corvane::Platform {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_VBS;
using Base::LogStreamA;

namespace {

// The search gives up after this many indexes in a row without a node.
constexpr int kMaxMissesInRow = 32;
// A USB string descriptor is at most 255 bytes: its length byte, its type
// byte, then the UTF-16LE text.
constexpr int kDescriptorCapacity = 255;

// A single read takes at most 63 bytes, enough for a one-number sysfs attribute. The buffer is not
// zero-terminated, so the text is built from the byte count. An empty file counts as a failure.
bool ReadSmallFile(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[64];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

// Parsing stops at the first non-digit, so "12\n" gives 12. `*out` is written only on success.
bool ReadSysfsNumber(const std::string& path, int* out) {
  std::string text;
  if (!ReadSmallFile(path, &text)) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol reports overflow only through errno, which is why errno is cleared first. An `end`
  // still at the start means no digits were found, which would otherwise pass as 0.
  if (errno != 0 || end == text.c_str() || value < 0 || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

// The USB bus and address of the device behind hidraw node `index`: the
// first folder above the node's device folder that has "busnum" and
// "devnum" is the USB device.
bool FindUsbAddress(int index, int* outBus, int* outAddress) {
  // The "device" entry is a symbolic link. It must be resolved first, because cutting names off
  // the link's own path would climb /sys/class instead of the device tree.
  const std::string link = "/sys/class/hidraw/hidraw" + std::to_string(index) + "/device";
  char resolved[PATH_MAX];
  if (realpath(link.c_str(), resolved) == nullptr) return false;
  std::string dir = resolved;
  while (dir.size() > 1) {
    // A folder with only "busnum" may leave `*outBus` set. The climb then goes on, and a later
    // match overwrites it, so the outputs count only when the result is true.
    if (ReadSysfsNumber(dir + "/busnum", outBus) && ReadSysfsNumber(dir + "/devnum", outAddress)) return true;
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.resize(slash);
  }
  return false;
}

// Takes over all three resources passed to the constructor; nobody else may close them afterwards.
class HidrawUsbDevice : public HidDevice {
 public:
  HidrawUsbDevice(int fd, libusb_context* context, libusb_device_handle* usb, uint8_t productIndex)
      : _fd(fd), _context(context), _usb(usb), _productIndex(productIndex) {}
  ~HidrawUsbDevice() override {
    // The handle belongs to the context, so it has to be closed before libusb_exit.
    if (_usb != nullptr) libusb_close(_usb);
    if (_context != nullptr) libusb_exit(_context);
    if (_fd >= 0) close(_fd);
  }
  // A copy would close the same descriptor and handle a second time.
  HidrawUsbDevice(const HidrawUsbDevice&) = delete;
  HidrawUsbDevice& operator=(const HidrawUsbDevice&) = delete;

  bool WriteOutputReport(const uint8_t* report, size_t size) override {
    if (report == nullptr || size == 0) return false;
    ssize_t n;
    // A signal can interrupt the write before anything is sent; only that case is repeated.
    do {
      n = write(_fd, report, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      LogStreamA(LOG_LVL_ERR) << "HidDevice::WriteOutputReport - write failed: " << std::strerror(errno);
      return false;
    }
    // A short write is reported as false and not continued: hidraw takes each write as a whole
    // report, so the remainder would go out as a new one.
    return static_cast<size_t>(n) == size;
  }

  bool ReadProductString(uint8_t* outBuffer, size_t capacity, size_t* outCount) override {
    *outCount = 0;
    unsigned char descriptor[kDescriptorCapacity];
    // The first language the device offers (string descriptor 0 lists them).
    int r = libusb_get_string_descriptor(_usb, 0, 0, descriptor, sizeof descriptor);
    // Four bytes are the least that hold a language: two header bytes and one 16-bit id. Negative
    // libusb error codes fail the same test.
    if (r < 4 || descriptor[1] != LIBUSB_DT_STRING) {
      LogStreamA(LOG_LVL_ERR) << "HidDevice::ReadProductString - no language list: " << libusb_error_name(r);
      return false;
    }
    // The id is little-endian: bytes 09 04 give 0x0409.
    const uint16_t language = static_cast<uint16_t>(descriptor[2] | (descriptor[3] << 8));
    r = libusb_get_string_descriptor(_usb, _productIndex, language, descriptor, sizeof descriptor);
    if (r < 2 || descriptor[1] != LIBUSB_DT_STRING) {
      LogStreamA(LOG_LVL_ERR) << "HidDevice::ReadProductString - product string not read: " << libusb_error_name(r);
      return false;
    }
    // The descriptor's own length byte bounds the text as much as the
    // number of bytes received does.
    size_t length = static_cast<size_t>(r);
    // With 20 bytes received and a length byte of 12, length becomes 12 and 10 bytes of text
    // remain.
    if (descriptor[0] < length) length = descriptor[0];
    // A length byte of 0 or 1 would wrap the unsigned subtraction, so it counts as no text.
    size_t textBytes = length >= 2 ? length - 2 : 0;
    // Longer text is cut to the capacity and still counts as success.
    if (textBytes > capacity) textBytes = capacity;
    if (textBytes > 0) std::memcpy(outBuffer, descriptor + 2, textBytes);
    *outCount = textBytes;
    return true;
  }

 private:
  int _fd;
  libusb_context* _context;
  libusb_device_handle* _usb;
  uint8_t _productIndex;
};

// Opens the USB device at this bus and address; null when it cannot.
std::unique_ptr<HidDevice> OpenUsbSide(int fd, int bus, int address) {
  libusb_context* context = nullptr;
  int r = libusb_init(&context);
  if (r != 0) {
    LogStreamA(LOG_LVL_ERR) << "OpenHidDevice - libusb cannot start: " << libusb_error_name(r);
    return nullptr;
  }
  libusb_device** list = nullptr;
  // A negative count is an error: the loop is skipped and there is no list to free.
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device_handle* usb = nullptr;
  uint8_t productIndex = 0;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list[i];
    if (libusb_get_bus_number(device) != bus || libusb_get_device_address(device) != address) continue;
    libusb_device_descriptor descriptor;
    r = libusb_get_device_descriptor(device, &descriptor);
    // Index 0 means that the device has no product string. Asking for it later would return the
    // language list instead.
    if (r != 0 || descriptor.iProduct == 0) {
      LogStreamA(LOG_LVL_ERR) << "OpenHidDevice - the USB device has no product string";
      break;
    }
    r = libusb_open(device, &usb);
    if (r != 0) {
      LogStreamA(LOG_LVL_ERR) << "OpenHidDevice - the USB device cannot be opened: " << libusb_error_name(r);
      usb = nullptr;
      break;
    }
    productIndex = descriptor.iProduct;
    break;
  }
  // Drops the list's references to the devices. An opened handle keeps its own reference, so `usb`
  // stays valid.
  if (count >= 0) libusb_free_device_list(list, 1);
  // Covers a failed listing, no match and a failed open alike. `fd` is left open here, since the
  // caller still owns it.
  if (usb == nullptr) {
    libusb_exit(context);
    return nullptr;
  }
  return std::make_unique<HidrawUsbDevice>(fd, context, usb, productIndex);
}

}  // namespace

HidDevice::~HidDevice() = default;

std::unique_ptr<HidDevice> OpenHidDevice(uint16_t vendorId, uint16_t productId, const std::string& nodePrefix) {
  int misses = 0;
  for (int index = 0; misses < kMaxMissesInRow; ++index) {
    const std::string node = nodePrefix + std::to_string(index);
    const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      ++misses;
      continue;
    }
    // Gaps in the numbering are tolerated: after node 3, a node at 35 is still reached with 31
    // misses, but one at 36 is not.
    misses = 0;
    hidraw_devinfo info;
    std::memset(&info, 0, sizeof info);
    if (ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
      LogStreamA(LOG_LVL_ERR) << "OpenHidDevice - the ids of " << node << " cannot be read: " << std::strerror(errno);
      close(fd);
      return nullptr;
    }
    // hidraw_devinfo holds the ids as signed 16-bit values. Without the casts, 0x8001 would
    // compare as -32767 and never match.
    if (static_cast<uint16_t>(info.vendor) != vendorId || static_cast<uint16_t>(info.product) != productId) {
      close(fd);
      continue;
    }
    int bus = 0;
    int address = 0;
    if (!FindUsbAddress(index, &bus, &address)) {
      LogStreamA(LOG_LVL_ERR) << "OpenHidDevice - " << node << " has no USB device behind it";
      close(fd);
      return nullptr;
    }
    LogStreamA(LOG_LVL_VBS) << "OpenHidDevice - " << node << " is USB device " << bus << ":" << address;
    std::unique_ptr<HidDevice> device = OpenUsbSide(fd, bus, address);
    // Ownership of `fd` passes to the device only on success.
    if (!device) close(fd);
    return device;
  }
  LogStreamA(LOG_LVL_ERR) << "OpenHidDevice - no HID device " << Base::IntToHexString(vendorId) << ":"
                          << Base::IntToHexString(productId) << " is attached";
  return nullptr;
}

}  // namespace Corvane::Platform
