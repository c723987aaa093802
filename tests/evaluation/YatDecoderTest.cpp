// The token-passing search on networks laid out by hand, with state scores
// put in through the test hook: the start and end codes, beam and histogram
// pruning at their edges, segments and their scores against sums worked out
// in the test, propagation through long chains of nodes without a model,
// saturation at both ends of the score range, bounded memory over a long
// stream, the frame limit, and allocation failures at every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatGrmHandGrammar.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {
namespace {

using Testing::EvalCoreInstance;

constexpr int32_t kNat = 8192;
constexpr uint16_t kNoModelId = 0xFFFF;

// ---------------------------------------------------------------------------
// A compiled grammar: the hand-made table part of YatGrmHand (four phone
// records) followed by a network built here, byte by byte.

struct NodeDef {
  int16_t model = -1;
  uint16_t phone = 51;
  int32_t penalty = 0;
  std::vector<std::pair<uint16_t, int32_t>> arcs;  // (target, cost)
};

struct NetDef {
  std::vector<NodeDef> nodes;
  uint16_t entry = 0;
  uint16_t exit = 1;
  uint16_t backgroundModel = kNoModelId;
};

std::vector<uint8_t> BuildGrammar(const NetDef& net) {
  using YatGrmHand::Put16;
  using YatGrmHand::Put32;
  const std::vector<uint8_t> hand = YatGrmHand::Build();
  size_t arcCount = 0;
  for (const NodeDef& n : net.nodes) arcCount += n.arcs.size();
  const size_t nodes = net.nodes.size();
  const size_t netSize = 36 + 32 * nodes + 12 * arcCount;
  const size_t netAt = YatGrmHand::kNet;
  std::vector<uint8_t> b(netAt + netSize, 0);
  for (size_t i = 0; i < netAt; ++i) b[i] = hand[i];
  Put32(b, 0, static_cast<uint32_t>(b.size()));
  Put32(b, 20, static_cast<uint32_t>(netSize));
  Put32(b, netAt + 0, static_cast<uint32_t>(netSize));
  Put32(b, netAt + 4, 36);
  Put32(b, netAt + 8, static_cast<uint32_t>(nodes));
  Put32(b, netAt + 12, static_cast<uint32_t>(36 + 32 * nodes));
  Put32(b, netAt + 16, static_cast<uint32_t>(arcCount));
  Put16(b, netAt + 20, net.entry);
  Put16(b, netAt + 22, net.exit);
  Put16(b, netAt + 24, 50);
  Put16(b, netAt + 26, net.backgroundModel);
  size_t arc = 0;
  const size_t arc0 = netAt + 36 + 32 * nodes;
  for (size_t i = 0; i < nodes; ++i) {
    const NodeDef& n = net.nodes[i];
    const size_t at = netAt + 36 + 32 * i;
    Put32(b, at + 0, static_cast<uint32_t>(arc));
    Put16(b, at + 4, static_cast<uint32_t>(n.arcs.size()));
    Put16(b, at + 6, 0xFFFF);
    Put16(b, at + 8, n.phone);
    Put16(b, at + 10, static_cast<uint16_t>(n.model));
    Put16(b, at + 12, 0xFFFF);
    Put16(b, at + 14, static_cast<uint32_t>(i));
    Put16(b, at + 16, 0xFFFF);
    Put16(b, at + 18, 0xFFFF);
    Put16(b, at + 20, 0xFFFF);
    Put32(b, at + 24, static_cast<uint32_t>(n.penalty));
    for (const auto& a : n.arcs) {
      const size_t ar = arc0 + 12 * arc;
      Put16(b, ar + 0, static_cast<uint32_t>(i));
      Put16(b, ar + 2, a.first);
      Put32(b, ar + 8, static_cast<uint32_t>(a.second));
      ++arc;
    }
  }
  return b;
}

// ---------------------------------------------------------------------------
// A model set without mixtures (the hook gives every score): model m has
// the states listed for it; state costs as given.

struct Models {
  std::vector<YatHmmModel> models;
  std::vector<YatHmmState> states;
  YatModelSet set{};

  // A model of `count` new states, each with these costs; returns its id.
  int16_t Add(uint16_t count, uint16_t selfLoop = 0, uint16_t exitCost = 0) {
    YatHmmModel m{};
    m.stateCount = count;
    for (uint16_t k = 0; k < count; ++k) {
      m.state[k] = static_cast<uint16_t>(states.size());
      states.push_back(YatHmmState{0, selfLoop, exitCost, 0});
    }
    models.push_back(m);
    return static_cast<int16_t>(models.size() - 1);
  }
  const YatModelSet* Finish() {
    set.dimension = kYatFeatureDims;
    set.modelCount = static_cast<uint32_t>(models.size());
    set.stateCount = static_cast<uint32_t>(states.size());
    set.mixtureCount = 0;
    set.models = models.data();
    set.states = states.data();
    set.mixtures = nullptr;
    return &set;
  }
};

// State scores by (frame, state); `fallback` elsewhere.
struct Scores {
  std::function<int32_t(uint32_t state, uint32_t frame)> fn;
  int64_t calls = 0;
};

int32_t Hook(void* user, uint32_t state, uint32_t frame) {
  Scores* s = static_cast<Scores*>(user);
  ++s->calls;
  return s->fn(state, frame);
}

YatDecodeParams Params(const YatModelSet* set, uint32_t maxFrames = 1000) {
  YatDecodeParams p{};
  p.kind = kYatDecodeAlign;
  p.maxActive = 200;
  p.maxFrames = maxFrames;
  p.beam = kYatBeamDefault;
  p.models = set;
  return p;
}

struct Rig {
  EvalCoreInstance core;
  YatDecoder dec{};
  Scores scores;
  int16_t feature[kYatFeatureDims] = {};

