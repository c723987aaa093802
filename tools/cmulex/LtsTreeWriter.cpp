/*
 * Turns a decision tree into section bytes, cuts trees that are too large, and classifies feature
 * vectors on the unwritten tree. Write checks the arities, lays down the header and hands the root
 * to Layout, which appends nodes recursively to the same buffer, so buffer positions are section
 * offsets. Pruning calls Write in both modes: limited to see whether the tree fits, unlimited to
 * measure how far it is over. Pruning, counting and classifying follow child links without the
 * checks that Emit makes, so they need a well-formed tree.
 */
#include "tools/cmulex/LtsTreeWriter.h"

#include <cstddef>
#include <queue>
#include <utility>

namespace Corvane::Tools {

namespace {

// The top three bits tell the bytes apart and the low five carry a number: 0x80-0x9F is a question
// on a feature, 0xC0-0xDF a leaf target, 0xE0-0xFF a leaf node.
constexpr uint8_t kLeafNode = 0xE0;
constexpr uint8_t kSetNode = 0x80;
constexpr uint8_t kLeafTarget = 0xC0;

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rounds up to whole bytes: arity 27 gives (27 + 7) / 8 = 4, arity 48 gives 6.
uint32_t BitsetBytes(uint32_t arity) { return (arity + 7) / 8; }

class Layout {
 public:
  // `limited`: a jump target at or past 0xC000 fails the layout.
  Layout(const LtsTree& tree, std::vector<uint8_t>* out, bool limited) : _tree(tree), _out(out), _limited(limited) {}

  // Writes node i and everything under it; false when the tree is
  // malformed or a jump target reaches 0xC000.
  bool Emit(int32_t i, uint32_t depth) {
    // The depth test ends the recursion when child links form a cycle: no path in a real tree is
    // longer than its node count.
    if (i < 0 || static_cast<size_t>(i) >= _tree.nodes.size() || depth > _tree.nodes.size()) return false;
    const LtsTreeNode& node = _tree.nodes[i];
    if (node.cls >= kLtsMaxClasses) return false;
    if (LtsIsLeaf(node)) {
      _out->push_back(static_cast<uint8_t>(kLeafNode | node.cls));
      return true;
    }
    if (node.feature >= _tree.arities.size() || node.feature >= 32 || node.no < 0) return false;
    const uint32_t arity = _tree.arities[node.feature];
    _out->push_back(static_cast<uint8_t>(kSetNode | node.feature));
    // Kept as an index, not a pointer, because later appends may reallocate the buffer.
    const size_t setAt = _out->size();
    _out->resize(setAt + BitsetBytes(arity), 0);
    for (uint32_t v = 0; v < arity && v < node.set.size(); ++v) {
      // Bits run from the lowest up: value 10 sets bit 2 of byte 1.
      if (node.set[v] != 0) (*_out)[setAt + (v >> 3)] |= static_cast<uint8_t>(1u << (v & 7));
    }
    if (node.yes >= static_cast<int32_t>(_tree.nodes.size())) return false;
    const LtsTreeNode& yes = _tree.nodes[node.yes];
    if (LtsIsLeaf(yes)) {
      if (yes.cls >= kLtsMaxClasses) return false;
      // Both forms of target start at the same place. A first byte of 0xC0 or more means a class,
      // which is why the high byte of a real offset must stay below 0xC0.
      _out->push_back(static_cast<uint8_t>(kLeafTarget | yes.cls));
      return Emit(node.no, depth + 1);
    }
    const size_t targetAt = _out->size();
    // Two bytes are held back because the yes subtree starts only after the whole no subtree,
    // whose size is not known yet. The no subtree must come first, as a value outside the set
    // falls through to it.
    _out->resize(targetAt + 2, 0);
    if (!Emit(node.no, depth + 1)) return false;
    const size_t yesAt = _out->size();
    if (_limited && yesAt >= kLtsMaxJumpTarget) return false;
    (*_out)[targetAt] = static_cast<uint8_t>(yesAt >> 8);
    (*_out)[targetAt + 1] = static_cast<uint8_t>(yesAt);
    return Emit(node.yes, depth + 1);
  }

