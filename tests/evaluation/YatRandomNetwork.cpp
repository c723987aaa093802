/*
 * Builds pseudo-random search networks for tests and writes them out in a binary grammar layout.
 * One seeded generator drives the whole construction of a case: models and their states first,
 * then nodes, arcs, words and frame scores, each step using what the earlier ones produced. The
 * finished network is then serialized into a byte image, which needs the word list and background
 * model already set. A network can also be renumbered, which keeps its paths and costs while
 * changing node numbers and arc order, and the result can be serialized with the words of the same
 * case.
 */
#include "evaluation/YatRandomNetwork.h"

#include <algorithm>
#include <cstddef>

namespace Corvane::Evaluation::Testing {

namespace {

constexpr uint32_t kSpeechModels = 6;
constexpr uint16_t kBoundaryPhone = 51;
constexpr uint16_t kPausePhone = 50;

// Stores the low 16 bits in little-endian order and drops the rest. The buffer must already reach
// past at + 1, since nothing here grows it.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

template <typename T>
void Shuffle(std::vector<T>& v, std::mt19937_64& random) {
  // Fisher-Yates on raw generator output. The result of std::shuffle may differ between standard
  // libraries, while this gives the same order for a seed everywhere.
  for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<size_t>(random() % i)]);
}

}  // namespace

int64_t RandomIn(std::mt19937_64& random, int64_t lo, int64_t hi) {
  // Both bounds are inclusive, so 1 to 3 gives a span of 3. hi must not be below lo, and the full
  // 64-bit range would wrap the span to 0 and divide by zero.
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  return lo + static_cast<int64_t>(random() % span);
}

RandomCase MakeRandomCase(uint64_t seed, const RandomCaseOptions& options) {
  std::mt19937_64 random(seed);
  RandomCase c;
  RefNetwork& net = c.net;

  // Models: kSpeechModels of 1-3 states, then the background model.
  for (uint32_t m = 0; m <= kSpeechModels; ++m) {
    // The background model and a nonzero fixedStates take no draw here, so setting fixedStates
    // also changes everything drawn later from the same seed.
    const uint32_t states = m == kSpeechModels ? 1
                            : options.fixedStates != 0
                                ? options.fixedStates
                                : static_cast<uint32_t>(RandomIn(random, 1, 3));
    RefModel model;
    Tools::AcousticModel described;
    described.stateCount = static_cast<uint16_t>(states);
    for (uint32_t j = 0; j < states; ++j) {
      // The same id indexes net.states, c.models.states and c.models.mixtures, which holds only
      // while all three get exactly one entry per pass.
      const uint32_t id = static_cast<uint32_t>(net.states.size());
      RefState s;
      s.selfLoopCost = RandomIn(random, 64, 12000);
      s.exitCost = RandomIn(random, 64, 12000);
      net.states.push_back(s);
      model.states.push_back(id);
      described.state[j] = static_cast<uint16_t>(id);
      Tools::AcousticState st;
      st.mixtureCount = 1;
      st.selfLoopCost = static_cast<uint16_t>(s.selfLoopCost);
      st.exitCost = static_cast<uint16_t>(s.exitCost);
      st.firstMixture = static_cast<uint16_t>(id);
      c.models.states.push_back(st);
      Tools::AcousticMixture mix;
      mix.constant = -32768;
      mix.invStd.fill(1);
      c.models.mixtures.push_back(mix);
    }
    net.models.push_back(model);
    c.models.models.push_back(described);
  }
  c.backgroundModel = static_cast<uint16_t>(kSpeechModels);
  net.backgroundState = net.models[kSpeechModels].states[0];

  // Nodes: 0 the entry, n - 1 the exit (no model); inside, a fifth without
  // a model, and node 1 always with one.
  const uint32_t n = static_cast<uint32_t>(RandomIn(random, options.minNodes, options.maxNodes));
  net.nodes.resize(n);
  net.entry = 0;
  net.exit = n - 1;
  uint16_t units = 0;
  for (uint32_t i = 0; i < n; ++i) {
    RefNode& node = net.nodes[i];
    node.penalty = RandomIn(random, 0, 1) == 0 ? 0 : RandomIn(random, 1, 3000);
    // Node 1 skips the draw and keeps a model, so three or more nodes give at least one unit and
    // therefore at least one word.
    const bool modelless = i == 0 || i == n - 1 || (i > 1 && RandomIn(random, 0, 4) == 0);
    if (modelless) {
      node.phone = (i == 0 || i == n - 1) ? kBoundaryPhone : kPausePhone;
      continue;
    }
    node.model = static_cast<int32_t>(RandomIn(random, 0, kSpeechModels - 1));
    node.phone = static_cast<uint16_t>(RandomIn(random, 2, 49));
    // Units count up without gaps in node order; the word ranges and the phone records rely on
    // this.
    node.unit = units++;
  }

  // Arcs: the chain, skips of 2-4 nodes forward, and backward arcs from
  // nodes with a model to any inner node up to themselves.
  auto cost = [&random]() -> int64_t {
    // Of 20 equally likely kinds, 3 give a negative cost, 3 zero and 14 a positive one.
    const int64_t kind = RandomIn(random, 0, 19);
    if (kind < 3) return -RandomIn(random, 1, 5000);
    if (kind < 6) return 0;
    return RandomIn(random, 1, 20000);
  };
  for (uint32_t i = 0; i + 1 < n; ++i) {
    std::vector<RefArc> out;
    // The chain arc keeps the exit reachable from every node, whichever optional arcs are drawn.
    out.push_back(RefArc{i, i + 1, cost()});
    for (uint32_t j = i + 2; j <= std::min(i + 4, n - 1); ++j)
      if (RandomIn(random, 0, 3) == 0) out.push_back(RefArc{i, j, cost()});
    // A cycle needs one of these arcs, and its source has a model, so no cycle consists of
    // modelless nodes alone. Targets start at 1, so nothing leads back to the entry.
    if (i >= 1 && net.nodes[i].model >= 0 && RandomIn(random, 0, 3) == 0)
      out.push_back(RefArc{i, static_cast<uint32_t>(RandomIn(random, 1, i)), cost()});
    Shuffle(out, random);
    net.arcs.insert(net.arcs.end(), out.begin(), out.end());
  }

  // Words of 1-3 phone records.
  for (uint16_t p = 0; p < units;) {
    // The last word is cut to the units left: with 4 units, draws of 3 and 2 give words of 3 and
    // 1.
    const uint16_t count = static_cast<uint16_t>(std::min<int64_t>(RandomIn(random, 1, 3), units - p));
    c.words.emplace_back(p, count);
    p = static_cast<uint16_t>(p + count);
  }

  // Scores: distinct values of each frame in [-20 nats, -1].
  const uint32_t frames = static_cast<uint32_t>(RandomIn(random, options.minFrames, options.maxFrames));
  c.scores.frames = frames;
  c.scores.stateCount = static_cast<uint32_t>(net.states.size());
  c.scores.ll.resize(static_cast<size_t>(frames) * c.scores.stateCount);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t s = 0; s < c.scores.stateCount; ++s) {
      int64_t v = 0;
      bool fresh = false;
      while (!fresh) {
        // At 20 nats for 163840, one nat is 8192 steps.
        v = RandomIn(random, -163840, -1);
        fresh = true;
        // Compares only with states already filled in this frame and redraws on a match, so no two
        // states tie within a frame.
        for (uint32_t t = 0; t < s; ++t) fresh = fresh && c.scores.At(f, t) != v;
      }
      c.scores.ll[static_cast<size_t>(f) * c.scores.stateCount + s] = v;
    }
  }
  c.grammar = LayOutGrammar(c, net);
  return c;
}

