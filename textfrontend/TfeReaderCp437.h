// The code page 437 reader: every byte goes to the ASCII classes, so bytes
// 0x81-0xFF come out unchanged as one-byte letters and 0x80 as the euro
// sign A2E3.
#pragma once
#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

struct TfeCp437Reader {
  TfeByteReader byte;
};

TfeReader* TfeCp437ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes);

}  // namespace Corvane::TextFrontEnd
