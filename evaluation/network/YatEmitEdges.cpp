/*
 * Translates the symbolic ends of connections into item numbers of the graph and adds one edge for
 * each. YatEmitPattern supplies the connections by running a pattern twice, once to count and once
 * to fill scratch memory, and hands them to YatEmitEdges. An error part way through leaves the
 * edges added so far in the graph.
 */
#include "evaluation/network/YatEmitEdges.h"

#include "evaluation/network/YatGroupMerge.h"

namespace Corvane::Evaluation {

OrvuCode YatEmitEdges(YatItemGraph* g, const YatUnitRecord& unit, const YatUnitRecord* subunits,
                      uint32_t subunitCount, YatConnection* connections, uint32_t count) {
  if (g == nullptr || (count != 0 && connections == nullptr)) return qvORVU_ERR_ARGUMENT;
  // Only the count returned by the grouping is valid from here on.
  count = YatGroupConnections(connections, count);
  for (uint32_t k = 0; k < count; ++k) {
    const YatConnection& c = connections[k];
    // An end that matches no case below keeps this value and is caught by the range test before
    // the edge is added.
    uint32_t source = kYatNoIndex;
    uint32_t target = kYatNoIndex;
    if (c.from == kYatConnEntry) {
      source = unit.entry;
    } else if (c.from >= 0 && static_cast<uint32_t>(c.from) < subunitCount && subunits != nullptr) {
      source = subunits[c.from].exit;
    }
    if (c.to == kYatConnExit) {
      target = unit.exit;
    } else if (c.to >= 0 && static_cast<uint32_t>(c.to) < subunitCount && subunits != nullptr) {
      target = subunits[c.to].entry;
    }
    if (source >= g->itemCount || target >= g->itemCount) return qvORVU_ERR_ARGUMENT;
    // A pass-through joined to itself would only loop at no cost.
    if (source == target && g->items[source].kind == kYatItemConnector) continue;
    // The target comes before the source in this call.
    const OrvuCode rc = YatItemGraphAddEdge(g, target, source, c.cost);
    if (rc != qvORVU_OK) return rc;
  }
  return qvORVU_OK;
}

OrvuCode YatEmitPattern(YatItemGraph* g, const YatUnitRecord& unit, const YatUnitRecord* subunits,
                        uint32_t subunitCount, YatConnMaker make, const void* args) {
  if (g == nullptr || make == nullptr) return qvORVU_ERR_ARGUMENT;
  const uint32_t count = make(nullptr, args);
  // Room for one connection is taken even when the pattern is empty. The size rests on the first
  // call, so make has to produce the same count both times.
  const uint64_t bytes = static_cast<uint64_t>(count == 0 ? 1 : count) * sizeof(YatConnection);
  YatConnection* connections = static_cast<YatConnection*>(YatItemGraphTakeTop(g, bytes));
  if (connections == nullptr) return qvORVU_ERR_MEMORY;
  make(connections, args);
  const OrvuCode rc = YatEmitEdges(g, unit, subunits, subunitCount, connections, count);
  // Reached on failure as well, with the same byte count that was taken.
  YatItemGraphReleaseTop(g, bytes);
  return rc;
}

}  // namespace Corvane::Evaluation
