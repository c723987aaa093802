// The per-frame instance update of the token-passing search: state
// log-likelihoods (cached per state and frame, relative to the background),
// the Viterbi step inside every active instance, the path records of the
// exits, and the periodic sweep of the path store.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// The log-likelihood of `state` for this frame's `feature` (the state hook's
// answer when a hook is set), a positive value counting as the floor, minus
// s->backgroundScore (saturating). Computed once per state and frame: the
// result is kept in s->stateCache (0 = not computed, so a difference of
// exactly 0 is computed again on its next use). A state outside the model
// set scores the floor.
int32_t YatDecStateLL(YatSearch* s, uint32_t state, const int16_t* feature);

// Updates every active instance for one frame (s->frame): the emitting
// slots from the entry and the states before them (costs and the node's
// penalty subtracted, the state's LL added, saturating), the exit from the
// last state, a new path record for every live exit, and the entry set to
// the floor. The instance's best and best slot are set. Every 20th frame
// (frame mod 20 = 0) the path store is then swept (YatDecSweepPaths).
// *outBest := the best instance score of the frame (the floor when none).
// Codes: 0; qvORVU_ERR_MEMORY when a path record cannot be allocated.
OrvuCode YatDecUpdateInstances(YatSearch* s, const int16_t* feature, int32_t* outBest);

// The sweep of the path store: every record unmarked and freed, then the
// chains referenced from any slot of an active instance (and from the
// result list of recognition) kept.
void YatDecSweepPaths(YatSearch* s);

}  // namespace Corvane::Evaluation
