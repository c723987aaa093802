#include "platform/PaperText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace Corvane::Platform {

namespace {

// The length of the UTF-8 form that begins at `at`, and its code point; 0
// when no valid form begins there (a stray continuation byte, a cut or
// overlong form, a surrogate, or a value above U+10FFFF).
size_t DecodeOne(std::string_view bytes, size_t at, uint32_t* codePoint) {
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byteAt(at);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t value = 0;
  uint32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
    lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byteAt(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

// The space separators that the engine's front-end would take for letters
// in their code-page forms.
bool IsSpaceSeparator(uint32_t c) {
  return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    uint32_t c = 0;
    const size_t length = DecodeOne(bytes, at, &c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

PaperTextResult PaperTextForEngine(std::string_view paper) {
  PaperTextResult result;
  if (!IsValidUtf8(paper)) {
    result.ok = true;
    result.text.assign(paper.data(), paper.size());
    return result;
  }
  result.converted = true;
  // The cleaned text, and for each of its bytes the offset in `paper` of
  // the character it came from, so that a refusal names the paper's byte.
  std::string cleaned;
  std::vector<size_t> origin;
  cleaned.reserve(paper.size());
  origin.reserve(paper.size() + 1);
  size_t at = 0;
  if (paper.size() >= 3 && paper.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  while (at < paper.size()) {
    uint32_t c = 0;
    const size_t length = DecodeOne(paper, at, &c);
    if (IsSpaceSeparator(c)) {
      cleaned.push_back(' ');
      origin.push_back(at);
    } else {
      cleaned.append(paper.data() + at, length);
      for (size_t i = 0; i < length; ++i) origin.push_back(at + i);
    }
    at += length;
  }
  origin.push_back(paper.size());

  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    result.failOffset = 0;
    return result;
  }
  // GB18030 takes at most 4 bytes for a character that UTF-8 writes in 1
  // to 4, so twice the input (and a little) always suffices; the loop grows
  // the output anyway.
  std::string out(cleaned.size() * 2 + 16, '\0');
  char* in = cleaned.data();
  size_t inLeft = cleaned.size();
  size_t produced = 0;
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = out.data() + produced;
    size_t outLeft = out.size() - produced;
    const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    produced = out.size() - outLeft;
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;
    break;
  }
  if (ok) {
    // Flushes any shift state (GB18030 has none; the call is harmless).
    char* outPtr = out.data() + produced;
    size_t outLeft = out.size() - produced;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) ok = false;
    produced = out.size() - outLeft;
  }
  iconv_close(cd);
  if (!ok) {
    result.failOffset = origin[static_cast<size_t>(in - cleaned.data())];
    return result;
  }
  out.resize(produced);
  result.text = std::move(out);
  result.ok = true;
  return result;
}

}  // namespace Corvane::Platform
