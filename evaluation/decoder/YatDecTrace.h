// Trace-back: the chain of path records behind a token turned into
// alignment entries, oldest first.
//
// From the starting record the chain is followed through the previous
// links and stops before the first record whose frame equals the stop
// frame (or at the chain's end); so a trace-back to frame 0 leaves out a
// record made at frame 0. Each record kept gives one entry:
//   start = the previous record's frame + 1 (0 when it has none; the
//           previous record counts even when the stop frame left it out),
//   end   = the record's frame + 1,
//   score = the segment's acoustic score: record score - previous record
//           score + record penalty sum (record score + penalty sum when it
//           has no previous record: its penalty sum then covers everything
//           since the entry), clamped to the i32 range. The penalty sum
//           holds the arc costs and node penalties taken off the path
//           score since the previous record, so none of them is in a
//           segment score (the self-loop and exit costs of its states
//           and the normalisation of its frames stay in it),
//   phone, unit = the record's node's phone code and phone-record index
//           (kYatPhoneNone and 0xFFFF for a node outside the network).
#pragma once

#include <cstdint>

#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatPathStore.h"
#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// The entry of record `r` (not null), as above.
YatAlignEntry YatDecTraceEntry(const YatSearch* s, const YatPathRecord* r);

// Writes the trace from `from` back to `stopFrame` into `out` and returns
// its entries. A chain with more records than `capacity` gives 0 (and
// nothing is written): a path that does not fit gives no result. Null
// `from` or `out` give 0.
uint32_t YatDecTraceFrom(const YatSearch* s, const YatPathRecord* from, int32_t stopFrame, YatAlignEntry* out,
                         uint32_t capacity);

// Traces the path at the best slot of the frame's best instance
// (YatDecBestInstance) back to `stopFrame` into s->trace (room for
// s->traceCapacity entries); sets and returns s->traceCount (0 without a
// best instance or path).
uint32_t YatDecTraceBest(YatSearch* s, int32_t stopFrame);

}  // namespace Corvane::Evaluation
