// Token passing across arcs: the exit token of an instance goes to the entry
// of every successor node (activated when needed); nodes without a model
// pass their entry on at once. The walk through model-less nodes keeps the
// order of a depth-first recursion but runs on an explicit stack
// (s->propagateStack, as deep as the network's model-less nodes), so a long
// chain of them cannot exhaust the machine stack.
//
// The work of one walk is bounded. As in the recursion, a model-less node
// is expanded again (its arcs walked once more) whenever a later route of
// the same walk raises its best strictly, and networks can be made where
// that happens exponentially often: a ladder of k diamonds of model-less
// nodes whose first-listed direct arcs cost 2^(k-1-i) and whose middle
// routes cost 0 expands about 2^(k+2) times from one source. So each walk
// (one source instance: one call of YatDecPropagate, or one instance of
// YatDecPropagateActive's pass) may expand at most
//   kYatPropagatePerNode x (model-less nodes of the network)
//     + kYatPropagateSlack
// model-less nodes, first expansions included (a walk expands each
// reachable model-less node once before any re-expansion, so this bounds
// the re-expansions by (kYatPropagatePerNode - 1) x model-less nodes +
// kYatPropagateSlack). The walk that would go beyond it stops, logs one
// line ("ERROR:\tYatDecPropagate expansion budget exceeded") and fails with
// kOrvuErrNoProgress; the instances keep what the walk gave them so far.
// Below the budget the order, the activations, the active list and every
// score are those of the recursion.
//
// The budget counts per walk, not per frame: a frame's pass makes one walk
// per active instance, and in sound networks its sum grows with the active
// instances that reach the same model-less nodes (each such source expands
// them again when it brings a better token), whereas the exponential growth
// lies inside one walk. A frame's pass thus does at most (active instances)
// x budget expansions.
//
// Measured over every walk of every frame (seed walks included), counting
// M = model-less nodes of the network:
// - compiled read texts and sentence grammars (kinds 0, 1, 3 and 4) of the
//   sample sentences and papers over the CMU subset, decoded in kinds 0-4
//   with narrow and wide beams: M = 2 (entry and exit), at most 1
//   expansion and no re-expansion a walk; a frame's walks together at most
//   18 expansions (17 of them again of a node already expanded that frame);
// - 20000 seeded random networks of 5-30 nodes (M <= 15), and random
//   networks of up to 400 nodes: at most 22 expansions (2.33 x M, M + 8)
//   and 12 re-expansions a walk; a frame at most 60 expansions (5.5 x M);
// - a chain of about 60000 model-less nodes: one walk of about M
//   expansions.
// The budget, 16 x M + 64, is more than 6 times every walk measured (at
// most 2.33 x M; 1 of 96 for compiled grammars), still admits a ladder of
// 6 diamonds (254 expansions, M = 15) and refuses a ladder of 24 (about
// 2^26 expansions, M = 51) after 880.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// The budget of one walk: expansions per model-less node, and a constant.
constexpr uint32_t kYatPropagatePerNode = 16;
constexpr uint32_t kYatPropagateSlack = 64;

// The budget of one walk over s's network (O(nodes) to count the
// model-less nodes); kYatPropagateSlack without a network.
uint32_t YatDecPropagateBudget(const YatSearch* s);

// Propagates the exit of `inst`. A model-less node first copies its entry to
// its exit. For each outgoing arc (a negative cost counted as 0): the
// target's entry takes exit - cost when that is higher (strictly), with the
// exit's path and the carried penalty sum (the exit's own for a model-less
// source, else 0) plus the cost; when exit - cost is above the target's best
// it becomes the best (best slot 0) and a model-less target is propagated
// in turn. Codes: 0; kOrvuErrNoProgress when an activation fails or the
// walk would go beyond the budget (logged).
OrvuCode YatDecPropagate(YatSearch* s, YatNodeInstance* inst);

// YatDecPropagate with the given budget; *outExpansions (when not null)
// receives the model-less nodes expanded, at most `budget`.
OrvuCode YatDecPropagateWithin(YatSearch* s, YatNodeInstance* inst, uint32_t budget, uint32_t* outExpansions);

// Propagates every active instance in list order, including those activated
// on the way (appended to the list), each walk under the network's budget.
// Stops at the first failure. Codes as YatDecPropagate.
OrvuCode YatDecPropagateActive(YatSearch* s);

// YatDecPropagateActive with the given budget for each walk;
// *outMostExpansions (when not null) receives the most expansions one walk
// made, the failed walk included.
OrvuCode YatDecPropagateActiveWithin(YatSearch* s, uint32_t budget, uint32_t* outMostExpansions);

}  // namespace Corvane::Evaluation
