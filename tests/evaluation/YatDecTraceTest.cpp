// Trace-back, the end-of-utterance test and the tracking window, on search
// states laid out by hand: path records chained as a decoder would leave
// them, node instances holding them, and grammar tables written byte by
// byte. Expected values are worked out from the rules by hand in each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatDecTestKit.h"
#include "evaluation/YatGrmHandGrammar.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecEndTest.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatDecTrace.h"
#include "evaluation/decoder/YatDecTrackWindow.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "tools/acoustic/AcousticPackageWriter.h"

namespace Corvane::Evaluation {

namespace {

using Testing::EvalCoreInstance;

// ---- Grammar tables by hand -------------------------------------------

using Testing::TablePart;
using YatGrmHand::Put16;
using YatGrmHand::Put32;

// ---- A search state by hand -------------------------------------------

// Nodes 0 .. units-1 are the phone nodes of units 0 .. units-1 (phone code
// 100 + unit, clear of the special codes); then a silence node and a pause node without unit.
constexpr uint16_t kNoUnit = 0xFFFF;
// Sentences of words, each word given by its phone count.
using Text = std::vector<std::vector<uint32_t>>;

struct HandSearch {
  explicit HandSearch(const Text& text, uint32_t traceCapacity = 64)
      : table(TablePart(text)), trace(traceCapacity) {
    EXPECT_EQ(YatGrammarTablesOpen(table.data(), static_cast<uint32_t>(table.size()), &s.tables), qvORVU_OK);
    units = s.tables.phoneCount;
    for (uint32_t u = 0; u < units; ++u) nodes.push_back(Node(static_cast<uint16_t>(100 + u), static_cast<uint16_t>(u)));
    silence = static_cast<uint16_t>(nodes.size());
    nodes.push_back(Node(kYatPhoneSilence, kNoUnit));
    pause = static_cast<uint16_t>(nodes.size());
    nodes.push_back(Node(kYatPhonePause, kNoUnit));
    s.heap = host.core();
    s.nodes = nodes.data();
    s.nodeCount = static_cast<uint32_t>(nodes.size());
    EXPECT_EQ(YatInstancePoolInit(&s.instances, host.core(), s.nodeCount), qvORVU_OK);
    YatPathStoreInit(&s.paths, host.core());
    s.trace = trace.data();
    s.traceCapacity = traceCapacity;
  }
  ~HandSearch() {
    YatInstancePoolFree(&s.instances);
    YatPathStoreFree(&s.paths);
  }
  static YatDecNode Node(uint16_t phone, uint16_t unit) {
    YatDecNode n{};
    n.phone = phone;
    n.unit = unit;
    n.model = 0;
    return n;
  }
  YatPathRecord* Record(uint32_t node, uint16_t frame, int32_t score, int32_t penaltySum, YatPathRecord* previous) {
    return Testing::PathRecord(&s.paths, node, frame, score, penaltySum, previous);
  }
  // An active 3-state instance of `node` whose best slot `slot` holds `path`
  // with score `best`.
  YatNodeInstance* Instance(uint32_t node, int32_t best, YatPathRecord* path, uint16_t slot = 2) {
    YatNodeInstance* inst = YatDecActivate(&s.instances, node, 3);
    EXPECT_NE(inst, nullptr);
    inst->best = best;
    inst->bestSlot = slot;
    inst->slots[slot] = YatSlot{best, path, 0};
    return inst;
  }

