/*
 * Builds an item graph in one caller-owned block: tables at the front, edges growing upward behind
 * them, scratch taken downward from the end. Initialisation fixes the table positions and numbers
 * the items; the take functions then hand out table entries by advancing cursors, and edges are
 * appended until they would meet the scratch. Once the edges are complete, grouping by source must
 * run before the incoming lists are built, because those lists store positions in the edge array,
 * which the source grouping changes.
 */
#include "evaluation/network/YatItemGraph.h"

#include "evaluation/network/YatGroupMerge.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint32_t kMaxItems = 1u << 24;

uint64_t Round8(uint64_t n) { return (n + 7u) & ~static_cast<uint64_t>(7u); }

// Bytes from `work` to the next 8-byte boundary.
uint32_t AlignSkip(const void* work) {
  const uint8_t* p = static_cast<const uint8_t*>(work);
  uint32_t skip = 0;
  while (((reinterpret_cast<uintptr_t>(p + skip)) & 7u) != 0) ++skip;
  return skip;
}

uint64_t EdgeBytesUsed(const YatItemGraph* g) {
  return static_cast<uint64_t>(g->edgeCount) * sizeof(YatEdge);
}

// First byte after the fixed part: where the edges start.
uint64_t EdgeBase(const YatItemGraph* g) {
  return static_cast<uint64_t>(reinterpret_cast<uint8_t*>(g->edges) - g->work);
}

// `*next` is an absolute item index, so the table's end is first + count: with first 10 and count
// 2, items 10 and 11 are handed out and the third call is refused with the cursor unmoved.
OrvuCode Take(uint32_t* next, uint32_t first, uint32_t count, uint32_t* out) {
  if (out == nullptr || *next >= first + count) return qvORVU_ERR_ARGUMENT;
  *out = (*next)++;
  return qvORVU_OK;
}

}  // namespace

uint64_t YatItemGraphFixedBytes(const YatItemCounts& c, const YatGrammarTables& t) {
  const uint64_t items = static_cast<uint64_t>(c.phones) + c.silences + c.pauses + c.connectors;
  // The leading 8 covers the up to 7 bytes that aligning the block may skip. The terms must match
  // the carves in YatItemGraphInit, since that function checks the room once against this sum.
  return 8 + Round8(items * sizeof(YatItem)) + 2 * Round8(static_cast<uint64_t>(c.connectors) * sizeof(YatUnitRecord)) +
         Round8(static_cast<uint64_t>(t.wordCount) * 4) + Round8(static_cast<uint64_t>(t.sentenceCount) * 4);
}

