// A session mode made of the common steps only, for tests that run
// sessions through the API before a real mode exists. One RunStep does one
// step: the audio (YatProcessFtr with the first cepstral set and speech
// start and stop as statuses) until the features are finished, then the
// alignment (YatGetFaResult; a rejected one ends the session with
// qvORVU_DONE and the reject code -1), the scoring resources
// (YatCreatResource), one alignment entry per call (YatGetRecResult), and
// the closing step (YatDPWord, then the result notice and qvORVU_DONE).
// Every later call answers qvORVU_DONE. The total score is the mode data's
// score holder, which stays zero: no scoring comes with this mode.
//
// Its Start fills the mode's part of the decoder's start record before
// YatStart fills the rest, with the read-sentence mode's values: kind 0
// (forced alignment), maxActive 200, resultSlots 0, beam 200 nats
// (1638400, Q13), endRatio 0, endTarget 0, fallback -1. A test that needs
// another kind (kind 1 for the tracking notices 257 and 267) takes the
// slots or the table of that kind; the other fields stay as above.
#pragma once

#include <cstdint>

#include "evaluation/YatSession.h"
#include "evaluation/YatSteps.h"
#include "evaluation/decoder/YatDecodeParams.h"
#include "evaluation/scoring/YatSessionRecords.h"

namespace Corvane::Evaluation::Testing {

// The test mode's data, on the engine heap behind session->modeData.
struct YatTestModeData {
  YatRecResult rec;
  Scoring::YatWordDpResult words;
  // The total-score holder.
  OrvuScore score;
  // -1 once the step has been done.
  int32_t alignDone;
  int32_t resourcesLoaded;
  // What the alignment step returned (0 or qvORVU_REJECT when it got that
  // far).
  OrvuCode alignCode;
};

// The slots of the test mode whose Start asks the decoder for `kind`, a
// YatDecodeKind (count and detail slots null). For a kind above
// kYatDecodeFuzzy the Start slot is null (the API then answers
// qvORVU_ERR_NOFUNC).
YatModeSlots YatTestModeSlots(uint16_t kind = kYatDecodeAlign);

// A mode table shaped like the built-in one: the test mode of `kind` in
// every row, without count, detail and total score in rows 4-6 and without
// total score in row 7. kYatModeCount rows.
const YatModeSlots* YatTestModeTable(uint16_t kind = kYatDecodeAlign);

// The data of a session running the test mode, or null.
const YatTestModeData* YatTestModeDataOf(const YatSession* session);

}  // namespace Corvane::Evaluation::Testing
