// The decoder's path records: one per exit of a node instance, linked back
// to the record of the exit before it. Records come in blocks of 1500 (a
// block chain), sit on a used list (allocation order) or a free list, and
// are recycled by the decoder's periodic sweep: everything to the free list
// unmarked, then the chains still referenced marked and moved back.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatBlockChain.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatPathsPerBlock = 1500;
// Path record marks.
constexpr int32_t kYatPathInUse = -1;
constexpr int32_t kYatPathSwept = 0;

struct YatPathRecord {
  // Network node whose exit produced it.
  uint32_t node;
  // Frame of the exit.
  uint16_t frame;
  // Which list holds it: 0 free, 1 used.
  uint16_t owner;
  // Path score at the exit (Q13 nats).
  int32_t score;
  // The non-acoustic part of the score since the previous record.
  int32_t penaltySum;
  // -1 in use, 0 during the sweep.
  int32_t mark;
  // The record of the preceding exit, or null.
  YatPathRecord* previous;
  // Links of the list that holds it.
  YatPathRecord* listPrevious;
  YatPathRecord* listNext;
};

struct YatPathList {
  YatPathRecord* first;
  YatPathRecord* last;
};

struct YatPathStore {
  YatCore* core;
  YatBlockChain blocks;
  uint32_t blockCount;
  YatPathList used;
  YatPathList free;
  // Records of all blocks.
  uint32_t count;
};

// An empty store on `core` (nothing allocated yet). Null pool does nothing.
void YatPathStoreInit(YatPathStore* store, YatCore* core);

// Gives every block back; the store is left empty (its core kept).
void YatPathStoreFree(YatPathStore* store);

// The first free record (a new block of 1500 added to the free list when
// none is free), moved to the end of the used list with mark -1 and every
// other field 0 or null; null on heap failure.
YatPathRecord* YatPathAlloc(YatPathStore* store);

// Sweep, first half: every record unmarked (0) and the used list appended
// to the free list.
void YatPathSweepBegin(YatPathStore* store);

// Sweep, second half, once per referenced record: from `record` back
// through the previous links, each unmarked record is marked -1 and moved
// to the end of the used list; stops at a marked record or the chain's end.
void YatPathKeepChain(YatPathStore* store, YatPathRecord* record);

}  // namespace Corvane::Evaluation
