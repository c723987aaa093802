// The network's byte layout (against fields placed by hand at their
// offsets), the validator of networks that come back from the host (a
// table of malformed networks), and the two passes over the nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/network/YatNetMarks.h"
#include "evaluation/network/YatNetwork.h"

using namespace Corvane::Evaluation;

namespace {

// Writes and reads little-endian fields in a plain byte vector, so a test can build, damage and
// inspect a network without the network code's own readers and writers. Lay turns a list of
// RawNode into such bytes, and each test then runs the network functions on them and compares
// fields or whole buffers. Put16 keeps only the low 16 bits of its value, and neither helper
// checks that the vector is long enough.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by
  // 24 would not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A hand-laid network, written straight into bytes at the documented
// offsets (no use of the code under test).
struct RawNode {
  // 0xFFFF in a 16-bit field means none, so a default node has no unit, group, pause mark or
  // silence mark. Tests set only the fields that matter to them.
  uint32_t unit = 0xFFFF, phone = 0, context = 0xFFFF, pauseNext = 0xFFFF, silenceNext = 0xFFFF,
           group = 0xFFFF, tokenLink = 0;
  // A model of -1 is laid as 0xFFFF in its 16 bits and must read back as -1, which the layout test
  // checks on node 0.
  int32_t model = -1, penalty = 0;
  std::vector<std::pair<uint32_t, int32_t>> arcs;  // target, cost
};

// Lays a 36-byte header, 32 bytes a node and 12 bytes an arc, with no gaps. Six nodes and eight
// arcs give 36 + 192 + 96 = 324 bytes. Bytes not written here, such as the header from offset 28
// on, offset 22 of a node and offset 4 of an arc, stay zero. Nothing is checked, so malformed
// values go through unchanged.
std::vector<uint8_t> Lay(const std::vector<RawNode>& nodes, uint32_t entry, uint32_t exit, uint32_t bgPhone = 50,
                         uint32_t bgModel = 2) {
  size_t arcs = 0;
  for (const RawNode& n : nodes) arcs += n.arcs.size();
  const size_t arcOffset = 36 + 32 * nodes.size();
  std::vector<uint8_t> b(arcOffset + 12 * arcs, 0);
  Put32(b, 0, static_cast<uint32_t>(b.size()));
  Put32(b, 4, 36);
  Put32(b, 8, static_cast<uint32_t>(nodes.size()));
  Put32(b, 12, static_cast<uint32_t>(arcOffset));
  Put32(b, 16, static_cast<uint32_t>(arcs));
  Put16(b, 20, entry);
  Put16(b, 22, exit);
  Put16(b, 24, bgPhone);
  Put16(b, 26, bgModel);
  // Counts the arcs laid so far. It serves both as a node's first arc and as the slot of the next
  // arc, which keeps the arcs contiguous in node order. A node without arcs gets the index where
  // the next node's arcs begin.
  size_t a = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const RawNode& n = nodes[i];
    const size_t at = 36 + 32 * i;
    Put32(b, at + 0, static_cast<uint32_t>(a));
    Put16(b, at + 4, static_cast<uint32_t>(n.arcs.size()));
    Put16(b, at + 6, n.unit);
    Put16(b, at + 8, n.phone);
    Put16(b, at + 10, static_cast<uint32_t>(n.model));
    Put16(b, at + 12, n.context);
    Put16(b, at + 14, static_cast<uint32_t>(i));
    Put16(b, at + 16, n.pauseNext);
    Put16(b, at + 18, n.silenceNext);
    Put16(b, at + 20, n.group);
    Put32(b, at + 24, static_cast<uint32_t>(n.penalty));
    Put32(b, at + 28, n.tokenLink);
    for (const auto& t : n.arcs) {
      const size_t p = arcOffset + 12 * a++;
      Put16(b, p, static_cast<uint32_t>(i));
      Put16(b, p + 2, t.first);
      Put32(b, p + 8, static_cast<uint32_t>(t.second));
    }
  }
  return b;
}

