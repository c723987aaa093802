// The bound on propagation through nodes without a model. A "ladder" of k
// diamonds of model-less nodes (v_i's first-listed direct arc to v_i+1
// costs 2^(k-1-i), the route through a middle node m_i costs 0) makes the
// depth-first order expand about 2^(k+2) times from one source: such a
// walk must be refused at its budget (counted, never timed), while small
// ladders decode exactly as the brute-force reference says and make
// exactly the expansions of a literal recursion written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatDecTestKit.h"
#include "evaluation/YatRandomNetwork.h"
#include "evaluation/YatRefDecoder.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecPropagate.h"
#include "evaluation/decoder/YatDecUpdate.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatInstancePool.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "tools/acoustic/AcousticPackageWriter.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Testing;

namespace {

const char kBudgetLine[] = "ERROR:\tYatDecPropagate expansion budget exceeded\n";

// ---- Ladders ----------------------------------------------------------------

// Appends a ladder of k diamonds starting at a new node v_0; returns v_0 and
// sets *last to v_k. An arc cost is an i32: from 2^30 up they stay 2^30.
uint32_t AddLadder(RefNetwork* net, uint32_t k, uint32_t* last) {
  RefNode ml;
  ml.phone = 50;
  const uint32_t v0 = static_cast<uint32_t>(net->nodes.size());
  // v_i = v0 + 2i, m_i = v0 + 2i + 1, v_k = v0 + 2k.
  for (uint32_t i = 0; i < 2 * k + 1; ++i) net->nodes.push_back(ml);
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t v = v0 + 2 * i;
    const uint32_t shift = k - 1 - i < 30 ? k - 1 - i : 30;
    net->arcs.push_back({v, v + 2, int64_t{1} << shift});
    net->arcs.push_back({v, v + 1, 0});
    net->arcs.push_back({v + 1, v + 2, 0});
  }
  *last = v0 + 2 * k;
  return v0;
}

struct Ladder {
  RandomCase c;
  RefNetwork net;
  std::vector<uint8_t> grammar;
  uint32_t modelNode = 0;
  uint32_t modelStates = 0;
  uint32_t modelLess = 0;
};

// entry -> [ladder of `before`] -> model node -> [ladder of `behind`] ->
// exit; the model node (and the models, tables and scores) from the
// random case of seed 1. A ladder of 0 diamonds is one plain arc.
Ladder MakeLadder(uint32_t before, uint32_t behind) {
  Ladder l;
  l.c = MakeRandomCase(1);
  RefNetwork& net = l.net;
  net = l.c.net;
  net.nodes.clear();
  net.arcs.clear();
  RefNode model;
  bool found = false;
  for (const RefNode& n : l.c.net.nodes)
    if (n.model >= 0 && n.unit == 0) {
      model = n;
      found = true;
    }
  EXPECT_TRUE(found);
  RefNode edge;
  edge.phone = 51;
  net.nodes.push_back(edge);  // 0: entry
  uint32_t last = 0;
  if (before > 0) {
    const uint32_t v0 = AddLadder(&net, before, &last);
    net.arcs.push_back({0, v0, 0});
  }
  l.modelNode = static_cast<uint32_t>(net.nodes.size());
  net.nodes.push_back(model);
  net.arcs.push_back({last, l.modelNode, 0});
  last = l.modelNode;
  if (behind > 0) {
    const uint32_t v0 = AddLadder(&net, behind, &last);
    net.arcs.push_back({l.modelNode, v0, 0});
  }
  const uint32_t exit = static_cast<uint32_t>(net.nodes.size());
  net.nodes.push_back(edge);
  net.arcs.push_back({last, exit, 0});
  // Arcs grouped by source in node order, each group's order kept.
  std::vector<RefArc> sorted;
  for (uint32_t v = 0; v < net.nodes.size(); ++v)
    for (const RefArc& a : net.arcs)
      if (a.source == v) sorted.push_back(a);
  net.arcs = sorted;
  net.entry = 0;
  net.exit = exit;
  l.grammar = LayOutGrammar(l.c, net);
  l.modelStates = static_cast<uint32_t>(net.models[static_cast<size_t>(model.model)].states.size());
  for (const RefNode& n : net.nodes)
    if (n.model < 0) ++l.modelLess;
  return l;
}

