/*
 * Turns two kinds of input into the same binary network of nodes and arcs. An item graph is walked
 * so that a phone item becomes one node per pair of left and right context code, with connectors
 * dissolved into arc costs; a phone sequence becomes alternating gap and phone units joined by
 * skips. Both paths measure first and write second: the layout is counted, room and model lookups
 * are checked, and the output is touched after the last refusal. The count functions share the
 * measuring code with the builders, so their sizes agree, and working memory comes from the
 * caller's scratch block.
 */
#include "evaluation/network/YatNetBuild.h"

#include <cstddef>

#include "evaluation/network/YatConnectPatterns.h"
#include "evaluation/network/YatGroupMerge.h"
#include "evaluation/network/YatNetMarks.h"
#include "evaluation/network/YatNetwork.h"

namespace Corvane::Evaluation {

namespace {

// Phone codes 0 .. 52: a context list holds each code at most once.
constexpr uint32_t kCodes = 53;
constexpr uint16_t kHighestCode = 52;

// Costs are summed in 64 bits along a walk and narrowed here, so a sum beyond the int32 range ends
// at its limit instead of wrapping round.
int32_t ClampCost(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint64_t Round8(uint64_t v) { return (v + 7u) & ~static_cast<uint64_t>(7u); }

bool Aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7u) == 0; }

// ---------------------------------------------------------------------------
// Networks of an item graph.

// Left and right contexts of one phone item, in the order found.
struct Contexts {
  // Each of the leftCount * rightCount pairs is one node, numbered with the right context running
  // fastest. A side with no codes leaves the item without nodes.
  uint8_t leftCount;
  uint8_t rightCount;
  uint8_t left[kCodes];
  uint8_t right[kCodes];
};

// One level of a walk through connectors: the item, its next edge, the
// cost accumulated up to the item.
struct WalkFrame {
  uint32_t item;
  uint32_t next;
  int64_t cost;
};

// Stamps save clearing the marks between walks: a walk takes a new number from `walk`, and an item
// counts as visited when its stamp equals it. Stamps start at 0 and the first walk is 1, so
// nothing is marked at the outset.
struct GraphScratch {
  uint32_t* stamp;      // per item: the walk that last expanded it
  uint32_t* firstNode;  // per item: its first node, kYatNoIndex for none
  WalkFrame* stack;     // itemCount + 1 frames: each connector once, plus the start
  Contexts* contexts;   // per phone item
  uint32_t walk;
};

uint64_t StampBytes(uint32_t items) { return Round8(4ull * items); }
uint64_t StackBytes(uint32_t items) { return Round8(sizeof(WalkFrame) * (static_cast<uint64_t>(items) + 1)); }

uint64_t GraphScratchBytes(uint32_t items, uint32_t phones) {
  return 2 * StampBytes(items) + StackBytes(items) + Round8(sizeof(Contexts) * static_cast<uint64_t>(phones));
}

// The pieces follow the order of the terms in GraphScratchBytes. The 8-byte alignment is needed
// for the 64-bit cost in WalkFrame; the contexts are bytes and can start anywhere.
bool CarveGraphScratch(const YatItemGraph& g, void* scratch, uint64_t bytes, GraphScratch* s) {
  if (scratch == nullptr || !Aligned8(scratch) || bytes < GraphScratchBytes(g.itemCount, g.phoneCount)) {
    return false;
  }
  uint8_t* p = static_cast<uint8_t*>(scratch);
  s->stamp = reinterpret_cast<uint32_t*>(p);
  p += StampBytes(g.itemCount);
  s->firstNode = reinterpret_cast<uint32_t*>(p);
  p += StampBytes(g.itemCount);
  s->stack = reinterpret_cast<WalkFrame*>(p);
  p += StackBytes(g.itemCount);
  s->contexts = reinterpret_cast<Contexts*>(p);
  for (uint32_t i = 0; i < g.itemCount; ++i) {
    s->stamp[i] = 0;
    s->firstNode[i] = kYatNoIndex;
  }
  s->walk = 0;
  return true;
}

// Written with a subtraction so that a large `first` plus `count` cannot wrap. With limit 7, first
// 5 and count 3 fail, because 3 exceeds the 2 places left.
bool InRange(uint64_t first, uint64_t count, uint64_t limit) { return first <= limit && count <= limit - first; }

// Every index that a build follows lies inside its array.
bool GraphWellFormed(const YatItemGraph& g) {
  if (g.items == nullptr || g.itemCount == 0) return false;
  if (g.edgeCount != 0 && (g.edges == nullptr || g.inEdges == nullptr)) return false;
  if (!InRange(g.phoneFirst, g.phoneCount, g.itemCount) || !InRange(g.silenceFirst, g.silenceCount, g.itemCount) ||
      !InRange(g.pauseFirst, g.pauseCount, g.itemCount)) {
    return false;
  }
  if (g.entryItem >= g.itemCount || g.exitItem >= g.itemCount || g.entryItem == g.exitItem) return false;
  // The walks treat entry and exit as their end points, so the two must be separate connectors.
  if (g.items[g.entryItem].kind != kYatItemConnector || g.items[g.exitItem].kind != kYatItemConnector) return false;
  for (uint32_t i = 0; i < g.itemCount; ++i) {
    const YatItem& it = g.items[i];
    if (it.outCount != 0) {
      if (!InRange(it.out, it.outCount, g.edgeCount)) return false;
      for (uint32_t k = 0; k < it.outCount; ++k) {
        const YatEdge& e = g.edges[it.out + k];
        if (e.source != i || e.target >= g.itemCount) return false;
      }
    }
    if (it.inCount != 0) {
      if (!InRange(it.in, it.inCount, g.edgeCount)) return false;
      for (uint32_t k = 0; k < it.inCount; ++k) {
        const uint32_t e = g.inEdges[it.in + k];
        if (e >= g.edgeCount || g.edges[e].target != i || g.edges[e].source >= g.itemCount) return false;
      }
    }
  }
  for (uint32_t k = 0; k < g.phoneCount; ++k) {
    const YatItem& it = g.items[g.phoneFirst + k];
    // Codes up to 52 fit the context lists and the byte casts in the walks. The record number
    // becomes the node's 16-bit `unit`, so it must stay below the value that marks no unit.
    if (it.kind != kYatItemPhone || it.phone > kHighestCode || it.source >= kYatNetNone) return false;
  }
  return true;
}

bool IsPhoneItem(const YatItemGraph& g, uint32_t item) {
  return item >= g.phoneFirst && item - g.phoneFirst < g.phoneCount;
}

// Skipping codes already listed bounds the list at 53 entries for codes 0 to 52, and keeps the
// order of first discovery, on which the node numbers depend.
void AddCode(uint8_t* list, uint8_t* count, uint8_t code) {
  for (uint32_t k = 0; k < *count; ++k) {
    if (list[k] == code) return;
  }
  list[(*count)++] = code;
}

// The context codes of `item` on one side: the phone items reached through
// connectors over incoming (backward) or outgoing (forward) edges; any
// other item, and the network's entry and exit, give 0.
void CollectContexts(const YatItemGraph& g, GraphScratch* s, uint32_t item, bool backward, uint8_t* list,
                     uint8_t* count) {
  *count = 0;
  // The end point on the searched side is not walked through: it falls to the last branch and
  // contributes code 0. For an item preceded by a connector that is fed by phone 12 and then by
  // the entry, the backward list is {12, 0}.
  const uint32_t stop = backward ? g.entryItem : g.exitItem;
  const uint32_t walk = ++s->walk;
  uint32_t depth = 0;
  s->stack[depth++] = WalkFrame{item, 0, 0};
  while (depth > 0) {
    WalkFrame& f = s->stack[depth - 1];
    const YatItem& it = g.items[f.item];
    const uint32_t n = backward ? it.inCount : it.outCount;
    if (f.next >= n) {
      --depth;
      continue;
    }
    const uint32_t other = backward ? g.edges[g.inEdges[it.in + f.next]].source : g.edges[it.out + f.next].target;
    ++f.next;
    const YatItem& o = g.items[other];
    if (o.kind == kYatItemConnector && other != stop) {
      // Two paths to one connector would yield the same codes, and a loop would not end, so a
      // stamped connector is passed over. This also limits the stack to one frame per connector
      // plus the start.
      if (s->stamp[other] == walk) continue;
      s->stamp[other] = walk;
      s->stack[depth++] = WalkFrame{other, 0, 0};
    } else if (IsPhoneItem(g, other)) {
      AddCode(list, count, static_cast<uint8_t>(o.phone));
    } else {
      AddCode(list, count, 0);
    }
  }
}

uint32_t IndexOf(const uint8_t* list, uint8_t count, uint8_t code) {
  for (uint32_t k = 0; k < count; ++k) {
    if (list[k] == code) return k;
  }
  return kCodes;
}

// What a pass over the nodes does.
struct Pass {
  bool write;
  uint8_t* net;
  uint32_t length;
  uint32_t nodeCount;  // known when writing
  uint64_t arcs;       // arcs so far
  bool tooManyArcs;    // a node with more than 65535 arcs
};

// The arcs of one node: the targets that `item` reaches through
// connectors. `right` is a phone node's right context and `centre` its
// phone code; a non-phone node passes phone = false.
// Each connector is expanded at most once per node. Without that mark a
// cycle of connectors would never end; with it, a connector reached a
// second time by another path adds no arcs, where an unmarked walk would
// add the same arcs again at that path's cost. In the item graphs of the
// four grammar kinds every connector is reached by one path only (an
// unmarked walk gives the same arcs, in the same order), so the mark
// changes nothing there; it guards against a graph built in error.
uint32_t NodeArcs(const YatItemGraph& g, GraphScratch* s, Pass* pass, uint32_t node, uint32_t item, bool phone,
                  uint8_t centre, uint8_t right) {
  uint64_t count = 0;
  // Neighbouring nodes must agree on contexts: a phone node enters those variants of the next
  // phone whose left context is its own code, and a node without a phone asks for left context 0.
  const uint8_t leftWanted = phone ? centre : 0;
  const uint32_t exitNode = pass->nodeCount - 1;
  const uint32_t walk = ++s->walk;
  uint32_t depth = 0;
  if (g.items[item].kind == kYatItemConnector) s->stamp[item] = walk;
  s->stack[depth++] = WalkFrame{item, 0, 0};
  while (depth > 0) {
    WalkFrame& f = s->stack[depth - 1];
    const YatItem& it = g.items[f.item];
    if (f.next >= it.outCount) {
      --depth;
      continue;
    }
    const YatEdge& e = g.edges[it.out + f.next];
    ++f.next;
    // Connector costs add up along the path: edges of 100 into a connector and 50 out of it to a
    // phone give arcs of cost 150.
    const int64_t cost = f.cost + e.cost;
    const uint32_t t = e.target;
    const YatItem& ti = g.items[t];
    if (ti.kind == kYatItemConnector && t != g.exitItem) {
      if (s->stamp[t] == walk) continue;
      s->stamp[t] = walk;
      s->stack[depth++] = WalkFrame{t, 0, cost};
      continue;
    }
    uint32_t first = 0;
    uint32_t n = 0;
    if (IsPhoneItem(g, t)) {
      if (phone && ti.phone != right) continue;
      const Contexts& c = s->contexts[t - g.phoneFirst];
      const uint32_t k = IndexOf(c.left, c.leftCount, leftWanted);
      if (k == kCodes || s->firstNode[t] == kYatNoIndex) continue;
      // Nodes of left context k form a block of rightCount numbers. With first node 10, left {3,
      // 0} and right {5, 7, 0}, wanted left 0 is k = 1, so the block starts at 10 + 1 * 3 = 13 and
      // arcs go to 13, 14 and 15.
      first = s->firstNode[t] + k * c.rightCount;
      n = c.rightCount;
    } else {
      // A target without a phone was recorded as right context 0 by CollectContexts, so other
      // variants have no arc to it.
      if (phone && right != 0) continue;
      if (t == g.exitItem) {
        first = exitNode;
      } else if (s->firstNode[t] != kYatNoIndex) {
        first = s->firstNode[t];
      } else {
        continue;
      }
      n = 1;
    }
    if (pass->write) {
      for (uint32_t k = 0; k < n; ++k) {
        YatNetArc a;
        a.source = static_cast<uint16_t>(node);
        a.target = static_cast<uint16_t>(first + k);
        a.cost = ClampCost(cost);
        // Arcs of a node are contiguous: pass->arcs stays at the node's first arc until NodePass
        // adds the returned count.
        YatNetWriteArc(pass->net, pass->length, pass->nodeCount, static_cast<uint32_t>(pass->arcs + count + k), a);
      }
    }
    count += n;
  }
  // The count is stored in 16 bits. The flag makes CountGraph refuse the graph before a writing
  // pass starts.
  if (count > 0xFFFFu) pass->tooManyArcs = true;
  return static_cast<uint32_t>(count);
}

YatNetNode BlankNode(uint32_t number) {
  YatNetNode n;
  n.unit = kYatNetNone;
  n.phone = 0;
  n.model = kYatNoModel;
  n.context = kYatNetNone;
  n.number = static_cast<uint16_t>(number);
  n.pauseNext = kYatNetNone;
  n.silenceNext = kYatNetNone;
  n.group = kYatNetNone;
  return n;
}

uint16_t PhoneOfKind(const YatItem& it) {
  switch (it.kind) {
    case kYatItemPhone:
      return it.phone;
    case kYatItemSilence:
      return kYatPhoneSilence;
    case kYatItemPause:
      return kYatPhonePause;
    default:
      return kYatPhoneNone;
  }
}

// Lays out the node numbers (contexts, first nodes) and returns the node
// count, 64-bit so that an oversized graph shows.
uint64_t NumberNodes(const YatItemGraph& g, GraphScratch* s) {
  // Number 0 is the network's entry, and the 1 added on return is its exit, so a graph with one
  // phone of 2 left and 3 right contexts plus one silence has 1 + 6 + 1 + 1 = 9 nodes. NodePass
  // must go through the items in the same order, because arcs are aimed by these numbers.
  uint64_t nodes = 1;
  for (uint32_t k = 0; k < g.phoneCount; ++k) {
    const uint32_t item = g.phoneFirst + k;
    Contexts& c = s->contexts[k];
    CollectContexts(g, s, item, true, c.left, &c.leftCount);
    CollectContexts(g, s, item, false, c.right, &c.rightCount);
    const uint64_t n = static_cast<uint64_t>(c.leftCount) * c.rightCount;
    // Past the limit a number may no longer fit 32 bits; it is not stored, while the total keeps
    // growing so that CountGraph sees the excess.
    if (n != 0 && nodes <= kYatNetMaxNodes) s->firstNode[item] = static_cast<uint32_t>(nodes);
    nodes += n;
  }
  for (uint32_t k = 0; k < g.silenceCount + g.pauseCount; ++k) {
    const uint32_t item = k < g.silenceCount ? g.silenceFirst + k : g.pauseFirst + (k - g.silenceCount);
    if (nodes <= kYatNetMaxNodes) s->firstNode[item] = static_cast<uint32_t>(nodes);
    ++nodes;
  }
  return nodes + 1;
}

// Models of every node, or the refusal of a lookup.
OrvuCode CheckModels(const YatItemGraph& g, const GraphScratch& s, const YatTriphoneTable* table) {
  // Tries each lookup that the writing pass will make, so that NodePass can ignore the result
  // codes and the network is not left half written.
  for (uint32_t k = 0; k < g.phoneCount; ++k) {
    const Contexts& c = s.contexts[k];
    const uint16_t centre = g.items[g.phoneFirst + k].phone;
    for (uint32_t l = 0; l < c.leftCount; ++l) {
      for (uint32_t r = 0; r < c.rightCount; ++r) {
        int16_t model = 0;
        const OrvuCode rc = YatTriphoneIndex(centre, c.left[l], c.right[r], table, &model);
        if (rc != qvORVU_OK) return rc;
      }
    }
  }
  return qvORVU_OK;
}

// One pass over all nodes in number order: counts the arcs, and when
// writing also writes every node and arc.
void NodePass(const YatItemGraph& g, GraphScratch* s, Pass* pass, const YatTriphoneTable* table,
              int16_t backgroundModel, uint32_t* nodeItem) {
  uint32_t node = 0;
  auto put = [&](YatNetNode n, uint32_t item, bool phone, uint8_t centre, uint8_t right, bool arcs) {
    n.firstArc = static_cast<uint32_t>(pass->arcs);
    const uint32_t a = arcs ? NodeArcs(g, s, pass, node, item, phone, centre, right) : 0;
    n.arcCount = static_cast<uint16_t>(a);
    pass->arcs += a;
    if (pass->write) {
      YatNetWriteNode(pass->net, pass->length, node, n);
      nodeItem[node] = (node == 0 || node == pass->nodeCount - 1) ? kYatNetNoItem : item;
    }
    ++node;
  };
  put(BlankNode(0), g.entryItem, false, 0, 0, true);
  for (uint32_t k = 0; k < g.phoneCount; ++k) {
    const uint32_t item = g.phoneFirst + k;
    const YatItem& it = g.items[item];
    const Contexts& c = s->contexts[k];
    for (uint32_t l = 0; l < c.leftCount; ++l) {
      for (uint32_t r = 0; r < c.rightCount; ++r) {
        YatNetNode n = BlankNode(node);
        n.unit = static_cast<uint16_t>(it.source);
        n.phone = it.phone;
        // Left code in the high byte, right code in the low: 3 and 5 give 0x0305.
        n.context = static_cast<uint16_t>((c.left[l] << 8) | c.right[r]);
        n.penalty = it.penalty;
        n.group = static_cast<uint16_t>(it.group & 0xFFFFu);
        // The counting pass is given neither table nor output, so it skips the lookup.
        if (pass->write) YatTriphoneIndex(it.phone, c.left[l], c.right[r], table, &n.model);
        put(n, item, true, static_cast<uint8_t>(it.phone), c.right[r], true);
      }
    }
  }
  for (uint32_t k = 0; k < g.silenceCount + g.pauseCount; ++k) {
    const bool silence = k < g.silenceCount;
    const uint32_t item = silence ? g.silenceFirst + k : g.pauseFirst + (k - g.silenceCount);
    const YatItem& it = g.items[item];
    YatNetNode n = BlankNode(node);
    n.phone = PhoneOfKind(it);
    n.model = silence ? 0 : backgroundModel;
    n.penalty = it.penalty;
    n.group = static_cast<uint16_t>(it.group & 0xFFFFu);
    put(n, item, false, 0, 0, true);
  }
  put(BlankNode(node), g.exitItem, false, 0, 0, false);
}

OrvuCode CountGraph(const YatItemGraph& g, GraphScratch* s, YatNetCounts* out) {
  const uint64_t nodes = NumberNodes(g, s);
  if (nodes > kYatNetMaxNodes) return qvORVU_ERR_ARGUMENT;
  Pass pass{false, nullptr, 0, static_cast<uint32_t>(nodes), 0, false};
  NodePass(g, s, &pass, nullptr, 0, nullptr);
  const uint64_t bytes = YatNetBytes(nodes, pass.arcs);
  if (pass.tooManyArcs || bytes > UINT32_MAX) return qvORVU_ERR_ARGUMENT;
  out->nodeCount = static_cast<uint32_t>(nodes);
  out->arcCount = static_cast<uint32_t>(pass.arcs);
  out->bytes = static_cast<uint32_t>(bytes);
  return qvORVU_OK;
}

// ---------------------------------------------------------------------------
// Phone networks.

// A connection between two nodes of the phone network.
struct PhoneArc {
  uint32_t source;
  uint32_t target;
  int32_t cost;
};

struct PhoneLayout {
  uint32_t n;        // reference phones
  // Units alternate: even positions are gaps, odd positions are reference phones, so n = 2 gives
  // gap, phone, gap, phone, gap.
  uint32_t units;    // 2n + 1
  uint32_t gapCands; // g
  uint64_t nodes;
  uint64_t arcs;
  uint64_t connections;  // before merging
  uint64_t patternMax;   // the largest single pattern
};

bool ListOf(const YatNetCandidates& c, uint32_t code, const uint16_t** list, uint32_t* count) {
  *list = nullptr;
  *count = 0;
  // A code outside the table, or one with a zero count, has an empty list, which is valid; false
  // is kept for a list that is missing or reaches past codeTotal.
  if (code >= c.codeCount) return true;
  if (c.first == nullptr || c.count == nullptr) return false;
  if (c.count[code] == 0) return true;
  if (c.codes == nullptr || !InRange(c.first[code], c.count[code], c.codeTotal)) return false;
  *list = c.codes + c.first[code];
  *count = c.count[code];
  return true;
}

bool PhoneLayoutOf(const YatNetPhoneRequest& q, PhoneLayout* out) {
  if (q.phones == nullptr || q.phoneCount == 0 || q.phoneCount > kYatNetMaxNodes) return false;
  // Left and right codes are packed into one 16-bit node field, 8 bits each, hence the limit of
  // 0xFF.
  if (q.leftContext > 0xFFu || q.rightContext > 0xFFu) return false;
  for (uint32_t k = 0; k < q.phoneCount; ++k) {
    if (q.phones[k] > 0xFFu) return false;
  }
  const uint16_t* list = nullptr;
  uint32_t g = 0;
  if (!ListOf(q.candidates, q.noModelCode, &list, &g)) return false;
  PhoneLayout L{};
  L.n = q.phoneCount;
  L.units = 2 * q.phoneCount + 1;
  L.gapCands = g;
  const uint64_t N = L.units;
  // Gap units: entry -> each candidate, each candidate -> each candidate
  // and -> exit; a boundary candidate joined to itself gives no arc.
  uint32_t gapSelf = 0;
  for (uint32_t k = 0; k < g; ++k) gapSelf += list[k] == q.noModelCode ? 1u : 0u;
  // With g = 2: 2 from the entry, 2 * 2 among the candidates, including each to itself, and 2 to
  // the exit, together 8 = (2 + 2) * 2.
  const uint64_t gapConn = (static_cast<uint64_t>(g) + 2) * g;
  // A gap has an entry node, an exit node and g candidates; the final 2 are the network's own
  // entry and exit. With one phone, g = 1 and 2 substitutes for the phone, this gives 2 * 3 + 2 =
  // 8, and the phone adds 3 + 2 = 5 for a total of 13 nodes.
  L.nodes = (static_cast<uint64_t>(L.n) + 1) * (g + 2) + 2;
  L.arcs = (static_cast<uint64_t>(L.n) + 1) * (gapConn - gapSelf);
  L.connections = (static_cast<uint64_t>(L.n) + 1) * gapConn;
  L.patternMax = gapConn;
  for (uint32_t k = 0; k < L.n; ++k) {
    const uint16_t* pl = nullptr;
    uint32_t c = 0;
    if (!ListOf(q.candidates, q.phones[k], &pl, &c)) return false;
    L.nodes += 3 + static_cast<uint64_t>(c);
    const uint64_t par = 2 * (static_cast<uint64_t>(c) + 1);
    L.arcs += par;
    L.connections += par;
    if (par > L.patternMax) L.patternMax = par;
    if (L.nodes > kYatNetMaxNodes) return false;
  }
  if (L.nodes > kYatNetMaxNodes) return false;
  // Joins: the sequence and the skips give the entry N arcs (units 0 ..
  // N - 1) and the exit node of unit p N - p arcs (unit p + 1 .. N - 1 and
  // the network's exit).
  L.arcs += N + N * (N + 1) / 2;
  const uint32_t seq = YatPatternSequence(nullptr, L.units, 0);
  const uint32_t skip = YatPatternSkip(nullptr, L.units, kYatSkipAny, 0, 0, 0, 0);
  L.connections += static_cast<uint64_t>(seq) + skip;
  // The builder writes both patterns into the connection buffer one after the other, so their sum
  // has to fit.
  if (static_cast<uint64_t>(seq) + skip > L.patternMax) L.patternMax = static_cast<uint64_t>(seq) + skip;
  if (YatNetBytes(L.nodes, L.arcs) > UINT32_MAX) return false;
  *out = L;
  return true;
}

uint64_t PhoneScratchBytes(const PhoneLayout& L) {
  // The last term holds two arrays of 4-byte entries, N unit entries and nodes + 1 arc offsets; a
  // unit has at least 2 nodes, so N stays below nodes and 8 bytes per entry suffice.
  return Round8(sizeof(YatConnection) * L.patternMax) + Round8(sizeof(PhoneArc) * L.connections) +
         Round8(8ull * (L.nodes + 1));
}

bool ArcSameSource(void* array, uint32_t a, uint32_t b) {
  const PhoneArc* p = static_cast<const PhoneArc*>(array);
  return p[a].source == p[b].source;
}
bool ArcSameTarget(void* array, uint32_t a, uint32_t b) {
  const PhoneArc* p = static_cast<const PhoneArc*>(array);
  return p[a].target == p[b].target;
}
void ArcKeepCheaper(void* array, uint32_t into, uint32_t from) {
  PhoneArc* p = static_cast<PhoneArc*>(array);
  if (p[from].cost < p[into].cost) p[into].cost = p[from].cost;
}
void ArcSwap(void* array, uint32_t a, uint32_t b) {
  PhoneArc* p = static_cast<PhoneArc*>(array);
  const PhoneArc t = p[a];
  p[a] = p[b];
  p[b] = t;
}

}  // namespace

