// The code page 950 reader (Big5).
//
// Main table section: u16 code point per code, indexed as the GBK two-byte
// table ((lead - 0x81) * 191 + (trail - 0x40)), 0 where the pair is not
// mapped. Exception table section (opened only with the main table): u32
// n, n u32 code points, n u16 keys (lead in the low byte, trail in the
// high byte), tried in order for a pair that the main table leaves at 0. A
// table whose n passes its section is not used.
#pragma once
#include <cstdint>

#include "evaluation/core/YatGuid.h"
#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

inline constexpr Evaluation::YatGuid kTfeBig5MainGuid = {
    0x2DCE3FE5, 0x19EA, 0x4B6A, {0x93, 0xF9, 0x32, 0xEE, 0x72, 0xB2, 0xEE, 0xCD}};
inline constexpr Evaluation::YatGuid kTfeBig5ExceptionGuid = {
    0x9A8130C2, 0xEECE, 0x4D4D, {0x8F, 0x89, 0x42, 0xE7, 0xFE, 0x10, 0xDC, 0x2D}};

struct TfeBig5Reader {
  TfeByteReader byte;
  Evaluation::ResStream* main;
  Evaluation::ResStream* exceptions;
  uint32_t exceptionCount;
  uint8_t lead;
};

TfeReader* TfeBig5ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes,
                               Evaluation::ResPackageSet* packages);

}  // namespace Corvane::TextFrontEnd
