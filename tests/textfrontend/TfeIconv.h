#pragma once
// The C library's iconv as the front-end tests' outside reference: one
// conversion descriptor, and one-shot conversions of bytes and of text.
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::TextFrontEnd::Testing {

// One iconv conversion; Convert gives none when iconv refuses any byte.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : _cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (Valid()) {
      iconv_close(_cd);
    }
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Valid() const { return _cd != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::vector<uint8_t>> Convert(const std::vector<uint8_t>& bytes) {
    std::vector<char> in(bytes.begin(), bytes.end());
    std::vector<char> out(bytes.size() * 4 + 16);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    iconv(_cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
      return std::nullopt;
    }
    return std::vector<uint8_t>(out.data(), outPtr);
  }

 private:
  iconv_t _cd;
};

// `text` converted by iconv, or none when iconv lacks the conversion or
// refuses the text.
inline std::optional<std::vector<uint8_t>> IconvConvert(const char* to, const char* from,
                                                        const std::vector<uint8_t>& text) {
  Iconv cd(to, from);
  if (!cd.Valid()) {
    return std::nullopt;
  }
  return cd.Convert(text);
}

// The same for text held in a string; a failure gives a marker that no test
// text equals.
inline std::string IconvText(const char* to, const char* from, const std::string& text) {
  const auto out = IconvConvert(to, from, std::vector<uint8_t>(text.begin(), text.end()));
  return out ? std::string(out->begin(), out->end()) : std::string("<iconv refused>");
}

}  // namespace Corvane::TextFrontEnd::Testing