// entry 0 -> phone 1 (two nodes of one item: 1, 2) -> silence 3, pause 4 -> exit 5.
std::vector<RawNode> SmallNodes() {
  std::vector<RawNode> n(6);
  n[0].arcs = {{1, 0}, {2, 7}};
  n[1].unit = 0, n[1].phone = 9, n[1].model = 20, n[1].context = 0x0000, n[1].group = 0, n[1].penalty = -3;
  // The copy comes before either node gets its arcs, so nodes 1 and 2 share phone, model, group
  // and penalty but differ in context and arcs.
  n[2] = n[1];
  n[2].context = 0x0009;
  n[1].arcs = {{3, 0}, {4, 11}};
  n[2].arcs = {{2, 0}};
  n[3].phone = 0, n[3].model = 0, n[3].group = 0, n[3].arcs = {{3, 0}, {5, 0}};
  n[4].phone = 50, n[4].model = 2, n[4].group = 0, n[4].arcs = {{5, 0}};
  return n;
}

// Model numbers 0 to 52 and units 0 to 9 pass; the table of malformed networks uses 53 and 10, the
// first values outside.
const YatNetLimits kLimits{53, 10};

TEST(YatNetwork, LayoutFieldByField) {
  std::vector<RawNode> nodes = SmallNodes();
  nodes[1].tokenLink = 0xDEADBEEF;
  nodes[1].pauseNext = 4;
  const std::vector<uint8_t> b = Lay(nodes, 0, 5);
  const uint32_t len = static_cast<uint32_t>(b.size());
  YatNetHeader h;
  ASSERT_TRUE(YatNetReadHeader(b.data(), len, &h));
  EXPECT_EQ(h.size, len);
  EXPECT_EQ(h.nodeOffset, 36u);
  EXPECT_EQ(h.nodeCount, 6u);
  EXPECT_EQ(h.arcOffset, 36u + 6 * 32);
  EXPECT_EQ(h.arcCount, 8u);
  EXPECT_EQ(h.exitNode, 5u);
  EXPECT_EQ(h.backgroundPhone, 50u);
  EXPECT_EQ(h.backgroundModel, 2u);
  EXPECT_EQ(YatNetBytes(6, 8), len);
  YatNetNode n;
  ASSERT_TRUE(YatNetReadNode(b.data(), len, 1, &n));
  // Node 0 owns arcs 0 and 1, so node 1 starts at arc 2.
  EXPECT_EQ(n.firstArc, 2u);
  EXPECT_EQ(n.arcCount, 2u);
  EXPECT_EQ(n.unit, 0u);
  EXPECT_EQ(n.phone, 9u);
  EXPECT_EQ(n.model, 20);
  EXPECT_EQ(n.number, 1u);
  EXPECT_EQ(n.pauseNext, 4u);
  EXPECT_EQ(n.silenceNext, 0xFFFFu);
  EXPECT_EQ(n.group, 0u);
  EXPECT_EQ(n.penalty, -3);
  EXPECT_EQ(n.tokenLink, 0xDEADBEEFu);
  ASSERT_TRUE(YatNetReadNode(b.data(), len, 0, &n));
  EXPECT_EQ(n.model, -1);
  YatNetArc a;
  // The node count, 6, is passed because the arcs start after the nodes. Arc 3 lies at 36 + 6 * 32
  // + 12 * 3 = 264 and is the second arc of node 1.
  ASSERT_TRUE(YatNetReadArc(b.data(), len, 6, 3, &a));
  EXPECT_EQ(a.source, 1u);
  EXPECT_EQ(a.target, 4u);
  EXPECT_EQ(a.cost, 11);

  // Writing every record back gives the same bytes.
  std::vector<uint8_t> c(b.size(), 0xCC);
  ASSERT_TRUE(YatNetReadHeader(b.data(), len, &h));
  ASSERT_TRUE(YatNetWriteHeader(c.data(), len, h));
  for (uint32_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(YatNetReadNode(b.data(), len, i, &n));
    ASSERT_TRUE(YatNetWriteNode(c.data(), len, i, n));
  }
  for (uint32_t j = 0; j < 8; ++j) {
    ASSERT_TRUE(YatNetReadArc(b.data(), len, 6, j, &a));
    ASSERT_TRUE(YatNetWriteArc(c.data(), len, 6, j, a));
  }
  // The target started as 0xCC throughout, so equality also requires the writers to fill the bytes
  // that Lay left at zero.
  EXPECT_EQ(b, c);

  // Records past the length are neither read nor written.
  EXPECT_FALSE(YatNetReadNode(b.data(), len, (len - 36) / 32, &n));
  // Arc 8 would start at 228 + 96 = 324, exactly the length.
  EXPECT_FALSE(YatNetReadArc(b.data(), len, 6, 8, &a));
  // Arc 7 takes bytes 312 to 323, so a length one byte short must already refuse it.
  EXPECT_FALSE(YatNetWriteArc(c.data(), len - 1, 6, 7, a));
  EXPECT_FALSE(YatNetReadHeader(b.data(), 35, &h));
  EXPECT_EQ(b, c);
}