  Rig() {
    scores.fn = [](uint32_t, uint32_t) { return -kNat; };
    EXPECT_EQ(YatDecCreate(&dec, core.core()), qvORVU_OK);
    if (dec.search != nullptr) {
      dec.search->stateHook = Hook;
      dec.search->stateHookUser = &scores;
    }
  }
  ~Rig() { YatDecDestroy(&dec); }
  OrvuCode Begin(const std::vector<uint8_t>& g, const YatDecodeParams& p) {
    return YatDecFtrBegin(&dec, g.data(), static_cast<uint32_t>(g.size()), &p);
  }
  OrvuCode Append() { return YatDecFtrAppend(feature, &dec); }
  YatSearch* s() { return dec.search; }
  bool Active(uint32_t node) { return YatDecInstanceOf(&dec.search->instances, node) != nullptr; }
};

// A chain entry -> nodes ... -> exit over the given node models (-1 for a
// model-less node) with arc cost `cost`; node i + 1 of the network is
// item i, the entry is node 0 and the exit the last node.
NetDef Chain(const std::vector<int16_t>& items, int32_t cost = 0, int32_t penalty = 0) {
  NetDef net;
  const size_t n = items.size();
  net.nodes.resize(n + 2);
  net.entry = 0;
  net.exit = static_cast<uint16_t>(n + 1);
  for (size_t i = 0; i <= n; ++i) net.nodes[i].arcs.push_back({static_cast<uint16_t>(i + 1), cost});
  for (size_t i = 0; i < n; ++i) {
    net.nodes[i + 1].model = items[i];
    net.nodes[i + 1].phone = static_cast<uint16_t>(2 + i % 48);
    net.nodes[i + 1].penalty = penalty;
  }
  return net;
}

// ---------------------------------------------------------------------------

TEST(YatDecoderTest, ArgumentsAndStartCodes) {
  Models m;
  m.Add(1);
  const YatModelSet* set = m.Finish();
  struct Case {
    const char* name;
    std::function<NetDef()> net;
    std::function<void(YatDecodeParams&)> tweak;
    OrvuCode expected;
  };
  const std::vector<Case> cases = {
      {"chain", [] { return Chain({0}); }, [](YatDecodeParams&) {}, qvORVU_OK},
      {"entry without arcs",
       [] {
         NetDef n = Chain({0});
         n.nodes[0].arcs.clear();
         return n;
       },
       [](YatDecodeParams&) {}, kOrvuErrNoProgress},
      {"model node at the entry (its exit is never live at the start)",
       [] {
         NetDef n = Chain({0});
         n.nodes[0].model = 0;
         return n;
       },
       [](YatDecodeParams&) {}, kOrvuErrNoProgress},
      {"no model set", [] { return Chain({0}); }, [](YatDecodeParams& p) { p.models = nullptr; },
       qvORVU_ERR_ARGUMENT},
      {"maxFrames 0", [] { return Chain({0}); }, [](YatDecodeParams& p) { p.maxFrames = 0; }, qvORVU_ERR_ARGUMENT},
      {"model beyond the set",
       [] {
         NetDef n = Chain({0});
         n.nodes[1].model = 1;
         return n;
       },
       [](YatDecodeParams&) {}, qvORVU_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    YatDecodeParams p = Params(set);
    c.tweak(p);
    EXPECT_EQ(rig.Begin(BuildGrammar(c.net()), p), c.expected);
    // A stream that did not start takes no frames.
    if (c.expected != qvORVU_OK) {
      EXPECT_EQ(rig.Append(), qvORVU_ERR_ARGUMENT);
      EXPECT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_ERR_ARGUMENT);
    }
  }
  Rig rig;
  EXPECT_EQ(YatDecCreate(nullptr, rig.core.core()), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecFtrBegin(&rig.dec, nullptr, 0, nullptr), qvORVU_ERR_ARGUMENT);
  YatDecoder empty{};
  YatDecodeParams p = Params(set);
  std::vector<uint8_t> g = BuildGrammar(Chain({0}));
  EXPECT_EQ(YatDecFtrBegin(&empty, g.data(), static_cast<uint32_t>(g.size()), &p), qvORVU_ERR_STATE);
  // A started stream with no frame has no result yet.
  ASSERT_EQ(rig.Begin(g, p), qvORVU_OK);
  EXPECT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_ERR_ARGUMENT);
}