  EvalCoreInstance host;
  std::vector<uint8_t> table;
  std::vector<YatDecNode> nodes;
  std::vector<YatAlignEntry> trace;
  uint32_t units = 0;
  uint16_t silence = 0;
  uint16_t pause = 0;
  YatSearch s{};
};

// ---- Trace-back --------------------------------------------------------

// Records, oldest first: unit 0 at frame 0 (score -100, penalties 30 since
// the entry), unit 1 at frame 4 (-600, penalties 50), unit 2 at frame 9
// (-1500, penalties 20). The entries hold the acoustic scores, the
// penalties added back: {0,1,-100+30 = -70}, {1,5,-600+100+50 = -450},
// {5,10,-1500+600+20 = -880}.
TEST(YatDecTrace, RulesOverOneChain) {
  const YatAlignEntry a{0, 1, -70, 100, 0}, b{1, 5, -450, 101, 1}, c{5, 10, -880, 102, 2};
  struct Case {
    const char* what;
    int32_t stopFrame;
    uint32_t capacity;
    std::vector<YatAlignEntry> expected;
  };
  const Case cases[] = {
      {"no record at the stop frame: the whole chain", -1, 8, {a, b, c}},
      {"stop frame with no record: the whole chain", 7, 8, {a, b, c}},
      {"to frame 0: the record of frame 0 left out, its frame still the start", 0, 8, {b, c}},
      {"stops before the record at the stop frame", 4, 8, {c}},
      {"the newest record at the stop frame: empty", 9, 8, {}},
      {"exactly the capacity", -1, 3, {a, b, c}},
      {"a chain beyond the capacity gives nothing", -1, 2, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HandSearch h(Text{{3}});
    YatPathRecord* r0 = h.Record(0, 0, -100, 30, nullptr);
    YatPathRecord* r1 = h.Record(1, 4, -600, 50, r0);
    YatPathRecord* r2 = h.Record(2, 9, -1500, 20, r1);
    std::vector<YatAlignEntry> out(8, YatAlignEntry{0xEEEE, 0xEEEE, 7, 7, 7});
    const uint32_t n = YatDecTraceFrom(&h.s, r2, k.stopFrame, out.data(), k.capacity);
    ASSERT_EQ(n, k.expected.size());
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], k.expected[i]) << "entry " << i;
    // Nothing is written past the entries given back.
    for (uint32_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i].start, 0xEEEE);
  }
}

// 2e9 + 2e8 (the oldest record's score and penalty sum) clamps to the top
// of the i32 range, -2e9 - 2e9 to the bottom.
TEST(YatDecTrace, ScoreDifferenceClampedAndUnknownNode) {
  HandSearch h(Text{{2}});
  YatPathRecord* r0 = h.Record(0, 3, 2000000000, 200000000, nullptr);
  YatPathRecord* r1 = h.Record(999, 8, -2000000000, 0, r0);
  YatAlignEntry out[2];
  ASSERT_EQ(YatDecTraceFrom(&h.s, r1, -1, out, 2), 2u);
  EXPECT_EQ(out[0], (YatAlignEntry{0, 4, INT32_MAX, 100, 0}));
  EXPECT_EQ(out[1], (YatAlignEntry{4, 9, INT32_MIN, kYatPhoneNone, 0xFFFF}));
  EXPECT_EQ(YatDecTraceFrom(&h.s, nullptr, -1, out, 2), 0u);
}

// The best instance is the one with the highest best; its best slot's
// chain goes into the search's trace.
TEST(YatDecTrace, BestFillsTheSearchTrace) {
  HandSearch h(Text{{3}});
  YatPathRecord* r0 = h.Record(0, 2, -300, 0, nullptr);
  YatPathRecord* r1 = h.Record(1, 6, -900, 0, r0);
  YatPathRecord* other = h.Record(2, 6, -5000, 0, r0);
  h.Instance(2, -7000, other);
  h.Instance(1, -1000, r1, 3);
  h.s.traceCount = 99;
  EXPECT_EQ(YatDecTraceBest(&h.s, -1), 2u);
  EXPECT_EQ(h.s.traceCount, 2u);
  EXPECT_EQ(h.trace[0], (YatAlignEntry{0, 3, -300, 100, 0}));
  EXPECT_EQ(h.trace[1], (YatAlignEntry{3, 7, -600, 101, 1}));

  HandSearch empty(Text{{1}});
  empty.s.traceCount = 5;
  EXPECT_EQ(YatDecTraceBest(&empty.s, 0), 0u);
  EXPECT_EQ(empty.s.traceCount, 0u);
}

