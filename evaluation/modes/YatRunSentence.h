// The step sequence of a read sentence, one step per call (also run by the
// follow-sentence mode on the learner's audio), chosen by the step flags:
//   end set              -> qvORVU_DONE;
//   audio not done       -> YatProcessFtr (first cepstral set, speech
//                           start and stop as statuses);
//   alignment not done   -> YatGetFaResult: 0 sets the flag; a rejected
//                           alignment ends the session (end set, last
//                           status and result qvORVU_DONE, reject -1,
//                           notice 260 with the still zero score); any
//                           other code goes to YatStepError;
//   resources not loaded -> YatCreatResource (candidate kind 1, edge
//                           contexts 0); a failure goes to YatStepError;
//   recognition not done -> floor -819200, YatGetRecResult (one phone);
//   otherwise the closing step: the scored entries into the alignment
//                           region, YatDPWord, YatSentErrorDetect,
//                           YatSentScore (each failure to YatStepError),
//                           then qvORVU_DONE with the end flag still clear.
#pragma once

#include "evaluation/YatSession.h"
#include "evaluation/core/OrvuCodes.h"
#include "evaluation/modes/YatSentData.h"

namespace Corvane::Evaluation {

OrvuCode YatRunSentence(YatSession* session, YatSentData* data);

// Detection over data's alignment and word DP result into its detection
// region, with the read-sentence thresholds of the scoring section at the
// detection level of parameter word 0. Codes of the detection;
// qvORVU_ERR_ARGUMENT for a null argument.
OrvuCode YatSentErrorDetect(YatSession* session, YatSentData* data);

}  // namespace Corvane::Evaluation
