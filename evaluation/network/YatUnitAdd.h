// Instantiating a unit of optional silence and pause items: the sub-units
// come from the callback set's item creators.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/network/YatConnectPatterns.h"
#include "evaluation/network/YatItemGraph.h"

namespace Corvane::Evaluation {

// A pattern over n sub-units of the form that YatUnitAdd takes
// (YatPatternFull, YatPatternParallel).
using YatPatternFn = uint32_t (*)(YatConnection* out, uint32_t n);

// YatUnitAdd(pattern, unit, penalty, group): when the graph's callback set
// has a silence creator, takes the next free silence item (group := group,
// penalty 0); when it has a pause creator, the next free pause item
// (group := group, penalty := penalty); these are the sub-units, in that
// order. Takes the next two free connectors as the unit's entry and exit
// (into `outUnit`) and emits the pattern's edges over the sub-units. 0, or
// the error of a table, the work area or the emission.
OrvuCode YatUnitAdd(YatItemGraph* graph, YatPatternFn pattern, int32_t penalty, uint32_t group,
                    YatUnitRecord* outUnit);

}  // namespace Corvane::Evaluation