 private:
  const LtsTree& _tree;
  std::vector<uint8_t>* _out;
  bool _limited;
};

// Reachable questions whose children are both leaves.
bool Collapsible(const LtsTree& tree, int32_t i) {
  const LtsTreeNode& node = tree.nodes[i];
  return !LtsIsLeaf(node) && LtsIsLeaf(tree.nodes[node.yes]) && LtsIsLeaf(tree.nodes[node.no]);
}

// Walks from the root; calls f(i, parent) for every reachable node.
template <typename F>
void ForEachReachable(const LtsTree& tree, F f) {
  if (tree.nodes.empty()) return;
  // Index 0 is the root, and -1 marks that it has no parent. An explicit stack keeps deep trees
  // from using call depth.
  std::vector<std::pair<int32_t, int32_t>> stack{{0, -1}};
  while (!stack.empty()) {
    const auto [i, parent] = stack.back();
    stack.pop_back();
    f(i, parent);
    const LtsTreeNode& node = tree.nodes[i];
    if (!LtsIsLeaf(node)) {
      stack.push_back({node.yes, i});
      stack.push_back({node.no, i});
    }
  }
}

// With limited false, offsets past 16 bits lose their upper part, so such bytes serve only for
// their size. An empty result then means a malformed tree, not one that is too large.
std::vector<uint8_t> Write(const LtsTree& tree, bool limited) {
  std::vector<uint8_t> out;
  if (tree.nodes.empty() || tree.arities.empty() || tree.arities.size() > 32) return {};
  for (uint32_t a : tree.arities) {
    if (a == 0 || a > 256) return {};
  }
  PutU32(&out, 0);
  PutU32(&out, static_cast<uint32_t>(tree.arities.size()));
  for (uint32_t a : tree.arities) PutU32(&out, a);
  Layout layout(tree, &out, limited);
  if (!layout.Emit(0, 0)) return {};
  return out;
}

}  // namespace

std::vector<uint8_t> LtsWriteTree(const LtsTree& tree) { return Write(tree, true); }

uint32_t LtsPruneToFit(LtsTree* tree) {
  uint32_t removed = 0;
  if (tree->nodes.empty()) return 0;
  std::vector<int32_t> parent(tree->nodes.size(), -1);
  ForEachReachable(*tree, [&](int32_t i, int32_t p) { parent[i] = p; });
  // Least gain first; of equal gains the later node.
  using Entry = std::pair<double, int32_t>;
  // The priority queue puts its greatest element on top, so the comparison is reversed for gain: a
  // smaller gain ranks higher.
  auto later = [](const Entry& a, const Entry& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
  ForEachReachable(*tree, [&](int32_t i, int32_t) {
    if (Collapsible(*tree, i)) queue.push({tree->nodes[i].gain, i});
  });
  while (true) {
    if (!LtsWriteTree(*tree).empty()) break;
    const std::vector<uint8_t> whole = Write(*tree, false);
    // An empty unlimited layout cannot be mended by pruning, and an empty queue leaves nothing to
    // collapse.
    if (queue.empty() || whole.empty()) break;
    // Each removed question saves at least its bitset and two bytes; remove
    // a batch that covers half the excess, then look again.
    const uint32_t questions = LtsCountQuestions(*tree);
    // With 60000 bytes and 5999 questions this is 60000 / 6000 + 1 = 11; the excess over 49152 is
    // 10848, so the batch is 10848 / 22 + 1 = 494. The added 1 makes each round remove something.
    const uint32_t bytesPerQuestion = static_cast<uint32_t>(whole.size() / (questions + 1)) + 1;
    const uint32_t excess = whole.size() > kLtsMaxJumpTarget ? static_cast<uint32_t>(whole.size()) - kLtsMaxJumpTarget : 0;
    const uint32_t batch = excess / (2 * bytesPerQuestion) + 1;
    for (uint32_t b = 0; b < batch && !queue.empty(); ++b) {
      const int32_t i = queue.top().second;
      queue.pop();
      LtsTreeNode& node = tree->nodes[i];
      // Clearing the links is enough to make a leaf, since cls already holds the class. The old
      // children stay in the vector, unreachable, so the indices in parent and queue remain valid.
      node.yes = -1;
      node.no = -1;
      node.set.clear();
      ++removed;
      const int32_t p = parent[i];
      // A parent qualifies only once its second child has become a leaf, so no question is queued
      // twice.
      if (p >= 0 && Collapsible(*tree, p)) queue.push({tree->nodes[p].gain, p});
    }
  }
  return removed;
}

uint32_t LtsCountQuestions(const LtsTree& tree) {
  uint32_t count = 0;
  ForEachReachable(tree, [&](int32_t i, int32_t) { count += LtsIsLeaf(tree.nodes[i]) ? 0 : 1; });
  return count;
}

uint8_t LtsTreeClass(const LtsTree& tree, const uint8_t* features) {
  int32_t i = 0;
  while (!LtsIsLeaf(tree.nodes[i])) {
    const LtsTreeNode& node = tree.nodes[i];
    const uint8_t v = features[node.feature];
    // Mirrors the bitset that Emit writes: a value past the arity or past the end of set counts as
    // absent and takes the no branch.
    const bool in = v < tree.arities[node.feature] && v < node.set.size() && node.set[v] != 0;
    i = in ? node.yes : node.no;
  }
  return tree.nodes[i].cls;
}

}  // namespace Corvane::Tools
