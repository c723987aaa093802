// The builder of search networks: the nodes and arcs of a compiled
// grammar from its item graph, and the small phone network of the
// read-word and spelling modes.
//
// Both builds first count the nodes and arcs they will write, refuse a
// build that the output cannot hold or that has more than 65535 nodes
// (node numbers are u16), and only then write. Every field of the output
// that the build does not name is written 0, so the caller need not clear
// it. All costs and penalties are Q13 nats.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/network/YatItemGraph.h"

namespace Corvane::Evaluation {

// Sizes of a build.
struct YatNetCounts {
  uint32_t nodeCount = 0;
  uint32_t arcCount = 0;
  uint32_t bytes = 0;  // 36 + 32 nodeCount + 12 arcCount
};

// Bytes of scratch that YatNetBuildCount and YatNetBuild need for `graph`
// (marks and a walk stack per item, 8-byte aligned; the caller may carve
// them with YatItemGraphCarve).
uint64_t YatNetBuildScratchBytes(const YatItemGraph& graph);

// The counts of the network that YatNetBuild would write for `graph` (its
// edges grouped, entryItem and exitItem set). qvORVU_ERR_ARGUMENT when the
// graph is malformed (an edge, incoming list or item index out of range, a
// phone item's code above 52, entry or exit not a connector), the scratch
// is null or short, or the network would have more than 65535 nodes or
// 2^32 or more bytes.
OrvuCode YatNetBuildCount(const YatItemGraph& graph, void* scratch, uint64_t scratchBytes, YatNetCounts* out);

// Builds the network of `graph` into `capacity` bytes at `net`:
// node 0 the entry node; then, for each phone item in order, one node per
// left context (outer) and right context (inner), the contexts being the
// phone codes of the phone items reached backward (forward) through
// connectors, each code once in the order found, silence, pause and
// boundary items and the network's entry and exit counting as context 0;
// then one node per silence-table item (model 0) and per pause-table item
// (the background model), used or not; last the exit node. A node's arcs
// go to the items that its item reaches through connectors (costs added on
// the way; each connector expanded once per node, so that a connector
// cycle ends), to the nodes of a phone target whose left context is the
// node's centre; a phone node's right context chooses among the targets (a
// phone equal to it, a non-phone target when it is 0). Then every
// tokenLink is 0 and YatNetMarkSilence marks the nodes. Each item's
// firstNode is set (kYatNoIndex for connectors and phone items without
// nodes).
// `backgroundPhone` goes to the header with its model (YatBackgroundModel).
// `nodeItem` (nodeItemCapacity entries) receives each node's item, and
// kYatNetNoItem for the entry and exit nodes. `out` (may be null) receives
// the counts.
// qvORVU_ERR_ARGUMENT for a null graph, net or side array, the cases of
// YatNetBuildCount, an output or side array that cannot hold the
// counts, a background phone other than 0, 1, 50, 51 and 52, or a
// triphone lookup that YatTriphoneIndex refuses (a speech phone without a
// table, or a context above 50: a speech phone next to a phone item of
// code 51 or 52); the output is then not written.
OrvuCode YatNetBuild(YatItemGraph* graph, uint16_t backgroundPhone, const YatTriphoneTable* triphones,
                     void* scratch, uint64_t scratchBytes, uint8_t* net, uint32_t capacity, uint32_t* nodeItem,
                     uint32_t nodeItemCapacity, YatNetCounts* out);

// Candidate lists by phone code: the list of code c is
// codes[first[c] .. first[c] + count[c]) for c < codeCount; codes past
// codeCount have an empty list.
struct YatNetCandidates {
  const uint16_t* codes = nullptr;
  uint32_t codeTotal = 0;  // entries of `codes`
  const uint32_t* first = nullptr;
  const uint32_t* count = nullptr;
  uint32_t codeCount = 0;
};

// The request of a phone network.
struct YatNetPhoneRequest {
  int32_t insertionCost = 0;     // each connection into an inserted phone other than 0
  int32_t deletionCost = 0;      // per reference phone passed over
  int32_t substitutionCost = 0;  // each branch into a candidate in place of the reference
  const uint16_t* phones = nullptr;  // the n reference phone codes
  uint32_t phoneCount = 0;
  uint16_t leftContext = 0;   // phone before the word
  uint16_t rightContext = 0;  // phone after the word
  uint16_t noModelCode = kYatPhoneNone;  // code of the nodes without model (51)
  YatNetCandidates candidates;   // the list of noModelCode holds the insertion candidates
};

// Counts of the phone network of `request`: nodes (n + 1)(g + 2) + 2 +
// the sum over the reference phones of (3 + candidates), g the insertion
// candidates; arcs those left after merging (computed from the counts, the
// build checks them). qvORVU_ERR_ARGUMENT for no phones, a null list with a
// non-zero count, a list outside `codes`, a context above 255, or more than
// 65535 nodes or 2^32 bytes.
OrvuCode YatNetBuildPhoneCount(const YatNetPhoneRequest& request, YatNetCounts* out);

// Bytes of scratch that YatNetBuildPhone needs (the connections before
// merging, 8-byte aligned); 0 for a request that YatNetBuildPhoneCount
// refuses.
uint64_t YatNetBuildPhoneScratchBytes(const YatNetPhoneRequest& request);

// Builds the phone network: units gap 0, phone 0, gap 1, ..., phone n - 1,
// gap n, each an entry and an exit node (unit and phone = noModelCode, no
// model, no context) followed by its candidate nodes (unit and phone the
// candidate's code, context left << 8 | right, the model of the code
// between them): a gap holds the insertion candidates, one or more in any
// order (YatPatternFull; each connection into a candidate other than 0
// costs insertionCost); a phone unit the reference phone, then its
// candidates, exactly one of them (YatPatternParallel; each branch into a
// candidate in place of the reference costs substitutionCost). The units
// are joined in sequence and by YatPatternSkip(2n + 1, any, 0, mode 0), a
// skip costing deletionCost per phone unit passed over; the network's entry
// and exit nodes (phone and unit noModelCode, no model) are nodeCount - 2
// and - 1. The connections are grouped by source with YatGroupMerge (two
// connections between the same nodes keep the cheaper cost; a boundary
// node joined to itself gives no arc); each node's arcs keep that order and
// the arcs are laid out in node order. Groups are 0, pauseNext and
// silenceNext 0xFFFF ("none": the marks are not made in a phone network),
// the background model 0.
// qvORVU_ERR_ARGUMENT for a null net or scratch, the cases of
// YatNetBuildPhoneCount, an output or scratch that cannot hold the counts,
// or a triphone lookup that YatTriphoneIndex refuses; the output is then
// not written.
OrvuCode YatNetBuildPhone(const YatNetPhoneRequest& request, const YatTriphoneTable* triphones, void* scratch,
                          uint64_t scratchBytes, uint8_t* net, uint32_t capacity, YatNetCounts* out);

}  // namespace Corvane::Evaluation
