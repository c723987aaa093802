/*
 * Gathers the built-in evaluation engine's functions in one constant table that all callers share.
 */
#include "workers/OrvuFunctions.h"

namespace Corvane::SoundUtility {

const OrvuFunctions& RealOrvuFunctions() {
  // The order must follow the members of OrvuFunctions: runStep and endAudio, for example, have
  // the same type, so swapping them would still compile.
  static const OrvuFunctions functions = {
      &Evaluation::OrvuCreate,    &Evaluation::OrvuSetParam,    &Evaluation::OrvuGrmBegin,
      &Evaluation::OrvuGrmAppend, &Evaluation::OrvuGrmEnd,      &Evaluation::OrvuStart,
      &Evaluation::OrvuAppendAudio, &Evaluation::OrvuRunStep,   &Evaluation::OrvuEndAudio,
      &Evaluation::OrvuGetAllScore, &Evaluation::OrvuDestroy,
  };
  return functions;
}

}  // namespace Corvane::SoundUtility