// Frame 0 of a fan: the entry feeds `width` one-state nodes, each with its
// own state, with no arcs on (so nothing else becomes active). Node i + 1
// scores score(i) at frame 0; then who is still active.
TEST(YatDecoderTest, BeamAndHistogramPruning) {
  struct Case {
    const char* name;
    uint32_t width;
    int32_t beam;
    uint16_t maxActive;
    std::function<int32_t(uint32_t)> score;
    std::function<bool(uint32_t)> kept;
  };
  const std::vector<Case> cases = {
      {"200 nats below the best is released", 2, kYatBeamDefault, 200,
       [](uint32_t i) { return i == 0 ? 0 : -kYatBeamDefault; }, [](uint32_t i) { return i == 0; }},
      {"one unit inside the beam stays", 2, kYatBeamDefault, 200,
       [](uint32_t i) { return i == 0 ? 0 : -kYatBeamDefault + 1; }, [](uint32_t) { return true; }},
      {"250 in buckets of 10, maxActive 200: buckets 0-18 stay", 250, kYatBeamDefault, 200,
       [](uint32_t i) { return -static_cast<int32_t>((i / 10) * 32 + i % 10); },
       [](uint32_t i) { return i / 10 <= 18; }},
      {"bucket 0 alone holds maxActive: it stays whole", 250, kYatBeamDefault, 200,
       [](uint32_t i) { return i < 230 ? -static_cast<int32_t>(i % 32) : -64; },
       [](uint32_t i) { return i < 230; }},
      {"all tied in bucket 0", 250, kYatBeamDefault, 200, [](uint32_t) { return -5 * kNat; },
       [](uint32_t) { return true; }},
      {"below maxActive nothing is counted", 199, kYatBeamDefault, 200,
       [](uint32_t i) { return -static_cast<int32_t>(i * 32); }, [](uint32_t) { return true; }},
      {"maxActive 0 switches the histogram off", 250, kYatBeamDefault, 0,
       [](uint32_t i) { return -static_cast<int32_t>(i * 32); }, [](uint32_t) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Models m;
    NetDef net;
    net.nodes.resize(c.width + 2);
    net.entry = 0;
    net.exit = static_cast<uint16_t>(c.width + 1);
    for (uint32_t i = 0; i < c.width; ++i) {
      net.nodes[0].arcs.push_back({static_cast<uint16_t>(i + 1), 0});
      net.nodes[i + 1].model = m.Add(1);
      net.nodes[i + 1].phone = 2;
    }
    const YatModelSet* set = m.Finish();
    Rig rig;
    // State i belongs to node i + 1.
    rig.scores.fn = [&](uint32_t state, uint32_t) { return c.score(state); };
    YatDecodeParams p = Params(set);
    p.beam = c.beam;
    p.maxActive = c.maxActive;
    ASSERT_EQ(rig.Begin(BuildGrammar(net), p), qvORVU_OK);
    ASSERT_EQ(rig.Append(), qvORVU_OK);
    uint32_t expected = 0;
    for (uint32_t i = 0; i < c.width; ++i) {
      EXPECT_EQ(rig.Active(i + 1), c.kept(i)) << "node " << (i + 1);
      expected += c.kept(i) ? 1u : 0u;
    }
    EXPECT_EQ(rig.s()->instances.activeCount, expected);
    // The search goes on: the kept instances self-loop.
    EXPECT_EQ(rig.Append(), qvORVU_OK);
  }
}

// The expected alignment of a chain, worked out from the hook's scores:
// node k (k = 0 .. n-1, a model node with one or more states) holds frames
// [start_k, start_k + len_k); its segment score is the sum of its state
// scores minus the self-loops and exit costs inside it (arc costs and node
// penalties go to the penalty sum and stay out of it), then less the
// normalisation of its frames.
TEST(YatDecoderTest, SegmentsOfAChainAgainstHandSums) {
  struct Case {
    const char* name;
    std::vector<uint16_t> states;  // per item: states of its model, 0 for model-less
    std::vector<uint32_t> frames;  // per model item: frames it holds
    int32_t cost;
    int32_t penalty;
    uint16_t selfLoop;
    uint16_t exitCost;
  };
  const std::vector<Case> cases = {
      {"one-state models: one segment per frame", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0, 0, 0, 0},
      {"one-state models with costs", {1, 1, 1, 1}, {1, 1, 1, 1}, 300, 70, 900, 1100},
      {"model-less nodes between models (their arc costs kept out too)",
       {1, 0, 0, 1, 0, 2, 0, 0, 0, 3}, {2, 3, 4, 3}, 250, 40, 500, 700},
      {"three-state models", {3, 3, 2}, {5, 3, 4}, 120, 10, 300, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Models m;
    std::vector<int16_t> items;
    std::vector<int16_t> modelOfSegment;
    for (uint16_t st : c.states) {
      if (st == 0) {
        items.push_back(-1);
      } else {
        items.push_back(m.Add(st, c.selfLoop, c.exitCost));
        modelOfSegment.push_back(items.back());
      }
    }
    const YatModelSet* set = m.Finish();
    ASSERT_EQ(modelOfSegment.size(), c.frames.size());
    // Each model's frames are split evenly over its states (the rest to the
    // last state). In-path states score -1 nat plus a small frame-dependent
    // amount; every other state scores -60 nats, far worse.
    std::vector<uint32_t> start;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> good;  // (state, frame) -> score
    uint32_t frame = 0;
    for (size_t k = 0; k < modelOfSegment.size(); ++k) {
      start.push_back(frame);
      const YatHmmModel& hm = m.models[modelOfSegment[k]];
      const uint32_t len = c.frames[k];
      ASSERT_GE(len, hm.stateCount);
      for (uint32_t f = 0; f < len; ++f) {
        uint32_t j = f * hm.stateCount / len;
        good[{hm.state[j], frame + f}] = -kNat - static_cast<int32_t>(37 * ((frame + f) % 7));
      }
      frame += len;
    }
    const uint32_t total = frame;
    Rig rig;
    rig.scores.fn = [&](uint32_t state, uint32_t f) {
      auto it = good.find({state, f});
      return it != good.end() ? it->second : -60 * kNat;
    };
    ASSERT_EQ(rig.Begin(BuildGrammar(Chain(items, c.cost, c.penalty)), Params(set)), qvORVU_OK);
    for (uint32_t f = 0; f < total; ++f) ASSERT_EQ(rig.Append(), qvORVU_OK) << f;
    ASSERT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_OK);

    // Expected raw segment scores (before normalisation). The trace to
    // frame 0 leaves out a record made at frame 0: a one-frame first segment.
    std::vector<YatAlignEntry> expected;
    int64_t acoustic = 0;  // every segment's, a left-out first one included
    for (size_t k = 0; k < modelOfSegment.size(); ++k) {
      const YatHmmModel& hm = m.models[modelOfSegment[k]];
      const uint32_t len = c.frames[k];
      int64_t sum = 0;
      uint32_t prevState = 0xFFFF;
      for (uint32_t f = 0; f < len; ++f) {
        const uint32_t j = f * hm.stateCount / len;
        sum += good[{hm.state[j], start[k] + f}];
        if (f > 0) sum -= (j == prevState) ? c.selfLoop : c.exitCost;
        prevState = j;
      }
      sum -= c.exitCost;
      acoustic += sum;
      const uint32_t end = start[k] + len;
      if (end - 1 == 0) continue;
      // The arc costs into the segment's node and its penalty on every frame
      // are in the record's score but also in its penalty sum, which the
      // trace adds back (the oldest record's covers everything since the
      // entry): none of them is in the segment score.
      expected.push_back(YatAlignEntry{static_cast<uint16_t>(start[k]), static_cast<uint16_t>(end),
                                       static_cast<int32_t>(sum), 0, 0});
    }
    ASSERT_EQ(rig.dec.resultCount, expected.size());
    size_t phoneIndex = 0;
    std::vector<uint16_t> phones;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] >= 0) phones.push_back(static_cast<uint16_t>(2 + i % 48));
    }
    if (phones.size() > expected.size()) phoneIndex = phones.size() - expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
      const YatAlignEntry& got = rig.dec.result[i];
      EXPECT_EQ(got.start, expected[i].start) << i;
      EXPECT_EQ(got.end, expected[i].end) << i;
      EXPECT_EQ(got.phone, phones[phoneIndex + i]) << i;
      int64_t back = got.score;
      for (uint32_t f = got.start; f < got.end; ++f) back += rig.s()->normLog[f];
      EXPECT_EQ(back, expected[i].score) << i;
    }
    // The exit token carries the costs: every arc of the chain (one more
    // than its items) and the penalty of every frame.
    const YatNodeInstance* exitInst = YatDecInstanceOf(&rig.s()->instances, static_cast<uint32_t>(items.size() + 1));
    ASSERT_NE(exitInst, nullptr);
    int64_t exitScore = exitInst->slots[0].score;
    for (uint32_t f = 0; f < total; ++f) exitScore += rig.s()->normLog[f];
    EXPECT_EQ(exitScore, acoustic - static_cast<int64_t>(c.cost) * static_cast<int64_t>(items.size() + 1) -
                             static_cast<int64_t>(c.penalty) * total);
  }
}

