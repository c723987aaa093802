// The grouping routine shared by connections, edges and arcs: gathers the
// elements of each group behind its first element and merges duplicates,
// driven by a small table of operations.
//
// For each element i in order, the later elements j are compared with it;
// an element of i's group is moved to the end of that group by adjacent
// swaps (so the other elements keep their order); when it is also a
// duplicate of an element of the group, the two are merged into the
// group's element and j is removed by swapping in the last element and
// reducing the count. The relative order of the groups is therefore, but
// for removals, their order of first appearance. The order that results is
// the order of the edges and the network arcs, which decides ties in the
// decoder, so it is kept exactly.
#pragma once

#include <cstdint>

#include "evaluation/network/YatConnectPatterns.h"
#include "evaluation/network/YatItemGraph.h"

namespace Corvane::Evaluation {

struct YatGroupOps {
  // Whether elements a and b are in the same group, and duplicates.
  bool (*sameGroup)(void* array, uint32_t a, uint32_t b);
  bool (*duplicate)(void* array, uint32_t a, uint32_t b);
  // Merges element `from` into element `into` (null: nothing to merge).
  void (*merge)(void* array, uint32_t into, uint32_t from);
  void (*swap)(void* array, uint32_t a, uint32_t b);
};

// Groups `count` elements of `array`; returns the count after merging.
uint32_t YatGroupMerge(void* array, uint32_t count, const YatGroupOps& ops);

// Connections: same group = same from, duplicate = same to, merge keeps the
// smaller cost.
uint32_t YatGroupConnections(YatConnection* connections, uint32_t count);

// Edge indexes (into `edges`) grouped by the edges' target; duplicate =
// same source (removed, nothing to merge).
struct YatEdgeIndexView {
  const YatEdge* edges;
  uint32_t* order;
};
uint32_t YatGroupEdgeIndexes(YatEdgeIndexView* view, uint32_t count);

}  // namespace Corvane::Evaluation
