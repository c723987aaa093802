// The code page 65001 reader (UTF-8, lenient): a lead byte 11xxxxxx
// announces one continuation byte per one bit after its top bit (up to 7
// for 0xFF); overlong forms are taken. The value is accumulated without
// overflow and a character above U+10FFFF is dropped. A new lead or an
// ASCII byte drops an unfinished sequence; a stray continuation byte is
// dropped.
#pragma once
#include <cstdint>

#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

struct TfeUtf8Reader {
  TfeByteReader byte;
  // Bytes read of the partial character, continuation bytes still
  // expected, and its value so far (held at 0x110000 once above U+10FFFF).
  uint8_t readBytes;
  uint8_t expected;
  uint32_t codePoint;
};

TfeReader* TfeUtf8ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes);

}  // namespace Corvane::TextFrontEnd