// A path over a costly skip: entry -(2 nats)-> A -(50 nats)-> M (no model)
// -(5 nats)-> C -(1 nat)-> exit, A and C two-state models without state
// costs (penalties 1000 and 700 a frame), beside the free way A -> B -> C
// through a one-state B that scores 150 nats a frame worse. A holds frames
// 0-5, C frames 6-11, three frames a state, against a background state of
// its own. With normLog added back, each segment score is the sum of its
// frames' LL - background (no arc cost or penalty in it, the oldest
// record's included), while the exit token is the same sum less every cost
// on the way: 58 nats of arcs and 6 x 1000 + 6 x 700 of penalties.
TEST(YatDecoderTest, CostsStayOutOfTheSegmentScores) {
  Models m;
  const int16_t a = m.Add(2);
  const int16_t b = m.Add(1);
  const int16_t c = m.Add(2);
  const int16_t background = m.Add(1);
  const YatModelSet* set = m.Finish();
  const uint16_t aState = m.models[a].state[0];
  const uint16_t bState = m.models[b].state[0];
  const uint16_t cState = m.models[c].state[0];
  const uint16_t bgState = m.models[background].state[0];
  NetDef net;
  net.nodes.resize(6);
  net.entry = 0;
  net.exit = 5;
  net.backgroundModel = static_cast<uint16_t>(background);
  net.nodes[0].arcs = {{1, 2 * kNat}};
  net.nodes[1] = NodeDef{a, 2, 1000, {{2, 0}, {3, 50 * kNat}}};
  net.nodes[2] = NodeDef{b, 3, 0, {{4, 0}}};
  net.nodes[3].arcs = {{4, 5 * kNat}};
  net.nodes[4] = NodeDef{c, 4, 700, {{5, kNat}}};
  constexpr uint32_t kFrames = 12;
  // The planted state of each frame: A's two states, then C's.
  auto planted = [&](uint32_t f) { return static_cast<uint32_t>(f < 6 ? aState + f / 3 : cState + (f - 6) / 3); };
  auto plantedLL = [](uint32_t f) { return -kNat - static_cast<int32_t>(37 * (f % 7)); };
  auto backgroundLL = [](uint32_t f) { return -3 * kNat - static_cast<int32_t>(50 * (f % 5)); };
  for (uint16_t kind : {kYatDecodeAlign, kYatDecodeCommand}) {
    SCOPED_TRACE(kind);
    Rig rig;
    rig.scores.fn = [&](uint32_t state, uint32_t f) {
      if (state == bgState) return backgroundLL(f);
      if (state == bState) return -150 * kNat;
      return state == planted(f) ? plantedLL(f) : -40 * kNat;
    };
    YatDecodeParams p = Params(set);
    p.kind = kind;
    p.resultSlots = 1;
    ASSERT_EQ(rig.Begin(BuildGrammar(net), p), qvORVU_OK);
    for (uint32_t f = 0; f < kFrames; ++f) ASSERT_EQ(rig.Append(), qvORVU_OK) << f;
    ASSERT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_OK);
    ASSERT_EQ(rig.dec.resultCount, 2u);

    auto acousticOver = [&](uint32_t from, uint32_t to) {
      int64_t sum = 0;
      for (uint32_t f = from; f < to; ++f) sum += int64_t{plantedLL(f)} - backgroundLL(f);
      return sum;
    };
    auto normOver = [&](uint32_t from, uint32_t to) {
      int64_t sum = 0;
      for (uint32_t f = from; f < to; ++f) sum += rig.s()->normLog[f];
      return sum;
    };
    const YatAlignEntry* r = rig.dec.result;
    EXPECT_EQ(r[0].start, 0);
    EXPECT_EQ(r[0].end, 6);
    EXPECT_EQ(r[0].phone, 2);
    EXPECT_EQ(r[1].start, 6);
    EXPECT_EQ(r[1].end, 12);
    EXPECT_EQ(r[1].phone, 4);
    int64_t segments = 0;
    for (uint32_t i = 0; i < 2; ++i) {
      const int64_t score = r[i].score + normOver(r[i].start, r[i].end);
      EXPECT_EQ(score, acousticOver(r[i].start, r[i].end)) << i;
      segments += score;
    }
    EXPECT_EQ(segments, acousticOver(0, kFrames));
    const YatNodeInstance* exitInst = YatDecInstanceOf(&rig.s()->instances, net.exit);
    ASSERT_NE(exitInst, nullptr);
    const int64_t costs = int64_t{2 + 50 + 5 + 1} * kNat + 6 * 1000 + 6 * 700;
    EXPECT_EQ(exitInst->slots[0].score + normOver(0, kFrames), acousticOver(0, kFrames) - costs);
  }
}

