// The Start slot of the read-sentence mode.
#pragma once

#include "evaluation/YatSession.h"
#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

// Active-node limit of the read-sentence decoder.
constexpr uint16_t kYatReadSentMaxActive = 200;
// Silence wait that parameter word 4 = -1 stands for, ms.
constexpr uint32_t kYatReadSentSilenceWaitMs = 1000;

// Clamps parameter word 2 (0 or above 30 s -> 30) and word 4 (-1 ->
// 1000 ms) in the parameter block, fills the mode's part of the decoder's
// start record (kind 0 forced alignment, maxActive 200, resultSlots 0,
// beam 1638400 = 200 nats Q13, endRatio 0, endTarget 0, fallback -1),
// builds a fresh mode data block (an old one is given back first), links
// it (mode data, pitch link, pitch count 0), clears the decoder's command
// check and runs YatStart; after a successful YatStart the front-end is
// reset once more with the block's pitch region (maxFrames values) as its
// contour. Codes: 0; qvORVU_ERR_ARGUMENT for a null session, instance or
// parameter block; InitSentData's code (logged); YatStart's code.
OrvuCode YatReadSentStart(YatSession* session);

}  // namespace Corvane::Evaluation
