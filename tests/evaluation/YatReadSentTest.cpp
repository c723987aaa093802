// The read-sentence mode's own steps: the start's clamps and regions, the
// pitch clean-up against a double-precision model of its rules, the
// rescale, the result slots over a planted detection, and an exhausted
// heap in the closing step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatGrmHandGrammar.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatSteps.h"
#include "evaluation/modes/YatPitchClean.h"
#include "evaluation/modes/YatReadSent.h"
#include "evaluation/modes/YatReadSentStart.h"
#include "evaluation/modes/YatRunSentence.h"
#include "evaluation/modes/YatSentData.h"
#include "evaluation/modes/YatSentScore.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatCore.h"
#include "tools/acoustic/ScoringSectionWriter.h"

namespace Corvane::Evaluation {
namespace {

using Testing::EvalCoreInstance;

// A session over a core instance, the hand grammar (2 words, 4 phones) and
// a parameter block; no front-end, so YatStart stops after the mode's own
// set-up.
struct SentFixture {
  SentFixture() : grammar(YatGrmHand::Build()) {
    params.maxSpeechSeconds = 10;
    params.silenceWaitMs = 800;
    params.modeWord0 = 3;
    session.pInstance = core.instance;
    session.pParams = &params;
    session.pGrammar = grammar.data();
    session.nGrammarBytes = static_cast<uint32_t>(grammar.size());
    session.slots.pfnRelease = &YatModeRelease;
  }
  ~SentFixture() { YatModeRelease(&session); }
  YatSentData* Data() { return static_cast<YatSentData*>(session.modeData); }