// Every kind decodes a clear chain to the same alignment; the kinds that
// normalise log what they took off, the recognition kinds take nothing off.
// Passage kinds trace the best path every 10 frames and report it.
TEST(YatDecoderTest, EveryKindAlignsTheSame) {
  Models m;
  const int16_t a = m.Add(3, 300, 400);
  const int16_t b = m.Add(2, 300, 400);
  const YatModelSet* set = m.Finish();
  // A holds frames 0-6 (states 0, 0, 1, 1, 2, 2, 2), B frames 7-13.
  const uint32_t plan[14] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4};
  std::vector<YatAlignEntry> first;
  for (uint16_t kind = kYatDecodeAlign; kind <= kYatDecodeFuzzy; ++kind) {
    SCOPED_TRACE(kind);
    Rig rig;
    rig.scores.fn = [&](uint32_t state, uint32_t frame) {
      return frame < 14 && plan[frame] == state ? -2 * kNat - static_cast<int32_t>(frame * 91) : -50 * kNat;
    };
    YatDecodeParams p = Params(set);
    p.kind = kind;
    p.resultSlots = 4;
    ASSERT_EQ(rig.Begin(BuildGrammar(Chain({a, b}, 200, 30)), p), qvORVU_OK);
    for (uint32_t f = 0; f < 14; ++f) {
      ASSERT_EQ(rig.Append(), qvORVU_OK);
      if (f == 10) {
        const bool passage = kind == kYatDecodeTrack || kind == kYatDecodeResync;
        EXPECT_EQ(rig.dec.trackReady, passage ? -1 : 0);
      }
    }
    ASSERT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_OK);
    ASSERT_EQ(rig.dec.resultCount, 2u);
    std::vector<YatAlignEntry> got(rig.dec.result, rig.dec.result + 2);
    for (YatAlignEntry& e : got) {
      for (uint32_t f = e.start; f < e.end; ++f) e.score += rig.s()->normLog[f];
    }
    const bool normalises = kind <= kYatDecodeResync;
    int64_t logged = 0;
    for (uint32_t f = 0; f < 14; ++f) logged += rig.s()->normLog[f] != 0 ? 1 : 0;
    EXPECT_EQ(logged > 0, normalises);
    EXPECT_EQ(got[0].start, 0);
    EXPECT_EQ(got[0].end, 7);
    EXPECT_EQ(got[1].start, 7);
    EXPECT_EQ(got[1].end, 14);
    if (first.empty()) {
      first = got;
    } else {
      for (size_t i = 0; i < 2; ++i) EXPECT_EQ(got[i].score, first[i].score) << i;
    }
  }
}

