#include "tools/dictkit/TfeBig5Section.h"

#include <iconv.h>

#include <cstring>

#include "textfrontend/TfeGbkToBig5.h"
#include "textfrontend/TfeSectionGuids.h"

namespace Corvane::Tools {

namespace {

// One iconv conversion of a single character.
class Converter {
 public:
  Converter(const char* to, const char* from) : _cd(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) {
      iconv_close(_cd);
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Valid() const { return _cd != reinterpret_cast<iconv_t>(-1); }

  // The bytes of exactly `count` input bytes, all consumed; empty when iconv
  // cannot convert them.
  std::vector<uint8_t> Convert(const uint8_t* bytes, size_t count) {
    char in[8];
    char out[16];
    std::memcpy(in, bytes, count);
    char* inPtr = in;
    size_t inLeft = count;
    char* outPtr = out;
    size_t outLeft = sizeof(out);
    iconv(_cd, nullptr, nullptr, nullptr, nullptr);
    const size_t done = iconv(_cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
      return {};
    }
    // A conversion that had to substitute is no conversion.
    if (done != 0) {
      return {};
    }
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(outPtr));
  }

 private:
  iconv_t _cd;
};

void PutEntry(std::vector<uint8_t>& section, uint32_t entry, uint8_t first, uint8_t second) {
  section[2 * entry] = first;
  section[2 * entry + 1] = second;
}

}  // namespace

std::optional<std::vector<uint8_t>> GenerateTfeBig5Section() {
  Converter gbk("UTF-32LE", "GBK");
  Converter cp950("CP950", "UTF-32LE");
  if (!gbk.Valid() || !cp950.Valid()) {
    return std::nullopt;
  }
  std::vector<uint8_t> section(TextFrontEnd::kTfeBig5SectionBytes, 0);
  for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
    for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
      const uint32_t entry = TextFrontEnd::TfeBig5SectionEntry(lead, trail);
      if (entry == TextFrontEnd::kTfeBig5NoEntry) {
        continue;
      }
      const uint8_t code[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      PutEntry(section, entry, code[0], code[1]);
      const std::vector<uint8_t> utf32 = gbk.Convert(code, sizeof(code));
      if (utf32.size() != 4) {
        continue;
      }
      const std::vector<uint8_t> big5 = cp950.Convert(utf32.data(), utf32.size());
      // Only a two-byte Big5 code replaces the GBK one: a single byte would
      // change the text's length.
      if (big5.size() == 2 && big5[0] >= 0x80) {
        PutEntry(section, entry, big5[0], big5[1]);
      }
    }
  }
  return section;
}

DictKit& AddTfeBig5Section(DictKit& kit, const std::vector<uint8_t>& section) {
  return kit.Section(TextFrontEnd::kTfeSpecialSection, section);
}

}  // namespace Corvane::Tools
