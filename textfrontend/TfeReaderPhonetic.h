// The phonetic code page 23456 reader: each byte 0x28-0xA0 maps through a
// fixed table onto the internal phonetic alphabet (bytes 0xC0-0xCF for the
// phonetic symbols and stress and length marks, plain letters and a few
// marks otherwise). Its runs are of class 8 and fill the room; an unmapped
// byte is dropped and ends a run that has bytes.
#pragma once
#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

struct TfePhoneticReader {
  TfeReader base;
  TfeInstance* source;
};

// The internal byte of an input byte; 0 for none.
uint8_t TfePhoneticByte(uint8_t input);

TfeReader* TfePhoneticReaderCreate(ResEnv* env, TfeInstance* source);

}  // namespace Corvane::TextFrontEnd
