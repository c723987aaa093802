// Turning a unit's connections into item edges.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/network/YatConnectPatterns.h"
#include "evaluation/network/YatItemGraph.h"

namespace Corvane::Evaluation {

// YatEmitEdges(unit, sub-units, connections): groups the `count`
// connections (YatGroupConnections, in place), then resolves each one:
// kYatConnEntry is the unit's entry, kYatConnExit its exit, a sub-unit
// number s names sub-unit s's exit item as the source and its entry item as
// the target. A connection from a pass-through connector to itself is
// skipped; every other one becomes the edge {target, source, cost, running
// number} in the source's outgoing run. A silence or pause item joined to
// itself keeps its edge, so such items can repeat. 0, qvORVU_ERR_ARGUMENT
// for a sub-unit number not below `subunitCount` or an unset end, or an
// error of YatItemGraphAddEdge.
OrvuCode YatEmitEdges(YatItemGraph* graph, const YatUnitRecord& unit, const YatUnitRecord* subunits,
                      uint32_t subunitCount, YatConnection* connections, uint32_t count);

// Takes the pattern's connections as scratch from the top of the work area
// (counted first with a null array), emits them and gives the scratch
// back. `make` writes the connections (or counts them for null).
using YatConnMaker = uint32_t (*)(YatConnection* out, const void* args);
OrvuCode YatEmitPattern(YatItemGraph* graph, const YatUnitRecord& unit, const YatUnitRecord* subunits,
                        uint32_t subunitCount, YatConnMaker make, const void* args);

}  // namespace Corvane::Evaluation