OrvuCode YatItemGraphInit(YatItemGraph* g, void* work, uint32_t workSize, const YatItemCounts& c,
                          const YatGrammarTables& t) {
  if (g == nullptr || work == nullptr || c.phones != t.phoneCount) return qvORVU_ERR_ARGUMENT;
  *g = YatItemGraph{};
  const uint64_t items = static_cast<uint64_t>(c.phones) + c.silences + c.pauses + c.connectors;
  if (items > kMaxItems) return qvORVU_ERR_ARGUMENT;
  const uint32_t skip = AlignSkip(work);
  if (YatItemGraphFixedBytes(c, t) > workSize) return qvORVU_ERR_MEMORY;
  g->work = static_cast<uint8_t*>(work) + skip;
  g->workSize = workSize - skip;
  uint64_t at = 0;
  auto carve = [&](uint64_t bytes) {
    uint8_t* p = g->work + at;
    at += Round8(bytes);
    return p;
  };
  g->items = reinterpret_cast<YatItem*>(carve(items * sizeof(YatItem)));
  g->array1 = reinterpret_cast<YatUnitRecord*>(carve(static_cast<uint64_t>(c.connectors) * sizeof(YatUnitRecord)));
  g->array2 = reinterpret_cast<YatUnitRecord*>(carve(static_cast<uint64_t>(c.connectors) * sizeof(YatUnitRecord)));
  g->wordUnit = reinterpret_cast<uint32_t*>(carve(static_cast<uint64_t>(t.wordCount) * 4));
  g->sentenceUnit = reinterpret_cast<uint32_t*>(carve(static_cast<uint64_t>(t.sentenceCount) * 4));
  g->edges = reinterpret_cast<YatEdge*>(g->work + at);
  g->workUsed = static_cast<uint32_t>(at);

  g->itemCount = static_cast<uint32_t>(items);
  g->phoneFirst = 0;
  g->phoneCount = c.phones;
  g->silenceFirst = c.phones;
  g->silenceCount = c.silences;
  g->pauseFirst = g->silenceFirst + c.silences;
  g->pauseCount = c.pauses;
  g->connectorFirst = g->pauseFirst + c.pauses;
  g->connectorCount = c.connectors;
  g->nextSilence = g->silenceFirst;
  g->nextPause = g->pauseFirst;
  g->nextConnector = g->connectorFirst;
  g->array1Capacity = c.connectors;
  g->array2Capacity = c.connectors;
  g->wordCount = t.wordCount;
  g->sentenceCount = t.sentenceCount;
  // Kinds follow from the index ranges: with 5 phones, 2 silences and 1 pause, items 0 to 4 are
  // phones, 5 and 6 silences, 7 the pause, and connectors start at 8. Phone items take `source`
  // and `group` from their index.
  for (uint32_t i = 0; i < g->itemCount; ++i) {
    YatItem item;
    item.index = i;
    if (i < g->silenceFirst) {
      item.kind = kYatItemPhone;
      item.source = i;
      item.phone = YatGrammarPhone(t, i).code;
      item.group = i;
    } else if (i < g->pauseFirst) {
      item.kind = kYatItemSilence;
    } else if (i < g->connectorFirst) {
      item.kind = kYatItemPause;
    } else {
      item.kind = kYatItemConnector;
    }
    g->items[i] = item;
  }
  for (uint32_t w = 0; w < t.wordCount; ++w) g->wordUnit[w] = kYatNoIndex;
  for (uint32_t s = 0; s < t.sentenceCount; ++s) g->sentenceUnit[s] = kYatNoIndex;
  return qvORVU_OK;
}

OrvuCode YatTakeSilence(YatItemGraph* g, uint32_t* out) {
  return Take(&g->nextSilence, g->silenceFirst, g->silenceCount, out);
}
OrvuCode YatTakePause(YatItemGraph* g, uint32_t* out) { return Take(&g->nextPause, g->pauseFirst, g->pauseCount, out); }
OrvuCode YatTakeConnector(YatItemGraph* g, uint32_t* out) {
  return Take(&g->nextConnector, g->connectorFirst, g->connectorCount, out);
}
OrvuCode YatTakeRecord1(YatItemGraph* g, uint32_t* out) {
  if (out == nullptr || g->array1Used >= g->array1Capacity) return qvORVU_ERR_ARGUMENT;
  *out = g->array1Used++;
  return qvORVU_OK;
}
OrvuCode YatTakeRecord2(YatItemGraph* g, uint32_t* out) {
  if (out == nullptr || g->array2Used >= g->array2Capacity) return qvORVU_ERR_ARGUMENT;
  *out = g->array2Used++;
  return qvORVU_OK;
}

// Takes from the aligned top downward, and charges the alignment remainder to topUsed as well.
// With workSize 1003 and nothing taken, a request for 16 bytes starts from 1000 and returns offset
// 984, leaving topUsed at 19; releasing 16 sets it to 3, and the next take starts from 1000 again.
void* YatItemGraphTakeTop(YatItemGraph* g, uint64_t bytes) {
  bytes = Round8(bytes);
  const uint64_t low = EdgeBase(g) + EdgeBytesUsed(g);
  const uint64_t high = static_cast<uint64_t>(g->workSize) - g->topUsed;
  // Keep the top 8-byte aligned: the work size below the aligned start may
  // be any number.
  const uint64_t top = high & ~static_cast<uint64_t>(7u);
  if (top < low || top - low < bytes) return nullptr;
  const uint64_t newTop = top - bytes;
  g->topUsed = static_cast<uint32_t>(g->workSize - newTop);
  return g->work + newTop;
}

void YatItemGraphReleaseTop(YatItemGraph* g, uint64_t bytes) {
  // The matching take left topUsed at workSize - (aligned top - bytes);
  // giving back `bytes` restores the aligned top, which TakeTop finds again.
  bytes = Round8(bytes);
  g->topUsed = bytes >= g->topUsed ? 0 : static_cast<uint32_t>(g->topUsed - bytes);
}

