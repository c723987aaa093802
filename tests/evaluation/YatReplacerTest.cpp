// Replacement scores over the planted acoustic model, against a reference
// written here: the best of every left-to-right state path through a
// model (enumerated, not recursed), the widening rule, and the table
// log-sum. The state scorer itself is the decoder's, tested on its own.
//
// Covered: own and candidate Viterbi scores for 1-3 state models over 1-8
// frames with widening backwards and forwards; a phone over its own frames
// scoring exactly 0 when every rival lies 4 nats a frame below it, never
// above 0; a phone over another phone's frames reaching the -100 nat floor;
// a two-state candidate counting; candidate code 51 skipped; a refused work
// block; refused inputs; saturation of slots at the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/scoring/YatReplacer.h"
#include "tools/acoustic/PlantedFrameSampler.h"
#include "tools/acoustic/PlantedModel.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Evaluation::Scoring;
using Corvane::Evaluation::Testing::EvalCoreInstance;
using Corvane::Tools::PlantedModel;

namespace {

using FaPhone = Corvane::Evaluation::YatAlignEntry;

constexpr int64_t kFloor = kYatScoreFloor;

FaPhone Fa(uint16_t start, uint16_t end, uint16_t phone = 0, uint16_t unit = 0) {
  FaPhone fa{};
  fa.start = start;
  fa.end = end;
  fa.score = 0;
  fa.phone = phone;
  fa.unit = unit;
  return fa;
}

// The widening rule: too short a segment moves its start back when it can,
// else only grows.
void Widen(uint32_t need, uint32_t* start, uint32_t* d) {
  if (*d >= need) return;
  if (*start >= need - *d) *start -= need - *d;
  *d = need;
}

// The table log-sum of the candidates, from the floor.
int64_t LogSum(const std::vector<int64_t>& values) {
  static const int64_t T[16] = {5182, 4285, 3511, 2854, 2303, 1846, 1472, 1168,
                                924,  728,  572,  449,  352,  275,  215,  168};
  int64_t acc = kFloor;
  for (int64_t r : values) {
    if (acc < r) {
      const int64_t index = (r - acc) >> 11;
      acc = index < 16 ? r + T[index] : r;
    } else {
      const int64_t index = (acc - r) >> 11;
      if (index < 16) acc += T[index];
    }
  }
  return acc;
}

class Replacer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> section = Corvane::Tools::WriteModelSetSection(planted.description);
    ASSERT_EQ(YatModelSetLoad(inst.core(), section.data(), static_cast<uint32_t>(section.size()), &set), qvORVU_OK);
    triphones = YatTriphoneTable{planted.description.triphones.data(), Corvane::Tools::kPlantedModelCount};
    sets.assign(53, YatCandidateSet{});
    baseLive = inst.Live();
  }
  void TearDown() override { YatModelSetFree(inst.core(), set); }

  // Frames drawn from one state each.
  void Draw(const std::vector<uint32_t>& statePerFrame, uint64_t seed) {
    Corvane::Tools::PlantedFrameSampler sampler(planted, seed);
    const std::optional<std::vector<int16_t>> frames = sampler.SampleStates(statePerFrame);
    ASSERT_TRUE(frames.has_value());
    features = *frames;
  }
  // d frames walking through the states of `model` in order, each state
  // getting an equal share (the first ones one more).
  std::vector<uint32_t> Walk(uint32_t model, uint32_t d) const {
    const std::vector<uint32_t> states = Corvane::Tools::ModelStates(planted.description, model);
    std::vector<uint32_t> out;
    for (uint32_t t = 0; t < d; ++t) out.push_back(states[std::min<size_t>(t * states.size() / d, states.size() - 1)]);
    return out;
  }

  void SetCandidates(uint16_t phone, const std::vector<uint16_t>& codes) {
    sets[phone].count = static_cast<uint16_t>(codes.size());
    sets[phone].listOffset = static_cast<uint16_t>(2 * lists.size());
    lists.insert(lists.end(), codes.begin(), codes.end());
  }

  YatReplacerCtx Ctx(int32_t floor = kYatReplacerFloorRead) {
    return YatReplacerCtx{inst.core(),
                          features.data(),
                          static_cast<uint32_t>(features.size() / kYatFeatureDims),
                          set,
                          &triphones,
                          sets.data(),
                          static_cast<uint16_t>(sets.size()),
                          lists.data(),
                          static_cast<uint32_t>(2 * lists.size()),
                          floor};
  }

  // The best path score through `model` over frames start .. start + d - 1,
  // less the last exit cost, divided by d: every path enumerated.
  int64_t BruteAverage(uint32_t model, uint32_t start, uint32_t d) const {
    const auto& desc = planted.description;
    const std::vector<uint32_t> states = Corvane::Tools::ModelStates(desc, model);
    const uint32_t n = static_cast<uint32_t>(states.size());
    auto score = [&](uint32_t k, uint32_t t) -> int64_t {
      return YatStateScore(set, states[k], features.data() + (start + t) * kYatFeatureDims);
    };
    int64_t best = INT64_MIN;
    for (uint32_t mask = 0; mask < (1u << (d - 1)); ++mask) {
      uint32_t q = 0;
      int64_t total = score(0, 0);
      bool ok = true;
      for (uint32_t t = 1; t < d && ok; ++t) {
        if ((mask >> (t - 1)) & 1u) {
          if (q + 1 >= n) ok = false;
          total -= desc.states[states[q]].exitCost;
          ++q;
        } else {
          total -= desc.states[states[q]].selfLoopCost;
        }
        if (ok) total += score(q, t);
      }
      if (ok && q == n - 1) best = std::max(best, total);
    }
    EXPECT_NE(best, INT64_MIN) << "no path through " << n << " states in " << d << " frames";
    return (best - desc.states[states[n - 1]].exitCost) / static_cast<int64_t>(d);
  }
  uint32_t StateCount(uint32_t model) const { return planted.description.models[model].stateCount; }
  int64_t OwnReference(uint32_t model, const FaPhone& fa) const {
    uint32_t start = fa.start, d = fa.end - fa.start;
    Widen(StateCount(model), &start, &d);
    return BruteAverage(model, start, d);
  }
  int64_t RivalReference(const std::vector<uint32_t>& models, const FaPhone& fa) const {
    uint32_t start = fa.start, d = fa.end - fa.start;
    Widen(3, &start, &d);
    std::vector<int64_t> averages;
    for (uint32_t m : models) averages.push_back(BruteAverage(m, start, d));
    return LogSum(averages);
  }
  // The model of a code in context, from the planted table directly.
  uint32_t ModelOf(uint16_t code, uint16_t left, uint16_t right) const {
    if (code == 0 || code == 1 || code == 50 || code == 52) {
      return static_cast<uint32_t>(Corvane::Tools::PlantedPhoneModel(code));
    }
    const uint32_t l = left == 50 ? 0 : left, r = right == 50 ? 0 : right;
    return planted.description.triphones[(l * 51 + code) * 51 + r];
  }

  PlantedModel planted = Corvane::Tools::MakePlantedModel();
  EvalCoreInstance inst;
  YatModelSet* set = nullptr;
  YatTriphoneTable triphones{};
  std::vector<int16_t> features;
  std::vector<YatCandidateSet> sets;
  std::vector<uint16_t> lists;
  int64_t baseLive = 0;
};