// ---- Engine log ---------------------------------------------------------

using Testing::LogCapture;

TEST(YatLog, SendsTextAndLengthAndToleratesNoCallback) {
  EvalCoreInstance host;
  {
    LogCapture capture(host.core());
    YatLog(host.core(), "Info:\tabc");
    YatLog(host.core(), nullptr);
    YatLog(nullptr, "x");
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"Info:\tabc"}));
  }
  const SoundUtility::OrvuNotifyFn saved = host.core()->block.pfnNotify;
  host.core()->block.pfnNotify = nullptr;
  YatLog(host.core(), "dropped");
  host.core()->block.pfnNotify = saved;
}

// ---- End of the utterance ------------------------------------------------

// Text: sentence 0 = word 0 (units 0, 1), word 1 (units 2, 3, 4);
// sentence 1 = word 2 (units 5, 6). Units 0xFFFF stand for silence.
struct Seg {
  uint16_t unit;
  uint16_t frames;
};

TEST(YatCheckAudioEnd, DecisionTable) {
  struct Case {
    const char* what;
    uint32_t endTarget;
    uint16_t endRatio;
    std::vector<Seg> trace;
    bool ends;
    // Expected counts in the log, or -1 when the test stops before it.
    int32_t valid;
    int32_t total;
  };
  const Case cases[] = {
      {"last phone reached, a phone of the last word 6 frames", 0, 0, {{0, 8}, {4, 8}, {5, 6}, {6, 2}}, true, 1, 2},
      {"the last word's phones at most 5 frames", 0, 0, {{0, 8}, {4, 8}, {5, 5}, {6, 5}}, false, 0, 2},
      {"the last phone itself 6 frames", 0, 0, {{5, 2}, {6, 6}}, true, 1, 2},
      {"trailing silence after the last phone", 0, 0, {{5, 7}, {6, 3}, {kNoUnit, 30}}, true, 1, 2},
      {"last phone not reached", 0, 0, {{0, 8}, {4, 8}, {5, 20}}, false, -1, -1},
      {"sentence target: 2 of 3 valid above 0.6", 1, 4915, {{2, 6}, {3, 6}, {4, 2}}, true, 2, 3},
      {"sentence target: 1 of 3 valid not above 0.6", 1, 4915, {{2, 6}, {3, 2}, {4, 2}}, false, 1, 3},
      {"sentence target of the second sentence", 1, 4915, {{4, 9}, {5, 9}, {6, 9}}, true, 2, 2},
      {"sentence target: last entry without unit stops", 1, 0, {{2, 9}, {4, 9}, {kNoUnit, 9}}, false, -1, -1},
      {"walk stops at the oldest entry", 1, 4915, {{3, 6}, {4, 7}}, true, 2, 3},
      {"grammar target not reached by a sentence-0 path", 0, 0, {{2, 9}, {3, 9}, {4, 9}}, false, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HandSearch h(Text{{2, 3}, {2}});
    h.s.settings.endTarget = k.endTarget;
    h.s.settings.endRatio = k.endRatio;
    uint16_t frame = 0;
    for (const Seg& g : k.trace) {
      h.trace[h.s.traceCount++] = YatAlignEntry{frame, static_cast<uint16_t>(frame + g.frames), -1, 10, g.unit};
      frame = static_cast<uint16_t>(frame + g.frames);
    }
    LogCapture capture(h.host.core());
    YatCheckAudioEnd(&h.s);
    EXPECT_EQ(h.s.endFlag, k.ends ? -1 : 0);
    if (k.valid < 0) {
      EXPECT_TRUE(capture.lines.empty());
    } else {
      const std::vector<std::string> expected = {"YatCheckAudioEnd nValidPhoneCnt: " + std::to_string(k.valid),
                                                 " nTotalPhoneCount: " + std::to_string(k.total), "\n"};
      EXPECT_EQ(capture.lines, expected);
    }
  }
}

// With an empty trace the test traces the best path back to frame 0 itself
// (leaving out a frame-0 record); once the end is set it does nothing.
TEST(YatCheckAudioEnd, TracesWhenEmptyAndLatches) {
  HandSearch h(Text{{2}});
  YatPathRecord* r0 = h.Record(0, 0, -10, 0, nullptr);
  YatPathRecord* r1 = h.Record(1, 6, -20, 0, r0);
  h.Instance(1, -20, r1);
  LogCapture capture(h.host.core());
  YatCheckAudioEnd(&h.s);
  // Trace {1, 7, unit 1}: the last phone, 6 frames.
  ASSERT_EQ(h.s.traceCount, 1u);
  EXPECT_EQ(h.trace[0].start, 1);
  EXPECT_EQ(h.s.endFlag, -1);
  EXPECT_EQ(capture.lines.size(), 3u);
  YatCheckAudioEnd(&h.s);
  EXPECT_EQ(capture.lines.size(), 3u);

  HandSearch none(Text{{2}});
  YatCheckAudioEnd(&none.s);
  EXPECT_EQ(none.s.endFlag, 0);
}

// ---- Tracking window ------------------------------------------------------

// A passage of 30 two-phone words in one sentence. The best path reads
// words 0 .. 24: word w's phones end at frames 10w + 4 and 10w + 9, with a
// silence record at frame 41 between words 3 and 4. Walking back from word
// 24, the 21st word start is word 4 (frame 44); the record before it is
// the silence at 41, the new start of the window.
struct Passage {
  Passage() : h(Text{std::vector<uint32_t>(30, 2)}) {
    YatPathRecord* r = nullptr;
    for (uint16_t w = 0; w < 25; ++w) {
      r = h.Record(2u * w, static_cast<uint16_t>(10 * w + 4), -100 * w, 0, r);
      if (w == 10) word10 = r;
      r = h.Record(2u * w + 1, static_cast<uint16_t>(10 * w + 9), -100 * w - 50, 0, r);
      if (w == 3) {
        r = h.Record(h.silence, 41, -360, 0, r);
        anchor = r;
      }
    }
    newest = r;
  }
  HandSearch h;
  YatPathRecord* newest = nullptr;
  YatPathRecord* anchor = nullptr;
  YatPathRecord* word10 = nullptr;
};

TEST(YatDecMoveTrackWindow, WindowStartTable) {
  struct Case {
    const char* what;
    uint16_t trackStart;
    uint16_t expected;
  };
  const Case cases[] = {
      {"from 0: the record before the 21st word start", 0, 41},
      {"already there: unchanged", 41, 41},
      {"only 20 word starts after the window start", 45, 45},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Passage p;
    p.h.Instance(49, -2400, p.newest);
    p.h.s.trackStart = k.trackStart;
    YatDecMoveTrackWindow(&p.h.s);
    EXPECT_EQ(p.h.s.trackStart, k.expected);
  }
}

// Fewer than 51 instances: those whose path branched off before the new
// window start are released, and slots whose path did are cleared.
TEST(YatDecMoveTrackWindow, DropsPathsThatBranchedBeforeTheWindow) {
  Passage p;
  HandSearch& h = p.h;
  YatNodeInstance* best = h.Instance(49, -2400, p.newest);
  // Kept: branches off the best path at word 10, after the window start.
  YatPathRecord* branch = h.Record(30, 120, -1300, 0, p.word10);
  YatNodeInstance* kept = h.Instance(31, -2600, branch, 3);
  // A competing pause at frame 41 on the same earlier path: another record.
  YatPathRecord* rival = h.Record(h.pause, 41, -370, 0, p.anchor->previous);
  YatPathRecord* rivalOn = h.Record(40, 200, -2000, 0, rival);
  h.Instance(41, -2700, rivalOn);
  // No path at all.
  h.Instance(42, -2800, nullptr);
  // Non-best slots of the kept ones: one through the window start, one not.
  kept->slots[1] = YatSlot{-3000, p.word10, 5};
  kept->slots[2] = YatSlot{-3100, rivalOn, 6};
  best->slots[1] = YatSlot{-2500, rival, 0};
  best->slots[3] = YatSlot{-2450, p.newest, 0};

  YatDecMoveTrackWindow(&h.s);
  EXPECT_EQ(h.s.trackStart, 41);
  EXPECT_EQ(h.s.instances.activeCount, 2u);
  EXPECT_EQ(YatDecInstanceOf(&h.s.instances, 49), best);
  EXPECT_EQ(YatDecInstanceOf(&h.s.instances, 31), kept);
  EXPECT_EQ(YatDecInstanceOf(&h.s.instances, 41), nullptr);
  EXPECT_EQ(YatDecInstanceOf(&h.s.instances, 42), nullptr);
  EXPECT_EQ(kept->slots[3].score, -2600);
  EXPECT_EQ(kept->slots[1].score, -3000);
  EXPECT_EQ(kept->slots[1].path, p.word10);
  EXPECT_EQ(kept->slots[2].score, kYatScoreFloor);
  EXPECT_EQ(kept->slots[2].path, nullptr);
  EXPECT_EQ(best->slots[1].score, kYatScoreFloor);
  EXPECT_EQ(best->slots[3].score, -2450);
  EXPECT_EQ(best->slots[2].path, p.newest);
}

// 51 instances or more: every non-best slot is cleared, even on the path.
TEST(YatDecMoveTrackWindow, ManyInstancesClearEveryNonBestSlot) {
  Passage p;
  HandSearch& h = p.h;
  std::vector<YatNodeInstance*> all;
  all.push_back(h.Instance(49, -2400, p.newest));
  for (uint32_t n = 0; all.size() < 51; ++n) {
    if (n == 49) continue;
    YatNodeInstance* inst = h.Instance(n, -3000 - static_cast<int32_t>(n), p.word10);
    inst->slots[1] = YatSlot{-4000, p.word10, 0};
    all.push_back(inst);
  }
  all[0]->slots[3] = YatSlot{-2450, p.newest, 0};
  YatDecMoveTrackWindow(&h.s);
  EXPECT_EQ(h.s.trackStart, 41);
  EXPECT_EQ(h.s.instances.activeCount, 51u);
  for (YatNodeInstance* inst : all) {
    for (uint16_t k = 0; k < inst->slotCount; ++k) {
      if (k == inst->bestSlot) {
        EXPECT_NE(inst->slots[k].score, kYatScoreFloor);
      } else {
        EXPECT_EQ(inst->slots[k].score, kYatScoreFloor) << "node " << inst->node << " slot " << k;
      }
    }
  }
}

// ---- Through the decoder ---------------------------------------------------

// A whole compiled grammar of one sentence read in order: entry -> the
// phones of every word -> a trailing silence -> exit, every arc cost 0.
// Phone node i (1-based) stands for phone record i - 1 with model i - 1;
// the silence node has model P (P phones). Laid out at the documented
// offsets: header, table part (head 364, texts of 4 bytes, sentences,
// words, phones, no units), network.
std::vector<uint8_t> ChainGrammar(const std::vector<uint32_t>& words) {
  uint32_t phones = 0;
  for (uint32_t w : words) phones += w;
  const size_t sentAt = 372, wordAt = sentAt + 20, phoneAt = wordAt + 24 * words.size();
  const size_t unitAt = phoneAt + 28 * phones, tableSize = unitAt;
  const uint32_t nodes = phones + 3, arcs = phones + 2;
  const size_t net = 24 + tableSize, netSize = 36 + 32 * nodes + 12 * arcs, total = net + netSize;
  std::vector<uint8_t> b(total, 0);
  Put32(b, 0, static_cast<uint32_t>(total));
  Put32(b, 4, 0x0132DC49u);
  Put32(b, 8, 24);
  Put32(b, 12, static_cast<uint32_t>(tableSize));
  Put32(b, 16, static_cast<uint32_t>(net));
  Put32(b, 20, static_cast<uint32_t>(netSize));
  const size_t t = 24;
  Put32(b, t, static_cast<uint32_t>(tableSize));
  Put16(b, t + 12, 1);
  const size_t areas[6][3] = {{308, 364, 4},
                              {316, 368, 4},
                              {324, sentAt, 20},
                              {332, wordAt, 24 * words.size()},
                              {348, phoneAt, 28 * phones},
                              {356, unitAt, 0}};
  for (const auto& a : areas) {
    Put32(b, t + a[0], static_cast<uint32_t>(a[1]));
    Put32(b, t + a[0] + 4, static_cast<uint32_t>(a[2]));
  }
  Put16(b, t + sentAt + 2, static_cast<uint32_t>(words.size()));
  Put16(b, t + sentAt + 4, 0xFFFF);
  uint32_t phone = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const size_t at = t + wordAt + 24 * w;
    Put16(b, at + 0, phone);
    Put16(b, at + 2, words[w]);
    Put16(b, at + 6, static_cast<uint32_t>(w));
    for (uint32_t k = 0; k < words[w]; ++k, ++phone) {
      const size_t pa = t + phoneAt + 28 * phone;
      Put16(b, pa + 4, static_cast<uint32_t>(w));
      Put16(b, pa + 6, k);
      Put32(b, pa + 8, 2 + phone % 40);
      Put32(b, pa + 12, 2 + phone % 40);
    }
  }
  Put32(b, net + 0, static_cast<uint32_t>(netSize));
  Put32(b, net + 4, 36);
  Put32(b, net + 8, nodes);
  Put32(b, net + 12, 36 + 32 * nodes);
  Put32(b, net + 16, arcs);
  Put16(b, net + 20, 0);
  Put16(b, net + 22, nodes - 1);
  Put16(b, net + 24, 50);
  Put16(b, net + 26, 0xFFFF);
  for (uint32_t i = 0; i < nodes; ++i) {
    const size_t at = net + 36 + 32 * i;
    const bool isPhone = i >= 1 && i <= phones;
    const bool isSilence = i == phones + 1;
    Put32(b, at + 0, i < nodes - 1 ? i : arcs);
    Put16(b, at + 4, i < nodes - 1 ? 1 : 0);
    Put16(b, at + 6, isPhone ? i - 1 : 0xFFFF);
    Put16(b, at + 8, isPhone ? 2 + (i - 1) % 40 : (isSilence ? 0 : 51));
    Put16(b, at + 10, isPhone || isSilence ? i - 1 : 0xFFFF);
    Put16(b, at + 12, 0xFFFF);
    Put16(b, at + 14, i);
    Put16(b, at + 16, 0xFFFF);
    Put16(b, at + 18, 0xFFFF);
    Put16(b, at + 20, 0xFFFF);
  }
  for (uint32_t j = 0; j < arcs; ++j) {
    const size_t at = net + 36 + 32 * nodes + 12 * j;
    Put16(b, at, j);
    Put16(b, at + 2, j + 1);
  }
  return b;
}

