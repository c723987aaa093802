/*
 * Runs a Viterbi search without pruning over a network of nodes and arcs in 64-bit integers, and
 * separately scores a given segmentation, so the two totals can be compared. RefDecode checks the
 * network, has Prepare sort the model-less nodes, then for each frame lets Frame advance the
 * states and Propagate carry finished nodes over the arcs into the next entries. Completed passes
 * through a node leave Records, which Trace turns into segments; Margin instead follows the
 * tokens' origins. RefRescore needs no trellis: it adds up SegmentScore and RouteCost over the
 * segments it is handed.
 */
#include "evaluation/YatRefDecoder.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace Corvane::Evaluation::Testing {

namespace {

// Marks "no path". It is the lowest int64_t, so it must be tested for before any cost is
// subtracted, or the subtraction would overflow.
constexpr int64_t kNoValue = std::numeric_limits<int64_t>::min();

// One completed pass through a node with a model. The score is the running total after the last
// state's exit cost, frame is the last frame consumed, and penaltySum holds the arc costs and node
// penalties paid since the previous record. A record's previous index is always lower than its
// own, so chains end at -1.
struct Record {
  uint32_t node;
  int32_t frame;
  int64_t score;
  int32_t previous;
  int64_t penaltySum;
};

// Where a token came from: layer (frame + 1), node, slot; layer -1 = none.
struct Origin {
  int32_t layer = -1;
  uint32_t node = 0;
  uint32_t slot = 0;
};

struct Token {
  bool live = false;
  int64_t value = 0;
  int32_t record = -1;
  int64_t penaltySum = 0;
  // A tie on the way here (inherited) or at this token's own decision.
  bool tied = false;
  Origin from;
};

// Offers a candidate to a token: a higher value replaces it; an equal value
// with another history marks the decision as a tie.
void Offer(Token* t, int64_t value, int32_t record, int64_t penaltySum, bool tied, Origin from) {
  if (!t->live || value > t->value) {
    t->live = true;
    t->value = value;
    t->record = record;
    t->penaltySum = penaltySum;
    t->tied = tied;
    t->from = from;
  } else if (value == t->value) {
    // Equal values with the same record and penalty sum are no tie: two state alignments inside
    // one node, for example, give the same segments and segment scores.
    if (record != t->record || penaltySum != t->penaltySum) t->tied = true;
    t->tied = t->tied || tied;
  }
}

// Negative arc costs count as zero. The search and RouteCost both go through here, so their totals
// stay comparable.
int64_t ArcCost(const RefArc& a) { return a.cost < 0 ? 0 : a.cost; }

struct Trellis {
  // Held by reference: the network and the scores must outlive the trellis.
  const RefNetwork& net;
  const RefScores& scores;
  uint32_t nodes;
  // (frames + 1) layers x nodes x 5 slots; layer 0 is the start.
  std::vector<Token> tokens;
  std::vector<Record> records;
  std::vector<uint32_t> order;  // nodes without a model, in arc order
  std::vector<std::vector<uint32_t>> arcsOf;

  Trellis(const RefNetwork& n, const RefScores& s)
      : net(n), scores(s), nodes(static_cast<uint32_t>(n.nodes.size())) {}

  Token& At(uint32_t layer, uint32_t node, uint32_t slot) {
    // Slot 0 is a node's entry, 1 to K its states and K + 1 its exit, so five slots fit at most
    // three states. With 4 nodes, layer 2, node 1, slot 3 is index (2 * 4 + 1) * 5 + 3 = 48.
    return tokens[(static_cast<size_t>(layer) * nodes + node) * 5 + slot];
  }
  uint32_t States(uint32_t node) const {
    const int32_t m = net.nodes[node].model;
    return m < 0 ? 0 : static_cast<uint32_t>(net.models[static_cast<size_t>(m)].states.size());
  }
  const RefState& State(uint32_t node, uint32_t j) const {  // j = 1 .. K
    return net.states[net.models[static_cast<size_t>(net.nodes[node].model)].states[j - 1]];
  }
  uint32_t StateId(uint32_t node, uint32_t j) const {
    return net.models[static_cast<size_t>(net.nodes[node].model)].states[j - 1];
  }

