// The item graph: the first stage of a network build. Items (phones,
// optional silences and pauses, pass-through connectors) joined by weighted
// edges, laid out in a caller's work area and never freed.
//
// Items are numbered in one running index over four tables laid out in this
// order: the phone items (one per phone record, item i for record i), the
// silence table, the pause table and the connector table. Links between
// items, edges and unit records are indexes, never pointers.
//
// Edges are appended in the order they are emitted; YatItemGraphGroupBySource
// then makes each source item's outgoing edges consecutive (in emission
// order; the top-level entry of kinds 0, 3 and 4 is the source of two
// units' connections), and `out` and `outCount` name them. After
// YatItemGraphGroupEdges the incoming lists exist too: `in` and `inCount`
// name a run of edge indexes in `inEdges`, grouped by target.
//
// Work area: YatItemGraphInit carves the item tables, the two unit-record
// arrays and the side arrays from the front of the work area. The edges
// grow upward after them; a unit's connections are scratch taken from the
// top and given back once they are edges; the incoming lists are carved
// after the last edge. An allocation that does not fit fails with
// qvORVU_ERR_MEMORY. All sizes are checked in 64 bits.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/network/YatGrammarTables.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatNoIndex = 0xFFFFFFFFu;

// Item kinds.
constexpr uint16_t kYatItemBoundary = 0;
constexpr uint16_t kYatItemPhone = 1;
constexpr uint16_t kYatItemSilence = 2;
constexpr uint16_t kYatItemPause = 3;
constexpr uint16_t kYatItemConnector = 4;

struct YatItem {
  // First outgoing edge (index into edges) and their count.
  uint32_t out = kYatNoIndex;
  uint32_t outCount = 0;
  // First entry of the item's incoming run in inEdges, and its count.
  uint32_t in = kYatNoIndex;
  uint32_t inCount = 0;
  // The phone record for phone items; kYatNoIndex otherwise.
  uint32_t source = kYatNoIndex;
  uint16_t kind = kYatItemBoundary;
  // Phone code of a phone item (the record's modelled code); 0 otherwise.
  uint16_t phone = 0;
  // Q13 nats, becomes the node penalty.
  int32_t penalty = 0;
  // First network node of the item; set by the node stage.
  uint32_t firstNode = kYatNoIndex;
  // The item's running number.
  uint32_t index = 0;
  // Low 16 bits become the node's group: the phone record's index for
  // phone items, the value given at creation for silences and pauses,
  // 0xFFFF for none.
  uint32_t group = 0xFFFFu;
};

struct YatEdge {
  uint32_t target = 0;
  uint32_t source = 0;
  // Q13 nats.
  int32_t cost = 0;
  // Running number of the edge.
  uint32_t number = 0;
};

// A unit: its entry and exit items. A phone, silence or pause item used as
// a sub-unit is its own entry and exit.
struct YatUnitRecord {
  uint32_t entry = kYatNoIndex;
  uint32_t exit = kYatNoIndex;
};

// Table sizes of a callback set, from the grammar tables.
struct YatItemCounts {
  uint32_t phones = 0;
  uint32_t silences = 0;
  uint32_t pauses = 0;
  uint32_t connectors = 0;
};

struct YatItemGraph {
  // Work area and its use.
  uint8_t* work = nullptr;
  uint32_t workSize = 0;
  uint32_t workUsed = 0;

  YatItem* items = nullptr;
  uint32_t itemCount = 0;
  uint32_t phoneFirst = 0, phoneCount = 0;
  uint32_t silenceFirst = 0, silenceCount = 0;
  uint32_t pauseFirst = 0, pauseCount = 0;
  uint32_t connectorFirst = 0, connectorCount = 0;
  // Next free item of each table (absolute item index).
  uint32_t nextSilence = 0, nextPause = 0, nextConnector = 0;

  // Unit-record arrays 1 and 2: capacity, records in use.
  YatUnitRecord* array1 = nullptr;
  uint32_t array1Capacity = 0, array1Used = 0;
  YatUnitRecord* array2 = nullptr;
  uint32_t array2Capacity = 0, array2Used = 0;

