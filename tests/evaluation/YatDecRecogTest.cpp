// Resynchronisation and recognition results of the decoder: the token hash
// against its home-slot rule and an independent map, the model score over a
// segment against a brute-force maximum over every left-to-right state path,
// the resynchronisation rules and the restart on search states laid out by
// hand, and the result list, the command end test and the result alignments.
// Expected values come from the rules worked out by hand in each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatDecTestKit.h"
#include "evaluation/YatGrmHandGrammar.h"
#include "evaluation/YatRandomNetwork.h"
#include "evaluation/decoder/YatDecCommand.h"
#include "evaluation/decoder/YatDecResync.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTokenHash.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "tools/acoustic/AcousticPackageWriter.h"

namespace Corvane::Evaluation {

namespace {

using Testing::EvalCoreInstance;

// ---- Token hash ----------------------------------------------------------

// The home slot as the rule reads: signed bytes, the sum wrapped to
// unsigned 32 bits, then modulo 1200.
uint32_t HomeSlot(uint32_t key) {
  const int64_t low = (key & 0xFFu) >= 128 ? static_cast<int64_t>(key & 0xFFu) - 256 : (key & 0xFFu);
  const uint32_t hb = (key >> 8) & 0xFFu;
  const int64_t high = hb >= 128 ? static_cast<int64_t>(hb) - 256 : hb;
  int64_t v = low * 65537 + high;
  if (v < 0) v += int64_t{1} << 32;
  return static_cast<uint32_t>(v % 1200);
}

std::vector<int32_t> KeysWithHome(uint32_t home, size_t count) {
  std::vector<int32_t> keys;
  for (uint32_t k = 0; k <= 0x7FFF && keys.size() < count; ++k) {
    if (HomeSlot(k) == home) keys.push_back(static_cast<int32_t>(k));
  }
  return keys;
}

struct HashTable {
  HashTable() { YatTokenHashClear(&t); }
  bool SameAs(const YatTokenHash& o) const { return std::memcmp(&t, &o, sizeof t) == 0; }
  YatTokenHash t;
};

TEST(YatTokenHash, HomeSlots) {
  struct Case {
    int32_t key;
    uint32_t home;
  };
  // 0x00FF: a signed low byte of -1; 0x7FFF: -1 and 127; 0x0080: -128.
  const Case cases[] = {{1, 737}, {0x0102, 275}, {0x00FF, 959}, {0, 0}, {0x0100, 1}, {0x7FFF, 1086}, {0x0080, 960}};
  for (const Case& c : cases) {
    EXPECT_EQ(YatTokenHashSlot(c.key), c.home) << "key " << c.key;
    EXPECT_EQ(HomeSlot(static_cast<uint32_t>(c.key)), c.home) << "test rule, key " << c.key;
  }
}

TEST(YatTokenHash, InsertFindChainsAndRefusals) {
  HashTable h;
  // An empty slot is all ones; the chain end is 0xFFFF in the high half.
  EXPECT_EQ(h.t.key[0], 0xFFFFFFFFu);
  ASSERT_EQ(YatTokenHashInsert(1, 111, &h.t), 737);
  EXPECT_EQ(h.t.key[737], 0xFFFF0001u);
  EXPECT_EQ(h.t.value[737], 111);
  EXPECT_EQ(YatTokenHashFind(1, &h.t), 737);

  // A second insert of the key: -1, the table byte for byte as it was.
  const YatTokenHash before = h.t;
  EXPECT_EQ(YatTokenHashInsert(1, 222, &h.t), -1);
  EXPECT_TRUE(h.SameAs(before));

  // Refused keys: negative, beyond the i16 range; absent keys not found.
  EXPECT_EQ(YatTokenHashInsert(-1, 5, &h.t), -1);
  EXPECT_EQ(YatTokenHashInsert(0x8000, 5, &h.t), -1);
  EXPECT_TRUE(h.SameAs(before));
  EXPECT_EQ(YatTokenHashFind(-1, &h.t), -1);
  EXPECT_EQ(YatTokenHashFind(2, &h.t), -1);
  EXPECT_EQ(YatTokenHashInsert(3, 0, nullptr), -1);
  EXPECT_EQ(YatTokenHashFind(3, nullptr), -1);

  // Keys sharing home 737: each goes to the next empty slot after the
  // chain's last slot, which then links it.
  const std::vector<int32_t> same = KeysWithHome(737, 3);
  ASSERT_EQ(same.size(), 3u);
  ASSERT_EQ(same[0], 1);
  EXPECT_EQ(YatTokenHashInsert(same[1], 2, &h.t), 738);
  EXPECT_EQ(h.t.key[737] >> 16, 738u);
  // A key whose home is 739 takes it; the third 737 key then skips it.
  const std::vector<int32_t> at739 = KeysWithHome(739, 1);
  ASSERT_EQ(YatTokenHashInsert(at739[0], 3, &h.t), 739);
  EXPECT_EQ(YatTokenHashInsert(same[2], 4, &h.t), 740);
  EXPECT_EQ(h.t.key[738] >> 16, 740u);
  EXPECT_EQ(h.t.key[739] >> 16, 0xFFFFu);
  EXPECT_EQ(YatTokenHashFind(same[2], &h.t), 740);
  EXPECT_EQ(h.t.value[740], 4);
  // A key whose home lies inside another chain follows that chain.
  const std::vector<int32_t> at738 = KeysWithHome(738, 1);
  EXPECT_EQ(YatTokenHashInsert(at738[0], 5, &h.t), 741);
  EXPECT_EQ(h.t.key[740] >> 16, 741u);
  EXPECT_EQ(YatTokenHashFind(at738[0], &h.t), 741);

  // Probing wraps at 1200.
  const std::vector<int32_t> last = KeysWithHome(1199, 2);
  EXPECT_EQ(YatTokenHashInsert(last[0], 6, &h.t), 1199);
  EXPECT_EQ(YatTokenHashInsert(0, 7, &h.t), 0);
  EXPECT_EQ(YatTokenHashInsert(last[1], 8, &h.t), 1);
  EXPECT_EQ(h.t.key[1199] >> 16, 1u);

  YatTokenHashClear(&h.t);
  for (uint32_t i = 0; i < kYatTokenHashSlots; ++i) ASSERT_EQ(h.t.key[i], 0xFFFFFFFFu);
  EXPECT_EQ(YatTokenHashFind(1, &h.t), -1);
}

TEST(YatTokenHash, AgainstAMapAndFull) {
  std::mt19937_64 random(36127);
  HashTable h;
  std::map<int32_t, int32_t> model;
  for (int32_t n = 0; n < 1500; ++n) {
    const int32_t key = static_cast<int32_t>(random() % 0x8000u);
    const int32_t value = static_cast<int32_t>(random() % 100000u);
    const int32_t slot = YatTokenHashInsert(key, value, &h.t);
    if (model.count(key) != 0) {
      EXPECT_EQ(slot, -1);
    } else if (model.size() == kYatTokenHashSlots) {
      EXPECT_EQ(slot, 1200);
    } else {
      ASSERT_GE(slot, 0);
      ASSERT_LT(slot, 1200);
      model[key] = value;
    }
  }
  ASSERT_EQ(model.size(), kYatTokenHashSlots);
  for (const auto& kv : model) {
    const int32_t slot = YatTokenHashFind(kv.first, &h.t);
    ASSERT_GE(slot, 0) << kv.first;
    EXPECT_EQ(h.t.key[slot] & 0xFFFFu, static_cast<uint32_t>(kv.first));
    EXPECT_EQ(h.t.value[slot], kv.second);
  }
  // Full: a new key gets 1200 and changes nothing.
  int32_t fresh = 0;
  while (model.count(fresh) != 0) ++fresh;
  EXPECT_EQ(YatTokenHashFind(fresh, &h.t), -1);
  const YatTokenHash before = h.t;
  EXPECT_EQ(YatTokenHashInsert(fresh, 1, &h.t), 1200);
  EXPECT_TRUE(h.SameAs(before));
}

// ---- Model score over a segment --------------------------------------

// A model set by hand: models of 1-3 states with their own costs, a mixture
// per state for the feature path.
struct HandModels {
  void Add(uint16_t states, const uint16_t* self, const uint16_t* exit) {
    YatHmmModel m{};
    m.stateCount = states;
    for (uint16_t k = 0; k < states; ++k) {
      m.state[k] = static_cast<uint16_t>(st.size());
      st.push_back(YatHmmState{1, self[k], exit[k], static_cast<uint16_t>(st.size())});
    }
    hmm.push_back(m);
  }
  void Finish() {
    mix.resize(st.size());
    for (size_t i = 0; i < mix.size(); ++i) {
      mix[i].constant = -8192 * static_cast<int32_t>(i + 1);
      for (uint32_t d = 0; d < kYatFeatureDims; ++d) {
        mix[i].mean[d] = static_cast<int16_t>(100 * (static_cast<int32_t>(i) - 2) + 7 * static_cast<int32_t>(d));
        mix[i].invStd[d] = static_cast<uint16_t>(200 + 10 * i + d);
      }
    }
    set.dimension = kYatFeatureDims;
    set.scoreShift = 4;
    set.modelCount = static_cast<uint32_t>(hmm.size());
    set.stateCount = static_cast<uint32_t>(st.size());
    set.mixtureCount = static_cast<uint32_t>(mix.size());
    set.models = hmm.data();
    set.states = st.data();
    set.mixtures = mix.data();
  }
  std::vector<YatHmmModel> hmm;
  std::vector<YatHmmState> st;
  std::vector<YatMixture> mix;
  YatModelSet set{};
};

// State scores per (state, frame).
struct Matrix {
  static int32_t Score(void* user, uint32_t state, uint32_t frame) {
    const Matrix* m = static_cast<const Matrix*>(user);
    return m->ll[state][frame];
  }
  std::vector<std::vector<int32_t>> ll;
};

// The best over every left-to-right path of the model through frames
// first .. end - 1: it starts in state 1 at the first frame and each frame
// stays (self-loop cost) or moves on one state (exit cost of the state
// left); each frame adds its state's score less the background and takes
// off that frame's normalisation. In 64 bits, paths enumerated one by one.
int64_t BruteModelScore(const YatHmmModel& m, const std::vector<YatHmmState>& st,
                        const std::vector<std::vector<int64_t>>& ll, const std::vector<int32_t>& bg,
                        const std::vector<int32_t>& norm, uint32_t first, uint32_t end) {
  const uint32_t steps = end - first - 1;
  int64_t best = INT64_MIN;
  for (uint64_t moves = 0; moves < (uint64_t{1} << steps); ++moves) {
    uint32_t q = 0;
    int64_t score = 0;
    bool ok = true;
    for (uint32_t t = 0; t < end - first && ok; ++t) {
      if (t > 0) {
        const bool move = ((moves >> (t - 1)) & 1u) != 0;
        const YatHmmState& from = st[m.state[q]];
        if (move) {
          score -= from.exitCost;
          ++q;
          if (q >= m.stateCount) ok = false;
        } else {
          score -= from.selfLoopCost;
        }
      }
      if (!ok) break;
      const uint32_t f = first + t;
      score += ll[m.state[q]][f] - bg[f] - norm[f];
    }
    if (ok) best = std::max(best, score);
  }
  return best;
}

struct ScoreSearch {
  explicit ScoreSearch(uint32_t frames) : bg(frames), norm(frames) {
    const uint16_t self[3][3] = {{300, 0, 0}, {120, 4000, 0}, {0, 2500, 900}};
    const uint16_t exit[3][3] = {{700, 0, 0}, {3000, 50, 0}, {6000, 0, 1800}};
    for (uint16_t k = 0; k < 3; ++k) models.Add(static_cast<uint16_t>(k + 1), self[k], exit[k]);
    models.Finish();
    s.models = &models.set;
    s.backgroundLog = bg.data();
    s.normLog = norm.data();
    s.maxFrames = frames;
    s.frame = static_cast<uint16_t>(frames - 1);
  }
  HandModels models;
  std::vector<int32_t> bg, norm;
  YatSearch s{};
};

TEST(YatDecScoreModel, BruteForceOverStatePathsWithHookScores) {
  constexpr uint32_t kFrames = 40;
  std::mt19937_64 random(6127);
  for (uint32_t trial = 0; trial < 60; ++trial) {
    ScoreSearch h(kFrames);
    Matrix mat;
    mat.ll.assign(h.models.st.size(), std::vector<int32_t>(kFrames));
    std::vector<std::vector<int64_t>> ll(h.models.st.size(), std::vector<int64_t>(kFrames));
    for (size_t st = 0; st < mat.ll.size(); ++st) {
      for (uint32_t f = 0; f < kFrames; ++f) ll[st][f] = mat.ll[st][f] = -static_cast<int32_t>(random() % 200000u);
    }
    for (uint32_t f = 0; f < kFrames; ++f) {
      h.bg[f] = -static_cast<int32_t>(random() % 100000u);
      h.norm[f] = static_cast<int32_t>(random() % 1001u) - 500;
    }
    h.s.stateHook = &Matrix::Score;
    h.s.stateHookUser = &mat;
    for (uint32_t model = 0; model < 3; ++model) {
      const uint32_t first = static_cast<uint32_t>(random() % 25u);
      const uint32_t length = 1 + static_cast<uint32_t>(random() % 11u);
      const int64_t expected =
          BruteModelScore(h.models.hmm[model], h.models.st, ll, h.bg, h.norm, first, first + length);
      EXPECT_EQ(YatDecScoreModel(&h.s, model, first, first + length), expected)
          << "trial " << trial << " model " << model << " frames " << first << "+" << length;
    }
  }
}

// Without a hook the states are scored from the session's feature store,
// one 39-value frame after another.
TEST(YatDecScoreModel, FeatureStoreFramesInOrder) {
  constexpr uint32_t kFrames = 12;
  ScoreSearch h(kFrames);
  std::mt19937_64 random(99);
  std::vector<int16_t> features(kFrames * kYatFeatureDims);
  for (int16_t& v : features) v = static_cast<int16_t>(static_cast<int32_t>(random() % 801u) - 400);
  h.s.settings.features = features.data();
  std::vector<std::vector<int64_t>> ll(h.models.st.size(), std::vector<int64_t>(kFrames));
  for (size_t st = 0; st < ll.size(); ++st) {
    for (uint32_t f = 0; f < kFrames; ++f) {
      int32_t v = YatStateScore(&h.models.set, static_cast<uint32_t>(st), &features[f * kYatFeatureDims]);
      ASSERT_LE(v, 0);
      ASSERT_GT(v, kYatScoreFloor + (1 << 24));
      ll[st][f] = v;
    }
  }
  for (uint32_t f = 0; f < kFrames; ++f) h.bg[f] = -1000 * static_cast<int32_t>(f);
  EXPECT_EQ(YatDecScoreModel(&h.s, 2, 2, 9), BruteModelScore(h.models.hmm[2], h.models.st, ll, h.bg, h.norm, 2, 9));
  EXPECT_EQ(YatDecScoreModel(&h.s, 1, 0, 12), BruteModelScore(h.models.hmm[1], h.models.st, ll, h.bg, h.norm, 0, 12));
}

TEST(YatDecScoreModel, RangesWithoutAScore) {
  ScoreSearch h(20);
  Matrix mat;
  mat.ll.assign(h.models.st.size(), std::vector<int32_t>(20, -10));
  h.s.stateHook = &Matrix::Score;
  h.s.stateHookUser = &mat;
  h.s.frame = 9;
  struct Case {
    const char* what;
    uint32_t model, first, end;
    bool scored;
  };
  const Case cases[] = {
      {"one frame", 0, 3, 4, true},
      {"up to the frame being decoded", 2, 0, 10, true},
      {"empty", 0, 5, 5, false},
      {"reversed", 0, 6, 5, false},
      {"past the frames decoded", 0, 5, 11, false},
      {"model outside the set", 3, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t v = YatDecScoreModel(&h.s, c.model, c.first, c.end);
    if (c.scored) {
      EXPECT_GT(v, kYatScoreFloor);
    } else {
      EXPECT_EQ(v, kYatScoreFloor);
    }
  }
  // A state scoring above 0 counts as the floor: the one-state model over
  // that frame has no live path.
  mat.ll[0][4] = 5;
  EXPECT_EQ(YatDecScoreModel(&h.s, 0, 4, 5), kYatScoreFloor);
  h.s.stateHook = nullptr;
  EXPECT_EQ(YatDecScoreModel(&h.s, 0, 3, 4), kYatScoreFloor) << "no hook and no feature store";
}

// ---- A search state by hand ---------------------------------------------

using Testing::Sentence;
using Testing::TablePart;

constexpr uint16_t kNone = 0xFFFF;
// Models of the hand search: 0 silence (state 0), 1 speech (state 1), 2
// pause (state 2); one state each, no costs.
constexpr int16_t kSilenceModel = 0;
constexpr int16_t kSpeechModel = 1;
constexpr int16_t kPauseModel = 2;

// Every state scores a constant per frame: the silence state kSilenceLL,
// the pause state kPauseLL, speech -1.
constexpr int32_t kSilenceLL = -3 * 8192;
constexpr int32_t kPauseLL = -5 * 8192;
int32_t ConstantScores(void*, uint32_t state, uint32_t) {
  return state == 0 ? kSilenceLL : (state == 2 ? kPauseLL : -1);
}

struct HandSearch {
  explicit HandSearch(const std::vector<Sentence>& text, uint32_t maxFrames = 4000)
      : table(TablePart(text)), bg(maxFrames), norm(maxFrames), trace(maxFrames) {
    EXPECT_EQ(YatGrammarTablesOpen(table.data(), static_cast<uint32_t>(table.size()), &s.tables), qvORVU_OK);
    const uint16_t none[1] = {0};
    for (uint16_t k = 0; k < 3; ++k) models.Add(1, none, none);
    models.Finish();
    s.models = &models.set;
    s.heap = host.core();
    s.maxFrames = maxFrames;
    s.backgroundLog = bg.data();
    s.normLog = norm.data();
    s.trace = trace.data();
    s.traceCapacity = maxFrames;
    s.stateHook = &ConstantScores;
    YatTokenHashClear(&hash[0]);
    YatTokenHashClear(&hash[1]);
  }
  ~HandSearch() {
    YatInstancePoolFree(&s.instances);
    YatPathStoreFree(&s.paths);
  }
  uint16_t Node(uint16_t phone, uint16_t unit, uint16_t group, int16_t model, uint16_t context,
                uint16_t pauseNext = kNone) {
    YatDecNode n{};
    n.phone = phone;
    n.unit = unit;
    n.group = group;
    n.model = model;
    n.context = context;
    n.pauseNext = pauseNext;
    n.silenceNext = kNone;
    nodes.push_back(n);
    out.emplace_back();
    return static_cast<uint16_t>(nodes.size() - 1);
  }
  // A phone node of `unit` (phone code 100 + unit, a context).
  uint16_t Phone(uint16_t unit, uint16_t pauseNext = kNone) {
    return Node(static_cast<uint16_t>(100 + unit), unit, unit, kSpeechModel, 0x0A0B, pauseNext);
  }
  uint16_t Silence(uint16_t group) { return Node(kYatPhoneSilence, kNone, group, kSilenceModel, kNone); }
  uint16_t Pause(uint16_t group) { return Node(kYatPhonePause, kNone, group, kPauseModel, kNone); }
  void Arc(uint16_t from, uint16_t to, int32_t cost) { out[from].push_back(YatDecArc{to, cost}); }
  // Lays out the arcs by source and sets up the pools.
  void Finish() {
    for (size_t n = 0; n < nodes.size(); ++n) {
      nodes[n].firstArc = static_cast<uint32_t>(arcs.size());
      nodes[n].arcCount = static_cast<uint16_t>(out[n].size());
      arcs.insert(arcs.end(), out[n].begin(), out[n].end());
    }
    s.nodes = nodes.data();
    s.nodeCount = static_cast<uint32_t>(nodes.size());
    s.arcs = arcs.data();
    s.arcCount = static_cast<uint32_t>(arcs.size());
    stack.resize(nodes.size() + 1);
    s.propagateStack = stack.data();
    EXPECT_EQ(YatInstancePoolInit(&s.instances, host.core(), s.nodeCount), qvORVU_OK);
    YatPathStoreInit(&s.paths, host.core());
  }
  YatPathRecord* Record(uint32_t node, uint16_t frame, int32_t score, int32_t penaltySum, YatPathRecord* previous) {
    return Testing::PathRecord(&s.paths, node, frame, score, penaltySum, previous);
  }
  // An active instance of a one-state node with its emitting slot (or the
  // given slot) holding `path` at `score`.
  YatNodeInstance* Instance(uint32_t node, int32_t score, YatPathRecord* path, uint16_t slot = 1) {
    const uint16_t states = nodes[node].model < 0 ? 0 : 1;
    YatNodeInstance* inst = YatDecActivate(&s.instances, node, states);
    EXPECT_NE(inst, nullptr);
    inst->best = score;
    inst->bestSlot = slot;
    inst->slots[slot] = YatSlot{score, path, 0};
    return inst;
  }
  // Active instances in list order, as (node, best).
  std::vector<std::pair<uint32_t, int32_t>> Active() const {
    std::vector<std::pair<uint32_t, int32_t>> a;
    for (const YatNodeInstance* i = s.instances.first; i != nullptr; i = i->next) a.emplace_back(i->node, i->best);
    return a;
  }

  EvalCoreInstance host;
  std::vector<uint8_t> table;
  HandModels models;
  std::vector<YatDecNode> nodes;
  std::vector<std::vector<YatDecArc>> out;
  std::vector<YatDecArc> arcs;
  std::vector<YatSearch::PropagateFrame> stack;
  std::vector<int32_t> bg, norm;
  std::vector<YatAlignEntry> trace;
  YatTokenHash hash[2];
  YatSearch s{};
};

// A path laid out oldest first: each segment a node, a duration and its
// score; records at the segment's last frame with cumulative scores.
struct Segment {
  uint16_t node;
  uint32_t frames;
  int32_t score;
};
std::vector<YatPathRecord*> LayPath(HandSearch& h, uint32_t firstFrame, const std::vector<Segment>& segments) {
  std::vector<YatPathRecord*> records;
  uint32_t frame = firstFrame;
  int32_t score = 0;
  YatPathRecord* prev = nullptr;
  for (const Segment& g : segments) {
    frame += g.frames;
    score += g.score;
    prev = h.Record(g.node, static_cast<uint16_t>(frame - 1), score, 0, prev);
    records.push_back(prev);
  }
  return records;
}

// ---- Resynchronisation ----------------------------------------------------

// The passage: sentence 0 a title word of 2 phones (units 0, 1); sentence 1
// words of 2 phones (units 2-3, 4-5); sentence 2 three words of 2 phones
// (units 6-7, 8-9, 10-11). The reader read sentence 1 and then the path in
// sentence 2 scores `perFrame` above the pause model, every frame: with the
// per-frame share a of the rules a = perFrame exactly (pauses scored like
// the silence model add nothing).
struct Passage {
  explicit Passage(uint16_t option) : h({{{2}, 0}, {{2, 2}, 0}, {{2, 2, 2}, 0}}) {
    h.s.settings.kind = kYatDecodeResync;
    h.s.settings.grammarOption = option;
    h.s.syncHash[0] = &h.hash[0];
    h.s.syncHash[1] = &h.hash[1];
    leadPause = h.Pause(kNone);
    lead = h.Node(kYatPhoneSilence, kNone, kNone, kSilenceModel, kNone, leadPause);
    for (uint16_t u = 0; u < 12; ++u) phone[u] = h.Phone(u);
    // After unit 5 (the end of sentence 1): the pause that a restart goes to.
    afterFive = h.Pause(5);
    h.nodes[phone[5]].pauseNext = afterFive;
    pause7 = h.Pause(7);
    silence7 = h.Silence(7);
    pause11 = h.Pause(11);
    h.Arc(leadPause, phone[2], 0);
    h.Arc(afterFive, phone[6], 300);
    h.Arc(afterFive, phone[0], 700);
    h.Finish();
  }

  // Leading silence of 5 frames from frame 1, with `title` the title (units
  // 0-1), sentence 1 read (units 2-5, 10 frames each, when `readOne`), then `phones` phones of sentence 2 (10
  // frames each) with, after the first, a pause of `pauseFrames` frames and
  // a silence of `silenceFrames` frames (both in word 3); then, with
  // `tail`, a pause after the text's last phone. Every speech phone scores
  // perFrame + kPauseLL per frame, a pause frame kSilenceLL.
  void Read(bool readOne, uint32_t phones, int32_t perFrame, uint32_t pauseFrames, uint32_t silenceFrames,
            bool tail, bool title = false) {
    const int32_t speech = perFrame + kPauseLL;
    std::vector<Segment> g{{lead, 5, 5 * -8192}};
    if (title) {
      for (uint16_t u = 0; u <= 1; ++u) g.push_back({phone[u], 10, 10 * speech});
    }
    if (readOne) {
      for (uint16_t u = 2; u <= 5; ++u) g.push_back({phone[u], 10, 10 * speech});
    }
    for (uint32_t k = 0; k < phones; ++k) {
      g.push_back({phone[6 + k], 10, 10 * speech});
      if (k == 0 && pauseFrames > 0) {
        g.push_back({pause7, pauseFrames, static_cast<int32_t>(pauseFrames) * kSilenceLL});
      }
      if (k == 0 && silenceFrames > 0) g.push_back({silence7, silenceFrames, -1000});
    }
    if (tail) g.push_back({pause11, 20, 20 * kPauseLL});
    path = LayPath(h, 1, g);
    h.s.frame = static_cast<uint16_t>(path.back()->frame + 1u);
    // Another instance first, with a weaker token; the best holds the path.
    other = h.Record(phone[9], static_cast<uint16_t>(h.s.frame - 1u), path.back()->score - 100000, 0, path[0]);
    h.Instance(phone[9], other->score, other);
    h.Instance(phone[11], path.back()->score, path.back());
  }

  HandSearch h;
  uint16_t phone[12] = {};
  uint16_t lead = 0, leadPause = 0, afterFive = 0, pause7 = 0, silence7 = 0, pause11 = 0;
  std::vector<YatPathRecord*> path;
  YatPathRecord* other = nullptr;
};

TEST(YatDecResync, RestartRules) {
  constexpr int32_t kTwoNats = 16384;
  enum Expect { kNoRestart, kFromSentenceEnd, kFromLead };
  struct Case {
    const char* what;
    uint16_t option;
    bool readOne;
    uint32_t phones;
    int32_t perFrame;
    uint32_t pauseFrames;
    uint32_t silenceFrames;
    bool tail;
    Expect expect;
    bool title = false;
  };
  // Five or more phones in sentence 2: the walk deviates at unit 5, the
  // restart record. Fewer: that deviation is forgiven (the position starts
  // over in sentence 1) and the walk deviates at the leading silence.
  // Speech frames 10 per phone, so r = pause frames x 8192 / (10 x phones).
  const Case cases[] = {
      {"option 0: a = 2 nats is poor", 0, true, 5, kTwoNats, 0, 0, false, kFromSentenceEnd},
      {"option 0: a above 2 nats, no pauses: well read", 0, true, 5, kTwoNats + 1, 0, 0, false, kNoRestart},
      {"option 0: r = 1 (pauses as long as the speech)", 0, true, 5, kTwoNats + 1, 50, 0, false, kFromSentenceEnd},
      {"option 0: r just below 1", 0, true, 5, kTwoNats + 1, 49, 0, false, kNoRestart},
      {"option 0: 4 phones forgiven, the walk goes on to the lead", 0, true, 4, kTwoNats, 0, 0, false, kFromLead},
      {"option 0: 4 phones forgiven, read well over all 8", 0, true, 4, 3 * kTwoNats, 0, 0, false, kNoRestart},
      {"option 0: 3 phones alone, a silence run of 400", 0, false, 3, 0, 0, 400, false, kFromLead},
      {"option 0: 3 phones alone, a silence run of 399", 0, false, 3, 0, 0, 399, false, kNoRestart},
      {"option 1: a = 2 nats", 1, true, 5, kTwoNats, 0, 0, false, kFromSentenceEnd},
      {"option 1: a above 2 nats", 1, true, 5, kTwoNats + 1, 0, 0, false, kNoRestart},
      {"option 1: r = 1 is not enough", 1, true, 5, kTwoNats + 1, 50, 0, false, kNoRestart},
      {"option 1: r = 2", 1, true, 5, kTwoNats + 1, 100, 0, false, kFromSentenceEnd},
      {"option 1: r just below 2", 1, true, 5, kTwoNats + 1, 99, 0, false, kNoRestart},
      {"option 1: 4 phones alone never", 1, false, 4, 0, 0, 400, false, kNoRestart},
      {"option 2: no rule", 2, true, 5, 0, 0, 0, false, kNoRestart},
      {"a pause after the text's end: nothing done", 0, true, 6, 0, 0, 0, true, kNoRestart},
      // Read poorly over all 5 phones, but the title is not forgiven: the
      // walk deviates there after 3 phones, and 3 phones need a long silence.
      {"option 0: out of order into the title is never forgiven", 0, false, 3, 0, 0, 0, false, kNoRestart, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Passage p(c.option);
    p.Read(c.readOne, c.phones, c.perFrame, c.pauseFrames, c.silenceFrames, c.tail, c.title);
    const auto before = p.h.Active();
    EXPECT_EQ(YatDecResync(&p.h.s), qvORVU_OK);
    if (c.expect == kNoRestart) {
      EXPECT_EQ(p.h.Active(), before);
      continue;
    }
    const YatPathRecord* from = c.expect == kFromLead ? p.path[0] : p.path[4];
    const uint16_t to = c.expect == kFromLead ? p.leadPause : p.afterFive;
    ASSERT_EQ(from->node, c.expect == kFromLead ? p.lead : p.phone[5]);
    const YatNodeInstance* inst = YatDecInstanceOf(&p.h.s.instances, to);
    ASSERT_NE(inst, nullptr);
    const YatSlot& exit = inst->slots[inst->slotCount - 1];
    ASSERT_NE(exit.path, nullptr);
    EXPECT_EQ(exit.path->previous, from);
    EXPECT_EQ(exit.path->score, from->score - 8192);
    EXPECT_EQ(exit.score, from->score - 8192);
    // The trace ends with the restart pause: one nat, from the record on.
    ASSERT_GT(p.h.s.traceCount, 0u);
    const YatAlignEntry last = p.h.trace[p.h.s.traceCount - 1];
    EXPECT_EQ(last, (YatAlignEntry{static_cast<uint16_t>(from->frame + 1), static_cast<uint16_t>(p.h.s.frame + 1),
                                   -8192, kYatPhonePause, kNone}));
  }
}

// A restart after skipped text: the reader read sentence 1, skipped ahead,
// and the path through sentence 2 matches no better than pause. The search
// starts again from the pause after sentence 1: every instance released,
// the pause with the new record as its exit, its successors reached at
// once (arc costs off), and the next walk counts the restart pause as no
// pause of the reader (its segment scores exactly -1 nat).
TEST(YatDecResync, RestartAfterSkippedText) {
  Passage p(0);
  p.Read(true, 6, 0, 0, 0, false);
  const YatPathRecord* from = p.path[4];
  ASSERT_EQ(YatDecResync(&p.h.s), qvORVU_OK);
  const int32_t score = from->score - 8192;
  const std::vector<std::pair<uint32_t, int32_t>> expected = {
      {p.afterFive, score}, {p.phone[6], score - 300}, {p.phone[0], score - 700}};
  EXPECT_EQ(p.h.Active(), expected);
  const YatNodeInstance* inst = YatDecInstanceOf(&p.h.s.instances, p.afterFive);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->bestSlot, inst->slotCount - 1);
  const YatPathRecord* fresh = inst->slots[inst->slotCount - 1].path;
  EXPECT_EQ(fresh->node, p.afterFive);
  EXPECT_EQ(fresh->frame, p.h.s.frame);
  EXPECT_EQ(fresh->penaltySum, 0);
  const YatNodeInstance* next = YatDecInstanceOf(&p.h.s.instances, p.phone[6]);
  EXPECT_EQ(next->slots[0].score, score - 300);
  EXPECT_EQ(next->slots[0].path, fresh);
  EXPECT_EQ(next->slots[0].penaltySum, 300);
}

// The pause that an earlier restart put on the path (its segment exactly
// -1 nat) is none of the reader's: a walk over it counts neither its frames
// nor its score. Sentence 2 read well, 6 phones, with a 60-frame pause
// after unit 7: counted, it would make r = 1 and a poor.
TEST(YatDecResync, TheRestartPauseIsNotCounted) {
  for (int32_t pauseScore : {-8192, -8191}) {
    SCOPED_TRACE(pauseScore);
    Passage p(0);
    const int32_t speech = 3 * 16384 + kPauseLL;
    std::vector<Segment> g{{p.lead, 5, -5 * 8192}};
    for (uint16_t u = 2; u <= 7; ++u) g.push_back({p.phone[u], 10, 10 * speech});
    g.push_back({p.pause7, 60, pauseScore});
    for (uint16_t u = 8; u <= 11; ++u) g.push_back({p.phone[u], 10, 10 * speech});
    p.path = LayPath(p.h, 1, g);
    p.h.s.frame = static_cast<uint16_t>(p.path.back()->frame + 1u);
    p.h.Instance(p.phone[11], p.path.back()->score, p.path.back());
    ASSERT_EQ(YatDecResync(&p.h.s), qvORVU_OK);
    const bool restarted = YatDecInstanceOf(&p.h.s.instances, p.afterFive) != nullptr;
    EXPECT_EQ(restarted, pauseScore != -8192);
  }
}

// The restart's refusals are settled before anything is released: a
// record off the best path, a record without a pause successor, and no
// path record to be had leave the search exactly as it was.
TEST(YatDecRestart, RefusalsLeaveTheSearchAsItWas) {
  enum Fault { kOffPath, kNoSuccessor, kNoRecord };
  for (Fault fault : {kOffPath, kNoSuccessor, kNoRecord}) {
    SCOPED_TRACE(fault);
    Passage p(0);
    p.Read(true, 6, 0, 0, 0, false);
    YatPathRecord* record = p.path[4];
    if (fault == kOffPath) record = p.other;
    if (fault == kNoSuccessor) record = p.path[3];
    if (fault == kNoRecord) {
      while (p.h.s.paths.free.first != nullptr) ASSERT_NE(YatPathAlloc(&p.h.s.paths), nullptr);
      p.h.host.FailNext();
    }
    std::vector<YatSlot> slots;
    for (const YatNodeInstance* i = p.h.s.instances.first; i != nullptr; i = i->next) {
      slots.insert(slots.end(), i->slots, i->slots + i->slotCount);
    }
    const auto before = p.h.Active();
    EXPECT_EQ(YatDecRestart(&p.h.s, record), kOrvuErrNoProgress);
    EXPECT_EQ(p.h.Active(), before);
    size_t k = 0;
    for (const YatNodeInstance* i = p.h.s.instances.first; i != nullptr; i = i->next) {
      for (uint16_t j = 0; j < i->slotCount; ++j, ++k) {
        EXPECT_EQ(i->slots[j].score, slots[k].score);
        EXPECT_EQ(i->slots[j].path, slots[k].path);
      }
    }
    // The same search restarts once the refusal is gone.
    if (fault == kNoRecord) {
      EXPECT_EQ(YatDecRestart(&p.h.s, p.path[4]), qvORVU_OK);
    }
  }
}

// ---- Recognition results ---------------------------------------------------

// Commands: sentence 0 "stop" (label 9: units 0-1), sentence 1 "open door"
// (label 7: units 2-3, 4-5). Nodes: every phone of every sentence, a
// silence between commands, a boundary node without model.
struct Commands {
  explicit Commands(uint16_t resultSlots) : h({{{2}, 9}, {{2, 2}, 7}}), results(resultSlots) {
    for (uint16_t u = 0; u < 6; ++u) phone[u] = h.Phone(u);
    silence = h.Silence(kNone);
    boundary = h.Node(51, kNone, kNone, kYatNoModel, kNone);
    h.Finish();
    h.s.settings.kind = kYatDecodeCommand;
    h.s.settings.resultSlots = resultSlots;
    for (YatDecResult& r : results) {
      r.path = nullptr;
      r.label = kNone;
      r.score = kYatScoreFloor;
    }
    h.s.results = results.data();
    h.s.lastUnit = 0xFFFF;
    h.s.lastFrame = -1;
    decoder.search = &h.s;
  }
  // "open door" read from `frame`, 4 frames a phone, after `before`.
  std::vector<YatPathRecord*> OpenDoor(uint32_t frame, YatPathRecord* before) {
    std::vector<YatPathRecord*> r;
    YatPathRecord* prev = before;
    int32_t score = before != nullptr ? before->score : 0;
    for (uint16_t u = 0; u < 4; ++u) {
      frame += 4;
      score -= 1000 * (u + 1);
      prev = h.Record(phone[2 + u], static_cast<uint16_t>(frame - 1), score, 10 * u, prev);
      r.push_back(prev);
    }
    return r;
  }
  HandSearch h;
  std::vector<YatDecResult> results;
  uint16_t phone[6] = {};
  uint16_t silence = 0, boundary = 0;
  YatDecoder decoder{};
};

// With one result slot only the best completed sentence is kept; the test
// fires once for a command, and for the same command again only when its
// last word starts after the frame at which it last fired.
TEST(YatDecCommandCheck, OneSlotFiresOncePerCommand) {
  Commands c(1);
  YatPathRecord* lead = c.h.Record(c.silence, 2, -500, 0, nullptr);
  std::vector<YatPathRecord*> first = c.OpenDoor(3, lead);
  YatPathRecord* stop = c.h.Record(c.phone[1], 18, first.back()->score - 90000, 0, lead);
  // A boundary node's instance (no model) and a weaker completed "stop".
  c.h.Instance(c.boundary, first.back()->score + 5, first.back(), 0);
  c.h.Instance(c.phone[1], stop->score, stop);
  YatNodeInstance* head = c.h.Instance(c.phone[5], first.back()->score, first.back());
  // A silence after the command: followed back to the phone behind it.
  YatPathRecord* after = c.h.Record(c.silence, 20, first.back()->score - 10, 0, first.back());
  YatNodeInstance* sil = c.h.Instance(c.silence, after->score, after);

  // The boundary instance is the best of all but holds no completed
  // sentence of its own: nothing fires yet.
  EXPECT_EQ(YatDecCommandCheck(&c.h.s), 0);
  EXPECT_EQ(c.h.s.resultCount, 1u);
  EXPECT_EQ(c.results[0].path, first.back());
  EXPECT_EQ(c.results[0].label, 7u);
  EXPECT_EQ(c.results[0].score, first.back()->score);
  YatDecRelease(&c.h.s.instances, c.boundary);
  c.h.s.bestInstance = nullptr;

  EXPECT_EQ(YatDecCommandCheck(&c.h.s), -1) << "the command said";
  EXPECT_EQ(c.h.s.lastUnit, 5u);
  EXPECT_EQ(c.h.s.lastFrame, first.back()->frame);
  c.h.s.bestInstance = nullptr;
  EXPECT_EQ(YatDecCommandCheck(&c.h.s), 0) << "the same path again";

  // The command's last word ("door", units 4-5) said again: its start is
  // the frame of the record before it (unit 3 of "open", or a silence).
  struct Case {
    const char* what;
    uint16_t startFrame;  // frame of the record before the last word
    bool otherWord;       // that record lies in another word (else a silence)
    int32_t expected;
  };
  const Case cases[] = {
      {"word started before the last firing", 14, true, 0},
      {"word started at the frame of the last firing", 18, false, 0},
      {"word started after the last firing", 19, false, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.h.s.lastUnit = 5;
    c.h.s.lastFrame = 18;
    YatPathRecord* before = k.otherWord ? c.h.Record(c.phone[3], k.startFrame, -9000, 0, lead)
                                        : c.h.Record(c.silence, k.startFrame, -9000, 0, first.back());
    YatPathRecord* d = c.h.Record(c.phone[4], static_cast<uint16_t>(k.startFrame + 3), -9500, 0, before);
    YatPathRecord* e = c.h.Record(c.phone[5], static_cast<uint16_t>(k.startFrame + 6), -9800, 0, d);
    head->slots[1] = YatSlot{-9800, e, 0};
    head->best = -9800;
    sil->slots[1].score = sil->best = -20000;
    c.h.s.bestInstance = nullptr;
    EXPECT_EQ(YatDecCommandCheck(&c.h.s), k.expected);
    if (k.expected == -1) {
      EXPECT_EQ(c.h.s.lastFrame, k.startFrame + 6);
    }
  }

  // Another command fires at once, whatever the frames.
  c.h.s.lastUnit = 5;
  c.h.s.lastFrame = 1000;
  YatNodeInstance* stopInst = YatDecInstanceOf(&c.h.s.instances, c.phone[1]);
  stopInst->slots[1].score = stopInst->best = 0;
  c.h.s.bestInstance = nullptr;
  EXPECT_EQ(YatDecCommandCheck(&c.h.s), -1);
  EXPECT_EQ(c.h.s.lastUnit, 1u);
  EXPECT_EQ(c.results[0].label, 9u);
}

// A command followed by silence: the result is the phone record behind the
// silence. "stop" said again straight after (no silence): its last word
// starts at the record of phone record 0, after the last firing.
TEST(YatDecCommandCheck, SilenceFollowedBackAndARepeatOfTheFirstPhone) {
  Commands c(1);
  YatPathRecord* lead = c.h.Record(c.silence, 2, -500, 0, nullptr);
  YatPathRecord* u0 = c.h.Record(c.phone[0], 6, -1500, 0, lead);
  YatPathRecord* u1 = c.h.Record(c.phone[1], 10, -2500, 0, u0);
  YatPathRecord* after = c.h.Record(c.silence, 13, -2600, 0, u1);
  YatNodeInstance* sil = c.h.Instance(c.silence, after->score, after);
  EXPECT_EQ(YatDecCommandCheck(&c.h.s), -1);
  EXPECT_EQ(c.results[0].path, u1);
  EXPECT_EQ(c.results[0].score, -2600);
  EXPECT_EQ(c.h.s.lastUnit, 1u);
  EXPECT_EQ(c.h.s.lastFrame, 10);

  YatPathRecord* again0 = c.h.Record(c.phone[0], 14, -3500, 0, u1);
  YatPathRecord* again1 = c.h.Record(c.phone[1], 18, -4500, 0, again0);
  sil->slots[1].score = sil->best = -9000;
  c.h.Instance(c.phone[1], again1->score, again1);
  c.h.s.bestInstance = nullptr;
  EXPECT_EQ(YatDecCommandCheck(&c.h.s), -1);
  EXPECT_EQ(c.results[0].path, again1);
  EXPECT_EQ(c.h.s.lastFrame, 18);
}

// Four slots: the best distinct sentences by their best completing token,
// against a reference that keeps, per label, the highest score and then
// the four highest labels; entry 0 the best.
TEST(YatDecCommandCheck, ResultListKeepsTheBestDistinctSentences) {
  std::vector<Sentence> text;
  for (uint16_t k = 0; k < 7; ++k) text.push_back({{1}, static_cast<uint16_t>(40 + k)});
  std::mt19937_64 random(3);
  for (uint32_t trial = 0; trial < 40; ++trial) {
    HandSearch h(text);
    // Three variant nodes per sentence (unit k), in a shuffled order.
    std::vector<uint16_t> nodes;
    for (uint16_t k = 0; k < 7; ++k) {
      for (uint16_t v = 0; v < 3; ++v) nodes.push_back(h.Phone(k));
    }
    h.Finish();
    std::vector<YatDecResult> results(4);
    h.s.settings.kind = kYatDecodeCommand;
    h.s.settings.resultSlots = 4;
    h.s.results = results.data();
    h.s.lastUnit = 0xFFFF;
    h.s.lastFrame = -1;
    std::shuffle(nodes.begin(), nodes.end(), random);
    std::map<uint16_t, int32_t> bestOf;
    std::vector<int32_t> scores;
    const uint32_t count = 1 + static_cast<uint32_t>(random() % nodes.size());
    for (uint32_t i = 0; i < count; ++i) {
      int32_t score = 0;
      do {
        score = -static_cast<int32_t>(random() % 1000000u);
      } while (std::find(scores.begin(), scores.end(), score) != scores.end());
      scores.push_back(score);
      const uint16_t unit = h.nodes[nodes[i]].unit;
      YatPathRecord* r = h.Record(nodes[i], 30, score, 0, nullptr);
      h.Instance(nodes[i], score, r);
      const uint16_t label = static_cast<uint16_t>(40 + unit);
      bestOf[label] = std::max(bestOf.count(label) != 0 ? bestOf[label] : INT32_MIN, score);
    }
    std::vector<std::pair<int32_t, uint16_t>> ranked;
    for (const auto& kv : bestOf) ranked.emplace_back(kv.second, kv.first);
    std::sort(ranked.rbegin(), ranked.rend());
    if (ranked.size() > 4) ranked.resize(4);

    const int32_t fired = YatDecCommandCheck(&h.s);
    SCOPED_TRACE(trial);
    ASSERT_EQ(h.s.resultCount, ranked.size());
    EXPECT_EQ(results[0].score, ranked[0].first);
    EXPECT_EQ(results[0].label, ranked[0].second);
    std::vector<std::pair<int32_t, uint16_t>> got;
    for (uint16_t e = 0; e < h.s.resultCount; ++e) {
      ASSERT_NE(results[e].path, nullptr);
      EXPECT_EQ(results[e].path->score, results[e].score);
      got.emplace_back(results[e].score, results[e].label);
    }
    std::sort(got.rbegin(), got.rend());
    EXPECT_EQ(got, ranked);
    // The best instance holds the best result: it fires.
    EXPECT_EQ(fired, -1);
  }
}

TEST(YatDecGetCmndResult, Arguments) {
  Commands c(1);
  const YatAlignEntry* a[1] = {};
  uint32_t counts[1] = {};
  uint32_t count = 0;
  EXPECT_EQ(YatDecGetCmndResult(nullptr, a, counts, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecGetCmndResult(&c.decoder, nullptr, counts, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecGetCmndResult(&c.decoder, a, nullptr, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecGetCmndResult(&c.decoder, a, counts, &count), qvORVU_OK);
  EXPECT_EQ(count, 0u);
}

// "open door" after "stop", no silence between its words: its phones
// newest first, ending with the sentence's first phone (unit 2; the records
// before it left out). Scores, acoustic: record - previous + penalty sum.
TEST(YatDecGetCmndResult, TwoWordSentenceNewestFirst) {
  Commands c(1);
  YatPathRecord* earlier = c.h.Record(c.phone[1], 2, -700, 0, nullptr);
  YatPathRecord* sil = c.h.Record(c.silence, 5, -1200, 0, earlier);
  // Units 2-5 at frames 9, 13, 17, 21; scores -2200, -4200, -7200, -11200;
  // penalty sums 0, 10, 20, 30.
  std::vector<YatPathRecord*> r = c.OpenDoor(6, sil);
  c.h.Instance(c.phone[5], r.back()->score, r.back());
  ASSERT_EQ(YatDecCommandCheck(&c.h.s), -1);
  const YatAlignEntry* a[1] = {};
  uint32_t counts[1] = {77};
  uint32_t count = 0;
  ASSERT_EQ(YatDecGetCmndResult(&c.decoder, a, counts, &count), qvORVU_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(counts[0], 4u);
  ASSERT_NE(a[0], nullptr);
  const YatAlignEntry expected[4] = {{18, 22, -11200 + 7200 + 30, 105, 5},
                                     {14, 18, -7200 + 4200 + 20, 104, 4},
                                     {10, 14, -4200 + 2200 + 10, 103, 3},
                                     {6, 10, -2200 + 1200 + 0, 102, 2}};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a[0][i], expected[i]) << i;
}

// "open door" as the whole path: the sentence's first phone is the oldest
// record, whose penalty sum (everything since the entry) is added back to
// its score as well.
TEST(YatDecGetCmndResult, OldestRecordTakesItsPenaltySumBack) {
  Commands c(1);
  YatPathRecord* u2 = c.h.Record(c.phone[2], 3, -800, 120, nullptr);
  YatPathRecord* u3 = c.h.Record(c.phone[3], 7, -1900, 15, u2);
  YatPathRecord* u4 = c.h.Record(c.phone[4], 11, -2500, 0, u3);
  YatPathRecord* u5 = c.h.Record(c.phone[5], 15, -3600, 25, u4);
  c.h.Instance(c.phone[5], u5->score, u5);
  ASSERT_EQ(YatDecCommandCheck(&c.h.s), -1);
  const YatAlignEntry* a[1] = {};
  uint32_t counts[1] = {};
  uint32_t count = 0;
  ASSERT_EQ(YatDecGetCmndResult(&c.decoder, a, counts, &count), qvORVU_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(counts[0], 4u);
  ASSERT_NE(a[0], nullptr);
  const YatAlignEntry expected[4] = {{12, 16, -3600 + 2500 + 25, 105, 5},
                                     {8, 12, -2500 + 1900 + 0, 104, 4},
                                     {4, 8, -1900 + 800 + 15, 103, 3},
                                     {0, 4, -800 + 120, 102, 2}};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a[0][i], expected[i]) << i;
}

// The 30-entry buffer: a path of exactly 30 records back to the first
// phone fits; one more gives that result no entries (left open: no result).
TEST(YatDecGetCmndResult, ThirtyEntryBuffer) {
  for (uint32_t extra : {27u, 28u}) {
    SCOPED_TRACE(extra);
    Commands c(1);
    // "stop", unit 2, then `extra` alternating silence and unit 3 records,
    // then units 4 and 5: 3 + extra records back to unit 2.
    YatPathRecord* prev = c.h.Record(c.phone[1], 0, -5, 0, nullptr);
    prev = c.h.Record(c.phone[2], 1, -10, 0, prev);
    for (uint32_t k = 0; k < extra; ++k) {
      prev = c.h.Record(k % 2 == 0 ? c.silence : c.phone[3], static_cast<uint16_t>(2 + k),
                        -10 - static_cast<int32_t>(k), 0, prev);
    }
    prev = c.h.Record(c.phone[4], static_cast<uint16_t>(2 + extra), -100, 0, prev);
    prev = c.h.Record(c.phone[5], static_cast<uint16_t>(3 + extra), -200, 0, prev);
    c.h.Instance(c.phone[5], prev->score, prev);
    ASSERT_EQ(YatDecCommandCheck(&c.h.s), -1);
    const YatAlignEntry* a[1] = {};
    uint32_t counts[1] = {};
    uint32_t count = 0;
    ASSERT_EQ(YatDecGetCmndResult(&c.decoder, a, counts, &count), qvORVU_OK);
    EXPECT_EQ(count, 1u);
    if (3 + extra <= kYatCmndAlignEntries) {
      ASSERT_EQ(counts[0], 3 + extra);
      EXPECT_EQ(a[0][counts[0] - 1].unit, 2u);
    } else {
      EXPECT_EQ(counts[0], 0u);
      EXPECT_EQ(a[0], nullptr);
    }
  }
}

// ---- Through the decoder ---------------------------------------------------

// The hand grammar "Go. Now." (sentences labelled 0 and 1, the chain g ow n
// aw, phone nodes given a context) decoded in kind 3 with one result slot
// over a planted reading: g frames 0-9, ow 10-19, n 20-29, aw 30-39. The
// planted state scores -100, every other -100 - 10 nats; one-state models,
// self-loop and exit cost 100, no background. By the rules "Go" completes
// when the path through ow's exit becomes the best, at frame 20 (n planted):
// the test fires then and never again (the same unit, its word started at
// frame 9). Its alignment, newest first: ow {10, 20, -1000 - 900 - 100},
// g {0, 10, the same}.
int32_t PlantedChain(void*, uint32_t state, uint32_t frame) { return frame / 10 == state ? -100 : -100 - 10 * 8192; }

TEST(YatDecCommandCheck, ThroughTheDecoderFiresOnceForGo) {
  EvalCoreInstance host;
  std::vector<uint8_t> grammar = YatGrmHand::Build();
  for (size_t i = 1; i <= 4; ++i) YatGrmHand::Put16(grammar, YatGrmHand::NodeAt(i) + 12, 0);
  Tools::AcousticModelDescription d;
  for (uint16_t i = 0; i < YatGrmHand::kModels; ++i) {
    Tools::AcousticModel m;
    m.state[0] = i;
    m.stateCount = 1;
    d.models.push_back(m);
    d.states.push_back(Tools::AcousticState{1, 100, 100, 0});
  }
  d.mixtures.resize(1);
  const std::vector<uint8_t> section = Tools::WriteModelSetSection(d);
  YatModelSet* models = nullptr;
  ASSERT_EQ(YatModelSetLoad(host.core(), section.data(), static_cast<uint32_t>(section.size()), &models), qvORVU_OK);
  YatDecoder decoder{};
  ASSERT_EQ(YatDecCreate(&decoder, host.core()), qvORVU_OK);
  decoder.search->stateHook = &PlantedChain;
  YatDecodeParams settings{};
  settings.kind = kYatDecodeCommand;
  settings.maxActive = 150;
  settings.resultSlots = 1;
  settings.maxFrames = 100;
  settings.beam = kYatBeamDefault;
  settings.models = models;
  ASSERT_EQ(YatDecFtrBegin(&decoder, grammar.data(), static_cast<uint32_t>(grammar.size()), &settings), qvORVU_OK);
  decoder.commandCheck = -1;
  const int16_t feature[kYatFeatureDims] = {};
  std::vector<uint32_t> fired;
  for (uint32_t f = 0; f < 40; ++f) {
    ASSERT_EQ(YatDecFtrAppend(feature, &decoder), qvORVU_OK) << f;
    if (decoder.commandReady == -1) fired.push_back(f);
  }
  EXPECT_EQ(fired, std::vector<uint32_t>{20});
  ASSERT_EQ(YatDecFtrEnd(&decoder), qvORVU_OK);
  EXPECT_EQ(decoder.commandReady, 0);
  const YatAlignEntry* a[1] = {};
  uint32_t counts[1] = {};
  uint32_t count = 0;
  ASSERT_EQ(YatDecGetCmndResult(&decoder, a, counts, &count), qvORVU_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(counts[0], 2u);
  EXPECT_EQ(a[0][0], (YatAlignEntry{10, 20, -2000, 33, 1}));
  EXPECT_EQ(a[0][1], (YatAlignEntry{0, 10, -2000, 17, 0}));
  YatDecDestroy(&decoder);
  YatModelSetFree(host.core(), models);
}

// A passage read through the decoder in kind 2 (grammarOption 0): one
// sentence of seven one-phone words u0 .. u6 in a chain with a backward
// arc u3 -> u1 and, after u3, a pause node (its pauseNext) leading on to
// u4. The reader reads u0 u1 u2 u3, goes back to u1 u2 u3, then u4 u5 and
// holds u6 (10 frames a phone, u6 from frame 90). At frame 100 the walk
// sees u5 u4 u3 u2 u1 in order and then the first u3, a later word: the
// deviation, with u3 (frame 39) the restart record. The speech phones score
// -100 a frame; against the pause model's `pauseLL` that gives a = 10 nats
// a frame (well read, no restart) or 1 nat (poor: restart from the pause,
// whose segment ends the trace at frame 100 with exactly -1 nat). Without
// the pause successor the restart is refused and the search goes on as it
// was.
struct PassageRun {
  static constexpr uint32_t kWords = 7;
  static constexpr uint32_t kFrames = 120;
  static int32_t Score(void* user, uint32_t state, uint32_t frame) {
    const PassageRun* r = static_cast<const PassageRun*>(user);
    if (state == r->planted[frame]) return -100;
    return state == 2 ? r->pauseLL : -100 - 10 * 8192;
  }
  PassageRun(int32_t pauseLL_, bool withPause) : pauseLL(pauseLL_) {
    using Testing::RefArc;
    using Testing::RefNode;
    Testing::RandomCase c;
    Testing::RefNetwork& net = c.net;
    // Models: 0 silence, 1 unused, 2 pause, 3 + u the phone of word u.
    net.nodes.push_back(RefNode{-1, 0, 51, Testing::kRefNone});
    for (uint16_t u = 0; u < kWords; ++u) {
      net.nodes.push_back(RefNode{3 + u, 0, static_cast<uint16_t>(10 + u), u});
      c.words.emplace_back(u, 1);
    }
    pauseNode = static_cast<uint16_t>(net.nodes.size());
    net.nodes.push_back(RefNode{2, 0, 50, Testing::kRefNone});
    exitNode = static_cast<uint16_t>(net.nodes.size());
    net.nodes.push_back(RefNode{-1, 0, 51, Testing::kRefNone});
    net.arcs.push_back(RefArc{0, 1, 0});
    for (uint32_t u = 0; u < kWords; ++u) net.arcs.push_back(RefArc{1 + u, u + 1 < kWords ? 2 + u : exitNode, 0});
    net.arcs.push_back(RefArc{4, 2, 0});
    net.arcs.push_back(RefArc{pauseNode, 5, 0});
    net.entry = 0;
    net.exit = exitNode;
    c.backgroundModel = 0xFFFF;
    grammar = Testing::LayOutGrammar(c, net);
    const uint32_t network = YatGrmHand::Get32(grammar, 16);
    for (uint32_t i = 0; i < net.nodes.size(); ++i) {
      const size_t at = network + 36 + 32 * i;
      const bool phone = i >= 1 && i <= kWords;
      YatGrmHand::Put16(grammar, at + 20, phone ? i - 1 : (i == pauseNode ? 3 : 0xFFFF));
    }
    if (withPause) YatGrmHand::Put16(grammar, network + 36 + 32 * 4 + 16, pauseNode);

    Tools::AcousticModelDescription d;
    for (uint16_t m = 0; m < 3 + kWords; ++m) {
      Tools::AcousticModel model;
      model.state[0] = m;
      model.stateCount = 1;
      d.models.push_back(model);
      d.states.push_back(Tools::AcousticState{1, 100, 100, 0});
    }
    d.mixtures.resize(1);
    const std::vector<uint8_t> section = Tools::WriteModelSetSection(d);
    EXPECT_EQ(YatModelSetLoad(host.core(), section.data(), static_cast<uint32_t>(section.size()), &models),
              qvORVU_OK);
    const uint32_t reading[] = {0, 1, 2, 3, 1, 2, 3, 4, 5};
    for (uint32_t u : reading) planted.insert(planted.end(), 10, 3 + u);
    planted.resize(kFrames, 3 + 6);
    EXPECT_EQ(YatDecCreate(&decoder, host.core()), qvORVU_OK);
    decoder.search->stateHook = &Score;
    decoder.search->stateHookUser = this;
    YatDecodeParams settings{};
    settings.kind = kYatDecodeResync;
    settings.maxActive = 200;
    settings.maxFrames = 200;
    settings.beam = kYatBeamDefault;
    settings.grammarOption = 0;
    settings.models = models;
    EXPECT_EQ(YatDecFtrBegin(&decoder, grammar.data(), static_cast<uint32_t>(grammar.size()), &settings),
              qvORVU_OK);
  }
  ~PassageRun() {
    YatDecDestroy(&decoder);
    YatModelSetFree(host.core(), models);
  }
  EvalCoreInstance host;
  int32_t pauseLL;
  std::vector<uint8_t> grammar;
  std::vector<uint32_t> planted;
  YatModelSet* models = nullptr;
  YatDecoder decoder{};
  uint16_t pauseNode = 0, exitNode = 0;
};

TEST(YatDecResync, ThroughTheDecoderAfterARepeatedStretch) {
  struct Case {
    const char* what;
    int32_t pauseLL;
    bool withPause;
    bool restart;
  };
  const Case cases[] = {
      {"read well: no restart", -100 - 10 * 8192, true, false},
      {"read no better than pause: restart from the pause after u3", -100 - 8192, true, true},
      {"no pause successor: refused, the search goes on", -100 - 8192, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassageRun run(c.pauseLL, c.withPause);
    const int16_t feature[kYatFeatureDims] = {};
    for (uint32_t f = 0; f <= 100; ++f) ASSERT_EQ(YatDecFtrAppend(feature, &run.decoder), qvORVU_OK) << f;
    const YatSearch* s = run.decoder.search;
    ASSERT_GT(s->traceCount, 0u);
    const YatAlignEntry last = s->trace[s->traceCount - 1];
    if (c.restart) {
      EXPECT_EQ(last, (YatAlignEntry{40, 101, -8192, kYatPhonePause, kNone}));
      EXPECT_NE(YatDecInstanceOf(&s->instances, run.pauseNode), nullptr);
      // The entries before it: u0 u1 u2 u3, the first reading.
      ASSERT_EQ(s->traceCount, 5u);
      for (uint16_t u = 0; u < 4; ++u) EXPECT_EQ(s->trace[u].unit, u);
    } else {
      EXPECT_EQ(last.unit, 5u);
      EXPECT_EQ(last.end, 90u);
      EXPECT_EQ(YatDecInstanceOf(&s->instances, run.pauseNode), nullptr);
    }
    for (uint32_t f = 101; f < PassageRun::kFrames; ++f) {
      ASSERT_EQ(YatDecFtrAppend(feature, &run.decoder), qvORVU_OK) << f;
    }
  }
}

}  // namespace
}  // namespace Corvane::Evaluation
