/*
 * Moves a network between its byte image and plain structs, and checks that an image is
 * consistent. The image is a header, then the node records, then the arc records, so the place of
 * an arc follows from the node count. Writers store integers low byte first at fixed offsets and
 * the readers take the same fields in the same order, so the two must change together. A single
 * read or write tests only its own record against the buffer, while YatNetValidate ties header,
 * nodes, arcs and marks to one another.
 */
#include "evaluation/network/YatNetwork.h"

#include "engines/runtime/ByteReader.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

namespace {

using Corvane::Engines::ByteReader;

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFFu);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFFu);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFFu);
  p[2] = static_cast<uint8_t>((v >> 16) & 0xFFu);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint64_t NodeOffset(uint64_t node) { return kYatNetHeaderBytes + kYatNetNodeBytes * node; }

// The sum is taken in 64 bits, so a record number near 2^32 gives an offset past the buffer
// instead of wrapping round to a small one.
bool Fits(uint64_t offset, uint64_t bytes, uint32_t length) { return offset + bytes <= length; }

// The fields add up to 32 bytes, in the order YatNetWriteNode lays them down. Nothing is checked
// here; callers test the reader's Ok() afterwards.
void ReadNodeFields(ByteReader& r, YatNetNode* n) {
  n->firstArc = r.U32();
  n->arcCount = r.U16();
  n->unit = r.U16();
  n->phone = r.U16();
  n->model = r.I16();
  n->context = r.U16();
  n->number = r.U16();
  n->pauseNext = r.U16();
  n->silenceNext = r.U16();
  n->group = r.U16();
  n->spare = r.U16();
  n->penalty = r.I32();
  n->tokenLink = r.U32();
}

}  // namespace

uint64_t YatNetArcOffset(uint64_t nodeCount) { return NodeOffset(nodeCount); }

uint64_t YatNetBytes(uint64_t nodeCount, uint64_t arcCount) {
  return YatNetArcOffset(nodeCount) + kYatNetArcBytes * arcCount;
}

bool YatNetReadHeader(const uint8_t* net, uint32_t length, YatNetHeader* out) {
  if (net == nullptr || out == nullptr || !Fits(0, kYatNetHeaderBytes, length)) return false;
  ByteReader r(net, kYatNetHeaderBytes);
  YatNetHeader h;
  h.size = r.U32();
  h.nodeOffset = r.U32();
  h.nodeCount = r.U32();
  h.arcOffset = r.U32();
  h.arcCount = r.U32();
  h.entryNode = r.U16();
  h.exitNode = r.U16();
  h.backgroundPhone = r.U16();
  h.backgroundModel = r.U16();
  h.entryLink = r.U32();
  h.exitLink = r.U32();
  if (!r.Ok()) return false;
  *out = h;
  return true;
}

bool YatNetWriteHeader(uint8_t* net, uint32_t length, const YatNetHeader& h) {
  if (net == nullptr || !Fits(0, kYatNetHeaderBytes, length)) return false;
  PutU32(net + 0, h.size);
  PutU32(net + 4, h.nodeOffset);
  PutU32(net + 8, h.nodeCount);
  PutU32(net + 12, h.arcOffset);
  PutU32(net + 16, h.arcCount);
  PutU16(net + 20, h.entryNode);
  PutU16(net + 22, h.exitNode);
  PutU16(net + 24, h.backgroundPhone);
  PutU16(net + 26, h.backgroundModel);
  PutU32(net + 28, h.entryLink);
  PutU32(net + 32, h.exitLink);
  return true;
}

bool YatNetReadNode(const uint8_t* net, uint32_t length, uint32_t node, YatNetNode* out) {
  const uint64_t at = NodeOffset(node);
  if (net == nullptr || out == nullptr || !Fits(at, kYatNetNodeBytes, length)) return false;
  ByteReader r(net + at, kYatNetNodeBytes);
  YatNetNode n;
  ReadNodeFields(r, &n);
  if (!r.Ok()) return false;
  *out = n;
  return true;
}

bool YatNetWriteNode(uint8_t* net, uint32_t length, uint32_t node, const YatNetNode& n) {
  const uint64_t at = NodeOffset(node);
  if (net == nullptr || !Fits(at, kYatNetNodeBytes, length)) return false;
  uint8_t* p = net + at;
  PutU32(p + 0, n.firstArc);
  PutU16(p + 4, n.arcCount);
  PutU16(p + 6, n.unit);
  PutU16(p + 8, n.phone);
  // A model of -1 is stored as 0xFFFF and becomes -1 again through the signed read in
  // ReadNodeFields.
  PutU16(p + 10, static_cast<uint16_t>(n.model));
  PutU16(p + 12, n.context);
  PutU16(p + 14, n.number);
  PutU16(p + 16, n.pauseNext);
  PutU16(p + 18, n.silenceNext);
  PutU16(p + 20, n.group);
  PutU16(p + 22, n.spare);
  PutU32(p + 24, static_cast<uint32_t>(n.penalty));
  PutU32(p + 28, n.tokenLink);
  return true;
}

