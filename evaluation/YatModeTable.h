// The built-in mode table: the six slots of each evaluation mode 0-7, data
// that the session builder copies into a session. Modes whose functions
// are not part of the engine yet have null slots (a start in such a mode
// answers qvORVU_ERR_NOFUNC).
#pragma once

#include "evaluation/YatSession.h"

namespace Corvane::Evaluation {

// kYatModeCount entries, indexed by the mode.
const YatModeSlots* YatBuiltinModeTable();

}  // namespace Corvane::Evaluation