// ---------------------------------------------------------------------------

uint64_t YatNetBuildScratchBytes(const YatItemGraph& graph) {
  return GraphScratchBytes(graph.itemCount, graph.phoneCount);
}

OrvuCode YatNetBuildCount(const YatItemGraph& graph, void* scratch, uint64_t scratchBytes, YatNetCounts* out) {
  if (out == nullptr || !GraphWellFormed(graph)) return qvORVU_ERR_ARGUMENT;
  GraphScratch s;
  if (!CarveGraphScratch(graph, scratch, scratchBytes, &s)) return qvORVU_ERR_ARGUMENT;
  return CountGraph(graph, &s, out);
}

OrvuCode YatNetBuild(YatItemGraph* graph, uint16_t backgroundPhone, const YatTriphoneTable* triphones,
                     void* scratch, uint64_t scratchBytes, uint8_t* net, uint32_t capacity, uint32_t* nodeItem,
                     uint32_t nodeItemCapacity, YatNetCounts* out) {
  if (graph == nullptr || net == nullptr || nodeItem == nullptr || !GraphWellFormed(*graph)) {
    return qvORVU_ERR_ARGUMENT;
  }
  const YatItemGraph& g = *graph;
  int16_t background = 0;
  if (YatBackgroundModel(backgroundPhone, &background) != qvORVU_OK) return qvORVU_ERR_ARGUMENT;
  GraphScratch s;
  if (!CarveGraphScratch(g, scratch, scratchBytes, &s)) return qvORVU_ERR_ARGUMENT;
  YatNetCounts counts;
  // Also fills the contexts and first nodes in the scratch, which CheckModels and the writing pass
  // read.
  OrvuCode rc = CountGraph(g, &s, &counts);
  if (rc != qvORVU_OK) return rc;
  if (counts.bytes > capacity || counts.nodeCount > nodeItemCapacity) return qvORVU_ERR_ARGUMENT;
  rc = CheckModels(g, s, triphones);
  if (rc != qvORVU_OK) return qvORVU_ERR_ARGUMENT;

  // Arc numbering restarts at 0, while s.walk continues, so stamps left by the counting pass match
  // no later walk.
  Pass pass{true, net, counts.bytes, counts.nodeCount, 0, false};
  NodePass(g, &s, &pass, triphones, background, nodeItem);
  YatNetHeader h;
  h.size = counts.bytes;
  h.nodeOffset = kYatNetHeaderBytes;
  h.nodeCount = counts.nodeCount;
  h.arcOffset = static_cast<uint32_t>(YatNetArcOffset(counts.nodeCount));
  h.arcCount = counts.arcCount;
  h.entryNode = 0;
  h.exitNode = static_cast<uint16_t>(counts.nodeCount - 1);
  h.backgroundPhone = backgroundPhone;
  h.backgroundModel = static_cast<uint16_t>(background);
  YatNetWriteHeader(net, counts.bytes, h);
  YatNetMarkSilence(net, counts.bytes, nodeItem);
  YatNetClearTokens(net, counts.bytes);
  // The graph is changed here, after the last refusal. Connectors, and phones without a context on
  // some side, get kYatNoIndex.
  for (uint32_t i = 0; i < g.itemCount; ++i) graph->items[i].firstNode = s.firstNode[i];
  if (out != nullptr) *out = counts;
  return qvORVU_OK;
}