// Nothing reaches the exit: entry -> A (1 state) -> B (2 states) -> exit,
// two frames. B holds the best token at frame 1, its path A's record.
TEST(YatDecoderTest, NoPathToTheExitRejectsOrFallsBack) {
  struct Case {
    int32_t fallback;
    OrvuCode expected;
  };
  for (const Case c : {Case{0, qvORVU_REJECT}, Case{-1, qvORVU_OK}}) {
    SCOPED_TRACE(c.fallback);
    Models m;
    const int16_t a = m.Add(1, 0, 500);
    const int16_t b = m.Add(2, 0, 500);
    const YatModelSet* set = m.Finish();
    Rig rig;
    rig.scores.fn = [](uint32_t state, uint32_t frame) {
      if (frame == 0) return state == 0 ? -kNat : -40 * kNat;
      return state == 1 ? -kNat : -40 * kNat;
    };
    YatDecodeParams p = Params(set);
    p.fallback = c.fallback;
    ASSERT_EQ(rig.Begin(BuildGrammar(Chain({a, b})), p), qvORVU_OK);
    ASSERT_EQ(rig.Append(), qvORVU_OK);
    ASSERT_EQ(rig.Append(), qvORVU_OK);
    // The scores lie below 0, so the normalisation raises them; B's second
    // state, not reached yet, stays the floor all the same.
    EXPECT_LT(rig.s()->normLog[1], 0);
    const YatNodeInstance* bInst = YatDecInstanceOf(&rig.s()->instances, 2);
    ASSERT_NE(bInst, nullptr);
    EXPECT_EQ(bInst->slots[2].score, kYatScoreFloor);
    EXPECT_EQ(bInst->slots[3].score, kYatScoreFloor);
    EXPECT_FALSE(rig.Active(3));
    EXPECT_EQ(YatDecFtrEnd(&rig.dec), c.expected);
    if (c.expected == qvORVU_OK) {
      // The whole partial path: A's segment of frame 0.
      ASSERT_EQ(rig.dec.resultCount, 1u);
      EXPECT_EQ(rig.dec.result[0].start, 0);
      EXPECT_EQ(rig.dec.result[0].end, 1);
      EXPECT_EQ(rig.dec.result[0].phone, 2);
      EXPECT_EQ(rig.dec.result[0].score + rig.s()->normLog[0], -kNat - 500);
    } else {
      EXPECT_EQ(rig.dec.resultCount, 0u);
    }
  }
}

// 60000 model-less nodes in a row between the entry and one model node:
// the seed reaches the model node with the costs summed on the way
// (negative costs counted as 0), without a deep machine stack.
TEST(YatDecoderTest, LongModelLessChainPropagates) {
  Models m;
  const int16_t a = m.Add(1);
  const YatModelSet* set = m.Finish();
  const uint32_t chain = 60000;
  std::vector<int16_t> items(chain, -1);
  items.push_back(a);
  NetDef net = Chain(items);
  int64_t costSum = 0;
  for (uint32_t i = 0; i <= chain; ++i) {
    const int32_t cost = (i % 3 == 0) ? -5 : 2;
    net.nodes[i].arcs[0].second = cost;
    costSum += cost < 0 ? 0 : cost;
  }
  Rig rig;
  YatDecodeParams p = Params(set);
  p.maxActive = 0;
  ASSERT_EQ(rig.Begin(BuildGrammar(net), p), qvORVU_OK);
  const YatNodeInstance* target = YatDecInstanceOf(&rig.s()->instances, chain + 1);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->slots[0].score, -costSum);
  EXPECT_EQ(target->slots[0].penaltySum, costSum);
  // One frame: A's only record is of frame 0, which a trace to frame 0
  // leaves out; a second frame gives A's segment [0, 2).
  ASSERT_EQ(rig.Append(), qvORVU_OK);
  EXPECT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_REJECT);
  ASSERT_EQ(rig.Append(), qvORVU_OK);
  ASSERT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_OK);
  ASSERT_EQ(rig.dec.resultCount, 1u);
  EXPECT_EQ(rig.dec.result[0].start, 0);
  EXPECT_EQ(rig.dec.result[0].end, 2);
}

