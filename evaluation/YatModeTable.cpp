#include "evaluation/YatModeTable.h"

#include "evaluation/modes/YatReadSent.h"
#include "evaluation/modes/YatReadSentStart.h"

namespace Corvane::Evaluation {

namespace {

// Every mode's functions come with the mode itself; until then a slot is
// null and the session builder leaves it so.
constexpr YatModeSlots kNoFunctions = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr YatModeSlots kBuiltinModes[kYatModeCount] = {
    kNoFunctions,  // 0 chapter
    {&YatReadSentStart, &YatReadSentRunStep, &YatModeRelease, &YatSentCountSlot, &YatSentDetailSlot,
     &YatSentGetTotalScore},  // 1 read sentence
    kNoFunctions,  // 2 follow sentence
    kNoFunctions,  // 3 read word
    kNoFunctions,  // 4 fuzzy recognition (no count, detail or total score)
    kNoFunctions,  // 5 common recognition (no count, detail or total score)
    kNoFunctions,  // 6 command recognition (no count, detail or total score)
    kNoFunctions,  // 7 spelling (no total score)
};

}  // namespace

const YatModeSlots* YatBuiltinModeTable() { return kBuiltinModes; }

}  // namespace Corvane::Evaluation