  // Topological order of the model-less nodes over the arcs between them.
  bool Prepare() {
    arcsOf.assign(nodes, {});
    for (size_t a = 0; a < net.arcs.size(); ++a) {
      // This range check has to come first, since the in-degree loop below indexes nodes by arc
      // ends unchecked.
      if (net.arcs[a].source >= nodes || net.arcs[a].target >= nodes) return false;
      arcsOf[net.arcs[a].source].push_back(static_cast<uint32_t>(a));
    }
    std::vector<uint32_t> indegree(nodes, 0);
    for (const RefArc& a : net.arcs)
      if (net.nodes[a.source].model < 0 && net.nodes[a.target].model < 0) ++indegree[a.target];
    std::vector<uint32_t> ready;
    for (uint32_t v = 0; v < nodes; ++v)
      if (net.nodes[v].model < 0 && indegree[v] == 0) ready.push_back(v);
    while (!ready.empty()) {
      const uint32_t v = ready.back();
      ready.pop_back();
      order.push_back(v);
      for (uint32_t a : arcsOf[v]) {
        const uint32_t w = net.arcs[a].target;
        if (net.nodes[w].model < 0 && --indegree[w] == 0) ready.push_back(w);
      }
    }
    uint32_t modelless = 0;
    for (const RefNode& n : net.nodes) modelless += n.model < 0 ? 1u : 0u;
    // Nodes on a cycle of model-less nodes never reach in-degree 0 and stay out of the order, so a
    // shorter order means a cycle and the network is refused.
    return order.size() == modelless;
  }

  // The exits of the layer into the entries, then the model-less nodes.
  void Propagate(uint32_t layer) {
    // All exits must be offered before the model-less pass, which forwards each entry token only
    // once.
    for (uint32_t u = 0; u < nodes; ++u) {
      const uint32_t k = States(u);
      if (k == 0) continue;
      const Token exitToken = At(layer, u, k + 1);
      if (!exitToken.live) continue;
      for (uint32_t a : arcsOf[u]) {
        const RefArc& arc = net.arcs[a];
        const int64_t c = ArcCost(arc);
        // The penalty sum restarts at this arc's cost because the exit token already points to its
        // own new record; everything earlier is in that record.
        Offer(&At(layer, arc.target, 0), exitToken.value - c, exitToken.record, c, exitToken.tied,
              Origin{static_cast<int32_t>(layer), u, k + 1});
      }
    }
    // In topological order, a node's entry has received all its candidates by the time it is
    // passed on. The sum grows here, as no record lies between two model-less nodes.
    for (uint32_t w : order) {
      const Token entry = At(layer, w, 0);
      if (!entry.live) continue;
      for (uint32_t a : arcsOf[w]) {
        const RefArc& arc = net.arcs[a];
        const int64_t c = ArcCost(arc);
        Offer(&At(layer, arc.target, 0), entry.value - c, entry.record, entry.penaltySum + c, entry.tied,
              Origin{static_cast<int32_t>(layer), w, 0});
      }
    }
  }

  void Frame(uint32_t f) {
    const uint32_t layer = f + 1;
    const int64_t background = scores.At(f, net.backgroundState);
    for (uint32_t v = 0; v < nodes; ++v) {
      const uint32_t k = States(v);
      if (k == 0) continue;
      const int64_t pen = net.nodes[v].penalty;
      for (uint32_t j = 1; j <= k; ++j) {
        Token t;
        const Token& before = At(layer - 1, v, j - 1);
        if (before.live) {
          // Entering state 1 is free because Propagate already charged the arc; a later state
          // costs the exit cost of the state before it.
          const int64_t c = j == 1 ? 0 : State(v, j - 1).exitCost;
          Offer(&t, before.value - c - pen, before.record, before.penaltySum + pen, before.tied,
                Origin{static_cast<int32_t>(layer - 1), v, j - 1});
        }
        const Token& same = At(layer - 1, v, j);
        if (same.live) {
          Offer(&t, same.value - State(v, j).selfLoopCost - pen, same.record, same.penaltySum + pen, same.tied,
                Origin{static_cast<int32_t>(layer - 1), v, j});
        }
        // Added after the choice, since both candidates would gain the same amount. Values are
        // therefore sums relative to the background state's score in each frame.
        if (t.live) t.value += scores.At(f, StateId(v, j)) - background;
        At(layer, v, j) = t;
      }
      const Token& last = At(layer, v, k);
      if (last.live) {
        Token exitToken = last;
        exitToken.value = last.value - State(v, k).exitCost;
        // Every live last state leaves a record, whether or not a surviving path uses it later.
        // The record links to the one before the node was entered.
        records.push_back(Record{v, static_cast<int32_t>(f), exitToken.value, last.record, last.penaltySum});
        exitToken.record = static_cast<int32_t>(records.size() - 1);
        exitToken.from = Origin{static_cast<int32_t>(layer), v, k};
        At(layer, v, k + 1) = exitToken;
      }
    }
    Propagate(layer);
  }

