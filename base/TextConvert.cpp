/*
 * Converts between UTF-8 and UTF-16 by hand, going through one code point at a time. Each
 * direction decodes and checks its input, then passes the code point to the matching append
 * helper, which does no checking of its own. Bad input never stops a conversion: a replacement
 * character is written and decoding goes on. The code page arguments are ignored.
 */
#include "base/TextConvert.h"

namespace Corvane::Base {

namespace {

// The caller must pass a code point up to 0x10FFFF that is no surrogate. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Leaves 20 bits to share between the two halves: U+1F600 becomes 0xF600, whose upper part
    // 0x3D gives D83D and lower part 0x200 gives DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

std::u16string StringToWString(std::string_view text, unsigned /*codePage*/) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF.
    // These and stray continuation bytes go to the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1; cp = b0 & 0x1F; minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2; cp = b0 & 0x0F; minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3; cp = b0 & 0x07; minimum = 0x10000;
    } else {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const unsigned char b = static_cast<unsigned char>(text[j]);
      // The byte that breaks the sequence is not consumed: E2 82 41 gives U+FFFD, then "A".
      if ((b & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b & 0x3F);
      ++j;
      ++got;
    }
    // The minimum catches overlong forms such as E0 80 80, and the last test refuses encoded
    // surrogates such as ED A0 80.
    if (got != need || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
      i = (j > i + 1) ? j : i + 1;
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

std::string WStringToString(std::u16string_view text, unsigned /*codePage*/) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                            (static_cast<char32_t>(text[i + 1]) - 0xDC00);
        AppendUtf8(out, cp);
        // The low half was consumed with the high one; without this step it would also be written
        // as "?".
        ++i;
      } else {
        out.push_back('?');
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out.push_back('?');
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::u16string AsciiToWide(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // The unsigned cast prevents sign extension where char is signed: byte E9 becomes 00E9, not
  // FFE9.
  for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
  return out;
}

}  // namespace Corvane::Base
