#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Corvane::Tools {

// One iconv conversion descriptor, converting one short character code
// (at most 8 bytes) at a time.
class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from) : _cd(iconv_open(to, from)) {}
  ~IconvConverter() {
    if (Valid()) {
      iconv_close(_cd);
    }
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool Valid() const { return _cd != reinterpret_cast<iconv_t>(-1); }

  // The bytes of exactly `count` input bytes (at most 8), all consumed;
  // empty when iconv cannot convert them, or when `exact` and iconv had to
  // substitute (a conversion that had to substitute is no conversion).
  std::vector<uint8_t> Convert(const uint8_t* bytes, size_t count, bool exact) {
    char in[8];
    char out[16];
    std::memcpy(in, bytes, count);
    char* inPtr = in;
    size_t inLeft = count;
    char* outPtr = out;
    size_t outLeft = sizeof(out);
    iconv(_cd, nullptr, nullptr, nullptr, nullptr);
    const size_t done = iconv(_cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (done == static_cast<size_t>(-1) || inLeft != 0 || (exact && done != 0)) {
      return {};
    }
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(outPtr));
  }

 private:
  iconv_t _cd;
};

}  // namespace Corvane::Tools
