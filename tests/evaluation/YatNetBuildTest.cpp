// The network builder over hand-made item graphs and the phone network of
// the second-pass modes, against definitions written here: the contexts
// and node order, the models of the triphone rule, arcs that agree in
// context, the silence and pause marks, the phone network's nodes and arcs
// (as a set of {source, target, cost} from their own definition), and the
// size checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "evaluation/network/YatGrammarTables.h"
#include "evaluation/network/YatNetBuild.h"
#include "evaluation/network/YatNetCompiler.h"
#include "evaluation/network/YatNetwork.h"

using namespace Corvane::Evaluation;

namespace {

// An item graph laid out the way the compiler lays it out: phone items
// first (item i for phone record i), then silences, pauses, connectors.
class GraphMaker {
 public:
  // Uses the item's index as its record number and group, so phones must be added before any other
  // kind of item. Silences and pauses name a phone's group by this same number.
  uint32_t Phone(uint16_t code, int32_t penalty = 0) {
    const uint32_t i = Add(kYatItemPhone, code, 0, penalty);
    items_[i].source = i;
    items_[i].group = i;
    return i;
  }
  // The default group 0xFFFF belongs to no phone. Passing a phone's number puts the silence in
  // that phone's group, which is what the silence marks are matched on.
  uint32_t Silence(uint32_t group = 0xFFFF) { return Add(kYatItemSilence, 0, group, 0); }
  uint32_t Pause(uint32_t group = 0xFFFF, int32_t penalty = 0) { return Add(kYatItemPause, 0, group, penalty); }
  uint32_t Connector() { return Add(kYatItemConnector, 0, 0xFFFF, 0); }
  // The record takes the target first, the reverse of the parameter order here. Edges stay pending
  // until Finish sorts them.
  void Edge(uint32_t from, uint32_t to, int32_t cost = 0) { pending_.push_back({to, from, cost, 0}); }

  // Turns the pending edges into the runs the builder reads. The returned graph points into this
  // object's vectors, so the maker must outlive it and must not be changed while it is used. A
  // second call starts over from the pending edges.
  YatItemGraph Finish(uint32_t entry, uint32_t exit) {
    // Outgoing runs in emission order per source; incoming lists by target.
    for (YatItem& it : items_) it.outCount = 0, it.inCount = 0;
    edges_ = pending_;
    // The sort must be stable: edges of one source keep the order of the Edge calls, and that
    // order decides the order of contexts, nodes and arcs that the tests expect.
    std::stable_sort(edges_.begin(), edges_.end(),
                     [](const YatEdge& a, const YatEdge& b) { return a.source < b.source; });
    for (uint32_t k = 0; k < edges_.size(); ++k) {
      YatItem& s = items_[edges_[k].source];
      // The first edge met for a source marks the start of its run; later ones just raise the
      // count.
      if (s.outCount++ == 0) s.out = k;
    }
    in_.resize(edges_.size());
    for (uint32_t k = 0; k < in_.size(); ++k) in_[k] = k;
    // The incoming list holds edge indices, not edges. Being stable, it lists a target's edges by
    // ascending source, so in SixContexts phone 2 comes before phone 3 as a left context.
    std::stable_sort(in_.begin(), in_.end(),
                     [&](uint32_t a, uint32_t b) { return edges_[a].target < edges_[b].target; });
    for (uint32_t k = 0; k < in_.size(); ++k) {
      YatItem& t = items_[edges_[in_[k]].target];
      if (t.inCount++ == 0) t.in = k;
    }
    YatItemGraph g;
    g.items = items_.data();
    g.itemCount = static_cast<uint32_t>(items_.size());
    g.edges = edges_.data();
    g.edgeCount = static_cast<uint32_t>(edges_.size());
    g.inEdges = in_.data();
    // Finds the first item of a kind and counts the rest. This describes a proper range only if
    // items of one kind stand together, so a test must not interleave kinds when adding them.
    auto range = [&](uint16_t kind, uint32_t* first, uint32_t* count) {
      *first = 0, *count = 0;
      for (uint32_t i = 0; i < items_.size(); ++i) {
        if (items_[i].kind != kind) continue;
        if (*count == 0) *first = i;
        ++*count;
      }
    };
    range(kYatItemPhone, &g.phoneFirst, &g.phoneCount);
    range(kYatItemSilence, &g.silenceFirst, &g.silenceCount);
    range(kYatItemPause, &g.pauseFirst, &g.pauseCount);
    range(kYatItemConnector, &g.connectorFirst, &g.connectorCount);
    g.entryItem = entry;
    g.exitItem = exit;
    return g;
  }

  std::vector<YatItem> items_;

