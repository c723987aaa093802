// The network compiler: grouping, connection patterns and edge emission at
// their edges, and the language of a compiled read text (kind 1) against an
// independent definition written here: for every string of word units up
// to a length bound, the least arc cost of the item graph and of the built
// network equals the cost that the definition gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "evaluation/network/YatConnectPatterns.h"
#include "evaluation/network/YatEmitEdges.h"
#include "evaluation/network/YatGrammarTables.h"
#include "evaluation/network/YatGroupMerge.h"
#include "evaluation/network/YatItemGraph.h"
#include "evaluation/network/YatNetBuild.h"
#include "evaluation/network/YatNetCompiler.h"
#include "evaluation/network/YatNetwork.h"

using namespace Corvane::Evaluation;

namespace {

constexpr int32_t kNat = 8192;  // Q13
constexpr int32_t kF = 409600;  // 50 nats
constexpr int32_t kB = 655360;  // 80 nats
constexpr int64_t kInf = std::numeric_limits<int64_t>::max() / 4;

using Conn = std::tuple<int32_t, int32_t, int32_t>;

std::vector<Conn> AsTuples(const YatConnection* c, uint32_t n) {
  std::vector<Conn> out;
  for (uint32_t i = 0; i < n; ++i) out.emplace_back(c[i].from, c[i].to, c[i].cost);
  return out;
}

std::vector<YatConnection> FromTuples(const std::vector<Conn>& t) {
  std::vector<YatConnection> out;
  for (const Conn& c : t) {
    YatConnection x;
    x.from = static_cast<int16_t>(std::get<0>(c));
    x.to = static_cast<int16_t>(std::get<1>(c));
    x.cost = std::get<2>(c);
    out.push_back(x);
  }
  return out;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A table part: sentences of words of phone codes.
std::vector<uint8_t> TablePart(const std::vector<std::vector<std::vector<uint16_t>>>& sentences) {
  uint32_t words = 0, phones = 0;
  for (const auto& s : sentences) {
    words += static_cast<uint32_t>(s.size());
    for (const auto& w : s) phones += static_cast<uint32_t>(w.size());
  }
  const uint32_t sOff = 364, wOff = sOff + 20 * static_cast<uint32_t>(sentences.size());
  const uint32_t pOff = wOff + 24 * words, end = pOff + 28 * phones;
  std::vector<uint8_t> b(end, 0);
  Put32(b, 324, sOff);
  Put32(b, 328, 20 * static_cast<uint32_t>(sentences.size()));
  Put32(b, 332, wOff);
  Put32(b, 336, 24 * words);
  Put32(b, 348, pOff);
  Put32(b, 352, 28 * phones);
  uint32_t w = 0, p = 0;
  for (uint32_t s = 0; s < sentences.size(); ++s) {
    Put16(b, sOff + 20 * s, w);
    Put16(b, sOff + 20 * s + 2, static_cast<uint32_t>(sentences[s].size()));
    Put16(b, sOff + 20 * s + 4, 0xFFFF);
    Put16(b, sOff + 20 * s + 6, s);
    for (uint32_t k = 0; k < sentences[s].size(); ++k, ++w) {
      const auto& word = sentences[s][k];
      Put16(b, wOff + 24 * w, p);
      Put16(b, wOff + 24 * w + 2, static_cast<uint32_t>(word.size()));
      Put16(b, wOff + 24 * w + 4, s);
      Put16(b, wOff + 24 * w + 6, k);
      for (uint32_t i = 0; i < word.size(); ++i, ++p) {
        Put16(b, pOff + 28 * p + 4, w);
        Put16(b, pOff + 28 * p + 6, i);
        Put32(b, pOff + 28 * p + 8, word[i]);
        Put32(b, pOff + 28 * p + 12, word[i]);
      }
    }
  }
  return b;
}

struct Compiled {
  std::vector<uint8_t> tablePart;
  YatGrammarTables tables;
  std::vector<uint64_t> work;
  YatItemGraph graph;
};

// Compiles `sentences` as grammar kind `kind`; the work area is generous.
OrvuCode Compile(uint32_t kind, const std::vector<std::vector<std::vector<uint16_t>>>& sentences, const void* options,
                 Compiled* out) {
  out->tablePart = TablePart(sentences);
  OrvuCode rc = YatGrammarTablesOpen(out->tablePart.data(), static_cast<uint32_t>(out->tablePart.size()), &out->tables);
  if (rc != qvORVU_OK) return rc;
  YatNetCallbacks callbacks;
  if (!YatNetCallbacksForKind(kind, &callbacks)) return qvORVU_ERR_ARGUMENT;
  out->work.assign(1 << 17, 0);
  return YatBuildItemGraph(&out->graph, callbacks, out->tables, options, out->work.data(),
                           static_cast<uint32_t>(out->work.size() * 8));
}

TEST(YatGroupMerge, ConnectionsKeepTheCheaperAndTheOrderOfTheRoutine) {
  struct Case {
    std::vector<Conn> in;
    std::vector<Conn> out;
  } cases[] = {
      // Costs 5 and 3 between the same sub-units leave 3, whichever comes first.
      {{{0, 1, 5}, {0, 1, 3}}, {{0, 1, 3}}},
      {{{0, 1, 3}, {0, 1, 5}}, {{0, 1, 3}}},
      // A later member moves behind its group by adjacent swaps: the other
      // groups keep their order of first appearance.
      {{{1, 2, 0}, {0, 1, 0}, {3, 4, 0}, {1, 3, 0}}, {{1, 2, 0}, {1, 3, 0}, {0, 1, 0}, {3, 4, 0}}},
      // A duplicate is removed by swapping in the last element.
      {{{0, 1, 0}, {2, 5, 0}, {0, 1, 4}, {3, 6, 0}, {4, 7, 0}}, {{0, 1, 0}, {2, 5, 0}, {4, 7, 0}, {3, 6, 0}}},
      // ... which is then examined in its place.
      {{{0, -2, 7}, {1, 0, 0}, {0, -2, 2}, {0, 1, 0}}, {{0, -2, 2}, {0, 1, 0}, {1, 0, 0}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<YatConnection> v = FromTuples(c.in);
    const uint32_t n = YatGroupConnections(v.data(), static_cast<uint32_t>(v.size()));
    EXPECT_EQ(AsTuples(v.data(), n), c.out);
  }
}

TEST(YatConnectPatterns, ConnectionListsOfSmallPatterns) {
  const int32_t E = kYatConnEntry, X = kYatConnExit;
  std::vector<YatConnection> buf(64);
  struct Case {
    const char* name;
    std::function<uint32_t(YatConnection*)> make;
    std::vector<Conn> expected;
  } cases[] = {
      {"Full over 2: (n + 2) n = 8",
       [](YatConnection* o) { return YatPatternFull(o, 2); },
       {{E, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, X, 0}, {E, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, X, 0}}},
      {"Sequence over 3 at cost 9",
       [](YatConnection* o) { return YatPatternSequence(o, 3, 9); },
       {{E, 0, 9}, {0, 1, 9}, {1, 2, 9}, {2, X, 9}}},
      {"Sequence over 0", [](YatConnection* o) { return YatPatternSequence(o, 0, 0); }, {{E, X, 0}}},
      {"Parallel over 2", [](YatConnection* o) { return YatPatternParallel(o, 2); },
       {{E, 0, 0}, {E, 1, 0}, {0, X, 0}, {1, X, 0}}},
      {"SequenceEnds over 2", [](YatConnection* o) { return YatPatternSequenceEnds(o, 2); },
       {{E, 0, 0}, {0, 1, 0}, {1, X, 0}, {0, X, 0}, {1, X, 0}}},
      {"SentenceEnds over 2", [](YatConnection* o) { return YatPatternSentenceEnds(o, 2, 1, 11); },
       {{E, 0, 0}, {0, 1, 0}, {1, X, 0}, {0, X, 11}, {1, X, 11}}},
      {"SentenceEnds off", [](YatConnection* o) { return YatPatternSentenceEnds(o, 2, 0, 11); },
       {{E, 0, 0}, {0, 1, 0}, {1, X, 0}}},
      {"Loop", [](YatConnection* o) { return YatPatternLoop(o); },
       {{E, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, X, 0}, {E, 1, 0}, {1, X, 0}}},
      {"LoopRepeat", [](YatConnection* o) { return YatPatternLoopRepeat(o); },
       {{E, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, X, 0}, {E, 1, 0}, {1, X, 0}, {2, 0, 0}}},
      // Skip over 3 positions, F 1, B 2, mode 0: entry -> 1, 0 -> 2, 1 and 2
      // -> exit forward; 0 -> 0, 1 -> 0, 1 -> 1, 2 -> 1, 2 -> 2 backward, and
      // from the entry only duplicates of entry -> 0.
      {"Skip(3, 1, 2, mode 0)", [](YatConnection* o) { return YatPatternSkip(o, 3, 1, 2, 5, 7, 0); },
       {{E, 1, 5}, {E, 0, 7}, {E, 0, 7}, {0, 2, 5}, {0, 0, 7}, {0, 0, 7},
        {1, X, 5}, {1, 0, 7}, {1, 1, 7}, {2, X, 5}, {2, 1, 7}, {2, 2, 7}}},
      // Mode 1 from 0 in steps of 2; F any: never entry -> exit.
      {"Skip(3, any, 0, mode 1)", [](YatConnection* o) { return YatPatternSkip(o, 3, kYatSkipAny, 0, 5, 7, 1); },
       {{0, X, 5}, {0, X, 5}, {0, 2, 5}, {2, X, 5}, {2, X, 5}, {2, X, 5}}},
      {"Skip(2, any, 0, mode 2) from the entry",
       [](YatConnection* o) { return YatPatternSkip(o, 2, kYatSkipAny, 0, 5, 7, 2); },
       // From the entry t = 2 would be the exit, which is not made.
       {{E, 1, 5}, {1, X, 5}, {1, X, 5}}},
  };
  for (Case& c : cases) {
    const uint32_t counted = c.make(nullptr);
    const uint32_t n = c.make(buf.data());
    EXPECT_EQ(counted, n) << c.name;
    EXPECT_EQ(AsTuples(buf.data(), n), c.expected) << c.name;
  }
}

TEST(YatConnectPatterns, OneWordTopLevelAfterMerging) {
  // Positions: gap 0 = 0, the word = 1, gap 1 = 2.
  const int32_t E = kYatConnEntry, X = kYatConnExit;
  std::vector<YatConnection> buf(64);
  const uint32_t raw = YatPatternWordSkip(buf.data(), 1, 1, 2, kF, kB);
  ASSERT_EQ(raw, YatPatternWordSkip(nullptr, 1, 1, 2, kF, kB));
  const uint32_t n = YatGroupConnections(buf.data(), raw);
  std::vector<Conn> got = AsTuples(buf.data(), n);
  std::sort(got.begin(), got.end());
  std::vector<Conn> expected = {
      {E, 0, 0}, {E, 1, 0}, {0, 1, 0}, {1, 2, 0}, {1, X, 0}, {2, X, 0},  // free
      {E, 2, kF}, {0, 2, kF}, {0, X, kF},                                // leaving the word out
      {1, 1, kB},                                                        // repeating it
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST(YatEmitEdges, SelfConnectionsOfConnectorsAndSilences) {
  // A graph without phones: one silence, two connectors.
  std::vector<uint8_t> part = TablePart({});
  YatGrammarTables tables;
  ASSERT_EQ(YatGrammarTablesOpen(part.data(), static_cast<uint32_t>(part.size()), &tables), qvORVU_OK);
  std::vector<uint64_t> work(4096);
  const YatItemCounts counts{0, 1, 0, 2};
  const uint32_t s = 0, c0 = 1, c1 = 2;
  const int32_t E = kYatConnEntry, X = kYatConnExit;
  struct Case {
    const char* name;
    Conn connection;
    std::vector<std::tuple<uint32_t, uint32_t>> edges;  // {source, target}
  } cases[] = {
      {"connector to itself: no edge", {E, 0, 3}, {}},
      {"silence to itself: one edge", {1, 1, 3}, {{s, s}}},
      {"entry to exit", {E, X, 3}, {{c0, c1}}},
      {"silence to exit", {1, X, 3}, {{s, c1}}},
  };
  for (const Case& c : cases) {
    YatItemGraph g;
    ASSERT_EQ(YatItemGraphInit(&g, work.data(), 4096 * 8, counts, tables), qvORVU_OK);
    ASSERT_EQ(g.items[s].kind, kYatItemSilence);
    ASSERT_EQ(g.items[c0].kind, kYatItemConnector);
    const YatUnitRecord unit{c0, c1};
    // Sub-unit 0 is the unit's own entry connector, sub-unit 1 the silence.
    const YatUnitRecord subunits[2] = {{c0, c0}, {s, s}};
    std::vector<YatConnection> v = FromTuples({c.connection});
    ASSERT_EQ(YatEmitEdges(&g, unit, subunits, 2, v.data(), 1), qvORVU_OK) << c.name;
    std::vector<std::tuple<uint32_t, uint32_t>> got;
    for (uint32_t e = 0; e < g.edgeCount; ++e) {
      got.emplace_back(g.edges[e].source, g.edges[e].target);
      EXPECT_EQ(g.edges[e].cost, 3);
    }
    EXPECT_EQ(got, c.edges) << c.name;
  }
  // A sub-unit number past the list is refused, not read.
  YatItemGraph g;
  ASSERT_EQ(YatItemGraphInit(&g, work.data(), 4096 * 8, counts, tables), qvORVU_OK);
  const YatUnitRecord unit{c0, c1};
  const YatUnitRecord subunits[1] = {{s, s}};
  std::vector<YatConnection> v = FromTuples({{E, 1, 0}});
  EXPECT_EQ(YatEmitEdges(&g, unit, subunits, 1, v.data(), 1), qvORVU_ERR_ARGUMENT);
}

TEST(YatGrammarTables, MalformedTablePartsAreRefused) {
  const std::vector<uint8_t> good = TablePart({{{5, 6}, {7}}});
  YatGrammarTables t;
  ASSERT_EQ(YatGrammarTablesOpen(good.data(), static_cast<uint32_t>(good.size()), &t), qvORVU_OK);
  EXPECT_EQ(t.sentenceCount, 1u);
  EXPECT_EQ(t.wordCount, 2u);
  EXPECT_EQ(t.phoneCount, 3u);
  EXPECT_EQ(YatGrammarPhone(t, 2).code, 7u);
  EXPECT_EQ(YatGrammarPhone(t, 2).word, 1u);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"shorter than the head", [](std::vector<uint8_t>& b) { b.resize(300); }},
      {"phone table past the end", [](std::vector<uint8_t>& b) { Put32(b, 352, 28 * 4); }},
      {"word table offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 332, 0xFFFFFFF0u); }},
      {"a word's phones past the phone table", [](std::vector<uint8_t>& b) { Put16(b, 364 + 20 + 24 + 2, 3); }},
      {"a word without phones", [](std::vector<uint8_t>& b) { Put16(b, 364 + 20 + 2, 0); }},
      {"a sentence's words past the word table", [](std::vector<uint8_t>& b) { Put16(b, 364 + 2, 3); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    EXPECT_EQ(YatGrammarTablesOpen(b.data(), static_cast<uint32_t>(b.size()), &t), qvORVU_ERR_ARGUMENT) << c.name;
    EXPECT_EQ(t.base, nullptr) << c.name;
  }
  EXPECT_EQ(YatGrammarTablesOpen(nullptr, 400, &t), qvORVU_ERR_ARGUMENT);
}

TEST(YatNetCompiler, WorkAreaTooSmallIsRefused) {
  const std::vector<uint8_t> part = TablePart({{{5, 6}, {7}}});
  YatGrammarTables t;
  ASSERT_EQ(YatGrammarTablesOpen(part.data(), static_cast<uint32_t>(part.size()), &t), qvORVU_OK);
  YatNetCallbacks cb;
  ASSERT_TRUE(YatNetCallbacksForKind(1, &cb));
  YatItemCounts counts;
  cb.phones(t, &counts);
  cb.silences(t, &counts);
  cb.pauses(t, &counts);
  cb.connectors(t, &counts);
  const uint32_t fixed = static_cast<uint32_t>(YatItemGraphFixedBytes(counts, t));
  const YatKind1Options o;
  std::vector<uint64_t> work(8192);
  for (uint32_t size : {0u, 64u, fixed - 1, fixed + 8, fixed + 200}) {
    YatItemGraph g;
    EXPECT_EQ(YatBuildItemGraph(&g, cb, t, &o, work.data(), size), qvORVU_ERR_MEMORY) << size;
  }
  YatItemGraph g;
  EXPECT_EQ(YatBuildItemGraph(&g, cb, t, &o, work.data(), 8192 * 8), qvORVU_OK);
  EXPECT_FALSE(YatNetCallbacksForKind(2, &cb));
}

TEST(YatNetCompiler, OnePhoneWordChain) {
  const YatKind1Options o;
  Compiled c;
  ASSERT_EQ(Compile(1, {{{7}}}, &o, &c), qvORVU_OK);
  const YatItemGraph& g = c.graph;
  ASSERT_EQ(g.phoneCount, 1u);
  const YatItem& phone = g.items[0];
  EXPECT_EQ(phone.phone, 7u);
  ASSERT_EQ(phone.outCount, 1u);
  ASSERT_EQ(phone.inCount, 1u);
  const YatEdge& toB = g.edges[phone.out];
  const YatEdge& fromA = g.edges[g.inEdges[phone.in]];
  EXPECT_EQ(g.items[toB.target].kind, kYatItemConnector);
  EXPECT_EQ(g.items[fromA.source].kind, kYatItemConnector);
  EXPECT_NE(toB.target, fromA.source);
  EXPECT_EQ(toB.cost, 0);
  EXPECT_EQ(fromA.cost, 0);
  // a has that one edge; b leads on to the word's exit.
  EXPECT_EQ(g.items[fromA.source].outCount, 1u);
  EXPECT_EQ(g.items[toB.target].outCount, 1u);
  // Kind 1 uses exactly its tables.
  EXPECT_EQ(g.nextSilence, g.silenceFirst + g.silenceCount);
  EXPECT_EQ(g.nextPause, g.pauseFirst + g.pauseCount);
  EXPECT_EQ(g.nextConnector, g.connectorFirst + g.connectorCount);
}

// ---- the language of a read text ------------------------------------------

// A weighted graph whose states carry a symbol (or none: passed through
// without reading), with one start and one final state.
struct LabelledGraph {
  static constexpr int32_t kPass = -1;
  static constexpr int32_t kFinal = -2;
  std::vector<int32_t> label;
  std::vector<std::vector<std::pair<uint32_t, int64_t>>> arcs;
  uint32_t start = 0;
};

using Costs = std::vector<int64_t>;

void PassClosure(const LabelledGraph& g, Costs* c) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t u = 0; u < g.arcs.size(); ++u) {
      if ((*c)[u] >= kInf) continue;
      for (const auto& [v, w] : g.arcs[u]) {
        if (g.label[v] == LabelledGraph::kPass && (*c)[u] + w < (*c)[v]) {
          (*c)[v] = (*c)[u] + w;
          changed = true;
        }
      }
    }
  }
}

Costs GraphStart(const LabelledGraph& g) {
  Costs c(g.label.size(), kInf);
  c[g.start] = 0;
  PassClosure(g, &c);
  return c;
}

Costs GraphStep(const LabelledGraph& g, const Costs& c, int32_t symbol) {
  Costs n(g.label.size(), kInf);
  for (uint32_t u = 0; u < g.arcs.size(); ++u) {
    if (c[u] >= kInf) continue;
    for (const auto& [v, w] : g.arcs[u]) {
      if (g.label[v] == symbol) n[v] = std::min(n[v], c[u] + w);
    }
  }
  PassClosure(g, &n);
  return n;
}

int64_t GraphEnd(const LabelledGraph& g, const Costs& c) {
  int64_t best = kInf;
  for (uint32_t u = 0; u < g.arcs.size(); ++u) {
    if (c[u] >= kInf) continue;
    for (const auto& [v, w] : g.arcs[u]) {
      if (g.label[v] == LabelledGraph::kFinal) best = std::min(best, c[u] + w);
    }
  }
  return best;
}

bool AllInf(const Costs& c) {
  return std::all_of(c.begin(), c.end(), [](int64_t x) { return x >= kInf; });
}

// The definition. Words 0 .. n - 1, entry = word -1, exit = word n. A step
// i -> j costs 0 for j = i + 1, 80 nats for j = i or i - 1 (both words),
// (j - i - 1) x 50 nats for j > i + 1. Word k reads as its phones in order
// or as one or more of its silence and pause symbols in any order; the gaps
// between words hold only optional silences and pauses, which read nothing.
struct Definition {
  std::vector<std::vector<int32_t>> phones;  // per word, its phone symbols
  std::vector<int32_t> silence, pause;       // per word, its alternative's symbols
  // Without the gaps' silences and pauses: as gaps are optional, every step
  // that needs no gap to pass over (one word left out at most, and never
  // entry -> exit directly) keeps its cost.
  bool gapless = false;

  int32_t n() const { return static_cast<int32_t>(phones.size()); }
  int64_t Step(int32_t i, int32_t j, int32_t n) const {
    if (gapless && (j > i + 2 || (i == -1 && j == n))) return kInf;
    if (j == i + 1) return 0;
    if (j > i + 1) return static_cast<int64_t>(j - i - 1) * 50 * kNat;
    if ((j == i || j == i - 1) && j >= 0 && i < n) return 80 * kNat;
    return kInf;
  }
  // States: B(i) for i = -1 .. n - 1 at 0 .. n; then P(k, p) (p phones of
  // word k read, 1 <= p < length); then S(k) (inside the alternative).
  uint32_t BIndex(int32_t i) const { return static_cast<uint32_t>(i + 1); }
  uint32_t PIndex(int32_t k, uint32_t p) const {
    uint32_t at = static_cast<uint32_t>(n()) + 1;
    for (int32_t w = 0; w < k; ++w) at += static_cast<uint32_t>(phones[w].size());
    return at + p;
  }
  uint32_t SIndex(int32_t k) const { return PIndex(n(), 0) + 1 + static_cast<uint32_t>(k); }
  uint32_t StateCount() const { return SIndex(n()); }

  Costs Start() const {
    Costs c(StateCount(), kInf);
    c[BIndex(-1)] = 0;
    return c;
  }
  // A word read to its end, or inside its alternative, has been said.
  void Close(Costs* c) const {
    for (int32_t k = 0; k < n(); ++k) {
      const uint32_t len = static_cast<uint32_t>(phones[k].size());
      (*c)[BIndex(k)] = std::min({(*c)[BIndex(k)], (*c)[PIndex(k, len)], (*c)[SIndex(k)]});
    }
  }
  Costs Step(const Costs& c, int32_t x) const {
    Costs out(StateCount(), kInf);
    auto relax = [&](uint32_t s, int64_t v) { out[s] = std::min(out[s], v); };
    for (int32_t i = -1; i < n(); ++i) {
      const int64_t ci = c[BIndex(i)];
      if (ci >= kInf) continue;
      for (int32_t j = 0; j < n(); ++j) {
        const int64_t step = Step(i, j, n());
        if (step >= kInf) continue;
        if (phones[j][0] == x) relax(PIndex(j, 1), ci + step);
        if (silence[j] == x || pause[j] == x) relax(SIndex(j), ci + step);
      }
    }
    for (int32_t k = 0; k < n(); ++k) {
      for (uint32_t p = 1; p < phones[k].size(); ++p) {
        if (c[PIndex(k, p)] < kInf && phones[k][p] == x) relax(PIndex(k, p + 1), c[PIndex(k, p)]);
      }
      if (c[SIndex(k)] < kInf && (silence[k] == x || pause[k] == x)) relax(SIndex(k), c[SIndex(k)]);
    }
    Close(&out);
    return out;
  }
  int64_t End(const Costs& c) const {
    int64_t best = kInf;
    for (int32_t i = -1; i < n(); ++i) {
      if (c[BIndex(i)] < kInf) best = std::min(best, c[BIndex(i)] + Step(i, n(), n()));
    }
    return best;
  }
};

// Symbols: phone record r is r; word k's silence is P + 2k, its pause
// P + 2k + 1 (P phone records).
struct Alphabet {
  uint32_t phoneCount;
  int32_t Silence(uint32_t k) const { return static_cast<int32_t>(phoneCount + 2 * k); }
  int32_t Pause(uint32_t k) const { return static_cast<int32_t>(phoneCount + 2 * k + 1); }
  int32_t Size(uint32_t words) const { return static_cast<int32_t>(phoneCount + 2 * words); }
};

// The items of each word's alternative: the silence and pause items that
// word k's unit reaches through connectors alone (word unit records from
// the side array). Others are gap items.
std::vector<int32_t> ItemSymbols(const YatItemGraph& g, const Alphabet& a) {
  std::vector<int32_t> sym(g.itemCount, LabelledGraph::kPass);
  for (uint32_t i = 0; i < g.phoneCount; ++i) sym[i] = static_cast<int32_t>(g.items[i].source);
  for (uint32_t k = 0; k < g.wordCount; ++k) {
    const YatUnitRecord& unit = g.array1[g.wordUnit[k]];
    std::vector<uint32_t> stack{unit.entry};
    std::set<uint32_t> seen;
    while (!stack.empty()) {
      const uint32_t u = stack.back();
      stack.pop_back();
      if (!seen.insert(u).second) continue;
      for (uint32_t e = 0; e < g.items[u].outCount; ++e) {
        const uint32_t v = g.edges[g.items[u].out + e].target;
        if (g.items[v].kind == kYatItemConnector && v != unit.exit) stack.push_back(v);
        if (g.items[v].kind == kYatItemSilence) sym[v] = a.Silence(k);
        if (g.items[v].kind == kYatItemPause) sym[v] = a.Pause(k);
      }
    }
  }
  return sym;
}

// `gapless` drops every edge into a gap item.
LabelledGraph FromItemGraph(const YatItemGraph& g, const std::vector<int32_t>& sym, bool gapless = false) {
  LabelledGraph lg;
  lg.label = sym;
  lg.label[g.exitItem] = LabelledGraph::kFinal;
  lg.start = g.entryItem;
  lg.arcs.resize(g.itemCount);
  for (uint32_t e = 0; e < g.edgeCount; ++e) {
    const uint32_t t = g.edges[e].target;
    if (gapless && g.items[t].kind != kYatItemConnector && sym[t] == LabelledGraph::kPass) continue;
    lg.arcs[g.edges[e].source].emplace_back(t, g.edges[e].cost);
  }
  return lg;
}

struct Network {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> nodeItem;
  YatNetHeader header;
  std::vector<YatNetNode> nodes;
  std::vector<YatNetArc> arcs;
};

std::vector<uint16_t> TriphoneEntries() {
  // Every speech triphone maps to its centre's model (code + 3).
  std::vector<uint16_t> t(51 * 51 * 51);
  for (uint32_t c = 0; c < 51; ++c)
    for (uint32_t i = 0; i < 51 * 51; ++i) t[c * 51 * 51 + i] = static_cast<uint16_t>(c + 3);
  return t;
}

void BuildNetwork(YatItemGraph* g, Network* net) {
  static std::vector<uint16_t> entries = TriphoneEntries();
  const YatTriphoneTable table{entries.data(), 60};
  const uint64_t scratchBytes = YatNetBuildScratchBytes(*g);
  std::vector<uint64_t> scratch(scratchBytes / 8 + 1);
  YatNetCounts counts;
  ASSERT_EQ(YatNetBuildCount(*g, scratch.data(), scratchBytes, &counts), qvORVU_OK);
  net->bytes.assign(counts.bytes, 0);
  net->nodeItem.assign(counts.nodeCount, 0);
  ASSERT_EQ(YatNetBuild(g, 50, &table, scratch.data(), scratchBytes, net->bytes.data(), counts.bytes,
                        net->nodeItem.data(), counts.nodeCount, &counts),
            qvORVU_OK);
  const uint32_t len = static_cast<uint32_t>(net->bytes.size());
  ASSERT_TRUE(YatNetReadHeader(net->bytes.data(), len, &net->header));
  net->nodes.resize(net->header.nodeCount);
  net->arcs.resize(net->header.arcCount);
  for (uint32_t i = 0; i < net->header.nodeCount; ++i)
    ASSERT_TRUE(YatNetReadNode(net->bytes.data(), len, i, &net->nodes[i]));
  for (uint32_t j = 0; j < net->header.arcCount; ++j)
    ASSERT_TRUE(YatNetReadArc(net->bytes.data(), len, net->header.nodeCount, j, &net->arcs[j]));
}

LabelledGraph FromNetwork(const Network& net, const std::vector<int32_t>& itemSym, bool gapless = false) {
  LabelledGraph lg;
  const uint32_t n = net.header.nodeCount;
  lg.label.assign(n, LabelledGraph::kPass);
  for (uint32_t i = 0; i < n; ++i) {
    if (net.nodeItem[i] != kYatNetNoItem) lg.label[i] = itemSym[net.nodeItem[i]];
  }
  lg.label[net.header.exitNode] = LabelledGraph::kFinal;
  lg.start = net.header.entryNode;
  lg.arcs.resize(n);
  // Arc costs only: node penalties are taken per frame and stay out.
  for (const YatNetArc& a : net.arcs) {
    if (gapless && lg.label[a.target] == LabelledGraph::kPass) continue;
    lg.arcs[a.source].emplace_back(a.target, std::max(a.cost, 0));
  }
  return lg;
}

// Walks every string of up to `bound` symbols that the graph or the
// reference (its start costs, end cost and step) can still read, and
// compares the least costs of the complete ones; reports at most five
// mismatches. Returns the number of strings the reference reads.
uint32_t WalkLanguages(const LabelledGraph& lg, const Costs& refStart,
                       const std::function<int64_t(const Costs&)>& refEnd,
                       const std::function<Costs(const Costs&, int32_t)>& refStep, int32_t alphabet,
                       uint32_t bound, const char* what) {
  uint32_t accepted = 0;
  uint32_t mismatches = 0;
  std::vector<int32_t> str;
  std::function<void(const Costs&, const Costs&)> walk = [&](const Costs& gc, const Costs& dc) {
    const int64_t ge = GraphEnd(lg, gc);
    const int64_t de = refEnd(dc);
    if (ge != de && mismatches++ < 5) {
      std::string s;
      for (int32_t x : str) s += std::to_string(x) + " ";
      ADD_FAILURE() << what << ": string [" << s << "] costs " << ge << ", the definition " << de;
    }
    if (de < kInf) ++accepted;
    if (str.size() == bound) return;
    for (int32_t x = 0; x < alphabet; ++x) {
      const Costs g2 = GraphStep(lg, gc, x);
      const Costs d2 = refStep(dc, x);
      if (AllInf(g2) && AllInf(d2)) continue;
      str.push_back(x);
      walk(g2, d2);
      str.pop_back();
    }
  };
  walk(GraphStart(lg), refStart);
  return accepted;
}

// The graph against the definition's language.
uint32_t CompareLanguages(const LabelledGraph& lg, const Definition& def, int32_t alphabet, uint32_t bound,
                          const char* what) {
  return WalkLanguages(
      lg, def.Start(), [&](const Costs& c) { return def.End(c); },
      [&](const Costs& c, int32_t x) { return def.Step(c, x); }, alphabet, bound, what);
}

// Every state lies on a path from the start to the final state.
void ExpectAllOnPaths(const LabelledGraph& lg, const char* what) {
  const uint32_t n = static_cast<uint32_t>(lg.label.size());
  std::vector<std::vector<uint32_t>> back(n);
  for (uint32_t u = 0; u < n; ++u)
    for (const auto& a : lg.arcs[u]) back[a.first].push_back(u);
  auto reach = [&](uint32_t from, bool forward) {
    std::vector<bool> seen(n, false);
    std::vector<uint32_t> stack{from};
    while (!stack.empty()) {
      const uint32_t u = stack.back();
      stack.pop_back();
      if (seen[u]) continue;
      seen[u] = true;
      if (forward) {
        for (const auto& a : lg.arcs[u]) stack.push_back(a.first);
      } else {
        for (uint32_t v : back[u]) stack.push_back(v);
      }
    }
    return seen;
  };
  uint32_t final = 0;
  for (uint32_t u = 0; u < n; ++u)
    if (lg.label[u] == LabelledGraph::kFinal) final = u;
  const std::vector<bool> f = reach(lg.start, true), b = reach(final, false);
  for (uint32_t u = 0; u < n; ++u) EXPECT_TRUE(f[u] && b[u]) << what << ": state " << u << " off every path";
}

TEST(YatNetCompiler, ReadTextLanguageEqualsTheDefinition) {
  // 1-3 words, words of one and of two phones, a phone code repeated.
  const std::vector<std::vector<std::vector<uint16_t>>> texts[] = {
      {{{7}}},
      {{{7, 9}}},
      {{{7}, {9, 11}}},
      {{{7, 9}, {9}}},
      {{{7}, {9}, {11}}},
      {{{7, 9}, {11}, {7}}},
  };
  const YatKind1Options o;
  for (const auto& text : texts) {
    Compiled c;
    ASSERT_EQ(Compile(1, text, &o, &c), qvORVU_OK);
    YatItemGraph& g = c.graph;
    const Alphabet a{g.phoneCount};
    Definition def;
    for (uint32_t k = 0; k < g.wordCount; ++k) {
      const YatWordRec w = YatGrammarWord(c.tables, k);
      std::vector<int32_t> ph;
      for (uint32_t i = 0; i < w.phoneCount; ++i) ph.push_back(static_cast<int32_t>(w.firstPhone + i));
      def.phones.push_back(ph);
      def.silence.push_back(a.Silence(k));
      def.pause.push_back(a.Pause(k));
    }
    const std::vector<int32_t> sym = ItemSymbols(g, a);
    // Each word's alternative holds exactly one silence and one pause.
    for (uint32_t k = 0; k < g.wordCount; ++k) {
      EXPECT_EQ(std::count(sym.begin(), sym.end(), a.Silence(k)), 1);
      EXPECT_EQ(std::count(sym.begin(), sym.end(), a.Pause(k)), 1);
    }
    // Kind 1 uses exactly its tables.
    EXPECT_EQ(g.nextSilence, g.silenceFirst + g.silenceCount);
    EXPECT_EQ(g.nextPause, g.pauseFirst + g.pauseCount);
    EXPECT_EQ(g.nextConnector, g.connectorFirst + g.connectorCount);
    const uint32_t bound = g.wordCount == 3 ? 5 : 6;
    const std::string name = std::to_string(g.wordCount) + " words, " + std::to_string(g.phoneCount) + " phones";
    const LabelledGraph items = FromItemGraph(g, sym);
    const uint32_t acceptedItems = CompareLanguages(items, def, a.Size(g.wordCount), bound, (name + ", items").c_str());
    EXPECT_GT(acceptedItems, 10u) << name;
    ExpectAllOnPaths(items, (name + ", items").c_str());

    Network net;
    BuildNetwork(&g, &net);
    if (HasFatalFailure()) return;
    const LabelledGraph nodes = FromNetwork(net, sym);
    const uint32_t acceptedNodes = CompareLanguages(nodes, def, a.Size(g.wordCount), bound, (name + ", nodes").c_str());
    EXPECT_EQ(acceptedNodes, acceptedItems) << name;
    ExpectAllOnPaths(nodes, (name + ", nodes").c_str());
    Definition without = def;
    without.gapless = true;
    CompareLanguages(FromItemGraph(g, sym, true), without, a.Size(g.wordCount), bound,
                     (name + ", items without gaps").c_str());
    CompareLanguages(FromNetwork(net, sym, true), without, a.Size(g.wordCount), bound,
                     (name + ", nodes without gaps").c_str());

    // Phone -> phone arcs agree in context: the source's right context is
    // the target's phone, the target's left context the source's phone.
    for (const YatNetArc& arc : net.arcs) {
      const YatNetNode& s = net.nodes[arc.source];
      const YatNetNode& t = net.nodes[arc.target];
      if (s.unit == kYatNetNone || t.unit == kYatNetNone || s.context == kYatNetNone) continue;
      if (net.nodeItem[arc.source] >= g.phoneCount || net.nodeItem[arc.target] >= g.phoneCount) continue;
      EXPECT_EQ(s.context & 0xFF, t.phone) << name;
      EXPECT_EQ(t.context >> 8, s.phone) << name;
    }

    // Gap groups: a gap node carries the group of the word before it. That
    // word is found from the network alone: the word nodes (or the entry)
    // that reach the gap node by a free arc.
    for (uint32_t i = 0; i < net.header.nodeCount; ++i) {
      const uint32_t item = net.nodeItem[i];
      if (item == kYatNetNoItem || item < g.phoneCount || sym[item] != LabelledGraph::kPass) continue;
      std::set<int32_t> before;
      for (const YatNetArc& arc : net.arcs) {
        if (arc.target != i || arc.cost != 0) continue;
        if (arc.source == net.header.entryNode) {
          before.insert(-1);
          continue;
        }
        const uint32_t si = net.nodeItem[arc.source];
        if (si < g.phoneCount) before.insert(YatGrammarPhone(c.tables, si).word);
        for (uint32_t k = 0; k < g.wordCount; ++k)
          if (sym[si] == a.Silence(k) || sym[si] == a.Pause(k)) before.insert(static_cast<int32_t>(k));
      }
      ASSERT_EQ(before.size(), 1u) << name << ": gap node " << i;
      const int32_t w = *before.begin();
      const uint32_t expected =
          w < 0 ? 0xFFFFu : static_cast<uint32_t>(def.phones[static_cast<uint32_t>(w)].back());
      EXPECT_EQ(net.nodes[i].group, expected) << name << ": gap node " << i;
      EXPECT_EQ(g.items[item].group, expected) << name << ": gap item " << item;
    }
    EXPECT_EQ(net.header.backgroundPhone, 50u);
  }
}

TEST(YatNetCompiler, SentenceKindsBuildAndLeaveUnusedItemsBare) {
  YatKind0Options k0;
  k0.maxForward = 1;
  k0.maxBackward = 2;
  k0.sentenceEnds = 1;
  k0.backgroundPhone = 52;
  k0.phonePenalty = 16384;
  k0.forwardCost = 901120;
  k0.backwardCost = 819200;
  k0.sentenceExitCost = 901120;
  const std::vector<std::vector<std::vector<uint16_t>>> text = {{{7, 9}, {11}}, {{13}}};
  for (uint32_t kind : {0u, 3u, 4u}) {
    Compiled c;
    ASSERT_EQ(Compile(kind, text, &k0, &c), qvORVU_OK) << kind;
    YatItemGraph& g = c.graph;
    // Used: one trailing unit after the first word, one per sentence, two
    // at the top level: 5 silences (and pauses in kinds 0 and 4) of
    // 3 x 24 / 20 + 2 = 5.
    EXPECT_EQ(g.nextSilence - g.silenceFirst, 5u) << kind;
    EXPECT_EQ(g.pauseCount, kind == 3 ? 0u : 5u) << kind;
    EXPECT_EQ(g.items[0].penalty, kind == 0 ? 16384 : 0) << kind;
    std::vector<int32_t> sym(g.itemCount, LabelledGraph::kPass);
    for (uint32_t i = 0; i < g.phoneCount; ++i) sym[i] = static_cast<int32_t>(i);
    const LabelledGraph items = FromItemGraph(g, sym);
    // Unused silence and pause items (none here) would have no edges; every
    // used item lies on a path.
    ExpectAllOnPaths(items, "sentence kinds");
    Network net;
    BuildNetwork(&g, &net);
    if (HasFatalFailure()) return;
    EXPECT_EQ(net.header.nodeCount, net.nodes.size());
  }
  // A text whose word table leaves silence items unused: one sentence of
  // five one-phone words uses 4 + 1 + 2 = 7 of 5 x 24 / 20 + 2 = 8.
  Compiled c;
  ASSERT_EQ(Compile(0, {{{7}, {9}, {11}, {13}, {15}}}, &k0, &c), qvORVU_OK);
  YatItemGraph& g = c.graph;
  ASSERT_EQ(g.silenceCount, 8u);
  EXPECT_EQ(g.nextSilence - g.silenceFirst, 7u);
  EXPECT_EQ(g.nextPause - g.pauseFirst, 7u);
  Network net;
  BuildNetwork(&g, &net);
  if (HasFatalFailure()) return;
  for (const auto& [unused, phone] : {std::pair<uint32_t, uint16_t>{g.silenceFirst + 7, 0},
                                      std::pair<uint32_t, uint16_t>{g.pauseFirst + 7, 50}}) {
    EXPECT_EQ(g.items[unused].outCount, 0u);
    EXPECT_EQ(g.items[unused].inCount, 0u);
    uint32_t bare = 0;
    for (uint32_t i = 0; i < net.header.nodeCount; ++i) {
      if (net.nodeItem[i] == unused) {
        ++bare;
        EXPECT_EQ(net.nodes[i].arcCount, 0u);
        EXPECT_EQ(net.nodes[i].phone, phone);
      }
    }
    EXPECT_EQ(bare, 1u) << phone;
  }
  // A sentence without words needs more silences and connectors than the
  // tables hold for it: refused, nothing written past them.
  for (uint32_t kind : {0u, 3u, 4u}) {
    Compiled e;
    EXPECT_EQ(Compile(kind, {{}}, &k0, &e), qvORVU_ERR_ARGUMENT) << kind;
  }
}

TEST(YatNetCompiler, LongReadTextUsesExactlyItsTables) {
  // 30 words of 1-4 phones.
  std::vector<std::vector<uint16_t>> words;
  for (uint32_t k = 0; k < 30; ++k) {
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i <= k % 4; ++i) w.push_back(static_cast<uint16_t>(2 + (k * 7 + i * 5) % 48));
    words.push_back(w);
  }
  const YatKind1Options o;
  Compiled c;
  ASSERT_EQ(Compile(1, {words}, &o, &c), qvORVU_OK);
  YatItemGraph& g = c.graph;
  EXPECT_EQ(g.nextSilence, g.silenceFirst + g.silenceCount);
  EXPECT_EQ(g.nextPause, g.pauseFirst + g.pauseCount);
  EXPECT_EQ(g.nextConnector, g.connectorFirst + g.connectorCount);
  EXPECT_EQ(g.silenceCount, 61u);
  EXPECT_EQ(g.connectorCount, 244u);
  Network net;
  BuildNetwork(&g, &net);
  if (HasFatalFailure()) return;
  const Alphabet a{g.phoneCount};
  const std::vector<int32_t> sym = ItemSymbols(g, a);
  ExpectAllOnPaths(FromNetwork(net, sym), "30 words");
  // The in-word pauses carry 50 nats, the gap pauses nothing.
  for (uint32_t i = 0; i < net.header.nodeCount; ++i) {
    if (net.nodes[i].phone != 50 || net.nodeItem[i] == kYatNetNoItem) continue;
    EXPECT_EQ(net.nodes[i].penalty, sym[net.nodeItem[i]] == LabelledGraph::kPass ? 0 : 50 * kNat) << i;
  }
}

TEST(YatNetCompiler, CompiledHeadersCarryTheKindsBackground) {
  static std::vector<uint16_t> entries = TriphoneEntries();
  const YatTriphoneTable table{entries.data(), 60};
  const std::vector<uint8_t> part = TablePart({{{7, 9}, {11}}});
  YatGrammarTables t;
  ASSERT_EQ(YatGrammarTablesOpen(part.data(), static_cast<uint32_t>(part.size()), &t), qvORVU_OK);
  YatKind0Options k0;
  const YatKind1Options k1;
  struct Case {
    uint32_t kind;
    uint32_t kind0Background;
    uint16_t phone;
    uint16_t model;
  } cases[] = {{1, 0, 50, 2}, {3, 0, 52, 4}, {4, 0, 52, 4}, {0, 52, 52, 4}, {0, 50, 50, 2}};
  for (const Case& c : cases) {
    std::vector<uint64_t> work(1 << 16);
    std::vector<uint8_t> net(1 << 16);
    std::vector<uint32_t> nodeItem(4096);
    const YatNetBuildArea area{work.data(), static_cast<uint32_t>(work.size() * 8), net.data(),
                               static_cast<uint32_t>(net.size()), nodeItem.data(), 4096};
    YatItemGraph g;
    YatNetCounts counts;
    k0.backgroundPhone = c.kind0Background;
    OrvuCode rc = qvORVU_ERR_STATE;
    if (c.kind == 0) rc = YatNetBuildKind0(t, k0, &table, area, &g, &counts);
    if (c.kind == 1) rc = YatNetBuildKind1(t, k1, &table, area, &g, &counts);
    if (c.kind == 3) rc = YatNetBuildKind3(t, &table, area, &g, &counts);
    if (c.kind == 4) rc = YatNetBuildKind4(t, &table, area, &g, &counts);
    ASSERT_EQ(rc, qvORVU_OK) << c.kind;
    YatNetHeader h;
    ASSERT_TRUE(YatNetReadHeader(net.data(), counts.bytes, &h));
    EXPECT_EQ(h.backgroundPhone, c.phone) << c.kind;
    EXPECT_EQ(h.backgroundModel, c.model) << c.kind;
    uint32_t pauses = 0;
    for (uint32_t i = 0; i < h.nodeCount; ++i) {
      YatNetNode node;
      ASSERT_TRUE(YatNetReadNode(net.data(), counts.bytes, i, &node));
      if (nodeItem[i] != kYatNetNoItem && g.items[nodeItem[i]].kind == kYatItemPause) {
        ++pauses;
        EXPECT_EQ(node.model, static_cast<int16_t>(c.model)) << c.kind;
        EXPECT_EQ(node.phone, 50u) << c.kind;
      }
    }
    EXPECT_EQ(pauses, g.pauseCount) << c.kind;
  }
  std::vector<uint64_t> work(1 << 16);
  std::vector<uint8_t> net(1 << 16);
  std::vector<uint32_t> nodeItem(4096);
  const YatNetBuildArea area{work.data(), static_cast<uint32_t>(work.size() * 8), net.data(),
                             static_cast<uint32_t>(net.size()), nodeItem.data(), 4096};
  YatItemGraph g;
  k0.backgroundPhone = 0x10032;  // 50 in its low 16 bits
  EXPECT_EQ(YatNetBuildKind0(t, k0, &table, area, &g, nullptr), qvORVU_ERR_ARGUMENT);
}

// Both graphs read every string of up to `bound` symbols at the same least
// cost; returns the number of strings read.
uint32_t CompareGraphs(const LabelledGraph& lg, const LabelledGraph& def, int32_t alphabet, uint32_t bound,
                       const char* what) {
  return WalkLanguages(
      lg, GraphStart(def), [&](const Costs& c) { return GraphEnd(def, c); },
      [&](const Costs& c, int32_t x) { return GraphStep(def, c, x); }, alphabet, bound, what);
}

// The definition of a kind-0 grammar with sub-kind 0 options, as a graph
// built from its description: one or more sentences; between two read
// sentences i -> j a step of 0 for j = i + 1, forwardCost for j = i + 2 (one
// sentence passed over; also from the start to sentence 1, and from
// sentence n - 2 to the end, never from the start to the end), backwardCost
// for j = i or i - 1; a sentence starts at its first word and may end after
// any word before its last at sentenceExitCost; an optional run of
// silences and pauses at the start, after every word but a sentence's last,
// after every sentence and at the end.
struct DefinitionGraph {
  LabelledGraph g;
  int32_t silence, pause;
  uint32_t Add(int32_t label) {
    g.label.push_back(label);
    g.arcs.emplace_back();
    return static_cast<uint32_t>(g.label.size() - 1);
  }
  void Arc(uint32_t a, uint32_t b, int64_t cost) { g.arcs[a].emplace_back(b, cost); }
  // An optional run of silences and pauses from `in` to a new pass state.
  uint32_t OptionalRun(uint32_t in) {
    const uint32_t out = Add(LabelledGraph::kPass), s = Add(silence), p = Add(pause);
    Arc(in, out, 0);
    for (uint32_t a : {s, p}) {
      Arc(in, a, 0);
      Arc(a, out, 0);
      for (uint32_t b : {s, p}) Arc(a, b, 0);
    }
    return out;
  }
};

LabelledGraph Kind0Definition(const std::vector<std::vector<std::vector<int32_t>>>& sentences, const YatKind0Options& o,
                              int32_t silence, int32_t pause) {
  DefinitionGraph d{{}, silence, pause};
  const int32_t n = static_cast<int32_t>(sentences.size());
  d.g.start = d.Add(LabelledGraph::kPass);
  const uint32_t afterLead = d.OptionalRun(d.g.start);
  const uint32_t end = d.Add(LabelledGraph::kPass);
  const uint32_t final = d.Add(LabelledGraph::kFinal);
  d.Arc(d.OptionalRun(end), final, 0);
  std::vector<uint32_t> in(sentences.size()), out(sentences.size());
  for (uint32_t s = 0; s < sentences.size(); ++s) {
    in[s] = d.Add(LabelledGraph::kPass);
    const uint32_t sentenceEnd = d.Add(LabelledGraph::kPass);
    uint32_t at = in[s];
    for (uint32_t k = 0; k < sentences[s].size(); ++k) {
      for (int32_t phone : sentences[s][k]) {
        const uint32_t ph = d.Add(phone);
        d.Arc(at, ph, 0);
        at = ph;
      }
      if (k + 1 == sentences[s].size()) {
        d.Arc(at, sentenceEnd, 0);
      } else {
        at = d.OptionalRun(at);
        d.Arc(at, sentenceEnd, o.sentenceExitCost);
      }
    }
    out[s] = d.OptionalRun(sentenceEnd);
  }
  auto step = [&](int32_t i, int32_t j) -> int64_t {
    if (j == i + 1) return 0;
    if (j == i + 2 && !(i == -1 && j == n)) return o.forwardCost;
    if ((j == i || j == i - 1) && i >= 0 && j >= 0 && j < n) return o.backwardCost;
    return kInf;
  };
  for (int32_t i = -1; i < n; ++i) {
    const uint32_t from = i < 0 ? afterLead : out[static_cast<uint32_t>(i)];
    for (int32_t j = 0; j <= n; ++j) {
      const int64_t c = step(i, j);
      if (c < kInf) d.Arc(from, j == n ? end : in[static_cast<uint32_t>(j)], c);
    }
  }
  return d.g;
}

TEST(YatNetCompiler, SentenceGrammarLanguageEqualsTheDefinition) {
  YatKind0Options o;
  o.maxForward = 1;
  o.maxBackward = 2;
  o.sentenceEnds = 1;
  o.backgroundPhone = 52;
  o.phonePenalty = 16384;
  o.forwardCost = 901120;
  o.backwardCost = 819200;
  o.sentenceExitCost = 901120;
  o.sentencePausePenalty = 3 * kNat;
  o.wordPausePenalty = 2 * kNat;
  const std::vector<std::vector<std::vector<uint16_t>>> texts[] = {
      {{{7}}},
      {{{7, 9}, {11}}},
      {{{7}, {9}}, {{11}}},
      {{{7}}, {{9}}, {{11}}},
  };
  for (const auto& text : texts) {
    Compiled c;
    ASSERT_EQ(Compile(0, text, &o, &c), qvORVU_OK);
    YatItemGraph& g = c.graph;
    const int32_t silence = static_cast<int32_t>(g.phoneCount), pause = silence + 1;
    std::vector<int32_t> sym(g.itemCount, LabelledGraph::kPass);
    for (uint32_t i = 0; i < g.phoneCount; ++i) sym[i] = static_cast<int32_t>(i);
    for (uint32_t i = 0; i < g.silenceCount; ++i) sym[g.silenceFirst + i] = silence;
    for (uint32_t i = 0; i < g.pauseCount; ++i) sym[g.pauseFirst + i] = pause;
    std::vector<std::vector<std::vector<int32_t>>> records;
    int32_t next = 0;
    for (const auto& sentence : text) {
      records.emplace_back();
      for (const auto& word : sentence) {
        records.back().emplace_back();
        for (size_t i = 0; i < word.size(); ++i) records.back().back().push_back(next++);
      }
    }
    const LabelledGraph def = Kind0Definition(records, o, silence, pause);
    const std::string name = std::to_string(text.size()) + " sentences, " + std::to_string(g.phoneCount) + " phones";
    const uint32_t accepted = CompareGraphs(FromItemGraph(g, sym), def, pause + 1, 5, (name + ", items").c_str());
    EXPECT_GT(accepted, 10u) << name;
    Network net;
    BuildNetwork(&g, &net);
    if (HasFatalFailure()) return;
    EXPECT_EQ(CompareGraphs(FromNetwork(net, sym), def, pause + 1, 5, (name + ", nodes").c_str()), accepted) << name;
  }
}

}  // namespace