// Models of 1, 2 and 3 emitting states: silences 0 (3) and 1 (1), the
// background 2 (1), the special 4 (2), phones 3, 4, 5 (1, 2, 3 states).
const uint32_t kModels[] = {0, 1, 2, 4, 6, 7, 8};

TEST_F(Replacer, ViterbiEqualsTheBestOfEveryStatePath) {
  // 16 frames walking through several models' states.
  std::vector<uint32_t> states = Walk(8, 5);
  for (uint32_t m : {4u, 0u, 7u}) {
    const std::vector<uint32_t> more = Walk(m, 4);
    states.insert(states.end(), more.begin(), more.end());
  }
  states.resize(16, states.back());
  Draw(states, 11);
  YatReplacerCtx ctx = Ctx();
  YatModelList all{};
  std::vector<uint32_t> allModels(std::begin(kModels), std::end(kModels));
  for (uint32_t m : kModels) all.models[all.count++] = static_cast<uint16_t>(m);
  // Starts 0 and 1 widen forwards (too close to frame 0), 2 and 7 backwards.
  for (uint16_t start : {0, 1, 2, 7}) {
    for (uint16_t d = 1; d <= 8; ++d) {
      const FaPhone fa = Fa(start, static_cast<uint16_t>(start + d));
      SCOPED_TRACE(testing::Message() << "start " << start << " frames " << d);
      for (uint32_t m : kModels) {
        SCOPED_TRACE(testing::Message() << "model " << m);
        YatModelList one{};
        one.own = static_cast<uint16_t>(m);
        one.count = 1;
        one.models[0] = static_cast<uint16_t>(m);
        EXPECT_EQ(YatPhoneOwnScore(fa, one, &ctx), OwnReference(m, fa));
        int32_t rival = 0;
        ASSERT_EQ(YatPhoneRivalScore(&ctx, fa, one, &rival), qvORVU_OK);
        EXPECT_EQ(rival, RivalReference({m}, fa));
      }
      // All candidates at once keep their slots apart.
      int32_t rival = 0;
      ASSERT_EQ(YatPhoneRivalScore(&ctx, fa, all, &rival), qvORVU_OK);
      EXPECT_EQ(rival, RivalReference(allModels, fa));
      EXPECT_EQ(inst.Live(), baseLive);
    }
  }
}