 private:
  uint32_t Add(uint16_t kind, uint16_t phone, uint32_t group, int32_t penalty) {
    YatItem it;
    it.kind = kind;
    it.phone = phone;
    it.group = group;
    it.penalty = penalty;
    it.index = static_cast<uint32_t>(items_.size());
    items_.push_back(it);
    return it.index;
  }
  std::vector<YatEdge> pending_;
  std::vector<YatEdge> edges_;
  std::vector<uint32_t> in_;
};

// A triphone table whose entries differ with every context (model ids
// below 30000), and the rule of the special codes, written independently.
struct Table {
  std::vector<uint16_t> entries;
  YatTriphoneTable table;
  Table() : entries(51 * 51 * 51) {
    // Ids run from 5 to 29004, clear of the special models 0, 1, 2 and 4. Since 7919 shares no
    // factor with 29000, any 29000 consecutive entries differ, so a lookup with a neighbouring
    // context gives another id.
    for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint16_t>(5 + (i * 7919u) % 29000u);
    // Points into this object's own vector, so a copy of a Table would still refer to the
    // original's entries.
    table.entries = entries.data();
    table.modelCount = 30000;
  }
  // The expected model of centre c between l and r. Special centres answer before the table is
  // touched, so their contexts may be any code. For a speech centre, l and r must be at most 50,
  // or the index leaves the row or the table.
  int32_t Model(uint32_t c, uint32_t l, uint32_t r) const {
    switch (c) {
      case 0: return 0;
      case 1: return 1;
      case 50: return 2;
      case 51: return -1;
      case 52: return 4;
      default: break;
    }
    // The background phone 50 counts as silence when it is a context, so (7, 50, 50) gives the
    // same model as (7, 0, 0).
    if (l == 50) l = 0;
    if (r == 50) r = 0;
    // Left context outermost, then centre, then right: Model(7, 0, 0) reads entry 357, which holds
    // 5 + 14083 = 14088.
    return entries[(l * 51 + c) * 51 + r];
  }
};

// The outcome of one build, decoded for the tests. After a refusal just rc is meaningful and the
// vectors may be empty or unfilled, so tests check rc before they index anything.
struct Built {
  OrvuCode rc = 0;
  YatNetCounts counts;
  std::vector<uint8_t> net;
  std::vector<uint32_t> nodeItem;
  std::vector<YatNetNode> nodes;
  std::vector<YatNetArc> arcs;
  std::vector<YatItem> items;  // the graph's items after the build (firstNode)
};

// Runs the sequence a caller needs: finish the graph, count, allocate what the count asks for,
// build, validate, then read back the nodes and arcs. A refusal at the count or the build returns
// early with its code.
Built Build(GraphMaker& m, uint32_t entry, uint32_t exit, const Table& t, uint16_t background = 50) {
  YatItemGraph g = m.Finish(entry, exit);
  // Held as 64-bit words so that the scratch is aligned to eight bytes; dividing by 8 and adding 1
  // rounds the byte size up.
  std::vector<uint64_t> scratch(YatNetBuildScratchBytes(g) / 8 + 1);
  Built b;
  b.rc = YatNetBuildCount(g, scratch.data(), scratch.size() * 8, &b.counts);
  if (b.rc != qvORVU_OK) return b;
  // Filled with a pattern instead of zeros, so a field the builder fails to write does not pass
  // for a plausible 0.
  b.net.assign(b.counts.bytes, 0xA5);
  b.nodeItem.assign(b.counts.nodeCount, 0xA5A5A5A5u);
  YatNetCounts again;
  // The buffers have exactly the counted sizes, so the count has to be right for the build to
  // succeed. The graph is passed by pointer because the build writes firstNode into its items.
  b.rc = YatNetBuild(&g, background, &t.table, scratch.data(), scratch.size() * 8, b.net.data(), b.counts.bytes,
                     b.nodeItem.data(), b.counts.nodeCount, &again);
  if (b.rc != qvORVU_OK) return b;
  EXPECT_EQ(again.bytes, b.counts.bytes);
  const uint32_t len = b.counts.bytes;
  YatNetHeader h;
  EXPECT_EQ(YatNetValidate(b.net.data(), len, YatNetLimits{30000, g.phoneCount}, &h), qvORVU_OK);
  b.nodes.resize(h.nodeCount);
  for (uint32_t i = 0; i < h.nodeCount; ++i) EXPECT_TRUE(YatNetReadNode(b.net.data(), len, i, &b.nodes[i]));
  b.arcs.resize(h.arcCount);
  // The arcs are stored behind the nodes, so reading one needs the node count as well as its
  // index.
  for (uint32_t j = 0; j < h.arcCount; ++j) EXPECT_TRUE(YatNetReadArc(b.net.data(), len, h.nodeCount, j, &b.arcs[j]));
  // Copied after the build, so that firstNode is set and stays readable when the graph is gone.
  b.items.assign(g.items, g.items + g.itemCount);
  return b;
}

// Follows the node's run of arcs and keeps its order, so comparisons with this list check the
// order as well as the targets.
std::vector<uint32_t> TargetsOf(const Built& b, uint32_t node) {
  std::vector<uint32_t> t;
  for (uint32_t k = 0; k < b.nodes[node].arcCount; ++k) t.push_back(b.arcs[b.nodes[node].firstArc + k].target);
  return t;
}

// One shared table, made on first use, since filling 132651 entries for each build would be
// repeated work.
const Table& T() {
  static const Table t;
  return t;
}

TEST(YatNetBuild, PhoneBetweenSilencesHasOneNode) {
  GraphMaker m;
  const uint32_t p = m.Phone(7, 1234);
  const uint32_t s1 = m.Silence(), s2 = m.Silence(0);
  // No edge touches this pause; it is here to show that an unreached item still gets a node.
  const uint32_t unused = m.Pause(0, 99);
  const uint32_t in = m.Connector(), out = m.Connector();
  m.Edge(in, s1), m.Edge(s1, p, 5), m.Edge(p, s2, 6), m.Edge(s2, out);
  const Built b = Build(m, in, out, T());
  ASSERT_EQ(b.rc, qvORVU_OK);
  // entry, the phone, two silences, the unused pause, exit.
  ASSERT_EQ(b.nodes.size(), 6u);
  YatNetHeader h;
  ASSERT_TRUE(YatNetReadHeader(b.net.data(), b.counts.bytes, &h));
  EXPECT_EQ(h.entryNode, 0u);
  EXPECT_EQ(h.exitNode, 5u);
  EXPECT_EQ(h.backgroundPhone, 50u);
  EXPECT_EQ(h.backgroundModel, 2u);
  EXPECT_EQ(h.entryLink, 0u);
  EXPECT_EQ(h.exitLink, 0u);
  // Nodes are numbered by kind, not by position on the path: the phone is 1, the silences 2 and 3,
  // the pause 4. Entry and exit take the first and last numbers.
  const YatNetNode& n = b.nodes[1];
  // A silence neighbour counts as code 0 on either side, so the left byte and the right byte are
  // both 0.
  EXPECT_EQ(n.context, 0x0000u);
  EXPECT_EQ(n.model, T().Model(7, 0, 0));
  EXPECT_EQ(n.unit, 0u);
  EXPECT_EQ(n.phone, 7u);
  EXPECT_EQ(n.penalty, 1234);
  EXPECT_EQ(n.group, 0u);
  EXPECT_EQ(b.nodes[2].model, 0);  // silence model
  EXPECT_EQ(b.nodes[2].phone, 0u);
  // 0xFFFF in the context marks a node that is not a phone; the other tests use this to tell the
  // two apart.
  EXPECT_EQ(b.nodes[2].context, 0xFFFFu);
  EXPECT_EQ(b.nodes[2].unit, 0xFFFFu);
  EXPECT_EQ(b.nodes[4].phone, 50u);
  EXPECT_EQ(b.nodes[4].model, 2);  // the background model
  EXPECT_EQ(b.nodes[4].penalty, 99);
  EXPECT_EQ(b.nodes[4].arcCount, 0u);  // an unused item: a node without arcs
  for (uint32_t i : {0u, 5u}) {
    EXPECT_EQ(b.nodes[i].model, -1) << i;
    EXPECT_EQ(b.nodes[i].group, 0xFFFFu) << i;
    EXPECT_EQ(b.nodes[i].unit, 0xFFFFu) << i;
    EXPECT_EQ(b.nodeItem[i], kYatNetNoItem) << i;
  }
  EXPECT_EQ(b.nodeItem[1], p);
  EXPECT_EQ(b.nodeItem[4], unused);
  for (const YatNetNode& x : b.nodes) EXPECT_EQ(x.tokenLink, 0u);
  // entry -> s1 -> phone -> s2 -> exit, with the edge costs.
  EXPECT_EQ(TargetsOf(b, 0), std::vector<uint32_t>{2});
  EXPECT_EQ(TargetsOf(b, 2), std::vector<uint32_t>{1});
  EXPECT_EQ(TargetsOf(b, 1), std::vector<uint32_t>{3});
  EXPECT_EQ(TargetsOf(b, 3), std::vector<uint32_t>{5});
  EXPECT_EQ(b.arcs[b.nodes[2].firstArc].cost, 5);
  EXPECT_EQ(b.arcs[b.nodes[1].firstArc].cost, 6);
  EXPECT_EQ(b.items[p].firstNode, 1u);
  // Even the entry connector, which does become node 0, has no firstNode. That field is set for
  // phones, silences and pauses.
  EXPECT_EQ(b.items[in].firstNode, kYatNoIndex);
}

// Phones 2 and 3 before phone 10, phones 4, 5 and 6 after it, each reached
// through connectors; every other neighbour is a silence.
struct SixContexts {
  GraphMaker m;
  // Item numbers as Phone and Connector return them; firstNode turns them into node numbers after
  // a build.
  uint32_t before[2], centre, after[3], in, out;
  SixContexts() {
    before[0] = m.Phone(2), before[1] = m.Phone(3);
    centre = m.Phone(10, 77);
    for (uint32_t k = 0; k < 3; ++k) after[k] = m.Phone(static_cast<uint16_t>(4 + k));
    const uint32_t s0 = m.Silence(), s1 = m.Silence();
    in = m.Connector(), out = m.Connector();
    const uint32_t a = m.Connector(), b = m.Connector();
    m.Edge(in, s0);
    // The costs 3 into the connector and 4 out of it differ, so an arc that lost either part would
    // not come to 7.
    for (uint32_t x : before) m.Edge(s0, x), m.Edge(x, a, 3);
    m.Edge(a, centre, 4), m.Edge(centre, b, 1);
    // The three phones have consecutive item numbers, so the costs are 0, 10 and 20 and tell the
    // targets apart.
    for (uint32_t y : after) m.Edge(b, y, 10 * (y - after[0])), m.Edge(y, s1);
    m.Edge(s1, out);
  }
};

TEST(YatNetBuild, TwoLeftAndThreeRightContextsGiveSixNodesLeftFirst) {
  SixContexts g;
  const Built b = Build(g.m, g.in, g.out, T());
  ASSERT_EQ(b.rc, qvORVU_OK);
  const uint32_t first = b.items[g.centre].firstNode;
  // Nodes: entry, 2, 3 (one each), then the six of phone 10.
  ASSERT_EQ(first, 3u);
  // Left context in the high byte, right in the low byte. The left one changes slowest: 0x0204 is
  // phone 2 before and phone 4 after.
  const uint16_t ctx[6] = {0x0204, 0x0205, 0x0206, 0x0304, 0x0305, 0x0306};
  for (uint32_t k = 0; k < 6; ++k) {
    const YatNetNode& n = b.nodes[first + k];
    EXPECT_EQ(n.context, ctx[k]) << k;
    EXPECT_EQ(n.model, T().Model(10, ctx[k] >> 8, ctx[k] & 0xFF)) << k;
    EXPECT_EQ(n.number, first + k);
    EXPECT_EQ(n.unit, g.centre);
    EXPECT_EQ(n.penalty, 77);
    EXPECT_EQ(b.nodeItem[first + k], g.centre);
  }
  // Phone 3's node reaches the three nodes of left context 3, costs added
  // through the connector (3 + 4).
  const uint32_t three = b.items[g.before[1]].firstNode;
  // With three right contexts, the second left context starts at offset 1 x 3, which gives nodes
  // first + 3 to first + 5.
  EXPECT_EQ(TargetsOf(b, three), (std::vector<uint32_t>{first + 3, first + 4, first + 5}));
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(b.arcs[b.nodes[three].firstArc + k].cost, 7);
  // Node (2, 5) reaches only phone 5, at 1 + 10.
  EXPECT_EQ(TargetsOf(b, first + 1), std::vector<uint32_t>{b.items[g.after[1]].firstNode});
  EXPECT_EQ(b.arcs[b.nodes[first + 1].firstArc].cost, 11);
}

// Every phone -> phone arc agrees in context, and every context pair that
// agrees has its arc (through the walk's targets), on a graph with loops
// back through connectors (a one-phone word that repeats, a word repeated
// from its end).
TEST(YatNetBuild, PhoneArcsAgreeInContext) {
  GraphMaker m;
  // Code 12 appears in records 0 and 2, so nodes have to be told apart by record and not by code
  // alone.
  const uint32_t p[5] = {m.Phone(12), m.Phone(13), m.Phone(12), m.Phone(40), m.Phone(2)};
  const uint32_t s0 = m.Silence(), s1 = m.Silence(4);
  const uint32_t q = m.Pause(4, 50);
  const uint32_t in = m.Connector(), out = m.Connector(), a = m.Connector(), b = m.Connector(),
                 c = m.Connector();
  // in -> s0 | a ; a -> 12 13 12 -> b ; b -> a (repeat, 80) | 40 | c ;
  // 40 -> 2 -> c ; c -> s1 | q | out ; s1 -> s1 | out ; q -> out.
  m.Edge(in, s0), m.Edge(in, a), m.Edge(s0, a);
  m.Edge(a, p[0]), m.Edge(p[0], p[1]), m.Edge(p[1], p[2]), m.Edge(p[2], b);
  m.Edge(b, a, 80), m.Edge(b, p[3], 5), m.Edge(b, c);
  m.Edge(p[3], p[4]), m.Edge(p[4], c);
  m.Edge(c, s1), m.Edge(c, q), m.Edge(c, out), m.Edge(s1, s1), m.Edge(s1, out), m.Edge(q, out);
  const Built r = Build(m, in, out, T());
  ASSERT_EQ(r.rc, qvORVU_OK);
  uint32_t phoneArcs = 0;
  for (const YatNetArc& arc : r.arcs) {
    const YatNetNode& s = r.nodes[arc.source];
    const YatNetNode& t = r.nodes[arc.target];
    // Not both ends need to be phones, so the checks split into three cases: phone to phone must
    // match both ways, and a phone next to anything else must carry 0 on that side.
    const bool sp = s.context != 0xFFFF, tp = t.context != 0xFFFF;
    if (sp && tp) {
      ++phoneArcs;
      EXPECT_EQ(s.context & 0xFF, t.phone) << arc.source << "->" << arc.target;
      EXPECT_EQ(t.context >> 8, s.phone) << arc.source << "->" << arc.target;
    } else if (sp) {
      EXPECT_EQ(s.context & 0xFF, 0u) << arc.source << "->" << arc.target;
    } else if (tp) {
      EXPECT_EQ(t.context >> 8, 0u) << arc.source << "->" << arc.target;
    }
  }
  // Guards against a network without phone arcs, for which the checks in the loop would pass
  // without having tested anything.
  EXPECT_GT(phoneArcs, 0u);
  // Phone 12 (record 2) follows 13 and precedes b's targets: 12 (repeat
  // through a), 40 and the silence/pause/exit (0): right contexts 12, 40, 0.
  const uint32_t f = r.items[p[2]].firstNode;
  EXPECT_EQ(r.nodes[f].context, (13 << 8) | 12);
  EXPECT_EQ(r.nodes[f + 1].context, (13 << 8) | 40);
  EXPECT_EQ(r.nodes[f + 2].context, (13 << 8) | 0);
  // Node (13, 12) of record 2 goes back to record 0's node (12, 13) through
  // b -> a at 80.
  const std::vector<uint32_t> back = TargetsOf(r, f);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(r.nodes[back[0]].unit, 0u);
  EXPECT_EQ(r.nodes[back[0]].context, (12 << 8) | 13);
  // The repeat edge b to a costs 80 and the edge from a to record 0 nothing, so the arc carries
  // 80.
  EXPECT_EQ(r.arcs[r.nodes[f].firstArc].cost, 80);
  // The silence that repeats keeps its arc to itself.
  const uint32_t sn = r.items[s1].firstNode;
  // The targets follow the order of the Edge calls: first the silence itself, then the exit, which
  // is the last node.
  EXPECT_EQ(TargetsOf(r, sn), (std::vector<uint32_t>{sn, static_cast<uint32_t>(r.nodes.size() - 1)}));
}

TEST(YatNetBuild, SpecialCodesIgnoreTheirContexts) {
  struct Case {
    uint16_t code;
    int16_t model;
  } cases[] = {{0, 0}, {1, 1}, {50, 2}, {51, -1}, {52, 4}};
  for (const Case& c : cases) {
    // Between the special codes 0 and 52, without a table: none is read.
    for (bool speech : {false, true}) {
      GraphMaker m;
      // Without a table, both neighbours must be special codes as well, because a speech neighbour
      // would need a lookup of its own.
      const uint16_t lc = speech ? 9 : 0, rc = speech ? 11 : 52;
      const uint32_t l = m.Phone(lc), p = m.Phone(c.code), r = m.Phone(rc);
      const uint32_t in = m.Connector(), out = m.Connector();
      m.Edge(in, l), m.Edge(l, p), m.Edge(p, r), m.Edge(r, out);
      // The entries are cleared but the struct is still passed, so this covers a table without
      // data; the null table pointer is tested at the end.
      Table none;
      none.table.entries = nullptr;
      const Built b = Build(m, in, out, speech ? T() : none);
      // Between speech phones 51 and 52 are contexts outside the table:
      // the neighbours' lookups are refused.
      if (speech && c.code > 50) {
        // Code 50 gets past this point, since it counts as 0 in a context. Codes 51 and 52 have no
        // place among the 51 context values, so phone 9 cannot be looked up with one of them on
        // its right.
        EXPECT_EQ(b.rc, qvORVU_ERR_ARGUMENT) << c.code;
        continue;
      }
      ASSERT_EQ(b.rc, qvORVU_OK) << c.code;
      const YatNetNode& n = b.nodes[b.items[p].firstNode];
      // The context keeps the neighbours' codes as they are, 52 included, although the model of a
      // special code does not depend on them.
      EXPECT_EQ(n.context, (lc << 8) | rc) << c.code;
      EXPECT_EQ(n.model, c.model) << c.code;
    }
  }
  // A speech phone needs the table; without it the build is refused.
  GraphMaker m;
  const uint32_t p = m.Phone(9), in = m.Connector(), out = m.Connector();
  m.Edge(in, p), m.Edge(p, out);
  YatItemGraph g = m.Finish(in, out);
  std::vector<uint64_t> scratch(YatNetBuildScratchBytes(g) / 8 + 1);
  // This network needs 3 nodes and 2 arcs, 36 + 96 + 24 = 156 bytes. The buffers are far larger,
  // so size cannot be the reason for the refusal.
  std::vector<uint8_t> net(4096, 0xEE);
  std::vector<uint32_t> side(16);
  EXPECT_EQ(YatNetBuild(&g, 50, nullptr, scratch.data(), scratch.size() * 8, net.data(), 4096, side.data(), 16,
                        nullptr),
            qvORVU_ERR_ARGUMENT);
  // The refusal has to come before the first write to the network.
  EXPECT_TRUE(std::all_of(net.begin(), net.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST(YatNetBuild, BackgroundPhoneGivesTheHeaderAndPauseModel) {
  // The background phone must be one of the special codes. 7 is a speech phone and 53 lies past
  // the last code, so both are refused.
  struct Case {
    uint16_t phone;
    OrvuCode rc;
    uint16_t model;
  } cases[] = {{50, qvORVU_OK, 2}, {52, qvORVU_OK, 4}, {0, qvORVU_OK, 0},           {1, qvORVU_OK, 1},
               {51, qvORVU_OK, 0xFFFF}, {7, qvORVU_ERR_ARGUMENT, 0}, {53, qvORVU_ERR_ARGUMENT, 0}};
  for (const Case& c : cases) {
    GraphMaker m;
    const uint32_t p = m.Phone(9);
    const uint32_t q = m.Pause(0);
    const uint32_t in = m.Connector(), out = m.Connector();
    m.Edge(in, q), m.Edge(q, p), m.Edge(p, out);
    const Built b = Build(m, in, out, T(), c.phone);
    // Stops the test on a wrong code, since a refused build has no header to read.
    ASSERT_EQ(b.rc, c.rc) << c.phone;
    if (c.rc != qvORVU_OK) continue;
    YatNetHeader h;
    ASSERT_TRUE(YatNetReadHeader(b.net.data(), b.counts.bytes, &h));
    EXPECT_EQ(h.backgroundPhone, c.phone);
    EXPECT_EQ(h.backgroundModel, c.model);
    // Phone 51 has no model. The node holds that as -1 and the header as 0xFFFF, so the node's
    // value is cast to compare the two.
    EXPECT_EQ(static_cast<uint16_t>(b.nodes[b.items[q].firstNode].model), c.model);
  }
}

TEST(YatNetBuild, BothSuccessorsMarkTheWholeItem) {
  // Phone 7 (record 2) after phones 3 and 4, before phone 9 and a silence
  // and pause of its own group: its nodes (l, 9) have no such arcs but get
  // the marks of the nodes (l, 0). The silence of another group is not
  // taken.
  GraphMaker m;
  const uint32_t a = m.Phone(3), b = m.Phone(4), p = m.Phone(7), n9 = m.Phone(9);
  const uint32_t other = m.Silence(99), s = m.Silence(p), q = m.Pause(p, 10);
  const uint32_t in = m.Connector(), out = m.Connector(), c = m.Connector();
  m.Edge(in, a), m.Edge(in, b), m.Edge(a, p), m.Edge(b, p);
  // The silence of the other group comes first among the successors. A builder that took the first
  // silence it met, without comparing groups, would mark the wrong one.
  m.Edge(p, c), m.Edge(c, n9), m.Edge(c, other), m.Edge(c, q), m.Edge(c, s);
  m.Edge(n9, out), m.Edge(other, out), m.Edge(s, out), m.Edge(q, out);
  const Built r = Build(m, in, out, T());
  ASSERT_EQ(r.rc, qvORVU_OK);
  const uint32_t f = r.items[p].firstNode;
  const uint32_t qn = r.items[q].firstNode, sn = r.items[s].firstNode;
  ASSERT_EQ(r.nodes[f].context, (3 << 8) | 9);
  ASSERT_EQ(r.nodes[f + 1].context, (3 << 8) | 0);
  // Two left contexts (3, 4) and two right contexts (9, 0) give four nodes. The two with right
  // context 9 carry the marks too, although they have no arc to the pause or the silence.
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r.nodes[f + k].pauseNext, qn) << k;
    EXPECT_EQ(r.nodes[f + k].silenceNext, sn) << k;
  }
  // Phone 9 reaches neither; phones 3 and 4 only phone 7.
  for (uint32_t item : {a, b, n9}) {
    EXPECT_EQ(r.nodes[r.items[item].firstNode].pauseNext, 0xFFFFu);
    EXPECT_EQ(r.nodes[r.items[item].firstNode].silenceNext, 0xFFFFu);
  }
}

TEST(YatNetBuild, ConnectorCyclesEnd) {
  GraphMaker m;
  const uint32_t p = m.Phone(9);
  const uint32_t in = m.Connector(), out = m.Connector(), a = m.Connector(), b = m.Connector();
  m.Edge(in, a), m.Edge(a, b, 1), m.Edge(b, a, 1), m.Edge(b, p, 2), m.Edge(p, out);
  const Built r = Build(m, in, out, T());
  ASSERT_EQ(r.rc, qvORVU_OK);
  EXPECT_EQ(TargetsOf(r, 0), std::vector<uint32_t>{1});
  // The cost is that of the direct way, 0 + 1 + 2. Going round the a to b cycle once more would
  // give 5, and the single target above shows that no such second arc is made.
  EXPECT_EQ(r.arcs[0].cost, 3);
}

TEST(YatNetBuild, SizeChecks) {
  SixContexts g;
  YatItemGraph graph = g.m.Finish(g.in, g.out);
  std::vector<uint64_t> scratch(YatNetBuildScratchBytes(graph) / 8 + 1);
  const uint64_t sb = scratch.size() * 8;
  YatNetCounts c;
  ASSERT_EQ(YatNetBuildCount(graph, scratch.data(), sb, &c), qvORVU_OK);
  // Nodes: entry, 2, 3, six, 4, 5, 6, two silences, exit.
  EXPECT_EQ(c.nodeCount, 15u);
  // A header of 36 bytes, 32 for each node and 12 for each arc. The 19 arcs here make 36 + 480 +
  // 228 = 744 bytes.
  EXPECT_EQ(c.bytes, 36u + 32 * c.nodeCount + 12 * c.arcCount);
  // The 64 extra bytes act as a guard zone: they keep their pattern if the builder stays within
  // the size it is given.
  std::vector<uint8_t> net(c.bytes + 64, 0x5A);
  std::vector<uint32_t> side(c.nodeCount, 7);
  // One byte short, one side entry short, scratch short: refused, nothing written.
  EXPECT_EQ(YatNetBuild(&graph, 50, &T().table, scratch.data(), sb, net.data(), c.bytes - 1, side.data(),
                        c.nodeCount, nullptr),
            qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatNetBuild(&graph, 50, &T().table, scratch.data(), sb, net.data(), c.bytes, side.data(),
                        c.nodeCount - 1, nullptr),
            qvORVU_ERR_ARGUMENT);
  // Scratch is cut by eight bytes, one whole 64-bit word, while the real buffer stays large
  // enough.
  EXPECT_EQ(YatNetBuild(&graph, 50, &T().table, scratch.data(), YatNetBuildScratchBytes(graph) - 8, net.data(),
                        c.bytes, side.data(), c.nodeCount, nullptr),
            qvORVU_ERR_ARGUMENT);
  EXPECT_TRUE(std::all_of(net.begin(), net.end(), [](uint8_t v) { return v == 0x5A; }));
  // The side table must survive the refusals too, so all sizes have to be checked before either
  // output is written.
  EXPECT_TRUE(std::all_of(side.begin(), side.end(), [](uint32_t v) { return v == 7; }));
  // The exact size is enough, and nothing past it is written.
  EXPECT_EQ(YatNetBuild(&graph, 50, &T().table, scratch.data(), sb, net.data(), c.bytes, side.data(), c.nodeCount,
                        nullptr),
            qvORVU_OK);
  EXPECT_TRUE(std::all_of(net.begin() + c.bytes, net.end(), [](uint8_t v) { return v == 0x5A; }));

  // 65535 nodes are built; 65536 are refused. Entry and exit plus silence items.
  for (uint32_t silences : {65533u, 65534u}) {
    GraphMaker m;
    for (uint32_t k = 0; k < silences; ++k) m.Silence();
    const uint32_t in = m.Connector(), out = m.Connector();
    // Item 0 is the first silence. The remaining silences have no edges, but they still count as
    // nodes.
    m.Edge(in, 0), m.Edge(0, out);
    YatItemGraph big = m.Finish(in, out);
    std::vector<uint64_t> s(YatNetBuildScratchBytes(big) / 8 + 1);
    YatNetCounts bc;
    const OrvuCode rc = YatNetBuildCount(big, s.data(), s.size() * 8, &bc);
    if (silences == 65533u) {
      ASSERT_EQ(rc, qvORVU_OK);
      EXPECT_EQ(bc.nodeCount, 65535u);
      std::vector<uint8_t> bn(bc.bytes);
      std::vector<uint32_t> bs(bc.nodeCount);
      // No triphone table is given. None is needed, because the graph has no phones.
      ASSERT_EQ(YatNetBuild(&big, 50, nullptr, s.data(), s.size() * 8, bn.data(), bc.bytes, bs.data(), bc.nodeCount,
                            nullptr),
                qvORVU_OK);
      YatNetHeader h;
      ASSERT_EQ(YatNetValidate(bn.data(), bc.bytes, YatNetLimits{5, 0}, &h), qvORVU_OK);
      // The highest node number is 65534, which keeps it apart from 0xFFFF, the value the pause
      // and silence marks use for no node.
      EXPECT_EQ(h.exitNode, 65534u);
    } else {
      EXPECT_EQ(rc, qvORVU_ERR_ARGUMENT);
    }
  }
}

TEST(YatNetBuild, NodeOfMoreThan65535ArcsIsRefused) {
  // The entry reaches each of t silences through each of k connectors:
  // k x t arcs, which a node's u16 arc count holds only up to 65535.
  for (uint32_t t : {255u, 258u}) {
    GraphMaker m;
    for (uint32_t j = 0; j < t; ++j) m.Silence();
    const uint32_t in = m.Connector(), out = m.Connector();
    for (uint32_t i = 0; i < 257; ++i) {
      const uint32_t c = m.Connector();
      m.Edge(in, c);
      // The silences were added first, so j is the item number of silence j.
      for (uint32_t j = 0; j < t; ++j) m.Edge(c, j);
    }
    YatItemGraph g = m.Finish(in, out);
    std::vector<uint64_t> scratch(YatNetBuildScratchBytes(g) / 8 + 1);
    YatNetCounts c;
    const OrvuCode rc = YatNetBuildCount(g, scratch.data(), scratch.size() * 8, &c);
    if (t == 255u) {  // 65535 arcs
      ASSERT_EQ(rc, qvORVU_OK);
      EXPECT_EQ(c.arcCount, 65535u);
    } else {
      EXPECT_EQ(rc, qvORVU_ERR_ARGUMENT);
    }
  }
}

TEST(YatNetBuild, MalformedGraphsAreRefused) {
  struct Case {
    const char* what;
    // Edits the graph's fields or its items. Item 0 is the phone in this graph, so naming it as
    // the entry breaks the rule that the entry is a connector.
    void (*edit)(YatItemGraph& g, std::vector<YatItem>& items);
  } cases[] = {
      {"entry not a connector", [](YatItemGraph& g, std::vector<YatItem>&) { g.entryItem = 0; }},
      {"exit beyond the items", [](YatItemGraph& g, std::vector<YatItem>&) { g.exitItem = g.itemCount; }},
      {"entry equal to exit", [](YatItemGraph& g, std::vector<YatItem>&) { g.exitItem = g.entryItem; }},
      {"edge run beyond the edges", [](YatItemGraph&, std::vector<YatItem>& it) { it[0].outCount = 9; }},
      {"incoming run beyond", [](YatItemGraph& g, std::vector<YatItem>& it) { it[0].in = g.edgeCount; }},
      {"phone code 53", [](YatItemGraph&, std::vector<YatItem>& it) { it[0].phone = 53; }},
      {"phone table beyond the items", [](YatItemGraph& g, std::vector<YatItem>&) { g.phoneCount = g.itemCount; }},
  };
  for (const Case& c : cases) {
    GraphMaker m;
    const uint32_t p = m.Phone(9), s = m.Silence(), in = m.Connector(), out = m.Connector();
    m.Edge(in, s), m.Edge(s, p), m.Edge(p, out);
    YatItemGraph g = m.Finish(in, out);
    // The graph is pointed at a copy of the items before the edit, so changes through the vector
    // are what the builder sees.
    std::vector<YatItem> items(g.items, g.items + g.itemCount);
    g.items = items.data();
    c.edit(g, items);
    // The size is asked for after the edit, so this call has to cope with the malformed graph as
    // well.
    std::vector<uint64_t> scratch(YatNetBuildScratchBytes(g) / 8 + 1);
    YatNetCounts counts;
    // The count alone must find the fault; no case gets as far as building.
    EXPECT_EQ(YatNetBuildCount(g, scratch.data(), scratch.size() * 8, &counts), qvORVU_ERR_ARGUMENT) << c.what;
  }
}

// A read text compiled by the compiler's kind-1 callback set, then built.
struct Compiled {
  // The buffers stay in the struct beside the graph, because the tests go on reading the graph's
  // items after Compile has returned.
  std::vector<uint8_t> part;
  std::vector<uint64_t> work, scratch;
  YatItemGraph g;
  std::vector<uint8_t> net;
  std::vector<uint32_t> side;
  YatNetHeader h;
  std::vector<YatNetNode> nodes;
  std::vector<YatNetArc> arcs;
};

using Text = std::vector<std::vector<std::vector<uint16_t>>>;  // sentences of words of phones

// Writes a grammar part holding just the tables the compiler needs, compiles it to an item graph
// and builds the network from that. The assertions need a void function and end just this one, so
// a caller must check HasFatalFailure() before using the result.
void Compile(const Text& text, uint32_t kind, const void* options, Compiled* c) {
  std::vector<std::vector<uint16_t>> words;
  for (const auto& sentence : text) words.insert(words.end(), sentence.begin(), sentence.end());
  uint32_t phones = 0;
  for (const auto& w : words) phones += static_cast<uint32_t>(w.size());
  const uint32_t nw = static_cast<uint32_t>(words.size());
  const uint32_t ns = static_cast<uint32_t>(text.size());
  // Sentence records take 20 bytes, word records 24 and phone records 28, one table after the
  // other. One sentence of two words with three phones gives offsets 400, 420 and 468 and a part
  // of 552 bytes.
  const uint32_t sOff = 400, wOff = sOff + 20 * ns, pOff = wOff + 24 * nw;
  std::vector<uint8_t>& part = c->part;
  part.assign(pOff + 28 * phones, 0);
  auto put16 = [&](size_t at, uint32_t v) { part[at] = v & 0xFF, part[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  // Each table is described by its offset followed by its length in bytes, not by a record count.
  put32(324, sOff), put32(328, 20 * ns), put32(332, wOff), put32(336, 24 * nw), put32(348, pOff),
      put32(352, 28 * phones);
  std::vector<uint32_t> sentenceOf, position;
  for (uint32_t si = 0, w = 0; si < ns; ++si) {
    // w has not moved yet, so it is the sentence's first word. The inner loop then steps it
    // through the sentence while noting each word's sentence and position.
    put16(sOff + 20 * si, w), put16(sOff + 20 * si + 2, static_cast<uint32_t>(text[si].size()));
    for (uint32_t k = 0; k < text[si].size(); ++k, ++w) sentenceOf.push_back(si), position.push_back(k);
  }
  uint32_t p = 0;
  for (uint32_t w = 0; w < nw; ++w) {
    // p is the running phone number and here equals the word's first phone. It must run on across
    // words, because the records refer to phones by number within the whole part.
    put16(wOff + 24 * w, p), put16(wOff + 24 * w + 2, static_cast<uint32_t>(words[w].size())),
        put16(wOff + 24 * w + 4, sentenceOf[w]), put16(wOff + 24 * w + 6, position[w]);
    for (uint32_t k = 0; k < words[w].size(); ++k, ++p) {
      put16(pOff + 28 * p + 4, w), put16(pOff + 28 * p + 6, k), put16(pOff + 28 * p + 8, words[w][k]);
    }
  }
  YatGrammarTables tables;
  ASSERT_EQ(YatGrammarTablesOpen(part.data(), static_cast<uint32_t>(part.size()), &tables), qvORVU_OK);
  YatNetCallbacks cb;
  ASSERT_TRUE(YatNetCallbacksForKind(kind, &cb));
  // 131072 words of eight bytes, one megabyte, a fixed size that the small texts here do not need
  // in full.
  c->work.assign(1 << 17, 0);
  ASSERT_EQ(YatBuildItemGraph(&c->g, cb, tables, options, c->work.data(),
                              static_cast<uint32_t>(c->work.size() * 8)),
            qvORVU_OK);
  c->scratch.assign(YatNetBuildScratchBytes(c->g) / 8 + 1, 0);
  const uint64_t sb = c->scratch.size() * 8;
  YatNetCounts n;
  ASSERT_EQ(YatNetBuildCount(c->g, c->scratch.data(), sb, &n), qvORVU_OK);
  c->net.assign(n.bytes, 0);
  c->side.assign(n.nodeCount, 0);
  ASSERT_EQ(YatNetBuild(&c->g, 50, &T().table, c->scratch.data(), sb, c->net.data(), n.bytes, c->side.data(),
                        n.nodeCount, nullptr),
            qvORVU_OK);
  // The phone total is passed as the limit because phone nodes carry their record number as unit.
  ASSERT_EQ(YatNetValidate(c->net.data(), n.bytes, YatNetLimits{30000, phones}, &c->h), qvORVU_OK);
  c->nodes.resize(c->h.nodeCount);
  for (uint32_t i = 0; i < c->h.nodeCount; ++i) ASSERT_TRUE(YatNetReadNode(c->net.data(), n.bytes, i, &c->nodes[i]));
  c->arcs.resize(c->h.arcCount);
  for (uint32_t j = 0; j < c->h.arcCount; ++j)
    ASSERT_TRUE(YatNetReadArc(c->net.data(), n.bytes, c->h.nodeCount, j, &c->arcs[j]));
}

// The header names background phone 50 and its model 2, the pause nodes
// use model 2, and the phone arcs agree in context.
TEST(YatNetBuild, CompiledTextHeader) {
  Compiled c;
  const YatKind1Options options;
  Compile({{{7, 12}, {30}}}, 1, &options, &c);
  // A failed assertion inside Compile does not stop this test by itself, and the result would be
  // incomplete.
  if (HasFatalFailure()) return;
  EXPECT_EQ(c.h.backgroundPhone, 50u);
  EXPECT_EQ(c.h.backgroundModel, 2u);
  EXPECT_EQ(c.h.entryNode, 0u);
  EXPECT_EQ(c.h.exitNode, c.h.nodeCount - 1);
  uint32_t pauses = 0, phones = 0;
  for (uint32_t i = 0; i < c.h.nodeCount; ++i) {
    const YatNetNode& n = c.nodes[i];
    // Entry and exit have no item, so the marker must be ruled out before the side table's value
    // is used as an index.
    if (c.side[i] != kYatNetNoItem && c.g.items[c.side[i]].kind == kYatItemPause) {
      ++pauses;
      EXPECT_EQ(n.phone, 50u) << i;
      EXPECT_EQ(n.model, 2) << i;
    }
    if (n.context != 0xFFFF) {
      ++phones;
      EXPECT_EQ(n.model, T().Model(n.phone, n.context >> 8, n.context & 0xFF)) << i;
    }
  }
  // Kind 1 has 2n + 1 pause items; every phone has at least one node.
  EXPECT_EQ(pauses, 5u);
  EXPECT_GE(phones, 3u);
  for (uint32_t j = 0; j < c.h.arcCount; ++j) {
    const YatNetNode& s = c.nodes[c.arcs[j].source];
    const YatNetNode& t = c.nodes[c.arcs[j].target];
    if (s.context != 0xFFFF) {
      EXPECT_EQ(s.context & 0xFF, t.context != 0xFFFF ? t.phone : 0u) << j;
    }
    if (t.context != 0xFFFF) {
      EXPECT_EQ(t.context >> 8, s.context != 0xFFFF ? s.phone : 0u) << j;
    }
  }
}

// A one-phone word is its own left and right context (the word may be
// repeated), so its phone gets the four nodes of {0, 7} x {0, 7}, left
// context outer; each node (x, 7) reaches the nodes (7, y) at the repeat
// cost of 80 nats, and the entry the nodes (0, y) free.
TEST(YatNetBuild, OnePhoneWord) {
  Compiled c;
  const YatKind1Options options;
  Compile({{{7}}}, 1, &options, &c);
  if (HasFatalFailure()) return;
  // The word's phone nodes, picked out by their context since the other nodes hold 0xFFFF there.
  std::vector<uint32_t> mine;
  for (uint32_t i = 0; i < c.h.nodeCount; ++i) {
    if (c.nodes[i].context != 0xFFFF) mine.push_back(i);
  }
  ASSERT_EQ(mine.size(), 4u);
  std::set<uint16_t> ctx;
  for (uint32_t k = 0; k < 4; ++k) {
    // The nodes of one phone must be numbered without a gap, which is what lets firstNode stand
    // for the whole group.
    EXPECT_EQ(mine[k], mine[0] + k);
    EXPECT_EQ(c.nodes[mine[k]].unit, 0u);
    ctx.insert(c.nodes[mine[k]].context);
  }
  EXPECT_EQ(ctx, (std::set<uint16_t>{0x0000, 0x0007, 0x0700, 0x0707}));
  // The set above ignores order. These two lines add that nodes with the same left context are
  // neighbours, without fixing which left context comes first.
  EXPECT_EQ(c.nodes[mine[0]].context >> 8, c.nodes[mine[1]].context >> 8);
  EXPECT_EQ(c.nodes[mine[2]].context >> 8, c.nodes[mine[3]].context >> 8);
  for (uint32_t src : mine) {
    // Collects the arcs that lead to phones; arcs to pauses, silences or the exit are left out.
    std::map<uint32_t, int32_t> phoneTargets;
    for (uint32_t k = 0; k < c.nodes[src].arcCount; ++k) {
      const YatNetArc& a = c.arcs[c.nodes[src].firstArc + k];
      if (c.nodes[a.target].context != 0xFFFF) phoneTargets[a.target] = a.cost;
    }
    if ((c.nodes[src].context & 0xFF) == 7) {
      // The two targets are (7, 0) and (7, 7): the repeated phone has 7 on its left and may again
      // end or repeat.
      ASSERT_EQ(phoneTargets.size(), 2u) << src;
      for (const auto& kv : phoneTargets) {
        EXPECT_EQ(c.nodes[kv.first].context >> 8, 7u);
        // 80 nats are 655360, so one nat is 8192 cost units.
        EXPECT_EQ(kv.second, 655360);
      }
    } else {
      // A node whose right context is 0 expects no phone next, so it must not have the repeat arc.
      EXPECT_TRUE(phoneTargets.empty()) << src;
    }
  }
  std::map<uint32_t, int32_t> fromEntry;
  for (uint32_t k = 0; k < c.nodes[0].arcCount; ++k) fromEntry[c.arcs[c.nodes[0].firstArc + k].target] =
      c.arcs[c.nodes[0].firstArc + k].cost;
  uint32_t reached = 0;
  for (uint32_t n : mine) {
    if (c.nodes[n].context >> 8 != 0) continue;
    // The presence check has to come first: indexing the map with a missing node would insert a
    // cost of 0 and let the next line pass.
    ASSERT_EQ(fromEntry.count(n), 1u) << n;
    EXPECT_EQ(fromEntry[n], 0);
    ++reached;
  }
  EXPECT_EQ(reached, 2u);
}

// The nodes and arcs of compiled texts of every grammar kind, against a
// plain recursive reading of the node and arc rules written here: contexts
// in the order found, nodes left context first, arcs by walking the edges
// and every connector on the way (no marks), costs added.
struct Reference {
  // Held by reference, so the graph must outlive this object.
  const YatItemGraph& g;
  // Filled for phones by Number(); Arcs() reads them, so Number() has to run first.
  std::vector<std::vector<uint16_t>> left, right;  // per item
  std::vector<uint32_t> first;                      // per item
  uint32_t nodeCount = 0;
  // Set when a walk goes deeper than there are items, which can happen only on a cycle of
  // connectors. The walk is cut off there and its lists are incomplete, so the test gives up on
  // the comparison.
  bool loops = false;

  explicit Reference(const YatItemGraph& graph) : g(graph), left(g.itemCount), right(g.itemCount), first(g.itemCount) {}
  bool IsPhone(uint32_t i) const { return i >= g.phoneFirst && i < g.phoneFirst + g.phoneCount; }
  bool IsConnector(uint32_t i) const { return g.items[i].kind == kYatItemConnector; }
  // Collects the codes of the nearest non-connector neighbours, backward through the incoming
  // edges or forward through the outgoing ones. Connectors on the way are looked through by
  // recursion. Silences, pauses and the end of the graph give code 0.
  void Contexts(uint32_t item, bool back, std::vector<uint16_t>* out, uint32_t depth) {
    if (depth > g.itemCount) {
      loops = true;
      return;
    }
    const YatItem& it = g.items[item];
    const uint32_t n = back ? it.inCount : it.outCount;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t o = back ? g.edges[g.inEdges[it.in + k]].source : g.edges[it.out + k].target;
      uint16_t code = 0;
      // The entry, walking back, and the exit, walking forward, are connectors too, but they end
      // the walk and count as 0.
      if (IsConnector(o) && o != (back ? g.entryItem : g.exitItem)) {
        Contexts(o, back, out, depth + 1);
        continue;
      }
      if (IsPhone(o)) code = g.items[o].phone;
      // A code is kept once, at the place where it was first found. The position in this list
      // later decides the node number.
      if (std::find(out->begin(), out->end(), code) == out->end()) out->push_back(code);
    }
  }
  // Gives out node numbers in the builder's order: 0 for the entry, the phones with one node for
  // each pair of contexts, then silences and pauses. A phone with left contexts {0, 7} and right
  // contexts {0, 7} takes four numbers.
  void Number() {
    uint32_t node = 1;
    for (uint32_t i = g.phoneFirst; i < g.phoneFirst + g.phoneCount; ++i) {
      Contexts(i, true, &left[i], 0);
      Contexts(i, false, &right[i], 0);
      first[i] = node;
      node += static_cast<uint32_t>(left[i].size() * right[i].size());
    }
    for (uint32_t i = g.silenceFirst; i < g.silenceFirst + g.silenceCount; ++i) first[i] = node++;
    for (uint32_t i = g.pauseFirst; i < g.pauseFirst + g.pauseCount; ++i) first[i] = node++;
    // The extra one is the exit, which therefore gets number nodeCount - 1.
    nodeCount = node + 1;
  }
  // Arcs of a node of `item`; phone nodes pass their centre and right context.
  void Arcs(uint32_t item, int64_t cost, bool phone, uint16_t centre, uint16_t r, uint32_t source,
            std::vector<std::tuple<uint32_t, uint32_t, int32_t>>* out, uint32_t depth) {
    // Walks the edges of the item and appends one arc for each node reached, passing through
    // connectors with the cost so far. Unlike the builder this keeps no marks on visited
    // connectors, so the depth limit is what ends a cycle.
    if (depth > g.itemCount) {
      loops = true;
      return;
    }
    const YatItem& it = g.items[item];
    for (uint32_t k = 0; k < it.outCount; ++k) {
      const YatEdge& e = g.edges[it.out + k];
      const int64_t c = cost + e.cost;
      const uint32_t t = e.target;
      if (IsConnector(t) && t != g.exitItem) {
        Arcs(t, c, phone, centre, r, source, out, depth + 1);
      } else if (IsPhone(t)) {
        // A phone node leads on only to the phone its right context names.
        if (phone && g.items[t].phone != r) continue;
        // The target's left context must be the source's own code, or 0 when the source is not a
        // phone.
        const uint16_t want = phone ? centre : 0;
        for (uint32_t l = 0; l < left[t].size(); ++l) {
          if (left[t][l] != want) continue;
          // The target has one node for each of its right contexts, and the source reaches them
          // all. With left index 1 and three right contexts, these are first + 3 to first + 5.
          for (uint32_t k2 = 0; k2 < right[t].size(); ++k2)
            out->push_back({source, first[t] + l * static_cast<uint32_t>(right[t].size()) + k2,
                            static_cast<int32_t>(c)});
        }
      } else if (!phone || r == 0) {
        // Silences, pauses and the exit count as code 0, so a phone node reaches them only with
        // right context 0.
        out->push_back({source, t == g.exitItem ? nodeCount - 1 : first[t], static_cast<int32_t>(c)});
      }
    }
  }
  // Lists the arcs source by source in ascending node number. The order matters, because the test
  // compares the list with the network's arcs position by position.
  std::vector<std::tuple<uint32_t, uint32_t, int32_t>> AllArcs() {
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> out;
    Arcs(g.entryItem, 0, false, 0, 0, 0, &out, 0);
    for (uint32_t i = g.phoneFirst; i < g.phoneFirst + g.phoneCount; ++i) {
      uint32_t node = first[i];
      for (uint16_t l : left[i]) {
        // The left context does not affect the outgoing arcs, so nodes that differ in it alone get
        // the same targets. The loop over it just moves the node number on.
        for (uint16_t r : right[i]) Arcs(i, 0, true, g.items[i].phone, r, node++, &out, 0);
        (void)l;
      }
    }
    for (uint32_t i = g.silenceFirst; i < g.silenceFirst + g.silenceCount; ++i) Arcs(i, 0, false, 0, 0, first[i], &out, 0);
    for (uint32_t i = g.pauseFirst; i < g.pauseFirst + g.pauseCount; ++i) Arcs(i, 0, false, 0, 0, first[i], &out, 0);
    return out;
  }
};

TEST(YatNetBuild, CompiledTextsMatchTheReference) {
  YatKind0Options k0;
  k0.maxForward = 1, k0.maxBackward = 2, k0.sentenceEnds = 1, k0.backgroundPhone = 52, k0.phonePenalty = 16384;
  k0.forwardCost = 901120, k0.backwardCost = 819200, k0.sentenceExitCost = 901120;
  const YatKind1Options k1;
  struct Case {
    uint32_t kind;
    // Untyped because each kind has its own options type; kinds 3 and 4 are compiled without any.
    const void* options;
    Text text;
  } cases[] = {
      {1, &k1, {{{7}}}},
      {1, &k1, {{{7, 12}, {30}, {12, 7, 7}}}},
      {1, &k1, {{{9}, {9}}}},
      {0, &k0, {{{7, 12}, {30}}, {{12}, {5, 6}}, {{8}}}},
      {3, nullptr, {{{7, 12}, {30}}, {{12}}}},
      {4, nullptr, {{{7}, {30, 31}}, {{12, 13}}}},
  };
  for (const Case& k : cases) {
    Compiled c;
    Compile(k.text, k.kind, k.options, &c);
    if (HasFatalFailure()) return;
    Reference ref(c.g);
    ref.Number();
    const auto want = ref.AllArcs();
    // Checked first, because a walk that was cut off would make the comparisons below meaningless.
    // The node count follows as an assertion, since the loops index nodes by the reference's
    // numbers.
    ASSERT_FALSE(ref.loops) << "kind " << k.kind;
    ASSERT_EQ(c.h.nodeCount, ref.nodeCount) << "kind " << k.kind;
    for (uint32_t i = c.g.phoneFirst; i < c.g.phoneFirst + c.g.phoneCount; ++i) {
      uint32_t node = ref.first[i];
      for (uint16_t l : ref.left[i]) {
        for (uint16_t r : ref.right[i]) {
          // Checks node by node that the builder found the contexts in the same order, not just
          // the same set.
          EXPECT_EQ(c.nodes[node].context, (l << 8) | r) << "kind " << k.kind << " node " << node;
          EXPECT_EQ(c.nodes[node].penalty, c.g.items[i].penalty);
          ++node;
        }
      }
    }
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> got;
    for (const YatNetArc& a : c.arcs) got.push_back({a.source, a.target, a.cost});
    // Compares order as well as content, so the arcs must be grouped by ascending source and
    // follow the edges within one source.
    EXPECT_EQ(got, want) << "kind " << k.kind;
  }
}

// ---------------------------------------------------------------------------
// Phone networks.

struct PhoneCase {
  std::vector<uint16_t> phones;
  // The phones before and after the sequence, used as contexts at its two ends.
  uint16_t left, right;
  std::map<uint16_t, std::vector<uint16_t>> lists;  // 51: the insertion candidates
};

// Flattens the lists of a case into the request's arrays. The request points into this object and
// into the case's phones, so both must stay alive and unmoved while it is used.
struct PhoneNet {
  std::vector<uint16_t> codes;
  std::vector<uint32_t> first, count;
  YatNetPhoneRequest q;
  // The three default costs differ, so a cost applied in the wrong place shows up in the
  // comparison.
  explicit PhoneNet(const PhoneCase& c, int32_t ins = 409600, int32_t del = 163840, int32_t sub = 245760) {
    first.assign(53, 0), count.assign(53, 0);
    for (const auto& kv : c.lists) {
      // The map runs by ascending key: lists for 7, 12 and 51 of one, two and three codes start at
      // 0, 1 and 3. Codes without a list keep a count of 0.
      first[kv.first] = static_cast<uint32_t>(codes.size());
      count[kv.first] = static_cast<uint32_t>(kv.second.size());
      codes.insert(codes.end(), kv.second.begin(), kv.second.end());
    }
    q.insertionCost = ins, q.deletionCost = del, q.substitutionCost = sub;
    q.phones = c.phones.data();
    q.phoneCount = static_cast<uint32_t>(c.phones.size());
    q.leftContext = c.left, q.rightContext = c.right;
    q.candidates.codes = codes.data();
    q.candidates.codeTotal = static_cast<uint32_t>(codes.size());
    q.candidates.first = first.data();
    q.candidates.count = count.data();
    q.candidates.codeCount = 53;
  }
};

TEST(YatNetBuildPhone, NodesArcsAndCosts) {
  // Phone 30 has no candidates, 12 lists itself again, the insertions include silence 0 and
  // boundary 51, and the right end is 50, which looks up like 0. Each of these is a special case
  // in the checks below.
  const PhoneCase pc{{12, 30, 7}, 0, 50, {{51, {0, 14, 51}}, {12, {13, 12}}, {7, {8}}}};
  const PhoneNet pn(pc);
  const YatNetPhoneRequest& q = pn.q;
  YatNetCounts c;
  ASSERT_EQ(YatNetBuildPhoneCount(q, &c), qvORVU_OK);
  // (n + 1)(g + 2) + 2 + sum of (3 + candidates): 4 x 5 + 2 + 5 + 3 + 4.
  const uint32_t n = 3, g = 3;
  EXPECT_EQ(c.nodeCount, (n + 1) * (g + 2) + 2 + (3 + 2) + (3 + 0) + (3 + 1));
  std::vector<uint64_t> scratch(YatNetBuildPhoneScratchBytes(q) / 8 + 1);
  std::vector<uint8_t> net(c.bytes, 0xA5);
  ASSERT_EQ(YatNetBuildPhone(q, &T().table, scratch.data(), scratch.size() * 8, net.data(), c.bytes, nullptr),
            qvORVU_OK);
  YatNetHeader h;
  // Here a node's unit is a phone code and not a record number, so the limit is the 53 codes.
  ASSERT_EQ(YatNetValidate(net.data(), c.bytes, YatNetLimits{30000, 53}, &h), qvORVU_OK);
  // Unlike in the grammar network, entry and exit both stand at the end, after the nodes of the
  // units.
  EXPECT_EQ(h.entryNode, c.nodeCount - 2);
  EXPECT_EQ(h.exitNode, c.nodeCount - 1);
  EXPECT_EQ(h.backgroundModel, 0u);
  EXPECT_EQ(h.backgroundPhone, 0u);
  std::vector<YatNetNode> nodes(h.nodeCount);
  for (uint32_t i = 0; i < h.nodeCount; ++i) ASSERT_TRUE(YatNetReadNode(net.data(), c.bytes, i, &nodes[i]));

  // The independent definition: units gap 0, phone 0, ..., gap n; nodes
  // entry, exit, candidates; contexts from the reference phones.
  std::vector<uint32_t> unitEntry;
  std::vector<std::vector<uint16_t>> cands;
  uint32_t node = 0;
  // Seven units for three phones: even ones are gaps where phones may be inserted, odd ones are
  // the phones themselves, and u / 2 gives the phone or gap number.
  const uint32_t N = 2 * n + 1;
  for (uint32_t u = 0; u < N; ++u) {
    unitEntry.push_back(node);
    std::vector<uint16_t> list;
    uint32_t l, r;
    const uint32_t k = u / 2;
    if (u % 2 == 0) {
      list = pc.lists.at(51);
      // Gap k lies between phones k - 1 and k. At either end the missing neighbour is replaced by
      // the request's context.
      l = k == 0 ? pc.left : pc.phones[k - 1];
      r = k == n ? pc.right : pc.phones[k];
    } else {
      // The reference phone goes first, and position 0 is what makes it free of the substitution
      // cost below.
      list.push_back(pc.phones[k]);
      auto it = pc.lists.find(pc.phones[k]);
      if (it != pc.lists.end()) list.insert(list.end(), it->second.begin(), it->second.end());
      // The neighbours are the reference phones, even where a substitution or insertion could take
      // their place.
      l = k == 0 ? pc.left : pc.phones[k - 1];
      r = k + 1 == n ? pc.right : pc.phones[k + 1];
    }
    // Each unit starts with two nodes without a model: one where paths come in and one where they
    // leave.
    for (uint32_t e = 0; e < 2; ++e) {
      EXPECT_EQ(nodes[node + e].phone, 51u);
      EXPECT_EQ(nodes[node + e].unit, 51u);
      EXPECT_EQ(nodes[node + e].model, -1);
      EXPECT_EQ(nodes[node + e].context, 0xFFFFu);
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
      const YatNetNode& x = nodes[node + 2 + i];
      EXPECT_EQ(x.phone, list[i]) << u << "/" << i;
      EXPECT_EQ(x.unit, list[i]);
      EXPECT_EQ(x.context, (l << 8) | r) << u << "/" << i;
      EXPECT_EQ(x.model, T().Model(list[i], l, r)) << u << "/" << i;
      EXPECT_EQ(x.pauseNext, 0xFFFFu);
      EXPECT_EQ(x.silenceNext, 0xFFFFu);
    }
    cands.push_back(list);
    node += 2 + static_cast<uint32_t>(list.size());
  }
  const uint32_t entry = node, exit = node + 1;
  ASSERT_EQ(exit + 1, h.nodeCount);
  EXPECT_EQ(nodes[entry].phone, 51u);
  EXPECT_EQ(nodes[exit].unit, 51u);

  // Multisets, so two arcs with the same ends and cost count as two and a duplicate in the network
  // is noticed.
  std::multiset<std::tuple<uint32_t, uint32_t, int32_t>> want, got;
  for (uint32_t u = 0; u < N; ++u) {
    const uint32_t E = unitEntry[u], X = E + 1;
    const std::vector<uint16_t>& L = cands[u];
    for (uint32_t i = 0; i < L.size(); ++i) {
      if (u % 2 == 0) {
        // Inserting silence, code 0, costs nothing; any other insertion pays on entering the
        // candidate.
        want.insert({E, E + 2 + i, L[i] != 0 ? q.insertionCost : 0});
        // In a gap each candidate leads to each candidate, itself included, so any number of
        // phones can be inserted. The three candidates here give 3 arcs in, 9 - 1 between them and
        // 3 out.
        for (uint32_t j = 0; j < L.size(); ++j) {
          if (i == j && L[i] == 51) continue;  // a boundary node joined to itself
          want.insert({E + 2 + i, E + 2 + j, L[j] != 0 ? q.insertionCost : 0});
        }
      } else {
        // A path crosses a phone unit through exactly one candidate; there are no arcs between the
        // candidates.
        want.insert({E, E + 2 + i, i == 0 ? 0 : q.substitutionCost});
      }
      // Costs are paid on the way in, so leaving is free.
      want.insert({E + 2 + i, X, 0});
    }
    (void)X;
  }
  // Joins: position -1 (entry) .. N (exit); deletion per phone unit passed.
  auto passed = [](int32_t from, int32_t to) {
    int32_t k = 0;
    for (int32_t pos = from + 1; pos < to; ++pos) k += pos % 2;
    return k;
  };
  for (int32_t from = -1; from < static_cast<int32_t>(N); ++from) {
    for (int32_t to = from + 1; to <= static_cast<int32_t>(N); ++to) {
      // There is no arc straight from entry to exit; at least one unit has to be entered. Nine
      // positions give 36 pairs and so 35 joins.
      if (from == -1 && to == static_cast<int32_t>(N)) continue;
      // A join leaves from a unit's second node and arrives at another unit's first node.
      const uint32_t s = from == -1 ? entry : unitEntry[from] + 1;
      const uint32_t t = to == static_cast<int32_t>(N) ? exit : unitEntry[to];
      want.insert({s, t, q.deletionCost * passed(from, to)});
    }
  }
  for (uint32_t j = 0; j < h.arcCount; ++j) {
    YatNetArc a;
    ASSERT_TRUE(YatNetReadArc(net.data(), c.bytes, h.nodeCount, j, &a));
    EXPECT_EQ(a.spare, 0u);
    got.insert({a.source, a.target, a.cost});
  }
  EXPECT_EQ(got, want);
  // Ties the header's count to the definition as well, since the loop above read just as many arcs
  // as the header claims.
  EXPECT_EQ(h.arcCount, want.size());

  // The entry's arcs: the sequence first, then the skips from the farthest.
  std::vector<uint32_t> order;
  for (uint32_t k = 0; k < nodes[entry].arcCount; ++k) {
    YatNetArc a;
    ASSERT_TRUE(YatNetReadArc(net.data(), c.bytes, h.nodeCount, nodes[entry].firstArc + k, &a));
    order.push_back(a.target);
  }
  std::vector<uint32_t> expect{unitEntry[0]};
  // After unit 0 come units 6 down to 1, so the order of arcs is fixed here and not only the set.
  for (uint32_t t = N - 1; t >= 1; --t) expect.push_back(unitEntry[t]);
  EXPECT_EQ(order, expect);
}

TEST(YatNetBuildPhone, SizeChecks) {
  // 30 insertion candidates: one gap unit has 30 + 30 x 31 = 960 arcs.
  std::vector<uint16_t> ins;
  // Codes 2 to 31 contain neither 0 nor 51, so no insertion is free and no self-join is left out:
  // 30 in, 900 between and 30 out.
  for (uint16_t k = 2; k < 32; ++k) ins.push_back(k);
  {
    const PhoneCase pc{{12}, 0, 0, {{51, ins}}};
    const PhoneNet pn(pc);
    YatNetCounts c;
    ASSERT_EQ(YatNetBuildPhoneCount(pn.q, &c), qvORVU_OK);
    // Two gaps of 2 + 30 nodes, the phone unit of 3, and entry and exit: 69 nodes.
    EXPECT_EQ(c.nodeCount, 2u * 32 + 2 + 3);
    // Two gaps of 960, the phone unit 2, joins 3 + 3 x 4 / 2.
    EXPECT_EQ(c.arcCount, 2u * 960 + 2 + 3 + 6);
    std::vector<uint64_t> scratch(YatNetBuildPhoneScratchBytes(pn.q) / 8 + 1);
    std::vector<uint8_t> net(c.bytes + 16, 0x3C);
    EXPECT_EQ(YatNetBuildPhone(pn.q, &T().table, scratch.data(), scratch.size() * 8, net.data(), c.bytes - 1,
                               nullptr),
              qvORVU_ERR_ARGUMENT);
    // Eight bytes of scratch are missing while the output size is right, so this refusal comes
    // from the scratch check.
    EXPECT_EQ(YatNetBuildPhone(pn.q, &T().table, scratch.data(), YatNetBuildPhoneScratchBytes(pn.q) - 8, net.data(),
                               c.bytes, nullptr),
              qvORVU_ERR_ARGUMENT);
    EXPECT_TRUE(std::all_of(net.begin(), net.end(), [](uint8_t v) { return v == 0x3C; }));
    ASSERT_EQ(YatNetBuildPhone(pn.q, &T().table, scratch.data(), scratch.size() * 8, net.data(), c.bytes, nullptr),
              qvORVU_OK);
    EXPECT_TRUE(std::all_of(net.begin() + c.bytes, net.end(), [](uint8_t v) { return v == 0x3C; }));
    YatNetNode gap0;
    ASSERT_TRUE(YatNetReadNode(net.data(), c.bytes, 0, &gap0));
    // Adds up node 0, the gap's way in, and the candidates 2 to 31. Node 1 is left out because its
    // arcs are joins to other units, not part of the 960.
    uint32_t arcs = gap0.arcCount;
    for (uint32_t i = 2; i < 32; ++i) {
      YatNetNode x;
      ASSERT_TRUE(YatNetReadNode(net.data(), c.bytes, i, &x));
      arcs += x.arcCount;
    }
    EXPECT_EQ(arcs, 960u);
  }
  // (n + 1) x 32 + 2 + 3n + e nodes, e the candidates of the one phone
  // with a list: n = 1871 and e = 16 give 65535; e = 17 is refused.
  for (uint16_t e : {16, 17}) {
    // 1872 x 32 = 59904, plus 2, plus 3 x 1871 = 5613, makes 65519 nodes. 16 candidates fill it to
    // exactly 65535.
    std::vector<uint16_t> phones(1871, 13);
    phones[5] = 12;
    // The list repeats one code. Repeats are not merged, so each one adds a node.
    PhoneCase pc{phones, 0, 0, {{51, ins}, {12, std::vector<uint16_t>(e, 14)}}};
    const PhoneNet pn(pc, 1, 1, 1);
    YatNetCounts c;
    const OrvuCode rc = YatNetBuildPhoneCount(pn.q, &c);
    if (e == 16) {
      ASSERT_EQ(rc, qvORVU_OK);
      EXPECT_EQ(c.nodeCount, 65535u);
    } else {
      EXPECT_EQ(rc, qvORVU_ERR_ARGUMENT);
      // For a request that is refused, the scratch size is 0 and not a figure one could allocate.
      EXPECT_EQ(YatNetBuildPhoneScratchBytes(pn.q), 0u);
    }
  }
  // A request that names no phones, or a list outside its codes.
  PhoneCase empty{{}, 0, 0, {}};
  PhoneNet pe(empty);
  YatNetCounts c;
  EXPECT_EQ(YatNetBuildPhoneCount(pe.q, &c), qvORVU_ERR_ARGUMENT);
  PhoneCase bad{{12}, 0, 0, {{12, {13}}}};
  PhoneNet pb(bad);
  // The list still starts at 0 but now claims two codes where the array holds one.
  pb.count[12] = 2;
  EXPECT_EQ(YatNetBuildPhoneCount(pb.q, &c), qvORVU_ERR_ARGUMENT);
}

}  // namespace