// The recursion as written, counting the model-less nodes it propagates:
// for each arc in order, exit - cost (a negative cost as 0) above the
// target's best becomes its best, and a model-less target is propagated
// in turn. `best` holds every node's best (INT64_MIN: none yet).
void Recurse(const RefNetwork& net, uint32_t node, int64_t exit, std::vector<int64_t>* best, uint64_t* count) {
  for (const RefArc& a : net.arcs) {
    if (a.source != node) continue;
    const int64_t value = exit - (a.cost < 0 ? 0 : a.cost);
    if (value <= (*best)[a.target]) continue;
    (*best)[a.target] = value;
    if (net.nodes[a.target].model < 0) {
      ++*count;
      Recurse(net, a.target, value, best, count);
    }
  }
}

uint64_t RecursiveExpansions(const RefNetwork& net, uint32_t source) {
  std::vector<int64_t> best(net.nodes.size(), INT64_MIN);
  uint64_t count = 0;
  Recurse(net, source, 0, &best, &count);
  return count;
}

int32_t Hook(void* user, uint32_t state, uint32_t frame) {
  const RefScores* s = static_cast<const RefScores*>(user);
  if (state >= s->stateCount || frame >= s->frames) return -1;
  return static_cast<int32_t>(s->At(frame, state));
}

