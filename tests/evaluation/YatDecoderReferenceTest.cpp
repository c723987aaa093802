// The token-passing search against the brute-force reference of
// YatRefDecoder.h on seeded random networks (YatRandomNetwork.h), the
// state scores given through the decoder's test hook. The reference itself
// is first checked against hand-worked cases and an exhaustive enumeration
// of every path of small networks.
//
// The decoder subtracts normLog[f] from every score in frame f, so its
// segment scores are compared after adding normLog back over the segment's
// frames, and its total (the exit node's token) after adding it back over
// all frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatRandomNetwork.h"
#include "evaluation/YatRefDecoder.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatInstancePool.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "tools/acoustic/AcousticPackageWriter.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Testing;

namespace {

// Agreement is asked for on at least this many seeded networks.
constexpr uint32_t kAgreementCases = 500;

int32_t Hook(void* user, uint32_t state, uint32_t frame) {
  const RefScores* s = static_cast<const RefScores*>(user);
  if (state >= s->stateCount || frame >= s->frames) return -1;
  return static_cast<int32_t>(s->At(frame, state));
}

struct StreamRun {
  OrvuCode begin = 0;
  OrvuCode append = 0;
  OrvuCode end = 0;
  std::vector<YatAlignEntry> segments;
  std::vector<int64_t> normLog;
  bool exitHeld = false;
  int64_t exitScore = 0;

  int64_t NormOver(uint32_t start, uint32_t end) const {
    int64_t sum = 0;
    for (uint32_t f = start; f < end && f < normLog.size(); ++f) sum += normLog[f];
    return sum;
  }
};

// One decoder stream over a loaded model set.
class Decoding {
 public:
  explicit Decoding(EvalCoreInstance& inst) : _inst(inst) {
    EXPECT_EQ(YatDecCreate(&_decoder, inst.core()), qvORVU_OK);
  }
  ~Decoding() {
    YatDecDestroy(&_decoder);
    if (_set != nullptr) YatModelSetFree(_inst.core(), _set);
  }
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

  bool Load(const Corvane::Tools::AcousticModelDescription& models) {
    if (_set != nullptr) YatModelSetFree(_inst.core(), _set);
    _set = nullptr;
    const std::vector<uint8_t> bytes = Corvane::Tools::WriteModelSetSection(models);
    return YatModelSetLoad(_inst.core(), bytes.data(), static_cast<uint32_t>(bytes.size()), &_set) == qvORVU_OK;
  }

  StreamRun Decode(const std::vector<uint8_t>& grammar, const RefNetwork& net, const RefScores& scores, int32_t beam,
             uint16_t maxActive, int32_t fallback) {
    StreamRun r;
    YatDecodeParams p{};
    p.kind = kYatDecodeAlign;
    p.maxActive = maxActive;
    p.maxFrames = scores.frames;
    p.beam = beam;
    p.fallback = fallback;
    p.models = _set;
    _decoder.search->stateHook = Hook;
    _decoder.search->stateHookUser = const_cast<RefScores*>(&scores);
    r.begin = YatDecFtrBegin(&_decoder, grammar.data(), static_cast<uint32_t>(grammar.size()), &p);
    if (r.begin != qvORVU_OK) return r;
    const std::vector<int16_t> feature(kYatFeatureDims, 0);
    for (uint32_t f = 0; f < scores.frames && r.append == qvORVU_OK; ++f)
      r.append = YatDecFtrAppend(feature.data(), &_decoder);
    if (r.append != qvORVU_OK) return r;
    for (uint32_t f = 0; f < scores.frames; ++f) r.normLog.push_back(_decoder.search->normLog[f]);
    r.end = YatDecFtrEnd(&_decoder);
    if (r.end == qvORVU_OK) r.segments.assign(_decoder.result, _decoder.result + _decoder.resultCount);
    const YatNodeInstance* exit = YatDecInstanceOf(&_decoder.search->instances, net.exit);
    if (exit != nullptr) {
      r.exitHeld = true;
      r.exitScore = exit->slots[0].score;
    }
    return r;
  }

