// Recognition results (decoder kinds 3 and 4): the list of the best
// distinct sentences that the active paths have completed, the command end
// test, and the alignments of the results.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// The command end test (kind 3). Rebuilds the result list (resultSlots
// entries): for every active instance of a node with a model, the record
// at its best slot is followed back over records of nodes without context
// to the newest phone-node record; when that phone ends its word and the
// word ends its sentence, the best-slot score (live) competes: an entry
// already holding the sentence's label keeps the higher score, else the
// entry to fill takes it (the first empty one after entry 0, then the
// weakest entry, whose score a new one must beat). The best entry (first
// of equals) then moves, whole, to entry 0, and resultCount counts the
// entries filled. Fires when entry 0's score is the best instance's
// best-slot score and its unit differs from lastUnit or its last word
// starts after lastFrame (the start: the frame of the newest record, from
// entry 0's record back, on a node without context, in another word, or on
// phone record 0; -1 when there is none). Gives -1 when it fires (lastUnit
// and lastFrame := that unit and the record's frame), else 0.
int32_t YatDecCommandCheck(YatSearch* s);

// The alignments of the results: `alignments` and `counts` (resultSlots
// entries each) are cleared, then for each of the resultCount entries its
// path is written into its 30-entry buffer, newest first, back to the
// record of the sentence's first phone (or the oldest record): start =
// previous record's frame + 1 (0 without one), end = frame + 1, score =
// the acoustic score: score - previous score + penalty sum (score +
// penalty sum without a previous record), clamped to the i32 range, the
// node's phone and unit. A path of more than 30 records gives
// that result no alignment (null buffer, count 0); the result keeps its
// place. *count := resultCount when `count` is not null (0 for a stream
// without a result list). Codes: 0; qvORVU_ERR_ARGUMENT for a null decoder,
// alignments or counts; qvORVU_ERR_STATE without a search.
OrvuCode YatDecGetCmndResult(YatDecoder* d, const YatAlignEntry** alignments, uint32_t* counts,
                             uint32_t* count);

}  // namespace Corvane::Evaluation
