/*
 * Edits the node records of a finished network in place: a record is read whole, changed and
 * written back. Both passes take their node count from the header, cut down to what the buffer
 * holds. The marking pass fills a node's pause and silence fields from its arcs, then spreads a
 * complete pair over the node's item, so later nodes of that item skip their own scan.
 */
#include "evaluation/network/YatNetMarks.h"

#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/network/YatNetwork.h"

namespace Corvane::Evaluation {

namespace {

// Nodes of the network that lie wholly inside `length` bytes.
uint32_t NodesInside(const uint8_t* net, uint32_t length, YatNetHeader* h) {
  if (!YatNetReadHeader(net, length, h)) return 0;
  // The subtraction cannot wrap, because the header read has already refused a buffer shorter than
  // the header.
  const uint64_t room = (length - kYatNetHeaderBytes) / kYatNetNodeBytes;
  return h->nodeCount < room ? h->nodeCount : static_cast<uint32_t>(room);
}

uint32_t ItemOf(const uint32_t* nodeItem, uint32_t node) { return nodeItem == nullptr ? node : nodeItem[node]; }

}  // namespace

void YatNetClearTokens(uint8_t* net, uint32_t length) {
  YatNetHeader h;
  const uint32_t count = NodesInside(net, length, &h);
  for (uint32_t i = 0; i < count; ++i) {
    YatNetNode n;
    if (!YatNetReadNode(net, length, i, &n)) return;
    n.tokenLink = 0;
    YatNetWriteNode(net, length, i, n);
  }
}

void YatNetMarkSilence(uint8_t* net, uint32_t length, const uint32_t* nodeItem) {
  YatNetHeader h;
  const uint32_t count = NodesInside(net, length, &h);
  for (uint32_t i = 0; i < count; ++i) {
    YatNetNode n;
    if (!YatNetReadNode(net, length, i, &n)) return;
    if (n.pauseNext != kYatNetNone && n.silenceNext != kYatNetNone) continue;
    for (uint32_t j = 0; j < n.arcCount; ++j) {
      if (n.pauseNext != kYatNetNone && n.silenceNext != kYatNetNone) break;
      YatNetArc a;
      YatNetNode t;
      if (!YatNetReadArc(net, length, h.nodeCount, n.firstArc + j, &a)) break;
      if (a.target >= count || !YatNetReadNode(net, length, a.target, &t) || t.group != n.group) continue;
      if (t.phone == kYatPhonePause && n.pauseNext == kYatNetNone) n.pauseNext = a.target;
      if (t.phone == kYatPhoneSilence && n.silenceNext == kYatNetNone) n.silenceNext = a.target;
    }
    // A lone mark is stored too, but only a complete pair goes on to the other nodes of the item.
    YatNetWriteNode(net, length, i, n);
    if (n.pauseNext == kYatNetNone || n.silenceNext == kYatNetNone) continue;
    const uint32_t item = ItemOf(nodeItem, i);
    if (item == kYatNetNoItem) continue;
    // Nodes before i get the pair as well, replacing a mark they found alone: if nodes 7 to 9
    // share an item and node 8 completes the pair, all three end up with node 8's values.
    uint32_t first = i;
    while (first > 0 && ItemOf(nodeItem, first - 1) == item) --first;
    for (uint32_t k = first; k < count && ItemOf(nodeItem, k) == item; ++k) {
      YatNetNode m;
      if (!YatNetReadNode(net, length, k, &m)) break;
      m.pauseNext = n.pauseNext;
      m.silenceNext = n.silenceNext;
      YatNetWriteNode(net, length, k, m);
    }
  }
}

}  // namespace Corvane::Evaluation