 private:
  EvalCoreInstance& _inst;
  YatDecoder _decoder{};
  YatModelSet* _set = nullptr;
};

// The decoder's segments as reference segments (normLog added back), the
// node found from the unit.
std::vector<RefSegment> AsReference(const StreamRun& r, const RefNetwork& net) {
  std::vector<RefSegment> out;
  for (const YatAlignEntry& e : r.segments) {
    RefSegment s;
    s.start = e.start;
    s.end = e.end;
    s.score = e.score + r.NormOver(e.start, e.end);
    s.phone = e.phone;
    s.unit = e.unit;
    s.node = static_cast<uint32_t>(net.nodes.size());
    for (uint32_t v = 0; v < net.nodes.size(); ++v)
      if (net.nodes[v].unit == e.unit && e.unit != kRefNone) s.node = v;
    out.push_back(s);
  }
  return out;
}

::testing::AssertionResult SameSegments(const std::vector<RefSegment>& want, const std::vector<RefSegment>& got) {
  if (want.size() != got.size())
    return ::testing::AssertionFailure() << want.size() << " segments expected, " << got.size() << " decoded";
  for (size_t i = 0; i < want.size(); ++i) {
    const RefSegment& a = want[i];
    const RefSegment& b = got[i];
    if (a.start != b.start || a.end != b.end || a.score != b.score || a.phone != b.phone || a.unit != b.unit)
      return ::testing::AssertionFailure()
             << "segment " << i << ": want (" << a.start << "," << a.end << "," << a.score << ", phone " << a.phone
             << ", unit " << a.unit << ") got (" << b.start << "," << b.end << "," << b.score << ", phone "
             << b.phone << ", unit " << b.unit << ")";
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The reference itself.

// Hand-worked cases. Scores are LL - background per frame; state costs
// a (self-loop) and b (exit) in the comments.
TEST(YatRefDecoder, HandWorkedCases) {
  struct Case {
    const char* what;
    RefNetwork net;
    RefScores scores;
    int64_t total;
    std::vector<RefSegment> segments;
  };
  // One 1-state node (a 100, b 200) over 3 frames: d = -500, -1500, -2500;
  // 0 + d0 - a + d1 - a + d2 - b = -4900; one record chain without a
  // previous record: the segment is the record score plus its penalty sum
  // (0 here).
  RefNetwork one;
  one.states = {{100, 200}, {1, 1}};
  one.models = {{{0}}};
  one.backgroundState = 1;
  one.nodes = {{-1, 0, 51, kRefNone}, {0, 0, 7, 0}, {-1, 0, 51, kRefNone}};
  one.arcs = {{0, 1, 0}, {1, 2, 0}};
  one.entry = 0;
  one.exit = 2;
  RefScores oneScores{3, 2, {-1000, -500, -2000, -500, -3000, -500}};

  // entry -5-> u -(-30 -> 0)-> w -7-> exit, 1-state nodes (u: pen 10, b
  // 200; w: pen 20, b 300) over 2 frames, d_u(0) = -900, d_w(1) = -1600.
  // u at frame 0: -5 - 10 - 900 = -915, exit -1115 (penalty sum 15), w at
  // frame 1: -1115 - 20 - 1600 = -2735, exit -3035 (penalty sum 20), the
  // exit node -3042. The trace to frame 0 leaves out u's record of frame 0:
  // w from 1 to 2 scoring -3035 - (-1115) + 20 = -1900, its acoustic part
  // -1600 - 300 (the penalty and the arc costs left out).
  RefNetwork two;
  two.states = {{100, 200}, {100, 300}, {1, 1}};
  two.models = {{{0}}, {{1}}};
  two.backgroundState = 2;
  two.nodes = {{-1, 0, 51, kRefNone}, {0, 10, 7, 0}, {1, 20, 9, 1}, {-1, 0, 51, kRefNone}};
  two.arcs = {{0, 1, 5}, {1, 2, -30}, {2, 3, 7}};
  two.entry = 0;
  two.exit = 3;
  RefScores twoScores{2, 3, {-1000, -5000, -100, -9000, -2000, -400}};

  // Two ways from the entry through model-less nodes to a 2-state node
  // (a 50/70, b 60/80, pen 0): entry -> m1 (cost 10) -> v and entry -> m2
  // (cost 3) -> v (cost 4): the cheaper route costs 7. Over 3 frames with
  // d = -10, -20, -30 for state 1 and -40, -50, -60 for state 2 the best is
  // s1 s1 s2: -7 - 10 - 50 - 20 - 60 - 60 - 80 = -287 (s1 s2 s2: -7 - 10 -
  // 60 - 50 - 70 - 60 - 80 = -337), and the exit arc costs 1: -288. The
  // segment, the oldest record, takes its penalty sum (the route's 7) back:
  // -280.
  RefNetwork routes;
  routes.states = {{50, 60}, {70, 80}, {1, 1}};
  routes.models = {{{0, 1}}};
  routes.backgroundState = 2;
  routes.nodes = {{-1, 0, 51, kRefNone}, {-1, 0, 50, kRefNone}, {-1, 0, 50, kRefNone}, {0, 0, 7, 0},
                  {-1, 0, 51, kRefNone}};
  routes.arcs = {{0, 1, 10}, {0, 2, 3}, {1, 3, 0}, {2, 3, 4}, {3, 4, 1}};
  routes.entry = 0;
  routes.exit = 4;
  RefScores routeScores{3, 3, {-10, -40, 0, -20, -50, 0, -30, -60, 0}};

  const Case cases[] = {
      {"one node", one, oneScores, -4900, {{0, 3, -4900, 1, 7, 0}}},
      {"frame-0 record left out", two, twoScores, -3042, {{1, 2, -1900, 2, 9, 1}}},
      {"cheapest model-less route", routes, routeScores, -288, {{0, 3, -280, 3, 7, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RefResult r = RefDecode(c.net, c.scores);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.exitPath.found);
    EXPECT_EQ(r.exitPath.total, c.total);
    EXPECT_FALSE(r.exitPath.tied);
    EXPECT_TRUE(SameSegments(c.segments, r.exitPath.segments));
  }
}

// Two nodes of the same model and costs side by side score the same path
// twice over different records: the reference must call that a tie (the
// decoder may then keep either), and a third, better node removes it.
TEST(YatRefDecoder, FlagsTiesOnThePath) {
  RefNetwork net;
  net.states = {{100, 200}, {1, 1}};
  net.models = {{{0}}};
  net.backgroundState = 1;
  net.nodes = {{-1, 0, 51, kRefNone}, {0, 0, 7, 0}, {0, 0, 8, 1}, {-1, 0, 51, kRefNone}};
  net.arcs = {{0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {2, 3, 0}};
  net.entry = 0;
  net.exit = 3;
  const RefScores scores{3, 2, {-1000, -500, -2000, -500, -3000, -500}};
  const RefResult tied = RefDecode(net, scores);
  ASSERT_TRUE(tied.exitPath.found);
  EXPECT_TRUE(tied.exitPath.tied);
  // The open tokens of both nodes hold no record yet: the same history.
  EXPECT_FALSE(tied.partial.tied);
  net.nodes[2].penalty = 1;
  const RefResult clear = RefDecode(net, scores);
  ASSERT_TRUE(clear.exitPath.found);
  EXPECT_FALSE(clear.exitPath.tied);
  EXPECT_EQ(clear.exitPath.segments.front().unit, 0);
}

// Every path of a small network, enumerated: the best total and the nodes
// and frames of its segments (the frame-0 one dropped, as the trace does).
struct Enumerated {
  int64_t best = std::numeric_limits<int64_t>::min();
  std::vector<RefSegment> segments;
};

void EnumerateRoutes(const RefNetwork& net, uint32_t at, int64_t cost, std::vector<std::pair<uint32_t, int64_t>>* out) {
  for (const RefArc& a : net.arcs) {
    if (a.source != at) continue;
    const int64_t c = cost + std::max<int64_t>(a.cost, 0);
    if (net.nodes[a.target].model >= 0 || a.target == net.exit) out->push_back({a.target, c});
    else EnumerateRoutes(net, a.target, c, out);
  }
}

void EnumerateFrom(const RefNetwork& net, const RefScores& sc, uint32_t f, uint32_t node, uint32_t j, int64_t value,
                   std::vector<RefSegment>& path, Enumerated* out) {
  const RefModel& m = net.models[static_cast<size_t>(net.nodes[node].model)];
  const uint32_t k = static_cast<uint32_t>(m.states.size());
  const int64_t here = value + sc.At(f, m.states[j - 1]) - sc.At(f, net.backgroundState) - net.nodes[node].penalty;
  path.back().end = f + 1;
  if (f + 1 == sc.frames) {
    if (j != k) return;
    std::vector<std::pair<uint32_t, int64_t>> routes;
    EnumerateRoutes(net, node, 0, &routes);
    for (const auto& r : routes) {
      if (r.first != net.exit) continue;
      const int64_t total = here - net.states[m.states[k - 1]].exitCost - r.second;
      if (total > out->best) {
        out->best = total;
        out->segments = path;
      }
    }
    return;
  }
  EnumerateFrom(net, sc, f + 1, node, j, here - net.states[m.states[j - 1]].selfLoopCost, path, out);
  if (j < k) EnumerateFrom(net, sc, f + 1, node, j + 1, here - net.states[m.states[j - 1]].exitCost, path, out);
  if (j == k) {
    std::vector<std::pair<uint32_t, int64_t>> routes;
    EnumerateRoutes(net, node, 0, &routes);
    for (const auto& r : routes) {
      if (r.first == net.exit) continue;
      // The branches above moved this segment's end on; it ends here.
      path.back().end = f + 1;
      RefSegment s;
      s.node = r.first;
      s.start = f + 1;
      path.push_back(s);
      EnumerateFrom(net, sc, f + 1, r.first, 1, here - net.states[m.states[k - 1]].exitCost - r.second, path, out);
      path.pop_back();
    }
  }
}

TEST(YatRefDecoder, AgreesWithEveryPathEnumerated) {
  RandomCaseOptions small;
  small.minNodes = 5;
  small.maxNodes = 8;
  small.minFrames = 4;
  small.maxFrames = 9;
  uint32_t found = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    const RandomCase c = MakeRandomCase(seed, small);
    const RefResult r = RefDecode(c.net, c.scores);
    ASSERT_TRUE(r.ok);
    Enumerated e;
    std::vector<std::pair<uint32_t, int64_t>> starts;
    EnumerateRoutes(c.net, c.net.entry, 0, &starts);
    std::vector<RefSegment> path;
    for (const auto& s : starts) {
      if (s.first == c.net.exit) continue;
      RefSegment seg;
      seg.node = s.first;
      path.assign(1, seg);
      EnumerateFrom(c.net, c.scores, 0, s.first, 1, -s.second, path, &e);
    }
    const bool reachable = e.best != std::numeric_limits<int64_t>::min();
    ASSERT_EQ(r.exitPath.found, reachable);
    if (!reachable) continue;
    ++found;
    EXPECT_EQ(r.exitPath.total, e.best);
    if (r.exitPath.tied) continue;
    if (!e.segments.empty() && e.segments.front().end == 1) e.segments.erase(e.segments.begin());
    ASSERT_EQ(r.exitPath.segments.size(), e.segments.size()) << [&] {
      std::string t;
      for (const RefSegment& x : r.exitPath.segments) t += " ref(" + std::to_string(x.node) + "," + std::to_string(x.start) + "," + std::to_string(x.end) + ")";
      for (const RefSegment& x : e.segments) t += " enum(" + std::to_string(x.node) + "," + std::to_string(x.start) + "," + std::to_string(x.end) + ")";
      return t;
    }();
    for (size_t i = 0; i < e.segments.size(); ++i) {
      EXPECT_EQ(r.exitPath.segments[i].node, e.segments[i].node);
      EXPECT_EQ(r.exitPath.segments[i].end, e.segments[i].end);
      EXPECT_EQ(r.exitPath.segments[i].start, e.segments[i].start);
    }
  }
  EXPECT_GT(found, 0u);
}

TEST(YatRandomNetwork, LaysOutGrammarsTheValidatorAccepts) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    const RandomCase c = MakeRandomCase(seed);
    YatGrmLimits limits;
    limits.modelCount = static_cast<uint32_t>(c.models.models.size());
    YatGrmView view;
    ASSERT_EQ(YatGrmValidate(c.grammar.data(), static_cast<uint32_t>(c.grammar.size()), limits, &view), qvORVU_OK);
    EXPECT_EQ(view.nodeCount, c.net.nodes.size());
    EXPECT_EQ(view.arcCount, c.net.arcs.size());
    EXPECT_GE(c.net.nodes.size(), 5u);
    EXPECT_LE(c.net.nodes.size(), 30u);
  }
}

// ---------------------------------------------------------------------------
// The decoder against the reference.

// RefRescore of a decoded path. A trace to frame 0 leaves out a one-frame
// first segment (its record is of frame 0), so a path starting at frame 1
// is scored with the best such segment in front: any node reachable first
// whose model can take one frame.
int64_t Rescore(const RefNetwork& net, const RefScores& scores, const std::vector<RefSegment>& got, bool* ok) {
  if (got.empty() || got.front().start != 1) return RefRescore(net, scores, got, ok);
  *ok = false;
  int64_t best = std::numeric_limits<int64_t>::min();
  for (uint32_t w = 0; w < net.nodes.size(); ++w) {
    if (net.nodes[w].model < 0) continue;
    std::vector<RefSegment> withFirst{RefSegment{0, 1, 0, w, net.nodes[w].phone, net.nodes[w].unit}};
    withFirst.insert(withFirst.end(), got.begin(), got.end());
    bool fits = false;
    const int64_t v = RefRescore(net, scores, withFirst, &fits);
    if (fits && v > best) {
      best = v;
      *ok = true;
    }
  }
  return best;
}

struct Figures {
  uint32_t compared = 0;
  uint32_t tied = 0;
  uint32_t exitPaths = 0;
  uint32_t partialPaths = 0;
  uint32_t rescored = 0;
};

// The reference's path a decoder must find: the exit path, or without one
// the best partial path (found by the fallback).
const RefPath& WantedPath(const RefResult& r) { return r.exitPath.found ? r.exitPath : r.partial; }

// Decodes `c` (or `net`, laid out again) and checks it against `r`.
void CheckAgainstReference(Decoding& d, const RandomCase& c, const RefNetwork& net, const RefResult& r, int32_t beam,
                           Figures* fig) {
  const std::vector<uint8_t> grammar = &net == &c.net ? c.grammar : LayOutGrammar(c, net);
  const uint16_t maxActive = static_cast<uint16_t>(net.nodes.size() + 1);
  const RefPath& want = WantedPath(r);
  const StreamRun run = d.Decode(grammar, net, c.scores, beam, maxActive, r.exitPath.found ? 0 : -1);
  ASSERT_EQ(run.begin, qvORVU_OK);
  ASSERT_EQ(run.append, qvORVU_OK);
  if (!want.found) {
    EXPECT_EQ(run.end, qvORVU_REJECT);
    return;
  }
  ASSERT_EQ(run.end, qvORVU_OK);
  const std::vector<RefSegment> got = AsReference(run, net);
  EXPECT_TRUE(SameSegments(want.segments, got));
  const int64_t norm = run.NormOver(0, c.scores.frames);
  if (r.exitPath.found) {
    ++fig->exitPaths;
    ASSERT_TRUE(run.exitHeld);
    EXPECT_EQ(run.exitScore + norm, r.exitPath.total);
    // The returned path scored again, segment by segment.
    bool ok = false;
    const int64_t rescored = Rescore(net, c.scores, got, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rescored, run.exitScore + norm);
    ++fig->rescored;
  } else {
    ++fig->partialPaths;
    // Without fallback the same stream is rejected.
    const StreamRun strict = d.Decode(grammar, net, c.scores, beam, maxActive, 0);
    EXPECT_EQ(strict.end, qvORVU_REJECT);
  }
}

int32_t WideBeam(const RefResult& r) { return static_cast<int32_t>(r.spread + 8192); }

TEST(YatDecoderReference, WideBeamGivesTheReferencePath) {
  EvalCoreInstance inst;
  Figures fig;
  {
    Decoding d(inst);
    for (uint64_t seed = 1; fig.compared < kAgreementCases && seed < 4 * kAgreementCases; ++seed) {
      SCOPED_TRACE(seed);
      const RandomCase c = MakeRandomCase(seed);
      const RefResult r = RefDecode(c.net, c.scores);
      ASSERT_TRUE(r.ok);
      const RefPath& want = WantedPath(r);
      if (want.tied) {
        ++fig.tied;
        continue;
      }
      ASSERT_TRUE(d.Load(c.models));
      CheckAgainstReference(d, c, c.net, r, WideBeam(r), &fig);
      if (::testing::Test::HasFatalFailure()) return;
      ++fig.compared;
    }
  }
  EXPECT_EQ(fig.compared, kAgreementCases);
  EXPECT_GT(fig.exitPaths, 0u);
  EXPECT_GT(fig.partialPaths, 0u);
  std::printf("compared %u (exit %u, partial %u, rescored %u), tied skipped %u\n", fig.compared, fig.exitPaths,
              fig.partialPaths, fig.rescored, fig.tied);
}

// A beam just above the reference's margin keeps its path, so the pruned
// search must find it; below the margin nothing better than the reference
// can appear, and whatever is found must score as it says.
TEST(YatDecoderReference, NarrowBeamKeepsThePathInsideItsMargin) {
  EvalCoreInstance inst;
  Figures fig;
  uint32_t pruning = 0;
  uint32_t below = 0;
  {
    Decoding d(inst);
    for (uint64_t seed = 1; fig.compared < kAgreementCases && seed < 4 * kAgreementCases; ++seed) {
      SCOPED_TRACE(seed);
      const RandomCase c = MakeRandomCase(seed);
      const RefResult r = RefDecode(c.net, c.scores);
      ASSERT_TRUE(r.ok);
      const RefPath& want = WantedPath(r);
      if (want.tied || !want.found) continue;
      std::mt19937_64 random(seed * 7919);
      const int64_t room = std::max<int64_t>(0, (r.spread - want.margin) / 4);
      const int64_t beam = want.margin + 1 + RandomIn(random, 0, room);
      pruning += beam <= r.spread ? 1u : 0u;
      ASSERT_TRUE(d.Load(c.models));
      CheckAgainstReference(d, c, c.net, r, static_cast<int32_t>(beam), &fig);
      if (::testing::Test::HasFatalFailure()) return;
      ++fig.compared;

      // Half the margin: the path may be lost, but never beaten.
      if (!r.exitPath.found || want.margin < 4) continue;
      const StreamRun narrow = d.Decode(c.grammar, c.net, c.scores, static_cast<int32_t>(want.margin / 2),
                                  static_cast<uint16_t>(c.net.nodes.size() + 1), 0);
      ASSERT_EQ(narrow.begin, qvORVU_OK);
      if (narrow.append != qvORVU_OK || narrow.end != qvORVU_OK) continue;
      ++below;
      const int64_t total = narrow.exitScore + narrow.NormOver(0, c.scores.frames);
      EXPECT_LE(total, r.exitPath.total);
      const std::vector<RefSegment> got = AsReference(narrow, c.net);
      bool ok = false;
      EXPECT_EQ(Rescore(c.net, c.scores, got, &ok), total);
      EXPECT_TRUE(ok);
    }
  }
  EXPECT_EQ(fig.compared, kAgreementCases);
  EXPECT_GT(pruning, 0u);
  std::printf("compared %u with beams inside the spread %u; below the margin %u\n", fig.compared, pruning, below);
}

// One constant added to every state score of a frame, the background's
// included (all staying below 0): LL - background is unchanged, so the
// decoder gives the same alignment and the same segment scores.
TEST(YatDecoderReference, FrameConstantChangesNothing) {
  EvalCoreInstance inst;
  Decoding d(inst);
  uint32_t compared = 0;
  for (uint64_t seed = 1; compared < 100 && seed < 400; ++seed) {
    SCOPED_TRACE(seed);
    const RandomCase c = MakeRandomCase(seed);
    const RefResult r = RefDecode(c.net, c.scores);
    const RefPath& want = WantedPath(r);
    if (want.tied || !want.found) continue;
    RefScores shifted = c.scores;
    std::mt19937_64 random(seed + 17);
    for (uint32_t f = 0; f < shifted.frames; ++f) {
      int64_t top = std::numeric_limits<int64_t>::min();
      for (uint32_t s = 0; s < shifted.stateCount; ++s) top = std::max(top, shifted.At(f, s));
      const int64_t k = RandomIn(random, -400000, -top - 1);
      for (uint32_t s = 0; s < shifted.stateCount; ++s) shifted.ll[size_t{f} * shifted.stateCount + s] += k;
    }
    ASSERT_TRUE(d.Load(c.models));
    const int32_t fallback = r.exitPath.found ? 0 : -1;
    const StreamRun a = d.Decode(c.grammar, c.net, c.scores, WideBeam(r), static_cast<uint16_t>(c.net.nodes.size() + 1),
                           fallback);
    const StreamRun b = d.Decode(c.grammar, c.net, shifted, WideBeam(r), static_cast<uint16_t>(c.net.nodes.size() + 1),
                           fallback);
    ASSERT_EQ(a.end, qvORVU_OK);
    ASSERT_EQ(b.end, qvORVU_OK);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (size_t i = 0; i < a.segments.size(); ++i) {
      EXPECT_EQ(a.segments[i].start, b.segments[i].start);
      EXPECT_EQ(a.segments[i].end, b.segments[i].end);
      EXPECT_EQ(a.segments[i].score, b.segments[i].score);
      EXPECT_EQ(a.segments[i].unit, b.segments[i].unit);
    }
    ++compared;
  }
  EXPECT_EQ(compared, 100u);
}

// Renumbering the nodes (entry and exit included) and shuffling the arcs of
// every node changes the activation order, and with it the normalisation,
// but not the path: the segments (normLog added back) are the reference's.
TEST(YatDecoderReference, RenumberingAndArcOrderChangeNothing) {
  EvalCoreInstance inst;
  Figures fig;
  {
    Decoding d(inst);
    for (uint64_t seed = 1; fig.compared < 150 && seed < 600; ++seed) {
      SCOPED_TRACE(seed);
      const RandomCase c = MakeRandomCase(seed);
      const RefResult r = RefDecode(c.net, c.scores);
      const RefPath& want = WantedPath(r);
      if (want.tied) continue;
      std::vector<uint32_t> order(c.net.nodes.size());
      std::iota(order.begin(), order.end(), 0u);
      std::mt19937_64 random(seed * 31);
      for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(random() % i)]);
      const RefNetwork moved = Renumber(c.net, order, seed * 37);
      // The reference of the moved network names the moved nodes; segments
      // compare by phone and unit, which move with their nodes.
      RefResult rm = RefDecode(moved, c.scores);
      ASSERT_TRUE(rm.ok);
      ASSERT_EQ(rm.exitPath.total, r.exitPath.total);
      ASSERT_TRUE(d.Load(c.models));
      CheckAgainstReference(d, c, moved, r, WideBeam(r), &fig);
      if (::testing::Test::HasFatalFailure()) return;
      ++fig.compared;
    }
  }
  EXPECT_EQ(fig.compared, 150u);
}

}  // namespace