TEST(YatNetwork, ValidatorAcceptsAWellFormedNetwork) {
  std::vector<RawNode> nodes = SmallNodes();
  // Both marks are valid: node 4 has the background phone, node 3 has phone 0, and both share
  // group 0 with node 1.
  nodes[1].pauseNext = 4;
  nodes[1].silenceNext = 3;
  nodes[0].tokenLink = 77;  // run-time links are not judged
  std::vector<uint8_t> b = Lay(nodes, 0, 5);
  // Header bytes 28 to 31 may hold any value; the validator does not judge them.
  Put32(b, 28, 1234);
  b.resize(b.size() + 9, 0xEE);  // room after the network is allowed
  YatNetHeader h;
  ASSERT_EQ(YatNetValidate(b.data(), static_cast<uint32_t>(b.size()), kLimits, &h), qvORVU_OK);
  EXPECT_EQ(h.nodeCount, 6u);
  EXPECT_EQ(h.arcCount, 8u);
  // The header output is optional, and null does not change the verdict.
  EXPECT_EQ(YatNetValidate(b.data(), static_cast<uint32_t>(b.size()), kLimits, nullptr), qvORVU_OK);
}

// Starts each case from the same valid network and breaks it by one edit, so the case name tells
// which rule refused it. The wrapping case adds 2^30 arcs: 12 * 2^30 is a multiple of 2^32, so a
// size computed in 32 bits would still come to 324 and match the header.
TEST(YatNetwork, ValidatorRefusesMalformedNetworks) {
  using Edit = std::function<void(std::vector<RawNode>&, std::vector<uint8_t>&, uint32_t&)>;
  // Edits address a field as node + 32 * index + offset. The first arc of node 1 should be 2, so 3
  // leaves a gap and 1 overlaps node 0.
  const size_t node = 36;      // node 0
  const size_t arc0 = 36 + 6 * 32;
  struct Case {
    std::string what;
    // Changes the node list, so sizes, offsets and arc numbers stay consistent and only the edited
    // field is wrong.
    Edit nodesEdit;  // before laying out
    // Changes the finished bytes or the length passed on, for damage that Lay itself cannot
    // produce.
    Edit bytesEdit;  // after
  } cases[] = {
      {"shorter than the header", nullptr, [](auto&, auto&, uint32_t& len) { len = 35; }},
      {"size beyond the length", nullptr, [](auto&, auto&, uint32_t& len) { len -= 1; }},
      {"size not the counts' size", nullptr, [](auto&, auto& b, uint32_t&) { Put32(b, 0, Get32(b, 0) - 12); }},
      {"node offset not 36", nullptr, [](auto&, auto& b, uint32_t&) { Put32(b, 4, 40); }},
      {"arc offset off", nullptr, [](auto&, auto& b, uint32_t&) { Put32(b, 12, Get32(b, 12) + 4); }},
      {"arc count beyond the arcs", nullptr, [](auto&, auto& b, uint32_t&) { Put32(b, 16, 9); }},
      {"one node", nullptr,
       [](auto&, auto& b, uint32_t& len) {
         // Size, offsets and counts agree at 36 + 32 = 68 bytes with no arcs, but with a single
         // node the entry and exit must both be 0.
         std::vector<uint8_t> one(36 + 32, 0);
         Put32(one, 0, 68), Put32(one, 4, 36), Put32(one, 8, 1), Put32(one, 12, 68), Put16(one, 26, 2);
         b = one, len = 68;
       }},
      {"65536 nodes", nullptr,
       [](auto&, auto& b, uint32_t& len) {
         // Size, offsets and length agree with the count: only the limit refuses it.
         const uint32_t size = 36 + 32 * 65536 + 12 * 8;
         Put32(b, 8, 65536), Put32(b, 12, 36 + 32 * 65536), Put32(b, 0, size);
         b.resize(size), len = size;
       }},
      {"arc count wrapping the size in 32 bits", nullptr,
       [](auto&, auto& b, uint32_t&) { Put32(b, 16, 8u + (1u << 30)); }},
      {"entry beyond the nodes", nullptr, [](auto&, auto& b, uint32_t&) { Put16(b, 20, 6); }},
      {"exit beyond the nodes", nullptr, [](auto&, auto& b, uint32_t&) { Put16(b, 22, 0xFFFF); }},
      {"entry equal to exit", nullptr, [](auto&, auto& b, uint32_t&) { Put16(b, 22, 0); }},
      {"background model beyond the set", nullptr, [](auto&, auto& b, uint32_t&) { Put16(b, 26, 53); }},
      {"node number not its index", nullptr, [=](auto&, auto& b, uint32_t&) { Put16(b, node + 32 * 3 + 14, 4); }},
      {"first arc leaves a gap", nullptr, [=](auto&, auto& b, uint32_t&) { Put32(b, node + 32 * 1, 3); }},
      {"arcs overlap", nullptr, [=](auto&, auto& b, uint32_t&) { Put32(b, node + 32 * 1, 1); }},
      {"arc count past the arcs", nullptr, [=](auto&, auto& b, uint32_t&) { Put16(b, node + 32 * 4 + 4, 2); }},
      {"arcs left over", nullptr, [=](auto&, auto& b, uint32_t&) { Put16(b, node + 32 * 4 + 4, 0); }},
      {"arc of another source", nullptr, [=](auto&, auto& b, uint32_t&) { Put16(b, arc0 + 12 * 2, 0); }},
      {"arc target beyond the nodes", nullptr, [=](auto&, auto& b, uint32_t&) { Put16(b, arc0 + 12 * 5 + 2, 6); }},
      {"model below -1", [](auto& n, auto&, uint32_t&) { n[3].model = -2; }, nullptr},
      {"model beyond the set", [](auto& n, auto&, uint32_t&) { n[3].model = 53; }, nullptr},
      {"unit beyond the records", [](auto& n, auto&, uint32_t&) { n[1].unit = 10; }, nullptr},
      {"pause mark beyond the nodes", [](auto& n, auto&, uint32_t&) { n[1].pauseNext = 6; }, nullptr},
      {"pause mark on a silence", [](auto& n, auto&, uint32_t&) { n[1].pauseNext = 3; }, nullptr},
      {"silence mark on a pause", [](auto& n, auto&, uint32_t&) { n[1].silenceNext = 4; }, nullptr},
      {"silence mark of another group", [](auto& n, auto&, uint32_t&) { n[1].silenceNext = 3, n[3].group = 1; },
       nullptr},
  };
  for (const Case& c : cases) {
    std::vector<RawNode> nodes = SmallNodes();
    if (c.nodesEdit) {
      // Node edits share the signature of byte edits, so they get an empty buffer and a dummy
      // length that are then dropped.
      std::vector<uint8_t> none;
      uint32_t l = 0;
      c.nodesEdit(nodes, none, l);
    }
    std::vector<uint8_t> b = Lay(nodes, 0, 5);
    uint32_t len = static_cast<uint32_t>(b.size());
    if (c.bytesEdit) c.bytesEdit(nodes, b, len);
    YatNetHeader h;
    // A marker value: a refused network must leave the caller's header untouched.
    h.size = 4242;
    EXPECT_EQ(YatNetValidate(b.data(), len, kLimits, &h), qvORVU_ERR_ARGUMENT) << c.what;
    EXPECT_EQ(h.size, 4242u) << c.what;
  }
  EXPECT_EQ(YatNetValidate(nullptr, 100, kLimits, nullptr), qvORVU_ERR_ARGUMENT);
}