// Activation follows a depth-first walk in arc order through model-less
// nodes: entry -> M1 -> M2 -> A, M1 -> C, entry -> B activates M1, M2, A,
// C, B in that order (a breadth-first walk would give M1, B, M2, C, A).
TEST(YatDecoderTest, PropagationActivatesInDepthFirstArcOrder) {
  Models m;
  const int16_t a = m.Add(1);
  const YatModelSet* set = m.Finish();
  // Nodes: 0 entry, 1 M1, 2 M2, 3 A, 4 C, 5 B, 6 exit.
  NetDef net;
  net.nodes.resize(7);
  net.entry = 0;
  net.exit = 6;
  net.nodes[0].arcs = {{1, 10}, {5, 10}};
  net.nodes[1].arcs = {{2, 10}, {4, 10}};
  net.nodes[2].arcs = {{3, 10}};
  for (uint16_t n : {3, 4, 5}) {
    net.nodes[n].model = a;
    net.nodes[n].phone = 2;
    net.nodes[n].arcs = {{6, 0}};
  }
  Rig rig;
  ASSERT_EQ(rig.Begin(BuildGrammar(net), Params(set)), qvORVU_OK);
  std::vector<uint32_t> order;
  for (const YatNodeInstance* i = rig.s()->instances.first; i != nullptr; i = i->next) order.push_back(i->node);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // Entries: the arc costs on the way, carried through M1 and M2.
  EXPECT_EQ(YatDecInstanceOf(&rig.s()->instances, 3)->slots[0].score, -30);
  EXPECT_EQ(YatDecInstanceOf(&rig.s()->instances, 4)->slots[0].score, -20);
  EXPECT_EQ(YatDecInstanceOf(&rig.s()->instances, 5)->slots[0].score, -10);
  EXPECT_EQ(YatDecInstanceOf(&rig.s()->instances, 3)->slots[0].penaltySum, 30);
}

