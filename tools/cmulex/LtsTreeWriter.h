// Lays a binary decision tree out as a model section of the letter-to-sound
// models (TfeTreeClassify.h), without answers:
//   u32 0 (no answers), u32 F, F x u32 arities, then the tree from 8 + 4F.
// A question is a 0x80 node (feature, bitset over its arity, target): a
// value in the set goes to the target, any other to the node right after.
// A leaf reached by falling through is a 0xE0 node; one reached by a target
// is a leaf target (one byte 0xC0 | class). A jump target is two bytes hi lo
// of the section offset hi * 256 + lo, so it must lie below 0xC000; a tree
// too large for that is pruned (its splits of least gain first) until it
// fits.
#pragma once
#include <cstdint>
#include <vector>

namespace Corvane::Tools {

// Jump targets lie below this section offset.
constexpr uint32_t kLtsMaxJumpTarget = 0xC000;
// Classes a leaf can name.
constexpr uint32_t kLtsMaxClasses = 32;

struct LtsTreeNode {
  // -1 for a leaf; else the question's feature and its children.
  int32_t yes = -1;
  int32_t no = -1;
  uint8_t feature = 0;
  // The question's set: one flag per value below the feature's arity.
  std::vector<uint8_t> set;
  // The class of a leaf; for a question, the class it would have as a leaf
  // (pruning makes it one).
  uint8_t cls = 0;
  // What the split gains (for pruning; larger is kept longer).
  double gain = 0.0;
};

struct LtsTree {
  // Arity of each feature (1-256): the values a question's set covers.
  std::vector<uint32_t> arities;
  // Node 0 is the root.
  std::vector<LtsTreeNode> nodes;
};

// Whether node i is a leaf.
inline bool LtsIsLeaf(const LtsTreeNode& node) { return node.yes < 0; }

// The section bytes of the tree; empty when a jump target would reach
// 0xC000 (see LtsPruneToFit) or the tree is malformed.
std::vector<uint8_t> LtsWriteTree(const LtsTree& tree);

// Makes questions whose children are both leaves into leaves, least gain
// first (ties: the later node), until the tree's section has every jump
// target below 0xC000. The number of questions removed.
uint32_t LtsPruneToFit(LtsTree* tree);

// Questions and leaves reachable from the root.
uint32_t LtsCountQuestions(const LtsTree& tree);

// The class the tree gives a feature vector (a value at or above its
// feature's arity is in no set), walking the nodes; for checking a written
// tree against the engine's walk.
uint8_t LtsTreeClass(const LtsTree& tree, const uint8_t* features);

}  // namespace Corvane::Tools
