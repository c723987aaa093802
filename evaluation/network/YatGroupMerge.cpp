/*
 * Gathers array elements into runs by comparing and swapping through a table of callbacks, so one
 * routine serves arrays whose element type it does not know. The two entry points below it supply
 * those callbacks: one set rearranges connection records themselves, the other rearranges an array
 * of edge numbers and looks the edges up through it. The surviving elements fill the front of the
 * array, and what lies beyond the returned count is left over.
 */
#include "evaluation/network/YatGroupMerge.h"

namespace Corvane::Evaluation {

uint32_t YatGroupMerge(void* array, uint32_t count, const YatGroupOps& ops) {
  uint32_t i = 0;
  while (i < count) {
    // [i, end) is i's group so far.
    uint32_t end = i + 1;
    uint32_t j = end;
    while (j < count) {
      if (!ops.sameGroup(array, i, j)) {
        ++j;
        continue;
      }
      // `end` doubles as the mark for no duplicate, since the group's members lie in [i, end).
      uint32_t dup = end;
      for (uint32_t k = i; k < end; ++k) {
        if (ops.duplicate(array, k, j)) {
          dup = k;
          break;
        }
      }
      if (dup != end) {
        if (ops.merge != nullptr) ops.merge(array, dup, j);
        // Remove j: the last element takes its place and is examined next.
        if (j != count - 1) ops.swap(array, j, count - 1);
        --count;
        continue;
      }
      // Move j to the end of the group by adjacent swaps.
      for (uint32_t k = j; k > end; --k) ops.swap(array, k, k - 1);
      // With groups A B A, element 2 has been swapped into slot 1, giving A A B; `end` becomes 2
      // and the scan goes on at 3.
      ++end;
      ++j;
    }
    i = end;
  }
  return count;
}

namespace {

YatConnection* Conn(void* a) { return static_cast<YatConnection*>(a); }

bool ConnSameGroup(void* a, uint32_t x, uint32_t y) { return Conn(a)[x].from == Conn(a)[y].from; }
bool ConnDuplicate(void* a, uint32_t x, uint32_t y) { return Conn(a)[x].to == Conn(a)[y].to; }
void ConnMerge(void* a, uint32_t into, uint32_t from) {
  if (Conn(a)[from].cost < Conn(a)[into].cost) Conn(a)[into].cost = Conn(a)[from].cost;
}
void ConnSwap(void* a, uint32_t x, uint32_t y) {
  const YatConnection t = Conn(a)[x];
  Conn(a)[x] = Conn(a)[y];
  Conn(a)[y] = t;
}

YatEdgeIndexView* View(void* a) { return static_cast<YatEdgeIndexView*>(a); }
const YatEdge& EdgeAt(void* a, uint32_t x) { return View(a)->edges[View(a)->order[x]]; }

bool EdgeSameGroup(void* a, uint32_t x, uint32_t y) { return EdgeAt(a, x).target == EdgeAt(a, y).target; }
bool EdgeDuplicate(void* a, uint32_t x, uint32_t y) { return EdgeAt(a, x).source == EdgeAt(a, y).source; }
// Exchanges edge numbers and leaves the edges in place, because the items' `out` runs index into
// them.
void EdgeSwap(void* a, uint32_t x, uint32_t y) {
  uint32_t* order = View(a)->order;
  const uint32_t t = order[x];
  order[x] = order[y];
  order[y] = t;
}

}  // namespace

uint32_t YatGroupConnections(YatConnection* connections, uint32_t count) {
  const YatGroupOps ops{ConnSameGroup, ConnDuplicate, ConnMerge, ConnSwap};
  return YatGroupMerge(connections, count, ops);
}

uint32_t YatGroupEdgeIndexes(YatEdgeIndexView* view, uint32_t count) {
  const YatGroupOps ops{EdgeSameGroup, EdgeDuplicate, nullptr, EdgeSwap};
  return YatGroupMerge(view, count, ops);
}

}  // namespace Corvane::Evaluation