  // Walks back from a record and stops at the first one whose frame is stopFrame; that record and
  // those before it are not listed. With stopFrame 0, a first segment of one frame is left out,
  // and the segment after it still starts at 1.
  std::vector<RefSegment> Trace(int32_t from, int32_t stopFrame) const {
    std::vector<int32_t> chain;
    for (int32_t r = from; r >= 0 && records[static_cast<size_t>(r)].frame != stopFrame;
         r = records[static_cast<size_t>(r)].previous)
      chain.push_back(r);
    std::reverse(chain.begin(), chain.end());
    std::vector<RefSegment> out;
    for (int32_t r : chain) {
      const Record& rec = records[static_cast<size_t>(r)];
      RefSegment s;
      s.node = rec.node;
      s.end = static_cast<uint32_t>(rec.frame + 1);
      if (rec.previous >= 0) {
        const Record& p = records[static_cast<size_t>(rec.previous)];
        s.start = static_cast<uint32_t>(p.frame + 1);
        // Adding the sum back leaves only state scores, self-loops and exit costs. From a previous
        // score of 100, with arc cost 7, two frames at penalty 3 scoring 20 and 30, self-loop 1
        // and exit cost 2, the record holds 134 and the sum 13, so the segment gets 134 - 100 + 13
        // = 47.
        s.score = rec.score - p.score + rec.penaltySum;
      } else {
        s.start = 0;
        s.score = rec.score + rec.penaltySum;
      }
      s.phone = net.nodes[rec.node].phone;
      s.unit = net.nodes[rec.node].unit;
      out.push_back(s);
    }
    return out;
  }

  // The lowest token of the path in each layer that must survive pruning:
  // state tokens, entries of nodes with a model, the exit node's entry.
  int64_t Margin(Origin at, const std::vector<int64_t>& best) {
    std::vector<int64_t> lowest(best.size(), std::numeric_limits<int64_t>::max());
    // Layer 0 lies before the first frame and has no best value to compare with.
    while (at.layer >= 1) {
      const Token& t = At(static_cast<uint32_t>(at.layer), at.node, at.slot);
      const uint32_t k = States(at.node);
      const bool counts = (k > 0 && at.slot <= k) || (k == 0 && at.node == net.exit && at.slot == 0);
      if (counts) {
        // One layer can hold several tokens of the path, such as a state and the entry of the next
        // node; the lowest counts. With a frame best of 50 and path tokens at 42 and 30, that
        // frame contributes 20.
        int64_t& low = lowest[static_cast<size_t>(at.layer - 1)];
        low = std::min(low, t.value);
      }
      at = t.from;
    }
    int64_t margin = 0;
    for (size_t f = 0; f < best.size(); ++f)
      if (lowest[f] != std::numeric_limits<int64_t>::max() && best[f] != kNoValue)
        margin = std::max(margin, best[f] - lowest[f]);
    return margin;
  }
};

}  // namespace