TEST_F(Replacer, ScoreEqualsOwnLessTheLogSumOfItsCandidates) {
  struct Case {
    const char* name;
    uint16_t phone, left, right;
    std::vector<uint16_t> candidates;
    // Frames from this model, then the segment.
    uint32_t drawModel;
    uint16_t start, end;
  };
  const Case cases[] = {
      // Phone 12 between 7 and 9 is phone 30's model (a chosen triple); its
      // candidate 20 between them is 20's own model.
      {"context triple, own frames", 12, 7, 9, {12, 20, 30}, 33, 2, 8},
      // A two-state candidate (model 4 of code 52) over its own frames: its
      // result lies in its second slot.
      {"two-state candidate", 5, 0, 0, {52}, 4, 2, 7},
      {"two-state candidate among others", 4, 50, 50, {4, 52, 0, 1}, 4, 2, 6},
      // One-frame phones: the own model over n frames, the candidates over
      // 3, widened backwards (start 5) and forwards (start 0).
      {"one frame, 3-state own, backwards", 5, 0, 0, {5, 4, 52}, 8, 5, 6},
      {"one frame, 2-state own, backwards", 4, 0, 0, {5, 4, 3}, 7, 5, 6},
      {"one frame, 1-state own, backwards", 3, 0, 0, {5, 4, 3}, 6, 5, 6},
      {"one frame, 3-state own, forwards", 5, 0, 0, {5, 4, 50}, 8, 0, 1},
      {"two frames, 2-state own, forwards", 4, 0, 0, {5, 4, 50}, 7, 1, 3},
      // The pause is scored with the silence model 0.
      {"pause", 50, 9, 10, {50, 0, 1}, 0, 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sets.assign(53, YatCandidateSet{});
    lists.clear();
    SetCandidates(c.phone, c.candidates);
    Draw(Walk(c.drawModel, 10), 23);
    YatReplacerCtx ctx = Ctx(kYatScoreFloor);
    Scoring::YatAlignEntry out{};
    const FaPhone fa = Fa(c.start, c.end, c.phone, 321);
    ASSERT_EQ(YatGetReplacerScore(c.left, c.right, &ctx, fa, &out), qvORVU_OK);
    const uint32_t own = ModelOf(c.phone == 50 ? 0 : c.phone, c.left, c.right);
    std::vector<uint32_t> rivals;
    for (uint16_t code : c.candidates) rivals.push_back(ModelOf(code, c.left, c.right));
    const int64_t want = OwnReference(own, fa) - RivalReference(rivals, fa);
    EXPECT_EQ(out.score, std::max<int64_t>(want, kFloor));
    EXPECT_EQ(out.phone, c.phone);
    EXPECT_EQ(out.refIndex, 321);
    EXPECT_EQ(out.start, c.start);
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(inst.Live(), baseLive);
  }
}

TEST_F(Replacer, OwnFramesScoreZeroWhenEveryRivalLiesFourNatsBelow) {
  // Phones of 1, 2 and 3 states, each with itself, two other phones, the
  // pause and the no-model code among its candidates.
  const uint16_t phones[] = {3, 4, 5, 17, 29, 40};
  uint32_t checked = 0;
  for (uint16_t p : phones) {
    sets.assign(53, YatCandidateSet{});
    lists.clear();
    const std::vector<uint16_t> codes = {static_cast<uint16_t>(p + 7), p, 50, 51, static_cast<uint16_t>(p + 1)};
    SetCandidates(p, codes);
    for (uint16_t d = 3; d <= 8; ++d) {
      SCOPED_TRACE(testing::Message() << "phone " << p << " frames " << d);
      std::vector<uint32_t> states(2, 0);
      const std::vector<uint32_t> walk = Walk(ModelOf(p, 0, 0), d);
      states.insert(states.end(), walk.begin(), walk.end());
      states.push_back(0);
      Draw(states, 100 + p * 10 + d);
      const FaPhone fa = Fa(2, static_cast<uint16_t>(2 + d), p);
      const int64_t own = OwnReference(ModelOf(p, 0, 0), fa);
      // The condition, from the reference: every other candidate's average
      // at least 32768 below the own model's.
      for (uint16_t code : codes) {
        if (code == p || code == 51) continue;
        ASSERT_LE(RivalReference({ModelOf(code, 0, 0)}, fa), own - 32768) << "code " << code;
      }
      YatReplacerCtx ctx = Ctx();
      Scoring::YatAlignEntry out{};
      ASSERT_EQ(YatGetReplacerScore(0, 0, &ctx, fa, &out), qvORVU_OK);
      EXPECT_EQ(out.score, 0);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

TEST_F(Replacer, NeverAboveZeroWithTheOwnModelAmongTheCandidates) {
  // Frames of random states of the whole set; the phone's own model is one
  // of its candidates, so the log-sum is at least the own average.
  std::vector<uint32_t> states;
  for (uint32_t t = 0; t < 40; ++t) states.push_back((t * 37 + 11) % static_cast<uint32_t>(set->stateCount));
  Draw(states, 5);
  for (uint16_t p = 2; p <= 49; p += 3) {
    sets.assign(53, YatCandidateSet{});
    lists.clear();
    SetCandidates(p, {static_cast<uint16_t>((p * 7) % 48 + 2), p, 0, 52});
    YatReplacerCtx ctx = Ctx(kYatScoreFloor);
    for (uint16_t start = 0; start + 8 <= 40; start += 5) {
      for (uint16_t d = 3; d <= 8; ++d) {
        Scoring::YatAlignEntry out{};
        ASSERT_EQ(YatGetReplacerScore(7, 9, &ctx, Fa(start, static_cast<uint16_t>(start + d), p), &out), qvORVU_OK);
        EXPECT_LE(out.score, 0) << "phone " << p << " start " << start << " frames " << d;
      }
    }
  }
}

TEST_F(Replacer, AnotherPhonesFramesReachTheFloor) {
  // The own model more than 100 nats a frame below the best candidate:
  // exactly -819200. Pairs are chosen by the reference.
  uint32_t found = 0;
  for (uint16_t p = 2; p <= 49; p += 5) {
    for (uint16_t q = 3; q <= 49; q += 7) {
      if (q == p) continue;
      sets.assign(53, YatCandidateSet{});
      lists.clear();
      SetCandidates(p, {p, q});
      for (uint16_t d : {3, 6}) {
        std::vector<uint32_t> states = Walk(ModelOf(q, 0, 0), d);
        states.insert(states.begin(), 0);
        Draw(states, 1000 + p * 50 + q + d);
        const FaPhone fa = Fa(1, static_cast<uint16_t>(1 + d), p);
        const int64_t own = OwnReference(ModelOf(p, 0, 0), fa);
        const int64_t best = std::max(RivalReference({ModelOf(p, 0, 0)}, fa), RivalReference({ModelOf(q, 0, 0)}, fa));
        if (own >= best - 819200) continue;
        YatReplacerCtx ctx = Ctx();
        Scoring::YatAlignEntry out{};
        ASSERT_EQ(YatGetReplacerScore(0, 0, &ctx, fa, &out), qvORVU_OK);
        EXPECT_EQ(out.score, kYatReplacerFloorRead) << "phone " << p << " over " << q << ", " << d << " frames";
        ++found;
      }
    }
  }
  EXPECT_GT(found, 0u) << "no pair of phones 100 nats a frame apart";
}

TEST_F(Replacer, CandidateCodeFiftyOneIsSkipped) {
  Draw(Walk(8, 8), 3);
  sets.assign(53, YatCandidateSet{});
  SetCandidates(5, {5, 51, 9, 51});
  SetCandidates(6, {5, 9});
  SetCandidates(7, {51, 51});
  YatReplacerCtx ctx = Ctx(kYatScoreFloor);
  Scoring::YatAlignEntry with51{}, without{}, only51{};
  ASSERT_EQ(YatGetReplacerScore(0, 0, &ctx, Fa(1, 6, 5), &with51), qvORVU_OK);
  // The same list without the 51s, scored for the same phone.
  sets[5] = sets[6];
  ASSERT_EQ(YatGetReplacerScore(0, 0, &ctx, Fa(1, 6, 5), &without), qvORVU_OK);
  EXPECT_EQ(with51.score, without.score);
  EXPECT_EQ(with51.score, OwnReference(8, Fa(1, 6)) - RivalReference({8, 12}, Fa(1, 6)));
  // Nothing but 51: no candidate, score 0 and no work block.
  const int64_t calls = inst.host.memory().AllocationCalls();
  ASSERT_EQ(YatGetReplacerScore(0, 0, &ctx, Fa(1, 6, 7), &only51), qvORVU_OK);
  EXPECT_EQ(only51.score, 0);
  EXPECT_EQ(inst.host.memory().AllocationCalls(), calls);
}

TEST_F(Replacer, RefusedWorkBlockMakesNoScore) {
  Draw(Walk(8, 8), 3);
  SetCandidates(5, {5, 9});
  YatReplacerCtx ctx = Ctx();
  Scoring::YatAlignEntry out{};
  out.score = 1234;
  inst.FailNext();
  EXPECT_EQ(YatGetReplacerScore(0, 0, &ctx, Fa(1, 6, 5, 17), &out), qvORVU_ERR_MEMORY);
  EXPECT_EQ(out.score, 0);
  EXPECT_EQ(out.refIndex, 17);
  EXPECT_EQ(inst.Live(), baseLive);
  YatModelList list{};
  list.own = 8;
  list.count = 1;
  list.models[0] = 8;
  int32_t rival = 77;
  inst.FailNext();
  EXPECT_EQ(YatPhoneRivalScore(&ctx, Fa(1, 6), list, &rival), qvORVU_ERR_MEMORY);
  EXPECT_EQ(rival, 77);
}

TEST_F(Replacer, RefusedInputs) {
  Draw(Walk(8, 8), 3);
  struct Case {
    const char* name;
    std::vector<uint16_t> codes;
    uint16_t phone, left, start, end;
    // Applied to the candidate record or context after building.
    int32_t offsetShift;
    uint16_t countOverride;
    bool nullTriphones;
    OrvuCode want;
  };
  const Case cases[] = {
      {"no candidate set: score 0", {}, 5, 0, 1, 6, 0, 0, false, qvORVU_OK},
      {"code 53", {5, 53}, 5, 0, 1, 6, 0, 0, false, qvORVU_ERR_ARGUMENT},
      {"31 candidates", std::vector<uint16_t>(31, 5), 5, 0, 1, 6, 0, 0, false, qvORVU_ERR_ARGUMENT},
      {"list beyond the lists", {5, 9}, 5, 0, 1, 6, 2, 0, false, qvORVU_ERR_ARGUMENT},
      {"odd list offset", {5, 9}, 5, 0, 1, 6, 1, 0, false, qvORVU_ERR_ARGUMENT},
      {"count beyond the lists", {5, 9}, 5, 0, 1, 6, 0, 3, false, qvORVU_ERR_ARGUMENT},
      {"end before start", {5, 9}, 5, 0, 6, 1, 0, 0, false, qvORVU_ERR_ARGUMENT},
      {"frames beyond the features", {5, 9}, 5, 0, 4, 9, 0, 0, false, qvORVU_ERR_ARGUMENT},
      {"context 51 of a triphone", {5, 9}, 5, 51, 1, 6, 0, 0, false, qvORVU_ERR_ARGUMENT},
      {"no triphone table", {5, 9}, 5, 0, 1, 6, 0, 0, true, qvORVU_ERR_ARGUMENT},
      {"own code 51", {5}, 51, 0, 1, 6, 0, 0, false, qvORVU_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sets.assign(53, YatCandidateSet{});
    lists.clear();
    if (!c.codes.empty()) SetCandidates(c.phone, c.codes);
    sets[c.phone].listOffset = static_cast<uint16_t>(sets[c.phone].listOffset + c.offsetShift);
    if (c.countOverride != 0) sets[c.phone].count = c.countOverride;
    YatReplacerCtx ctx = Ctx();
    if (c.nullTriphones) ctx.triphones = nullptr;
    Scoring::YatAlignEntry out{};
    out.score = 99;
    EXPECT_EQ(YatGetReplacerScore(c.left, 0, &ctx, Fa(c.start, c.end, c.phone), &out), c.want);
    EXPECT_EQ(out.score, 0);
    EXPECT_EQ(inst.Live(), baseLive);
  }
  YatReplacerCtx ctx = Ctx();
  EXPECT_EQ(YatGetReplacerScore(0, 0, &ctx, Fa(1, 6, 5), nullptr), qvORVU_ERR_ARGUMENT);
  Scoring::YatAlignEntry out{};
  EXPECT_EQ(YatGetReplacerScore(0, 0, nullptr, Fa(1, 6, 5), &out), qvORVU_ERR_ARGUMENT);
}

// A hand model whose states have no mixtures: every state score is the
// floor, so every slot addition would wrap past INT32_MIN unless it
// saturates.
TEST(ReplacerSaturation, SlotsHoldAtTheFloor) {
  Corvane::Tools::AcousticModelDescription desc;
  desc.scoreShift = 0;
  for (uint16_t k = 0; k < 3; ++k) {
    Corvane::Tools::AcousticState s;
    s.mixtureCount = 0;
    s.selfLoopCost = 2357;
    s.exitCost = 11357;
    desc.states.push_back(s);
  }
  desc.models.push_back(Corvane::Tools::AcousticModel{{0, 1, 2}, 3});
  desc.models.push_back(Corvane::Tools::AcousticModel{{1, 0, 0}, 1});
  desc.models.push_back(Corvane::Tools::AcousticModel{{0, 2, 0}, 2});
  EvalCoreInstance inst;
  YatModelSet* set = nullptr;
  const std::vector<uint8_t> section = Corvane::Tools::WriteModelSetSection(desc);
  ASSERT_EQ(YatModelSetLoad(inst.core(), section.data(), static_cast<uint32_t>(section.size()), &set), qvORVU_OK);
  std::vector<int16_t> features(8 * kYatFeatureDims, 0);
  YatReplacerCtx ctx{inst.core(), features.data(), 8, set, nullptr, nullptr, 0, nullptr, 0, kYatScoreFloor};
  struct Case {
    uint16_t model, start, end;
    int32_t own;
  };
  // (floor - exit) saturates to the floor; / d toward zero.
  const Case cases[] = {
      {0, 0, 4, kYatScoreFloor / 4},
      {1, 0, 4, kYatScoreFloor / 4},
      {2, 2, 8, kYatScoreFloor / 6},
      {0, 3, 4, kYatScoreFloor / 3},
  };
  for (const Case& c : cases) {
    YatModelList list{};
    list.own = c.model;
    EXPECT_EQ(YatPhoneOwnScore(Fa(c.start, c.end), list, &ctx), c.own) << "model " << c.model;
  }
  // Two candidates at floor / 4 each: the first replaces the floor (more
  // than 16 table steps apart), the second adds T[0].
  YatModelList list{};
  list.count = 2;
  list.models[0] = 0;
  list.models[1] = 1;
  int32_t rival = 0;
  ASSERT_EQ(YatPhoneRivalScore(&ctx, Fa(0, 4), list, &rival), qvORVU_OK);
  EXPECT_EQ(rival, kYatScoreFloor / 4 + 5182);
  YatModelSetFree(inst.core(), set);
}

}  // namespace