  EvalCoreInstance core;
  std::vector<uint8_t> grammar;
  OrvuParamBlock params{};
  YatSession session{};
};

TEST(YatReadSentStart, ClampsAndRegions) {
  struct Case {
    uint32_t seconds;
    uint32_t wait;
    uint32_t seconds_after;
    uint32_t wait_after;
  };
  const Case cases[] = {
      {0, 0xFFFFFFFFu, 30, 1000}, {45, 0xFFFFFFFFu, 30, 1000}, {30, 600, 30, 600}, {7, 1000, 7, 1000},
      {31, 0, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    SentFixture f;
    f.params.maxSpeechSeconds = c.seconds;
    f.params.silenceWaitMs = c.wait;
    YatReadSentStart(&f.session);  // stops in YatStart: no front-end
    EXPECT_EQ(f.params.maxSpeechSeconds, c.seconds_after);
    EXPECT_EQ(f.params.silenceWaitMs, c.wait_after);
    const YatDecodeParams& d = f.session.decStart;
    EXPECT_EQ(d.kind, kYatDecodeAlign);
    EXPECT_EQ(d.maxActive, 200u);
    EXPECT_EQ(d.beam, 1638400);
    EXPECT_EQ(d.endRatio, 0u);
    EXPECT_EQ(d.endTarget, 0u);
    EXPECT_EQ(d.fallback, -1);
    YatSentData* data = f.Data();
    ASSERT_NE(data, nullptr);
    const uint32_t frames = c.seconds_after * 100u;
    EXPECT_EQ(data->maxFrames, frames);
    // One entry per frame; per phone one entry, per word two, one ahead.
    EXPECT_EQ(data->alignCapacity, frames);
    EXPECT_EQ(data->detectCapacity, 4u + 2u * 2u + 1u);
    EXPECT_EQ(data->pitchCapacity, frames);
    EXPECT_EQ(data->rec.kind, 1u);
    EXPECT_EQ(data->rec.floor, -819200);
    EXPECT_EQ(f.session.pPitchLink, &data->pitchLink);
    // The regions lie inside the block and do not overlap.
    const auto* a = reinterpret_cast<const uint8_t*>(data->align);
    const auto* d2 = reinterpret_cast<const uint8_t*>(data->detect);
    const auto* p = reinterpret_cast<const uint8_t*>(data->pitch);
    EXPECT_GE(a, reinterpret_cast<const uint8_t*>(data + 1));
    EXPECT_GE(d2, a + frames * sizeof(Scoring::YatAlignEntry));
    EXPECT_GE(p, d2 + data->detectCapacity * sizeof(Scoring::YatDetectEntry));
    data->pitch[frames - 1u] = 1;  // the last value is writable (ASan)
  }
}

TEST(YatReadSentStart, ExhaustedHeapAndRelease) {
  SentFixture f;
  f.core.FailNext();
  EXPECT_EQ(YatReadSentStart(&f.session), qvORVU_ERR_MEMORY);
  EXPECT_EQ(f.Data(), nullptr);
  // A session that started (as far as it got) gives everything back; twice
  // is harmless.
  YatReadSentStart(&f.session);
  EXPECT_NE(f.Data(), nullptr);
  YatModeRelease(&f.session);
  YatModeRelease(&f.session);
  EXPECT_EQ(f.Data(), nullptr);
  EXPECT_EQ(f.session.pPitchLink, nullptr);
  EXPECT_EQ(f.core.Live(), 0);
}

// ---- Pitch clean-up against a double-precision model of its rules.

// The model: natural logarithms in Q12 as doubles, the same run, octave and
// short-run rules, the mean over the voiced values.
std::vector<double> ModelPitch(const std::vector<uint16_t>& hz) {
  const size_t n = hz.size();
  std::vector<double> c(n);
  if (n > 600) {
    for (size_t k = 0; k < n; ++k) c[k] = hz[k];
  } else {
    for (size_t k = 0; k < n; ++k) c[k] = std::log(std::max<double>(hz[k], 1.0)) * 4096.0;
    std::vector<size_t> s(n + 1, 0), e(n + 1, 0);
    size_t r = 0;
    bool in = false;
    for (size_t k = 0; k < n; ++k) {
      if (in) {
        if (hz[k] <= 1) {
          e[r++] = k;
          in = false;
        } else if (std::fabs(c[k] - c[k - 1]) > 1419.0) {
          e[r++] = k;
          s[r] = k;
        }
      } else if (hz[k] > 1) {
        s[r] = k;
        in = true;
      }
    }
    auto len = [&](size_t m) { return static_cast<double>(e[m]) - static_cast<double>(s[m]); };
    if (r >= 2) {
      for (size_t m = 1; m < r; ++m) {
        if (len(m) > len(m - 1) || len(m) > len(m + 1)) continue;
        const double a = c[s[m]] - c[e[m - 1] - 1];
        const double b = c[e[m] - 1] - c[s[m + 1]];
        const double oct = 4096.0 * std::log(2.0);
        double shift = 0;
        if (std::fabs(a) > std::fabs(a - oct) && std::fabs(b) > std::fabs(b - oct)) shift = -oct;
        if (std::fabs(a) > std::fabs(a + oct) && std::fabs(b) > std::fabs(b + oct)) shift = oct;
        for (size_t k = s[m]; k < e[m]; ++k) c[k] += shift;
      }
      for (size_t m = 0; m < r; ++m) {
        if (len(m) < 5) {
          for (size_t k = s[m]; k < e[m]; ++k) c[k] = 0;
        }
      }
    }
  }
  double sum = 0;
  size_t voiced = 0;
  for (double v : c) {
    if (v > 0.5) {
      sum += v;
      ++voiced;
    }
  }
  if (voiced != 0) {
    // The integer contour of a long input loses the truncated mean.
    double mean = sum / static_cast<double>(voiced);
    if (n > 600) mean = std::trunc(mean);
    for (double& v : c) {
      if (v > 0.5) v -= mean;
    }
  }
  return c;
}

std::vector<uint16_t> Runs(std::initializer_list<std::pair<uint16_t, size_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.second, p.first);
  return out;
}

TEST(YatPitchClean, AgainstModel) {
  struct Case {
    const char* name;
    std::vector<uint16_t> hz;
    // Frames that must come out 0 (unvoiced or removed).
    std::vector<size_t> zero;
  };
  const Case cases[] = {
      {"no voiced frame", std::vector<uint16_t>(50, 0), {0, 10, 49}},
      {"one run: logarithms less their mean", Runs({{0, 3}, {150, 4}, {160, 4}, {0, 3}}), {0, 13}},
      {"fewer than two closed runs: the open one stays", Runs({{0, 2}, {200, 3}, {0, 2}, {210, 3}}), {0, 5}},
      {"runs of 5 kept, 4 zeroed", Runs({{0, 2}, {200, 5}, {0, 2}, {200, 4}, {0, 2}, {200, 6}, {0, 1}}),
       {9, 10, 11, 12}},
      {"octave above folded down", Runs({{0, 1}, {200, 10}, {0, 1}, {400, 6}, {0, 1}, {200, 10}, {0, 1}}), {0}},
      {"octave below folded up", Runs({{0, 1}, {200, 10}, {0, 1}, {100, 6}, {0, 1}, {200, 10}, {0, 1}}), {0}},
      {"a jump splits a run", Runs({{0, 1}, {120, 8}, {240, 3}, {120, 8}, {0, 1}}), {9, 10, 11}},
      {"longer than 600: normalised only", Runs({{0, 1}, {200, 300}, {0, 1}, {100, 2}, {0, 298}}), {0, 301}},
  };
  // YatFixLn lies at most 0.00098 nat (4.0 in Q12) below ln, its >> 10 and
  // the truncated mean lose one unit each, the table's rounding one more.
  constexpr double kTolerance = 7.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> v(c.hz.begin(), c.hz.end());
    std::vector<uint16_t> work(kYatReadSentPitchWorkBytes / 2u, 0xABCD);
    const auto n = static_cast<uint32_t>(v.size());
    YatPitchClean(n, work.data(), static_cast<uint32_t>(work.size()), v.data());
    YatPitchNormalize(v.data(), n);
    const std::vector<double> ref = ModelPitch(c.hz);
    for (size_t k = 0; k < v.size(); ++k) {
      if (n > 600) {
        EXPECT_EQ(v[k], static_cast<int16_t>(ref[k])) << k;
      } else {
        EXPECT_NEAR(v[k], ref[k], kTolerance) << k;
      }
    }
    for (size_t k : c.zero) EXPECT_EQ(v[k], 0) << k;
  }
}

TEST(YatPitchClean, OctaveFoldedToNeighbours) {
  // After folding, the middle run sits within the log tolerance of its
  // neighbours (200 Hz on both sides).
  for (uint16_t middle : {uint16_t{400}, uint16_t{100}}) {
    std::vector<uint16_t> hz = Runs({{0, 1}, {200, 10}, {0, 1}, {middle, 6}, {0, 1}, {200, 10}, {0, 1}});
    std::vector<int16_t> v(hz.begin(), hz.end());
    std::vector<uint16_t> work(kYatReadSentPitchWorkBytes / 2u);
    YatPitchClean(static_cast<uint32_t>(v.size()), work.data(), static_cast<uint32_t>(work.size()), v.data());
    EXPECT_NEAR(v[14], v[5], 8) << middle;
  }
}

TEST(YatPitchClean, TooSmallWorkAreaLeavesContour) {
  std::vector<int16_t> v = {0, 200, 200, 200, 200, 200, 0};
  std::vector<uint16_t> work(13);
  YatPitchClean(7, work.data(), 13, v.data());
  EXPECT_EQ(v[1], 200);
}

// ---- The rescale of the first four scores: v * 8602 >> 13, at most 100.
TEST(YatSentRescale, Table) {
  const uint16_t cases[][2] = {{0, 0}, {1, 1}, {50, 52}, {95, 99}, {96, 100}, {100, 100}, {65535, 100}};
  for (const auto& c : cases) EXPECT_EQ(YatSentRescale(c[0]), c[1]) << c[0];
}

// ---- Result slots over a planted detection.
TEST(YatReadSentSlots, CountDetailTotal) {
  SentFixture f;
  YatReadSentStart(&f.session);
  YatSentData* data = f.Data();
  ASSERT_NE(data, nullptr);
  const Scoring::YatDetectEntry planted[] = {
      {2, 1, 1, 0, 0, 0},        // word 1 misread
      {2, 0xFFFF, 2, 0, 0, 0},   // inserted before the first word
      {4, 3, 3, 0, 0, 1},        // extra phone after reference phone 3
      {4, 2, 5, 0, 0, 9},        // low class-0 phone 2 (extra not reported)
      {4, 0xFFFF, 7, 0, 1, 42},  // read-word phone entry of word 1
  };
  for (uint32_t k = 0; k < 5; ++k) data->detect[k] = planted[k];
  data->detectCount = 5;

  struct Expect {
    OrvuUnitIndex unit;
    uint16_t type;
    uint32_t extra;
  };
  const Expect expect[] = {
      {{0xFFFF, 1, 0xFFFF, 0xFFFF}, 1, 0},  {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 2, 0},
      {{0xFFFF, 1, 0xFFFF, 1}, 3, 1},       {{0xFFFF, 1, 0xFFFF, 0}, 5, 0},
      {{0xFFFF, 1, 0xFFFF, 0xFFFF}, 7, 42},
  };
  uint16_t count = 0;
  ASSERT_EQ(YatSentGetResultCount(&f.session, &count), qvORVU_OK);
  EXPECT_EQ(count, 5u);
  for (uint16_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    OrvuUnitIndex u{};
    uint16_t type = 0;
    uint32_t extra = 99;
    ASSERT_EQ(YatSentGetResultDetail(&f.session, k, &u, &type, &extra), qvORVU_OK);
    EXPECT_EQ(u.chapter, expect[k].unit.chapter);
    EXPECT_EQ(u.sentence, expect[k].unit.sentence);
    EXPECT_EQ(u.word, expect[k].unit.word);
    EXPECT_EQ(u.phone, expect[k].unit.phone);
    EXPECT_EQ(type, expect[k].type);
    EXPECT_EQ(extra, expect[k].extra);
    YatUnitDetail d{};
    ASSERT_EQ(YatSentDetailSlot(&f.session, nullptr, k, &d), qvORVU_OK);
    EXPECT_EQ(d.kind, expect[k].type);
    EXPECT_EQ(d.score, static_cast<int32_t>(expect[k].extra));
  }
  OrvuUnitIndex u{};
  uint16_t type = 0;
  uint32_t extra = 0;
  EXPECT_EQ(YatSentGetResultDetail(&f.session, 5, &u, &type, &extra), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatSentGetResultCount(&f.session, nullptr), qvORVU_ERR_ARGUMENT);

  // Total score: places 1-3 first, then place 0.
  data->score = OrvuScore{100, 90, 80, 70, 0, 1467, 8192};
  struct TotalCase {
    OrvuUnitIndex unit;
    OrvuCode code;
  };
  const TotalCase totals[] = {
      {{0xFFFF, 0xFFFF, 0xFFFF, 0}, qvORVU_ERR_ARGUMENT},
      {{0xFFFF, 0, 0xFFFF, 0xFFFF}, qvORVU_ERR_ARGUMENT},
      {{0, 0xFFFF, 0xFFFF, 0xFFFF}, qvORVU_ERR_STATE},
      {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, qvORVU_OK},
  };
  for (const TotalCase& t : totals) {
    OrvuScore s{};
    EXPECT_EQ(YatSentGetTotalScore(&f.session, &t.unit, &s), t.code);
    if (t.code == qvORVU_OK) {
      EXPECT_EQ(s.nOralScore, 100u);
      EXPECT_EQ(s.nPitchDtwScore, 1467u);
      EXPECT_EQ(s.nRateDtwScore, 8192u);
    }
  }

  // nOralScore 100: no result although entries exist.
  ASSERT_EQ(YatSentGetResultCount(&f.session, &count), qvORVU_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(YatSentGetResultDetail(&f.session, 0, &u, &type, &extra), qvORVU_ERR_ARGUMENT);

  // Without mode data.
  YatModeRelease(&f.session);
  const OrvuUnitIndex whole{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  OrvuScore s{};
  EXPECT_EQ(YatSentGetTotalScore(&f.session, &whole, &s), qvORVU_ERR_STATE);
  EXPECT_EQ(YatSentGetResultCount(&f.session, &count), qvORVU_ERR_STATE);
  EXPECT_EQ(YatSentGetResultDetail(&f.session, 0, &u, &type, &extra), qvORVU_ERR_STATE);
  EXPECT_EQ(YatReadSentRunStep(&f.session), qvORVU_ERR_STATE);
}

// ---- An exhausted heap in the closing step ends the session through
// YatStepError with 0x80000004 and gives every block back.
TEST(YatRunSentence, ExhaustedHeapInClosingStep) {
  SentFixture f;
  YatReadSentStart(&f.session);
  ASSERT_NE(f.Data(), nullptr);
  f.session.bFeaturesDone = -1;
  f.session.bRecDone = -1;
  f.Data()->alignDone = -1;
  f.Data()->resourcesLoaded = -1;
  f.core.FailNext();
  EXPECT_EQ(YatReadSentRunStep(&f.session), qvORVU_ERR_MEMORY);
  EXPECT_EQ(f.session.nEnd, -1);
  EXPECT_EQ(f.session.nLastStatus, qvORVU_ERR_MEMORY);
  EXPECT_EQ(f.Data(), nullptr);
  EXPECT_EQ(f.core.Live(), 0);
}


// ---- The closing step over an empty alignment with the generator's
// scoring section, up to the pitch report and the result notice.

struct Sent {
  uint32_t code;
  uint32_t arg;
  void* data;
};
std::vector<Sent>* gSent = nullptr;
int32_t Record(void*, void*, uint32_t code, uint32_t arg, void* data) {
  if (gSent != nullptr) gSent->push_back(Sent{code, arg, data});
  return 0;
}

struct ClosingFixture : SentFixture {
  ClosingFixture() {
    YatReadSentStart(&session);
    const std::vector<uint8_t> bytes =
        Tools::WriteScoringResourceSection(Tools::DefaultScoringResources());
    // The steps' release gives the section back to the heap.
    auto* section = static_cast<uint8_t*>(YatHeapAlloc(core.core(), static_cast<uint32_t>(bytes.size())));
    YatMemCopy(section, bytes.data(), static_cast<uint32_t>(bytes.size()));
    session.hmm.core = core.core();
    session.hmm.section = section;
    session.hmm.sectionBytes = static_cast<uint32_t>(bytes.size());
    session.nMode = kYatModeReadSentence;
    session.bFeaturesDone = -1;
    session.bRecDone = -1;
    Data()->alignDone = -1;
    Data()->resourcesLoaded = -1;
    saved = core.instance->core.block;
    core.instance->core.block.pfnNotify = &Record;
    gSent = &sent;
  }
  ~ClosingFixture() {
    gSent = nullptr;
    core.instance->core.block = saved;
  }
  void PlantPitch(const std::vector<uint16_t>& hz) {
    for (size_t k = 0; k < hz.size(); ++k) Data()->pitch[k] = static_cast<int16_t>(hz[k]);
    Data()->pitchLink.values = reinterpret_cast<const uint16_t*>(Data()->pitch);
    Data()->pitchLink.count = static_cast<uint16_t>(hz.size());
  }
  std::vector<Sent> sent;
  OrvuInitBlock saved{};
};

TEST(YatReadSentRunStep, PitchReportAndResultNotice) {
  struct Case {
    const char* name;
    std::vector<uint16_t> hz;
  };
  const Case cases[] = {
      {"no voiced frame: count zeros", std::vector<uint16_t>(12, 0)},
      {"two runs of 6 and 4", Runs({{0, 1}, {220, 6}, {0, 1}, {220, 4}, {0, 1}})},
      {"no contour", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosingFixture f;
    f.PlantPitch(c.hz);
    const void* scoreAt = &f.Data()->score;
    ASSERT_EQ(YatReadSentRunStep(&f.session), qvORVU_DONE);
    EXPECT_EQ(f.session.nEnd, -1);
    EXPECT_EQ(f.session.nLastStatus, qvORVU_DONE);
    // An empty alignment scores four zeros.
    EXPECT_EQ(f.Data()->score.nOralScore, 0u);
    EXPECT_EQ(f.Data()->pitchCount, c.hz.size());
    std::vector<Sent> pitch;
    std::vector<Sent> result;
    for (const Sent& s : f.sent) {
      if (s.code == 0u && s.arg == 0u) pitch.push_back(s);
      if (s.code == kYatNoticeResult) result.push_back(s);
    }
    const std::vector<double> ref = ModelPitch(c.hz);
    ASSERT_EQ(pitch.size(), c.hz.size());
    for (size_t k = 0; k < pitch.size(); ++k) {
      const auto v = static_cast<double>(reinterpret_cast<intptr_t>(pitch[k].data));
      EXPECT_NEAR(v, ref[k], 7.0) << k;
    }
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].arg, kYatModeReadSentence);
    EXPECT_EQ(result[0].data, scoreAt);
    // Every later call answers DONE at once, with no further notice.
    const size_t notices = f.sent.size();
    EXPECT_EQ(YatReadSentRunStep(&f.session), qvORVU_DONE);
    EXPECT_EQ(f.sent.size(), notices);
  }
}

// Any allocation of the closing step that fails ends the session with
// 0x80000004 through YatStepError, every block given back.
TEST(YatReadSentRunStep, ClosingStepAllocationSweep) {
  bool finished = false;
  int32_t failures = 0;
  for (int64_t k = 1; k < 64 && !finished; ++k) {
    SCOPED_TRACE(k);
    ClosingFixture f;
    f.PlantPitch(Runs({{0, 1}, {220, 6}, {0, 1}}));
    f.core.host.memory().FailAllocationAt(f.core.host.memory().AllocationCalls() + k);
    const OrvuCode code = YatReadSentRunStep(&f.session);
    if (code == qvORVU_DONE) {
      finished = true;
      continue;
    }
    ++failures;
    EXPECT_EQ(code, qvORVU_ERR_MEMORY);
    EXPECT_EQ(f.session.nEnd, -1);
    EXPECT_EQ(f.session.nLastStatus, qvORVU_ERR_MEMORY);
    EXPECT_EQ(f.Data(), nullptr);
    EXPECT_EQ(f.core.Live(), 0);
  }
  EXPECT_TRUE(finished);
  // At least the scoring scratch and the pitch work area were refused.
  EXPECT_GE(failures, 2);
}

}  // namespace
}  // namespace Corvane::Evaluation
