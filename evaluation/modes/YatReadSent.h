// The read-sentence mode (mode 1): its RunStep, Release and result slots,
// and the six slots of its row of the built-in mode table. The learner
// reads the compiled reference text; the mode aligns the audio, detects
// misread words and phones and fills the seven scores.
#pragma once

#include <cstdint>

#include "evaluation/YatSession.h"
#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation {

// Bytes of the pitch clean-up's work area (a start and an end per frame of
// the longest contour that is cleaned).
constexpr uint32_t kYatReadSentPitchWorkBytes = 2400;

// One step (YatRunSentence). When the closing step has run: the session's
// pitch count into the block, the pitch clean-up (on a zeroed work area
// from the heap) and normalisation, each contour value reported as notice
// (0, 0, value widened to the data word), the end flag and last status
// qvORVU_DONE, notice 260 (mode, address of the score). Every later call
// answers qvORVU_DONE. Codes: the step's; qvORVU_ERR_ARGUMENT for a null
// session; qvORVU_ERR_STATE without mode data; qvORVU_ERR_MEMORY through
// YatStepError when the work area cannot be had.
OrvuCode YatReadSentRunStep(YatSession* session);

// Gives back the mode data block and every block of the common steps,
// clearing the links. Safe twice and on a session that never started.
void YatModeRelease(YatSession* session);

// Detection entries (0 when nOralScore is 100 or more, which also clears
// the kept count). qvORVU_ERR_STATE without mode data,
// qvORVU_ERR_ARGUMENT for a null count.
OrvuCode YatSentGetResultCount(YatSession* session, uint16_t* count);

// Entry `index` of the detection: unit all kOrvuWholeUnit but place 1 (the
// word: a word entry's index, a read-word phone entry's word index, else
// the reference phone record's word) and, for a reference phone, place 3
// (its position in the word); errorType the entry's type; extra the
// entry's extra value for a read-word phone entry and for type 3, else 0.
// Codes: qvORVU_ERR_STATE without mode data or detection region;
// qvORVU_ERR_ARGUMENT for null outputs, an index not below the count or a
// phone record outside the grammar.
OrvuCode YatSentGetResultDetail(YatSession* session, uint16_t index, OrvuUnitIndex* unit, uint16_t* errorType,
                                uint32_t* extra);

// The score of the whole text: places 1-3 must be kOrvuWholeUnit
// (qvORVU_ERR_ARGUMENT), then qvORVU_ERR_STATE without mode data or with
// place 0 not kOrvuWholeUnit; else YatGetTotalScore of the block's score.
OrvuCode YatSentGetTotalScore(YatSession* session, const OrvuUnitIndex* unit, OrvuScore* out);

// The count and detail slots of the mode table (shared with the chapter
// mode): the whole text's detection, so their unit argument is not read;
// the detail's kind is the error type and its score word the extra value.
OrvuCode YatSentCountSlot(YatSession* session, const OrvuUnitIndex* unit, uint16_t* count);
OrvuCode YatSentDetailSlot(YatSession* session, const OrvuUnitIndex* unit, uint16_t item, YatUnitDetail* out);

}  // namespace Corvane::Evaluation