// One-state models 0 .. count - 1 (state i of model i), self-loop and exit
// cost 100 each, all sharing one mixture: the hook gives every score.
constexpr uint16_t kChainCost = 100;
std::vector<uint8_t> ChainModelSection(uint32_t count) {
  Tools::AcousticModelDescription d;
  for (uint32_t i = 0; i < count; ++i) {
    Tools::AcousticModel m;
    m.state[0] = static_cast<uint16_t>(i);
    m.stateCount = 1;
    d.models.push_back(m);
    d.states.push_back(Tools::AcousticState{1, kChainCost, kChainCost, 0});
  }
  d.mixtures.resize(1);
  return Tools::WriteModelSetSection(d);
}

// The planted reading: the state (= phone, the silence last) of each frame.
// The planted state scores -100, every other -100 - 10 nats.
struct Plan {
  std::vector<uint32_t> stateOfFrame;
  static int32_t Score(void* user, uint32_t state, uint32_t frame) {
    const Plan* p = static_cast<const Plan*>(user);
    const bool planted = frame < p->stateOfFrame.size() && p->stateOfFrame[frame] == state;
    return planted ? -100 : -100 - 10 * 8192;
  }
};

// A decoder over the chain grammar of `words` and a reading of `frames`
// frames per phone, then `silence` frames of the silence.
struct ChainRun {
  ChainRun(const std::vector<uint32_t>& words, const std::vector<uint32_t>& frames, uint32_t silence,
           YatDecodeParams settings)
      : grammar(ChainGrammar(words)) {
    uint32_t phones = 0;
    for (uint32_t w : words) phones += w;
    const std::vector<uint8_t> section = ChainModelSection(phones + 1);
    EXPECT_EQ(YatModelSetLoad(host.core(), section.data(), static_cast<uint32_t>(section.size()), &models),
              qvORVU_OK);
    for (uint32_t p = 0; p < phones; ++p) plan.stateOfFrame.insert(plan.stateOfFrame.end(), frames[p], p);
    plan.stateOfFrame.insert(plan.stateOfFrame.end(), silence, phones);
    EXPECT_EQ(YatDecCreate(&decoder, host.core()), qvORVU_OK);
    decoder.search->stateHook = &Plan::Score;
    decoder.search->stateHookUser = &plan;
    settings.models = models;
    settings.maxFrames = static_cast<uint32_t>(plan.stateOfFrame.size()) + 10;
    if (settings.beam == 0) settings.beam = kYatBeamDefault;
    if (settings.maxActive == 0) settings.maxActive = 200;
    EXPECT_EQ(YatDecFtrBegin(&decoder, grammar.data(), static_cast<uint32_t>(grammar.size()), &settings),
              qvORVU_OK);
  }
  ~ChainRun() {
    YatDecDestroy(&decoder);
    YatModelSetFree(host.core(), models);
  }
  uint32_t Frames() const { return static_cast<uint32_t>(plan.stateOfFrame.size()); }
  OrvuCode Append() { return YatDecFtrAppend(feature, &decoder); }

