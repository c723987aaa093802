// The evaluation engine's functions as the evaluation wrapper calls them: a
// table of plain function pointers, so that a wrapper can be driven by
// another engine (a scripted stand-in in the tests) without the wrapper
// knowing. RealOrvuFunctions() is the table of the engine built into the
// library; every entry has the form and the codes of evaluation/OrvuApi.h.
#pragma once

#include <cstdint>

#include "evaluation/OrvuApi.h"

namespace Corvane::SoundUtility {

struct OrvuFunctions {
  Evaluation::OrvuCode (*create)(const OrvuInitBlock* block, Evaluation::OrvuInstance** outHandle);
  Evaluation::OrvuCode (*setParam)(Evaluation::OrvuInstance* handle, uint32_t id, uint32_t value);
  Evaluation::OrvuCode (*grmBegin)(Evaluation::OrvuInstance* handle);
  Evaluation::OrvuCode (*grmAppend)(Evaluation::OrvuInstance* handle, const char* text, uint32_t size);
  Evaluation::OrvuCode (*grmEnd)(Evaluation::OrvuInstance* handle, const void** outGrammar, uint32_t* outSize);
  Evaluation::OrvuCode (*start)(Evaluation::OrvuInstance* handle, const void* grammar, uint32_t size);
  Evaluation::OrvuCode (*appendAudio)(Evaluation::OrvuInstance* handle, const int16_t* samples, uint32_t count);
  Evaluation::OrvuCode (*runStep)(Evaluation::OrvuInstance* handle);
  Evaluation::OrvuCode (*endAudio)(Evaluation::OrvuInstance* handle);
  Evaluation::OrvuCode (*getAllScore)(Evaluation::OrvuInstance* handle, const Evaluation::OrvuUnitIndex* index,
                                      Evaluation::OrvuScore* score);
  Evaluation::OrvuCode (*destroy)(Evaluation::OrvuInstance* handle);
};

// The built-in engine's functions (OrvuCreate ... OrvuDestroy); the table
// lives for the whole process.
const OrvuFunctions& RealOrvuFunctions();

}  // namespace Corvane::SoundUtility