RefResult RefDecode(const RefNetwork& net, const RefScores& scores) {
  RefResult result;
  const uint32_t nodes = static_cast<uint32_t>(net.nodes.size());
  // The exit node must have no model, because the final token is read from its entry slot.
  if (nodes < 2 || net.entry >= nodes || net.exit >= nodes || net.nodes[net.exit].model >= 0) return result;
  if (net.backgroundState >= scores.stateCount || scores.ll.size() != size_t{scores.frames} * scores.stateCount)
    return result;
  for (const RefNode& n : net.nodes) {
    if (n.model >= static_cast<int32_t>(net.models.size())) return result;
    if (n.model < 0) continue;
    const RefModel& m = net.models[static_cast<size_t>(n.model)];
    // More than three states would run past the five slots per node.
    if (m.states.empty() || m.states.size() > 3) return result;
    for (uint32_t s : m.states)
      if (s >= net.states.size() || s >= scores.stateCount) return result;
  }
  Trellis t(net, scores);
  if (!t.Prepare()) return result;
  const uint32_t frames = scores.frames;
  // Every layer is kept, not just the last two, because Margin walks back through all of them.
  t.tokens.assign((static_cast<size_t>(frames) + 1) * nodes * 5, Token{});

  Token& seed = t.At(0, net.entry, 0);
  seed.live = true;
  seed.value = 0;
  t.Propagate(0);
  // The seed has done its work once the model-less nodes have passed it on. Clearing it means no
  // state can be entered from the entry node's own slot in frame 0.
  t.At(0, net.entry, 0) = Token{};

  result.frameBest.assign(frames, kNoValue);
  for (uint32_t f = 0; f < frames; ++f) {
    t.Frame(f);
    const uint32_t layer = f + 1;
    int64_t best = kNoValue;
    int64_t worst = std::numeric_limits<int64_t>::max();
    for (uint32_t v = 0; v < nodes; ++v) {
      const uint32_t k = t.States(v);
      for (uint32_t j = 0; j <= k; ++j) {
        const Token& tok = t.At(layer, v, j);
        if (!tok.live) continue;
        // Only states set the best value, while entries, including those of model-less nodes, also
        // count towards the worst. Exit slots are in neither.
        if (j > 0) best = std::max(best, tok.value);
        worst = std::min(worst, tok.value);
      }
    }
    result.frameBest[f] = best;
    if (best != kNoValue) result.spread = std::max(result.spread, best - worst);
  }

  // The exit node's token.
  const Token& exitToken = t.At(frames, net.exit, 0);
  // With no frames, a purely model-less route could still make this token live, but it would have
  // no segments.
  if (exitToken.live && frames > 0) {
    result.exitPath.segments = t.Trace(exitToken.record, 0);
    result.exitPath.found = !result.exitPath.segments.empty();
    result.exitPath.total = exitToken.value;
    result.exitPath.tied = exitToken.tied;
    result.exitPath.margin = t.Margin(Origin{static_cast<int32_t>(frames), net.exit, 0}, result.frameBest);
  }

  // The best state token; entries and model-less tokens as high as it make
  // the choice ambiguous too.
  if (frames > 0) {
    Token best;
    Origin at;
    for (uint32_t v = 0; v < nodes; ++v) {
      const uint32_t k = t.States(v);
      for (uint32_t j = 1; j <= k; ++j) {
        const Token& tok = t.At(frames, v, j);
        if (!tok.live) continue;
        const bool wins = !best.live || tok.value > best.value;
        Offer(&best, tok.value, tok.record, tok.penaltySum, tok.tied, tok.from);
        // Margin needs the position of the winning token itself, whereas Offer stores the origin
        // that token came from.
        if (wins) at = Origin{static_cast<int32_t>(frames), v, j};
      }
    }
    if (best.live) {
      for (uint32_t v = 0; v < nodes; ++v) {
        const Token& entry = t.At(frames, v, 0);
        if (entry.live && entry.value >= best.value) best.tied = true;
      }
      // The trace starts at the last completed record, so the node still in progress has no
      // segment although the total includes its score.
      result.partial.segments = t.Trace(best.record, 10000);
      result.partial.found = !result.partial.segments.empty();
      result.partial.total = best.value;
      result.partial.tied = best.tied;
      result.partial.margin = t.Margin(at, result.frameBest);
    }
  }
  // Set even when no path was found; the found flags tell that apart from a refused network.
  result.ok = true;
  return result;
}

