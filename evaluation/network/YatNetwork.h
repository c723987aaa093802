// The search network of a compiled grammar: its byte layout, field-by-field
// reads and writes, and the check of a network that comes back from the host.
//
// A network is one block of little-endian bytes that travels with the
// compiled grammar to the host and back, so it holds no pointers:
//   header (36 bytes)
//     0 u32 size            bytes of header, nodes and arcs
//     4 u32 nodeOffset      always 36
//     8 u32 nodeCount       2 .. 65535 (node numbers are u16)
//    12 u32 arcOffset       36 + 32 x nodeCount
//    16 u32 arcCount
//    20 u16 entryNode       node number of the entry node
//    22 u16 exitNode        node number of the exit node
//    24 u16 backgroundPhone phone code of the background model
//    26 u16 backgroundModel its model id (0xFFFF: none)
//    28 u32 entryLink       run-time link, written 0; the decoder keeps its own
//    32 u32 exitLink        run-time link, written 0
//   nodes (32 bytes each, node i at 36 + 32 i)
//     0 u32 firstArc   index of the node's first outgoing arc
//     4 u16 arcCount   its outgoing arcs, consecutive
//     6 u16 unit       phone record the node stands for, 0xFFFF for none
//                      (phone networks: the phone code, 51 for entry/exit)
//     8 u16 phone      phone code: 0 silence, 50 pause, 51 boundary
//    10 i16 model      model id, -1 for nodes without a model
//    12 u16 context    left context << 8 | right context, 0xFFFF for none
//    14 u16 number     the node's own number
//    16 u16 pauseNext  a following pause node of the same group, or 0xFFFF
//    18 u16 silenceNext a following silence node of the same group, or 0xFFFF
//    20 u16 group      group of the node's item, 0xFFFF for none
//    22 u16 spare
//    24 i32 penalty    cost (Q13 nats) taken on every transition inside the node
//    28 u32 tokenLink  run-time link, written 0
//   arcs (12 bytes each, arc j at arcOffset + 12 j, grouped by source node in
//   node order): u16 source, u16 target, u32 spare (0), i32 cost (Q13 nats;
//   the decoder counts a negative cost as 0).
//
// The links that a build keeps per node (the node's item) live in side
// arrays of the builder, indexed by node number.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatNetHeaderBytes = 36;
constexpr uint32_t kYatNetNodeBytes = 32;
constexpr uint32_t kYatNetArcBytes = 12;
// Node numbers are u16 and 0xFFFF means "no node": at most 65535 nodes.
constexpr uint32_t kYatNetMaxNodes = 65535;
// "None" in the u16 fields (unit, context, pauseNext, silenceNext, group,
// backgroundModel).
constexpr uint16_t kYatNetNone = 0xFFFF;
// "No item" in the builder's node-to-item side array (entry and exit nodes).
constexpr uint32_t kYatNetNoItem = 0xFFFFFFFFu;

// The phone codes with a fixed meaning in nodes (0 silence, 50 pause, 51
// boundary) are those of evaluation/decoder/YatTriphoneIndex.h.

struct YatNetHeader {
  uint32_t size = 0;
  uint32_t nodeOffset = 0;
  uint32_t nodeCount = 0;
  uint32_t arcOffset = 0;
  uint32_t arcCount = 0;
  uint16_t entryNode = 0;
  uint16_t exitNode = 0;
  uint16_t backgroundPhone = 0;
  uint16_t backgroundModel = 0;
  uint32_t entryLink = 0;
  uint32_t exitLink = 0;
};

struct YatNetNode {
  uint32_t firstArc = 0;
  uint16_t arcCount = 0;
  uint16_t unit = 0;
  uint16_t phone = 0;
  int16_t model = 0;
  uint16_t context = 0;
  uint16_t number = 0;
  uint16_t pauseNext = 0;
  uint16_t silenceNext = 0;
  uint16_t group = 0;
  uint16_t spare = 0;
  int32_t penalty = 0;
  uint32_t tokenLink = 0;
};

struct YatNetArc {
  uint16_t source = 0;
  uint16_t target = 0;
  uint32_t spare = 0;
  int32_t cost = 0;
};

// Bytes of a network of `nodeCount` nodes and `arcCount` arcs, in 64 bits
// (a caller refuses a result above 2^32 - 1).
uint64_t YatNetBytes(uint64_t nodeCount, uint64_t arcCount);
// Byte offset of arc 0 in a network of `nodeCount` nodes.
uint64_t YatNetArcOffset(uint64_t nodeCount);

// Field-by-field reads and writes of `length` bytes at `net`. Each returns
// false (and leaves its output, or the bytes, untouched) when the record
// does not lie wholly inside the `length` bytes. Nodes lie at 36 + 32 i;
// arcs at YatNetArcOffset(nodeCount) + 12 j.
bool YatNetReadHeader(const uint8_t* net, uint32_t length, YatNetHeader* out);
bool YatNetWriteHeader(uint8_t* net, uint32_t length, const YatNetHeader& header);
bool YatNetReadNode(const uint8_t* net, uint32_t length, uint32_t node, YatNetNode* out);
bool YatNetWriteNode(uint8_t* net, uint32_t length, uint32_t node, const YatNetNode& value);
bool YatNetReadArc(const uint8_t* net, uint32_t length, uint32_t nodeCount, uint32_t arc, YatNetArc* out);
bool YatNetWriteArc(uint8_t* net, uint32_t length, uint32_t nodeCount, uint32_t arc, const YatNetArc& value);

// What a validated network may refer to.
struct YatNetLimits {
  // Models of the loaded set: a node's model is -1 or below it, the
  // header's backgroundModel 0xFFFF or below it.
  uint32_t modelCount = 0;
  // A node's unit is 0xFFFF or below it (the phone records of the grammar;
  // 53 for a phone network, whose units are phone codes 0-52).
  uint32_t unitLimit = 0;
};

// Checks a network handed back by the host (`length` bytes at `net`)
// before anything reads it, and returns its header in `out` (when not
// null). qvORVU_ERR_ARGUMENT, `out` untouched, unless all of these hold:
// - the header fits, nodeOffset is 36, arcOffset is 36 + 32 x nodeCount and
//   size is arcOffset + 12 x arcCount (in 64 bits), and size <= length;
// - 2 <= nodeCount <= 65535; entryNode and exitNode are different nodes;
// - node i has number i; its arcs start where those of node i - 1 end
//   (node 0 at arc 0) and the last node's arcs end at arcCount;
// - every arc of node i has source i and a target below nodeCount;
// - every model is -1 or below limits.modelCount, every unit 0xFFFF or
//   below limits.unitLimit, the background model 0xFFFF or below
//   limits.modelCount;
// - a pauseNext other than 0xFFFF names a node of phone 50, a silenceNext
//   other than 0xFFFF a node of phone 0, both of the node's own group.
// The run-time links and the spare fields are not looked at: the decoder
// clears the links at every start.
OrvuCode YatNetValidate(const uint8_t* net, uint32_t length, const YatNetLimits& limits, YatNetHeader* out);

}  // namespace Corvane::Evaluation