void* YatItemGraphCarve(YatItemGraph* g, uint64_t bytes) { return YatItemGraphTakeTop(g, bytes); }

OrvuCode YatItemGraphAddEdge(YatItemGraph* g, uint32_t target, uint32_t source, int32_t cost) {
  if (target >= g->itemCount || source >= g->itemCount) return qvORVU_ERR_ARGUMENT;
  // The new edge must end at or below the aligned top, the same limit that YatItemGraphTakeTop
  // uses, so edges and scratch cannot overlap.
  const uint64_t end = EdgeBase(g) + EdgeBytesUsed(g) + sizeof(YatEdge);
  const uint64_t top = (static_cast<uint64_t>(g->workSize) - g->topUsed) & ~static_cast<uint64_t>(7u);
  if (end > top) return qvORVU_ERR_MEMORY;
  YatEdge e;
  e.target = target;
  e.source = source;
  e.cost = cost;
  e.number = g->edgeCount;
  g->edges[g->edgeCount] = e;
  ++g->edgeCount;
  return qvORVU_OK;
}

// A counting sort over a copy. For edges emitted with sources 5, 2, 5 the counts are 2 for item 5
// and 1 for item 2; first appearance gives item 5 start 0 and item 2 start 2, so the result is 5,
// 5, 2.
OrvuCode YatItemGraphGroupBySource(YatItemGraph* g) {
  for (uint32_t i = 0; i < g->itemCount; ++i) {
    g->items[i].out = kYatNoIndex;
    g->items[i].outCount = 0;
  }
  if (g->edgeCount == 0) return qvORVU_OK;
  const uint64_t bytes = static_cast<uint64_t>(g->edgeCount) * sizeof(YatEdge);
  YatEdge* copy = static_cast<YatEdge*>(YatItemGraphTakeTop(g, bytes));
  if (copy == nullptr) return qvORVU_ERR_MEMORY;
  // Counts per source, then each source's start in the order of first
  // appearance (out holds the start while counting).
  for (uint32_t k = 0; k < g->edgeCount; ++k) {
    copy[k] = g->edges[k];
    ++g->items[copy[k].source].outCount;
  }
  uint32_t next = 0;
  for (uint32_t k = 0; k < g->edgeCount; ++k) {
    YatItem& s = g->items[copy[k].source];
    if (s.out == kYatNoIndex) {
      s.out = next;
      next += s.outCount;
      // The count has served its purpose once the start is known; from zero it becomes the write
      // cursor of the last loop and ends at the full count again.
      s.outCount = 0;
    }
  }
  for (uint32_t k = 0; k < g->edgeCount; ++k) {
    YatItem& s = g->items[copy[k].source];
    g->edges[s.out + s.outCount] = copy[k];
    ++s.outCount;
  }
  YatItemGraphReleaseTop(g, bytes);
  return qvORVU_OK;
}

OrvuCode YatItemGraphGroupEdges(YatItemGraph* g) {
  const uint64_t bytes = static_cast<uint64_t>(g->edgeCount) * 4;
  // Taken for good, as `inEdges` keeps pointing here; with no edges 8 bytes are still taken.
  uint32_t* order = static_cast<uint32_t*>(YatItemGraphCarve(g, bytes == 0 ? 8 : bytes));
  if (order == nullptr) return qvORVU_ERR_MEMORY;
  for (uint32_t i = 0; i < g->edgeCount; ++i) order[i] = i;
  YatEdgeIndexView view{g->edges, order};
  const uint32_t kept = YatGroupEdgeIndexes(&view, g->edgeCount);
  for (uint32_t i = 0; i < g->itemCount; ++i) {
    g->items[i].in = kYatNoIndex;
    g->items[i].inCount = 0;
  }
  // Grouping has put equal targets side by side, so a first position and a count describe a
  // target's run. `in` is a position in `order`, not an edge number. Edges dropped as duplicates
  // are missing here but remain in `edges` and in their source's outgoing run.
  for (uint32_t k = 0; k < kept; ++k) {
    YatItem& t = g->items[g->edges[order[k]].target];
    if (t.inCount == 0) t.in = k;
    ++t.inCount;
  }
  g->inEdges = order;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