// `nodeCount` must be the header's count, since it decides where the arcs start; another value
// would read node bytes or the wrong arcs. The arc number is held against the buffer length, not
// against the arc count.
bool YatNetReadArc(const uint8_t* net, uint32_t length, uint32_t nodeCount, uint32_t arc, YatNetArc* out) {
  const uint64_t at = YatNetArcOffset(nodeCount) + kYatNetArcBytes * static_cast<uint64_t>(arc);
  if (net == nullptr || out == nullptr || !Fits(at, kYatNetArcBytes, length)) return false;
  ByteReader r(net + at, kYatNetArcBytes);
  YatNetArc a;
  a.source = r.U16();
  a.target = r.U16();
  a.spare = r.U32();
  a.cost = r.I32();
  if (!r.Ok()) return false;
  *out = a;
  return true;
}

bool YatNetWriteArc(uint8_t* net, uint32_t length, uint32_t nodeCount, uint32_t arc, const YatNetArc& a) {
  const uint64_t at = YatNetArcOffset(nodeCount) + kYatNetArcBytes * static_cast<uint64_t>(arc);
  if (net == nullptr || !Fits(at, kYatNetArcBytes, length)) return false;
  uint8_t* p = net + at;
  PutU16(p + 0, a.source);
  PutU16(p + 2, a.target);
  PutU32(p + 4, a.spare);
  PutU32(p + 8, static_cast<uint32_t>(a.cost));
  return true;
}

// Works from the header inwards and stops at the first mismatch; `out` may be null and is filled
// only when the whole network passes.
OrvuCode YatNetValidate(const uint8_t* net, uint32_t length, const YatNetLimits& limits, YatNetHeader* out) {
  YatNetHeader h;
  if (!YatNetReadHeader(net, length, &h)) return qvORVU_ERR_ARGUMENT;
  if (h.nodeOffset != kYatNetHeaderBytes) return qvORVU_ERR_ARGUMENT;
  if (h.nodeCount < 2 || h.nodeCount > kYatNetMaxNodes) return qvORVU_ERR_ARGUMENT;
  if (h.arcOffset != YatNetArcOffset(h.nodeCount)) return qvORVU_ERR_ARGUMENT;
  // The expected size is computed in 64 bits, so a huge arc count cannot wrap round to match. The
  // buffer may be longer than the network.
  if (h.size != YatNetBytes(h.nodeCount, h.arcCount) || h.size > length) return qvORVU_ERR_ARGUMENT;
  if (h.entryNode >= h.nodeCount || h.exitNode >= h.nodeCount || h.entryNode == h.exitNode) {
    return qvORVU_ERR_ARGUMENT;
  }
  if (h.backgroundModel != kYatNetNone && h.backgroundModel >= limits.modelCount) return qvORVU_ERR_ARGUMENT;

  // Everything below lies inside h.size bytes, which lie inside `length`.
  ByteReader nodes(net + kYatNetHeaderBytes, kYatNetNodeBytes * static_cast<uint64_t>(h.nodeCount));
  uint64_t nextArc = 0;
  for (uint32_t i = 0; i < h.nodeCount; ++i) {
    YatNetNode n;
    ReadNodeFields(nodes, &n);
    // Nodes own consecutive runs of arcs in node order: arc counts of 2, 0 and 3 demand firstArc
    // 0, 2 and 2, and a header arcCount of 5.
    if (!nodes.Ok() || n.number != i || n.firstArc != nextArc) return qvORVU_ERR_ARGUMENT;
    nextArc += n.arcCount;
    // Tested before the arc loop, so the arcs read there stay within the table.
    if (nextArc > h.arcCount) return qvORVU_ERR_ARGUMENT;
    if (n.model < -1 || (n.model >= 0 && static_cast<uint32_t>(n.model) >= limits.modelCount)) {
      return qvORVU_ERR_ARGUMENT;
    }
    if (n.unit != kYatNetNone && n.unit >= limits.unitLimit) return qvORVU_ERR_ARGUMENT;
    for (uint32_t j = 0; j < n.arcCount; ++j) {
      YatNetArc a;
      if (!YatNetReadArc(net, h.size, h.nodeCount, n.firstArc + j, &a)) return qvORVU_ERR_ARGUMENT;
      if (a.source != i || a.target >= h.nodeCount) return qvORVU_ERR_ARGUMENT;
    }
    // A mark must name a node of the matching phone and the same group, as YatNetMarkSilence sets
    // it. Whether an arc leads there is not tested: a mark copied across an item may name a node
    // that this one has no arc to.
    const uint16_t marks[2] = {n.pauseNext, n.silenceNext};
    const uint16_t phones[2] = {kYatPhonePause, kYatPhoneSilence};
    for (uint32_t k = 0; k < 2; ++k) {
      if (marks[k] == kYatNetNone) continue;
      YatNetNode m;
      if (marks[k] >= h.nodeCount || !YatNetReadNode(net, h.size, marks[k], &m)) return qvORVU_ERR_ARGUMENT;
      if (m.phone != phones[k] || m.group != n.group) return qvORVU_ERR_ARGUMENT;
    }
  }
  if (nextArc != h.arcCount) return qvORVU_ERR_ARGUMENT;
  if (out != nullptr) *out = h;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