// Takes only the words and background model from c and the network from net, so a renumbered
// network can be passed with its original case.
std::vector<uint8_t> LayOutGrammar(const RandomCase& c, const RefNetwork& net) {
  const size_t words = c.words.size();
  size_t phones = 0;
  for (const auto& w : c.words) phones += w.second;
  const size_t kText = 364, kNorm = 368, kSent = 372, kWord = 392;
  // Offsets count from the start of the table. Two words with 3 phones in all put the phones at
  // 440 and the units at 524, and make the table 548 bytes long.
  const size_t kPhone = kWord + 24 * words;
  const size_t kUnit = kPhone + 28 * phones;
  const size_t tableSize = kUnit + 12 * words;
  const size_t nodes = net.nodes.size();
  const size_t arcs = net.arcs.size();
  const size_t netSize = 36 + 32 * nodes + 12 * arcs;
  const size_t table = 24;
  const size_t network = table + tableSize;
  // The zero fill supplies the value of every field not written below.
  std::vector<uint8_t> b(network + netSize, 0);

  Put32(b, 0, static_cast<uint32_t>(b.size()));
  Put32(b, 4, 0x0132DC49u);
  Put32(b, 8, 24);
  Put32(b, 12, static_cast<uint32_t>(tableSize));
  Put32(b, 16, static_cast<uint32_t>(network));
  Put32(b, 20, static_cast<uint32_t>(netSize));

  Put32(b, table + 0, static_cast<uint32_t>(tableSize));
  Put16(b, table + 12, 1);
  const size_t areas[6][2] = {{kText, 4},          {kNorm, 4},           {kSent, 20},
                              {kWord, 24 * words}, {kPhone, 28 * phones}, {kUnit, 12 * words}};
  const size_t heads[6] = {308, 316, 324, 332, 348, 356};
  for (size_t k = 0; k < 6; ++k) {
    // Each area is described by a pair, its offset and then its size in bytes.
    Put32(b, table + heads[k], static_cast<uint32_t>(areas[k][0]));
    Put32(b, table + heads[k] + 4, static_cast<uint32_t>(areas[k][1]));
  }
  // One sentence of all words; no text.
  Put16(b, table + kSent + 0, 0);
  Put16(b, table + kSent + 2, static_cast<uint32_t>(words));
  Put16(b, table + kSent + 4, 0xFFFF);
  Put16(b, table + kSent + 6, 0);
  for (size_t w = 0; w < words; ++w) {
    const size_t at = table + kWord + 24 * w;
    Put16(b, at + 0, c.words[w].first);
    Put16(b, at + 2, c.words[w].second);
    Put16(b, at + 4, 0);
    Put16(b, at + 6, static_cast<uint32_t>(w));
    Put16(b, at + 16, static_cast<uint32_t>(w));
    Put16(b, at + 18, 1);
    const size_t u = table + kUnit + 12 * w;
    Put16(b, u + 8, 1);
    for (uint16_t p = 0; p < c.words[w].second; ++p) {
      // Word ranges cover the units without gap or overlap, so each phone record is filled exactly
      // once.
      const size_t at2 = table + kPhone + 28 * (c.words[w].first + p);
      Put16(b, at2 + 4, static_cast<uint32_t>(w));
      Put16(b, at2 + 6, p);
    }
  }
  // Phone codes of the records: those of their nodes.
  for (const RefNode& node : net.nodes) {
    // Nodes without a unit have no phone record, and the marker must not be used as an index.
    if (node.unit == kRefNone) continue;
    const size_t at = table + kPhone + 28 * node.unit;
    Put32(b, at + 8, node.phone);
    Put32(b, at + 12, node.phone);
  }

  // Network; arcs grouped by source in node order.
  std::vector<RefArc> sorted = net.arcs;
  // Stability keeps the shuffled order among arcs of one source, so that order reaches the image.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RefArc& x, const RefArc& y) { return x.source < y.source; });
  Put32(b, network + 0, static_cast<uint32_t>(netSize));
  Put32(b, network + 4, 36);
  Put32(b, network + 8, static_cast<uint32_t>(nodes));
  Put32(b, network + 12, static_cast<uint32_t>(36 + 32 * nodes));
  Put32(b, network + 16, static_cast<uint32_t>(arcs));
  Put16(b, network + 20, net.entry);
  Put16(b, network + 22, net.exit);
  Put16(b, network + 24, kPausePhone);
  Put16(b, network + 26, c.backgroundModel);
  size_t arc = 0;
  for (size_t i = 0; i < nodes; ++i) {
    const RefNode& node = net.nodes[i];
    const size_t at = network + 36 + 32 * i;
    // Counts the run of arcs leaving node i. Sources 0, 0, 1 give node 0 start 0 and count 2, node
    // 1 start 2 and count 1, and a node 2 start 3 and count 0.
    size_t count = 0;
    while (arc + count < arcs && sorted[arc + count].source == i) ++count;
    Put32(b, at + 0, static_cast<uint32_t>(arc));
    Put16(b, at + 4, static_cast<uint32_t>(count));
    Put16(b, at + 6, node.unit);
    Put16(b, at + 8, node.phone);
    // Narrowing through int16_t stores a model of -1 as 0xFFFF.
    Put16(b, at + 10, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(node.model))));
    Put16(b, at + 12, 0xFFFF);
    Put16(b, at + 14, static_cast<uint32_t>(i));
    Put16(b, at + 16, 0xFFFF);
    Put16(b, at + 18, 0xFFFF);
    Put16(b, at + 20, 0xFFFF);
    Put32(b, at + 24, static_cast<uint32_t>(static_cast<int32_t>(node.penalty)));
    arc += count;
  }
  const size_t arc0 = network + 36 + 32 * nodes;
  for (size_t j = 0; j < arcs; ++j) {
    // Node numbers take 16 bits here, so a network must stay within 65536 nodes.
    Put16(b, arc0 + 12 * j, sorted[j].source);
    Put16(b, arc0 + 12 * j + 2, sorted[j].target);
    Put32(b, arc0 + 12 * j + 8, static_cast<uint32_t>(static_cast<int32_t>(sorted[j].cost)));
  }
  return b;
}

// newNumber maps old to new and must be a permutation of the node numbers, since a duplicate would
// overwrite a node. With {2, 0, 1}, the arc 0 to 1 becomes 2 to 0. States and models stay as
// copied, and units move with their nodes.
RefNetwork Renumber(const RefNetwork& net, const std::vector<uint32_t>& newNumber, uint64_t seed) {
  std::mt19937_64 random(seed);
  RefNetwork out = net;
  for (size_t i = 0; i < net.nodes.size(); ++i) out.nodes[newNumber[i]] = net.nodes[i];
  out.entry = newNumber[net.entry];
  out.exit = newNumber[net.exit];
  std::vector<std::vector<RefArc>> bySource(net.nodes.size());
  for (const RefArc& a : net.arcs) bySource[newNumber[a.source]].push_back(RefArc{newNumber[a.source], newNumber[a.target], a.cost});
  out.arcs.clear();
  // Groups are appended by new source number, so only the order within a source depends on the
  // seed.
  for (auto& group : bySource) {
    Shuffle(group, random);
    out.arcs.insert(out.arcs.end(), group.begin(), group.end());
  }
  return out;
}

}  // namespace Corvane::Evaluation::Testing