// One decoder over the ladder's model set, kind 0.
struct Stream {
  Stream(EvalCoreInstance& inst, const Ladder& l) : inst_(inst), ladder(l) {
    const std::vector<uint8_t> bytes = Corvane::Tools::WriteModelSetSection(l.c.models);
    EXPECT_EQ(YatModelSetLoad(inst.core(), bytes.data(), static_cast<uint32_t>(bytes.size()), &set), qvORVU_OK);
    EXPECT_EQ(YatDecCreate(&d, inst.core()), qvORVU_OK);
    d.search->stateHook = Hook;
    d.search->stateHookUser = const_cast<RefScores*>(&l.c.scores);
  }
  ~Stream() {
    YatDecDestroy(&d);
    YatModelSetFree(inst_.core(), set);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  OrvuCode Begin(int32_t beam, int32_t fallback) {
    YatDecodeParams p{};
    p.kind = kYatDecodeAlign;
    p.maxActive = static_cast<uint16_t>(ladder.net.nodes.size() + 1);
    p.maxFrames = ladder.c.scores.frames;
    p.beam = beam;
    p.fallback = fallback;
    p.models = set;
    return YatDecFtrBegin(&d, ladder.grammar.data(), static_cast<uint32_t>(ladder.grammar.size()), &p);
  }
  OrvuCode Append() { return YatDecFtrAppend(feature.data(), &d); }

  // The frame step up to its propagation, by hand, so that the walk's
  // count can be read: the update, then every active instance's walk.
  OrvuCode UpdateAndPropagate(uint32_t budget, uint32_t* most) {
    int32_t best = 0;
    EXPECT_EQ(YatDecUpdateInstances(d.search, feature.data(), &best), qvORVU_OK);
    return YatDecPropagateActiveWithin(d.search, budget, most);
  }

  EvalCoreInstance& inst_;
  const Ladder& ladder;
  YatModelSet* set = nullptr;
  YatDecoder d{};
  std::vector<int16_t> feature = std::vector<int16_t>(kYatFeatureDims, 0);
};

bool Validates(const Ladder& l) {
  YatGrmView view;
  return YatGrmValidate(l.grammar.data(), static_cast<uint32_t>(l.grammar.size()),
                        YatGrmLimits{static_cast<uint32_t>(l.c.models.models.size())}, &view) == qvORVU_OK;
}

// ---- Tests ------------------------------------------------------------------

// A ladder behind the model node is met in the frame in which the model's
// exit first holds a token (frame states - 1); one before it by the seed
// at the start. Either walk stops at the budget, logs one line and fails
// with 0x8000000E; nothing is left allocated after the destroy.
TEST(YatDecPropagate, LadderIsRefusedAtTheBudget) {
  struct Case {
    uint32_t k;
    bool behind;
  } cases[] = {{24, true}, {40, true}, {24, false}, {40, false}};
  for (const Case& t : cases) {
    SCOPED_TRACE("k=" + std::to_string(t.k) + (t.behind ? " behind the model" : " before the model"));
    const Ladder l = MakeLadder(t.behind ? 0 : t.k, t.behind ? t.k : 0);
    ASSERT_TRUE(Validates(l));
    ASSERT_EQ(l.modelLess, 2 * t.k + 3);
    const uint32_t budget = kYatPropagatePerNode * l.modelLess + kYatPropagateSlack;
    EvalCoreInstance inst;
    {
      LogCapture log(inst.core());
      Stream s(inst, l);
      if (!t.behind) {
        EXPECT_EQ(s.Begin(kYatBeamDefault, -1), kOrvuErrNoProgress);
        EXPECT_EQ(log.Count(kBudgetLine), 1u);
        EXPECT_EQ(s.Append(), qvORVU_ERR_ARGUMENT);
        EXPECT_EQ(YatDecFtrEnd(&s.d), qvORVU_ERR_ARGUMENT);
      }
    }
    EXPECT_EQ(inst.Live(), 0);
    if (!t.behind) continue;
    {
      LogCapture log(inst.core());
      Stream s(inst, l);
      ASSERT_EQ(s.Begin(kYatBeamDefault, -1), qvORVU_OK);
      EXPECT_EQ(YatDecPropagateBudget(s.d.search), budget);
      for (uint32_t f = 0; f + 1 < l.modelStates; ++f) ASSERT_EQ(s.Append(), qvORVU_OK) << f;
      EXPECT_EQ(log.Count(kBudgetLine), 0u);
      EXPECT_EQ(s.Append(), kOrvuErrNoProgress);
      EXPECT_EQ(log.Count(kBudgetLine), 1u);
      EXPECT_EQ(log.lines.size(), 1u);
      // The search is left as it was: the next frame is refused again, and
      // the stream ends cleanly.
      EXPECT_EQ(s.Append(), kOrvuErrNoProgress);
      EXPECT_EQ(log.Count(kBudgetLine), 2u);
      const OrvuCode end = YatDecFtrEnd(&s.d);
      EXPECT_TRUE(end == qvORVU_OK || end == qvORVU_REJECT || end == qvORVU_ERR_ARGUMENT) << std::hex << end;
    }
    EXPECT_EQ(inst.Live(), 0);
    {
      // The same frame by hand: the model node's walk makes exactly the
      // budget's expansions and stops.
      Stream s(inst, l);
      ASSERT_EQ(s.Begin(kYatBeamDefault, -1), qvORVU_OK);
      for (uint32_t f = 0; f + 1 < l.modelStates; ++f) ASSERT_EQ(s.Append(), qvORVU_OK);
      uint32_t most = 0;
      EXPECT_EQ(s.UpdateAndPropagate(budget, &most), kOrvuErrNoProgress);
      EXPECT_EQ(most, budget);
    }
    EXPECT_EQ(inst.Live(), 0);
  }
}

// Ladders of 3-6 diamonds on both sides of the model node, and of 6 behind
// it only, stay within the budget: the seed and every frame go through, the result is the
// reference's (total and segments, normLog added back), and the walk of
// the frame that first meets the ladder makes the recursion's expansions
// (2^(k+2) - 2 of them).
TEST(YatDecPropagate, SmallLaddersDecodeAsTheReference) {
  // (diamonds before, behind); a ladder of 6 alone behind the model has the
  // fewest model-less nodes for its expansions (15 for 254).
  const std::pair<uint32_t, uint32_t> cases[] = {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {0, 6}};
  for (const auto& [before, k] : cases) {
    SCOPED_TRACE("k=" + std::to_string(before) + "," + std::to_string(k));
    const Ladder l = MakeLadder(before, k);
    ASSERT_TRUE(Validates(l));
    const uint64_t expansions = RecursiveExpansions(l.net, l.modelNode);
    EXPECT_EQ(expansions, (uint64_t{1} << (k + 2)) - 2);
    const RefResult ref = RefDecode(l.net, l.c.scores);
    ASSERT_TRUE(ref.ok);
    ASSERT_TRUE(ref.exitPath.found);
    ASSERT_FALSE(ref.exitPath.tied);
    const int32_t beam = static_cast<int32_t>(ref.spread + 8192);
    EvalCoreInstance inst;
    {
      LogCapture log(inst.core());
      Stream s(inst, l);
      ASSERT_EQ(s.Begin(beam, 0), qvORVU_OK);
      for (uint32_t f = 0; f < l.c.scores.frames; ++f) ASSERT_EQ(s.Append(), qvORVU_OK) << f;
      int64_t norm = 0;
      for (uint32_t f = 0; f < l.c.scores.frames; ++f) norm += s.d.search->normLog[f];
      const YatNodeInstance* exit = YatDecInstanceOf(&s.d.search->instances, l.net.exit);
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->slots[0].score + norm, ref.exitPath.total);
      ASSERT_EQ(YatDecFtrEnd(&s.d), qvORVU_OK);
      ASSERT_EQ(s.d.resultCount, ref.exitPath.segments.size());
      for (size_t i = 0; i < ref.exitPath.segments.size(); ++i) {
        const YatAlignEntry& e = s.d.result[i];
        const RefSegment& w = ref.exitPath.segments[i];
        int64_t segmentNorm = 0;
        for (uint32_t f = e.start; f < e.end; ++f) segmentNorm += s.d.search->normLog[f];
        EXPECT_EQ(e.start, w.start) << i;
        EXPECT_EQ(e.end, w.end) << i;
        EXPECT_EQ(e.score + segmentNorm, w.score) << i;
        EXPECT_EQ(e.unit, w.unit) << i;
      }
      EXPECT_EQ(log.Count(kBudgetLine), 0u);
    }
    {
      Stream s(inst, l);
      ASSERT_EQ(s.Begin(beam, 0), qvORVU_OK);
      for (uint32_t f = 0; f + 1 < l.modelStates; ++f) ASSERT_EQ(s.Append(), qvORVU_OK);
      const uint32_t budget = YatDecPropagateBudget(s.d.search);
      EXPECT_EQ(budget, kYatPropagatePerNode * l.modelLess + kYatPropagateSlack);
      uint32_t most = 0;
      EXPECT_EQ(s.UpdateAndPropagate(budget, &most), qvORVU_OK);
      EXPECT_EQ(most, expansions);
    }
    EXPECT_EQ(inst.Live(), 0);
  }
}

// At the edge: a budget of exactly the walk's expansions lets it through,
// one less refuses it after that many, with one log line.
TEST(YatDecPropagate, BudgetEdge) {
  const Ladder l = MakeLadder(0, 4);
  const uint32_t expansions = static_cast<uint32_t>(RecursiveExpansions(l.net, l.modelNode));
  ASSERT_EQ(expansions, 62u);
  EvalCoreInstance inst;
  for (const uint32_t budget : {expansions, expansions - 1}) {
    SCOPED_TRACE(budget);
    LogCapture log(inst.core());
    Stream s(inst, l);
    ASSERT_EQ(s.Begin(kYatBeamDefault, 0), qvORVU_OK);
    for (uint32_t f = 0; f + 1 < l.modelStates; ++f) ASSERT_EQ(s.Append(), qvORVU_OK);
    uint32_t most = 0;
    const OrvuCode code = s.UpdateAndPropagate(budget, &most);
    EXPECT_EQ(code, budget == expansions ? qvORVU_OK : kOrvuErrNoProgress);
    EXPECT_EQ(most, budget);
    EXPECT_EQ(log.Count(kBudgetLine), budget == expansions ? 0u : 1u);
  }
  EXPECT_EQ(inst.Live(), 0);
}

}  // namespace