OrvuCode YatNetBuildPhoneCount(const YatNetPhoneRequest& request, YatNetCounts* out) {
  PhoneLayout L;
  if (out == nullptr || !PhoneLayoutOf(request, &L)) return qvORVU_ERR_ARGUMENT;
  out->nodeCount = static_cast<uint32_t>(L.nodes);
  out->arcCount = static_cast<uint32_t>(L.arcs);
  out->bytes = static_cast<uint32_t>(YatNetBytes(L.nodes, L.arcs));
  return qvORVU_OK;
}

uint64_t YatNetBuildPhoneScratchBytes(const YatNetPhoneRequest& request) {
  PhoneLayout L;
  if (!PhoneLayoutOf(request, &L)) return 0;
  return PhoneScratchBytes(L);
}

OrvuCode YatNetBuildPhone(const YatNetPhoneRequest& q, const YatTriphoneTable* triphones, void* scratch,
                          uint64_t scratchBytes, uint8_t* net, uint32_t capacity, YatNetCounts* out) {
  PhoneLayout L;
  if (net == nullptr || scratch == nullptr || !Aligned8(scratch) || !PhoneLayoutOf(q, &L)) {
    return qvORVU_ERR_ARGUMENT;
  }
  const uint64_t bytes = YatNetBytes(L.nodes, L.arcs);
  if (bytes > capacity || scratchBytes < PhoneScratchBytes(L)) return qvORVU_ERR_ARGUMENT;
  const uint32_t nodeCount = static_cast<uint32_t>(L.nodes);
  const uint32_t N = L.units;

  uint8_t* sp = static_cast<uint8_t*>(scratch);
  YatConnection* conns = reinterpret_cast<YatConnection*>(sp);
  sp += Round8(sizeof(YatConnection) * L.patternMax);
  PhoneArc* arcs = reinterpret_cast<PhoneArc*>(sp);
  sp += Round8(sizeof(PhoneArc) * L.connections);
  // Per unit: its entry node; its exit node is entry + 1, candidates follow.
  uint32_t* unitEntry = reinterpret_cast<uint32_t*>(sp);
  // Per node: first arc after layout (nodeCount + 1 entries).
  uint32_t* nodeArcs = unitEntry + N;

  const uint16_t* gapList = nullptr;
  uint32_t g = 0;
  // The result needs no test, because PhoneLayoutOf has accepted this list already.
  ListOf(q.candidates, q.noModelCode, &gapList, &g);
  // Units take the node numbers from 0, so the network's entry and exit come last, unlike graph
  // networks, whose entry is node 0.
  const uint32_t netEntry = nodeCount - 2;
  const uint32_t netExit = nodeCount - 1;

  // Models first, so that a refused lookup leaves the output alone.
  auto contextsOf = [&](uint32_t unit, uint16_t* left, uint16_t* right) {
    // With phones {7, 12}, unit 2 is the gap between them and has contexts 7 and 12; unit 1 is
    // phone 7, with the request's left context and 12. At either end the request's own contexts
    // stand in.
    const uint32_t k = unit / 2;
    if (unit % 2 == 0) {  // gap k: reference phones k - 1 and k
      *left = k == 0 ? q.leftContext : q.phones[k - 1];
      *right = k == L.n ? q.rightContext : q.phones[k];
    } else {  // phone k: reference phones k - 1 and k + 1
      *left = k == 0 ? q.leftContext : q.phones[k - 1];
      *right = k + 1 == L.n ? q.rightContext : q.phones[k + 1];
    }
  };
  auto candidatesOf = [&](uint32_t unit, uint32_t i) -> uint16_t {
    if (unit % 2 == 0) return gapList[i];
    const uint32_t k = unit / 2;
    // Candidate 0 of a phone unit is the reference phone itself, so list entries are shifted by
    // one.
    if (i == 0) return q.phones[k];
    const uint16_t* pl = nullptr;
    uint32_t c = 0;
    ListOf(q.candidates, q.phones[k], &pl, &c);
    return pl[i - 1];
  };
  auto candidateCount = [&](uint32_t unit) -> uint32_t {
    if (unit % 2 == 0) return g;
    const uint16_t* pl = nullptr;
    uint32_t c = 0;
    ListOf(q.candidates, q.phones[unit / 2], &pl, &c);
    return c + 1;
  };
  {
    uint32_t node = 0;
    for (uint32_t u = 0; u < N; ++u) {
      // With g = 1 and 2 substitutes for a single phone, the units start at nodes 0, 3 and 8 and
      // end before 11, which is netEntry.
      unitEntry[u] = node;
      uint16_t left = 0;
      uint16_t right = 0;
      contextsOf(u, &left, &right);
      const uint32_t c = candidateCount(u);
      for (uint32_t i = 0; i < c; ++i) {
        int16_t model = 0;
        if (YatTriphoneIndex(candidatesOf(u, i), left, right, triphones, &model) != qvORVU_OK) {
          return qvORVU_ERR_ARGUMENT;
        }
      }
      node += 2 + c;
    }
  }

  // The connections in the order the patterns give them: each unit's own,
  // unit by unit, then the joins.
  uint64_t m = 0;
  for (uint32_t u = 0; u < N; ++u) {
    const uint32_t c = candidateCount(u);
    const bool gap = u % 2 == 0;
    // A gap may take several candidates in a row, so its candidates are joined to one another; a
    // phone unit passes through exactly one.
    const uint32_t made = gap ? YatPatternFull(conns, c) : YatPatternParallel(conns, c);
    for (uint32_t k = 0; k < made; ++k) {
      const YatConnection& cn = conns[k];
      PhoneArc a;
      a.source = cn.from == kYatConnEntry ? unitEntry[u] : unitEntry[u] + 2 + static_cast<uint32_t>(cn.from);
      a.target = cn.to == kYatConnExit ? unitEntry[u] + 1 : unitEntry[u] + 2 + static_cast<uint32_t>(cn.to);
      a.cost = 0;
      // The price is paid on entering a candidate, and leaving is free, so two inserted phones in
      // one gap cost twice insertionCost. Gap candidates with code 0 and the reference phone cost
      // nothing.
      if (cn.to != kYatConnExit) {
        const uint16_t code = candidatesOf(u, static_cast<uint32_t>(cn.to));
        if (gap && code != 0) a.cost = q.insertionCost;
        if (!gap && cn.to != 0) a.cost = q.substitutionCost;
      }
      arcs[m++] = a;
    }
  }
  {
    uint32_t made = YatPatternSequence(conns, N, 0);
    made += YatPatternSkip(conns + made, N, kYatSkipAny, 0, 0, 0, 0);
    // A skip from position p to t passes over the phone units (odd
    // positions) strictly between them; the entry counts as -1 and the
    // exit as N.
    auto phonesBelow = [](int64_t x) -> int64_t { return x <= 0 ? 0 : x / 2; };
    for (uint32_t k = 0; k < made; ++k) {
      const YatConnection& cn = conns[k];
      const int64_t from = cn.from == kYatConnEntry ? -1 : cn.from;
      const int64_t to = cn.to == kYatConnExit ? static_cast<int64_t>(N) : cn.to;
      PhoneArc a;
      a.source = cn.from == kYatConnEntry ? netEntry : unitEntry[cn.from] + 1;
      a.target = cn.to == kYatConnExit ? netExit : unitEntry[cn.to];
      // phonesBelow(x) counts odd positions below x. From unit 0 to unit 4 the difference is 4 / 2
      // - 0 = 2, for the phones at 1 and 3; from unit 1 to unit 4 it is 2 - 1 = 1; from a unit to
      // its successor it is 0.
      a.cost = ClampCost(static_cast<int64_t>(q.deletionCost) * (phonesBelow(to) - phonesBelow(from + 1)));
      arcs[m++] = a;
    }
  }
  const YatGroupOps ops{ArcSameSource, ArcSameTarget, ArcKeepCheaper, ArcSwap};
  const uint32_t kept = YatGroupMerge(arcs, static_cast<uint32_t>(m), ops);

  // Nodes and their arcs: a node's arcs keep the grouped order; the
  // boundary nodes' joins to themselves are dropped.
  auto phoneOf = [&](uint32_t node) -> uint16_t {
    if (node >= netEntry) return q.noModelCode;
    uint32_t u = 0;
    while (u + 1 < N && unitEntry[u + 1] <= node) ++u;
    const uint32_t off = node - unitEntry[u];
    return off < 2 ? q.noModelCode : candidatesOf(u, off - 2);
  };
  // Matches gapSelf in the layout. A real phone's join to itself stays, as it allows the same
  // phone to be inserted repeatedly.
  auto skipped = [&](const PhoneArc& a) { return a.source == a.target && phoneOf(a.source) == q.noModelCode; };
  for (uint32_t i = 0; i <= nodeCount; ++i) nodeArcs[i] = 0;
  uint64_t total = 0;
  for (uint32_t k = 0; k < kept; ++k) {
    if (skipped(arcs[k])) continue;
    // Counted one place up, so that the running sum below turns counts into starts: arc counts 2,
    // 0, 3 become offsets 0, 2, 2, 5.
    ++nodeArcs[arcs[k].source + 1];
    ++total;
  }
  if (total != L.arcs) return qvORVU_ERR_ARGUMENT;  // the counts and the patterns disagree
  for (uint32_t i = 0; i < nodeCount; ++i) {
    // Tested while the entry is still a plain count. This is the last refusal, and nothing has
    // been written to `net` up to here.
    if (nodeArcs[i + 1] > 0xFFFFu) return qvORVU_ERR_ARGUMENT;
    nodeArcs[i + 1] += nodeArcs[i];
  }

  // Write: nodes, arcs (by source through a running cursor per node).
  for (uint32_t u = 0; u < N; ++u) {
    uint16_t left = 0;
    uint16_t right = 0;
    contextsOf(u, &left, &right);
    const uint32_t c = candidateCount(u);
    for (uint32_t i = 0; i < c + 2; ++i) {
      const uint32_t node = unitEntry[u] + i;
      YatNetNode n;
      n.number = static_cast<uint16_t>(node);
      n.pauseNext = kYatNetNone;
      n.silenceNext = kYatNetNone;
      if (i < 2) {
        n.unit = q.noModelCode;
        n.phone = q.noModelCode;
        n.model = kYatNoModel;
        n.context = kYatNetNone;
      } else {
        const uint16_t code = candidatesOf(u, i - 2);
        n.unit = code;
        n.phone = code;
        n.context = static_cast<uint16_t>((left << 8) | right);
        YatTriphoneIndex(code, left, right, triphones, &n.model);
      }
      n.firstArc = nodeArcs[node];
      // The next entry is where the following node starts, so the difference is this node's arc
      // count; the extra last entry serves the final node.
      n.arcCount = static_cast<uint16_t>(nodeArcs[node + 1] - nodeArcs[node]);
      YatNetWriteNode(net, capacity, node, n);
    }
  }
  for (uint32_t node = netEntry; node <= netExit; ++node) {
    YatNetNode n;
    n.number = static_cast<uint16_t>(node);
    n.unit = q.noModelCode;
    n.phone = q.noModelCode;
    n.model = kYatNoModel;
    n.pauseNext = kYatNetNone;
    n.silenceNext = kYatNetNone;
    n.firstArc = nodeArcs[node];
    n.arcCount = static_cast<uint16_t>(nodeArcs[node + 1] - nodeArcs[node]);
    YatNetWriteNode(net, capacity, node, n);
  }
  for (uint32_t k = 0; k < kept; ++k) {
    if (skipped(arcs[k])) continue;
    YatNetArc a;
    a.source = static_cast<uint16_t>(arcs[k].source);
    a.target = static_cast<uint16_t>(arcs[k].target);
    a.cost = arcs[k].cost;
    // The offset becomes a write cursor and moves forward, so nodes have to be written before this
    // loop, while the offsets are still starts.
    YatNetWriteArc(net, capacity, nodeCount, nodeArcs[arcs[k].source]++, a);
  }
  YatNetHeader h;
  h.size = static_cast<uint32_t>(bytes);
  h.nodeOffset = kYatNetHeaderBytes;
  h.nodeCount = nodeCount;
  h.arcOffset = static_cast<uint32_t>(YatNetArcOffset(nodeCount));
  h.arcCount = static_cast<uint32_t>(L.arcs);
  h.entryNode = static_cast<uint16_t>(netEntry);
  h.exitNode = static_cast<uint16_t>(netExit);
  YatNetWriteHeader(net, capacity, h);
  if (out != nullptr) {
    out->nodeCount = nodeCount;
    out->arcCount = static_cast<uint32_t>(L.arcs);
    out->bytes = static_cast<uint32_t>(bytes);
  }
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