namespace {

// Best alignment of the node's states over frames [start, end): entry into
// state 1 at start, the last state's exit after end - 1.
bool SegmentScore(const RefNetwork& net, const RefScores& scores, uint32_t node, uint32_t start, uint32_t end,
                  int64_t* out) {
  const RefNode& n = net.nodes[node];
  if (n.model < 0 || end <= start || end > scores.frames) return false;
  const std::vector<uint32_t>& st = net.models[static_cast<size_t>(n.model)].states;
  const size_t k = st.size();
  std::vector<int64_t> cur(k, kNoValue), next(k, kNoValue);
  for (uint32_t f = start; f < end; ++f) {
    const int64_t background = scores.At(f, net.backgroundState);
    for (size_t j = 0; j < k; ++j) {
      int64_t v = kNoValue;
      // The first frame can only be spent in state 1, so a segment with fewer frames than states
      // never reaches the last state and fails below.
      if (f == start) {
        if (j == 0) v = 0;
      } else {
        if (cur[j] != kNoValue) v = cur[j] - net.states[st[j]].selfLoopCost;
        if (j > 0 && cur[j - 1] != kNoValue) v = std::max(v, cur[j - 1] - net.states[st[j - 1]].exitCost);
      }
      // The node penalty is charged per frame as in Frame, so this result includes it, unlike the
      // score of a RefSegment.
      next[j] = v == kNoValue ? kNoValue : v - n.penalty + scores.At(f, st[j]) - background;
    }
    cur.swap(next);
  }
  if (cur[k - 1] == kNoValue) return false;
  *out = cur[k - 1] - net.states[st[k - 1]].exitCost;
  return true;
}

// Cheapest route from `from` to `to` whose inner nodes have no model
// (Bellman-Ford over the model-less nodes; costs are >= 0).
bool RouteCost(const RefNetwork& net, uint32_t from, uint32_t to, int64_t* out) {
  const size_t nodes = net.nodes.size();
  std::vector<int64_t> dist(nodes, std::numeric_limits<int64_t>::max());
  int64_t best = std::numeric_limits<int64_t>::max();
  auto relaxFrom = [&](uint32_t u, int64_t base) {
    for (const RefArc& a : net.arcs) {
      if (a.source != u) continue;
      const int64_t d = base + ArcCost(a);
      if (a.target == to) best = std::min(best, d);
      if (net.nodes[a.target].model < 0 && d < dist[a.target]) dist[a.target] = d;
    }
  };
  relaxFrom(from, 0);
  // A cheapest route visits no node twice, so as many rounds as there are nodes are enough, even
  // if model-less nodes form a cycle.
  for (size_t round = 0; round < nodes; ++round)
    for (uint32_t u = 0; u < nodes; ++u)
      if (net.nodes[u].model < 0 && dist[u] != std::numeric_limits<int64_t>::max() && u != to) relaxFrom(u, dist[u]);
  if (best == std::numeric_limits<int64_t>::max()) return false;
  *out = best;
  return true;
}

}  // namespace

// Reads only the node, start and end of each segment, and finds the best state alignment and the
// cheapest routes anew. The result counts arc costs and penalties like exitPath.total. When ok
// stays false, the returned 0 is no score.
int64_t RefRescore(const RefNetwork& net, const RefScores& scores, const std::vector<RefSegment>& segments, bool* ok) {
  *ok = false;
  // The segments must cover all frames without a gap: the first starts at 0, each starts where the
  // one before ended, and the last ends at the frame count.
  if (segments.empty() || segments.front().start != 0 || segments.back().end != scores.frames) return 0;
  int64_t total = 0;
  uint32_t previous = net.entry;
  for (size_t i = 0; i < segments.size(); ++i) {
    const RefSegment& s = segments[i];
    if (s.node >= net.nodes.size() || (i > 0 && s.start != segments[i - 1].end)) return 0;
    int64_t route = 0, inside = 0;
    // The entry node without a model starts a route like any model-less node.
    if (i == 0 && net.nodes[net.entry].model >= 0) return 0;
    if (!RouteCost(net, previous, s.node, &route)) return 0;
    if (!SegmentScore(net, scores, s.node, s.start, s.end, &inside)) return 0;
    total += inside - route;
    previous = s.node;
  }
  // The last node still has to reach the exit node, a cost the exit token of the search carries
  // too.
  int64_t route = 0;
  if (!RouteCost(net, previous, net.exit, &route)) return 0;
  *ok = true;
  return total - route;
}

}  // namespace Corvane::Evaluation::Testing
