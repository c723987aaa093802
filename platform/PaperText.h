// The text of a test paper as the evaluation engine reads it. Papers are
// written in UTF-8 on this system; the engine's text front-end reads the
// Chinese national code page (two-byte GBK forms and the four-byte forms of
// GB18030), with ASCII as its single-byte part.
//
// A paper that is valid UTF-8 (shortest forms only, no surrogates, nothing
// above U+10FFFF; plain ASCII included) loses a leading byte-order mark,
// has its space separators (U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F,
// U+3000) replaced by ASCII spaces, since the front-end would take their
// code-page forms for letters, and is then converted from "UTF-8" to
// "GB18030" by iconv(3) with both character sets named, so the result never
// depends on the process's locale (which is never changed). A paper that
// is not valid UTF-8 (one already in the code page) passes unchanged.
//
// Thread-safe: every call opens its own conversion descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Corvane::Platform {

struct PaperTextResult {
  // True when `text` holds the paper for the engine.
  bool ok = false;
  // The converted paper (or the unchanged one), without a terminating zero
  // of its own: its size is the byte count the engine is given.
  std::string text;
  // On failure: the offset, in bytes of the original paper, of the first
  // character the conversion refused (or where it stopped).
  size_t failOffset = 0;
  // The paper was valid UTF-8 and went through the conversion.
  bool converted = false;
};

// Converts `paper` (the file's bytes, without a terminating zero).
PaperTextResult PaperTextForEngine(std::string_view paper);

// True when `bytes` is valid UTF-8 in the sense above.
bool IsValidUtf8(std::string_view bytes);

}  // namespace Corvane::Platform