TEST(YatNetwork, ClearTokens) {
  std::vector<RawNode> nodes = SmallNodes();
  for (RawNode& n : nodes) n.tokenLink = 0x01020304;
  std::vector<uint8_t> b = Lay(nodes, 0, 5);
  // The expectation zeroes only the four link bytes at offset 28 of each node, so the comparison
  // also catches a change to any other byte.
  std::vector<uint8_t> expect = b;
  for (size_t i = 0; i < 6; ++i) Put32(expect, 36 + 32 * i + 28, 0);
  YatNetClearTokens(b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_EQ(b, expect);
  // A length that ends inside node 3 leaves nodes 3 onwards alone.
  for (RawNode& n : nodes) n.tokenLink = 9;
  b = Lay(nodes, 0, 5);
  // The length is 152, while node 3 spans bytes 132 to 163 and its link starts at 160. The header
  // still says 324, so clearing has to go by the length passed in.
  YatNetClearTokens(b.data(), 36 + 32 * 3 + 20);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Get32(b, 36 + 32 * i + 28), i < 3 ? 0u : 9u) << i;
}

TEST(YatNetwork, MarkSilenceOverTheNodesOfAnItem) {
  // Item A: nodes 1, 2, 3 (group 7); item B: node 4 (group 7).
  // Node 1 reaches only a silence of group 9; node 2 a pause of group 9,
  // then pause 7, silence 8, pause 6 (all group 7); node 3 nothing; node 4
  // only pause 6. Nodes: 5 silence g9, 6 pause g7, 7 pause g7, 8 silence
  // g7, 9 pause g9, 10 exit.
  std::vector<RawNode> n(11);
  for (uint32_t i = 1; i <= 4; ++i) n[i].phone = 9, n[i].model = 20, n[i].group = 7, n[i].unit = 0;
  n[5].phone = 0, n[5].group = 9;
  n[6].phone = 50, n[6].group = 7;
  n[7].phone = 50, n[7].group = 7;
  n[8].phone = 0, n[8].group = 7;
  n[9].phone = 50, n[9].group = 9;
  n[0].arcs = {{1, 0}};
  n[1].arcs = {{5, 0}};
  n[2].arcs = {{9, 0}, {7, 0}, {8, 0}, {6, 0}};
  n[4].arcs = {{6, 0}};
  std::vector<uint8_t> b = Lay(n, 0, 10);
  // Nodes with the same number form one item. Nodes 1 to 3 share item 1, while node 4 is an item
  // of its own despite having the same group; entry and exit belong to none.
  const uint32_t item[11] = {kYatNetNoItem, 1, 1, 1, 2, 3, 4, 5, 6, 7, kYatNetNoItem};
  YatNetMarkSilence(b.data(), static_cast<uint32_t>(b.size()), item);
  // What node 2 finds holds for its whole item, even for node 3, which has no arcs. Pause 9 is
  // passed over for its group, and pause 7 wins over 6, whose arc comes later. Node 4 keeps its
  // own pause 6.
  const uint32_t pause[11] = {0xFFFF, 7, 7, 7, 6, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // Node 1's only silence is of group 9, so it takes silence 8 from node 2; node 4 gets none,
  // since item A's marks do not spread to item B.
  const uint32_t silence[11] = {0xFFFF, 8, 8, 8, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(Get16(b, 36 + 32 * i + 16), pause[i]) << "pauseNext of " << i;
    EXPECT_EQ(Get16(b, 36 + 32 * i + 18), silence[i]) << "silenceNext of " << i;
  }
  YatNetHeader h;
  // The marks written must meet the validator's own rules on phone and group.
  EXPECT_EQ(YatNetValidate(b.data(), static_cast<uint32_t>(b.size()), YatNetLimits{53, 10}, &h), qvORVU_OK);

  // Without a side array every node is an item of its own: only node 2.
  b = Lay(n, 0, 10);
  // The network was laid afresh, so marks from the first run cannot hide a missing one here.
  YatNetMarkSilence(b.data(), static_cast<uint32_t>(b.size()), nullptr);
  for (size_t i = 1; i <= 4; ++i) {
    // Nodes 1 and 3 now stay unmarked, because nothing is shared between nodes: node 1 reaches
    // only a foreign group and node 3 has no arcs.
    EXPECT_EQ(Get16(b, 36 + 32 * i + 16), i == 2 ? 7u : i == 4 ? 6u : 0xFFFFu) << i;
    EXPECT_EQ(Get16(b, 36 + 32 * i + 18), i == 2 ? 8u : 0xFFFFu) << i;
  }
}

}  // namespace
