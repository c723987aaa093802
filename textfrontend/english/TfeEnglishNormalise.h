// The English normalisation: while the working language is English, the
// text-analysis module hands it every step that starts with a run of class
// 2 to 6. It tries the handlers of TfeEnglishHandlers.h in their fixed
// order; the first that recognises the runs at the head of the window puts
// the words a reader says and sets the step, and "TTS 状态" 1 follows. When
// none does, the head run goes on by its class, one run a step.
#pragma once
#include <cstdint>

#include "textfrontend/TfeRouter.h"

namespace Corvane::TextFrontEnd {

struct TfeTextAnalysisModule;

// Sets module->step (at least 1 while a run is held). A step whose handler
// put its own "，" has reopened its sentence with "TTS 状态" 1: the comma's
// clause mark (bContinued of the record being filled) is cleared then, so
// that the comma inside a date does not join the sentence to the next one.
void TfeNormaliseEnglish(ResEnv* env, TfeTextAnalysisModule* module);

}  // namespace Corvane::TextFrontEnd
