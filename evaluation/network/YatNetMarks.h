// The two passes over a built network's nodes that every build ends with:
// clearing the run-time token links and marking each node's following
// silence and pause nodes.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

// Writes 0 into the tokenLink of every node of the network (`length` bytes
// at `net`; the node count is read from its header). Nodes that would pass
// `length` are left alone.
void YatNetClearTokens(uint8_t* net, uint32_t length);

// Over the nodes in number order: a node whose pauseNext or silenceNext is
// still 0xFFFF scans its arcs in order; the first target of the node's own
// group with phone 50 gives pauseNext, the first with phone 0 silenceNext
// (a field already set is kept); the scan stops once both are set. When both
// are then set, both values are copied into every node of the same item:
// from the item's first node over the consecutive nodes of that item.
// `nodeItem` (nodeCount entries) gives each node's item (kYatNetNoItem for
// nodes of none); null treats every node as an item of its own. A builder
// sets both fields of every node to 0xFFFF first.
void YatNetMarkSilence(uint8_t* net, uint32_t length, const uint32_t* nodeItem);

}  // namespace Corvane::Evaluation