  // Side arrays of the build-time links: phone record -> item is the
  // identity (item i stands for record i); word and sentence record -> the
  // unit record of the word or sentence (index into array 1, kYatNoIndex
  // while unset).
  uint32_t* wordUnit = nullptr;
  uint32_t wordCount = 0;
  uint32_t* sentenceUnit = nullptr;
  uint32_t sentenceCount = 0;

  // Edges in emission order, from the end of the fixed part upward.
  YatEdge* edges = nullptr;
  uint32_t edgeCount = 0;
  // Bytes taken from the top of the work area as scratch.
  uint32_t topUsed = 0;
  // Incoming lists (edge indexes grouped by target), after grouping.
  uint32_t* inEdges = nullptr;

  // The network's entry and exit items (connectors), set by the top level.
  uint32_t entryItem = kYatNoIndex;
  uint32_t exitItem = kYatNoIndex;

  // Creators of the callback set: a silence, a pause item per YatUnitAdd.
  bool hasSilenceCreator = false;
  bool hasPauseCreator = false;
};

// Lays the item tables out in `work` (`workSize` bytes; any alignment):
// `counts.phones` phone items linked to phone records 0.., each with its
// record's code and group = record index; then the silence, pause and
// connector tables, each item cleared with its running index and its
// table's kind; the unit-record arrays with room for as many records as
// there are connectors; the word and sentence side arrays. 0, or
// qvORVU_ERR_MEMORY when the work area cannot hold them, qvORVU_ERR_ARGUMENT
// for null arguments, counts.phones other than the table's phone count, or
// more than 2^24 items.
OrvuCode YatItemGraphInit(YatItemGraph* graph, void* work, uint32_t workSize, const YatItemCounts& counts,
                          const YatGrammarTables& tables);

// Bytes that YatItemGraphInit takes before the edge area (the caller adds
// room for the edges, 16 bytes each, 4 more per edge for the incoming
// lists, and the largest unit's connections, 8 bytes each).
uint64_t YatItemGraphFixedBytes(const YatItemCounts& counts, const YatGrammarTables& tables);

// The next free silence, pause or connector item (its index in `out`), or
// qvORVU_ERR_ARGUMENT when its table is used up (the tables are sized from
// the grammar counts, so a grammar whose shape does not fit them is
// refused rather than written past).
OrvuCode YatTakeSilence(YatItemGraph* graph, uint32_t* out);
OrvuCode YatTakePause(YatItemGraph* graph, uint32_t* out);
OrvuCode YatTakeConnector(YatItemGraph* graph, uint32_t* out);
// A unit record of array 1 or 2 (index in `out`), or qvORVU_ERR_ARGUMENT.
OrvuCode YatTakeRecord1(YatItemGraph* graph, uint32_t* out);
OrvuCode YatTakeRecord2(YatItemGraph* graph, uint32_t* out);

// Scratch of `bytes` (a multiple of 8) from the top of the work area, or
// null when it would meet the edges; given back, newest first, by
// YatItemGraphReleaseTop with the same size.
void* YatItemGraphTakeTop(YatItemGraph* graph, uint64_t bytes);
void YatItemGraphReleaseTop(YatItemGraph* graph, uint64_t bytes);
// `bytes` (rounded up to 8) from the top for good, once the edges are done
// (the node stage's scratch), or null.
void* YatItemGraphCarve(YatItemGraph* graph, uint64_t bytes);
// Appends an edge {target, source, cost, running number}.
// qvORVU_ERR_MEMORY when the edge area is full, qvORVU_ERR_ARGUMENT for an
// item out of range.
OrvuCode YatItemGraphAddEdge(YatItemGraph* graph, uint32_t target, uint32_t source, int32_t cost);

// Reorders the edges so that each source's edges are consecutive, the
// sources in the order of their first edge and each source's edges in
// emission order (a stable grouping; the running numbers stay), and sets
// every item's `out` and `outCount`. qvORVU_ERR_MEMORY when the work area
// cannot hold a copy of the edges as scratch.
OrvuCode YatItemGraphGroupBySource(YatItemGraph* graph);

// Builds the incoming lists: a copy of the edge indexes grouped by target
// with YatGroupMerge (edge family), then each target's first entry and
// count. qvORVU_ERR_MEMORY when the work area cannot hold the copy.
OrvuCode YatItemGraphGroupEdges(YatItemGraph* graph);

}  // namespace Corvane::Evaluation
