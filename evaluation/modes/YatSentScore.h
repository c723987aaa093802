// The scoring of a read sentence: the read-sentence model table of the
// scoring section, the sentence form of the scoring over the whole text,
// and the rescale of the first four scores.
#pragma once

#include <cstdint>

#include "evaluation/YatSession.h"
#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/modes/YatSentData.h"

namespace Corvane::Evaluation {

// v x 8602 >> 13 (truncating), at most 100: 96 and above reach 100.
uint16_t YatSentRescale(uint16_t v);

// Scores data's alignment (kYatWholeText) into data->score, rescaling
// nOralScore .. nRateScore; nPitchDtwScore and nRateDtwScore stay as the
// scoring gives them. A rejected scoring (qvORVU_REJECT) sets the session's
// reject code to -1 and keeps every score written. The classification
// scratch is taken from the heap for the entry count and given back.
// Codes: 0 (also after a reject); qvORVU_ERR_ARGUMENT for a null argument;
// qvORVU_ERR_RESOURCE when the section has no readable read-sentence model
// table; qvORVU_ERR_MEMORY without room for the scratch; other codes of
// the scoring.
OrvuCode YatSentScore(YatSession* session, YatSentData* data);

}  // namespace Corvane::Evaluation