  EvalCoreInstance host;
  // The end test logs through the notify callback, which the engine calls
  // with the instance handle first: the test host's own callback expects
  // its object there, so a recording one stands in.
  LogCapture capture{host.core()};
  std::vector<uint8_t> grammar;
  YatModelSet* models = nullptr;
  Plan plan;
  YatDecoder decoder{};
  int16_t feature[kYatFeatureDims] = {};
};

// Read-sentence settings: the end test every frame against the last phone
// of the text. Words of 2, 3 and 2 phones; the trailing silence starts at
// frame T = the sum of the durations. Until then the best instance sits on
// a phone whose own record is not made yet, so the path holds the last
// phone (unit 6) first at T; the end fires there when a phone of the last
// word (units 5, 6) lasted 6 frames or more, with endRatio 4915 only when
// both did (1 of 2 is 4096, not above 4915).
TEST(YatCheckAudioEnd, FirstQualifyingFrameThroughTheDecoder) {
  struct Case {
    const char* what;
    uint16_t endRatio;
    std::vector<uint32_t> frames;
    bool ends;
  };
  const Case cases[] = {
      {"last word's first phone 6 frames", 0, {7, 7, 7, 7, 7, 6, 3}, true},
      {"last phone 6 frames", 0, {7, 7, 7, 7, 7, 2, 6}, true},
      {"last word's phones 5 frames each", 0, {9, 9, 9, 9, 9, 5, 5}, false},
      {"ratio 0.6: one of two phones long enough", 4915, {7, 7, 7, 7, 7, 6, 3}, false},
      {"ratio 0.6: both phones long enough", 4915, {7, 7, 7, 7, 7, 6, 7}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    YatDecodeParams settings{};
    settings.kind = kYatDecodeAlign;
    settings.endCheck = 1;
    settings.endRatio = k.endRatio;
    ChainRun run({2, 3, 2}, k.frames, 12, settings);
    uint32_t silenceStart = 0;
    for (uint32_t f : k.frames) silenceStart += f;
    int64_t firstEnd = -1;
    for (uint32_t f = 0; f < run.Frames(); ++f) {
      ASSERT_EQ(run.Append(), qvORVU_OK) << "frame " << f;
      if (run.decoder.utteranceEnd == -1 && firstEnd < 0) firstEnd = f;
    }
    EXPECT_EQ(firstEnd, k.ends ? static_cast<int64_t>(silenceStart) : -1);
    // The final alignment is the planted one.
    ASSERT_EQ(YatDecFtrEnd(&run.decoder), qvORVU_OK);
    ASSERT_EQ(run.decoder.resultCount, k.frames.size() + 1);
    uint32_t start = 0;
    for (size_t i = 0; i < k.frames.size(); ++i) {
      EXPECT_EQ(run.decoder.result[i].start, start) << i;
      EXPECT_EQ(run.decoder.result[i].unit, i) << i;
      start += k.frames[i];
      EXPECT_EQ(run.decoder.result[i].end, start) << i;
    }
  }
}

// Passage reading over 40 two-phone words, 8 frames a phone (word k fills
// frames 16k .. 16k + 15). At frame 300 the path holds only 19 word starts:
// the window stays at 0. At frame 600 the best instance is on phone 75 and
// its path ends with phone 74 (word 37's start); the 21st word start back
// is word 17 (phone 34), so the window moves to the frame of phone 33's
// record, 8 x 33 + 7 = 271. Every tenth frame the trace feeds the
// tracker; applying its output to a display must show words 0 .. k - 1
// read and word k partly read exactly when phone 2k is the newest traced.
TEST(YatDecMoveTrackWindow, LongPassageThroughTheDecoder) {
  YatDecodeParams settings{};
  settings.kind = kYatDecodeTrack;
  const std::vector<uint32_t> words(40, 2);
  ChainRun run(words, std::vector<uint32_t>(80, 8), 20, settings);
  std::vector<uint32_t> display(40, kYatTrackWithdrawn);
  uint32_t results = 0;
  for (uint32_t f = 0; f < run.Frames(); ++f) {
    ASSERT_EQ(run.Append(), qvORVU_OK) << "frame " << f;
    const YatSearch* s = run.decoder.search;
    if (f < 300) {
      EXPECT_EQ(s->trackStart, 0u) << f;
    } else if (f >= 600) {
      EXPECT_EQ(s->trackStart, 271u) << f;
    }
    if (run.decoder.trackReady != -1) continue;
    EXPECT_EQ(f % 10, 0u);
    const YatTrackItem* list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(YatDecGetTrackResult(&run.decoder.search->tracker, s->trace, s->traceCount, &list, &count),
              qvORVU_OK);
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_LT(list[i].word, display.size());
      display[list[i].word] = list[i].status;
    }
    ++results;
    // The newest traced phone: the one before the frame's phone (the
    // silence counts as phone 80).
    const uint32_t newest = (f / 8 < 80 ? f / 8 : 80) - 1;
    for (uint32_t w = 0; w < 40; ++w) {
      uint32_t expected = kYatTrackWithdrawn;
      if (2 * w + 1 <= newest) expected = kYatTrackRead;
      if (2 * w == newest) expected = kYatTrackPartly;
      EXPECT_EQ(display[w], expected) << "frame " << f << " word " << w;
    }
  }
  EXPECT_GT(results, 60u);
}

}  // namespace
}  // namespace Corvane::Evaluation
