// The brute-force reference of the token-passing search: a Viterbi trellis
// over (node, slot, frame) in 64-bit integers, without pruning, without
// normalisation and without saturation, written from the search's cost
// rules alone (none of the decoder's code is used):
// - a node of K emitting states has slots 0 (entry), 1 .. K (states) and
//   K + 1 (exit); state j of frame f takes the better of slot j - 1 (the
//   entry at cost 0, else the exit cost of state j - 1) and slot j (the
//   self-loop cost of state j) of frame f - 1, less the node's penalty, plus
//   LL(state, f) - LL(background state, f); the penalty is also added to
//   the token's penalty sum;
// - the exit is the last state less its exit cost, and makes a path record
//   (node, frame, score, previous record, penalty sum);
// - within the frame the exits pass along the arcs (a negative cost counts
//   as 0) into the targets' entries, the penalty sum starting again at the
//   arc cost, and nodes without a model pass their entry on at once, their
//   penalty sum carried and the arc cost added; an entry lives for one
//   frame only;
// - the start puts a token of 0 on the entry node and passes it on in the
//   same way before frame 0; the entry node's own token is then dropped;
// - the trace of a record chain, oldest first: start = previous record's
//   frame + 1 (0 without one), end = frame + 1, score = the acoustic score
//   of the segment, score - previous score + penalty sum (score + penalty
//   sum without a previous record: the arc costs and node penalties since
//   the previous record, or since the entry, added back); it stops before
//   the first record of the stop frame.
// It also reports what the comparisons with the pruned decoder need: the
// unpruned best of every frame, the largest spread between the best and
// the worst live token, the margin by which the chosen path stays inside
// the beam, and whether any decision on the chosen path was a tie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane::Evaluation::Testing {

constexpr uint16_t kRefNone = 0xFFFF;

struct RefState {
  // Positive Q13 nats, subtracted.
  int64_t selfLoopCost = 0;
  int64_t exitCost = 0;
};

struct RefModel {
  // State ids into RefNetwork::states, 1-3 of them.
  std::vector<uint32_t> states;
};

struct RefNode {
  // Index into RefNetwork::models, -1 for none.
  int32_t model = -1;
  // Taken on every transition inside the node (Q13 nats).
  int64_t penalty = 0;
  uint16_t phone = 51;
  uint16_t unit = kRefNone;
};

struct RefArc {
  uint32_t source = 0;
  uint32_t target = 0;
  // As stored; a negative cost counts as 0.
  int64_t cost = 0;
};

struct RefNetwork {
  std::vector<RefNode> nodes;
  // Grouped by source in node order; the order inside a group is kept.
  std::vector<RefArc> arcs;
  uint32_t entry = 0;
  uint32_t exit = 0;
  std::vector<RefModel> models;
  std::vector<RefState> states;
  uint32_t backgroundState = 0;
};

// State log-likelihoods: ll[f * stateCount + s], Q13 nats.
struct RefScores {
  uint32_t frames = 0;
  uint32_t stateCount = 0;
  std::vector<int64_t> ll;
  int64_t At(uint32_t f, uint32_t s) const { return ll[static_cast<size_t>(f) * stateCount + s]; }
};

struct RefSegment {
  uint32_t start = 0;
  uint32_t end = 0;
  int64_t score = 0;
  uint32_t node = 0;
  uint16_t phone = 0;
  uint16_t unit = kRefNone;
};

struct RefPath {
  // A token at the end and at least one traced segment.
  bool found = false;
  // The path score of that token.
  int64_t total = 0;
  std::vector<RefSegment> segments;
  // Some decision on the path had an equal competitor with another
  // history: the decoder may then legitimately differ.
  bool tied = false;
  // Largest (unpruned best of frame f) - (lowest token of the path that
  // must survive frame f's pruning: its state token, and its entry token
  // when it enters a node in the next frame). A beam above it keeps the
  // path.
  int64_t margin = 0;
};

struct RefResult {
  // False for a network the reference cannot take (a cycle of nodes
  // without a model, an exit node with a model, a bad index).
  bool ok = false;
  // The exit node's token after the last frame, traced back to frame 0.
  RefPath exitPath;
  // The best state token after the last frame, traced back whole.
  RefPath partial;
  // Per frame: the best state token.
  std::vector<int64_t> frameBest;
  // Largest best - worst live token (states and entries) of a frame.
  int64_t spread = 0;
};

RefResult RefDecode(const RefNetwork& net, const RefScores& scores);

// Scores a segment list independently of any trellis: per segment the best
// state alignment inside the node over exactly its frames (acoustic minus
// state costs minus the node penalty per frame), and between consecutive
// segments the cheapest route through nodes without a model (the entry
// node before the first, the exit node after the last). The segments must
// cover frames 0 .. frames - 1 back to back. *ok is false when they do not
// or a segment or route is impossible.
int64_t RefRescore(const RefNetwork& net, const RefScores& scores, const std::vector<RefSegment>& segments, bool* ok);

}  // namespace Corvane::Evaluation::Testing
