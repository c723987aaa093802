// Feeds arbitrary memory images to the range operations: copy, cut, append
// and the duration of WAV, SPX and WOV data, with positions of every unit
// (NaN, infinities and huge values included) and capacities chosen by the
// input. Every output buffer is exactly as large as the capacity it is
// given, so a write past it is an ASan report. Nothing may crash, hang or
// read outside the input.
//
// Input layout (17 bytes of control, then the image):
//   0      type: ".wav", ".spx", ".wov" (value mod 3)
//   1      operation: copy, cut, append, detail and copy (value mod 4)
//   2      unit: the five units and one unknown (value mod 6)
//   3..6   begin, a 32-bit float, little-endian bits
//   7..10  end (for append: the position), the same
//   11..12 first capacity in units of 16 bytes
//   13..14 second capacity in units of 16 bytes
//   15..16 where the image is split into A and B for append
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "soundfile/AvuFileImpl.h"
#include "soundfile/RangeOps.h"

using Corvane::SoundUtility::AvuFileImpl;
using Corvane::SoundUtility::RangeOps;

namespace {

constexpr size_t kControlBytes = 17;

float FloatAt(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int CapacityAt(const uint8_t* p) { return (static_cast<int>(p[0]) | static_cast<int>(p[1]) << 8) * 16; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The SPX and WOV readers write their messages to standard output.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kControlBytes || size > (64u << 10)) return 0;
  static const char16_t* const kTypes[] = {u".wav", u".spx", u".wov"};
  static const char* const kUnits[] = {"time_ds", "time_s", "time_ms", "percent", "length", "tenths"};
  const std::u16string type = kTypes[data[0] % 3];
  const int operation = data[1] % 4;
  const std::string unit = kUnits[data[2] % 6];
  const float begin = FloatAt(data + 3);
  const float end = FloatAt(data + 7);
  const int firstCapacity = CapacityAt(data + 11);
  const int secondCapacity = CapacityAt(data + 13);

  // The image gets a buffer of its own, so that a read past it is seen.
  const size_t imageSize = size - kControlBytes;
  std::vector<char> image(data + kControlBytes, data + size);
  std::vector<char> first(static_cast<size_t>(firstCapacity));
  std::vector<char> second(static_cast<size_t>(secondCapacity));
  int firstLength = firstCapacity;
  int secondLength = secondCapacity;
  const int n = static_cast<int>(imageSize);

  switch (operation) {
    case 0:
      RangeOps::DoCopyFile(type, image.data(), n, first.data(), &firstLength, unit, begin, end);
      break;
    case 1:
      RangeOps::DoCutFile(type, image.data(), n, first.data(), &firstLength, second.data(), &secondLength, unit, begin,
                          end);
      break;
    case 2: {
      const size_t split = imageSize == 0 ? 0 : (static_cast<size_t>(data[15]) | data[16] << 8) % (imageSize + 1);
      std::vector<char> a(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(split));
      std::vector<char> b(image.begin() + static_cast<std::ptrdiff_t>(split), image.end());
      int sizeB = static_cast<int>(b.size());
      RangeOps::DoAppendFile(type, a.data(), static_cast<int>(a.size()), first.data(), &firstLength, b.data(), &sizeB,
                             unit, end);
      break;
    }
    default: {
      int tenths = 0;
      if (AvuFileImpl::Instance().GetBinaryDetail(type, image.data(), n, &tenths) == 0) {
        AvuFileImpl::Instance().CopyFile(type, image.data(), n, first.data(), &firstLength, 0.0f,
                                         static_cast<float>(tenths));
      }
      break;
    }
  }
  // An image that was built is never larger than its buffer.
  if (firstLength > firstCapacity || secondLength > secondCapacity) std::abort();
  return 0;
}