// Scores near both ends of the i32 range: states far above a very poor
// background, and states just above the floor. The sums saturate instead of
// wrapping (the build traps signed overflow).
TEST(YatDecoderTest, ScoresSaturateAtBothEnds) {
  struct Case {
    const char* name;
    int32_t state;
    int32_t background;
    uint16_t cost;
    bool positive;
  };
  const std::vector<Case> cases = {
      {"far above the background", 0, -2000000000, 100, true},
      {"just above the floor", kYatScoreFloor + 10, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Models m;
    const int16_t bg = m.Add(1);
    const int16_t a = m.Add(1, c.cost, c.cost);
    const YatModelSet* set = m.Finish();
    NetDef net = Chain({a});
    net.nodes[1].arcs.push_back({1, 0});  // a loop back into A
    net.backgroundModel = static_cast<uint16_t>(bg);
    Rig rig;
    rig.scores.fn = [&](uint32_t state, uint32_t) { return state == 0 ? c.background : c.state; };
    YatDecodeParams p = Params(set);
    p.beam = INT32_MAX;
    ASSERT_EQ(rig.Begin(BuildGrammar(net), p), qvORVU_OK);
    for (uint32_t f = 0; f < 8; ++f) {
      ASSERT_EQ(rig.Append(), qvORVU_OK);
      const YatNodeInstance* inst = YatDecInstanceOf(&rig.s()->instances, 1);
      ASSERT_NE(inst, nullptr);
      for (uint16_t k = 0; k < inst->slotCount; ++k) {
        if (c.positive) {
          EXPECT_GT(inst->slots[k].score, 0) << f << " " << k;
        } else {
          EXPECT_LE(inst->slots[k].score, 0) << f << " " << k;
        }
      }
    }
  }
}

// Records are made for every exit; the sweep every 20 frames gives back
// those no token refers to, so over 3000 frames the path blocks stay few.
TEST(YatDecoderTest, MemoryStaysBoundedOverALongStream) {
  Models m;
  const int16_t a = m.Add(3, 200, 300);
  const int16_t b = m.Add(1, 200, 300);
  const int16_t c = m.Add(2, 200, 300);
  const YatModelSet* set = m.Finish();
  // entry -> A -> B -> C -> exit with B and C looping back to A: tokens
  // keep competing; every path restarts through the loop.
  // C shares A's model, so two instances ask for the same states.
  NetDef net = Chain({a, b, -1, a, c}, 100);
  net.nodes[2].arcs.push_back({1, 2000});
  net.nodes[4].arcs.push_back({1, 2000});
  Rig rig;
  rig.scores.fn = [](uint32_t state, uint32_t frame) {
    const uint32_t h = (state * 2654435761u) ^ (frame * 40503u);
    return -kNat - static_cast<int32_t>(h % (3 * kNat));
  };
  YatDecodeParams p = Params(set, 3000);
  ASSERT_EQ(rig.Begin(BuildGrammar(net), p), qvORVU_OK);
  // Between sweeps at most three exits a frame (A, B, C) add records: the
  // blocks never need more than the records kept by the last sweep plus 20
  // frames of new ones. Without the sweep, 3000 frames of those exits would
  // fill several blocks.
  uint32_t usedAtSweep = 0;
  uint32_t made = 0;
  for (uint32_t f = 0; f < 3000; ++f) {
    ASSERT_EQ(rig.Append(), qvORVU_OK) << f;
    uint32_t used = 0;
    for (const YatPathRecord* r = rig.s()->paths.used.first; r != nullptr; r = r->listNext) {
      ++used;
      if (r->frame == f) ++made;
    }
    if (f % 20 == 0) usedAtSweep = used;
    ASSERT_LE(rig.s()->paths.blockCount, (usedAtSweep + 3 * 20) / kYatPathsPerBlock + 1) << f;
    // No record a token still refers to was given back.
    for (const YatNodeInstance* i = rig.s()->instances.first; i != nullptr; i = i->next) {
      for (uint16_t k = 0; k < i->slotCount; ++k) {
        for (const YatPathRecord* r = i->slots[k].path; r != nullptr; r = r->previous) {
          ASSERT_EQ(r->mark, kYatPathInUse) << f;
          ASSERT_EQ(r->owner, 1) << f;
        }
      }
    }
  }
  EXPECT_GT(made, 2 * kYatPathsPerBlock);
  // Each state is scored at most once a frame (all scores here are below 0,
  // so none is taken for "not computed").
  EXPECT_LE(rig.scores.calls, 3000 * static_cast<int64_t>(set->stateCount));
  EXPECT_EQ(rig.Append(), kOrvuErrNoProgress);  // frame 3000 of maxFrames 3000
  EXPECT_EQ(YatDecFtrEnd(&rig.dec), qvORVU_OK);
}

// Instance records come 400 to a block: the seed holds the entry's instance
// while it activates the fan, so 399 targets fit one block and 400 open a
// second.
TEST(YatDecoderTest, TheFourHundredAndFirstInstanceOpensABlock) {
  for (const uint32_t width : {399u, 400u}) {
    SCOPED_TRACE(width);
    Models m;
    const int16_t a = m.Add(1);
    const YatModelSet* set = m.Finish();
    NetDef net;
    net.nodes.resize(width + 2);
    net.exit = static_cast<uint16_t>(width + 1);
    for (uint32_t i = 0; i < width; ++i) {
      net.nodes[0].arcs.push_back({static_cast<uint16_t>(i + 1), 0});
      net.nodes[i + 1].model = a;
      net.nodes[i + 1].phone = 2;
    }
    Rig rig;
    YatDecodeParams p = Params(set);
    p.maxActive = 0;
    ASSERT_EQ(rig.Begin(BuildGrammar(net), p), qvORVU_OK);
    EXPECT_EQ(rig.s()->instances.activeCount, width);
    EXPECT_EQ(rig.s()->instances.blockCount, width + 1 <= 400 ? 1u : 2u);
  }
}

// Each allocation of a whole stream (create, start, 45 frames over two
// path-block sweeps, end, a second start), for the alignment, passage and
// recognition kinds, fails in turn: the failing call reports it, and after
// destroy nothing stays allocated.
TEST(YatDecoderTest, AllocationFailuresLeaveNothingBehind) {
  Models m;
  const int16_t a = m.Add(3, 200, 300);
  const int16_t b = m.Add(1, 200, 300);
  const YatModelSet* set = m.Finish();
  NetDef net = Chain({a, -1, b}, 100);
  net.nodes[3].arcs.push_back({1, 500});
  const std::vector<uint8_t> g = BuildGrammar(net);
  for (const uint16_t kind : {kYatDecodeAlign, kYatDecodeTrack, kYatDecodeResync, kYatDecodeCommand}) {
    bool completed = false;
    for (int64_t k = 1; k < 200 && !completed; ++k) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " allocation " << k);
      EvalCoreInstance core;
      core.host.memory().FailAllocationAt(core.host.memory().AllocationCalls() + k);
      Scores scores;
      scores.fn = [](uint32_t state, uint32_t frame) {
        return -kNat - static_cast<int32_t>((state + frame) % 5) * 700;
      };
      YatDecoder dec{};
      OrvuCode code = YatDecCreate(&dec, core.core());
      bool failed = code != qvORVU_OK;
      if (!failed) {
        dec.search->stateHook = Hook;
        dec.search->stateHookUser = &scores;
        YatDecodeParams p = Params(set);
        p.kind = kind;
        p.resultSlots = 4;
        code = YatDecFtrBegin(&dec, g.data(), static_cast<uint32_t>(g.size()), &p);
        failed = code != qvORVU_OK;
        const int16_t feature[kYatFeatureDims] = {};
        for (uint32_t f = 0; f < 45 && !failed; ++f) {
          code = YatDecFtrAppend(feature, &dec);
          failed = code != qvORVU_OK;
        }
        if (!failed) {
          code = YatDecFtrEnd(&dec);
          failed = code != qvORVU_OK;
        }
        if (!failed) {
          code = YatDecFtrBegin(&dec, g.data(), static_cast<uint32_t>(g.size()), &p);
          failed = code != qvORVU_OK;
        }
      }
      if (failed) {
        EXPECT_TRUE(code == qvORVU_ERR_MEMORY || code == kOrvuErrNoProgress) << std::hex << code;
      } else {
        completed = true;
      }
      YatDecDestroy(&dec);
      EXPECT_EQ(core.Live(), 0);
    }
    EXPECT_TRUE(completed) << kind;
  }
}

}  // namespace
}  // namespace Corvane::Evaluation
